// What a file dropped on the window changes is the user's work like any other edit: an undo step
// of its own, the title's mark, the question before closing, and the next save keeps it.
#include "app/dialogs/MidiDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/EmptyWavFile.h"
#include "app/tests/MidiScoreFile.h"
#include "app/tests/StudioWindowFixture.h"
#include "formats/QLPProjectFormat.h"

namespace
{
using namespace window_test;

class FileDropsInWindow : public StudioWindow
{
protected:
    void drop (const juce::File& file)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = { file.getFullPathName() };
        info.position = window->getLocalBounds().getCentre();
        EXPECT_TRUE (window->getPeer()->handleDragMove (info));
        EXPECT_TRUE (window->getPeer()->handleDragDrop (info));
        settle();
    }
    bool titleMarksChanges() const { return window->getName().endsWith ("*"); }
};
} // namespace

TEST_F (FileDropsInWindow, ADropAfterASaveMarksTheProjectChangedAndTheNextSaveKeepsIt)
{
    const auto score = writeMidiScore (folder.getFile().getChildFile ("score.mid"));
    const auto wav = folder.getFile().getChildFile ("take.wav");
    ASSERT_TRUE (writeEmptyWav (wav));
    const auto saved = folder.getFile().getChildFile ("song.qlp");
    struct Case
    {
        const char* name;
        juce::File dropped;
    };
    const Case cases[] = { { "an audio file", wav }, { "a score taken as new tracks", score } };

    // A score dropped and taken as new tracks, then saved under a name.
    answers->answer = 1;
    drop (score);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return project().getNumTracks() > 1; }));
    answers->chosenPath = saved.getFullPathName();
    invoke (C::fileSaveAs);
    ASSERT_TRUE (saved.existsAsFile());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! titleMarksChanges(); })) << window->getName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tracks = project().getNumTracks();
        drop (c.dropped);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return project().getNumTracks() > tracks; }));
        const auto added = project().getNumTracks();
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return titleMarksChanges(); })) << window->getName();

        answers->questions.clear();
        answers->discard = false;
        window->closeButtonPressed();
        settle();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (answers->questions, juce::StringArray ("Quit: Discard unsaved changes?"));

        // One undo takes the drop back whole, and redo brings it again.
        press (C::editUndo);
        EXPECT_EQ (project().getNumTracks(), tracks);
        press (C::editRedo);
        EXPECT_EQ (project().getNumTracks(), added);

        press (C::fileSave);
        QLPProjectFormat format;
        const auto reopened = ProjectFormat::loadProject (format, saved);
        ASSERT_NE (reopened, nullptr);
        EXPECT_EQ (reopened->getNumTracks(), added);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! titleMarksChanges(); })) << window->getName();
    }
}

// The import box of a sound MIDI file with its only track unticked by the user: the studio says
// nothing was chosen, never that the file is damaged, and the project stays as it was.
TEST_F (FileDropsInWindow, AnImportWithEveryTrackUntickedSaysNothingWasChosen)
{
    struct RealMidiBox : ql::testing::ScriptedDialogs
    {
        using ScriptedDialogs::ScriptedDialogs;
        void selectMidiTracks (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onChosen) override
        {
            Dialogs::selectMidiTrackDialog (tracks, std::move (onChosen));
        }
    };
    model->setDialogs (std::make_unique<RealMidiBox> (answers));
    const auto score = writeMidiScore (folder.getFile().getChildFile ("score.mid"));
    const auto tracks = project().getNumTracks();
    answers->answer = 1;
    drop (score);
    auto* box = dialog_test::awaitModalDialog();
    ASSERT_NE (box, nullptr);
    // The track's row, wherever in the box it sits.
    std::function<juce::ToggleButton* (juce::Component&)> findRow = [&] (juce::Component& c) -> juce::ToggleButton* {
        for (auto* child : c.getChildren())
            if (auto* found = dynamic_cast<juce::ToggleButton*> (child) != nullptr ? dynamic_cast<juce::ToggleButton*> (child) : findRow (*child))
                return found;
        return nullptr;
    };
    auto* row = findRow (*box);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (row->getToggleState());
    row->triggerClick();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! row->getToggleState(); }));
    dialog_test::press (*box, "OK");
    settle();

    ASSERT_EQ (answers->warnings.size(), 1) << answers->warnings.joinIntoString ("\n");
    EXPECT_TRUE (answers->warnings[0].contains ("Nothing was imported from")) << answers->warnings[0];
    EXPECT_TRUE (answers->warnings[0].contains ("no track was ticked")) << answers->warnings[0];
    EXPECT_FALSE (answers->warnings[0].contains ("damaged")) << answers->warnings[0];
    EXPECT_EQ (project().getNumTracks(), tracks);
}
