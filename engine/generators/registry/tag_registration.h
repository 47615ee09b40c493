#pragma once
// Registers one generator tag with a model-file loader, its factory bound to the loader's
// backend. The loader keeps the first factory of a tag, so shared tags may be registered by
// every model that holds them.

#include "engine/models/blocks/registry/block_tags.h"

namespace qlx {

inline void register_tag(hnni::loader& target, const char* tag, qlslab::payload_factory make)
{
    const qlslab::tag_factory one[] = {{tag, make}};
    qlslab::register_tag_factories(target, one);
}

} // namespace qlx
