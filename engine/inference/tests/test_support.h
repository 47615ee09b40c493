/*
 * Converts between plain float lists and the library's vectors, matrices and sequences, so tests
 * can write input and expected output as literals. make_sequence builds its frames with
 * make_vector, and expect_frames_near hands each frame to expect_near. Objects are created through
 * the backend given, so one test body can serve both backends.
 */
#pragma once
// Small helpers shared by the inference tests.

#include "engine/inference/backend.h"
#include "engine/inference/backend_eigen.h"
#include "engine/inference/backend_fallback.h"
#include "engine/inference/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace inference_test {

inline std::unique_ptr<hnni::vector> make_vector(hnni::backend& b, const std::vector<float>& values)
{
    auto v = b.new_vector(static_cast<int>(values.size()), false, false);
    for (std::size_t i = 0; i < values.size(); ++i)
        v->set(static_cast<int>(i), values[i]);
    return v;
}

// Dense matrix from values given row by row.
inline std::unique_ptr<hnni::matrix_dense> make_dense(hnni::backend& b, int rows, int cols,
                                                      const std::vector<float>& row_major)
{
    auto m = b.new_matrix_dense(rows, cols, false, false);
    // row_major must hold rows × cols values: element (1, 2) of a 2 × 3 matrix is read from index
    // 1 × 3 + 2 = 5. Going through set() leaves the storage order to the matrix.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m->set(i, j, row_major[static_cast<std::size_t>(i * cols + j)]);
    return m;
}

inline hnni::sequence make_sequence(hnni::backend& b, const std::vector<std::vector<float>>& frames, bool final)
{
    hnni::sequence s;
    for (const auto& f : frames)
        s.frames.push_back(make_vector(b, f));
    s.final = final;
    return s;
}

inline std::vector<std::vector<float>> frames_of(const hnni::sequence& s)
{
    std::vector<std::vector<float>> result;
    for (const auto& f : s.frames)
        result.push_back(f->to_floats());
    return result;
}

inline void expect_near(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
{
    // Keeps the loop within both lists. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

inline void expect_frames_near(const hnni::sequence& actual, const std::vector<std::vector<float>>& expected,
                               float tolerance)
{
    ASSERT_EQ(actual.frames.size(), expected.size());
    for (std::size_t t = 0; t < expected.size(); ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        expect_near(actual.frames[t]->to_floats(), expected[t], tolerance);
    }
}

// The two backends of this library, for tests that run on both.
inline std::unique_ptr<hnni::backend> make_backend(const std::string& name)
{
    // Any other name, misspelt ones included, gives the fallback backend.
    if (name == "eigen")
        return std::make_unique<hnni::backend_eigen>();
    return std::make_unique<hnni::backend_fallback>();
}

} // namespace inference_test
