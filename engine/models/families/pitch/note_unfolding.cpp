/*
 * Spreads one note code over its frames by pairing it with an encoded position that runs from 0 to
 * 1.
 */
#include "engine/models/families/pitch/note_unfolding.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace qlslab {

void fill_note_frame_inputs(hnni::sequence& inputs, hnni::backend* maker, scalar_encoder& positions,
                            const hnni::vector& note_code, int n, std::vector<float>& position_code)
{
    const int d = positions.output_size();
    const int e = note_code.size();
    // Each row holds the e code values followed by the d position values; n = 0 leaves no rows and
    // skips the loop.
    hnni::resize_vector_list(inputs.frames, maker, n, e + d);
    position_code.resize(static_cast<std::size_t>(std::max(d, 0)));
    for (int h = 0; h < n; ++h) {
        // A single frame sits in the middle of its note.
        const float position = n == 1 ? 0.5f : static_cast<float>(h) * (1.0f / static_cast<float>(n - 1));
        positions.encode(position_code, position);
        hnni::vector& input = *inputs.frames[static_cast<std::size_t>(h)];
        copy_elements(note_code, input, 0, e);
        for (int j = 0; j < d; ++j)
            input.set(e + j, position_code[static_cast<std::size_t>(j)]);
    }
}

} // namespace qlslab
