/*
 * Edits the voice, language, tuning and rendering settings of the note group reference the editor
 * currently shows. The constructor builds the sliders from a table and stacks the controls in
 * sections. For display, model events lead to updateContent(), which refills the controls, mostly
 * from the reference's effective settings. For edits, a slider change is written to the
 * reference's own voice inside an undoable track edit and then announced. Refreshes after project
 * events are deferred and merged, so a burst of changes does not rebuild the panel each time.
 */
#include "ui/panels/VoicePanel.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "model/NoteGroupReference.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseModel.h"
#include "render/runtimes/DatabaseVersionCollection.h"
#include "render/scheduling/PlaybackModel.h"

#include <sstream>

namespace
{
// Ties a slider to the float member of VoiceInfo it edits. The label is also the key for
// getSlider(), so it must be unique and match the strings used in the constructor.
struct VoiceSliderSpec
{
    const char* label;
    const char* unit;
    const char* format;
    double minimum, maximum, interval, initial;
    float VoiceInfo::*field;
};

// The sliders are created in this order and looked up by the same index, so a new entry needs no
// other registration than a row in the constructor.
const VoiceSliderSpec voiceSliders[] = {
    { "Loudness", "dB", "%1.2f", -12.0, 12.0, 0.05, 0.0, &VoiceInfo::paramLoudness },
    { "Tension", "", "%1.3f", -1.0, 1.0, 0.005, 0.0, &VoiceInfo::paramTension },
    { "Breathiness", "", "%1.3f", -1.0, 1.0, 0.005, 0.0, &VoiceInfo::paramBreathiness },
    { "Gender", "", "%1.3f", -1.0, 1.0, 0.005, 0.0, &VoiceInfo::paramGender },
    { "Tone Shift", "cents", "%3.0f", -400.0, 400.0, 1.0, 0.0, &VoiceInfo::paramToneShift },
    { "Pitch Shift", "cents", "%.0f", -50.0, 50.0, 1.0, 0.0, &VoiceInfo::transposeCents },
    { "Key Shift", "smt.", "%.0f", -12.0, 12.0, 1.0, 0.0, &VoiceInfo::transposeSemitones },
    { "Vibrato Modulation", "", "%1.2f", 0.0, 2.0, 0.01, 1.0, &VoiceInfo::dF0VbrMod },
    { "Duration Left", "sec", "%1.3f", 0.0, 0.5, 0.005, 0.1, &VoiceInfo::tF0Left },
    { "Duration Right", "sec", "%1.3f", 0.0, 0.5, 0.005, 0.1, &VoiceInfo::tF0Right },
    { "Depth Left", "smt.", "%1.2f", -6.0, 6.0, 0.01, 0.0, &VoiceInfo::dF0Left },
    { "Depth Right", "smt.", "%1.2f", -6.0, 6.0, 0.01, 0.0, &VoiceInfo::dF0Right },
    { "Start", "sec", "%1.3f", 0.0, 1.0, 0.01, 0.2, &VoiceInfo::tF0VbrStart },
    { "Left", "sec", "%1.2f", 0.02, 0.5, 0.01, 0.1, &VoiceInfo::tF0VbrLeft },
    { "Right", "sec", "%1.2f", 0.02, 0.5, 0.01, 0.1, &VoiceInfo::tF0VbrRight },
    { "Depth", "smt.", "%1.2f", 0.0, 2.0, 0.01, 1.0, &VoiceInfo::dF0Vbr },
    { "Freq", "Hz", "%1.2f", 1.0, 10.0, 0.01, 5.5, &VoiceInfo::fF0Vbr },
};

// Major number, then separator and minor number unless a release's minor number is 0.
juce::String versionText (const DatabaseVersionNumber& v)
{
    // Major 1, "." and minor 0 give "1", while major 2, "b" and minor 0 give "2b0", because a
    // separator other than "." keeps the minor number.
    return v.minor > 0 || v.separator != '.' ? juce::String (v.major) + juce::String::charToString (v.separator) + juce::String (v.minor)
                                             : juce::String (v.major);
}

// Reads back what versionText() writes: "2b3" gives major 2, separator "b" and minor 3. Without a
// separator just the major number is set, and the other members keep their defaults.
DatabaseVersionNumber parseVersion (const juce::String& text)
{
    DatabaseVersionNumber v;
    const auto at = text.indexOfAnyOf ("ab.");
    if (at < 0)
        v.major = text.getIntValue();
    else
    {
        v.major = text.substring (0, at).getIntValue();
        v.separator = (char) text[at];
        v.minor = text.substring (at + 1).getIntValue();
    }
    return v;
}

// The stream's default of six significant digits applies: 466.1638 becomes "466.164", and 440 is
// written without decimals.
juce::String formatHertz (double v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}
} // namespace

