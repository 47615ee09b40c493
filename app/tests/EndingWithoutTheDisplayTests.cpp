// The real program on an X server of its own, which goes away while a project with an edit is
// open: the program ends without a sanitizer's report, and the recovery backup it had written
// stays with its session's marker, to be offered at the next start as after a crash.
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

TEST (EndingWithoutTheDisplay, TheStudioEndsWithoutAFaultAndKeepsItsBackupForTheNextStart)
{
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
    ASSERT_TRUE (steps.replaceWithText ("await-launch\nawait-project OK\nedit-note\nbackup-now\n"));
    auto environment = ql::testing::privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", steps.getFullPathName());
    environment.set ("DISPLAY", display);
    const auto log = root.getChildFile ("studio.log");
    StudioProcess studio (program, { score.getFullPathName() }, environment, log);
    ASSERT_TRUE (awaitFileLine (report, "done: backup-now", ql::testing::heavyWorkTimeoutMs))
        << report.loadFileAsString() << log.loadFileAsString().getLastCharacters (3000);
    const auto recovery = program.getSiblingFile ("recovery");
    const auto backups = recovery.findChildFiles (juce::File::findFiles, false, "*.qlp");
    ASSERT_EQ (backups.size(), 1);

    server.server.kill();
    const auto exitCode = studio.waitForExit (ql::testing::heavyWorkTimeoutMs);
    ASSERT_TRUE (exitCode.has_value()) << log.loadFileAsString().getLastCharacters (3000);
    EXPECT_LT (*exitCode, 128) << "ended by a signal";
    const auto said = log.loadFileAsString();
    for (const auto* fault : { "Sanitizer", "runtime error:", "Leaked objects" })
        EXPECT_FALSE (said.contains (fault)) << said.fromFirstOccurrenceOf (fault, true, false).substring (0, 3000);
    EXPECT_TRUE (backups.getFirst().existsAsFile());
    EXPECT_TRUE (recovery.getChildFile ("session-" + juce::String (studio.getPid())).existsAsFile());
}
