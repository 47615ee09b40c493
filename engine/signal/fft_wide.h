#pragma once
// Steps and kernels four points per register for processors with AVX, chosen once at run time.
// They compute lane by lane exactly what the two-point steps compute.
// Internal to the transform's source files.

struct split_radix_twiddle;

namespace split_radix_detail {
struct twiddle;
struct twiddle_chain;

// Whether the wide steps run: the processor's support, unless a test has switched them off.
bool wide_steps_enabled();

// Runs the first count - count % 4 points of a split module (quarters q floats apart) and
// returns how many it ran; 0 when the wide steps are off.
int wide_module1(int count, int q, float* a, const twiddle* tw);
int wide_module1_conj(int count, int q, float* a, const twiddle* tw);
int wide_module2(int count, int q, float* a, const twiddle* tw);
// A whole type-1 module of n floats, conjugating its input for conj, with its twiddles generated
// as the butterflies take them from the started recurrences `chains` (one per 32 front points,
// each at least 4 long); false, having done nothing, when the wide steps are off.
bool wide_streamed_module1(int n, float* a, bool conj, const twiddle_chain* chains, int count);

// The fixed kernels, the twiddle recurrences and the bit reversal; each returns false, having
// done nothing, when the wide steps are off.
bool wide_kernel16(float* a);
bool wide_kernel16_odd(float* a);
bool wide_kernel8(float* a);
bool wide_kernel8_odd(float* a);
// A leaf of n = 512 or 256 floats, given the twiddles of its quarters' type-1 and type-2 modules.
bool wide_leaf(int n, int type, float* a, const split_radix_twiddle* ordinary, const split_radix_twiddle* odd);
// Fills out[quarter - j] with the mirror image of out[j] from j = 1 on and returns the first j
// it left to do (1 when the wide steps are off).
int wide_mirror_twiddles(int type, int half, int quarter, twiddle* out);
bool wide_run_chains(int count, const twiddle_chain* chains);
// Bit reversal of points >= 16 points; Conj also negates every imaginary part.
bool wide_bit_reverse(int points, float* a, bool conj);
} // namespace split_radix_detail
