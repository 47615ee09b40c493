// The real program under a window manager, closed with the manager (as its title bar's close
// button does) while a script holds it and its "Script Running" question is up: the script is
// stopped, the session ends as usual (asking about unsaved changes, keeping what was saved)
// and the program exits cleanly, for both languages, during a run (also after "Keep Running") and
// during the start-up scan of one script or two (or a quit then); Alt+F4 with the question up
// leaves the main window to take the next close.
#include "app/tests/ManagedDesktop.h"
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

namespace
{
using ql::testing::awaitFileLine;
using ql::testing::StudioProcess;
using ql::testing::writeEightNoteScore;

const juce::String busyLuaRun ("function getClientInfo() return { name = 'Busy Lyrics' } end\n"
                           "function main()\n"
                           "  local note = QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1)\n"
                           "  note:setLyrics(note:getLyrics() .. 'x')\n"
                           "  while true do end\n"
                           "end\n");
const juce::String busyJsRun ("function getClientInfo() { return { name: 'Busy Lyrics' }; }\n"
                          "function main() {\n"
                          "  var note = QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(0);\n"
                          "  note.setLyrics(note.getLyrics() + 'x');\n"
                          "  for (;;) {}\n"
                          "}\n");
const juce::String busyLuaLoad ("while true do end\n");
const juce::String busyJsLoad ("for (;;) {}\n");

struct ClosingCase
{
    const char* what;
    const char* scriptFile;
    juce::String scriptText;
    bool withScore;
    // Up to the question the window is closed under, then what follows the close.
    juce::StringArray before, after;
    // What each reported lyric adds to the first one.
    juce::StringArray lyricsExpected;
    // Another script in the folder, the same text as the first: the scan never loads it once
    // the first was stopped by the close.
    const char* secondScriptFile = nullptr;
    // Alt+F4 comes first, with the question up: it goes to the window with the keyboard.
    bool altF4First = false;
    // The last step before is a quit, as the desktop asks for one: no window is closed.
    bool quitInstead = false;
};

// The cases, each named by its index: the test framework keeps its parameters until the process
// has gone, past the framework's count of live string arrays.
const std::vector<ClosingCase>& closingCases();

class ClosingWhileAScriptRuns : public ::testing::TestWithParam<size_t>
{
protected:
    static void SetUpTestSuite() { desktop = window_test::ManagedDesktop::start (failure); }
    static void TearDownTestSuite() { desktop.reset(); }

    static inline std::unique_ptr<window_test::ManagedDesktop> desktop;
    static inline juce::String failure;
};

TEST_P (ClosingWhileAScriptRuns, TheScriptStopsAndTheSessionEndsAsUsual)
{
    ASSERT_NE (desktop, nullptr) << failure;
    const auto& c = closingCases()[GetParam()];
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String ("closing-while-script-runs-") + c.what);
    root.deleteRecursively();
    // The studio this program was built with, or the one the environment names (to repeat the
    // closes with an optimised build: tools/testing/repeat-closes).
    const auto underTest = juce::SystemStats::getEnvironmentVariable ("QL_STUDIO_UNDER_TEST", QL_STUDIO_EXECUTABLE);
    const auto program = ql::testing::placeProgram (juce::File (underTest), root.getChildFile ("studio"));
    ASSERT_TRUE (program.existsAsFile());
    ql::testing::rememberConsentAnswer (program);
    const auto script = root.getChildFile ("studio/scripts").getChildFile (c.scriptFile);
    ASSERT_TRUE (script.create());
    ASSERT_TRUE (script.replaceWithText (c.scriptText));
    if (c.secondScriptFile != nullptr)
    {
        ASSERT_TRUE (script.getSiblingFile (c.secondScriptFile).replaceWithText (c.scriptText));
    }
    const auto score = root.getChildFile ("song.mid"), saved = root.getChildFile ("song.qlp");
    writeEightNoteScore (score);

    juce::StringArray after;
    for (const auto& step : c.after)
        after.add (step == "save" ? "save " + saved.getFullPathName() : step);
    const auto steps = root.getChildFile ("steps.txt"), report = steps.withFileExtension ("txt.report");
    ASSERT_TRUE (steps.replaceWithText (juce::StringArray (c.before).joinIntoString ("\n") + "\n" + after.joinIntoString ("\n")));
    auto environment = ql::testing::privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", steps.getFullPathName());
    const auto log = root.getChildFile ("studio.log");
    StudioProcess studio (program, c.withScore ? juce::StringArray { score.getFullPathName() } : juce::StringArray(), environment, log);

    ASSERT_TRUE (awaitFileLine (report, "done: " + c.before[c.before.size() - 1], ql::testing::heavyWorkTimeoutMs))
        << report.loadFileAsString() << log.loadFileAsString().getLastCharacters (3000);
    if (c.altF4First)
    {
        // Whichever window it reached (the question, which stays, or the main window, which ends
        // the session), the main window, while it is up, takes the next close.
        desktop->pressAltF4();
        ASSERT_TRUE (desktop->awaitManager());
        desktop->closeThroughManager (studio.getPid());
    }
    else if (! c.quitInstead)
    {
        ASSERT_TRUE (desktop->closeThroughManager (studio.getPid()));
    }

