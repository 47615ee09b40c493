// Converting an instrumental's audio to WAV: the prompt's choices, a WAV file exactly as long as
// its source that replaces an existing one whole, and nothing left behind by a cancel or a
// source or target that cannot be used.

#include "app/dialogs/WavConversion.h"
#include "app/tests/DialogTestSupport.h"
#include "render/output/SharedAudioObjects.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The sources written here and the gated reader share this rate, and the conversion is expected to
// keep it.
constexpr double rate = 44100.0;

// A source whose reads wait until the test lets them go, so a test decides when the conversion
// can move on; a test that failed before letting them go still ends.
struct GatedReader : juce::AudioFormatReader
{
    // There is no stream behind this reader, since it makes up its samples itself. The event is
    // held by reference and must outlive the reader.
    GatedReader (juce::WaitableEvent& g, juce::int64 length) : juce::AudioFormatReader (nullptr, "Gated"), gate (g)
    {
        sampleRate = rate;
        numChannels = 1;
        bitsPerSample = 16;
        lengthInSamples = length;
        // Tells callers that the integer buffers really carry floats, which is why readSamples
        // casts them before writing.
        usesFloatingPointData = true;
    }
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64, int numSamples) override
    {
        // The event resets itself, so one signal lets one read go. The result of the wait is
        // ignored: after the timeout the read carries on, and the thread cannot hang for good.
        gate.wait (ql::testing::eventTimeoutMs);
        // A caller may pass null for a channel it does not want. The offset counts samples, so it
        // is added after the cast to float.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::fill (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer, 0.25f, numSamples);
        return true;
    }
    juce::WaitableEvent& gate;
};

// Gives each test a folder of its own with helpers to write a source, run a conversion and list
// what is left. A test gets a window from create, which returns null and a reason on refusal, and
// passes it to convert, which launches it and runs the message loop until one of the two callbacks
// has come. The folder listing then shows whether a partial file stayed behind.
class WavConversion : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        // TemporaryFile only chooses a free name; the folder itself has to be made.
        folder.getFile().createDirectory();
    }
    void TearDown() override
    {
        // The shared audio objects are created on first use, so they are deleted here, before the
        // base class winds up.
        SharedAudioObjects::deleteInstance();
        ThemedTest::TearDown();
    }

    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }

    // A 16-bit WAV file of a ramp, under the given name whatever its extension.
    juce::File writeSource (const juce::String& name, int length) const
    {
        const auto source = file (name);
        source.deleteFile(); // a file output stream appends
        // The buffer has at least one sample even for length 0; the write below still takes only
        // length samples, so an empty source stays empty.
        juce::AudioBuffer<float> ramp (2, juce::jmax (1, length));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ramp.setSample (c, i, (float) ((i % 1000) - 500) / 1000.0f * (c == 0 ? 1.0f : -1.0f));
        // The ramp runs from -0.5 at sample 0 to 0.499 at sample 999 and then starts again. The
        // right channel is its negative, so swapped or merged channels would show.
        auto stream = std::make_unique<juce::FileOutputStream> (source);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        // The writer owns the stream from here on; without the release it would be deleted twice.
        stream.release();
        // The writer is destroyed on return, which completes the header and closes the file before
        // the caller reads it.
        writer->writeFromAudioSampleBuffer (ramp, 0, length);
        return source;
    }

    static std::unique_ptr<juce::AudioFormatReader> read (const juce::File& wav)
    {
        // The reader takes over the stream, and the last argument has it deleted if the file is no
        // WAV. The result is null then.
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (wav.createInputStream().release(), true));
    }

    // Runs the conversion to its end; the finished file, or an empty file after a failure.
    juce::File convert (std::unique_ptr<WavConvertProgressWindow> window, juce::String* failure = nullptr)
    {
        // Either callback sets this, so the wait ends on success and on failure alike.
        bool ended = false;
        juce::File result;
        WavConvertProgressWindow::launch (
            std::move (window), [&] (juce::File f) { result = f, ended = true; }, [&] (juce::String why) {
                if (failure != nullptr)
                    *failure = why;
                ended = true;
            });
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ended; }, ql::testing::heavyWorkTimeoutMs));
        // The callback may come before the progress dialog has closed. Waiting for that lets the
        // next conversion start without a modal component in its way.
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        return result;
    }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.getFile().findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        // The order in which a folder lists its files is not fixed, so the names are sorted for
        // the comparisons.
        names.sort (false);
        return names;
    }

    juce::TemporaryFile folder;
};
} // namespace

