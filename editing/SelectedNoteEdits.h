// Edits of the track editor's selected notes that reach beyond one note: closing short
// silences, merging a run of notes, anchoring a curve under the notes and resetting the pitch
// drawn or generated under them. The caller opens one undo transaction first; every change goes
// through note edits or undoable curve changes, so one undo step reverts the whole operation.
// Message thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class InstantModeProcessor;
class Note;
class NoteSelectable;
class TrackInnerSelectionState;
struct ParameterType;

namespace SelectedNoteEdits
{
// Extends each selected note to the next note of its group when the silence between them is at
// most the threshold, and shortens it to that note when they overlap.
void removeShortSilences (TrackInnerSelectionState& state, int64_t threshold);

// Whether the selected notes (at least two) follow each other without gap or overlap.
bool canMergeSelectedNotes (const NoteSelectable& selection);
// Merges the selected notes into `keep`, which spans them all and sings their lyrics joined.
void mergeSelectedNotes (NoteSelectable& selection, Note& keep);

// Points that hold the curve's present shape under each selected note, `separation` blicks
// inside its ends (the editor setting "parameterPointCreationAnchorSeparation"); they become the
// selected points.
inline constexpr int64_t defaultAnchorSeparation = 88200000;
void createAnchorPoints (TrackInnerSelectionState& state, const ParameterType& type, int64_t separation = defaultAnchorSeparation);

// Clears the pitch deviation (or the instant-mode pitch) under the selected notes and resets
// their pitch transitions and vibrato (user or system attributes).
void resetSelectedNotesPitch (TrackInnerSelectionState& state);
void resetSelectedNotesInstantModePitch (TrackInnerSelectionState& state);

// The selected notes of the current group as runs of adjacent note indices (first, last), in
// ascending order.
std::vector<std::pair<int, int>> selectedNoteRuns (const TrackInnerSelectionState& state);
// Has instant mode generate the pitch under the selected notes afresh, one job per run. Not an
// edit: it opens no undo step, and the results arrive later outside the undo history.
void recomputeSelectedNotesPitch (const TrackInnerSelectionState& state, InstantModeProcessor& processor);
} // namespace SelectedNoteEdits
