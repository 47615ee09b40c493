#pragma once
// Registers the model zoo's building-block tags with a model-file loader, each with a factory
// that turns a node's payload into a new component on the loader's backend. The whole zoo
// (blocks and families) registers through qlslab::loader::attach_handlers of the families
// library. Call on the loading thread before loading; the loader keeps the first factory of a tag.

#include "engine/inference/component.h"

#include <memory>
#include <span>

namespace hnni {
class loader;
}

namespace qlslab {

// Builds a component from a node's payload on the given backend, or returns null to refuse it.
using payload_factory = std::unique_ptr<hnni::component> (*)(hnni::backend*, const unsigned char*, int);

struct tag_factory {
    const char* tag;
    payload_factory make;
};

// The factory of a class without a payload: any payload is accepted and ignored.
template <typename T>
std::unique_ptr<hnni::component> make_plain(hnni::backend* owner, const unsigned char*, int)
{
    return std::make_unique<T>(owner);
}

// The factory of a class whose create also takes the tag's version.
template <auto Create, int Version>
std::unique_ptr<hnni::component> make_versioned(hnni::backend* owner, const unsigned char* data, int size)
{
    return Create(owner, data, size, Version);
}

// Registers each tag with a factory bound to the loader's backend, in the given order.
void register_tag_factories(hnni::loader& target, std::span<const tag_factory> factories);

void register_block_tags(hnni::loader& target);

} // namespace qlslab
