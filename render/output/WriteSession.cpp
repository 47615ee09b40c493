/*
 * Writes a run of blocks into a shared OutputBuffer from a given index, joining it to the audio
 * already stored at both ends. The calls go begin, writeNext for each further block, then end. A
 * mark on currentBlock is the session's claim on the next block to write: it moves on with each
 * store, and a session that finds it gone stops. The start is aligned by a lag search and
 * crossfaded; the samples that alignment leaves over are carried from block to block, and the end
 * bends the new audio to meet the old. Marks are read and set under marksLock, blocks under slot
 * locks.
 */
#include "render/output/WriteSession.h"

#include <cmath>
#include <limits>
#include <vector>

namespace LRS
{
namespace WriteSessionSamples
{
// Below this level (-60 dBFS) a difference between two renders is not heard, and the start's lag
// search does not chase it.
constexpr float quietestHeardLevel = 1.0e-3f;

// Reads a sample, zero for a buffer marked clear or an index outside it.
float sampleAt (const juce::AudioBuffer<float>& buffer, int channel, int index)
{
    if (buffer.hasBeenCleared() || channel >= buffer.getNumChannels() || index < 0 || index >= buffer.getNumSamples())
        return 0.0f;
    return buffer.getReadPointer (channel)[index];
}

// Channel 0 as a plain array, read as sampleAt reads it (zeros for a buffer marked clear), for
// the splice searches, which compare the same samples many times over.
std::vector<float> channelZero (const juce::AudioBuffer<float>& buffer)
{
    std::vector<float> x ((size_t) buffer.getNumSamples());
    for (int i = 0; i < (int) x.size(); ++i)
        x[(size_t) i] = sampleAt (buffer, 0, i);
    return x;
}

// A sample of such an array, zero outside it.
float sampleOf (const std::vector<float>& x, int index)
{
    return index >= 0 && index < (int) x.size() ? x[(size_t) index] : 0.0f;
}

// x[i] = x[i + d]: samples move d places towards the start.
void shiftTowardsStart (juce::AudioBuffer<float>& buffer, int d)
{
    const auto n = buffer.getNumSamples();
    // Read before getWritePointer, which takes the clear flag off the buffer. A clear buffer holds
    // only zeros, so there is nothing to move.
    const auto wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        // Runs upwards so that each sample is read before it is overwritten. The last d samples
        // keep their old values, and the caller has to fill them.
        if (! wasClear)
            for (int i = 0; i + d < n; ++i)
                x[i] = x[i + d];
    }
}

// x[i] = x[i - d] for i >= d: samples move d places towards the end.
void shiftTowardsEnd (juce::AudioBuffer<float>& buffer, int d)
{
    const auto n = buffer.getNumSamples();
    const auto wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        // Runs downwards, since going up would read samples already overwritten. The first d
        // samples keep their old values until the caller fills them.
        if (! wasClear)
            for (int i = n - 1; i >= d; --i)
                x[i] = x[i - d];
    }
}

// Fills samples [at, at + count) of each of the channels from source samples starting at from.
void fillFrom (juce::AudioBuffer<float>& target, int at, const juce::AudioBuffer<float>& source, int from, int count, int channels)
{
    for (int ch = 0; ch < channels && ch < target.getNumChannels(); ++ch)
    {
        auto* x = target.getWritePointer (ch);
        // The fast copy needs the whole source range to exist. Otherwise samples are read one at a
        // time and come out as zero where the source has none. The target range is not checked: at
        // + count must fit in the target.
        const auto whole = ! source.hasBeenCleared() && ch < source.getNumChannels() && from >= 0 && from + count <= source.getNumSamples();
        if (whole && count > 0)
        {
            juce::FloatVectorOperations::copy (x + at, source.getReadPointer (ch, from), count);
            continue;
        }
        for (int i = 0; i < count; ++i)
            x[at + i] = sampleAt (source, ch, from + i);
    }
}

