/*
 * Fills a side panel with the pitch, timing, language and phoneme settings of the selected notes
 * and passes slider changes back to them. Events from the project, the editor and the lyrics
 * results trigger an asynchronous refresh, updateContent, which reads the selection anew.
 * shownNote and shownDatabase remember what the phoneme rows were built for, so a refresh for the
 * same note can keep its rows, whereas the pitch section is laid out again each time. Displayed
 * numbers come from valuesOf, which fills unset attributes from the placement's defaults, and
 * slider edits go through applyToSelectedNotes.
 */
#include "ui/panels/NotePropertiesPanel.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "editing/NoteSelectionSummary.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/NoteGroupReference.h"
#include "ui/toolkit/FilledTextBound.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseModel.h"

#include <algorithm>

namespace
{
// One attribute slider as data. The range and initial value are in the slider's own units, which
// for "pF0Vbr" differ from the stored ones by a factor of pi.
struct SliderSpec
{
    const char* label;
    const char* unit;
    const char* format;
    double minimum, maximum, interval, initial;
    const char* attribute;
    // A pointer to member lets the same loops read and write whichever attribute a row stands for.
    float NoteAttributes::*field;
};

// The constructor makes one slider for each row, and the layout code finds it again by its
// attribute string. Renaming a string here therefore means changing the getAttributeSlider and
// addSliderRow calls that use it.
const SliderSpec sliderSpecs[] = {
    { "Offset", "sec", "%1.3f", -0.5, 0.5, 0.005, 0.0, "tF0Offset", &NoteAttributes::tF0Offset },
    { "Duration Left", "sec", "%1.3f", 0.0, 0.5, 0.005, 0.1, "tF0Left", &NoteAttributes::tF0Left },
    { "Duration Right", "sec", "%1.3f", 0.0, 0.5, 0.005, 0.1, "tF0Right", &NoteAttributes::tF0Right },
    { "Depth Left", "smt.", "%1.2f", -6.0, 6.0, 0.01, 0.0, "dF0Left", &NoteAttributes::dF0Left },
    { "Depth Right", "smt.", "%1.2f", -6.0, 6.0, 0.01, 0.0, "dF0Right", &NoteAttributes::dF0Right },
    { "Start", "sec", "%1.3f", 0.0, 1.0, 0.01, 0.2, "tF0VbrStart", &NoteAttributes::tF0VbrStart },
    { "Left", "sec", "%1.2f", 0.02, 0.5, 0.01, 0.1, "tF0VbrLeft", &NoteAttributes::tF0VbrLeft },
    { "Right", "sec", "%1.2f", 0.02, 0.5, 0.01, 0.1, "tF0VbrRight", &NoteAttributes::tF0VbrRight },
    { "Depth", "smt.", "%1.2f", 0.0, 2.0, 0.01, 1.0, "dF0Vbr", &NoteAttributes::dF0Vbr },
    { "Phase", "x", "%1.3f", -1.0, 1.0, 0.005, 0.0, "pF0Vbr", &NoteAttributes::pF0Vbr },
    { "Freq", "Hz", "%1.2f", 1.0, 10.0, 0.01, 5.5, "fF0Vbr", &NoteAttributes::fF0Vbr },
    { "Jitter", "x", "%1.3f", 0.0, 2.0, 0.005, 1.0, "dF0Jitter", &NoteAttributes::dF0Jitter },
    { "Note Offset", "sec", "%1.3f", -0.1, 0.1, 0.002, 0.0, "tNoteOffset", &NoteAttributes::tNoteOffset },
    { "Intonation", "", "%1.3f", -0.5, 0.5, 0.01, 0.0, "rIntonation", &NoteAttributes::rIntonation },
    { "Tone", "", "%1.3f", -5.0, 1.0, 0.05, 0.0, "rTone", &NoteAttributes::rTone },
    { "Vibrato Modulation", "", "%1.2f", 0.0, 2.0, 0.01, 1.0, "dF0VbrMod", &NoteAttributes::dF0VbrMod },
};

constexpr const char* timingSection = "Timing and Phonemes";
constexpr const char* pitchSection = "Pitch";
// Voice groups get the ids from 2 upwards, so this high number keeps the "(multiple values)" item
// apart from them.
constexpr int multipleExprGroupId = 10000;
} // namespace

