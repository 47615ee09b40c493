// A note group's pitch range, mean pitch and end, for its previews. The first use scans the notes;
// after that the measure follows the summaries of the group's changes, counting again only the
// notes a change names, so that one note's edit costs one note however many the group holds. The
// previews of one group placed many times share one. Message thread only.
#pragma once

#include "model/NoteGroupNotesChanged.h"
#include "model/PointerTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class NoteRangeMeasure
{
public:
    struct Range
    {
        int highest = 0, lowest = 256, mean = 0;
        // The latest note end, not the last onset's: an earlier note may be longer. The times of
        // a note being edited are those the edit gave it so far.
        int64_t end = 0;
    };

    explicit NoteRangeMeasure (const NoteGroup& g) : group (g) {}

    // The range of the notes as they are now, as far as the measure was told of their changes.
    const Range& get();

    // Follows a change of the group's notes, heard while the notes it names are alive: counts
    // again the notes it added, edited or moved and forgets those it removed. Hearing one change
    // twice counts nothing twice. A change naming more notes than the group holds is measured by
    // a scan.
    void follow (const NoteGroup::EventNotesChanged& change);
    // Forgets what was counted: the next use scans the notes, for an owner that hears of no
    // change of them.
    void notesChanged();

    // How often the notes were scanned: lets a view check that its previews share one scan.
    int getNumScans() const noexcept { return scans; }
    // Notes counted by the scans and the changes followed by every measure: what answering
    // changes of notes cost.
    static uint64_t getNotesScanned() noexcept;

private:
    struct Counted
    {
        int pitch;
        int64_t end;
    };

    void scan();
    void count (const Note& note);
    void forget (const Note& note);
    void withdraw (const Counted& counted);
    int64_t latestEnd();
    void rebuildEnds();

    const NoteGroup& group;
    bool scanned = false;
    // What was last counted of each note, so that a change takes back exactly what it had added.
    PointerTable<const Note*, Counted> counts;
    std::map<int, int> notesAtPitch;
    // Every end counted, with its note, as a max-heap in one block: an edit of many notes pushes
    // one entry each instead of a node of a tree per distinct end spread through memory. An entry
    // stands while its note still counts that end; one that no longer does is dropped when it
    // comes to the top, and the heap is made anew from the counts once such entries outnumber them.
    std::vector<std::pair<int64_t, const Note*>> ends;
    int64_t pitchSum = 0;
    std::optional<Range> range; // worked out from the counts at the first use after a change
    int scans = 0;
};
