#pragma once
// Loads the small pitch models of the model-image tools on one portable backend, as a pitch
// instance holds them.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/model_image.h"

#include <memory>

namespace pitchapi_test {

struct model_host {
    hnni::backend_fallback backend;
    std::unique_ptr<hnni::parameter_pool> pool = std::make_unique<hnni::parameter_pool>(&backend);

    // The root as T, null when the image does not load or holds something else.
    template <typename T, typename... Attach>
    std::unique_ptr<T> load(const modelimage::node& n, Attach... attach)
    {
        hnni::loader loader(*pool);
        qlslab::loader::attach_handlers(loader);
        (attach(loader), ...);
        const auto bytes = modelimage::image(n);
        std::unique_ptr<hnni::component> root = loader.load(bytes.data(), static_cast<int>(bytes.size()));
        if (dynamic_cast<T*>(root.get()) == nullptr)
            return nullptr;
        return std::unique_ptr<T>(static_cast<T*>(root.release()));
    }
};

} // namespace pitchapi_test