void NotePropertiesPanel::SimpleLabel::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (16.0f);
    g.drawText (text, getLocalBounds().translated (0, -1), juce::Justification::centred, true);
}

// The sliders are made first because the sections below take pointers to them. The pitch section
// is only declared here; updatePitchSection fills it.
NotePropertiesPanel::NotePropertiesPanel (NotePropertiesModel* model, BlickBasedEditorModel* editor)
    : SidePanelFrame (model), stack (model->getTypeName()), editorModel (editor)
{
    for (const auto& spec : sliderSpecs)
    {
        AttributeSlider entry { spec.attribute, spec.field, juce::String (spec.attribute) == "pF0Vbr" ? juce::MathConstants<double>::pi : 1.0,
                                std::make_unique<LabelValueSlider> (spec.label, spec.unit, spec.format, "", "", spec.minimum, spec.maximum,
                                                                    spec.interval, spec.initial) };
        // The callback needs its own copies: entry is a local that is moved away at the end of
        // this pass.
        const auto field = spec.field;
        const auto scale = entry.scale;
        const juce::String key (spec.attribute);
        // The stored value is the slider's value times the scale, and updateAttributeSliders
        // divides by it again. A phase of 0.5 is stored as about 1.571 and shown as 0.5.
        entry.slider->onValueChange = [this, field, scale, key] (double value, bool reset, bool final) {
            applyToSelectedNotes (value, reset, final, key, [field, scale] (Note& note, double v) { note.attributes.*field = (float) (v * scale); });
        };
        // The slider lives on the heap, so its address, which the stack and the callers of
        // getAttributeSlider use, stays the same when the vector grows.
        attributeSliders.push_back (std::move (entry));
    }
    // The order sets the indices: setButtonEnabled uses 0 for Sing and 1 for Rap, and
    // setButtonStates takes its flags as sing, rap, manual.
    for (auto name : { "Sing", "Rap", "Manual" })
        pitchModeButtons.addButton (name);

    stack.addSection ("Navigation", false, -1);
    stack.addRow (24, false, 8, 0);
    stack.addComponent (&prevButton, true, 1.0);
    stack.addComponent (&nextButton, true, 1.0);
    prevButton.addListener (this);
    nextButton.addListener (this);

    stack.addSection ("Language", false, -1);
    languageLabel = stack.addLabelRow ("Sing in the following language", false);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&languageBox, true, 1.0);
    languageBox.addListener (this);

    stack.addSection (pitchSection, false, -1);
    pitchModeButtons.listener = this;

    stack.addSection (timingSection, false, -1);
    phonemeEditor.setJustification (juce::Justification::centredLeft);
    phonemeEditor.setFont (phonemeEditor.getFont().withExtraKerningFactor (0.1f));
    phonemeEditor.setIndents (8, 4);
    phonemeEditor.setEnabled (false);
    phonemeEditor.addListener (this);
    // updateContent lays out the same rows when it rebuilds. These stand until then, since with
    // nothing selected at the start no rebuild takes place.
    stack.addRow (32, false, -1, 0);
    stack.addComponent (&getAttributeSlider ("tNoteOffset"), true, 1.0);
    phonemesLabel = stack.addLabelRow ("Phonemes", false);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&phonemeEditor, true, 1.0);

    stack.addSection ("Expression Group", false, -1);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&exprGroupBox, true, 1.0);
    exprGroupBox.setEnabled (false);
    exprGroupBox.addListener (this);

    // false leaves the ownership with the panel: the stack is a member and must not be deleted by
    // the viewport.
    getContentViewport().setViewedComponent (&stack, false);
    sectionRefresher.function = [this] {
        stack.selectSection (timingSection);
        stack.updateCurrentSection();
    };
    // Comes last because it calls sectionRefresher.function directly, which must be set by then.
    updateContent();
}

NotePropertiesPanel::~NotePropertiesPanel()
{
    // A refresh still queued would otherwise run on a panel that is being destroyed. The stack is
    // then taken out of the viewport before it goes away with the other members.
    cancelPendingUpdate();
    getContentViewport().setViewedComponent (nullptr, false);
}

