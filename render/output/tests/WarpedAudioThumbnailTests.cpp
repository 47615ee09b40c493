/*
 * Checks a thumbnail that reduces audio to one pair of lowest and highest level per channel for
 * every 32 samples, stores and reloads those pairs, and draws them in pixel columns with freely
 * chosen times. Most tests fill it with the same short ramp, so the expected levels, sizes and
 * columns can be worked out by hand. The last one loads real files, which finish on another thread
 * and are then shared through the cache.
 */
#include "render/output/WarpedAudioThumbnail.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

using juce::WarpedAudioThumbnail;

namespace WarpedAudioThumbnailTests
{
constexpr int spts = 32;

// Gives each test a fresh thumbnail. The thumbnail is built from formats and cache, so both have
// to be declared before it; they are then also destroyed after it.
struct ThumbnailTest : testing::Test
{
    ThumbnailTest() { formats.registerBasicFormats(); }

    // 2 channels, 4 levels: a ramp on the left, its negation on the right.
    void fill (WarpedAudioThumbnail& target)
    {
        juce::AudioBuffer<float> audio (2, 4 * spts);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            audio.setSample (0, i, (float) i / (float) audio.getNumSamples());
            audio.setSample (1, i, -(float) i / (float) audio.getNumSamples());
        }
        // reset comes first, as it sets the channels and the length that the block is then added
        // to. The one block covers all 128 samples, so the thumbnail is complete afterwards.
        target.reset (2, 44100.0, audio.getNumSamples());
        target.addBlock (0, audio, 0, audio.getNumSamples());
    }

    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache { 10 };
    WarpedAudioThumbnail thumbnail { spts, formats, cache };
};

// Pixel columns of a drawing: which ones got any ink.
juce::String inkedColumns (const juce::Image& image)
{
    juce::String columns;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        bool inked = false;
        for (int y = 0; y < image.getHeight(); ++y)
            inked = inked || image.getPixelAt (x, y).getAlpha() > 0;
        // One character per column lets a whole drawing be compared with a pattern.
        columns << (inked ? "#" : ".");
    }
    return columns;
}
} // namespace WarpedAudioThumbnailTests

using namespace WarpedAudioThumbnailTests;

TEST_F (ThumbnailTest, LevelPairsAreNeverFlat)
{
    struct Case
    {
        float lowest, highest;
        int minimum, maximum;
    };
    // Levels are scaled by 127, rounded and limited to -128..127: 0.5 gives 63.5 and so 64, and -2
    // gives -128. Where both ends meet, the maximum goes up by one; at 127 it has no room, so the
    // minimum goes down to 126 instead.
    for (const auto& c : { Case { 0.0f, 0.0f, 0, 1 }, Case { 1.0f, 1.0f, 126, 127 }, Case { 2.0f, 3.0f, 126, 127 },
                           Case { -1.0f, -1.0f, -127, -126 }, Case { -2.0f, 0.5f, -128, 64 } })
    {
        const auto pair = WarpedAudioThumbnail::LevelPair::fromRange (c.lowest, c.highest);
        EXPECT_EQ (pair.minimum, c.minimum) << c.lowest;
        EXPECT_EQ (pair.maximum, c.maximum) << c.highest;
    }
}

TEST_F (ThumbnailTest, StoredDataRoundTripsAndAWrongMagicIsRefused)
{
    fill (thumbnail);
    juce::MemoryOutputStream stored;
    thumbnail.saveTo (stored);
    ASSERT_EQ (stored.getDataSize(), 52u + 2u * 5u * 2u); // 1 + 128 / 32 levels, 2 channels
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) stored.getData(), 4), "jatm");

    WarpedAudioThumbnail copy (spts, formats, cache);
    // The stream reads the stored bytes in place, without a copy, so stored has to outlive it.
    juce::MemoryInputStream in (stored.getData(), stored.getDataSize(), false);
    ASSERT_TRUE (copy.loadFrom (in));
    juce::MemoryOutputStream again;
    copy.saveTo (again);
    // Saving the copy must give the same bytes, header included.
    EXPECT_EQ (again.getMemoryBlock(), stored.getMemoryBlock());
    EXPECT_EQ (copy.getNumChannels(), 2);
    EXPECT_DOUBLE_EQ (copy.getTotalLength(), 128.0 / 44100.0);

    auto damaged = stored.getMemoryBlock();
    // Turns the leading "jatm" into "jatx".
    damaged[3] = 'x';
    juce::MemoryInputStream wrong (damaged, false);
    EXPECT_FALSE (copy.loadFrom (wrong));
    EXPECT_EQ (copy.getNumChannels(), 2); // kept

    // Ends early: the levels not read stay zero.
    juce::MemoryInputStream shortened (stored.getData(), 52 + 4, false);
    // Only four bytes, two pairs of levels, follow the 52-byte header, yet the load succeeds.
    ASSERT_TRUE (copy.loadFrom (shortened));
    float low = 0, high = 0;
    copy.getApproximateMinMax (0.0, 127.0 / 44100.0, 1, low, high);
    EXPECT_EQ (high, 0.0f);

    // A header asking for more levels than any file holds is refused before allocating.
    auto huge = stored.getMemoryBlock();
    const int32_t manyLevels = 0x7fffffff;
    // Overwrites the level count, the four bytes at offset 24 of the header.
    huge.copyFrom (&manyLevels, 24, sizeof (manyLevels));
    juce::MemoryInputStream hostile (huge, false);
    EXPECT_FALSE (copy.loadFrom (hostile));
}

