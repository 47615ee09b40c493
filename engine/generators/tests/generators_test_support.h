#pragma once
// Loading generator model images on the portable backend with every generator tag registered,
// and building frame sequences, for the generator tests.

#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/generators/vqx/vqvae_tags.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/generator_nodes.h"
#include "tools/modelimage/loaded_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace generators_test {

struct loaded : modelimage::loaded_model {
    explicit loaded(const modelimage::node& n)
        : loaded_model(n, qlslab::loader::attach_handlers, qlx::f0_generator_dds::attach_handler,
                       qlx::codeswitching_lcod_generator_dds::attach_handler,
                       halvenor::timbre_vqvae::loader::attach_handlers)
    {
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
