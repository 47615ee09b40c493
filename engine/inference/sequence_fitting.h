#pragma once
// Output fitting shared by the per-frame modules: the output keeps one frame per input frame,
// reusing frames of the right size and replacing the others.

#include "engine/inference/component.h"

namespace hnni {

// Frame i of out gets `size` elements from maker: appended when missing, replaced when null
// or of another size, reused otherwise.
void fit_frame(sequence& out, std::size_t i, int size, backend* maker);
// Destroys frames beyond count from the back.
void truncate_frames(sequence& out, std::size_t count);
// out gets exactly count frames of `size` elements.
void fit_frames(sequence& out, std::size_t count, int size, backend* maker);

// The list holds exactly n vectors of m elements: surplus entries are destroyed from the back,
// missing, null or wrongly sized entries become new vectors from maker (not zero-filled), and
// entries of the right size keep their contents.
void resize_vector_list(std::vector<std::unique_ptr<vector>>& list, backend* maker, int n, int m);

// Throws shape_error unless v has exactly `expected` elements.
void require_size(const vector& v, int expected, const char* what);

} // namespace hnni
