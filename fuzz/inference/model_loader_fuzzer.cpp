// Loads arbitrary bytes as an inference model image; whatever loads is reset and copied, which
// walks every component's configuration again.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX)
        return 0;
    hnni::backend_fallback backend;
    hnni::parameter_pool pool(&backend);
    hnni::loader loader(pool);
    auto root = loader.load(data, static_cast<int>(size));
    if (root) {
        root->reset();
        auto copy = root->clone(nullptr);
    }
    return 0;
}
