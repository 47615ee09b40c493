#pragma once
// The processor features and register-plan integers that shape every kernel the JIT backend
// generates. A plain value record: copy it freely, from any thread.

#include <cstdint>

namespace hnni::jit {

struct options {
    bool f16c = false; // half-precision conversions; enables half-precision matrices
    bool ssse3 = false; // gates the integer (quantized) matrices
    bool avx = false; // 256-bit code
    bool avx2 = false; // 256-bit integer operations, register broadcasts
    bool fma = false; // fused multiply-add
    bool sse41 = false;
    std::int32_t accumulator_budget = 4; // vector accumulators of a block-sparse kernel
    std::int32_t unroll_multiplier = 1; // blocks per accumulator set in one unrolled step

    // With detect true each flag comes from the host processor; every caller passes true.
    explicit options(bool detect);
    bool operator==(const options&) const = default;

    // The record a backend actually uses: without AVX nothing that needs the VEX encoding
    // (F16C, AVX2, FMA) may be emitted.
    options reduced() const;
};

// True when the host can run the JIT backend at all (SSE2).
bool is_supported();

} // namespace hnni::jit
