/*
 * Gives the block tests one route from a node description to a live component: load serializes the
 * node, runs it through a real loader and returns the result with everything it depends on. Tests
 * then reach the concrete class through as, and use the frame helpers to make repeatable input and
 * compare output.
 */
#pragma once
// Loading zoo nodes and moving frames in and out of the blocks, for the block tests.

#include "engine/inference/backend_eigen.h"
#include "engine/inference/backend_fallback.h"
#include "engine/inference/component.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/tests/test_support.h"
#include "engine/models/blocks/registry/block_tags.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace blocks_test {

using modelimage::make_node;
using modelimage::node;
using modelimage::words;

using inference_test::frames_of;
using inference_test::make_backend;
using inference_test::make_sequence;
using inference_test::make_vector;

// Members are destroyed in reverse order, so root goes before the pool and the pool before the
// backend it was built on. Keep this order when adding fields.
struct loaded {
    std::unique_ptr<hnni::backend> backend;
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;
    int error = 0;

    // Throws for a null root too, since dynamic_cast of null gives null; a test whose node was
    // refused fails here instead of dereferencing null.
    template <typename T>
    T& as() const
    {
        auto* typed = dynamic_cast<T*>(root.get());
        if (typed == nullptr)
            throw std::runtime_error("model root of another type");
        return *typed;
    }
};

// A refused node is not a test failure by itself: root stays null and error holds the loader's
// code, so tests of damaged nodes can check for it. The loader and the image bytes are gone on
// return.
inline loaded load(const node& n, const std::string& backend_name = "fallback")
{
    loaded m;
    m.backend = make_backend(backend_name);
    m.pool = std::make_unique<hnni::parameter_pool>(m.backend.get());
    hnni::loader loader(*m.pool);
    qlslab::register_block_tags(loader);
    const auto image = modelimage::image(n);
    m.root = loader.load(image.data(), static_cast<int>(image.size()));
    m.error = m.root ? 0 : loader.error();
    return m;
}

// count frames of width values, deterministic and different from frame to frame.
inline std::vector<std::vector<float>> wave_frames(int count, int width, float salt = 0.0f)
{
    std::vector<std::vector<float>> frames;
    for (int t = 0; t < count; ++t) {
        std::vector<float> f;
        // Values stay within 0.8 of zero; with no salt, frame 0 holds 0 at index 0 and about 0.713
        // at index 1. Another salt shifts the phase and gives a second, different stream.
        for (int j = 0; j < width; ++j)
            f.push_back(0.8f * std::sin(0.37f * static_cast<float>(t) + 1.1f * static_cast<float>(j) + salt));
        frames.push_back(f);
    }
    return frames;
}

inline void expect_frames_near(const std::vector<std::vector<float>>& actual,
                               const std::vector<std::vector<float>>& expected, float tolerance)
{
    // A failed ASSERT leaves only this helper, not the calling test, but it keeps the loops from
    // indexing past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t t = 0; t < actual.size(); ++t) {
        ASSERT_EQ(actual[t].size(), expected[t].size()) << "frame " << t;
        for (std::size_t j = 0; j < actual[t].size(); ++j)
            EXPECT_NEAR(actual[t][j], expected[t][j], tolerance) << "frame " << t << " value " << j;
    }
}

} // namespace blocks_test