// An unknown attribute stops in a debug build and otherwise yields the first slider, so the caller
// gets a valid reference but the wrong control.
LabelValueSlider& NotePropertiesPanel::getAttributeSlider (const juce::String& attribute)
{
    for (auto& entry : attributeSliders)
        if (attribute == entry.attribute)
            return *entry.slider;
    jassertfalse;
    return *attributeSliders.front().slider;
}

GraphicalButton* NotePropertiesPanel::getAltButton (int phoneme) const { return altButtons[phoneme]; }

void NotePropertiesPanel::resized()
{
    SidePanelFrame::resized();
    // Only the width follows the panel; the height stays what the stack has already set.
    stack.setSize (getWidth(), stack.getHeight());
}

NoteGroupReference* NotePropertiesPanel::getReference() const { return editorModel != nullptr ? editorModel->getCurrentReference() : nullptr; }

std::vector<Note*> NotePropertiesPanel::getSelection() const
{
    return editorModel != nullptr ? editorModel->getSelection().getSelectedNoteArray() : std::vector<Note*>();
}

Note* NotePropertiesPanel::getShownNote() const
{
    // The pointer is only compared until the note is found in its group again: a note deleted
    // before the selection told the panel is never read.
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (shownNote == nullptr || group == nullptr)
        return nullptr;
    // A note that is not in the group now being edited also gives null. updateContent then sees
    // the selected note as a new one and rebuilds its rows.
    for (int i = 0; i < group->getNumNotes(); ++i)
        if (group->getNote (i) == shownNote)
            return shownNote;
    return nullptr;
}

// Null when no placement is being edited or it has no voice name, and callers also treat a failed
// lookup as null, so each of them has to test the result.
std::shared_ptr<DatabaseModel> NotePropertiesPanel::findDatabaseModel() const
{
    auto* reference = getReference();
    if (reference == nullptr)
        return nullptr;
    const auto database = reference->getEffectiveDatabase();
    return database.name.isNotEmpty() ? DatabaseManager::getInstance()->findModel (database.name, database.version) : nullptr;
}

// Gives the values in effect for a note: its merged attributes first, then the placement's
// defaults for whatever is still unset.
NoteAttributes NotePropertiesPanel::valuesOf (const Note& note) const
{
    auto values = note.getMergedAttributes();
    if (auto* reference = getReference())
        values.inheritUnset (reference->getDefaultNoteAttributes());
    return values;
}

void NotePropertiesPanel::handleAsyncUpdate() { updateContent(); }

void NotePropertiesPanel::handleMessageProject (ObjectPath, const juce::Message& event)
{
    const auto* notes = dynamic_cast<const NoteGroup::EventNotesChanged*> (&event);
    // Edits that change neither attributes, lyrics nor the pitch mode cause no refresh.
    const auto shownDifferently = [] (const auto& edit) { return edit.attributesEdited || edit.lyricsEdited || edit.instantModeSwitched; };
    if ((notes != nullptr && std::any_of (notes->edits.begin(), notes->edits.end(), shownDifferently))
        || dynamic_cast<const NoteGroupReference::EventVoiceChange*> (&event) != nullptr
        || dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr)
        triggerAsyncUpdate();
}

void NotePropertiesPanel::handleMessageEditorModel (ObjectPath path, const juce::Message& event)
{
    // Index -1 is the last level of the path: only events sent by the selection itself matter
    // here.
    if (path.getNumLevels() == 0 || path.getKind (-1) != BlickBasedEditorModel::selectionKind)
        return;
    if (dynamic_cast<const NoteSelectable::EventClearNotes*> (&event) != nullptr)
        editInProgress = false;
    // A burst of selection events (Select All) refreshes once.
    triggerAsyncUpdate();
}

