/*
 * Checks what happens around launch: arguments are joined into one line and parsed back into
 * options and files, the interface scale is chosen from them or from the settings, and a fatal
 * signal leaves an empty marker file on disk. The crash test dies in a child process, so the file
 * is all that the parent can inspect.
 */
#include "app/CommandLineOptions.h"
#include "app/QLStudioApplication.h"
#include "services/backup/CrashIndicator.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Becomes the process's logger for its own lifetime and collects what is logged. The destructor
// sets no logger rather than the previous one, so two of these must not be nested.
struct WarningLog : juce::Logger
{
    WarningLog() { juce::Logger::setCurrentLogger (this); }
    ~WarningLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

TEST (CommandLine, OptionsValuesAndFileArguments)
{
    struct Case
    {
        juce::StringArray arguments;
        double scaling;             // 0: option absent
        juce::StringArray files;
        bool currentSession;
        int warnings;
    };
    // A bare scaling option gives 1.25. A number after it is consumed even when out of range: "0"
    // and "40" warn, fall back to 1.25 and do not show up as files. A word that is no number, such
    // as "1.5.2", warns too but stays in the file list. After --current-session a word is not
    // listed as a file, while before it the same word is.
    const Case cases[] = {
        { {}, 0.0, {}, false, 0 },
        { { "--with-scaling" }, 1.25, {}, false, 0 },
        { { "--with-scaling", "2", "song.qlp" }, 2.0, { "song.qlp" }, false, 0 },
        { { "--with-scaling", "--current-session" }, 1.25, {}, true, 0 },
        // A file named after the option stays a file; a factor out of range is not applied.
        { { "--with-scaling", "song.qlp" }, 1.25, { "song.qlp" }, false, 1 },
        { { "--with-scaling", "0", "song.qlp" }, 1.25, { "song.qlp" }, false, 1 },
        { { "--with-scaling", "40" }, 1.25, {}, false, 1 },
        { { "--with-scaling", "1.5.2" }, 1.25, { "1.5.2" }, false, 1 },
        { { "--current-session", "song.qlp" }, 0.0, {}, true, 0 },
        { { "song.qlp", "--current-session" }, 0.0, { "song.qlp" }, true, 0 },
        { { "/home/me/my song.qlp", "voice.qlpk" }, 0.0, { "/home/me/my song.qlp", "voice.qlpk" }, false, 0 },
        { { "'quoted name.qlp'" }, 0.0, { "quoted name.qlp" }, false, 0 },
    };
    for (const auto& c : cases)
    {
        // Joining and parsing are tested as a round trip: a path with a space must come back as
        // one file, which needs the quotes put on here.
        const auto line = CommandLineOptions::joinArguments (c.arguments);
        SCOPED_TRACE (line);
        // A fresh log for each case, made before parsing, keeps the warning counts from adding up.
        WarningLog log;
        CommandLineOptions options;
        options.parse (line);
        EXPECT_DOUBLE_EQ (options.getScalingFactor(), c.scaling);
        EXPECT_EQ (options.getFileArguments(), c.files);
        EXPECT_EQ (options.has ("--current-session"), c.currentSession);
        EXPECT_EQ (log.lines.size(), c.warnings);
        for (const auto& line : log.lines)
            EXPECT_TRUE (line.startsWith ("WARNING: ")) << line;
    }

    CommandLineOptions repeated;
    repeated.parse ("--theme dark --theme light");
    EXPECT_EQ (repeated.getOptions().getValue ("--theme"), "light");
    // Only the argument with spaces gains quotes, its leading space kept; one already quoted is
    // not quoted twice.
    EXPECT_EQ (CommandLineOptions::joinArguments ({ " a b", "\"c d\"", "e" }), "\" a b\" \"c d\" e");
}

TEST (CommandLine, TheGivenScaleWinsOverTheSettings)
{
    CommandLineOptions none, given;
    given.parse ("--with-scaling 2");
    EXPECT_DOUBLE_EQ (QLStudioApplication::chooseInterfaceScale (none, 1.5), 1.5);
    EXPECT_DOUBLE_EQ (QLStudioApplication::chooseInterfaceScale (given, 1.5), 2.0);
}

TEST (CrashIndicatorDeathTest, AFatalSignalLeavesTheIndicatorThroughThePreparedPath)
{
    // The child of a thread-safe death test runs this test again: the folder must be the same there.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("crash-indicator-test");
    const auto indicator = folder.getChildFile ("recovery").getChildFile ("crash-indicator");
    folder.deleteRecursively();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child raises SIGABRT, yet SIGKILL is expected: JUCE's signal handler calls the installed
    // crash handler and then kills the process itself.
    EXPECT_EXIT (
        {
            CrashIndicator::prepare (indicator);
            juce::SystemStats::setApplicationCrashHandler (CrashIndicator::writeFromSignalHandler);
            std::raise (SIGABRT);
        },
        ::testing::KilledBySignal (SIGKILL), "");
    EXPECT_TRUE (indicator.existsAsFile());
    EXPECT_EQ (indicator.getSize(), 0);
    // Removed so that the last check can show that the handler created nothing.
    folder.deleteRecursively();

    // Without a prepared path the handler writes nothing.
    EXPECT_FALSE (CrashIndicator::prepare (folder.getChildFile (juce::String::repeatedString ("x", 5000))));
    CrashIndicator::writeFromSignalHandler (nullptr);
    EXPECT_FALSE (folder.exists());
}