TEST_F (WavConversion, TheWavFileIsExactlyAsLongAsItsSourceAndReplacesAnExistingOneWhole)
{
    // An audio file in a form the studio reads, under an MP3 name as a user would pick it.
    for (const int length : { 0, 1, 100000, 3 * WavConvertProgressWindow::blockSize })
    {
        // The lengths cover an empty source, a single sample, and one that ends exactly on a block
        // border.
        SCOPED_TRACE (length);
        const auto source = writeSource ("song.mp3", length);
        const auto target = file ("song.wav");
        // 22 characters 20,000 times make 440,000 bytes, more than the 400,000 that 100,000 stereo
        // 16-bit samples take. Old bytes left at the end would therefore show.
        target.replaceWithText (juce::String::repeatedString ("an older, longer file ", 20000)); // 440 kB

        juce::String problem;
        auto window = WavConvertProgressWindow::create (source, target, problem);
        ASSERT_NE (window, nullptr) << problem;
        EXPECT_EQ (convert (std::move (window)), target);

        auto converted = read (target), original = read (source);
        ASSERT_NE (converted, nullptr) << "a whole WAV file, not the old bytes with audio appended";
        EXPECT_EQ (converted->lengthInSamples, length);
        EXPECT_EQ (converted->numChannels, 2u);
        EXPECT_EQ (converted->sampleRate, rate);
        EXPECT_EQ (converted->bitsPerSample, 16u);
        if (length > 0)
        {
            // Both files hold 16-bit samples, so the values can be compared for exact equality.
            juce::AudioBuffer<float> a (2, length), b (2, length);
            converted->read (&a, 0, length, 0, true, true);
            original->read (&b, 0, length, 0, true, true);
            // The first, middle and last samples are checked; for length 1 all three are sample 0.
            for (int c = 0; c < 2; ++c)
                for (const int i : { 0, length / 2, length - 1 })
                    EXPECT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
        }
        EXPECT_EQ (filesInFolder(), juce::StringArray ({ "song.mp3", "song.wav" })) << "no partial file stays";
    }
}

TEST_F (WavConversion, AnMp3FromAnEncoderBecomesAWavAsLongAsItsDecodedAudio)
{
    // A real MP3, made here by Debian's encoder from a WAV of a half-second tone.
    constexpr int length = 22050;
    // The encoder's input has the same name as the conversion's target further down, so it is
    // deleted once the MP3 exists.
    const auto wav = file ("tone.wav");
    {
        juce::AudioBuffer<float> tone (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                tone.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        // The stream and writer live only in this block, so the WAV is complete and closed before
        // the encoder opens it.
        auto stream = std::make_unique<juce::FileOutputStream> (wav);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (tone, 0, length);
    }
    const auto mp3 = file ("tone.mp3");
    juce::ChildProcess lame;
    ASSERT_TRUE (lame.start (juce::StringArray { "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }))
        << "the MP3 encoder \"lame\" is missing (scripts/setup installs it)";
    ASSERT_TRUE (lame.waitForProcessToFinish (ql::testing::heavyWorkTimeoutMs));
    ASSERT_EQ (lame.getExitCode(), 0u);
    wav.deleteFile();

    // Opened through the shared format manager, so the test also shows that an MP3 decoder is
    // registered there.
    std::unique_ptr<juce::AudioFormatReader> decoded (SharedAudioObjects::getInstance()->getFormatManager().createReaderFor (mp3));
    ASSERT_NE (decoded, nullptr) << "no MP3 decoder is registered";
    // The decoded audio holds the encoder's delay and padding: at most a few 1,152-sample frames more.
    EXPECT_GE (decoded->lengthInSamples, length);
    // The upper limit is 22,050 + 4,608 = 26,658 samples.
    EXPECT_LE (decoded->lengthInSamples, length + 4 * 1152);

    const auto target = file ("tone.wav");
    juce::String problem;
    auto window = WavConvertProgressWindow::create (mp3, target, problem);
    ASSERT_NE (window, nullptr) << problem;
    EXPECT_EQ (convert (std::move (window)), target);

    auto converted = read (target);
    ASSERT_NE (converted, nullptr);
    // The decoded length is the measure, not the tone's 22,050 samples, because the MP3 adds some
    // of its own.
    EXPECT_EQ (converted->lengthInSamples, decoded->lengthInSamples);
    EXPECT_EQ (converted->numChannels, 2u);
    EXPECT_EQ (converted->sampleRate, rate);
    // The tone survives: its level in the middle of the file is the level encoded (0.5 peak).
    juce::AudioBuffer<float> middle (2, 4410);
    // Reads a tenth of a second around the middle: samples 8,820 to 13,229, or 44 full periods of
    // 440 Hz. The encoder's padding at the ends stays out of it.
    converted->read (&middle, 0, middle.getNumSamples(), length / 2 - 2205, true, true);
    // A sine with peak 0.5 has an RMS level of 0.5 / √2, about 0.354. The margin of 0.03 allows
    // for the lossy encoding.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (middle.getRMSLevel (c, 0, middle.getNumSamples()), 0.5f / std::sqrt (2.0f), 0.03f) << c;
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "tone.mp3", "tone.wav" }));
}

TEST_F (WavConversion, ACancelLeavesNoFileAndCallsNothing)
{
    const auto target = file ("backing.wav");
    // The target exists beforehand, so the test can tell an untouched file from one replaced by
    // half a conversion.
    target.replaceWithText ("the user's own file");
    juce::WaitableEvent gate;
    juce::String problem;
    auto window = WavConvertProgressWindow::create (std::make_unique<GatedReader> (gate, 3 * WavConvertProgressWindow::blockSize), target, problem);
    ASSERT_NE (window, nullptr) << problem;
    // launch takes the window over, so a plain pointer is kept to ask it about the cancel.
    auto* running = window.get();
    bool called = false;
    WavConvertProgressWindow::launch (std::move (window), [&] (juce::File) { called = true; }, [&] (juce::String) { called = true; });

    auto* dialog = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "wav-conversion-progress");
    dialog->getButton (0)->triggerClick(); // "Cancel", while the first block is being read
    // The read is still held at the gate, so the conversion cannot end and the window is there to
    // be asked. The signal must come after this wait.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return running->isCancelling(); }));
    gate.signal();
    // The partial file goes with the window, once the stopped conversion has been wound up.
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return filesInFolder() == juce::StringArray ("backing.wav"); }));
    // A callback that was posted late would run here, before the flag is checked.
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());

    EXPECT_FALSE (called);
    EXPECT_EQ (target.loadFileAsString(), "the user's own file");
    EXPECT_EQ (filesInFolder(), juce::StringArray ("backing.wav"));
}

