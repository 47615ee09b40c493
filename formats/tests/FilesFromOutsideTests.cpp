#include "formats/CCSProjectFormat.h"
#include "formats/CheckedFileReader.h"
#include "formats/MidiProjectFormat.h"
#include "formats/QLAProjectFormat.h"
#include "formats/UtauUSTFormat.h"
#include "formats/VPRProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/VoicePresetStore.h"
#include "formats/tests/FormatTestSupport.h"
#include "tools/testing/NotRegularFiles.h"

#include <gtest/gtest.h>

using namespace format_test;

TEST (CheckedFileReader, ReadsRegularFilesWithinTheirBoundAndRefusesAnythingElseNamingIt)
{
    const ScratchFolder scratch;
    const auto fifo = scratch.file ("fifo"), endless = scratch.file ("endless");
    ASSERT_TRUE (ql::testing::makeFifo (fifo));
    ASSERT_TRUE (ql::testing::makeEndlessFile (endless));
    struct Case
    {
        juce::File file;
        juce::String data, why;
        bool regular;
    };
    const Case cases[] = {
        { scratch.write ("eight", "12345678"), "12345678", {}, true },
        { scratch.write ("nine", "123456789"), {}, "it is longer than 8 bytes", true },
        { scratch.write ("empty", ""), {}, {}, true },
        // Its size says nothing (as a file that grows after it was opened): counted as it is read.
        { juce::File ("/proc/version"), {}, "it is longer than 8 bytes", true },
        { fifo, {}, "it is no regular file", false },
        { endless, {}, "it is no regular file", false },
        { scratch.folder, {}, "it is a folder", false },
        { scratch.file ("missing"), {}, "it does not exist", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const ql::testing::FifoRelease release ({ fifo });
        const auto read = CheckedFileReader::read (c.file, 8);
        EXPECT_FALSE (release.released()) << "the read waited on the FIFO";
        EXPECT_EQ (read.data.toString(), c.data);
        EXPECT_EQ (read.problem, c.why.isEmpty() ? juce::String() : "\"" + c.file.getFullPathName() + "\" could not be read: " + c.why + ".");
        EXPECT_EQ (read.regular, c.regular);
        EXPECT_EQ (CheckedFileReader::checkRegularFile (c.file).isEmpty(), c.regular);
    }
}

// A FIFO or an endless device in a file's place is refused at once with its path, by every
// reader of project files, scores and presets.
TEST (CheckedFileReader, EveryReaderRefusesWhatIsNoFileWithoutWaitingOnIt)
{
    struct Case
    {
        const char* what;
        std::function<juce::String (const juce::File&)> read; // the message
    };
    const auto load = [] (auto format) {
        return [format] (const juce::File& file) mutable {
            ProjectFormat::loadProject (format, file);
            return format.error;
        };
    };
    const Case cases[] = {
        { "project", load (QLPProjectFormat()) },
        { "QLA", load (QLAProjectFormat()) },
        { "CCS", load (CCSProjectFormat()) },
        { "UST", load (UtauUSTFormat()) },
        { "VSQX", load (VSQXProjectFormat()) },
        { "VPR", load (VPRProjectFormat()) },
        { "MIDI", load (MidiProjectFormat()) },
        { "voice presets",
          [] (const juce::File& file) {
              VoicePresetStore store (file);
              store.load();
              return store.getLoadProblem();
          } },
    };
    for (const auto& c : cases)
    {
        const ScratchFolder scratch;
        const auto fifo = scratch.file ("fifo"), endless = scratch.file ("endless");
        ASSERT_TRUE (ql::testing::makeFifo (fifo));
        ASSERT_TRUE (ql::testing::makeEndlessFile (endless));
        for (const auto& file : { fifo, endless })
        {
            SCOPED_TRACE (juce::String (c.what) + " from " + file.getFileName());
            const ql::testing::FifoRelease release ({ fifo });
            const auto message = c.read (file);
            EXPECT_FALSE (release.released()) << "the read waited on the FIFO";
            EXPECT_EQ (message, "\"" + file.getFullPathName() + "\" could not be read: it is no regular file.");
        }
    }
}
