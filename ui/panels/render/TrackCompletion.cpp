/*
 * Keeps a packed copy of the job managers' rendered-chunk flags and works out track and project
 * shares from it. A refresh walks all tracks and groups, copies flags only where the manager or
 * its revision differs, and merges a track's groups again if something in that track changed. The
 * getters read the stored results alone, so they answer as of the last refresh. A pointer from
 * getTrackFlags points into the track vector, so it must not be held across a refresh or clear.
 */
#include "ui/panels/render/TrackCompletion.h"

#include "render/scheduling/ProjectManager.h"

#include <bit>

namespace
{
// The bits of a word at or beyond a flag count: what lies past a group's end.
uint64_t bitsFrom (int size, size_t word)
{
    // For size 70, word 0 gives 0, word 1 gives bits 6 to 63 and word 2 gives all ones. The two
    // early returns keep the shift between 1 and 63, since shifting by 64 is undefined.
    const auto first = (int64_t) word * 64;
    if (size <= first)
        return ~uint64_t { 0 };
    if (size >= first + 64)
        return 0;
    return ~uint64_t { 0 } << (size - first);
}
} // namespace

int TrackCompletion::Flags::countSet() const
{
    int count = 0;
    for (auto word : words)
        count += std::popcount (word);
    return count;
}

std::vector<std::pair<int, int>> TrackCompletion::Flags::getRuns() const
{
    std::vector<std::pair<int, int>> runs;
    // Flags 0 1 1 0 1 give the runs [1, 3) and [4, 5).
    for (int i = 0; i < size;)
    {
        if (! (*this)[i])
        {
            ++i;
            continue;
        }
        auto end = i + 1;
        while (end < size && (*this)[end])
            ++end;
        runs.emplace_back (i, end);
        i = end;
    }
    return runs;
}

void TrackCompletion::copyFlags (const LRS::JobManager& manager, Flags& into)
{
    const auto flags = manager.getRenderedChunks();
    into.size = (int) flags.size();
    // Rounds up, so 65 flags take two words and none take zero. The clearing leaves the bits past
    // the size at 0, which countSet needs because it counts whole words.
    into.words.assign (((size_t) into.size + 63) / 64, 0);
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            into.words[i >> 6] |= uint64_t { 1 } << (i & 63);
}

void TrackCompletion::merge (Track& track)
{
    int size = 0;
    for (const auto& group : track.groups)
        size = std::max (size, group.flags.size);

    auto& merged = track.merged;
    merged.size = size;
    // Starts from all ones because the groups are combined with AND. A group of 3 flags beside one
    // of 70 contributes ones from bit 3 on, so it never holds back the longer one.
    merged.words.assign (((size_t) size + 63) / 64, ~uint64_t { 0 });
    for (const auto& group : track.groups)
        for (size_t w = 0; w < merged.words.size(); ++w)
            merged.words[w] &= (w < group.flags.words.size() ? group.flags.words[w] : 0) | bitsFrom (group.flags.size, w);
    // The groups' padding also set bits past the merged size; they must go before counting. For
    // size 70 only bits 0 to 5 of the second word survive.
    if (! merged.words.empty() && (size & 63) != 0)
        merged.words.back() &= ~bitsFrom (size, merged.words.size() - 1);
    track.mergedSet = merged.countSet();
}

bool TrackCompletion::refresh (LRS::ProjectManager* manager)
{
    const auto numTracks = manager != nullptr ? manager->getNumTracks() : 0;
    bool anyChange = (int) tracks.size() != numTracks;
    tracks.resize ((size_t) numTracks);

    totalSet = totalFlags = 0;
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        const auto* state = manager->getTrack (t);
        const auto numGroups = state != nullptr ? state->getNumGroupManagers() : 0;
        // A group that disappears moves no revision, so the count is compared too; otherwise the
        // old merge would stay.
        bool changed = track.hasState != (state != nullptr) || (int) track.groups.size() != numGroups;
        track.hasState = state != nullptr;
        track.groups.resize ((size_t) numGroups);

        for (int g = 0; g < numGroups; ++g)
        {
            auto& group = track.groups[(size_t) g];
            const auto* jobs = state->getGroupManager (g);
            const auto revision = jobs != nullptr ? jobs->getRenderedChunksRevision() : 0;
            // The manager is compared as well because two managers can have equal revisions.
            if (jobs != group.manager || revision != group.revision)
            {
                group.manager = jobs;
                group.revision = revision;
                if (jobs != nullptr)
                    copyFlags (*jobs, group.flags);
                else
                    group.flags = {};
                group.numSet = group.flags.countSet();
                changed = true;
            }
            totalSet += group.numSet;
            totalFlags += group.flags.size;
        }
        if (changed)
            merge (track);
        anyChange = anyChange || changed;
    }
    return anyChange;
}

const TrackCompletion::Flags* TrackCompletion::getTrackFlags (int trackIndex) const
{
    // Also catches the -1 that a row passes for a track it cannot find.
    if (trackIndex < 0 || trackIndex >= (int) tracks.size() || ! tracks[(size_t) trackIndex].hasState)
        return nullptr;
    return &tracks[(size_t) trackIndex].merged;
}

double TrackCompletion::getTrackProgress (int trackIndex) const
{
    const auto* flags = getTrackFlags (trackIndex);
    if (flags == nullptr)
        return 0.0;
    return flags->size > 0 ? (double) tracks[(size_t) trackIndex].mergedSet / flags->size : 1.0;
}

double TrackCompletion::getProjectProgress() const
{
    // Weighted by flags, not by track: 300 of 300 in one group and 0 of 100 in another give 0.75.
    return totalFlags > 0 ? (double) totalSet / (double) totalFlags : 1.0;
}
