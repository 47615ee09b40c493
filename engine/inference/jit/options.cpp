/*
 * Reads the host's CPU features through asmjit into the options record and derives the subset that
 * may be emitted without AVX; ssse3 and sse41 survive that reduction because their instructions
 * also have legacy SSE encodings.
 */
#include "engine/inference/jit/options.h"

#include <asmjit/core.h>

namespace hnni::jit {

options::options(bool detect)
{
    if (!detect)
        return;
    const auto& features = asmjit::CpuInfo::host().features().x86();
    f16c = features.hasF16C();
    ssse3 = features.hasSSSE3();
    avx = features.hasAVX();
    avx2 = features.hasAVX2();
    fma = features.hasFMA();
    sse41 = features.hasSSE4_1();
}

options options::reduced() const
{
    options result = *this;
    if (!result.avx) {
        result.f16c = false;
        result.avx2 = false;
        result.fma = false;
    }
    return result;
}

bool is_supported()
{
    return asmjit::CpuInfo::host().features().x86().hasSSE2();
}

} // namespace hnni::jit