VoicePanel::VoicePanel (VoicePanelModel* model, BlickBasedEditorModel* editor)
    : SidePanelFrame (model), stack (model->getTypeName()), editorModel (editor)
{
    for (const auto& spec : voiceSliders)
    {
        auto* slider = sliders.add (new LabelValueSlider (spec.label, spec.unit, spec.format, "", "", spec.minimum, spec.maximum, spec.interval,
                                                          spec.initial));
        // The handler keeps its own copy of the member pointer and wraps it in a setter, so one
        // handleVoiceSliderChange() can serve the whole table.
        const auto field = spec.field;
        slider->onValueChange = [this, field] (double value, bool emptyText, bool final) {
            handleVoiceSliderChange (value, emptyText, final, [field] (VoiceInfo& voice, double v) { voice.*field = (float) v; });
        };
    }

    // With no title and a header gap of 6, the first row starts at 6 + 8 = 14. The empty title
    // also means that no state is stored for this section.
    stack.addSection ("", false, 6);
    currentDatabaseLabel = stack.addLabelRow ("Current database", false);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&databaseBox, true, 1.0);
    versionLabel = stack.addLabelRow ("Database version", false);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&versionBox, true, 1.0);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&presetsButton, true, 1.0);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&resetButton, true, 1.0);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&uninstallButton, true, 1.0);
    for (auto* box : { &databaseBox, &versionBox })
        box->addListener (this);
    for (auto* button : { &presetsButton, &resetButton, &uninstallButton })
        button->addListener (this);

    stack.addSection ("Language", false, -1);
    languageLabel = stack.addLabelRow ("Sing in the following language", false);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&languageBox, true, 1.0);
    languageBox.addListener (this);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&relaxedToggle, true, 1.0);
    relaxedToggle.addListener (this);

    stack.addSection ("Vocal Mode", false, -1);
    vocalModePresetBox.addListener (this);
    updateVocalModeControls();

    stack.addSection ("Parameters", false, -1);
    for (auto label : { "Loudness", "Tension", "Breathiness", "Gender", "Tone Shift" })
        addSliderRow (label);

    stack.addSection ("Tuning", false, -1);
    // Output only; updateContent() writes the text.
    tuningText.setEnabled (false);
    tuningText.setFont (juce::Font (16.0f));
    tuningText.setMultiLine (true, true);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&tuningText, true, 1.0);
    addSliderRow ("Pitch Shift");
    addSliderRow ("Key Shift");

    stack.addSection ("Synthesis Engine", false, -1);
    renderModeLabel = stack.addLabelRow ("Render Mode", false);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&renderModeBox, true, 1.0);
    renderModeBox.addListener (this);

    stack.addSection ("Defaults - Sing Mode", false, -1);
    addSliderRow ("Vibrato Modulation");
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&attackReleaseToggle, true, 1.0);
    attackReleaseToggle.addListener (this);

    stack.addSection ("Defaults - Manual Mode", false, -1);
    transitionLabel = stack.addLabelRow ("Pitch Transition", true);
    for (auto label : { "Duration Left", "Duration Right", "Depth Left", "Depth Right" })
        addSliderRow (label);
    vibratoLabel = stack.addLabelRow ("Vibrato", true);
    addSliderRow ("Start");
    // Two components in one row with equal shares, so the sliders stand side by side at half the
    // width each.
    stack.addRow (32, false, -1, 0);
    stack.addComponent (&getSlider ("Left"), true, 1.0);
    stack.addComponent (&getSlider ("Right"), true, 1.0);
    addSliderRow ("Depth");
    addSliderRow ("Freq");

    // The false leaves ownership with the panel: stack is a member and must not be deleted by the
    // viewport.
    getContentViewport().setViewedComponent (&stack, false);
    // Runs asynchronously after automation edits, so a burst of curve changes costs one redraw of
    // icons and markers.
    curveIndicatorUpdater.function = [this] {
        updateCurveIcons();
        updatePlayheadMarkers();
    };
    lookAndFeelChanged();
    updateContent();
    // Registered last, so a status callback finds the controls built and filled.
    DatabaseManager::getInstance()->addStatusListener (this);
}

