// What the voice panel's boxes, toggles, buttons and menus change: each choice is one undoable
// step on the edited group reference (presets change only the preset store).
#include "ui/panels/VoicePanel.h"

#include "appmodel/ApplicationModel.h"
#include "formats/VoicePresetStore.h"
#include "lyrics/LanguageManager.h"
#include "model/NoteGroupReference.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseModel.h"
#include "render/runtimes/DatabaseVersionCollection.h"
#include "services/analytics/SessionAnalytics.h"

// Turns choices in the panel's boxes, toggles, buttons and menus into changes of the group
// reference that getReference returns. Boxes and buttons are told apart by address and passed to
// one handler each. Changes to voice parameters go through editVoice, changes to the database
// record through changeDatabase, except that a voice picked from the catalogue goes to
// assignVoice. Menus open asynchronously, so their callbacks hold a SafePointer to the panel, and
// those that edit the reference look it up again when an item is chosen.
void VoicePanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &databaseBox)
        chooseDatabase();
    else if (box == &versionBox)
        chooseVersion();
    else if (box == &languageBox)
        chooseLanguage();
    else if (box == &renderModeBox)
        chooseRenderMode();
    else if (box == &vocalModePresetBox)
        chooseVocalModePreset();
}

// JUCE flips a toggle before it reports the click, so getToggleState below already gives the new
// state. A click stores one of two explicit values in the reference.
void VoicePanel::buttonClicked (juce::Button* button)
{
    if (button == &resetButton)
        showResetMenu();
    else if (button == &presetsButton)
        showPresetsMenu();
    else if (button == &uninstallButton)
        showUninstallMenu();
    else if (button == &attackReleaseToggle)
    {
        const auto ticked = attackReleaseToggle.getToggleState();
        editVoice ([ticked] (NoteGroupReference& r) { r.voice.improviseAttackRelease = ticked ? VoiceInfo::triTrue : VoiceInfo::triFalse; }, false);
        SessionAnalytics::getInstance().logEventByName ("voicePanelImproviseAttackRelease");
    }
    else if (button == &relaxedToggle)
    {
        const auto ticked = relaxedToggle.getToggleState();
        editVoice ([ticked] (NoteGroupReference& r) { r.voice.relaxedPronunciation = ticked ? VoiceInfo::triTrue : VoiceInfo::triFalse; }, false);
        SessionAnalytics::getInstance().logEventByName ("voicePanelRelaxedPronunciation");
    }
}

// Does nothing without a reference that sits on a track. The undo record is opened before the edit
// begins, so the whole change lands in that step. The edit runs before this method returns, which
// lets callers capture locals by reference.
void VoicePanel::editVoice (const std::function<void (NoteGroupReference&)>& edit, bool postVoiceChange)
{
    auto* reference = getReference();
    auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    if (track == nullptr)
        return;
    // The same index opens and closes the edit, so it is taken once, before anything changes.
    const auto index = reference->getIndexInParent();
    track->newUndoRecord();
    track->beginGroupReferenceEdit (index);
    edit (*reference);
    // Sent after the new values are written but while the edit is still open. Render mode and
    // vocal mode presets ask for it; toggles, resets and loaded presets do not.
    if (postVoiceChange)
        reference->sendVoiceChangeEvent (true);
    track->finishGroupReferenceEdit (index, -1, true);
}

// Works on a copy, so the reference keeps its old record until the undo record is open and
// setDatabase takes the whole new one.
void VoicePanel::changeDatabase (const std::function<void (DBInfo&)>& change)
{
    auto* reference = getReference();
    if (reference == nullptr)
        return;
    // This is the reference's own record, not the effective one, so inherited values are not
    // written into it. Fields the change leaves alone carry over: picking a language keeps the
    // version.
    auto info = reference->database;
    change (info);
    reference->newUndoRecord();
    reference->setDatabase (info, true);
}

