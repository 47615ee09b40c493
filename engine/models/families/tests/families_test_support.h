#pragma once
// Loading a whole-zoo model image on the portable backend, and building frame sequences, for
// the model family tests.

#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/loaded_model.h"
#include "tools/modelimage/zoo_nodes.h"

#include <vector>

namespace families_test {

struct loaded : modelimage::loaded_model {
    explicit loaded(const modelimage::node& n) : loaded_model(n, qlslab::loader::attach_handlers) {}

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