// The stored block fades out over its last n samples while the new audio fades in.
void crossfade (juce::AudioBuffer<float>& stored, const juce::AudioBuffer<float>& incoming, int n, int channels)
{
    // With n = 4 the old audio is scaled by 1, 0.75, 0.5, 0.25 and the new by 0, 0.25, 0.5, 0.75,
    // so the two gains add up to one at each sample. Both buffers are read at the same index, and
    // n must not exceed the stored length.
    if (n <= 0)
        return;
    const auto b = stored.getNumSamples();
    const auto step = 1.0f / (float) n;
    if (! stored.hasBeenCleared())
    {
        for (int ch = 0; ch < stored.getNumChannels(); ++ch)
        {
            auto* x = stored.getWritePointer (ch);
            float gain = 1.0f;
            for (int k = 0; k < n; ++k, gain -= step)
                x[b - n + k] *= gain;
        }
    }
    for (int ch = 0; ch < channels && ch < stored.getNumChannels(); ++ch)
    {
        auto* x = stored.getWritePointer (ch);
        float gain = 0.0f;
        for (int k = 0; k < n; ++k, gain += step)
            x[b - n + k] += sampleAt (incoming, ch, b - n + k) * gain;
    }
    stored.setNotClear();
}

// The interpolation kernel of the tail warp.
double kernel (double u)
{
    // Takes a distance of zero or more, so callers pass an absolute value. It is 1 at distance 0
    // and 0 at 1, 2 and from 3 on, so a read at a whole position gives back that sample unchanged.
    const auto u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
    if (u < 1.0)
        return 1.0 - 25.0 / 12.0 * u2 + 5.0 / 12.0 * u3 + 13.0 / 12.0 * u4 - 5.0 / 12.0 * u5;
    if (u < 2.0)
        return 1.0 + 5.0 / 12.0 * u - 35.0 / 8.0 * u2 + 35.0 / 8.0 * u3 - 13.0 / 8.0 * u4 + 5.0 / 24.0 * u5;
    if (u < 3.0)
        return 3.0 - 29.0 / 4.0 * u + 155.0 / 24.0 * u2 - 65.0 / 24.0 * u3 + 13.0 / 24.0 * u4 - 1.0 / 24.0 * u5;
    return 0.0;
}
} // namespace WriteSessionSamples

using namespace WriteSessionSamples;

// The members after buffer read through it, because target has been moved from by then. Members
// are initialised in the order of their declaration, so buffer has to be declared before them. The
// target must not be null.
OutputBuffer::WriteSession::WriteSession (std::shared_ptr<OutputBuffer> target, int first)
    : buffer (std::move (target)),
      currentBlock (first),
      firstBlock (first),
      B (buffer->getBlockSize()),
      R (buffer->getSampleRate()),
      N (buffer->getSpliceWindow()),
      C (buffer->getNumChannels())
{
}

OutputBuffer::WriteSession::~WriteSession()
{
    // A session dropped halfway still has its mark set, and others would wait on it with nobody
    // left to clear it. Paths that set finished have no mark left to clear, and before started
    // there is none.
    if (started && ! finished)
    {
        {
            const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
            buffer->setMark (currentBlock, false);
        }
        wakeSessions();
    }
}

int OutputBuffer::WriteSession::lockRange (int start, int end)
{
    // The lock call may get less than was asked for, so callers compare the returned end
    // (exclusive) with the block they need. Raising it to at least start keeps the matching
    // unlockRange from being given a reversed range.
    return juce::jmax (buffer->slotLocks.lockWriteRange (start, end), start);
}

void OutputBuffer::WriteSession::unlockRange (int start, int end)
{
    buffer->slotLocks.unlockWriteRange (start, end);
}

void OutputBuffer::WriteSession::waitStep()
{
    buffer->sessionWait.wait (5);
}

bool OutputBuffer::WriteSession::waitWithinBudget (int& budgetMs)
{
    if (budgetMs <= 0)
        return false;
    // Each wait costs 5 of the budget even if a wake-up cuts it short. A budget of 12 allows three
    // waits (12, 7, 2) and is then refused at -3.
    budgetMs -= 5;
    waitStep();
    return true;
}

