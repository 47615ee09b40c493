/*
 * Keeps a minimum and maximum level for each window of samples per channel, and draws them along
 * any mapping of pixel columns to times. Levels come from one of three places: the thumbnail
 * cache, a LevelDataSource reading the audio in slices on the cache's thread, or addBlock after
 * reset. The slices and blocks go through storeLevels, which also tracks how far the audio is
 * covered and announces the change. The thumbnail's lock guards the levels and their totals; the
 * source has a second lock for its reader. A source must be destroyed without the thumbnail's lock
 * held, since its removal waits for a slice that may need that lock.
 */
#include "render/output/WarpedAudioThumbnail.h"

#include <cmath>

namespace juce
{
namespace
{
// Stored data larger than this is refused rather than allocated.
constexpr int64 largestStoredLevels = (int64) 1 << 26;
// Bounds the work of one slice: with 512 samples per level, a call reads at most 131072 samples.
constexpr int levelsPerSlice = 256;
constexpr uint32 readerIdleMs = 3000;

// Full scale maps to 127 and -127; only samples beyond -1 can reach -128.
int8 toLevel (float value) { return (int8) jlimit (-128, 127, roundToInt (value * 127.0f)); }
} // namespace

WarpedAudioThumbnail::LevelPair WarpedAudioThumbnail::LevelPair::fromRange (float lowest, float highest)
{
    LevelPair pair { toLevel (lowest), toLevel (highest) };
    // Minimum must stay below maximum, because drawLevels takes an equal pair as not loaded.
    // Silence becomes 0 and 1; a window held at the top becomes 126 and 127, as 127 cannot be
    // raised.
    if (pair.minimum == pair.maximum)
    {
        if (pair.maximum == 127)
            pair.minimum = 126;
        else
            ++pair.maximum;
    }
    return pair;
}

int WarpedAudioThumbnail::ChannelLevels::getPeak()
{
    // A negative value means not known. Code that changes the levels must set it back to -1, as
    // createChannels and storeLevels do.
    if (cachedPeak < 0)
    {
        cachedPeak = 0;
        for (const auto& pair : levels)
            cachedPeak = std::max (cachedPeak, pair.getPeak());
    }
    return cachedPeak;
}

//==============================================================================
// Reads the levels of one source slice by slice on the cache's thread.
class WarpedAudioThumbnail::LevelDataSource : public TimeSliceClient
{
public:
    LevelDataSource (WarpedAudioThumbnail& o, InputSource* in) : hashCode (in->hashCode()), owner (o), input (in) {}
    LevelDataSource (WarpedAudioThumbnail& o, AudioFormatReader* r, int64 hash) : hashCode (hash), owner (o), reader (r) {}

    // Unregistering waits for a running slice to end, so the reader and its lock outlive their
    // last use.
    ~LevelDataSource() override { owner.cache.getTimeSliceThread().removeTimeSliceClient (this); }

    // Called under the thumbnail's lock.
    void initialise (int64 finishedSoFar)
    {
        const ScopedLock sl (readerLock);
        finished = finishedSoFar;
        // Opened on the caller's thread, because the length, channel count and rate must be known
        // when this returns. If it fails, they stay 0 and the source is never registered.
        createReader();
        if (reader == nullptr)
            return;
        length = reader->lengthInSamples;
        numChannels = reader->numChannels;
        sampleRate = reader->sampleRate;
        if (length <= 0 || isFullyLoaded())
            reader.reset();
        else
            owner.cache.getTimeSliceThread().addTimeSliceClient (this);
    }