    EXPECT_EQ (studio.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0))
        << report.loadFileAsString() << log.loadFileAsString().getLastCharacters (3000);
    EXPECT_FALSE (program.getSiblingFile ("recovery").getChildFile ("crash-indicator").exists());
    juce::StringArray lines;
    report.readLines (lines);
    lines.removeEmptyStrings();
    SCOPED_TRACE (lines.joinIntoString ("\n"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("failed: "));
    // "Discard" ends the session, and the steps with it.
    for (const auto& step : after)
        EXPECT_TRUE (step == "answer Discard" || lines.contains ("done: " + step)) << step;
    juce::StringArray lyrics;
    for (const auto& line : lines)
        if (line.startsWith ("first lyric "))
            lyrics.add (line.fromFirstOccurrenceOf ("first lyric ", false, false));
    ASSERT_EQ (lyrics.size(), c.lyricsExpected.size());
    for (int i = 1; i < lyrics.size(); ++i)
        EXPECT_EQ (lyrics[i], lyrics[0] + c.lyricsExpected[i]) << i;
    // What was saved after the close was declined holds the script's edit.
    if (after.contains ("save " + saved.getFullPathName()))
    {
        EXPECT_TRUE (saved.loadFileAsString().contains ("\"" + lyrics[0] + "x\"")) << saved.loadFileAsString().substring (0, 2000);
    }
}

const juce::StringArray stepsUntilAskedWhileRunning { "await-launch", "await-project OK", "rescan-scripts", "report-lyric", "busy-question-at 500",
                                        "run-script Busy Lyrics", "await-question Stop Script" };
// Kept running, the script goes on: a close then comes while it holds the studio.
const juce::StringArray stepsUntilKeptRunning = [] {
    auto steps = stepsUntilAskedWhileRunning;
    steps.set (steps.size() - 1, "answer Keep Running");
    return steps;
}();
// Kept running, the script is asked about again.
const juce::StringArray stepsUntilAskedAgainAfterKeepRunning = [] {
    auto steps = stepsUntilAskedWhileRunning;
    steps.set (steps.size() - 1, "answer Keep Running");
    steps.add ("await-question Stop Script");
    return steps;
}();

const std::vector<ClosingCase>& closingCases()
{
    static const std::vector<ClosingCase> cases {
        // The script's edit is an unsaved change: the close asks; declined, the studio goes on
        // with the edit, which a save keeps, and quits.
        ClosingCase { "lua-run", "busy.lua", busyLuaRun, true, stepsUntilAskedWhileRunning, { "answer Cancel", "report-lyric", "save", "quit" }, { "", "x" } },
        ClosingCase { "js-run", "busy.js", busyJsRun, true, stepsUntilAskedWhileRunning, { "answer Discard" }, { "" } },
        // Closed at the question that comes again once the script was kept running.
        ClosingCase { "lua-run-kept-running", "busy.lua", busyLuaRun, true,
               stepsUntilAskedAgainAfterKeepRunning,
               { "answer Discard" }, { "" } },
        // Closed while the script runs on after "Keep Running": the close is met at the next
        // question, which the quit's question replaces.
        ClosingCase { "lua-run-closed-after-keep-running", "busy.lua", busyLuaRun, true, stepsUntilKeptRunning, { "answer Discard" }, { "" } },
        // A script that holds the scan of the start-up on an untouched project: the window closes
        // without a question.
        ClosingCase { "js-run-kept-running", "busy.js", busyJsRun, true,
               stepsUntilAskedAgainAfterKeepRunning,
               { "answer Discard" }, { "" } },
        ClosingCase { "lua-run-alt-f4", "busy.lua", busyLuaRun, true, stepsUntilAskedWhileRunning, { "answer Discard" }, { "" }, nullptr, true },
        ClosingCase { "lua-scan", "busy.lua", busyLuaLoad, false, { "busy-question-at 500", "await-question Stop Script|OK" }, {}, {} },
        ClosingCase { "js-scan", "busy.js", busyJsLoad, false, { "busy-question-at 500", "await-question Stop Script|OK" }, {}, {} },
        ClosingCase { "scan-of-two", "busy.lua", busyLuaLoad, false, { "busy-question-at 500", "await-question Stop Script|OK" }, {}, {}, "other.lua" },
        ClosingCase { "scan-of-two-quit", "busy.lua", busyLuaLoad, false, { "busy-question-at 500", "await-question Stop Script|OK", "quit" }, {}, {},
                      "other.lua", false, true },
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, ClosingWhileAScriptRuns, ::testing::Range<size_t> (0, closingCases().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) {
                              return juce::String (closingCases()[info.param].what).replace ("-", "_").toStdString();
                          });
} // namespace
