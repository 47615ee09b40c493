#include "appmodel/StatusBarMessages.h"
#include "model/NoteGroup.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

// The in-place editor of lyrics and phonemes: a one-line text field over the note (or over the
// phoneme row above it) whose text goes into the note as one undoable edit, after which the
// lyrics processor and the renderer follow the note's change.

namespace
{
constexpr int lyricsEditorMinimumWidth = 50;
constexpr int lyricsEditorRetryMs = 5; // while another edit of the group is open
} // namespace

void PianoRollNoteArea::setUpLyricsEditor()
{
    addChildComponent (lyricsEditor);
    lyricsEditor.addListener (this);
    lyricsEditor.addKeyListener (this);
}

// The area going away drops the text unstored: nothing may reach a document it no longer follows.
void PianoRollNoteArea::dropLyricsEditor()
{
    editedBar = nullptr;
    lyricsEditor.removeListener (this);
    lyricsEditor.removeKeyListener (this);
}

NoteBar* PianoRollNoteArea::getEditedBar() const { return dynamic_cast<NoteBar*> (editedBar.get()); }

void PianoRollNoteArea::openLyricsEditor (NoteBar* bar, bool phonemes)
{
    const auto index = noteBars.indexOf (bar);
    if (index < 0)
        return;
    if (bar != getEditedBar())
    {
        if (auto* previous = getEditedBar())
        {
            previous->setEditingLyrics (false);
            // The user already asked for that text to be stored: it goes on waiting, for its own note.
            if (saveWaiting && lyricsEditor.getFilledText() != openingText)
                storeOnceGroupIsFree (*previous, lyricsEditor.getFilledText(), editingPhonemes);
        }
        ++editorOpening;
        saveWaiting = false;
        editedBar = bar;
        editingPhonemes = phonemes;
        bar->setEditingLyrics (! phonemes);

        bool typed = false;
        openingText = phonemes ? phonemeTextOf (index, typed) : bar->getNote()->lyrics;
        lyricsEditor.fill (openingText);
        lyricsEditor.setVisible (true);
        lyricsEditor.toFront (true);
        lyricsEditor.selectAll();
        postStatusBarMessage (editorModel,
                              TRANS ("Press Enter to save the lyrics; Press ESC to abandon the changes; Press TAB to save and go to the next note."),
                              0, true);
    }
    positionLyricsEditor();
}

void PianoRollNoteArea::positionLyricsEditor()
{
    const auto* bar = getEditedBar();
    if (bar == nullptr)
        return;
    const auto bounds = bar->getBounds();
    // As wide as its text, or as what it says of the text it keeps aside.
    const auto shown = lyricsEditor.isKeepingAside() ? lyricsEditor.describeKeptAside() : lyricsEditor.getText();
    const auto textWidth = juce::roundToInt (lyricsEditor.getFont().getStringWidthFloat (shown)) + 10;
    lyricsEditor.setBounds (bounds.getX(), editingPhonemes ? bounds.getY() - bounds.getHeight() : bounds.getY(),
                            std::max (lyricsEditorMinimumWidth, textWidth), bounds.getHeight());
}

void PianoRollNoteArea::closeLyricsEditor (bool save)
{
    auto* bar = getEditedBar();
    if (bar == nullptr)
        return;

    if (save && lyricsEditor.getFilledText() != openingText)
    {
        // Another edit of the group (a drag, a job) is still open: the text waits, in the editor.
        // The retry belongs to this opening only; by then the field may show another note's text.
        if (reference->getTarget()->getOpenEditCount() != 0)
        {
            if (! saveWaiting)
                juce::Timer::callAfterDelay (lyricsEditorRetryMs, [area = juce::Component::SafePointer<PianoRollNoteArea> (this), opening = editorOpening] {
                    if (area != nullptr && area->editorOpening == opening)
                    {
                        area->saveWaiting = false;
                        area->closeLyricsEditor (true);
                    }
                });
            saveWaiting = true;
            return;
        }
        storeEditedText (*bar, lyricsEditor.getFilledText(), editingPhonemes);
    }

    // Cleared before the editor hides: hiding takes its focus, which closes it again.
    bar->setEditingLyrics (false);
    editedBar = nullptr;
    ++editorOpening;
    saveWaiting = false;
    editingPhonemes = false;
    lyricsEditor.setVisible (false);
}

