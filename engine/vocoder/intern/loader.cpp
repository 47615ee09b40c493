#include "engine/vocoder/intern/loader.h"

#include "engine/inference/loader.h"

namespace nhv::loader {

void attach_handlers(hnni::loader&)
{
}

} // namespace nhv::loader
