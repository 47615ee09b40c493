#pragma once
// Loads a model image with the zoo's and the vocoder's tags on the portable backend.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/vocoder/intern/loader.h"
#include "tools/modelimage/model_image.h"

#include <memory>

namespace vocoder_test {

struct loaded_model {
    hnni::backend_fallback backend;
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;
    int error = 0;

    explicit loaded_model(const modelimage::node& n) : pool(std::make_unique<hnni::parameter_pool>(&backend))
    {
        hnni::loader loader(*pool);
        qlslab::loader::attach_handlers(loader);
        nhv::loader::attach_handlers(loader);
        const auto image = modelimage::image(n);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        error = loader.error();
    }

    template <typename T>
    T* as() const
    {
        return dynamic_cast<T*>(root.get());
    }
};

} // namespace vocoder_test
