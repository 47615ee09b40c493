#pragma once
// The per-frame inputs of a note being unfolded by the pitch models: the note code followed
// by the code of the frame's relative position within the note.

#include "engine/inference/component.h"

#include <vector>

namespace qlslab {

class scalar_encoder;

// inputs gets n frames; position_code is scratch kept by the caller to avoid allocating.
void fill_note_frame_inputs(hnni::sequence& inputs, hnni::backend* maker, scalar_encoder& positions,
                            const hnni::vector& note_code, int n, std::vector<float>& position_code);

} // namespace qlslab