void VoicePanel::chooseDatabase()
{
    auto* reference = getReference();
    if (reference == nullptr)
        return;
    const auto id = databaseBox.getSelectedId();
    // JUCE reports id 0 when nothing is selected, which is treated like the inherit and unset
    // entries.
    if (id == inheritItemId || id == unsetItemId || id == 0)
    {
        // A fresh DBInfo replaces the whole record, so version and language overrides go together
        // with the voice name.
        changeDatabase ([] (DBInfo& info) { info = DBInfo(); });
        return;
    }
    if (id == missingItemId)
        return;
    const auto chosen = databaseBox.getText();
    // The voice is found by its translated name, not by its id, so this must use the same
    // translation as the text in the box. The first match ends the search, whether or not
    // assignVoice succeeds.
    for (const auto& voice : DatabaseManager::getInstance()->getCollections())
        if (juce::translate (voice->name) == chosen)
        {
            if (assignVoice (*reference, *voice))
                SessionAnalytics::getInstance().logSetDatabase (voice->getCurrentVersion()->getName(), 1);
            return;
        }
}

void VoicePanel::chooseVersion()
{
    auto* reference = getReference();
    if (reference == nullptr)
        return;
    const auto id = versionBox.getSelectedId();
    // The two special entries store the text "-1"; other entries store the text they show.
    const auto version = id != missingItemId && id != inheritItemId ? versionBox.getText() : juce::String ("-1");
    changeDatabase ([&version] (DBInfo& info) { info.version = version; });
    SessionAnalytics::getInstance().logSetDatabaseVersion (reference->getEffectiveDatabase());
}

// Item 0 is the default entry, so item n stands for languages[n - 1]. With three languages, item 3
// gives languages[2], while item 4 is out of range and changes nothing.
void VoicePanel::chooseLanguage()
{
    const auto model = findVoiceModel();
    if (model == nullptr)
        return;
    const auto languages = model->getLanguages();
    const auto index = languageBox.getSelectedItemIndex();
    if (index > languages.size())
        return;
    // The default entry, or no entry at all, clears both overrides.
    const auto language = index >= 1 ? languages[index - 1] : juce::String();
    // The phoneset follows from the language, so both overrides are set or cleared in the same
    // undo step and cannot drift apart here.
    changeDatabase ([&language] (DBInfo& info) {
        info.languageOverride = language;
        info.phonesetOverride = language.isNotEmpty() ? LanguageManager::getDefaultPhoneset (language) : juce::String();
    });
}

void VoicePanel::chooseRenderMode()
{
    auto* reference = getReference();
    const auto id = renderModeBox.getSelectedId();
    // Id 2 gives mode 1, id 3 gives mode 2, and any other id, including no selection, gives mode
    // 0.
    const auto mode = id == 2 ? 1 : id == 3 ? 2 : 0;
    // Picking the mode the reference already has leaves no empty undo step.
    if (reference == nullptr || reference->voice.renderMode == mode)
        return;
    editVoice ([mode] (NoteGroupReference& r) { r.voice.renderMode = mode; }, true);
}

// Ids follow updateVocalModeControls: 1 is the default entry and the first mode has id 2. With
// three modes, id 4 passes the test as 3 <= 3 and gives names[2].
void VoicePanel::chooseVocalModePreset()
{
    const auto id = vocalModePresetBox.getSelectedId();
    juce::String mode;
    if (id > 1)
        if (const auto model = findVoiceModel())
            if (const auto names = model->getVocalModes(); id - 1 <= names.size())
                mode = names[id - 2];
    // "(default)" inherits the track's vocal modes again; a mode becomes the only one, at 100 %.
    editVoice (
        [id, mode] (NoteGroupReference& r) {
            r.voice.vocalModePreset = mode;
            r.voice.vocalModeInherited = id == 1;
            r.voice.vocalModeParams.clear();
            if (mode.isNotEmpty())
                r.voice.vocalModeParams[mode] = 100.0f;
        },
        true);
}

void VoicePanel::showResetMenu()
{
    // The main reference is reset at once; the choice between track settings and program defaults
    // is offered only for other references.
    if (isMainReference())
    {
        editVoice ([] (NoteGroupReference& r) { r.voice.resetToDefaults(); }, false);
        return;
    }
    // The menu outlives this call and the panel may be deleted while it is open; the SafePointer
    // then turns null and the callback does nothing.
    juce::Component::SafePointer<VoicePanel> panel (this);
    juce::PopupMenu menu;
    menu.addItem (juce::translate ("Inherit track settings"), [panel] {
        if (panel != nullptr)
            panel->editVoice ([] (NoteGroupReference& r) { r.voice.resetToDefaults(); }, false);
    });
    menu.addItem (juce::translate ("Reset to program defaults"), [panel] {
        if (panel != nullptr)
            panel->editVoice ([] (NoteGroupReference& r) { r.voice.fillWithDefaults(); }, false);
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&resetButton));
}