TEST_F (ThumbnailTest, MinMaxAndProgressAtTheEdges)
{
    EXPECT_EQ (thumbnail.getProportionComplete(), 0.0);
    fill (thumbnail);
    float low = 0, high = 0;
    // The data ends after 128 / 44100, about 0.003 seconds. With no level in the span the range
    // comes back inverted, its low of 1/128 above its high of 0.
    thumbnail.getApproximateMinMax (1.0, 2.0, 0, low, high); // beyond the data
    EXPECT_EQ (low, 1.0f / 128.0f);
    EXPECT_EQ (high, 0.0f);
    // The right channel falls to -127/128, so its lowest level is -126.
    thumbnail.getApproximateMinMax (0.0, 1.0, 1, low, high);
    EXPECT_LT (low, -0.9f);
    // Both variables still hold the last result, so the zero shows that the call overwrites them
    // for a missing channel too.
    thumbnail.getApproximateMinMax (0.0, 1.0, 5, low, high); // no such channel
    EXPECT_EQ (low, 0.0f);
    EXPECT_NEAR (thumbnail.getApproximatePeak(), 126.0f / 127.0f, 0.01f);
    EXPECT_EQ (thumbnail.getProportionComplete(), 1.0);
}

TEST_F (ThumbnailTest, ColumnsDrawTheLevelsTheirTimesCover)
{
    fill (thumbnail);
    const auto level = (float) spts / 44100.0f; // seconds per thumbnail sample
    juce::Image image (juce::Image::ARGB, 7, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    // Backwards twice, starting before the source, narrower than a level, a normal column, one
    // reaching past the last level and one wholly beyond it.
    const std::vector<float> times { 2 * level, level, -level, 0.0f, 0.2f * level, 2.6f * level, 9.0f * level, 10.0f * level };
    // Eight times bound seven columns, column x running from times[x] to times[x + 1]. Columns 0
    // and 1 run backwards, 2 ends where the source begins and 6 starts after the last level, so
    // these stay empty. Column 3 covers only a fifth of a level but is still drawn, and 5 is drawn
    // for the part that has data.
    thumbnail.drawChannelWarped (g, { 0, 0, 7, 40 }, times, 0, 1.0f);
    EXPECT_EQ (inkedColumns (image), "...###.");

    // Only the columns inside the clip are drawn.
    juce::Image clipped (juce::Image::ARGB, 7, 40, true);
    juce::Graphics h (clipped);
    h.setColour (juce::Colours::white);
    // The clip keeps columns 0 to 3, of which only column 3 has ink.
    h.reduceClipRegion (0, 0, 4, 40);
    thumbnail.drawChannelWarped (h, { 0, 0, 7, 40 }, times, 0, 1.0f);
    EXPECT_EQ (inkedColumns (clipped), "...#...");
}

TEST_F (ThumbnailTest, FilesLoadOnTheCacheThreadAndEmptyFilesDoNot)
{
    juce::TemporaryFile wav (".wav"), empty (".wav");
    for (const auto& [file, length] : { std::pair { wav.getFile(), 44100 }, std::pair { empty.getFile(), 0 } })
    {
        // The buffer keeps at least one sample even for the empty file, for which no samples are
        // then written.
        juce::AudioBuffer<float> audio (1, std::max (1, length));
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (0.01 * i));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        // The writer owns the stream now and deletes it, so the unique_ptr must let go. The writer
        // itself goes at the end of each round, which completes the file before it is read below.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }

    EXPECT_FALSE (thumbnail.setSource (new juce::FileInputSource (empty.getFile())));
    ASSERT_TRUE (thumbnail.setSource (new juce::FileInputSource (wav.getFile())));
    const auto deadline = juce::Time::getMillisecondCounter() + ql::testing::eventTimeoutMs;
    // setSource returns before the levels are there, so the test polls until its deadline.
    while (! thumbnail.isFullyLoaded() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    ASSERT_TRUE (thumbnail.isFullyLoaded());
    EXPECT_NEAR (thumbnail.getApproximatePeak(), 0.5f, 0.02f);

    // A second thumbnail of the same file comes from the cache, already complete.
    WarpedAudioThumbnail second (spts, formats, cache);
    ASSERT_TRUE (second.setSource (new juce::FileInputSource (wav.getFile())));
    // There is no waiting here: the levels must be there as soon as setSource returns.
    EXPECT_TRUE (second.isFullyLoaded());
}