// Reacts to new lyrics results only when they are for the group being edited. Clearing shownNote
// makes the next updateContent rebuild the phoneme rows, because the selected note then no longer
// equals the shown one.
void NotePropertiesPanel::handleMessageSettings (ObjectPath path, const juce::Message& event)
{
    SidePanelFrame::handleMessageSettings (path, event);
    if (auto* update = dynamic_cast<const LyricsProcessor::EventLyricsUpdate*> (&event); update != nullptr && shownNote != nullptr)
        if (auto* reference = getReference(); reference != nullptr && applicationModel != nullptr)
            if (applicationModel->getLyricsResults().getGroup (update->track, update->group) == applicationModel->getLyricsResults().getGroupOf (reference))
            {
                // Rebuilding would take the phoneme editor away from a user typing in it.
                if (! phonemeEditor.hasKeyboardFocus (true))
                    shownNote = nullptr;
                // With the focus in the phoneme editor the refresh still runs, but shownNote is
                // kept and the rows are updated in place.
                triggerAsyncUpdate();
            }
}

// Brings the whole panel in line with the selection. The boxes are changed with
// dontSendNotification so that a refresh is not taken for a choice by the user, which would write
// it back to the notes.
void NotePropertiesPanel::updateContent()
{
    const auto selection = getSelection();
    auto* reference = getReference();
    const auto hasSelection = ! selection.empty();
    prevButton.setEnabled (hasSelection);
    nextButton.setEnabled (hasSelection);
    exprGroupBox.setEnabled (hasSelection);

    languageBox.clear (juce::dontSendNotification);
    exprGroupBox.clear (juce::dontSendNotification);
    // "Default" has id 1, so group i gets id i + 2; JUCE reserves id 0 for no selection.
    exprGroupBox.addItem (juce::translate ("Default"), 1);
    exprGroupBox.setSelectedItemIndex (0, juce::dontSendNotification);

    std::shared_ptr<DatabaseModel> databaseModel;
    juce::String databaseName;
    juce::String backendType;
    if (hasSelection && reference != nullptr)
    {
        const auto database = reference->getEffectiveDatabase();
        databaseName = database.name;
        if ((databaseModel = findDatabaseModel()) != nullptr)
        {
            const auto groups = databaseModel->getGroups();
            for (int i = 0; i < groups.size(); ++i)
                exprGroupBox.addItem (groups[i], i + 2);
            backendType = databaseModel->getBackendType();
        }
    }

    auto* first = hasSelection ? selection.front() : nullptr;
    // Rows are kept while the same single note and voice are shown, so a slider being dragged is
    // not deleted by the refresh its own edit causes. With several notes selected shownNote is
    // null, and the timing section is rebuilt each time.
    const auto rebuild = first != getShownNote() || databaseName != shownDatabase;
    if (rebuild)
    {
        stack.selectSection (timingSection);
        // The section lets go of its rows before the components in them are deleted below.
        stack.clearCurrentSection (false);
        // altButtons holds plain pointers to buttons that durationRowParts owns, so it is emptied
        // before they are deleted.
        altButtons.clear();
        for (auto* list : { &durationRowParts, &strengthRowParts })
            for (int i = list->size(); --i >= 0;)
                list->remove (i);
        for (auto* list : { &durationSliders, &strengthSliders })
            for (int i = list->size(); --i >= 0;)
                list->remove (i);
        stack.addRow (32, false, -1, 0);
        stack.addComponent (&getAttributeSlider ("tNoteOffset"), false, 1.0);
        phonemesLabel = stack.addLabelRow ("Phonemes", false);
        stack.addRow (24, false, -1, 0);
        stack.addComponent (&phonemeEditor, false, 1.0);
        phonemeEditor.fill ({});
        phonemeEditor.setEnabled (false);
        shownPhonemeText = {};
    }

    if (! hasSelection)
    {
        for (auto& entry : attributeSliders)
            entry.slider->setEnabled (false);
        sectionRefresher.triggerAsyncUpdate();
        shownNote = nullptr;
        shownDatabase = {};
    }
    else
    {
        for (auto& entry : attributeSliders)
            entry.slider->setEnabled (true);
        // Must come before the expression group is chosen below, as it may add and select the
        // "(multiple values)" item.
        updateAttributeSliders (*first);
        const NoteSelectionSummary summary (editorModel->getSelection());

        if (databaseModel != nullptr && databaseModel->supportsPerNoteLanguage())
        {
            const auto languages = databaseModel->getLanguages();
            // The first language stays selected if the summary's language is not one the voice
            // offers.
            int selected = 1;
            for (int i = 0; i < languages.size(); ++i)
            {
                languageBox.addItem (juce::translate (getLanguageDisplayName (languages[i])), i + 1);
                if (languages[i] == summary.language)
                    selected = i + 1;
            }
            // The extra item takes the next free id: with three languages it is 4. It is disabled
            // so that it can be shown but not picked.
            if (summary.hasMixedLanguages)
            {
                selected = languages.size() + 1;
                languageBox.addItem (juce::translate ("(multiple)"), selected);
                languageBox.setItemEnabled (selected, false);
            }
            languageBox.setSelectedId (selected, juce::dontSendNotification);
        }

        // When the notes differ in their group, updateAttributeSliders has already selected the
        // item that says so, and it must not be replaced by the first note's group.
        if (exprGroupBox.getSelectedId() != multipleExprGroupId)
        {
            // Groups are matched by their text. If the voice has no such group, the "Default"
            // selected earlier remains.
            const auto wanted = valuesOf (*first).exprGroup;
            for (int i = 0; i < exprGroupBox.getNumItems(); ++i)
                if (exprGroupBox.getItemText (i) == wanted)
                {
                    exprGroupBox.setSelectedItemIndex (i, juce::dontSendNotification);
                    break;
                }
        }

        // Phonemes belong to one note, so their rows are filled only for a selection of one.
        if (selection.size() == 1)
        {
            shownNote = first;
            shownDatabase = databaseName;
            // The duration rows go first because they set shownPhonemeText, from which the
            // strength rows are made.
            updateDurationSliderGroup (*first, rebuild);
            if (backendType == "QLR2AI")
                updateStrengthSliderGroup (*first, rebuild);
        }
        else
            shownNote = nullptr;
    }
    // The function runs directly on the next line, so a queued run of it would only repeat the
    // work.
    sectionRefresher.cancelPendingUpdate();
    sectionRefresher.function();
    updatePitchSection();
}

