// Any bytes as the float array of a standard voice's model entry: reading must never crash, and
// an accepted model must evaluate on inputs of the sizes it declares.

#include "engine/standard/frame_variation_model.h"
#include "engine/standard/stat_model.h"
#include "engine/standard/unit_context_model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

void embed_windows(qlx::nn::udemodel& model, const std::vector<float>& data)
{
    if (!model.read(data))
        return;
    const auto length = model.window_shape().first;
    if (length < 1 || length > 64)
        return;
    // Indices in and out of the table: the latter must be refused, never read.
    for (std::int32_t index : {0, 1, 1000, -1}) {
        try {
            const std::vector<std::int32_t> window(static_cast<std::size_t>(length), index);
            const auto e = model.embed(window);
            model.distance(e, e);
        } catch (const std::out_of_range&) {
        } catch (const std::invalid_argument&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<float> data(size / sizeof(float));
    if (!data.empty())
        std::memcpy(data.data(), bytes, data.size() * sizeof(float));

    qlx::nn::udemodel plain;
    embed_windows(plain, data);
    qlx::nn::udemodel_factorized factorized;
    embed_windows(factorized, data);

    qlx::frame_variation_model variation;
    if (variation.read(data)) {
        variation.set_limits(24.0f, -24.0f);
        variation.generate(std::vector<float>(variation.low.size(), 0.5f));
    }

    qlx::stat_model model;
    if (model.parse(data) && model.input_size <= 4096) {
        model.set_condition({1.0f});
        for (int step = 0; step < 3; ++step)
            model.predict(std::vector<float>(static_cast<std::size_t>(std::max(model.input_size, 0)), 0.25f));
        try {
            model.force_state(std::vector<float>(static_cast<std::size_t>(model.output_size) + 2, 0.0f));
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
