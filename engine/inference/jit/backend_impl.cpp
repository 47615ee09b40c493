#include "engine/inference/jit/backend_impl.h"

namespace hnni::jit {

backend_impl::backend_impl(const jit::options& reduced_options)
    : options(reduced_options)
{
}

} // namespace hnni::jit