void OutputBuffer::WriteSession::wakeSessions()
{
    buffer->sessionWait.notifyAll();
}

//==============================================================================
bool OutputBuffer::WriteSession::begin (Block& previous, Block& first, bool& finishedOut, int budgetMs)
{
    const auto c = currentBlock;
    // Block 0 has no block before it to splice with, so previous is not used. The call still
    // returns true when nothing could be written; finishedOut carries that result.
    if (c == 0)
    {
        finishedOut = ! beginAtFirstBlock (first);
        finished = finishedOut;
        return true;
    }

    for (;;)
    {
        const auto e = lockRange (c - 1, c + 1);
        // Block c itself could not be locked, so there is nowhere to write and the session ends
        // before it has started. Only what was locked is given back.
        if (e <= c)
        {
            unlockRange (c - 1, e);
            finished = finishedOut = true;
            return true;
        }

        bool busy;
        {
            const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
            // Checked while the slots are held. The mark on c + 1 counts too, because spliceStart
            // may store block c and claim c + 1.
            busy = buffer->isMarkSet (c) || buffer->isMarkSet (c + 1);
        }

        if (! busy)
        {
            wakeSessions();
            spliceStart (previous, first, e);
            finishedOut = false;
            return true;
        }

        // The slots are released before waiting so that the session owning the mark can lock them
        // and move on. The return value false means try again: nothing has been written and the
        // session is not finished.
        unlockRange (c - 1, e);
        if (! waitWithinBudget (budgetMs))
        {
            finishedOut = false;
            return false;
        }
    }
}

bool OutputBuffer::WriteSession::beginBlocking (Block& previous, Block& first)
{
    const auto c = currentBlock;
    if (c == 0)
    {
        finished = ! beginAtFirstBlock (first);
        return ! finished;
    }

    for (;;)
    {
        const auto e = lockRange (c - 1, c + 1);
        if (e <= c)
        {
            unlockRange (c - 1, e);
            finished = true;
            return false;
        }

        bool busy;
        {
            const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
            // Only the mark on c holds this variant back, whereas begin also waits for c + 1.
            // There is no budget, so the calling thread stays in the loop until the mark goes or
            // the block cannot be locked.
            busy = buffer->isMarkSet (c);
        }
        if (! busy)
        {
            wakeSessions();
            spliceStart (previous, first, e);
            return true;
        }
        unlockRange (c - 1, e);
        waitStep();
    }
}

bool OutputBuffer::WriteSession::beginAtFirstBlock (Block& first)
{
    if (! buffer->slotLocks.lockWrite (0))
        return false;

    {
        // The claim on block 1 is set while slot 0 is still held, before block 0 is stored. If
        // slot 0 cannot be locked, started stays false and the destructor leaves the marks alone.
        const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
        buffer->setMark (1, true);
    }
    buffer->storeBlock (0, first);
    currentBlock = 1;
    started = true;
    buffer->slotLocks.unlockWrite (0);
    buffer->notifySamplesWritten (0, 1);
    return true;
}