    // Loads one slice per call. The return value is the wait in milliseconds before the next call;
    // a negative one takes this client off the thread.
    int useTimeSlice() override
    {
        if (isFullyLoaded())
        {
            // A source that can reopen its input keeps the reader for 3 seconds after the last
            // read, looking every 200 ms, and then closes it. A source given only a reader has
            // nothing to reopen and leaves the thread at once.
            if (reader != nullptr && input != nullptr)
            {
                if (Time::getApproximateMillisecondCounter() > lastReaderUse.load() + readerIdleMs)
                {
                    const ScopedLock sl (readerLock);
                    reader.reset();
                    return -1;
                }
                return 200;
            }
            return -1;
        }

        const auto spts = owner.samplesPerThumbSample;
        int first = 0, n = 0;
        std::vector<std::vector<LevelPair>> levels;
        {
            const ScopedLock sl (readerLock);
            // Opens the input again if the reader has gone; on failure the slice is tried again
            // 200 ms later.
            createReader();
            if (reader == nullptr)
                return 200;
            const auto count = std::min ((int64) levelsPerSlice * spts, length - finished);
            if (count <= 0)
                return 0;
            first = (int) (finished / spts);
            // Counts whole windows only. With 1000 samples and 256 per window, n is 3 and the last
            // 232 samples get no level, though finished still reaches 1000.
            n = (int) ((finished + count) / spts) - first;
            levels.assign (numChannels, std::vector<LevelPair> ((size_t) std::max (0, n)));
            std::vector<Range<float>> ranges (numChannels);
            for (int i = 0; i < n; ++i)
            {
                reader->readMaxLevels ((int64) (first + i) * spts, spts, ranges.data(), (int) numChannels);
                for (uint32 c = 0; c < numChannels; ++c)
                    levels[c][(size_t) i] = LevelPair::fromRange (ranges[c].getStart(), ranges[c].getEnd());
            }
            finished += count;
            lastReaderUse.store (Time::getApproximateMillisecondCounter());
        }
        // The reader lock has been released by now. Where both locks are held, in initialise, the
        // thumbnail's is the outer one, and this keeps that order.
        owner.storeLevels (first, levels, n);

        if (! isFullyLoaded())
            return 0;
        // Comes after the last levels are stored, since the cache saves the thumbnail as it
        // stands. Later calls take the branch at the top, so this runs once.
        owner.cache.storeThumb (owner, hashCode);
        return 200;
    }

    // Counts samples read to the very end, unlike the thumbnail's own test, which allows for a
    // missing last window.
    bool isFullyLoaded() const noexcept { return finished >= length; }

    int64 length = 0, finished = 0;
    double sampleRate = 0.0;
    uint32 numChannels = 0;
    const int64 hashCode;

private:
    void createReader()
    {
        // Does nothing when a reader is already open. The stream passes to the format manager, and
        // the reader stays null if no format accepts it.
        if (reader == nullptr && input != nullptr)
            if (auto* stream = input->createInputStream())
                reader.reset (owner.formatManager.createReaderFor (std::unique_ptr<InputStream> (stream)));
    }

