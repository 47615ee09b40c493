// Split-module steps on 256-bit vectors, and the run-time choice of the wide steps.
#include "engine/signal/fft_wide.h"

#include "engine/signal/fft_internal.h"
#include "engine/signal/fft_wide_steps.h"

#include <atomic>

namespace split_radix_detail {
#if QL_WIDE_STEPS
namespace wide {
namespace {
template <bool Conj>
DSP_AVX void module1(int count, int q, float* a, const twiddle* tw)
{
    for (int k = 0; k + 3 < count; k += 4)
        store_quarters(a + 2 * k, q, step1_quad(load_quarters<Conj>(a + 2 * k, q), load_quad(tw + k)));
}

DSP_AVX void module2(int count, int q, float* a, const twiddle* tw)
{
    for (int k = 0; k + 3 < count; k += 4)
        store_quarters(a + 2 * k, q, step2_quad(load_quarters<false>(a + 2 * k, q), load_quad(tw + k)));
}
} // namespace
} // namespace wide

namespace {
std::atomic<bool> g_wide_enabled{dsp_processor_has_avx()};

template <class Steps>
int run_wide(int count, Steps steps)
{
    if (count < 4 || !g_wide_enabled.load(std::memory_order_relaxed))
        return 0;
    steps();
    return count - count % 4;
}
} // namespace
#endif

bool wide_steps_enabled()
{
#if QL_WIDE_STEPS
    return g_wide_enabled.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

int wide_module1(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { wide::module1<false>(count, q, a, tw); });
#else
    return 0;
#endif
}

int wide_module1_conj(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { wide::module1<true>(count, q, a, tw); });
#else
    return 0;
#endif
}

int wide_module2(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { wide::module2(count, q, a, tw); });
#else
    return 0;
#endif
}
} // namespace split_radix_detail

bool split_radix_enable_wide_steps(bool enable)
{
#if QL_WIDE_STEPS
    const bool previous = split_radix_detail::g_wide_enabled.load();
    split_radix_detail::g_wide_enabled.store(enable && dsp_processor_has_avx());
    return previous;
#else
    (void)enable;
    return false;
#endif
}
