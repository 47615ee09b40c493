#pragma once
// Registers the model zoo's building-block tags with a model-file loader, each with a factory
// that turns a node's payload into a new component on the loader's backend. Call on the
// loading thread before loading; the loader keeps the first factory of a tag.

namespace hnni {
class loader;
}

namespace qlslab::loader {

void attach_handlers(hnni::loader& target);

} // namespace qlslab::loader
