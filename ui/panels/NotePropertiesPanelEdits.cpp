// What the controls of the note properties panel change in the document: each gesture one undo
// step, every note changed inside its edit bracket. The panel refreshes from the events.
#include "ui/panels/NotePropertiesPanel.h"
#include "ui/panels/InstantModeProgressWindow.h"

#include "appmodel/ApplicationSettings.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "lyrics/LanguageManager.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "render/runtimes/DatabaseModel.h"
#include "model/CompoundChange.h"

namespace
{
// Gives the note's place among its parent's children, or -1 once it has no parent.
int indexInGroup (const Note& note) { return note.getParent() != nullptr ? note.getParent()->getChildIndex (&note) : -1; }
} // namespace

// Called for each report of a slider. The first report records the selection in editedNotes, and
// later ones write to those same notes even if the selection has changed meanwhile. Reports of 3,
// 5 and a final 8 make one undo record and one bracket per note, with the setter run three times
// on each.
void NotePropertiesPanel::applyToSelectedNotes (double value, bool reset, bool final, const juce::String& key, const Setter& setter)
{
    const CompoundChange change;
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    // Skipped while a gesture is open: a second record or a second beginNoteEdit in mid-drag would
    // split the gesture.
    if (! editInProgress && group != nullptr)
    {
        group->newUndoRecord();
        editedNotes = getSelection();
        for (auto* note : editedNotes)
            group->beginNoteEdit (indexInGroup (*note));
        editInProgress = true;
    }
    if (group != nullptr)
        for (auto* note : editedNotes)
        {
            // A reset of these two keys stores NaN in place of the reported value; resets of other
            // keys store the value they were given. NaN compares unequal even to itself, so
            // readers of these fields have to test for it explicitly.
            setter (*note, reset && (key == "rIntonation" || key == "rTone") ? std::numeric_limits<double>::quiet_NaN() : value);
            note->sendAttributeEditEvent();
        }
    // The list and the flag are cleared even when the group has gone, so that the next gesture
    // starts with a fresh selection and record.
    if (final)
    {
        if (group != nullptr)
            for (auto* note : editedNotes)
                group->finishNoteEdit (indexInGroup (*note), -1, true);
        editedNotes.clear();
        editInProgress = false;
    }
}

void NotePropertiesPanel::editEachSelectedNote (const std::function<void (Note&)>& edit, bool lyricsEvent)
{
    // Declared first and so destroyed last, after the brackets below have been closed.
    const CompoundChange change;
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    const auto selection = getSelection();
    // Leaving before newUndoRecord means that an empty selection adds no undo record.
    if (group == nullptr || selection.empty())
        return;
    group->newUndoRecord();
    for (auto* note : selection)
    {
        // The index read here serves both ends of the bracket, so an edit passed in must not move
        // or remove notes.
        const auto index = indexInGroup (*note);
        group->beginNoteEdit (index);
        edit (*note);
        if (lyricsEvent)
            note->sendLyricsEditEvent();
        else
            note->sendAttributeEditEvent();
        group->finishNoteEdit (index, -1, true);
    }
}

// Steps one phoneme of the shown note to its next alternative, with an undo record for each click.
void NotePropertiesPanel::cycleAlt (int phoneme)
{
    auto* note = getShownNote();
    if (note == nullptr)
        return;
    auto* group = getReference()->getTarget();
    const auto index = indexInGroup (*note);
    group->newUndoRecord();
    group->beginNoteEdit (index);
    // The choice runs 0, 1, 2 and back to 0: from 2, next is 3 and 0 is stored.
    const auto next = note->attributes.getAlt (phoneme) + 1;
    note->attributes.setAlt (phoneme, next >= 3 ? 0 : next);
    note->sendAttributeEditEvent();
    group->finishNoteEdit (index, -1, true);
}

// Runs on Return and on loss of focus, so it has to cope with being called twice for one entry;
// the comparison with shownPhonemeText ends a call that has nothing new.
void NotePropertiesPanel::storePhonemes()
{
    // A refresh still waiting (the lyrics came back while the editor was being clicked) names the
    // note first, so the typed phonemes are never dropped.
    handleUpdateNowIfNeeded();
    auto* note = getShownNote();
    const auto text = phonemeEditor.getFilledText();
    if (note == nullptr || text == shownPhonemeText)
        return;
    auto* group = getReference()->getTarget();
    const auto index = indexInGroup (*note);
    group->newUndoRecord();
    group->beginNoteEdit (index);
    note->phonemes = text;
    note->sendLyricsEditEvent();
    group->finishNoteEdit (index, -1, true);
    // Return gives the focus away after storing, which calls this method again. With the text
    // remembered here, that call finds no difference and opens no second undo record.
    shownPhonemeText = text;
}

void NotePropertiesPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &phonemeEditor)
        return;
    storePhonemes();
    phonemeEditor.giveAwayKeyboardFocus();
}

void NotePropertiesPanel::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor == &phonemeEditor)
        storePhonemes();
}

void NotePropertiesPanel::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &phonemeEditor)
        return;
    // The old text must be back before the focus goes, because losing focus stores whatever the
    // editor holds. In the other order the abandoned text would be saved.
    phonemeEditor.fill (shownPhonemeText);
    phonemeEditor.giveAwayKeyboardFocus();
}