int OutputBuffer::WriteSession::findStartLag (const Block& stored, const Block& previous, const Block& first, int window)
{
    const auto b = stored.audio.getNumSamples();
    // Half the width of the search, at most window and at most a quarter of a block. With b = 1000
    // and window = 100 it is 100, so lags -100 to 99 are tried over 300 stream samples starting at
    // index 800.
    const auto h = juce::jmin (2 * window, b / 2) / 2;
    if (h <= 0)
        return 0;

    // The new stream (the block before the first, then the first) over every index the search
    // reads, b - window - h onwards, and the stored block's last window samples.
    const auto before = channelZero (previous.audio), after = channelZero (first.audio), old = channelZero (stored.audio);
    const auto streamStart = b - window - h;
    std::vector<float> stream ((size_t) (window + 2 * h)), tail ((size_t) window);
    for (int i = 0; i < (int) stream.size(); ++i)
    {
        const auto index = streamStart + i;
        stream[(size_t) i] = index < b ? sampleOf (before, index) : sampleOf (after, index - b);
    }
    for (int k = 0; k < window; ++k)
        tail[(size_t) k] = sampleOf (old, b - window + k);

    // A positive j means the old tail matches samples found j places later in the new stream,
    // which is therefore late. The sign is turned on return: a match at j = 30 gives -30, and
    // spliceStart advances the stream by 30.
    int winner = 0;
    double bestScore = std::numeric_limits<double>::infinity();
    for (int j = -h; j < h; ++j)
    {
        float sum = 0.0f, peak = 0.0f;
        const auto* x0 = stream.data() + (j + h);
        for (int k = 0; k < window; ++k)
        {
            const auto a = tail[(size_t) k];
            const auto x = x0[k];
            sum += std::abs (a - x);
            peak = juce::jmax (peak, std::abs (a), std::abs (x));
        }
        // Measured against at least the quietest level heard: in silence, or in a breath of
        // rounding noise before a note, two renders that agree would otherwise score as
        // unlike as any (0 / 0, or noise over noise), and a lag far off could win and move the
        // whole new render off the old one's time.
        const auto score = (double) (sum / (float) window / juce::jmax (peak, quietestHeardLevel)) - 0.1 * std::exp (-0.00001 * (double) j * (double) j);
        // The subtracted term is 0.1 at lag 0 and about 0.09 at lag 100, so near-equal matches
        // settle close to no shift. On an exact tie the lag tried first stays.
        if (score < bestScore)
        {
            bestScore = score;
            winner = j;
        }
    }
    return -winner;
}

void OutputBuffer::WriteSession::spliceStart (Block& previous, Block& first, int heldEnd)
{
    const auto c = currentBlock;
    Block stored;
    buffer->loadBlock (c - 1, stored);
    // The stored block's audio is only faded at its end, but its pitch points and phoneme marks
    // are replaced by those of the new render's previous block.
    stored.pitchPoints = previous.pitchPoints;
    stored.phonemeMarks = previous.phonemeMarks;

    const auto w = findStartLag (stored, previous, first, N);
    if (w < 0)
    {
        // The new stream lags behind: advance it by d samples.
        const auto d = -w;
        // With B = 1000 and d = 30, previous becomes its samples 30 to 999 followed by the first
        // 30 of first, and first keeps its remaining 970.
        shiftTowardsStart (previous.audio, d);
        previous.audio.setNotClear();
        fillFrom (previous.audio, B - d, first.audio, 0, d, C);
        shiftTowardsStart (first.audio, d);
        first.audio.setNotClear();
        first.audio.setSize (C, B - d, true);
        crossfade (stored.audio, previous.audio, N, C);
        buffer->storeBlock (c - 1, stored);

        // Block c cannot be completed yet, as it lacks d samples from the next block. Its audio is
        // carried along with its pitch points and phoneme marks, and currentBlock stays at c, so
        // the next storeCarried writes it.
        carriedAudio = std::make_unique<juce::AudioBuffer<float>> (first.audio);
        carriedBlock = std::make_unique<Block>();
        carriedBlock->pitchPoints = first.pitchPoints;
        carriedBlock->phonemeMarks = first.phonemeMarks;
    }
    else
    {
        // The new stream runs ahead: delay it by w samples, carrying the overflow.
        carriedAudio = std::make_unique<juce::AudioBuffer<float>> (C, w);
        carriedAudio->clear();
        // The last w samples of first are saved before the shift below overwrites them. With w = 0
        // the carried buffer is empty and storeCarried passes audio straight through.
        fillFrom (*carriedAudio, 0, first.audio, B - w, w, C);
        if (w > 0)
        {
            shiftTowardsEnd (first.audio, w);
            first.audio.setNotClear();
            fillFrom (first.audio, 0, previous.audio, B - w, w, C);
            shiftTowardsEnd (previous.audio, w);
        }
        // After the delay, the first w samples of previous are leftovers, so the fade may reach
        // back over no more than the B - w valid ones.
        crossfade (stored.audio, previous.audio, juce::jmin (N, B - w), C);
        buffer->storeBlock (c - 1, stored);
        buffer->storeBlock (c, first);
        currentBlock = c + 1;
    }

    {
        const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
        // Set before the slots are released, so that a session locking them next finds the claim.
        // currentBlock is c when the stream was advanced and c + 1 when it was delayed.
        buffer->setMark (currentBlock, true);
    }
    started = true;
    unlockRange (c - 1, heldEnd);
    // The end is exclusive: it covers only c - 1 when block c is being carried, and both blocks
    // when c was stored.
    buffer->notifySamplesWritten (c - 1, juce::jmax (c - 1, currentBlock));
}

