// The real program killed without warning and started again: the recovery question comes, and OK
// opens the edits the backup held, audio track included, as the project file they belong to.
#include "formats/QLPProjectFormat.h"
#include "model/Note.h"
#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <signal.h>
#include <sys/stat.h>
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
// the next one starts, and when its session marker cannot be read. The recovered project is the
// song's: its title names it, and Save asks before it replaces the song.
TEST (EndToEndRecovery, AStudioKilledWithSigkillOffersItsEditsAtTheNextStartWithTheirAudio)
{
    struct Case
    {
        const char* name;
        bool reapedBeforeTheNextStart;
        bool markerUnreadable; // a FIFO in the place of the killed session's marker
    };
    for (const auto& c : { Case { "reaped", true, false }, Case { "zombie", false, false }, Case { "unreadable-marker", true, true } })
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
        const auto recovery = program.getSiblingFile ("recovery");
        const auto marker = recovery.getChildFile ("session-" + juce::String (killed.getPid()));
        ASSERT_TRUE (marker.existsAsFile());
        if (c.markerUnreadable)
        {
            ASSERT_TRUE (marker.deleteFile());
            ASSERT_EQ (::mkfifo (marker.getFullPathName().toRawUTF8(), 0600), 0);
        }

        const auto screenshot = root.getChildFile ("recovered.png");
        const auto next = root.getChildFile ("next.txt"), nextReport = next.withFileExtension ("txt.report");
        next.replaceWithText (juce::StringArray { "await-project OK", "report-project", "report-audio", "report-title",
                                                  "screenshot " + screenshot.getFullPathName(), "press-key ctrl + S", "answer Cancel",
                                                  "press-key ctrl + S", "answer Replace", "report-title", "quit" }
                                  .joinIntoString ("\n"));
        environment.set ("QL_STUDIO_TEST_SCRIPT", next.getFullPathName());
        StudioProcess again (program, {}, environment, root.getChildFile ("next.log"));
        EXPECT_EQ (again.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0))
            << nextReport.loadFileAsString() << root.getChildFile ("next.log").loadFileAsString().getLastCharacters (3000);

        const auto lines = linesOf (nextReport);
        SCOPED_TRACE (lines.joinIntoString ("\n"));
        EXPECT_FALSE (lines.joinIntoString ("\n").contains ("failed: "));
        // The edit (an octave up) and the audio track came back, as the song, unsaved until Save
        // replaced the song (Cancel left it).
        for (const auto& expected : { juce::String ("tracks 2"), juce::String ("first note 72"), "audio " + take.getFullPathName(),
                                      "project file " + song.getFullPathName() })
            EXPECT_TRUE (lines.contains (expected)) << expected;
        const auto titles = lines.joinIntoString ("\n");
        EXPECT_TRUE (titles.contains ("title Quillora Studio Pro - song.qlp*\n")) << titles;
        EXPECT_TRUE (titles.contains ("title Quillora Studio Pro - song.qlp\n")) << titles;
        EXPECT_TRUE (screenshot.existsAsFile());
        EXPECT_EQ (QLPProjectFormat().loadProjectFromText (song.loadFileAsString())->getTrack (0)->mainGroup.getNote (0)->pitch, 72);
        // Dealt with and ended cleanly: nothing is left to offer again, but the unreadable marker,
        // which is left alone.
        auto left = recovery.findChildFiles (juce::File::findFiles, false, "*");
        left.removeAllInstancesOf (marker);
        EXPECT_TRUE (left.isEmpty()) << left.getFirst().getFullPathName();
        EXPECT_EQ (marker.exists(), c.markerUnreadable);
    }
}
