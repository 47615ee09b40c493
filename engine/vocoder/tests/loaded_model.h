#pragma once
// Loads a model image with the zoo's and the vocoder's tags on the portable backend.

#include "engine/models/families/registry/family_tags.h"
#include "engine/vocoder/loader.h"
#include "tools/modelimage/loaded_model.h"

namespace vocoder_test {

struct loaded_model : modelimage::loaded_model {
    explicit loaded_model(const modelimage::node& n)
        : modelimage::loaded_model(n, qlslab::loader::attach_handlers, nhv::loader::attach_handlers)
    {
    }

    // Null when the root is of another type (or nothing loaded).
    template <typename T>
    T* as() const
    {
        return dynamic_cast<T*>(root.get());
    }
};

} // namespace vocoder_test
