#pragma once
// A model image loaded on the portable backend with the tags a test attaches, and frame
// sequences built on the same backend. Shared by the tests of every library that loads models.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "tools/modelimage/model_image.h"

#include <memory>
#include <vector>

namespace modelimage {

struct loaded_model {
    hnni::backend_fallback backend;
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;
    int error = 0;

    // Each attach(loader) registers one library's tags before the image is read.
    template <typename... Attach>
    explicit loaded_model(const node& n, Attach... attach) : pool(std::make_unique<hnni::parameter_pool>(&backend))
    {
        hnni::loader loader(*pool);
        (attach(loader), ...);
        const auto bytes = image(n);
        root = loader.load(bytes.data(), static_cast<int>(bytes.size()));
        error = loader.error();
    }

    template <typename T>
    T& as() const
    {
        return dynamic_cast<T&>(*root);
    }

    hnni::sequence frames(const std::vector<std::vector<float>>& values, bool final = true)
    {
        hnni::sequence s;
        for (const auto& v : values) {
            s.frames.push_back(backend.new_vector(static_cast<int>(v.size()), false, false));
            for (std::size_t j = 0; j < v.size(); ++j)
                s.frames.back()->set(static_cast<int>(j), v[j]);
        }
        s.final = final;
        return s;
    }
};

} // namespace modelimage
