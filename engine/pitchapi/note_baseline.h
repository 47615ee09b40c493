#pragma once
// The pitch curve that follows from the notes alone: smooth steps between notes with an
// overshoot bump on each side, straight ramps across rests, raised-cosine cross-fades between
// neighbouring transitions, and the notes' vibrato. Stateless; any thread.

#include "engine/generators/pitch/f0_note.h"

#include <cstdint>
#include <vector>

namespace qlx {

// N values, frame k at time k·frame_period after the first note's onset; frames < 1 takes the
// notes' total duration.
std::vector<float> note_baseline_curve(const std::vector<api::f0_note>& notes, bool vibrato, std::int32_t frames,
                                       double frame_period);
void add_note_vibrato(std::vector<float>& curve, const std::vector<api::f0_note>& notes, double frame_period);

} // namespace qlx
