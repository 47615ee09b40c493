// A note group's pitch range and end, measured at the first use after a change of its notes.
// The previews of one group placed many times share one, so that they scan its notes once and
// not once each. Message thread only.
#pragma once

#include <cstdint>
#include <optional>

class NoteGroup;

class NoteRangeMeasure
{
public:
    struct Range
    {
        int highest = 0, lowest = 256, mean = 0;
        int64_t end = 0; // the latest note end, not the last onset's: an earlier note may be longer
    };

    explicit NoteRangeMeasure (const NoteGroup& g) : group (g) {}

    // The range, measured now unless it was since the last change of the notes.
    const Range& get();
    // The range measured now, kept for the uses that follow.
    const Range& measureAfresh();
    // The owner tells of every change of the notes.
    void notesChanged() { range.reset(); }

    // How often the notes were scanned: lets a view check that its previews share one scan.
    int getNumScans() const noexcept { return scans; }
    // Notes stepped over by the scans of every measure: what answering changes of notes cost.
    static uint64_t getNotesScanned() noexcept;

private:
    const NoteGroup& group;
    std::optional<Range> range;
    int scans = 0;
};
