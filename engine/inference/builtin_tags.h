#pragma once
// Registration of the engine's own tags with a loader: structure, layers and activations
// ("cmpg0" to "moda7") and the parameter containers ("prim0" to "prim5").

namespace hnni {

class loader;

void register_builtin_tags(loader& target);
void register_primitive_tags(loader& target);

} // namespace hnni
