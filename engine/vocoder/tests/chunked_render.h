#pragma once
// Renders raw feature frames through a pipeline in chunks of the given sizes (the last one
// final) and returns the mixed samples end to end; counts the allocations of steady steps.

#include "engine/signal/tests/allocation_count.h"
#include "engine/vocoder/intern/pipeline_kinds.h"
#include "engine/vocoder/tests/nhv_fixture.h"
#include "engine/vocoder/tests/stage_test_support.h"

#include <cstddef>
#include <vector>

namespace vocoder_test {

// `offsets` (one Rd offset per frame) and `spectra` (a count per spectrum type, the callback
// is given only with it) may be null.
inline std::vector<float> render_mix(nhv::pipeline& p, const std::vector<std::vector<float>>& frames,
                                     const std::vector<int>& chunks, const float* offsets = nullptr,
                                     std::vector<int>* spectra = nullptr)
{
    nhv::spectrum_callback count_spectra;
    if (spectra != nullptr)
        count_spectra = [spectra](float*, int, nhv::spectrum_type t) { ++(*spectra)[static_cast<std::size_t>(t)]; };
    std::vector<float> all;
    std::size_t at = 0;
    hnni::sequence out;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const auto end = at + static_cast<std::size_t>(chunks[c]);
        std::vector<std::vector<float>> part(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                             frames.begin() + static_cast<std::ptrdiff_t>(end));
        p.proc(&out, nullptr, nullptr, stage_test::vectors(part, c + 1 == chunks.size()),
               offsets != nullptr ? offsets + at : nullptr, count_spectra);
        at = end;
        for (const auto& v : out.frames) {
            const auto f = v->to_floats();
            all.insert(all.end(), f.begin(), f.end());
        }
    }
    return all;
}

// Allocations made by the pipeline's steps on blocks of four frames, counted once 50 blocks
// have warmed it up; every spectrum goes to a callback, as the engine's vocoder module asks.
inline long allocations_of_warm_steps(nhv::pipeline& p, bool with_offsets)
{
    const auto frames = feature_frames(400, 0.1f);
    const std::vector<float> offsets{-0.4f, -0.1f, 0.2f, 0.5f};
    const nhv::spectrum_callback on_spectrum = [](float* values, int count, nhv::spectrum_type) {
        values[count - 1] *= 0.5f;
    };
    hnni::sequence out, out_h, out_n;
    long allocations = 0;
    for (std::size_t at = 0; at + 4 <= frames.size(); at += 4) {
        const auto in = stage_test::vectors({frames.begin() + at, frames.begin() + at + 4}, false);
        const signal_test::allocation_counter counter;
        p.proc(&out, &out_h, &out_n, in, with_offsets ? offsets.data() : nullptr, on_spectrum);
        if (at >= 200)
            allocations += counter.count();
    }
    return allocations;
}

} // namespace vocoder_test
