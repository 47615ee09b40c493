// A model of every built-in tag loads and runs on both backends, and the backends agree; a
// model cloned from one backend onto the other computes what the original computes.

#include "engine/inference/tests/sample_models.h"

#include <cmath>
#include <typeinfo>

namespace {

using namespace inference_test;

// The backends differ in summation order and in their tanh, exp and sigmoid approximations.
constexpr float backend_tolerance = 2e-4f;

// Compares part by part, then frame by frame. The size assertions come before the indexing they
// protect, and a failed one ends only this helper, not the test that called it.
void expect_outputs_near(const model_outputs& actual, const model_outputs& expected, float tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t part = 0; part < expected.size(); ++part) {
        SCOPED_TRACE("part " + std::to_string(part));
        ASSERT_EQ(actual[part].size(), expected[part].size());
        for (std::size_t t = 0; t < expected[part].size(); ++t)
            expect_near(actual[part][t], expected[part][t], tolerance);
    }
}

TEST(CrossBackend, EveryTagLoadsAndRunsOnBothBackends)
{
    // False leaves out the quantized tags, which the Eigen backend cannot hold.
    const node model = sample_model_with_every_tag(false);
    auto portable = load_model(model, "fallback");
    auto eigen = load_model(model, "eigen");
    ASSERT_NE(portable.root, nullptr) << portable.error;
    ASSERT_NE(eigen.root, nullptr) << eigen.error;

    const model_outputs reference = run_sample_model(*portable.root, *portable.backend);
    // Every part that computes gives output frames (none refuses its input).
    for (std::size_t part = 0; part < reference.size(); ++part) {
        // Outputs and root children share one index, so each result can be checked against the
        // type of the component that gave it.
        const hnni::component& child = *portable.root->m_children[part];
        // A plain hnni::module passes the cast but forwards nothing, so the exact type is compared
        // as well: only derived modules and the transformer encoder must give frames.
        const bool computes = (dynamic_cast<const hnni::module*>(&child) && typeid(child) != typeid(hnni::module))
                           || dynamic_cast<const hnni::layer_transformer_encoder*>(&child);
        EXPECT_EQ(reference[part].empty(), !computes) << "part " << part << ", " << child.m_name;
    }
    expect_outputs_near(run_sample_model(*eigen.root, *eigen.backend), reference, backend_tolerance);
}

TEST(CrossBackend, QuantizedTagsRunOnThePortableBackendOnly)
{
    const node model = sample_model_with_every_tag(true);
    auto portable = load_model(model, "fallback");
    ASSERT_NE(portable.root, nullptr);
    const model_outputs outputs = run_sample_model(*portable.root, *portable.backend);
    // An assertion, because front() below needs at least one frame.
    ASSERT_EQ(outputs.back().size(), 3u);
    for (float v : outputs.back().front())
        EXPECT_TRUE(std::isfinite(v));

    auto eigen = load_model(model, "eigen");
    // One matrix the backend cannot hold refuses the whole model; no partial tree is returned.
    EXPECT_EQ(eigen.root, nullptr);
    EXPECT_EQ(eigen.error, hnni::loader::error_refused);
}

TEST(CrossBackend, AModelClonedOntoTheOtherBackendComputesTheSame)
{
    const node model = sample_model_with_every_tag(false);
    auto portable = load_model(model, "fallback");
    const model_outputs reference = run_sample_model(*portable.root, *portable.backend);

    hnni::backend_eigen eigen;
    // Pool first, then tree: the clone takes its parameters from the moved pool, which must stay
    // alive while the copy runs.
    auto moved_pool = portable.pool->clone_to(&eigen);
    auto moved = portable.root->clone(moved_pool.get());
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->m_name.empty());
    expect_outputs_near(run_sample_model(*moved, eigen), reference, backend_tolerance);

    // On the same backend, sharing the parameters, the copy computes exactly the same.
    auto shared = portable.root->clone(nullptr);
    // Tolerance 0 is fair here: the same code runs on the same parameters, so not even rounding
    // differs.
    expect_outputs_near(run_sample_model(*shared, *portable.backend), reference, 0.0f);
}

TEST(CrossBackend, SeededRandomLayersAgree)
{
    for (unsigned int seed : {1u, 99u, 123456u}) {
        SCOPED_TRACE(seed);
        hnni::backend_fallback portable;
        // Seeding comes before the layers are built, so their random parameters follow from the
        // seed.
        portable.seed(seed);
        hnni::parameter_pool pool(&portable);
        // The 29 outputs feed the cell's 29 inputs. None of 37, 29 and 17 is a multiple of a usual
        // SIMD width, so vector loops also have leftover elements to handle.
        hnni::layer_linear linear(pool, 37, 29, true);
        hnni::layer_grucell cell(pool, 29, 17);

        hnni::backend_eigen eigen;
        // The values are copied, not drawn again: the two backends fill a matrix in different
        // orders, so equal seeds alone would not give equal layers.
        auto eigen_pool = pool.clone_to(&eigen);
        auto linear_copy = clone_as(linear, eigen_pool.get());
        auto cell_copy = clone_as(cell, eigen_pool.get());

        std::vector<std::vector<float>> frames;
        for (int t = 0; t < 5; ++t)
            frames.push_back(pattern(37, static_cast<int>(seed) + t));
        hnni::sequence hidden, out, eigen_hidden, eigen_out;
        linear.forward(&hidden, make_sequence(portable, frames, true));
        cell.forward(&out, hidden);
        linear_copy->forward(&eigen_hidden, make_sequence(eigen, frames, true));
        cell_copy->forward(&eigen_out, eigen_hidden);
        // Only the cell's output is compared; an error in the linear layer reaches it through the
        // hidden frames.
        expect_frames_near(eigen_out, frames_of(out), backend_tolerance);
    }
}

} // namespace
