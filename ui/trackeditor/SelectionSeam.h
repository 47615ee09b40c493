// The operations of the track editor's selection that its views need, written over what the
// selection offers today. When the selection grows its own (clearing only the notes or only the
// points, lifting and committing points), these forward to them.
// Message thread only.
#pragma once

#include "editing/TrackInnerSelectionState.h"

namespace SelectionSeam
{
// The selected times of one curve of the selection's group (ascending); empty when the
// selection belongs to another reference.
std::vector<int64_t> selectedTimes (const TrackInnerSelectionState& selection, const NoteGroupReference* reference,
                                    const ParameterType& type);

bool hasSelectedPoints (const TrackInnerSelectionState& selection, const NoteGroupReference* reference,
                        const ParameterType& type);

// Clears the point selection only; selected notes and group references stay selected.
void clearPoints (TrackInnerSelectionState& selection, bool finishEdits);

// Clears the note selection only, first finishing open note edits when asked.
void clearNotes (TrackInnerSelectionState& selection, bool finishEdits);

// Lifts the selected points of every curve of the group as the curves' edits in progress.
void beginEdits (TrackInnerSelectionState& selection);

// Commits the lifted points (one undoable action per curve) and keeps them selected where they
// landed, timeShift blicks from where they were lifted.
void finishEdits (TrackInnerSelectionState& selection, int64_t timeShift);
} // namespace SelectionSeam
