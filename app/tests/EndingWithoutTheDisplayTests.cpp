// The real program on an X server of its own, which goes away while a project with an edit is
// open: the program ends without a sanitizer's report, and the recovery backup it writes of the
// project as it was at the end stays with its session's marker, to be offered at the next start
// as after a crash.
#include "formats/QLPProjectFormat.h"
#include "model/Note.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

namespace
{
using ql::testing::awaitFileLine;
using ql::testing::StudioProcess;

// An X server for one test, ended (killed) when the test says so: its display's name, or empty
// when it could not start.
struct OwnServer
{
    juce::String start()
    {
        // The server writes the number of the display it chose once it takes connections.
        if (! server.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" },
                            juce::ChildProcess::wantStdOut))
            return {};
        juce::String number;
        char c = 0;
        while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
            number += c;
        return number.containsOnly ("0123456789") && number.isNotEmpty() ? ":" + number : juce::String();
    }

    juce::ChildProcess server;
};
} // namespace

// The edits since the last backup, or since the start when there was none, are written before
// the end, and the last words say so.
TEST (EndingWithoutTheDisplay, TheStudioEndsWithoutAFaultAndItsBackupHoldsTheLastEditForTheNextStart)
{
    struct Case
    {
        const char* what;
        const char* steps;
    };
    for (const auto& c : { Case { "an edit after the last backup", "edit-note\nbackup-now\nedit-note\n" },
                           Case { "no backup before the end", "edit-note\n" } })
    {
        SCOPED_TRACE (c.what);
        OwnServer server;
        const auto display = server.start();
        ASSERT_TRUE (display.isNotEmpty()) << "Xvfb did not start (scripts/setup installs it)";

        const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("ending-without-the-display");
        root.deleteRecursively();
        const auto program = ql::testing::placeProgram (juce::File (QL_STUDIO_EXECUTABLE), root.getChildFile ("studio"));
        ASSERT_TRUE (program.existsAsFile());
        ql::testing::rememberConsentAnswer (program);
        const auto score = root.getChildFile ("song.mid");
        ql::testing::writeEightNoteScore (score);
        const auto steps = root.getChildFile ("steps.txt"), report = steps.withFileExtension ("txt.report");
        ASSERT_TRUE (steps.replaceWithText (juce::String ("await-launch\nawait-project OK\n") + c.steps + "report-project\n"));
        auto environment = ql::testing::privateEnvironment (root);
        environment.set ("QL_STUDIO_TEST_SCRIPT", steps.getFullPathName());
        environment.set ("DISPLAY", display);
        const auto log = root.getChildFile ("studio.log");
        StudioProcess studio (program, { score.getFullPathName() }, environment, log);
        ASSERT_TRUE (awaitFileLine (report, "done: report-project", ql::testing::heavyWorkTimeoutMs))
            << report.loadFileAsString() << log.loadFileAsString().getLastCharacters (3000);
        juce::StringArray lines;
        report.readLines (lines);
        const auto lastPitch = lines[lines.indexOf ("done: report-project") - 1].fromFirstOccurrenceOf ("first note ", false, false);
        ASSERT_TRUE (lastPitch.containsOnly ("0123456789") && lastPitch.isNotEmpty()) << lines.joinIntoString ("\n");

        server.server.kill();
        const auto exitCode = studio.waitForExit (ql::testing::heavyWorkTimeoutMs);
        ASSERT_TRUE (exitCode.has_value()) << log.loadFileAsString().getLastCharacters (3000);
        EXPECT_LT (*exitCode, 128) << "ended by a signal";
        const auto said = log.loadFileAsString();
        for (const auto* fault : { "Sanitizer", "runtime error:", "Leaked objects" })
            EXPECT_FALSE (said.contains (fault)) << said.fromFirstOccurrenceOf (fault, true, false).substring (0, 3000);
        const auto recovery = program.getSiblingFile ("recovery");
        const auto backups = recovery.findChildFiles (juce::File::findFiles, false, "*.qlp");
        ASSERT_EQ (backups.size(), 1);
        QLPProjectFormat format;
        const auto kept = format.loadProjectFromText (backups.getFirst().loadFileAsString());
        ASSERT_NE (kept, nullptr);
        const auto* reference = kept->getTrack (0)->getGroupReference (0);
        const auto* group = reference != nullptr ? reference->getTarget() : nullptr;
        ASSERT_TRUE (group != nullptr && group->getNumNotes() > 0);
        EXPECT_EQ (group->getNote (0)->pitch, lastPitch.getIntValue());
        EXPECT_TRUE (said.contains ("was written to its recovery backup " + backups.getFirst().getFullPathName())) << said.getLastCharacters (3000);
        EXPECT_TRUE (recovery.getChildFile ("session-" + juce::String (studio.getPid())).existsAsFile());
    }
}