void VoicePanel::showPresetsMenu()
{
    auto* reference = getReference();
    if (reference == nullptr)
        return;
    // Taken when the menu opens. Delete keeps this name because the listed presets belong to it,
    // even if the panel has moved to another voice by then.
    const auto voiceName = reference->getEffectiveDatabase().name;
    const auto presets = VoicePresetStore::getInstance().getPresets (voiceName);
    juce::Component::SafePointer<VoicePanel> panel (this);
    // Saving takes the values the group sings with, inherited and defaults filled in, under the
    // voice it sings with when the item is chosen.
    const auto saveAs = [panel] (const juce::String& presetName) {
        // Checks the panel itself because it is also handed to the name dialog, which can answer
        // after the panel is gone. An empty name saves nothing.
        if (panel == nullptr || presetName.isEmpty())
            return;
        if (auto* r = panel->getReference())
            VoicePresetStore::getInstance().setPreset (r->getEffectiveDatabase().name, presetName, r->getEffectiveVoice());
    };

    juce::PopupMenu menu;
    for (const auto& preset : presets)
    {
        juce::PopupMenu actions;
        // The preset's voice is copied into the callback, since the local list is gone by the time
        // an item is chosen. Loading replaces the reference's voice as a whole.
        actions.addItem (juce::translate ("Load"), [panel, voice = preset.voice] {
            if (panel != nullptr)
                panel->editVoice ([&voice] (NoteGroupReference& r) { r.voice = voice; }, false);
        });
        actions.addItem (juce::translate ("Save (overwrite)"), [saveAs, name = preset.presetName] { saveAs (name); });
        actions.addItem (juce::translate ("Delete"), [voiceName, name = preset.presetName] {
            VoicePresetStore::getInstance().removePreset (voiceName, name);
        });
        menu.addSubMenu (preset.presetName, actions);
    }
    menu.addItem (juce::translate ("Save to new preset..."), [panel, saveAs] {
        if (panel != nullptr && panel->applicationModel != nullptr)
            panel->applicationModel->getDialogs().askText (juce::translate ("Save to new preset"), juce::translate ("Preset Name"), saveAs);
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton));
    // Logged when the menu is opened, whatever is chosen in it afterwards.
    SessionAnalytics::getInstance().logEventByName ("voicePanelManagePresets");
}

void VoicePanel::showUninstallMenu()
{
    auto* reference = getReference();
    const auto voiceName = reference != nullptr ? reference->getEffectiveDatabase().name : juce::String();
    const auto collection = DatabaseManager::getInstance()->getCollection (voiceName);
    if (collection == nullptr || applicationModel == nullptr)
        return;
    // A local copy is sorted, so the order inside the collection stays as it is.
    auto numbers = collection->getVersionNumbers();
    std::sort (numbers.begin(), numbers.end());
    juce::Component::SafePointer<VoicePanel> panel (this);
    // Builds a separate callback for each menu item, each with its own copy of the version text.
    // The voice name is fixed when the menu opens, so a later change of reference cannot redirect
    // the uninstall.
    const auto uninstall = [panel, voiceName] (const juce::String& versionText) {
        return [panel, voiceName, versionText] {
            if (panel != nullptr && panel->applicationModel != nullptr)
                panel->applicationModel->uninstallVoice (voiceName, versionText);
        };
    };
    juce::PopupMenu menu;
    juce::StringArray listed;
    // Numbers that print as the same text get one entry between them.
    for (const auto& number : numbers)
        if (const auto text = number.toString(); ! listed.contains (text))
        {
            listed.add (text);
            // The text is translated before the placeholder is filled, so a translation can put
            // the number where it needs it: 102 gives "Version 102" in English.
            menu.addItem (juce::translate ("Version _").replace ("_", text), uninstall (text));
        }
    menu.addSeparator();
    // Takes the same path as a single version, with "-1" in place of a version text.
    menu.addItem (juce::translate ("Every version"), uninstall ("-1"));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&uninstallButton));
}
