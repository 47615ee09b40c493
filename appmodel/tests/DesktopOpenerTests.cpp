// The desktop's opener is a program on the PATH, chosen and watched by the studio; every child it
// starts is reaped, whether it ends within the watch or long after. The openers here are shell
// scripts of the test's making; one that must outlive its watch waits on a FIFO the test writes.
#include "appmodel/ChildReaper.h"
#include "appmodel/DesktopOpener.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct DesktopOpenerTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File root = scratch.getFile();
    juce::String previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();

    void SetUp() override { root.createDirectory(); }
    void TearDown() override
    {
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        previousDirectory.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
    }

    juce::File writeScript (const juce::String& folder, const juce::String& commands, bool executable = true)
    {
        const auto script = root.getChildFile (folder).getChildFile (DesktopOpener::openerName);
        script.getParentDirectory().createDirectory();
        script.replaceWithText ("#!/bin/sh\n" + commands + "\n", false, false, "\n");
        script.setExecutePermission (executable);
        return script;
    }

    // A FIFO an opener can wait on until the test writes a line into it.
    juce::File makeFifo()
    {
        const auto fifo = root.getChildFile ("release");
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        return fifo;
    }

    // The child whose command line names the text; 0 when there is none.
    static pid_t findChildNaming (const juce::String& text)
    {
        for (const auto child : ChildReaper::findChildren())
        {
            std::ifstream file ("/proc/" + std::to_string (child) + "/cmdline");
            const std::string commandLine ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
            if (commandLine.find (text.toStdString()) != std::string::npos)
                return child;
        }
        return 0;
    }

    // Awaits the child that runs the script on this FIFO (a forked child shows its command line
    // once it has started the script).
    static pid_t awaitChildNaming (const juce::String& text)
    {
        pid_t child = 0;
        ql::testing::runMessageLoopUntil ([&] { return (child = findChildNaming (text)) != 0; });
        return child;
    }

    // Neither running nor left a zombie.
    static bool isGone (pid_t child) { return ! juce::File ("/proc/" + juce::String (child)).exists(); }

    // Lets the child waiting on the FIFO end and awaits its reaping.
    static bool releaseAndAwaitReaping (const juce::File& fifo, pid_t child)
    {
        const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR);
        const auto written = ::write (writer, "go\n", 3) == 3;
        const auto reaped = written && ql::testing::runMessageLoopUntil ([child] { return isGone (child); });
        ::close (writer);
        return reaped;
    }
};
} // namespace

TEST_F (DesktopOpenerTest, OnlyAnOpenerFoundThroughAnAbsolutePathEntryThatMayRunIsChosen)
{
    const auto plain = writeScript ("plain", "exit 0", false);
    const auto relative = writeScript ("relative", "exit 0");
    const auto absolute = writeScript ("absolute", "exit 0");
    // The relative entry names a folder that holds an opener from the working directory.
    root.setAsCurrentWorkingDirectory();
    struct Case
    {
        const char* what;
        juce::String path;
        juce::File expected;
    };
    const Case cases[] = {
        { "a relative entry first", "relative:" + absolute.getParentDirectory().getFullPathName(), absolute },
        { "an entry of the working directory itself", ".:relative:" + absolute.getParentDirectory().getFullPathName(), absolute },
        { "a file that may not run first", plain.getParentDirectory().getFullPathName() + ":" + absolute.getParentDirectory().getFullPathName(), absolute },
        { "only a relative entry", "relative", {} },
        { "only a file that may not run", plain.getParentDirectory().getFullPathName(), {} },
        { "an empty entry", "::", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setenv ("PATH", c.path.toRawUTF8(), 1);
        EXPECT_EQ (DesktopOpener::findOpener(), c.expected);
    }
}

TEST_F (DesktopOpenerTest, TheWatchStopsOnceItsOpenerEndedAndTheOpenerIsReaped)
{
    struct Case
    {
        const char* what;
        const char* commands;
        const char* failure; // how the message begins; empty: none
    };
    const Case cases[] = {
        { "an opener that opens", "exit 0", "" },
        { "an opener that fails", "exit 3", "The desktop could not open this (xdg-open ended with code 3)" },
        { "an opener killed by a signal", "kill -9 $$", "The desktop could not open this (xdg-open ended with code 137)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bin = writeScript ("bin", c.commands).getParentDirectory();
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
        DesktopOpener opener;
        juce::StringArray told;
        opener.open ("target-of-" + juce::String (c.what).replaceCharacter (' ', '-'), [&] (const juce::String& m) { told.add (m); });
        EXPECT_TRUE (opener.isWatching());
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! opener.isWatching(); }));
        EXPECT_TRUE (told.isEmpty() == (juce::String (c.failure).isEmpty())) << told.joinIntoString ("\n");
        if (! told.isEmpty())
        {
            EXPECT_TRUE (told[0].startsWith (c.failure)) << told[0];
        }
        EXPECT_EQ (findChildNaming ("target-of-"), 0) << "no opener is left, running or ended";
    }
}

TEST_F (DesktopOpenerTest, AnOpenerThatOutlivesItsWatchOrItsOwnerIsReapedWhenItEnds)
{
    const auto bin = writeScript ("bin", "read line < \"$1\"").getParentDirectory();
    setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    struct Case
    {
        const char* what;
        int watchMs;
        bool ownerGoes; // the opener object is destroyed while its opener still runs
    };
    const Case cases[] = {
        { "the watch ends while the opener runs", 50, false },
        { "the opener object goes while it watches", DesktopOpener::defaultWatchMs, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto fifo = makeFifo();
        auto opener = std::make_unique<DesktopOpener> (c.watchMs);
        juce::StringArray told;
        opener->open (fifo.getFullPathName(), [&] (const juce::String& m) { told.add (m); });
        const auto child = awaitChildNaming (fifo.getFullPathName());
        ASSERT_NE (child, 0);
        if (c.ownerGoes)
            opener.reset();
        else
        {
            ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! opener->isWatching(); }));
        }
        EXPECT_FALSE (isGone (child));
        EXPECT_TRUE (releaseAndAwaitReaping (fifo, child)) << "the opener ended unwatched is left a zombie";
        EXPECT_TRUE (told.isEmpty());
        fifo.deleteFile();
    }
}

TEST_F (DesktopOpenerTest, ChildrenTheFrameworkLeftBehindAreReapedOnceAdopted)
{
    const auto script = writeScript ("bin", "read line < \"$1\"");
    const auto fifo = makeFifo();
    pid_t child = 0;
    {
        // The framework's child process object neither waits for its child nor stops it.
        juce::ChildProcess abandoned;
        ASSERT_TRUE (abandoned.start (juce::StringArray { "/bin/sh", script.getFullPathName(), fifo.getFullPathName() }, 0));
        child = awaitChildNaming (fifo.getFullPathName());
    }
    ASSERT_NE (child, 0);
    ChildReaper::adoptChildren();
    EXPECT_TRUE (releaseAndAwaitReaping (fifo, child));
}
