// Auto Pitch Tuning as a user runs it in the studio: notes of a voice with its own pitch network
// selected, the command from the menu, the options dialog answered through its buttons, the run
// under its progress dialog; the document is checked afterwards.

#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/pitch_voice.h"

namespace window_test
{
namespace
{
// Puts a small voice on disk, points the studio at it and selects two notes of a track that uses
// it, so that the command has something to work on. The test runs the command twice in the same
// window and reads the outcome from the group's pitch curve and the undo history. The cancelled
// run comes first because it is checked against a curve without points and an empty history.
class AutoPitchTuningInStudio : public StudioWindow
{
protected:
    void SetUp() override
    {
        // A voice whose container brings a pitch network with one singing style.
        auto aria = synthvoice::make_standard_voice (1, 1, 4, 2, 2);
        aria.raw_entries[VoiceDatabaseNames::nameEntry] = "Aria";
        aria.raw_entries[VoiceDatabaseNames::versionEntry] = "1.2";
        aria.raw_entries["f0model-g4"] = synthvoice::model_entry (modelimage::pitch::gen4_generator (modelimage::pitch::gen4_style_book ({ "soft" }, false)));
        const auto bytes = synthvoice::write_standard_voice (aria);
        auto folder = voices.getFolder().getChildFile ("aria");
        folder.createDirectory();
        folder.getChildFile ("aria.qlv").replaceWithData (bytes.data(), bytes.size());
        // Set before the window's own set-up, so that the voice is in place when the studio comes
        // up.
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());

        StudioWindow::SetUp();
        track().mainRef.database.name = "Aria";
        track().mainRef.database.version = "-1";
        // The notes lie end to end: pitch 60 starts at one quarter, pitch 61 at two.
        for (int i = 0; i < 2; ++i)
        {
            auto note = makeNote ((1 + i) * quarter, quarter, 60 + i);
            note->phonemes = "a";
            note->setInstantMode (false);
            track().mainGroup.addNote (std::move (note), -1, false);
        }
        settle();
        for (int i = 0; i < 2; ++i)
            editorModel().getSelection().selectNote (track().mainGroup.getNote (i));
        // The selection was made directly on the model, so the command manager is told to query
        // its commands again; it does so asynchronously, hence the settle() after it.
        model->getCommandManager()->commandStatusChanged();
        settle();
    }
    void TearDown() override
    {
        StudioWindow::TearDown();
        // The manager is a singleton that outlives the test, so it must not keep pointing at a
        // folder deleted with the fixture.
        DatabaseManager::getInstance()->setDatabasesFolder ({});
    }

    bool pitchWritten() { return ! track().mainGroup.getParameter ({ ParameterType::pitchDelta, {} })->getAllPoints (false).empty(); }

    voice_folder_test::VoiceFolder voices;
};
} // namespace

TEST_F (AutoPitchTuningInStudio, OkRegeneratesTheSelectedNotesPitchAsOneStepAndCancelChangesNothing)
{
    invoke (C::autoPitchTuning);
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr) << "the voice's network has a singing style: the options are asked";
    screenshot (*dialog, "auto-pitch-tuning-in-studio");
    dialog_test::press (*dialog, "Cancel");
    settle();
    EXPECT_FALSE (pitchWritten());
    EXPECT_FALSE (model->canUndo());

    invoke (C::autoPitchTuning);
    dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    dialog_test::press (*dialog, "OK");
    // Points alone are not enough: the progress dialog must have gone too before the history is
    // checked.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return pitchWritten() && juce::Component::getCurrentlyModalComponent() == nullptr; },
                                                   ql::testing::heavyWorkTimeoutMs));
    EXPECT_TRUE (model->canUndo());
    undoManager().undo();
    settle();
    EXPECT_FALSE (pitchWritten()) << "one run, one undo step";
}
} // namespace window_test