VoicePanel::~VoicePanel()
{
    // Callbacks are cut off first, so that none reaches a panel that is being destroyed. The
    // viewport then lets go of stack before that member goes away.
    DatabaseManager::getInstance()->removeStatusListener (this);
    cancelPendingUpdate();
    getContentViewport().setViewedComponent (nullptr, false);
}

// Relies on sliders and voiceSliders having the same order. An unknown label is a programming
// error; it asserts and falls back to the first slider, since a reference has to be returned.
LabelValueSlider& VoicePanel::getSlider (const juce::String& label)
{
    for (int i = 0; i < sliders.size(); ++i)
        if (label == voiceSliders[i].label)
            return *sliders[i];
    jassertfalse;
    return *sliders[0];
}

void VoicePanel::addSliderRow (const juce::String& label)
{
    stack.addRow (32, false, -1, 0);
    stack.addComponent (&getSlider (label), true, 1.0);
}

void VoicePanel::lookAndFeelChanged() { tuningText.setColour (juce::TextEditor::textColourId, findColour (juce::ComboBox::textColourId)); }

void VoicePanel::resized()
{
    SidePanelFrame::resized();
    // Just the width follows the panel. The stack works out its own height in update(), so the
    // current one is handed back unchanged.
    stack.setSize (getWidth(), stack.getHeight());
}

NoteGroupReference* VoicePanel::getReference() const { return editorModel != nullptr ? editorModel->getCurrentReference() : nullptr; }

// Index 0 within the parent marks the track's own reference, and higher ones are groups that can
// inherit from it. Without a reference the answer is false.
bool VoicePanel::isMainReference() const
{
    auto* reference = getReference();
    return reference != nullptr && reference->getIndexInParent() == 0;
}

void VoicePanel::handleAsyncUpdate() { updateContent(); }

void VoicePanel::handleMessageEditorModel (ObjectPath path, const juce::Message& event)
{
    if (path.getNumLevels() == 0 && dynamic_cast<const BlickBasedEditorModel::EventGroupSwitched*> (&event) != nullptr)
        updateContent();
}

// A voice or database change refreshes the whole panel, while a change to automation data touches
// just the curve icons and playhead markers.
void VoicePanel::handleMessageProject (ObjectPath, const juce::Message& event)
{
    if (dynamic_cast<const NoteGroupReference::EventVoiceChange*> (&event) != nullptr
        || dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr)
        triggerAsyncUpdate();
    else if (dynamic_cast<const Automation::EventDataModified*> (&event) != nullptr)
        curveIndicatorUpdater.triggerAsyncUpdate();
}

void VoicePanel::handleMessageSettings (ObjectPath path, const juce::Message& event)
{
    SidePanelFrame::handleMessageSettings (path, event);
    if (dynamic_cast<const PlaybackModel::EventPlayheadMoved*> (&event) != nullptr)
        updatePlayheadMarkers();
}

// A drag becomes a single undo step: the first change opens an undo record and a reference edit,
// later ones write and notify, and the final one closes the edit. editedReference keeps the drag
// on the reference it began with, even if the editor switches groups meanwhile. A change that is
// final from the start opens and closes the edit in one call. Without a track nothing is written.
void VoicePanel::handleVoiceSliderChange (double value, bool, bool final, const Setter& setter)
{
    auto* reference = voiceEditOpen ? editedReference : getReference();
    auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    if (track == nullptr)
        return;
    const auto index = reference->getIndexInParent();
    if (! voiceEditOpen)
    {
        track->newUndoRecord();
        track->beginGroupReferenceEdit (index);
        voiceEditOpen = true;
        editedReference = reference;
    }
    setter (reference->voice, value);
    reference->sendVoiceChangeEvent (false);
    if (final)
    {
        track->finishGroupReferenceEdit (index, -1, true);
        voiceEditOpen = false;
        editedReference = nullptr;
    }
}