TEST_F (WavConversion, AnUnreadableSourceOrUnwritableTargetIsRefusedWithAReason)
{
    // The text starts with the mark of an ID3 tag, as many MP3 files do, but no audio follows.
    const auto damaged = file ("damaged.mp3");
    damaged.replaceWithText ("ID3 this is no audio at all");
    const auto readable = writeSource ("song.mp3", 10);
    struct Case
    {
        juce::File source, target;
        const char* reason;
    };
    // The first two cases fail on the source, one damaged and one missing. The third has a good
    // source, but its target lies in a folder that does not exist.
    const Case cases[] = {
        { damaged, file ("damaged.wav"), "cannot be read" },
        { file ("missing.mp3"), file ("missing.wav"), "cannot be read" },
        { readable, file ("no such folder").getChildFile ("song.wav"), "cannot be written" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source.getFileName() + " -> " + c.target.getFullPathName());
        juce::String problem;
        // A refusal comes from create itself, so no window is launched and the reason is in
        // problem straight away.
        EXPECT_EQ (WavConvertProgressWindow::create (c.source, c.target, problem), nullptr);
        EXPECT_TRUE (problem.contains (c.reason)) << problem;
        EXPECT_FALSE (c.target.exists());
    }
    // Only the two files written above remain, so a refusal leaves no partial file either.
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "damaged.mp3", "song.mp3" }));
}

TEST_F (WavConversion, KeepingTheMp3HandsItOnAtOnceAndChosenNamesEndInWav)
{
    const auto mp3 = file ("song.mp3");
    juce::File handed;
    Dialogs::mp3ToWavConversionPrompt (mp3, [&] (juce::File f) { handed = f; });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "wav-conversion-prompt");
    dialog_test::press (*dialog, "Keep using MP3 format.");
    // The very same MP3 file comes back, with no wait for a conversion in between.
    EXPECT_EQ (handed, mp3);

    // An upper-case extension is replaced, a correct one is kept, and a missing one is added.
    for (const auto& [chosen, expected] : { std::pair ("/m/song.WAV", "/m/song.wav"), std::pair ("/m/song.wav", "/m/song.wav"), std::pair ("/m/song", "/m/song.wav") })
        EXPECT_EQ (Dialogs::wavTargetFor (chosen).getFullPathName(), expected);
}
