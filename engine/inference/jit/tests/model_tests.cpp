// Whole models on the JIT backend: a model with every built-in tag loads onto it and computes
// what the portable backend computes, at every feature level, with float and quantized weights.

#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/jit/tests/feature_levels.h"
#include "engine/inference/tests/sample_models.h"

#include <gtest/gtest.h>

namespace {

using namespace inference_test;
using hnni::jit::testing::feature_level;

class ModelsOnTheJitBackend : public ::testing::TestWithParam<feature_level> {
protected:
    // Largest difference relative to max(1, |reference|) over every output value.
    static float largest_difference(const model_outputs& actual, const model_outputs& expected)
    {
        float worst = 0.0f;
        EXPECT_EQ(actual.size(), expected.size());
        for (std::size_t part = 0; part < std::min(actual.size(), expected.size()); ++part) {
            EXPECT_EQ(actual[part].size(), expected[part].size()) << "part " << part;
            for (std::size_t t = 0; t < std::min(actual[part].size(), expected[part].size()); ++t)
                for (std::size_t i = 0; i < std::min(actual[part][t].size(), expected[part][t].size()); ++i) {
                    const float e = expected[part][t][i];
                    worst = std::max(worst, std::fabs(actual[part][t][i] - e) / std::max(1.0f, std::fabs(e)));
                }
        }
        return worst;
    }

    void expect_agreement(bool quantized, float tolerance)
    {
        const node model = sample_model_with_every_tag(quantized);
        auto portable = load_model(model, "fallback");
        ASSERT_NE(portable.root, nullptr) << portable.error;

        hnni::backend_asmjit jit(GetParam().opts);
        hnni::parameter_pool pool(&jit);
        hnni::loader loader(pool);
        const auto image = modelimage::image(model);
        auto root = loader.load(image.data(), static_cast<int>(image.size()));
        ASSERT_NE(root, nullptr) << loader.error();

        const model_outputs reference = run_sample_model(*portable.root, *portable.backend);
        EXPECT_LE(largest_difference(run_sample_model(*root, jit), reference), tolerance);
    }
};

// The approximate exponentials and half-precision parameters (with F16C) stay near 1e-3.
TEST_P(ModelsOnTheJitBackend, FloatModelsAgreeWithThePortableBackend)
{
    expect_agreement(false, 5e-3f);
}

// Without the integer path the weights are exact floats, against the portable fixed point.
TEST_P(ModelsOnTheJitBackend, QuantizedModelsAgreeWithThePortableBackend)
{
    expect_agreement(true, 2e-2f);
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, ModelsOnTheJitBackend,
    ::testing::ValuesIn(hnni::jit::testing::feature_levels()), [](const auto& info) { return info.param.name; });

} // namespace
