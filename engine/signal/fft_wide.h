#pragma once
// Split-module steps four points per register for processors with AVX, chosen once at run time.
// They compute lane by lane exactly what the two-point steps compute.
// Internal to the transform's source files.

namespace split_radix_detail {
struct twiddle;

// Whether the wide steps run: the processor's support, unless a test has switched them off.
bool wide_steps_enabled();

// Runs the first count - count % 4 points of a split module (quarters q floats apart) and
// returns how many it ran; 0 when the wide steps are off.
int wide_module1(int count, int q, float* a, const twiddle* tw);
int wide_module1_conj(int count, int q, float* a, const twiddle* tw);
int wide_module2(int count, int q, float* a, const twiddle* tw);
} // namespace split_radix_detail