void NotePropertiesPanel::buttonClicked (juce::Button* button)
{
    if (editorModel == nullptr)
        return;
    if (button == &nextButton)
        editorModel->getSelection().selectAdjacentNote (true);
    else if (button == &prevButton)
        editorModel->getSelection().selectAdjacentNote (false);
}

// Each box writes to all selected notes through editEachSelectedNote. The accent is announced as a
// lyrics edit, the language and the expression group as attribute edits.
void NotePropertiesPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &languageBox)
    {
        const auto model = findDatabaseModel();
        if (model == nullptr)
            return;
        const auto languages = model->getLanguages();
        const auto index = languageBox.getSelectedItemIndex();
        // The index is looked up in the model's own list, so the box must show the languages in
        // that order. The check also rejects the -1 that JUCE returns when no item is selected.
        if (! juce::isPositiveAndBelow (index, languages.size()))
            return;
        const auto language = languages[index];
        const auto phoneset = LanguageManager::getDefaultPhoneset (language);
        // Both overrides change in the same edit, so one undo brings back the matching pair.
        editEachSelectedNote ([&] (Note& note) {
            note.attributes.languageOverride = language;
            note.attributes.phonesetOverride = phoneset;
        }, false);
    }
    else if (box == &rapAccentBox)
    {
        const auto accent = rapAccentBox.getText();
        editEachSelectedNote ([&] (Note& note) { note.accent = accent; }, true);
    }
    else if (box == &exprGroupBox)
    {
        // The first item stores an empty name whatever its label says. Typed text has index -1 in
        // JUCE and is stored as the group's name.
        const auto group = exprGroupBox.getSelectedItemIndex() == 0 ? juce::String() : exprGroupBox.getText();
        editEachSelectedNote ([&] (Note& note) { note.attributes.exprGroup = group; }, false);
    }
}

// Index 2 takes the selected notes out of instant mode, index 1 makes them rap and any other index
// makes them singing. The whole selection shares one undo record.
void NotePropertiesPanel::pitchModeSelected (PitchModeButtonSet* set, int index)
{
    const CompoundChange change;
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (set != &pitchModeButtons || group == nullptr)
        return;
    const auto& settings = ApplicationSettings::getInstance();
    group->newUndoRecord();
    juce::Array<int> keptPitch;
    for (auto* note : getSelection())
    {
        const auto k = indexInGroup (*note);
        if (index == 2)
        {
            // A rap note passes false here whatever the setting says; other notes follow the
            // setting.
            if (note->isInstantMode())
                reference->leaveInstantMode (k, note->musicalType != Note::rap && settings.getResetPitchFromSingToManualMode());
            continue;
        }
        // Only a note outside instant mode has to enter it. One already there skips this and just
        // has its type changed below, as when going from singing to rap.
        if (! note->isInstantMode())
        {
            // Rap forces a reset. For singing the setting decides, and notes that keep their pitch
            // are collected for the rebase after the loop.
            const auto reset = index == 1 || settings.getResetPitchFromManualToSingMode();
            reference->enterInstantMode (k, reset);
            if (! reset)
                keptPitch.add (k);
        }
        group->beginNoteEdit (k);
        note->musicalType = index == 1 ? Note::rap : Note::singing;
        note->sendLyricsEditEvent();
        group->finishNoteEdit (k, -1, true);
    }
    rebaseKeptPitch (*reference, keptPitch);
}

// Does nothing for an empty list, as after a switch to index 2 or when every note was reset, or
// when the frame found no application model at the root of its item model.
void NotePropertiesPanel::rebaseKeptPitch (NoteGroupReference& reference, const juce::Array<int>& noteIndices)
{
    // The switch has queued the notes' automatic pitch; the kept deviation is re-expressed against
    // it once it is there.
    if (! noteIndices.isEmpty() && applicationModel != nullptr)
        InstantModeProgressWindow::launch (applicationModel, &reference, noteIndices);
}

void NotePropertiesPanel::manualModeCancelled (PitchModeButtonSet* set)
{
    // The setting says whether to reset and the parameter whether to keep, hence the negation.
    if (set == &pitchModeButtons)
        switchBackToAutomatic (! ApplicationSettings::getInstance().getResetPitchFromManualToSingMode());
}

// Returns the selected notes to instant mode without touching their musical type, unlike
// pitchModeSelected. Notes already in that mode are passed over.
void NotePropertiesPanel::switchBackToAutomatic (bool keepManualPitch)
{
    const CompoundChange change;
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr)
        return;
    group->newUndoRecord();
    juce::Array<int> keptPitch;
    for (auto* note : getSelection())
        if (! note->isInstantMode())
        {
            // Rap notes are reset even when the pitch is to be kept. With keepManualPitch true, a
            // singing note joins keptPitch and a rap note beside it does not.
            const auto reset = note->musicalType == Note::rap || ! keepManualPitch;
            reference->enterInstantMode (indexInGroup (*note), reset);
            if (! reset)
                keptPitch.add (indexInGroup (*note));
        }
    rebaseKeptPitch (*reference, keptPitch);
}
