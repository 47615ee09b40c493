// The arrangement's moves of the selected group references: a drag in time inside each track's
// edit bracket, finished undoably, and the move of the selection onto another track. Kept beside
// the lanes until the selection state offers these operations itself. Message thread only.
#pragma once

class ArrangementSelectionState;
class CoordinateState;
class Track;

#include <cstdint>

namespace ArrangementGroupMoves
{
// Opens the edit bracket of every selected reference that has none open.
void beginEdits (ArrangementSelectionState& selection);
// Places every edited reference at its committed offset plus delta, snapped by the state.
void moveBy (ArrangementSelectionState& selection, int64_t delta, const CoordinateState& snapping);
// Closes the brackets, undoably; the selection stays.
void finishEdits (ArrangementSelectionState& selection);
// Moves the selected further references onto the track, undoably, unless either track plays audio.
void moveToTrack (ArrangementSelectionState& selection, Track& target);

bool isInstrumental (const Track* track);
} // namespace ArrangementGroupMoves
