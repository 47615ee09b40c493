// The note area's bars in the order of their notes (bar i shows note i), kept in chunks: a bar put
// in or taken out anywhere moves a bounded run of its neighbours, so a change of many notes of a
// large group costs in proportion to the notes changed.
#pragma once

#include "model/ChunkedSequence.h"
#include "ui/trackeditor/NoteBar.h"

#include <memory>
#include <vector>

class NoteBarList
{
public:
    int size() const noexcept { return (int) bars.size(); }
    bool isEmpty() const noexcept { return bars.empty(); }

    // Null out of range: the area asks for the bars of indices it is told of.
    NoteBar* operator[] (int index) const { return index >= 0 && index < size() ? bars[(size_t) index].get() : nullptr; }

    NoteBar* insert (int index, std::unique_ptr<NoteBar> bar)
    {
        auto* added = bar.get();
        bars.insert ((size_t) index, std::move (bar));
        return added;
    }

    std::unique_ptr<NoteBar> take (int index)
    {
        size_t work = 0;
        return bars.erase ((size_t) index, work);
    }

    void move (int from, int to) { bars.insert ((size_t) to, take (from)); }

    // A walk of the bars: for a user's action on one bar.
    int indexOf (const NoteBar* bar) const
    {
        int index = 0, found = -1;
        bars.visitFrom (0, [&] (const std::unique_ptr<NoteBar>& each) {
            if (each.get() == bar)
                found = index;
            ++index;
            return found < 0;
        });
        return found;
    }

    // Every bar, in order, leaving the list empty.
    std::vector<std::unique_ptr<NoteBar>> release() { return bars.release(); }

    // Every bar in order, in one walk of the chunks (an index at a time would descend the
    // counting tree for each).
    std::vector<NoteBar*> all() const
    {
        std::vector<NoteBar*> every;
        every.reserve (bars.size());
        bars.visitFrom (0, [&] (const std::unique_ptr<NoteBar>& each) {
            every.push_back (each.get());
            return true;
        });
        return every;
    }

private:
    ChunkedSequence<std::unique_ptr<NoteBar>> bars;
};