void OutputBuffer::WriteSession::storeCarried (Block& block)
{
    if (carriedAudio != nullptr && carriedAudio->getNumSamples() > 0)
    {
        // The carried length t stays the same for the whole session. With B = 1000 and t = 30, the
        // stored block is the 30 carried samples plus the first 970 of block, and its last 30
        // become the next carry. Those are copied out first, because the shift overwrites them.
        const auto t = carriedAudio->getNumSamples();
        auto next = std::make_unique<juce::AudioBuffer<float>> (C, t);
        next->clear();
        fillFrom (*next, 0, block.audio, block.audio.getNumSamples() - t, t, C);
        shiftTowardsEnd (block.audio, t);
        block.audio.setNotClear();
        fillFrom (block.audio, 0, *carriedAudio, 0, t, C);
        carriedAudio = std::move (next);
    }
    if (carriedBlock != nullptr)
    {
        // Present only when the stream was advanced. The swap gives this block the previous call's
        // points and marks and keeps its own for the next, so they trail by one block just as the
        // audio does.
        block.pitchPoints.swapWith (carriedBlock->pitchPoints);
        block.phonemeMarks.swapWith (carriedBlock->phonemeMarks);
    }
    buffer->moveBlockIn (currentBlock, block);
}

OutputBuffer::WriteSession::WriteResult OutputBuffer::WriteSession::writeNext (Block& block, int budgetMs)
{
    const auto c = currentBlock;

    // Another session is about to store right after this one: wait for it to move on or to be
    // dropped, but only within the budget, so that the scheduler thread stays free to drop it.
    for (;;)
    {
        bool blocked;
        {
            const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
            // If c + 1 is claimed, storing c would move this session's mark onto a block that
            // another one holds. On busy, block has not been touched, so the caller can pass it
            // again.
            blocked = buffer->isMarkSet (c + 1);
        }
        if (! blocked)
            break;
        if (! waitWithinBudget (budgetMs))
            return WriteResult::busy;
    }

    const auto e = lockRange (c - 1, c + 1);
    bool ownsMark = false;
    {
        const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
        // The mark may have been cleared while waiting, or the range may stop short of c. Either
        // ends the session. Clearing c and claiming c + 1 happen under one hold of marksLock, so
        // no other session can see a gap between them.
        ownsMark = c < e && buffer->isMarkSet (c);
        buffer->setMark (c, false);
        if (ownsMark)
            buffer->setMark (c + 1, true);
    }

    if (ownsMark)
    {
        storeCarried (block);
        currentBlock = c + 1;
        unlockRange (c - 1, e);
        buffer->notifySamplesWritten (c, c + 1);
        return WriteResult::stored;
    }

    wakeSessions();
    unlockRange (c - 1, e);
    finished = true;
    return WriteResult::ended;
}

bool OutputBuffer::WriteSession::writeNext (Block& block)
{
    for (;;)
    {
        const auto result = writeNext (block, 1000);
        if (result != WriteResult::busy)
            return result == WriteResult::stored;
    }
}

