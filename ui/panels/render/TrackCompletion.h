// How much of each track and of the whole project is rendered, read from the render state's job
// managers. A group's flags are copied again only when its manager says they changed, and are
// kept as packed words, so a tick over a large project that is not rendering costs next to
// nothing and one that is costs only the groups that moved. Message thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace LRS
{
class JobManager;
class ProjectManager;
} // namespace LRS

class TrackCompletion
{
public:
    // One flag per render segment, packed 64 to a word.
    struct Flags
    {
        std::vector<uint64_t> words;
        int size = 0;

        bool operator[] (int index) const { return ((words[(size_t) index >> 6] >> (index & 63)) & 1u) != 0; }
        int countSet() const;
        // The runs [start, end) of set flags, in order.
        std::vector<std::pair<int, int>> getRuns() const;
    };

    // Reads every track's managers; false when nothing changed since the last call.
    bool refresh (LRS::ProjectManager* manager);
    void clear() { tracks.clear(); }

    // Per track in project order: a segment is complete when every group has it rendered, a
    // group shorter than the longest counting as complete beyond its end. Null for a track the
    // manager holds no state for.
    const Flags* getTrackFlags (int trackIndex) const;
    // The complete share of the track; 1 when it has nothing to render.
    double getTrackProgress (int trackIndex) const;
    // The rendered share of all flags of all groups of all tracks; 1 when there are none.
    double getProjectProgress() const;

private:
    struct Group
    {
        const LRS::JobManager* manager = nullptr;
        uint32_t revision = 0;
        Flags flags;
        int numSet = 0;
    };
    struct Track
    {
        bool hasState = false;
        std::vector<Group> groups;
        Flags merged;
        int mergedSet = 0;
    };

    static void copyFlags (const LRS::JobManager& manager, Flags& into);
    static void merge (Track& track);

    std::vector<Track> tracks;
    int64_t totalSet = 0, totalFlags = 0;
};
