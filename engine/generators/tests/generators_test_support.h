#pragma once
// Loading generator model images on the portable backend with every generator tag registered,
// and building frame sequences, for the generator tests.

#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/generators/vqx/vqvae_tags.h"
#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/generator_nodes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace generators_test {

struct loaded {
    hnni::backend_fallback backend;
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;
    int error = 0;

    explicit loaded(const modelimage::node& n)
        : pool(std::make_unique<hnni::parameter_pool>(&backend))
    {
        hnni::loader loader(*pool);
        qlslab::loader::attach_handlers(loader);
        qlx::f0_generator_dds::attach_handler(loader);
        qlx::codeswitching_lcod_generator_dds::attach_handler(loader);
        halvenor::timbre_vqvae::loader::attach_handlers(loader);
        const auto image = modelimage::image(n);
        root = loader.load(image.data(), static_cast<int>(image.size()));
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

// Every node must fail to load, refused by its factory or its configuration.
inline void expect_refused(std::initializer_list<modelimage::node> nodes)
{
    for (const auto& n : nodes) {
        loaded m(n);
        EXPECT_EQ(m.root, nullptr) << n.tag;
        EXPECT_EQ(m.error, 4) << n.tag;
    }
}

inline qlx::api::f0_note note(double duration, std::int32_t pitch, std::string lyric = "a", std::int32_t kind = 0)
{
    qlx::api::f0_note n;
    n.duration = duration;
    n.pitch = pitch;
    n.lyric = std::move(lyric);
    n.kind = kind;
    return n;
}

} // namespace generators_test