// A text whose editor has moved on to another note, stored once no other edit holds the group.
// Its note going away (an undo, the area closing) drops it, as it would an open editor's text.
void PianoRollNoteArea::storeOnceGroupIsFree (NoteBar& bar, const juce::String& text, bool phonemes)
{
    juce::Timer::callAfterDelay (lyricsEditorRetryMs,
                                 [area = juce::Component::SafePointer<PianoRollNoteArea> (this), target = juce::WeakReference<juce::Component> (&bar), text, phonemes] {
                                     auto* waitingBar = dynamic_cast<NoteBar*> (target.get());
                                     if (area == nullptr || waitingBar == nullptr)
                                         return;
                                     if (area->reference->getTarget()->getOpenEditCount() != 0)
                                         area->storeOnceGroupIsFree (*waitingBar, text, phonemes);
                                     else
                                         area->storeEditedText (*waitingBar, text, phonemes);
                                 });
}

void PianoRollNoteArea::storeEditedText (NoteBar& bar, const juce::String& text, bool phonemes)
{
    auto* group = reference->getTarget();
    auto* note = bar.getNote();
    const auto index = noteBars.indexOf (&bar);
    group->newUndoRecord();
    group->beginNoteEdit (index);
    if (phonemes)
    {
        note->phonemes = text;
    }
    else if (text != note->lyrics)
    {
        note->lyrics = text;
        // The accent belonged to the rapped word that is gone.
        note->accent = {};
    }
    note->sendLyricsEditEvent();
    group->finishNoteEdit (index, -1, true);
    SessionAnalytics::getInstance().logEventByName (phonemes ? "editPhonemes" : "editLyrics");
}

//==============================================================================
void PianoRollNoteArea::textEditorTextChanged (juce::TextEditor&) { positionLyricsEditor(); }
void PianoRollNoteArea::textEditorReturnKeyPressed (juce::TextEditor&) { closeLyricsEditor (true); }
void PianoRollNoteArea::textEditorEscapeKeyPressed (juce::TextEditor&) { closeLyricsEditor (false); }

// The field tells of a lost focus later, by message: by then Tab may have reopened it, focused,
// on the next note, which a stale notice must not close.
void PianoRollNoteArea::textEditorFocusLost (juce::TextEditor&)
{
    if (! lyricsEditor.hasKeyboardFocus (true))
        closeLyricsEditor (true);
}

// Tab in the editor: moving the selection clears it first, which stores the text (the area
// closes the editor on a cleared selection); the editor then reopens on the note selected.
bool PianoRollNoteArea::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin != &lyricsEditor || key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    auto& selection = editorModel->getSelection();
    const auto forward = ! key.getModifiers().isCommandDown();
    const auto phonemes = editingPhonemes;
    const auto* group = reference->getTarget();
    if (selection.getNumSelectedNotes() > 0)
    {
        selection.selectAdjacentNote (forward);
        if (selection.getNumSelectedNotes() > 0)
            reopenLyricsEditorLater (group->getChildIndex (selection.getSelectedNoteArray().front()), phonemes);
        ensureSelectedNoteVisible (forward);
        return true;
    }
    if (auto* bar = getEditedBar(); phonemes && bar != nullptr)
    {
        selection.selectNote (bar->getNote());
        selection.selectAdjacentNote (forward);
        reopenLyricsEditorLater (group->getChildIndex (selection.getSelectedNoteArray().front()), true);
        return true;
    }
    return false;
}

void PianoRollNoteArea::reopenLyricsEditorLater (int noteIndex, bool phonemes)
{
    deferredAction.function = [this, noteIndex, phonemes] {
        if (auto* bar = noteBars[noteIndex])
            openLyricsEditor (bar, phonemes);
    };
    deferredAction.triggerAsyncUpdate();
}
