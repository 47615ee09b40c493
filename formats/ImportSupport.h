// Shared steps of the foreign-score importers: a fresh project to fill, the default marks and
// track a score without them gets, and conversions of file positions to blicks that hostile
// values cannot overflow.
#pragma once

#include "model/Project.h"

#include <memory>
#include <vector>

namespace ImportSupport
{
// Positions and lengths read from foreign files stay within +-2^60 blicks, so that sums of a
// few of them never overflow.
constexpr int64_t blickLimit = int64_t { 1 } << 60;

int64_t clampBlick (double blicks);
// ticks x blicksPerTick, saturated to the blick limit.
int64_t ticksToBlicks (int64_t ticks, int64_t blicksPerTick);
int64_t ticksToBlicks (double ticks, double blicksPerTick);

// Base-10 integer after optional leading white space and sign, up to the first other character;
// 0 without digits, saturated to the type's range.
int64_t parseInt64 (const juce::String& text);
int32_t parseInt32 (const juce::String& text);

// An empty project (no marks, no tracks) that, as a default project, has instant mode enabled.
std::unique_ptr<Project> createProject();

// Adds the mark unless its measure, numerator or denominator is out of range (or the time axis
// refuses it); true when added. Not undoable.
bool addMeasureMark (TimeAxis& axis, int32_t measure, int32_t numerator, int32_t denominator);

// A time signature as scores that count time, not measures, give it: from a position on.
struct TimeSignatureAt
{
    int64_t blick = 0;
    int32_t numerator = 4, denominator = 4;
};

// Adds to a time axis without measure marks a mark for each signature, in the order given
// (ascending positions), at the
// measure its position falls in, counting the measures of the signatures before it (4/4 before
// the first). One falling inside the measure of the signature before it is refused, as a second
// mark at that measure; so is one the time axis refuses, and the measures after it are counted
// on in the signature before. Time linear in the number of signatures, however many there are.
// Not undoable.
void addTimeSignatures (TimeAxis& axis, const std::vector<TimeSignatureAt>& signatures);

// Runs read with a function that takes each note it makes, in the order of the file, and hands
// them to the group once all are read: files from elsewhere need not store notes in order, and
// placing each at its sorted place as it came would shift every note after it. Equal notes keep
// the order of the file, after the equal notes the group holds already.
template <typename Read>
void loadNotes (NoteGroup& group, Read&& read)
{
    std::vector<std::unique_ptr<Note>> notes;
    read ([&notes] (std::unique_ptr<Note> note) { notes.push_back (std::move (note)); });
    group.loadNotes (std::move (notes));
}

// 120 quarters per minute at 0 and 4/4 from measure 0 where the score set none; with
// withTrack, one default track when it has none. Not undoable.
void addMissingDefaults (Project& project, bool withTrack);
} // namespace ImportSupport