void VoicePanel::updateContent()
{
    auto* reference = getReference();
    // Sliders show effective values, whereas edits go to reference->voice. Without a reference a
    // default VoiceInfo is shown.
    const auto voice = reference != nullptr ? reference->getEffectiveVoice() : VoiceInfo();
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setValue ((double) (voice.*voiceSliders[i].field), false);

    attackReleaseToggle.setButtonText (juce::translate ("Improvise note attack and release"));
    // A value that is neither triTrue nor triFalse counts as on here, but as off for the relaxed
    // consonants below.
    attackReleaseToggle.setToggleState (voice.improviseAttackRelease != VoiceInfo::triFalse, juce::dontSendNotification);
    relaxedToggle.setButtonText (juce::translate ("Use relaxed consonants"));
    relaxedToggle.setToggleState (voice.relaxedPronunciation == VoiceInfo::triTrue, juce::dontSendNotification);

    // Note 60 is C, so this names the key that C moves to: 3 semitones give 63, "D#", and -1 gives
    // 59, "B". The octave is left out.
    const auto key = juce::MidiMessage::getMidiNoteName ((int) (60.0f + voice.transposeSemitones), true, false, 4);
    const auto hertz = (float) (440.0 * (double) (float) voice.getPitchRatio());
    // The placeholders are filled from left to right, so the key must come first. With no
    // transposition and a pitch ratio of 1 the text reads "Key: C, A4 = 440 Hz".
    tuningText.setText (juce::String ("Key: _, A4 = _ Hz").replaceFirstOccurrenceOf ("_", key).replaceFirstOccurrenceOf ("_", formatHertz (hertz)), true);

    const auto model = findVoiceModel();
    renderModeBox.clear (juce::dontSendNotification);
    auto& toneShift = getSlider ("Tone Shift");
    auto& modulation = getSlider ("Vibrato Modulation");
    if (model != nullptr && model->getBackendType() == "QLR2AI")
    {
        toneShift.setEnabled (true);
        renderModeBox.setEnabled (true);
        // Taken from the reference's own voice rather than the effective one, so that 0 still
        // shows as the default or inherit entry.
        const auto own = reference != nullptr ? reference->voice.renderMode : 0;
        const juce::String names[] = { isMainReference() ? "(default)" : "(inherit track defaults)", "Prefer Speed", "Prefer Quality" };
        for (int mode = 0; mode < 3; ++mode)
        {
            // Ids are mode + 1 because a ComboBox uses 0 for no selection. An unsupported mode
            // stays listed but disabled, and a stored mode outside 0 to 2 is limited to that range
            // below.
            renderModeBox.addItem (juce::translate (names[mode]), mode + 1);
            renderModeBox.setItemEnabled (mode + 1, model->supportsRenderMode (mode));
        }
        renderModeBox.setSelectedId (juce::jlimit (0, 2, own) + 1, juce::dontSendNotification);
        modulation.setEnabled (model->supportsVibratoModulation());
        attackReleaseToggle.setEnabled (model->supportsImprovisation());
    }
    else
    {
        toneShift.setEnabled (false);
        renderModeBox.setEnabled (false);
        renderModeBox.addItem ("N/A", 1);
        renderModeBox.setSelectedId (1, juce::dontSendNotification);
        modulation.setEnabled (false);
        attackReleaseToggle.setEnabled (false);
    }
    updateVocalModeControls();
    updateCurveIcons();
    updatePlayheadMarkers();
    updateDatabaseControls();
}

// Gives null when there is no reference or no voice is set, and callers then treat the model's
// features as unavailable.
std::shared_ptr<DatabaseModel> VoicePanel::findVoiceModel() const
{
    auto* reference = getReference();
    if (reference == nullptr)
        return nullptr;
    const auto database = reference->getEffectiveDatabase();
    return database.name.isNotEmpty() ? DatabaseManager::getInstance()->findModel (database.name, database.version) : nullptr;
}

