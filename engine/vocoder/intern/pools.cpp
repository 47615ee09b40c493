#include "engine/vocoder/intern/pools.h"

namespace nhv::cfg {

std::shared_ptr<float_pool> create_frmbuf_pool(int n)
{
    const auto size = static_cast<std::size_t>(n < 0 ? 0 : n);
    return std::make_shared<float_pool>([size] { return std::vector<float>(size, 0.0f); },
                                        [size](std::vector<float>& v) { v.resize(size, 0.0f); });
}

std::shared_ptr<float_pool> create_ltvbuf_pool(int n)
{
    return create_frmbuf_pool(n);
}

std::shared_ptr<vector_pool> create_hnni_vec_pool(hnni::backend* backend, int n)
{
    const auto make = [backend, n] { return backend->new_vector(n, false, false); };
    // A slot whose vector was lent out and lost to a failed step gets a new one.
    return std::make_shared<vector_pool>(make, [make](std::unique_ptr<hnni::vector>& v) {
        if (!v)
            v = make();
    });
}

} // namespace nhv::cfg
