#pragma once
// Loading a whole-zoo model image on the portable backend, and building frame sequences, for
// the model family tests.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/zoo_nodes.h"

#include <memory>
#include <vector>

namespace families_test {

struct loaded {
    hnni::backend_fallback backend;
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;

    explicit loaded(const modelimage::node& n)
        : pool(std::make_unique<hnni::parameter_pool>(&backend))
    {
        hnni::loader loader(*pool);
        qlslab::loader::attach_handlers(loader);
        const auto image = modelimage::image(n);
        root = loader.load(image.data(), static_cast<int>(image.size()));
    }

    template <typename T>
    T& as() const
    {
        return dynamic_cast<T&>(*root);
    }

    hnni::sequence frames(const std::vector<std::vector<float>>& values, bool final)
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

    // One-value frames.
    hnni::sequence samples(const std::vector<float>& values, bool final)
    {
        std::vector<std::vector<float>> frames;
        for (float v : values)
            frames.push_back({v});
        return this->frames(frames, final);
    }
};

} // namespace families_test
