// The fields the studio opens on one lyric, one note's phonemes or one name of the score, which a
// script or an import may make as long as it likes, met as a user meets them: opened by a double
// click or a click in the real window, all of it selected with Ctrl+A, left with Return or typed
// over. Each field holds no more than it lays out and paints at once and says what it keeps; what
// the user did not type over stays in the document whole.
#include "app/tests/PianoRollWindowFixture.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/arrangement/TrackControl.h"
#include "ui/arrangement/TrackControlArea.h"
#include "ui/panels/NotePropertiesPanel.h"
#include "ui/panels/library/LibraryPanel.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/toolkit/FilledTextBound.h"
#include "ui/toolkit/FilledTextField.h"

#include <algorithm>

namespace
{
using namespace window_test;

class LongTextFieldsInWindow : public PianoRollInWindow
{
protected:
    void TearDown() override
    {
        PianoRollInWindow::TearDown();
        UIResourceManager::deleteInstance(); // the library panel's drag image
    }
    // A note's lyric or phonemes changed as a script changes them.
    void editNote (Note& note, const std::function<void (Note&)>& change)
    {
        const auto index = group().getChildIndex (&note);
        group().beginNoteEdit (index);
        change (note);
        note.sendLyricsEditEvent();
        group().finishNoteEdit (index, -1, true);
    }
    bool lyricsDone()
    {
        return ql::testing::runMessageLoopUntil ([&] {
            const auto* result = model->getLyricsResults().getGroupOf (&track().mainRef);
            return result != nullptr && result->notes.size() == (size_t) group().getNumNotes()
                   && std::none_of (result->notes.begin(), result->notes.end(), [] (const auto& n) { return n.pending; });
        });
    }
};
} // namespace

TEST_F (LongTextFieldsInWindow, AFieldOnALongLyricPhonemesOrNameHoldsWhatItAnswersAtOnceAndLeavesTheRestWhole)
{
    const auto longLyric = juce::String::repeatedString ("la ", 20000).trimEnd();
    const auto longPhonemes = juce::String::repeatedString ("l aa ", 10000).trimEnd();
    auto& sung = addNote (0, Q, 60);

    struct Case
    {
        const char* name;
        std::function<void()> give;                // as a script or an import would
        std::function<juce::TextEditor*()> open;   // as a user opens the field
        std::function<juce::String()> read;        // what the document holds afterwards
        juce::String given;
    };
    const Case cases[] = {
        { "a note's lyric in the piano roll",
          [&] { editNote (sung, [&] (Note& n) { n.lyrics = longLyric; }); },
          [&]() -> juce::TextEditor* {
              mouse->waitOutDoubleClick();
              doubleClickAt (inWindow (bar (0), { 10, 5 }));
              return mainArea().getEditedBar() != nullptr ? &mainArea().getLyricsEditor() : nullptr;
          },
          [&] { return sung.lyrics; }, longLyric },
        { "a note's phonemes in the note panel",
          [&] { editNote (sung, [&] (Note& n) { n.phonemes = longPhonemes; }); },
          [&]() -> juce::TextEditor* {
              selection().selectNote (&sung);
              auto& panel = openSidePanel<NotePropertiesPanel> (2, NotePropertiesModel::itemType);
              if (! lyricsDone() || ! ql::testing::runMessageLoopUntil ([&] { return panel.getPhonemeEditor().isEnabled(); }))
                  return nullptr;
              auto& field = panel.getPhonemeEditor();
              for (int attempt = 0; attempt < 5 && ! field.hasKeyboardFocus (true); ++attempt)
              {
                  mouse->waitOutDoubleClick();
                  clickAt (shownInPanel (panel, field));
              }
              return field.hasKeyboardFocus (true) ? &field : nullptr;
          },
          [&] { return sung.phonemes; }, longPhonemes },
        { "a track's name in its header",
          [&] { track().setName (longLyric, true); },
          [&]() -> juce::TextEditor* {
              auto& header = *arrangement().getHeaders().getHeader (0);
              mouse->waitOutDoubleClick();
              doubleClickAt (inWindow (header.getNameLabel()));
              return header.getNameLabel().getCurrentTextEditor();
          },
          [&] { return track().name; }, longLyric },
        { "a group's name in the library panel",
          [&] { project().getNoteGroup (0)->setName (longLyric, true); },
          [&]() -> juce::TextEditor* {
              auto& list = openSidePanel<LibraryPanel> (3, LibraryPanelModel::itemType).getList();
              LibraryListItem* row = nullptr;
              // Once the panel's section has grown to its place, the row's title takes the clicks.
              const auto title = [&] { return inWindow (*row, row->getTitleArea().getCentre()); };
              if (! ql::testing::runMessageLoopUntil ([&] {
                      for (int i = 0; i < list.getNumRows(); ++i)
                          if (list.getRow (i)->getNameLabel().getText().length() == longLyric.length())
                              row = list.getRow (i);
                      return row != nullptr && window->getComponentAt (title()) == row;
                  }))
                  return nullptr;
              mouse->waitOutDoubleClick();
              doubleClickAt (title());
              return row->getNameLabel().getCurrentTextEditor();
          },
          [&] { return project().getNoteGroup (0)->getName(); }, longLyric },
    };
    for (const auto& c : cases)
        for (const bool typedOver : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (typedOver ? ", typed over" : ", left as it is"));
            c.give();
            settle();
            auto* field = c.open();
            ASSERT_NE (field, nullptr);
            ASSERT_TRUE (field->hasKeyboardFocus (true));
            pressKeys ({ juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0) });
            // What the field lays out and paints, piece by piece, on every key and repaint.
            EXPECT_LE (FilledTextBound::countPieces (field->getText()), FilledTextBound::maximumPieces);
            auto* filled = dynamic_cast<FilledTextField*> (field);
            ASSERT_NE (filled, nullptr);
            EXPECT_TRUE (filled->describeKeptAside().contains (juce::String (c.given.length()) + " characters")) << filled->describeKeptAside();
            if (! typedOver)
                toolkit_test::saveScreenshot (toolkit_test::paint (main()), juce::String ("long-text-field-") + juce::String (&c - cases));
            if (typedOver)
                pressKeys (typedKeys ("aa"));
            pressKeys ({ juce::KeyPress (juce::KeyPress::returnKey) });
            EXPECT_EQ (c.read(), typedOver ? juce::String ("aa") : c.given);
        }
}