void VoicePanel::updateDatabaseControls()
{
    // Refilled without notifications, or the panel would take its own changes for the user's
    // choice.
    for (auto* box : { &databaseBox, &versionBox, &languageBox })
        box->clear (juce::dontSendNotification);
    auto* reference = getReference();
    const auto catalogue = DatabaseManager::getInstance()->getCollections();
    // The voice box selects by the reference's own database, so an inherited voice shows as
    // inherited. The version and language boxes go by the effective one.
    const auto ownName = reference != nullptr ? reference->database.name : juce::String();
    const auto effective = reference != nullptr ? reference->getEffectiveDatabase() : DBInfo();
    const auto collection = DatabaseManager::getInstance()->getCollection (effective.name);
    const auto model = findVoiceModel();

    if (! isMainReference())
    {
        databaseBox.addItem (juce::translate ("(inherit track defaults)"), inheritItemId);
        currentDatabaseLabel->setText ("Current database (group)");
    }
    else
        currentDatabaseLabel->setText ("Current database (track)");

    // Three cases: an installed voice gets an unload entry and is selected later by addVoices. An
    // empty name selects "(not set)" for the track or the inherit entry for a group. A name that
    // is not installed is added as a disabled, selected entry, so the user still sees what is
    // missing.
    const auto installed = std::any_of (catalogue.begin(), catalogue.end(), [&] (const auto& c) { return c->name == ownName; });
    if (installed)
        databaseBox.addItem (juce::translate ("(unload)"), unsetItemId);
    else if (ownName.isEmpty())
    {
        databaseBox.addItem (juce::translate ("(not set)"), unsetItemId);
        databaseBox.setSelectedId (isMainReference() ? unsetItemId : inheritItemId, juce::dontSendNotification);
    }
    else
    {
        databaseBox.addItem (ownName, missingItemId);
        databaseBox.setItemEnabled (missingItemId, false);
        databaseBox.setSelectedId (missingItemId, juce::dontSendNotification);
    }
    databaseBox.addSeparator();

    const auto addVoices = [&] (std::function<bool (const DatabaseVersionCollection&)> wanted) {
        for (int i = 0; i < catalogue.size(); ++i)
            if (wanted (*catalogue[i]))
            {
                // The id comes from the position in the catalogue, not in the filtered list, so it
                // leads back to the same voice under either heading. The special entries need ids
                // outside this range.
                databaseBox.addItem (juce::translate (catalogue[i]->name), i + 1);
                databaseBox.setItemEnabled (i + 1, isSelectableVoice (*catalogue[i]));
                if (catalogue[i]->name == ownName)
                    databaseBox.setSelectedId (i + 1, juce::dontSendNotification);
            }
    };
    if (hasSingAndRapVoices (catalogue))
    {
        databaseBox.addSectionHeading (juce::translate ("Best for Singing"));
        addVoices ([] (const auto& c) { return c.supportsSing(); });
        databaseBox.addSeparator();
        databaseBox.addSectionHeading (juce::translate ("Best for Rapping"));
        addVoices ([] (const auto& c) { return c.supportsRap(); });
    }
    else
        addVoices ([] (const auto&) { return true; });

    if (collection != nullptr)
    {
        auto numbers = collection->getVersionNumbers();
        std::sort (numbers.begin(), numbers.end());
        // Lists equal version numbers once; seen lives in the predicate and carries over between
        // its calls.
        numbers.removeIf ([&, seen = juce::Array<DatabaseVersionNumber>()] (const auto& n) mutable {
            if (seen.contains (n))
                return true;
            seen.add (n);
            return false;
        });
        // Both values show as "Not specified". That entry is selected first, and the test for id 0
        // in the loop stops a matching number from replacing it.
        if (effective.version == "-1" || effective.version == "-2")
        {
            versionBox.addItem (juce::translate ("Not specified"), inheritItemId);
            versionBox.setSelectedId (inheritItemId, juce::dontSendNotification);
        }
        const auto wanted = parseVersion (effective.version);
        for (int i = 0; i < numbers.size(); ++i)
        {
            versionBox.addItem (versionText (numbers[i]), i + 1);
            if (numbers[i] == wanted && versionBox.getSelectedId() == 0)
                versionBox.setSelectedId (i + 1, juce::dontSendNotification);
        }
        // Nothing selected by now means the wanted version is not in the collection. It is shown
        // by name, for example "2b3 (not installed)", instead of leaving the box blank.
        if (versionBox.getSelectedId() == 0)
        {
            versionBox.addItem (juce::translate ("_ (not installed)").replace ("_", effective.version), missingItemId);
            versionBox.setSelectedId (missingItemId, juce::dontSendNotification);
        }
    }
    if (model != nullptr)
        fillLanguageBox (*model, effective);
    presetsButton.setEnabled (effective.name.isNotEmpty());
    uninstallButton.setEnabled (collection != nullptr && applicationModel != nullptr && applicationModel->canUninstallVoices());
    relaxedToggle.setEnabled (effective.getEffectivePhoneset() == "arpabet");
}

// Id 1 stands for the model's default language and the listed languages start at id 2. If the
// override equals the second language, id 3 is selected; an override that matches none leaves the
// default selected.
void VoicePanel::fillLanguageBox (const DatabaseModel& model, const DBInfo& effective)
{
    const auto displayName = [] (const juce::String& language) { return juce::translate (getLanguageDisplayName (language)); };
    languageBox.addItem (juce::translate ("_ (default)").replace ("_", displayName (model.getDefaultLanguage())), 1);
    auto selected = 1;
    const auto languages = model.getLanguages();
    for (int i = 0; i < languages.size(); ++i)
    {
        languageBox.addItem (displayName (languages[i]), i + 2);
        if (languages[i] == effective.languageOverride)
            selected = i + 2;
    }
    languageBox.setSelectedId (selected, juce::dontSendNotification);
}