bool OutputBuffer::WriteSession::end (Block& last, juce::OwnedArray<Block>& trailing, bool& finishedOut, int budgetMs)
{
    const auto c = currentBlock;
    for (;;)
    {
        // Covers the block before, the last block and one slot for each trailing block. The lock
        // may come back shorter, and then only the blocks actually held are merged.
        const auto e = lockRange (c - 1, juce::jmax (c + trailing.size() + 1, c - 1));
        bool free = true;
        {
            const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
            // Starts at c + 1 because the mark on c is this session's own. Any other mark in the
            // range means another session is writing where the tail would go.
            for (int i = c + 1; i < e; ++i)
                free = free && ! buffer->isMarkSet (i);
        }

        if (free)
        {
            finishedOut = ! endInRange (last, trailing, e);
            return true;
        }

        unlockRange (c - 1, e);
        if (! waitWithinBudget (budgetMs))
        {
            finishedOut = false;
            return false;
        }
    }
}

bool OutputBuffer::WriteSession::endBlocking (Block& last, juce::OwnedArray<Block>& trailing)
{
    bool endedWithoutWriting = false;
    // Each round that runs out of budget leaves last and trailing unchanged, so the same arguments
    // can be passed again.
    while (! end (last, trailing, endedWithoutWriting, 1000))
    {
    }
    return ! endedWithoutWriting;
}

bool OutputBuffer::WriteSession::endInRange (Block& last, juce::OwnedArray<Block>& trailing, int heldEnd)
{
    const auto c = currentBlock;
    bool lost;
    {
        const juce::SpinLock::ScopedLockType marks (buffer->marksLock);
        lost = ! buffer->isMarkSet (c);
        buffer->setMark (c, false);
    }
    wakeSessions();
    finished = true;

    // Counts the held blocks from c on. With one, only last is stored and there is no room to
    // blend; with more, the rest hold the old audio that the tail is merged into.
    const auto k = heldEnd - c;
    if (k <= 0 || lost)
    {
        unlockRange (c - 1, heldEnd);
        return false;
    }

    storeCarried (last);
    if (k == 1)
    {
        unlockRange (c - 1, heldEnd);
        buffer->notifySamplesWritten (c, c + 1);
        return true;
    }

    mergeTrailing (trailing, k);
    unlockRange (c - 1, heldEnd);
    buffer->notifySamplesWritten (c, juce::jmax (c, currentBlock + 1));
    return true;
}

void OutputBuffer::WriteSession::mergeTrailing (juce::OwnedArray<Block>& trailing, int heldBlocks)
{
    const auto c = currentBlock;
    const auto newBlocks = heldBlocks - 1;
    juce::AudioBuffer<float> newAudio (C, newBlocks * B);
    newAudio.clear();
    newAudio.setNotClear();

    float lowest = 0.0f;
    // Zero stands for no pitch yet and does not lower a value already found. Both the trailing
    // blocks and the stored ones are fed in, so the search range suits the lower of the two.
    const auto lowerPitch = [&lowest] (float p) {
        if (lowest == 0.0f)
            lowest = p;
        else if (p != 0.0f)
            lowest = juce::jmin (lowest, p);
    };

    for (int i = 0; i < newBlocks && i < trailing.size(); ++i)
    {
        fillFrom (newAudio, i * B, trailing[i]->audio, 0, B, C);
        lowerPitch (trailing[i]->getLowestPitch());
    }

    int oldBlocks = newBlocks;
    // Null only for a session that started at block 0; spliceStart sets it in both branches, if
    // only to an empty buffer.
    if (carriedAudio != nullptr)
    {
        const auto t = carriedAudio->getNumSamples();
        currentBlock = c + 1;
        juce::AudioBuffer<float> completed (C, B);
        completed.clear();
        fillFrom (completed, 0, *carriedAudio, 0, t, C);
        // Block c + 1 is made up of the carried t samples and the first B - t trailing ones. With
        // B = 1000, t = 30 and four held blocks, 970 of 3000 new samples go here, 2030 are left,
        // and two old blocks remain to merge with.
        fillFrom (completed, t, newAudio, 0, B - t, C);

        juce::AudioBuffer<float> rest (C, juce::jmax (0, newAudio.getNumSamples() - (B - t)));
        rest.clear();
        fillFrom (rest, 0, newAudio, B - t, rest.getNumSamples(), C);
        newAudio = std::move (rest);

        if (carriedBlock != nullptr)
        {
            carriedBlock->audio = std::move (completed);
            buffer->storeBlock (currentBlock, *carriedBlock);
        }
        else
        {
            buffer->storeAudio (currentBlock, completed);
        }
        oldBlocks = heldBlocks - 2;
    }

    juce::AudioBuffer<float> oldAudio (C, juce::jmax (0, oldBlocks) * B);
    oldAudio.clear();
    oldAudio.setNotClear();
    for (int i = 0; i < oldBlocks; ++i)
    {
        Block stored;
        // Reading starts after currentBlock, which has already been written with new audio, so
        // only old blocks are loaded.
        buffer->loadBlock (currentBlock + 1 + i, stored);
        fillFrom (oldAudio, i * B, stored.audio, 0, B, C);
        lowerPitch (stored.getLowestPitch());
    }

    // The floor also covers the case where no pitch was found, and avoids a division by zero. At R
    // = 44100 a lowest pitch of 100 gives a range of 264 samples, and the floor gives 2646.
    if (lowest <= 10.0f)
        lowest = 10.0f;
    const auto searchRange = (int) ((float) R / lowest * 0.6f);

    const auto spliced = spliceTail (oldAudio, newAudio, searchRange, N);
    juce::AudioBuffer<float> piece (C, B);
    // spliceTail leaves its result in oldAudio. Blocks are rewritten up to the one holding the
    // last blended sample: 1500 spliced samples with B = 1000 rewrite two blocks, and later ones
    // keep the old audio. currentBlock ends on the last block written, which endInRange relies on
    // for its notification.
    for (int i = 0; i * B < spliced; ++i)
    {
        piece.clear();
        fillFrom (piece, 0, oldAudio, i * B, B, C);
        buffer->storeAudio (currentBlock + 1, piece);
        currentBlock += 1;
    }
}

