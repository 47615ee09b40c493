#pragma once
// Registers the VQ-VAE timbre model's tags with a model-file loader. Call on the loading thread
// before loading; the loader keeps the first factory of a tag.

namespace hnni {
class loader;
}

namespace halvenor::timbre_vqvae::loader {

void attach_handlers(hnni::loader& target);

} // namespace halvenor::timbre_vqvae::loader
