/*
 * Checks that files from outside are read through one checked descriptor, and that anything but a
 * regular file is refused with a message naming it. The first test covers CheckedFileReader
 * itself, the second swaps the file right after the check, and the third sends a FIFO and an
 * endless device through the formats and the preset store. Opening a FIFO can block until a writer
 * appears, and an endless file has no end to read to, so a FifoRelease is set up before each read
 * to report one that waited. The tests need a system with FIFOs, and the first one also needs
 * /proc.
 */
#include "formats/CCSProjectFormat.h"
#include "formats/CheckedFileReader.h"
#include "formats/MidiProjectFormat.h"
#include "formats/QLAProjectFormat.h"
#include "formats/UtauUSTFormat.h"
#include "formats/VPRProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/VoicePresetStore.h"
#include "formats/tests/ImportTestSupport.h"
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
        // Says what the file is, not whether the read succeeded: a file over the bound is still
        // regular.
        bool regular;
    };
    // The bound is inclusive: eight bytes pass and nine do not. An empty file is a successful read
    // of no data, not a problem.
    const Case cases[] = {
        { scratch.write ("eight", "12345678"), "12345678", {}, true },
        { scratch.write ("nine", "123456789"), {}, "it exceeds the studio's bound of 8 bytes for a file of its kind", true },
        { scratch.write ("empty", ""), {}, {}, true },
        // Its size says nothing (as a file that grows after it was opened): counted as it is read.
        { juce::File ("/proc/version"), {}, "it exceeds the studio's bound of 8 bytes for a file of its kind", true },
        { fifo, {}, "it is no regular file", false },
        { endless, {}, "it is no regular file", false },
        { scratch.folder, {}, "it is a folder", false },
        { scratch.file ("missing"), {}, "it does not exist", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        // Must exist before the read below, which could otherwise hang the test instead of failing
        // it.
        const ql::testing::FifoRelease release ({ fifo });
        const auto read = CheckedFileReader::read (c.file, 8);
        EXPECT_FALSE (release.released()) << "the read waited on the FIFO";
        EXPECT_EQ (read.data.toString(), c.data);
        // An empty reason stands for success and expects an empty problem; otherwise the whole
        // sentence is compared, with the full path in quotes.
        EXPECT_EQ (read.problem, c.why.isEmpty() ? juce::String() : "\"" + c.file.getFullPathName() + "\" could not be read: " + c.why + ".");
        EXPECT_EQ (read.regular, c.regular);
        // Opening takes no bound, so the files that were too long for the read above do give a
        // stream here. What is not regular is refused with the same message as before.
        const auto opened = CheckedFileReader::open (c.file);
        EXPECT_EQ (opened.stream != nullptr, c.regular);
        EXPECT_EQ (opened.check.problem, c.regular ? juce::String() : read.problem);
    }
}

// What a reader checked is what it reads: a FIFO put in the file's place the moment its
// descriptor is open and checked is never opened, and the file is read as it was.
TEST (CheckedFileReader, AFifoPutInAFilesPlaceOnceItIsCheckedIsNotRead)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
        // Returning the message in place of the content makes a failed read show its reason in the
        // comparison.
        std::function<juce::String (const juce::File&)> read; // what was read, or the message
        juce::String expected;
    };
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    const Case cases[] = {
        { "whole", text ("12345678"),
          [] (const juce::File& file) {
              const auto read = CheckedFileReader::read (file, 100);
              return read.ok() ? read.data.toString() : read.problem;
          },
          "12345678" },
        { "as a stream", text ("12345678"),
          [] (const juce::File& file) {
              const auto opened = CheckedFileReader::open (file);
              return opened.stream != nullptr ? opened.stream->readEntireStreamAsString() : opened.check.problem;
          },
          "12345678" },
        { "VPR score", zipOf ({ { "Project/sequence.json", R"({"masterTrack":{"tempo":{},"timeSig":{}},"tracks":[{"name":"Lead","parts":[]}]})" } }),
          [] (const juce::File& file) {
              // The score is a zip archive, so its members are read after the check. A zip reader
              // that opened the path a second time would meet the FIFO.
              VPRProjectFormat format;
              const auto project = ProjectFormat::loadProject (format, file);
              return project != nullptr ? project->getTrack (0)->name : format.error;
          },
          "Lead" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew for each case, since the swap leaves a FIFO under the score's name.
        const ScratchFolder scratch;
        const auto file = scratch.file ("score"), fifo = scratch.file ("fifo");
        file.replaceWithData (c.content.getData(), c.content.getSize());
        ASSERT_TRUE (ql::testing::makeFifo (fifo));
        // Runs when a file has been opened and checked. On POSIX systems an open descriptor keeps
        // its file when the path is given to another, so the reader still gets the old content.
        const CheckedFileReader::ScopedOpenedHook swap ([&] (const juce::File& opened) {
            if (opened == file)
                fifo.moveFileTo (file);
        });
        // Watches the score's path, not the FIFO's own, because that is where the FIFO lies after
        // the swap.
        const ql::testing::FifoRelease release ({ file });
        EXPECT_EQ (c.read (file), c.expected);
        EXPECT_FALSE (release.released()) << "the read waited on the FIFO";
        // Proves that the swap took place; without it the test would pass even if the hook had not
        // run.
        EXPECT_FALSE (fifo.exists()) << "the FIFO took the file's place";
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
    // Turns a format into a function from file to message. The returned lambda holds its own copy
    // of the format and is mutable because loading writes the error into it; std::function needs
    // that copy to be copyable.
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
              // Presets do not go through ProjectFormat: the store is given its file first, loads
              // on request and is then asked for the problem.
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
        // Both files go through the same format object, so the path in the expected message also
        // shows that the second load replaced the first one's error.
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
