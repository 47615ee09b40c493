#pragma once
// Teaches a model-file loader the vocoder's nine component tags (pipelines, time-varying
// filters, spectrum generator). Call on the loading thread before loading.

namespace hnni {
class loader;
}

namespace nhv::loader {

void attach_handlers(hnni::loader& target);

} // namespace nhv::loader
