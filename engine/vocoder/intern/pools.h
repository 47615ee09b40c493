#pragma once
// The pools of the vocoder: hop-sized sample frames, FFT-sized filter buffers and the
// inference-engine vectors of the source network.

#include "engine/inference/backend.h"
#include "engine/vocoder/intern/bitmap_pool.h"

#include <memory>
#include <vector>

namespace nhv {

using float_pool = bitmap_pool<std::vector<float>, 1>;
using float_handle = float_pool::handle;
using vector_pool = bitmap_pool<std::unique_ptr<hnni::vector>, 16>;
using vector_handle = vector_pool::handle;

namespace cfg {

// 64 vectors of n zeros; a returned vector is resized back to n, keeping its values.
std::shared_ptr<float_pool> create_frmbuf_pool(int n);
std::shared_ptr<float_pool> create_ltvbuf_pool(int n);
// 1024 backend vectors of n elements, contents unspecified; returned vectors keep their values.
std::shared_ptr<vector_pool> create_hnni_vec_pool(hnni::backend* backend, int n);

} // namespace cfg
} // namespace nhv
