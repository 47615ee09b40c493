/*
 * Converts between plain float lists and the sequence types the vocoder stages take, so that tests
 * can state inputs and compare outputs as numbers. The vector helpers share one backend instance,
 * while frames takes its buffers from a pool the caller passes in.
 */
#pragma once
// Helpers shared by the stage tests: vector sequences on the portable backend, a pass-through
// module, and frame runs from plain sample lists.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/component.h"
#include "engine/vocoder/intern/records.h"

#include <vector>

namespace stage_test {

// Built on first use and shared by all callers, so vectors and modules made in different places
// belong to the same backend.
inline hnni::backend_fallback& backend()
{
    static hnni::backend_fallback b;
    return b;
}

inline hnni::sequence vectors(const std::vector<std::vector<float>>& values, bool final)
{
    hnni::sequence s;
    for (const auto& v : values) {
        s.frames.push_back(backend().new_vector(static_cast<int>(v.size()), false, false));
        for (std::size_t j = 0; j < v.size(); ++j)
            s.frames.back()->set(static_cast<int>(j), v[j]);
    }
    s.final = final;
    return s;
}

inline std::vector<std::vector<float>> values(const hnni::sequence& s)
{
    std::vector<std::vector<float>> out;
    for (const auto& v : s.frames)
        out.push_back(v->to_floats());
    return out;
}

// Copies its input frames to its output, one for one.
class pass_through : public hnni::module {
public:
    pass_through() : hnni::module(&backend()) {}
    void forward(hnni::sequence* out, const hnni::sequence& in) override
    {
        // out is emptied before in is read, so the two must not be the same sequence.
        out->frames.clear();
        for (const auto& v : in.frames)
            out->frames.push_back(v->clone());
        out->final = in.final;
    }
};

inline nhv::frmbuf_sequence frames(nhv::float_pool& pool, const std::vector<std::vector<float>>& values, bool final)
{
    nhv::frmbuf_sequence s;
    for (const auto& v : values) {
        auto h = pool.acquire();
        *h = v;
        s.data.push_back(std::move(h));
    }
    s.is_final = final;
    return s;
}

// Joins the frames without gaps: with frames of 16 samples, sample 3 of frame 2 lands at index 35.
inline std::vector<float> samples(const nhv::frmbuf_sequence& s)
{
    std::vector<float> out;
    for (const auto& h : s.data)
        out.insert(out.end(), h->begin(), h->end());
    return out;
}

} // namespace stage_test
