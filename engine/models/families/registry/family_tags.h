#pragma once
// Registers every tag of the model zoo, the building blocks and the model families, with a
// model-file loader. Call on the loading thread before loading; the loader keeps the first
// factory of a tag, so calling it twice changes nothing.

namespace hnni {
class loader;
}

namespace qlslab::loader {

void attach_handlers(hnni::loader& target);

} // namespace qlslab::loader