// Shows the first note's values and marks what differs across the selection. It may also change
// exprGroupBox, which updateContent checks afterwards.
void NotePropertiesPanel::updateAttributeSliders (const Note& first)
{
    const auto values = valuesOf (first);
    for (auto& entry : attributeSliders)
        entry.slider->setValue ((double) (values.*entry.field) / entry.scale, false);

    // The reference value is what the system's own attributes and the placement's defaults give
    // without the user's edits, so the two sliders can show how far a note departs from it.
    auto system = first.systemAttributes;
    if (auto* reference = getReference())
        system.inheritUnset (reference->getDefaultNoteAttributes());
    for (auto key : { "rIntonation", "rTone" })
    {
        auto& slider = getAttributeSlider (key);
        const auto field = key == juce::String ("rTone") ? &NoteAttributes::rTone : &NoteAttributes::rIntonation;
        slider.setReferenceValue ((double) (system.*field));
        slider.setShowReferenceValue (true);
    }

    bool exprGroupsDiffer = false;
    for (auto* note : getSelection())
    {
        const auto other = valuesOf (*note);
        for (auto& entry : attributeSliders)
        {
            // The comparison is exact, so the smallest difference replaces the number with the
            // text. The slider was already set to the first note's value above.
            const auto a = values.*entry.field, b = other.*entry.field;
            if (a != b || std::isnan (a) || std::isnan (b))
                entry.slider->setTextOverride (juce::translate ("(multiple values)"));
        }
        exprGroupsDiffer = exprGroupsDiffer || other.exprGroup != values.exprGroup;
    }
    if (exprGroupsDiffer)
    {
        // The item exists only while the groups differ; updateContent clears the box at the start
        // of each refresh.
        exprGroupBox.addItem (juce::translate ("(multiple values)"), multipleExprGroupId);
        exprGroupBox.setItemEnabled (multipleExprGroupId, false);
        exprGroupBox.setSelectedId (multipleExprGroupId, juce::dontSendNotification);
    }
}