    WarpedAudioThumbnail& owner;
    // Null when the source was made from a reader.
    std::unique_ptr<InputSource> input;
    std::unique_ptr<AudioFormatReader> reader;
    // Guards opening, reading through and closing the reader.
    CriticalSection readerLock;
    std::atomic<uint32> lastReaderUse { 0 };
};

//==============================================================================
WarpedAudioThumbnail::WarpedAudioThumbnail (int spts, AudioFormatManager& formats, AudioThumbnailCache& c)
    : formatManager (formats), cache (c), samplesPerThumbSample (jmax (1, spts))
{
}

WarpedAudioThumbnail::~WarpedAudioThumbnail()
{
    clear();
}

void WarpedAudioThumbnail::clearChannelData()
{
    const ScopedLock sl (lock);
    channels.clear();
    totalSamples = 0;
    samplesFinished = 0;
    numChannels = 0;
    sampleRate = 0.0;
    sendChangeMessage();
}

void WarpedAudioThumbnail::clear()
{
    // Goes first and outside the lock: destroying the source waits for its running slice, which
    // may itself be waiting for the lock in storeLevels.
    source.reset();
    clearChannelData();
}

// Needs numChannels set and the lock held. Levels already there are replaced by blank ones.
void WarpedAudioThumbnail::createChannels (int numLevels)
{
    channels.resize ((size_t) numChannels);
    for (auto& channel : channels)
    {
        channel.levels.assign ((size_t) std::max (0, numLevels), {});
        channel.cachedPeak = -1;
    }
}

void WarpedAudioThumbnail::attach (std::unique_ptr<LevelDataSource> newSource)
{
    samplesFinished = 0;
    const auto hash = newSource->hashCode;
    if (cache.loadThumb (*this, hash) && isFullyLoaded())
    {
        // With the levels complete in the cache, the source is kept for its hash code but never
        // initialised, so no reader is opened. The copied totals make it count as loaded.
        source = std::move (newSource);
        source->length = totalSamples;
        source->sampleRate = sampleRate;
        source->numChannels = (uint32) numChannels;
        source->finished = samplesFinished;
        return;
    }

    // Held across the source's start, so its first levels land in the channels made here.
    const ScopedLock sl (lock);
    source = std::move (newSource);
    source->initialise (samplesFinished);
    totalSamples = source->length;
    sampleRate = source->sampleRate;
    numChannels = (int) source->numChannels;
    // The extra level is for the incomplete window at the end: 1000 samples at 256 per level make
    // 3 + 1 = 4.
    createChannels (1 + (int) (totalSamples / samplesPerThumbSample));
}

// Takes ownership of the source. True means the audio has a rate and a length, not that its levels
// are loaded; they may still be arriving from the cache's thread.
bool WarpedAudioThumbnail::setSource (InputSource* newSource)
{
    clear();
    if (newSource == nullptr)
        return false;
    attach (std::make_unique<LevelDataSource> (*this, newSource));
    return sampleRate > 0.0 && totalSamples > 0;
}

// Takes ownership of the reader. The hash code is the key under which the cache finds and stores
// the levels.
void WarpedAudioThumbnail::setReader (AudioFormatReader* newReader, int64 hashCode)
{
    clear();
    if (newReader != nullptr)
        attach (std::make_unique<LevelDataSource> (*this, newReader, hashCode));
}

int64 WarpedAudioThumbnail::getHashCode() const
{
    return source != nullptr ? source->hashCode : 0;
}

int WarpedAudioThumbnail::getNumChannels() const noexcept
{
    const ScopedLock sl (lock);
    return numChannels;
}

double WarpedAudioThumbnail::getTotalLength() const noexcept
{
    const ScopedLock sl (lock);
    return sampleRate > 0.0 ? (double) totalSamples / sampleRate : 0.0;
}

bool WarpedAudioThumbnail::isFullyLoaded() const noexcept
{
    const ScopedLock sl (lock);
    // Allows one window of slack, because the loader stores no level for an incomplete last
    // window: of 1000 samples at 256 each, 768 are finished, and 768 >= 744. An empty thumbnail
    // counts as loaded as well.
    return samplesFinished >= totalSamples - samplesPerThumbSample;
}

int64 WarpedAudioThumbnail::getNumSamplesFinished() const noexcept
{
    const ScopedLock sl (lock);
    return samplesFinished;
}

double WarpedAudioThumbnail::getProportionComplete() const noexcept
{
    const ScopedLock sl (lock);
    // Can stay below 1 after loading ends, 0.768 in the case of 768 out of 1000 samples, so use
    // isFullyLoaded to test for the end. The lower bound of 1 avoids a division by zero.
    return jlimit (0.0, 1.0, (double) samplesFinished / (double) jmax ((int64) 1, totalSamples.load()));
}

float WarpedAudioThumbnail::getApproximatePeak() const
{
    const ScopedLock sl (lock);
    int peak = 0;
    // The cast is there because getPeak fills in its cached value; the lock covers that write.
    for (auto& channel : const_cast<std::vector<ChannelLevels>&> (channels))
        peak = std::max (peak, channel.getPeak());
    return (float) jlimit (0, 127, peak) / 127.0f;
}

void WarpedAudioThumbnail::getApproximateMinMax (double startTime, double endTime, int channelIndex, float& minValue, float& maxValue) const noexcept
{
    const ScopedLock sl (lock);
    minValue = maxValue = 0.0f;
    if (! isPositiveAndBelow (channelIndex, (int) channels.size()) || sampleRate <= 0.0)
        return;
    const auto& levels = channels[(size_t) channelIndex].levels;
    // The start rounds down and the end rounds up, and both levels are included. At 256 samples
    // per level, samples 300 to 600 take levels 1 to 3.
    const auto first = std::max ((int64) 0, (int64) (startTime * sampleRate / samplesPerThumbSample));
    const auto last = std::min ((int64) levels.size() - 1, (int64) ((endTime * sampleRate + samplesPerThumbSample - 1) / samplesPerThumbSample));
    int lowest = 128, highest = -128;
    for (auto i = first; i <= last; ++i)
    {
        lowest = std::min (lowest, (int) levels[(size_t) i].minimum);
        highest = std::max (highest, (int) levels[(size_t) i].maximum);
    }
    // Leaves the minimum above the maximum, which tells an empty time range from the 0 and 0 given
    // for a bad channel.
    if (lowest > highest)
        lowest = 1, highest = 0; // nothing there
    minValue = (float) lowest / 128.0f;
    maxValue = (float) highest / 128.0f;
}

void WarpedAudioThumbnail::storeLevels (int first, const std::vector<std::vector<LevelPair>>& perChannel, int n)
{
    const ScopedLock sl (lock);
    for (size_t c = 0; c < std::min (perChannel.size(), channels.size()); ++c)
    {
        auto& levels = channels[c].levels;
        // Audio may run past the length announced at the start, so the channel grows to hold it.
        if ((int) levels.size() < first + n)
            levels.resize ((size_t) (first + n));
        std::copy_n (perChannel[c].begin(), std::min (n, (int) perChannel[c].size()), levels.begin() + first);
        channels[c].cachedPeak = -1;
    }
    const auto start = (int64) first * samplesPerThumbSample, end = (int64) (first + n) * samplesPerThumbSample;
    // Only a run that touches the finished part moves it on. With 512 samples finished at 256 per
    // level, storing levels 3 and 4 changes nothing; storing level 2 afterwards moves it to 768,
    // not 1280.
    if (samplesFinished >= start && end > samplesFinished)
        samplesFinished = end;
    totalSamples = std::max (samplesFinished, totalSamples.load());
    sendChangeMessage();
}

// Prepares blank levels for addBlock, with no source behind them. The call to clear comes before
// the lock for the reason given there.
void WarpedAudioThumbnail::reset (int newNumChannels, double newSampleRate, int64 total)
{
    clear();
    const ScopedLock sl (lock);
    numChannels = std::max (0, newNumChannels);
    sampleRate = newSampleRate;
    totalSamples = total;
    createChannels (1 + (int) (total / samplesPerThumbSample));
}

void WarpedAudioThumbnail::addBlock (int64 start, const AudioBuffer<float>& data, int offset, int numSamples)
{
    const auto spts = samplesPerThumbSample;
    const auto first = (int) (start / spts);
    // Rounds up, so an incomplete last window gets a level: 600 samples from 512 at 256 per level
    // fill levels 2 to 4. Windows are counted from the block's start, so they match the level grid
    // only if start is a multiple of the window.
    const auto n = (int) ((start + numSamples + spts - 1) / spts) - first;
    if (n <= 0)
        return;
    const auto numToRead = std::min (getNumChannels(), data.getNumChannels());
    std::vector<std::vector<LevelPair>> levels ((size_t) numToRead, std::vector<LevelPair> ((size_t) n));
    for (int c = 0; c < numToRead; ++c)
        for (int i = 0; i < n; ++i)
        {
            const auto count = std::min (spts, numSamples - i * spts);
            // With a start off the grid, n can be one too many: 500 samples from 300 give windows
            // of 256, 244 and none.
            if (count <= 0)
                continue;
            const auto range = FloatVectorOperations::findMinAndMax (data.getReadPointer (c, offset + i * spts), count);
            levels[(size_t) c][(size_t) i] = LevelPair::fromRange (range.getStart(), range.getEnd());
        }
    storeLevels (first, levels, n);
}

//==============================================================================
bool WarpedAudioThumbnail::loadFrom (InputStream& rawInput)
{
    // Reads the fields in the order saveTo writes them. Data that is refused leaves the thumbnail
    // as it was.
    BufferedInputStream input (rawInput, 4096);
    for (const auto expected : { 'j', 'a', 't', 'm' })
        if (input.readByte() != expected)
            return false;

    const auto spts = input.readInt();
    const auto total = input.readInt64();
    const auto finished = input.readInt64();
    const auto numLevels = input.readInt();
    const auto storedChannels = input.readInt();
    const auto storedRate = input.readInt();
    // A damaged header is refused before anything is cleared or allocated.
    if (spts < 1 || numLevels < 0 || storedChannels < 0 || (int64) numLevels * storedChannels > largestStoredLevels)
        return false;
    input.skipNextBytes (16);

    const ScopedLock sl (lock);
    channels.clear();
    // The stored window size replaces the one given to the constructor, as the levels read here
    // depend on it.
    samplesPerThumbSample = spts;
    totalSamples = total;
    samplesFinished = finished;
    numChannels = storedChannels;
    sampleRate = storedRate;
    createChannels (numLevels);
    // If the data ends early, the remaining levels stay blank.
    for (int i = 0; i < numLevels && ! input.isExhausted(); ++i)
        for (auto& channel : channels)
        {
            channel.levels[(size_t) i].minimum = (int8) input.readByte();
            channel.levels[(size_t) i].maximum = (int8) input.readByte();
        }
    return true;
}

// Any change to the order or width of these fields must be made in loadFrom too. Levels are
// written in turn, with all channels of one level together.
void WarpedAudioThumbnail::saveTo (OutputStream& output) const
{
    const ScopedLock sl (lock);
    const auto numLevels = channels.empty() ? 0 : (int) channels.front().levels.size();
    output.write ("jatm", 4);
    output.writeInt (samplesPerThumbSample);
    output.writeInt64 (totalSamples);
    output.writeInt64 (samplesFinished);
    output.writeInt (numLevels);
    output.writeInt (numChannels);
    // Stored as a whole number, so a fraction in the rate is lost.
    output.writeInt ((int) sampleRate);
    output.writeRepeatedByte (0, 16);
    for (int i = 0; i < numLevels; ++i)
        for (const auto& channel : channels)
        {
            // The first channel sets the count; a shorter one is filled up with blank pairs.
            const auto pair = i < (int) channel.levels.size() ? channel.levels[(size_t) i] : LevelPair();
            output.writeByte ((char) pair.minimum);
            output.writeByte ((char) pair.maximum);
        }
}

//==============================================================================
void WarpedAudioThumbnail::drawLevels (Graphics& g, Rectangle<int> area, const std::vector<float>& columnTimes, int channel, float verticalZoom)
{
    const auto clip = g.getClipBounds();
    const auto columns = area.getHorizontalRange().getIntersectionWith (clip.getHorizontalRange());
    const auto rows = area.getVerticalRange().getIntersectionWith (clip.getVerticalRange());
    if (columns.isEmpty() || rows.isEmpty() || ! isPositiveAndBelow (channel, (int) channels.size()) || sampleRate <= 0.0)
        return;

    const auto& levels = channels[(size_t) channel].levels;
    const auto top = (float) area.getY(), bottom = (float) area.getBottom();
    const auto mid = (top + bottom) * 0.5f;
    // At a zoom of 1 the 256 possible levels fill the height: in an area 100 high, level 127
    // reaches about 49.6 above the middle.
    const auto scale = (bottom - top) * verticalZoom / 256.0f;
    const auto thumbSamplesPerSecond = sampleRate / samplesPerThumbSample;
    RectangleList<float> rectangles;

    for (int x = columns.getStart(); x < columns.getEnd(); ++x)
    {
        // Counted from the area's edge, not the clip's, so a partial repaint picks the same times.
        const auto k = (size_t) (x - area.getX());
        if (k + 1 >= columnTimes.size())
            break;
        // Halves round to even, so neighbouring columns share the level at their boundary.
        const auto first = (int64) std::nearbyint ((double) columnTimes[k] * thumbSamplesPerSecond);
        const auto last = std::min ((int64) levels.size() - 1, (int64) std::nearbyint ((double) columnTimes[k + 1] * thumbSamplesPerSecond));
        // Skips columns before the audio starts, past its last level, or whose times run
        // backwards.
        if (first < 0 || first > last)
            continue;
        int lowest = 127, highest = -128;
        for (auto i = first; i <= last; ++i)
        {
            lowest = std::min (lowest, (int) levels[(size_t) i].minimum);
            highest = std::max (highest, (int) levels[(size_t) i].maximum);
        }
        if (lowest >= highest)
            continue; // not loaded yet
        // The 0.3 added at each end keeps near-silence visible as a thin line; the result is held
        // within the area.
        const auto y1 = std::max (top, mid - (float) highest * scale - 0.3f);
        const auto y2 = std::min (bottom, mid - (float) lowest * scale + 0.3f);
        if (y2 - y1 > 0.0f)
            rectangles.addWithoutMerging ({ (float) x, y1, 1.0f, y2 - y1 });
    }
    g.fillRectList (rectangles);
}

void WarpedAudioThumbnail::drawChannelWarped (Graphics& g, Rectangle<int> area, const std::vector<float>& columnTimes, int channel, float verticalZoom)
{
    const ScopedLock sl (lock);
    drawLevels (g, area, columnTimes, channel, verticalZoom);
}

void WarpedAudioThumbnail::drawChannelsWarped (Graphics& g, Rectangle<int> area, const std::vector<float>& columnTimes, float verticalZoom)
{
    // The lock is not kept between channels. If the thumbnail is cleared meanwhile, drawLevels
    // finds the channel gone and draws nothing.
    const auto count = getNumChannels();
    for (int i = 0; i < count; ++i)
    {
        // Each bottom is computed like the next top, so rounding leaves no gap: a height of 101
        // for two channels splits into 50 and 51.
        const auto top = area.getY() + (i * area.getHeight()) / count;
        const auto bottom = area.getY() + ((i + 1) * area.getHeight()) / count;
        drawChannelWarped (g, { area.getX(), top, area.getWidth(), bottom - top }, columnTimes, i, verticalZoom);
    }
}

std::vector<float> WarpedAudioThumbnail::straightColumns (Rectangle<int> area, double startTime, double endTime)
{
    // One time per column edge: a width of 4 from 0 to 2 seconds gives 0, 0.5, 1, 1.5 and 2.
    std::vector<float> times ((size_t) std::max (0, area.getWidth() + 1));
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = (float) (startTime + (double) i * (endTime - startTime) / area.getWidth());
    return times;
}

void WarpedAudioThumbnail::drawChannel (Graphics& g, const Rectangle<int>& area, double startTime, double endTime, int channel, float verticalZoom)
{
    drawChannelWarped (g, area, straightColumns (area, startTime, endTime), channel, verticalZoom);
}

void WarpedAudioThumbnail::drawChannels (Graphics& g, const Rectangle<int>& area, double startTime, double endTime, float verticalZoom)
{
    drawChannelsWarped (g, area, straightColumns (area, startTime, endTime), verticalZoom);
}
} // namespace juce
