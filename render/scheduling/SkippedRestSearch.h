// Finds the first rest an engine skips at or after a blick of a note group, for the stretches
// one change renders again: asked in rising order, each search resumes where the last one
// stopped, so that the searches of a change walk each segment of the group once at most however
// many stretches it holds. Only for as long as the group does not change. Message thread.
#pragma once

#include "model/NoteSegmentIterator.h"

#include <functional>
#include <optional>

namespace LRS
{
class SkippedRestSearch
{
public:
    using IsSkipped = std::function<bool (const NoteSegmentIterator& rest)>;

    // Without a group there is no rest to find.
    SkippedRestSearch (const NoteGroup* group, IsSkipped isSkipped);

    // The first rest segment the predicate skips, from the segment holding the blick (group
    // blicks) on; none when the group ends first.
    std::optional<NoteSegmentIterator> from (int64_t blick);

    // Segments stepped over by the searches so far.
    uint64_t getSegmentsWalked() const noexcept { return segmentsWalked; }

private:
    struct Searched
    {
        NoteSegmentIterator start;
        std::optional<NoteSegmentIterator> found; // none: searched to the group's end
    };

    const NoteGroup* group;
    IsSkipped isSkipped;
    std::optional<Searched> last;
    uint64_t segmentsWalked = 0;
};
} // namespace LRS