void NotePropertiesPanel::addSliderRow (const char* attribute)
{
    stack.addRow (32, false, -1, 0);
    stack.addComponent (&getAttributeSlider (attribute), true, 1.0);
}

// Lays the section out anew at each refresh. Which sliders appear depends on two questions, sung
// or rap and automatic or manual; a selection mixed in either gets the mode buttons and no
// sliders.
void NotePropertiesPanel::updatePitchSection()
{
    stack.selectSection (pitchSection);
    stack.clearCurrentSection (true);
    const auto selection = getSelection();
    rapAccentBox.clear (juce::dontSendNotification);
    auto databaseModel = selection.empty() ? nullptr : findDatabaseModel();

    pitchModeLabel = stack.addLabelRow ("Pitch Mode", true);
    stack.addRow (48, false, -1, 1);
    stack.addComponent (&pitchModeButtons, true, 1.0);

    // The rows for the mode buttons are already in place, so an empty selection shows them
    // disabled and with no state lit.
    if (selection.empty() || editorModel == nullptr)
    {
        pitchModeButtons.setEnabled (false);
        rapAccentBox.setEnabled (false);
        pitchModeButtons.setButtonStates (false, false, false);
        return;
    }
    const NoteSelectionSummary summary (editorModel->getSelection());
    pitchModeButtons.setButtonStates (summary.hasSingingNotes, summary.hasRapNotes, summary.hasInstantModeOff);
    pitchModeButtons.setEnabled (true);
    // Without a voice the notes can still be set to singing, but rap depends on what a voice
    // supports.
    if (databaseModel == nullptr)
    {
        pitchModeButtons.setButtonEnabled (0, true);
        pitchModeButtons.setButtonEnabled (1, false);
    }
    else
    {
        juce::String accent;
        bool accentSeen = false;
        if (applicationModel != nullptr)
            if (auto* result = applicationModel->getLyricsResults().getGroupOf (getReference()))
                for (auto* note : selection)
                    if (note->musicalType == Note::rap && note->isInstantMode())
                    {
                        // Lyrics results are matched to notes by their position in the group. A
                        // position beyond the results counts as an empty accent instead of being
                        // read.
                        const auto index = note->getParent() != nullptr ? note->getParent()->getChildIndex (note) : -1;
                        const auto text = juce::isPositiveAndBelow (index, (int) result->notes.size()) ? result->notes[(size_t) index].accent : juce::String();
                        // Accents 2, 2, 4 go from "2" to "2" to "(multiple)". Once there it stays,
                        // since no later accent equals that text.
                        accent = ! accentSeen || text == accent ? text : juce::String ("(multiple)");
                        accentSeen = true;
                    }
        const auto oneLanguage = ! summary.hasMixedLanguages;
        // An accent can be chosen only if the selection is all rap, all automatic and in one
        // language.
        rapAccentBox.setEnabled (oneLanguage && summary.hasRapNotes && ! summary.hasSingingNotes && ! summary.hasInstantModeOff);
        if (oneLanguage && summary.language == "mandarin")
        {
            // The ids equal the accents, so the text "3" selects id 3 below. An empty accent
            // converts to 0, which leaves the box without a selection.
            for (int i = 1; i <= 5; ++i)
                rapAccentBox.addItem (juce::String (i), i);
            if (accent == "(multiple)")
            {
                rapAccentBox.addItem (juce::translate ("(multiple)"), 6);
                rapAccentBox.setItemEnabled (6, false);
                rapAccentBox.setSelectedId (6, juce::dontSendNotification);
            }
            else
                rapAccentBox.setSelectedId (accent.getIntValue(), juce::dontSendNotification);
        }
        if (summary.language != "mandarin")
        {
            rapAccentBox.addItem ("N/A", 1);
            rapAccentBox.setSelectedId (1, juce::dontSendNotification);
            rapAccentBox.setEnabled (false);
        }
        pitchModeButtons.setButtonEnabled (0, databaseModel->getPitchModelLevel() > 0);
        pitchModeButtons.setButtonEnabled (1, databaseModel->supportsRapInLanguage (summary.language));
    }

    // Derived from what is absent: a selection is all sung when it holds no rap notes. The two
    // answers for each question exclude each other in a selection that is not empty.
    const auto allSung = ! summary.hasRapNotes, allRap = ! summary.hasSingingNotes;
    const auto allAutomatic = ! summary.hasInstantModeOff, allManual = ! summary.hasInstantModeOn;
    if (allSung && allAutomatic && databaseModel != nullptr)
    {
        addSliderRow ("dF0VbrMod");
        getAttributeSlider ("dF0VbrMod").setEnabled (databaseModel->supportsVibratoModulation());
    }
    else if (allSung && allManual)
    {
        // This branch does not ask for a voice, so manual transition and vibrato can be edited
        // even when none is found.
        transitionLabel = stack.addLabelRow ("Pitch Transition", true);
        for (auto key : { "tF0Offset", "tF0Left", "tF0Right", "dF0Left", "dF0Right" })
            addSliderRow (key);
        vibratoLabel = stack.addLabelRow ("Vibrato", true);
        addSliderRow ("tF0VbrStart");
        // Left and right share one row, which addSliderRow cannot do because it starts a row for
        // each slider.
        stack.addRow (32, false, -1, 0);
        stack.addComponent (&getAttributeSlider ("tF0VbrLeft"), true, 1.0);
        stack.addComponent (&getAttributeSlider ("tF0VbrRight"), true, 1.0);
        for (auto key : { "dF0Vbr", "fF0Vbr", "pF0Vbr", "dF0Jitter" })
            addSliderRow (key);
    }
    else if (allRap && allAutomatic && databaseModel != nullptr && databaseModel->supportsRapInLanguage (summary.language))
    {
        if (summary.language == "mandarin")
        {
            rapAccentLabel = stack.addLabelRow ("Rap Accent", false);
            stack.addRow (24, false, -1, 0);
            stack.addComponent (&rapAccentBox, true, 1.0);
            // Reached again at each refresh; JUCE's listener list ignores a listener it already
            // holds.
            rapAccentBox.addListener (this);
        }
        addSliderRow ("rIntonation");
        addSliderRow ("rTone");
    }
}