int OutputBuffer::WriteSession::spliceTail (juce::AudioBuffer<float>& oldAudio, const juce::AudioBuffer<float>& newAudio,
                                            int searchRange, int window)
{
    const auto L = juce::jmin (oldAudio.getNumSamples(), newAudio.getNumSamples());
    if (L <= 0)
        return 0;

    const auto v = juce::jmin (window, L / 2);
    const auto w = L / 2;
    if (v <= 0)
        return 0;
    const auto a = searchRange > 0 ? searchRange : v / 2;

    const auto oldSamples = channelZero (oldAudio), newSamples = channelZero (newAudio);
    const auto oldAt = [&] (int i) { return sampleOf (oldSamples, i); };
    const auto newAt = [&] (int i) { return sampleOf (newSamples, i); };


    // The split point: where the two match best over v samples, trying ten shifts.
    int D = w;
    float E = 1e9f;
    std::vector<float> cumulative ((size_t) L + 1);
    for (int trial = 0; trial < 10; ++trial)
    {
        const auto s = (int) (trial / 10.0 * a);
        float sum = 0.0f;
        for (int i = 0; i < L - s; ++i)
        {
            sum += std::abs (oldAt (i) - newAt (i + s));
            // With running sums, the mean difference over v samples takes one subtraction per
            // position instead of a loop. The limit in the scan below keeps i + v under L - 2a,
            // inside what this trial has filled, since s is less than a.
            cumulative[(size_t) i] = sum;
        }
        for (int i = w; i < L - v - 2 * a; ++i)
        {
            // The tiny term falls as i grows, so among equally good places the later one wins and
            // more of the new audio is kept.
            const auto F = (cumulative[(size_t) (i + v)] - cumulative[(size_t) i]) / (float) v
                           - (float) i / (float) L * 0.00001f;
            if (F < E)
            {
                D = i;
                E = F;
            }
        }
    }

    // The lag at the split point: a local minimum of the normalised difference.
    auto H = juce::jmin (v, D - v), I = juce::jmin (v, L - D - v);
    if (searchRange > 0)
    {
        H = juce::jmin (H, searchRange);
        I = juce::jmin (I, searchRange);
    }

    int M = 0;
    if (H + I > 1)
    {
        std::vector<double> G;
        for (int lag = -H; lag < I; ++lag)
        {
            float sum = 0.0f, peak = 0.0f;
            for (int q = 0; q < v; ++q)
            {
                const auto x = newAt (D + q), y = oldAt (D + q + lag);
                sum += std::abs (x - y);
                peak = juce::jmax (peak, std::abs (x), std::abs (y));
            }
            // Where both stretches are silent this is 0 / 0, and comparisons with the resulting
            // NaN are false, so that lag cannot be chosen.
            auto g = (double) (sum / (float) v / peak);
            if (searchRange <= 0)
                g -= 0.1 * std::exp (-0.00001 * (double) lag * (double) lag);
            G.push_back (g);
        }
        double best = std::numeric_limits<double>::infinity();
        for (int i = 1; i + 1 < (int) G.size(); ++i)
        {
            // The first and last lag have only one neighbour and are never taken. If there is no
            // local minimum, M stays 0 and the new audio is not bent.
            if (G[(size_t) i] < G[(size_t) i - 1] && G[(size_t) i] < G[(size_t) i + 1] && G[(size_t) i] < best)
            {
                best = G[(size_t) i];
                M = i - H;
            }
        }
    }

    // New audio from the split point matches old audio M samples later, so the join moves there.
    D += M;
    const auto T = D + v;
    const auto channels = juce::jmin (oldAudio.getNumChannels(), newAudio.getNumChannels());

    // The new audio bent smoothly so that it meets the old audio's timing at the split point.
    juce::AudioBuffer<float> X (channels, T);
    X.clear();
    const auto O = (double) (D - 10);
    for (int ch = 0; ch < channels; ++ch)
    {
        std::vector<float> channel ((size_t) newAudio.getNumSamples());
        for (int i = 0; i < (int) channel.size(); ++i)
            channel[(size_t) i] = sampleAt (newAudio, ch, i);
        const auto channelAt = [&channel] (int i) { return sampleOf (channel, i); };
        auto* x = X.getWritePointer (ch);
        for (int l = 0; l < juce::jmin (T, 10); ++l)
            x[l] = channelAt (l);
        for (int l = 10; l < D; ++l)
        {
            const auto u = (double) (l - 10);
            const auto u2 = (double) (float) (u * u);
            // A cubic offset that runs from 0 at l = 10 to -M at l = D, level at both ends, so
            // speed does not jump. With D = 1010 and M = 20, the middle, l = 510, reads position
            // 500. From D on the plain shift by M takes over.
            const auto S = (float) ((double) l + 2.0 * M / (O * O * O) * u2 * u - 3.0 * M / (O * O) * u2);
            const auto i0 = (int) S;
            const auto f = S - (float) i0;
            float value = 0.0f;
            for (int m = -3; m <= 4; ++m)
                value += (float) kernel (std::abs ((double) m - (double) f)) * channelAt (i0 + m);
            x[l] = value;
        }
        for (int l = juce::jmax (D, 0); l < T; ++l)
            x[l] = channelAt (l - M);
    }

    // Blend: the old audio fades in after the split point, the bent new audio out.
    const auto step = 1.0f / (float) v;
    if (! oldAudio.hasBeenCleared())
    {
        for (int ch = 0; ch < oldAudio.getNumChannels(); ++ch)
        {
            auto* y = oldAudio.getWritePointer (ch);
            float gain = 0.0f;
            // From D the old audio rises from zero while the bent audio falls from one over the
            // same v samples. Everything before D is overwritten below, and everything from T on
            // stays as it was.
            for (int q = 0; q < v; ++q, gain += step)
                y[D + q] *= gain;
        }
    }
    else
    {
        oldAudio.clear();
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* y = oldAudio.getWritePointer (ch);
        const auto* x = X.getReadPointer (ch);
        for (int l = 0; l < D; ++l)
            y[l] = x[l];
        float gain = 1.0f;
        for (int q = 0; q < v; ++q, gain -= step)
            y[D + q] += x[D + q] * gain;
    }
    oldAudio.setNotClear();
    return T;
}
} // namespace LRS
