// The real program killed without warning and started again: the recovery question comes, and OK
// opens the edits the backup held, audio track included.
#include "formats/QLPProjectFormat.h"
#include "model/Note.h"
#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <signal.h>
#include <sys/wait.h>

namespace
{
using ql::testing::awaitFileLine;
using ql::testing::StudioProcess;

void writeSong (const juce::File& file)
{
    Project project;
    for (int i = 0; i < 4; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = i * 960000;
        note->duration = 480000;
        note->pitch = 60 + i;
        note->lyrics = "la";
        project.getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    }
    QLPProjectFormat format;
    ASSERT_TRUE (ProjectFormat::saveProjectAs (format, project, file));
}

void writeTake (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> sound (1, 4410);
    sound.clear();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
}

juce::StringArray linesOf (const juce::File& report)
{
    juce::StringArray lines;
    report.readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

// Whether or not its parent has reaped the killed studio (a zombie still holds its number) when
// the next one starts.
TEST (EndToEndRecovery, AStudioKilledWithSigkillOffersItsEditsAtTheNextStartWithTheirAudio)
{
    struct Case
    {
        const char* name;
        bool reapedBeforeTheNextStart;
    };
    for (const auto& c : { Case { "reaped", true }, Case { "zombie", false } })
    {
        SCOPED_TRACE (c.name);
        const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("end-to-end-kill-" + juce::String (c.name));
        root.deleteRecursively();
        const auto program = ql::testing::placeProgram (juce::File (QL_STUDIO_EXECUTABLE), root.getChildFile ("studio"));
        ASSERT_TRUE (program.existsAsFile());
        ql::testing::rememberConsentAnswer (program);
        const auto song = root.getChildFile ("songs/song.qlp"), take = root.getChildFile ("songs/takes/piano.wav");
        song.getParentDirectory().createDirectory();
        writeSong (song);
        writeTake (take);
        auto environment = ql::testing::privateEnvironment (root);

        // The audio track is named relative to the song's folder.
        const auto script = root.getChildFile ("killed.txt"), report = script.withFileExtension ("txt.report");
        script.replaceWithText (juce::StringArray { "await-launch", "await-project OK", "add-audio " + take.getFullPathName(), "edit-note", "backup-now" }
                                    .joinIntoString ("\n"));
        environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
        StudioProcess killed (program, { song.getFullPathName() }, environment, root.getChildFile ("killed.log"));
        ASSERT_TRUE (awaitFileLine (report, "done: backup-now", ql::testing::heavyWorkTimeoutMs))
            << report.loadFileAsString() << root.getChildFile ("killed.log").loadFileAsString().getLastCharacters (3000);
        ASSERT_EQ (::kill (killed.getPid(), SIGKILL), 0);
        if (c.reapedBeforeTheNextStart)
        {
            killed.waitForExit (ql::testing::heavyWorkTimeoutMs);
        }
        else
        {
            // Ended, and left unreaped until this case is over.
            siginfo_t ended {};
            ASSERT_EQ (::waitid (P_PID, (id_t) killed.getPid(), &ended, WEXITED | WNOWAIT), 0);
        }

        const auto screenshot = root.getChildFile ("recovered.png");
        const auto next = root.getChildFile ("next.txt"), nextReport = next.withFileExtension ("txt.report");
        next.replaceWithText (juce::StringArray { "await-project OK", "report-project", "report-audio", "screenshot " + screenshot.getFullPathName(),
                                                  "quit", "answer Discard" }
                                  .joinIntoString ("\n"));
        environment.set ("QL_STUDIO_TEST_SCRIPT", next.getFullPathName());
        StudioProcess again (program, {}, environment, root.getChildFile ("next.log"));
        EXPECT_EQ (again.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0))
            << nextReport.loadFileAsString() << root.getChildFile ("next.log").loadFileAsString().getLastCharacters (3000);

        const auto lines = linesOf (nextReport);
        SCOPED_TRACE (lines.joinIntoString ("\n"));
        EXPECT_FALSE (lines.joinIntoString ("\n").contains ("failed: "));
        // The edit (an octave up) and the audio track came back; the recovered project is unsaved.
        for (const auto& expected : { juce::String ("tracks 2"), juce::String ("first note 72"), "audio " + take.getFullPathName(), juce::String ("project file ") })
            EXPECT_TRUE (lines.contains (expected)) << expected;
        EXPECT_TRUE (screenshot.existsAsFile());
        // Dealt with and ended cleanly: nothing is left to offer again.
        const auto recovery = program.getSiblingFile ("recovery");
        EXPECT_TRUE (recovery.findChildFiles (juce::File::findFiles, false, "*").isEmpty())
            << recovery.findChildFiles (juce::File::findFiles, false, "*").getFirst().getFullPathName();
        EXPECT_EQ (QLPProjectFormat().loadProjectFromText (song.loadFileAsString())->getTrack (0)->mainGroup.getNote (0)->pitch, 60);
    }
}