// Fills the phoneme field and gives each phoneme a row with a duration slider and an alternative
// button. The phonemes come from the lyrics results; until those cover the note nothing is added,
// and handleMessageSettings brings the panel back here once they arrive.
void NotePropertiesPanel::updateDurationSliderGroup (const Note& note, bool rebuild)
{
    if (applicationModel == nullptr)
        return;
    const auto* result = applicationModel->getLyricsResults().getGroupOf (getReference());
    const auto index = note.getParent() != nullptr ? note.getParent()->getChildIndex (&note) : -1;
    if (result == nullptr || ! juce::isPositiveAndBelow (index, (int) result->notes.size()))
        return;
    const auto text = result->notes[(size_t) index].phonemes;
    // Phonemes too many for the field are too many for a row each: the field says so.
    const auto phonemes = FilledTextBound::fits (text) ? juce::StringArray::fromTokens (text, " ", {}) : juce::StringArray();
    // Text the user is typing is not overwritten. shownPhonemeText changes together with the
    // field, so it remains the text that was last filled in.
    if (! phonemeEditor.hasKeyboardFocus (true))
    {
        shownPhonemeText = text;
        phonemeEditor.fill (text);
    }
    phonemeEditor.setEnabled (true);

    if (rebuild)
    {
        if (phonemes.isEmpty())
            return;
        durationLabel = stack.addLabelRow ("Duration", false);
    }
    const auto values = valuesOf (note);
    for (int i = 0; i < phonemes.size(); ++i)
    {
        // Outside a rebuild, rows are added only for phonemes beyond those present. With two rows
        // and three phonemes, passes 0 and 1 reuse theirs and pass 2 adds one.
        if (rebuild || i == durationSliders.size())
        {
            stack.addRow (16, false, -1, 0);
            stack.addComponent (durationRowParts.add (new SimpleLabel (phonemes[i])), false, 0.13);
            stack.addComponent (durationSliders.add (new BarSlider ("", "%3.0f%%", 20.0, 180.0, 5.0, 100.0)), false, 0.7);
            auto alt = makeAltButton (i);
            // The plain pointer is stored before release gives the button to durationRowParts. Its
            // position must equal the phoneme's index, because the button finds itself again
            // through altButtons[phoneme].
            altButtons.add (alt.get());
            stack.addComponent (durationRowParts.add (alt.release()), false, 0.17);
        }
        if (i >= durationSliders.size())
            break;
        auto* slider = durationSliders[i];
        // Durations are stored as factors and shown in percent: 1.0 is 100%, and the slider's
        // range of 20 to 180 stands for 0.2 to 1.8.
        slider->setValue ((double) values.getDur (i) * 100.0, false);
        // Captures the phoneme's index and not the note, so the edit goes to whatever is selected
        // when the slider moves.
        slider->onValueChange = [this, i] (double value, bool reset, bool final) {
            applyToSelectedNotes (value, reset, final, "dur", [i] (Note& n, double v) { n.attributes.setDur (i, (float) (v / 100.0)); });
        };
    }
}

// Works from shownPhonemeText, so updateDurationSliderGroup has to run before it. Rows are added
// and reused by the same rule as there.
void NotePropertiesPanel::updateStrengthSliderGroup (const Note& note, bool rebuild)
{
    const auto phonemes = FilledTextBound::fits (shownPhonemeText) ? juce::StringArray::fromTokens (shownPhonemeText, " ", {}) : juce::StringArray();
    if (rebuild)
    {
        if (phonemes.isEmpty())
            return;
        strengthLabel = stack.addLabelRow ("Strength", false);
    }
    const auto values = valuesOf (note);
    for (int i = 0; i < phonemes.size(); ++i)
    {
        if (rebuild || i == strengthSliders.size())
        {
            stack.addRow (16, false, -1, 0);
            stack.addComponent (strengthRowParts.add (new SimpleLabel (phonemes[i])), false, 0.13);
            // With no button in the row the slider takes the remaining width: 0.13 and 0.87 make
            // up the whole, as 0.13, 0.7 and 0.17 do in a duration row.
            stack.addComponent (strengthSliders.add (new BarSlider ("", "%3.0f%%", 20.0, 180.0, 5.0, 100.0)), false, 0.87);
        }
        if (i >= strengthSliders.size())
            break;
        auto* slider = strengthSliders[i];
        slider->setValue ((double) values.getStrength (i) * 100.0, false);
        slider->onValueChange = [this, i] (double value, bool reset, bool final) {
            applyToSelectedNotes (value, reset, final, "strength", [i] (Note& n, double v) { n.attributes.setStrength (i, (float) (v / 100.0)); });
        };
    }
}

// The button stores no state. It looks up the shown note each time it is painted, so a repaint is
// enough to show a changed value, and with no note it draws as 0.
std::unique_ptr<GraphicalButton> NotePropertiesPanel::makeAltButton (int phoneme)
{
    auto button = std::make_unique<GraphicalButton> (GraphicalButton::plainTemplate);
    button->setPaint ([this, phoneme] (juce::Graphics& g, UnaliasingContext* context) {
        const auto* note = getShownNote();
        const auto value = note != nullptr ? note->getMergedAttributes().getAlt (phoneme) : 0;
        // The lookup gives null once the list has been emptied for a rebuild, and there is then
        // nothing to draw.
        auto* self = altButtons[phoneme];
        if (self == nullptr)
            return;
        const auto bounds = context != nullptr ? context->getSnappedLocalBounds() : self->getLocalBounds().toFloat();
        g.setColour (self->findColour (value != 0 ? 0x0FF16003 : 0x0FF16001));
        g.fillRoundedRectangle (bounds, 2.0f);
        g.setColour (self->findColour (value != 0 ? 0x0FF16004 : 0x0FF16002));
        g.setFont (14.0f);
        // A value of 2 reads "ALT2", and 0 reads "DFLT".
        g.drawText (value > 0 ? "ALT" + juce::String (value) : juce::String ("DFLT"), self->getLocalBounds(), juce::Justification::centred, true);
    });
    button->onClick = [this, phoneme] { cycleAlt (phoneme); };
    return button;
}
