#pragma once
// The passes of the split-radix FFT, exposed for the real transforms built on them and for tests.
// Sizes count floats; blocks are interleaved complex data.

void split_radix_module1(int n, float* a);
void split_radix_module1_conj(int n, float* a);
void split_radix_module2(int n, float* a);
void split_radix_kernel16(float* a);
void split_radix_kernel16_odd(float* a);
void split_radix_kernel8(float* a);
void split_radix_kernel8_odd(float* a);
void split_radix_kernel4_pos(float* a);
void split_radix_kernel4_neg(float* a);
void split_radix_kernel2(float* a);
void split_radix_small(int n, float* a);
void split_radix_leaf(int n, int type, float* a);
void split_radix_recurse(int n, float* a);
int split_radix_tree_step(int m, int j, int k, float* a);
void split_radix_bitrev(int n, float* a);
void split_radix_bitrev_conj(int n, float* a);
void split_radix_bitrev16(float* a);
void split_radix_bitrev16_rev(float* a);
void split_radix_bitrev8(float* a);
void split_radix_bitrev8_rev(float* a);

// Twiddles w^j, w^(3j) of a split module, generated once and applied to many blocks of one size.
struct split_radix_twiddle {
    float r, i, r3, i3;
};
// Generates the twiddles of several modules at once (n / 8 entries each for type and n floats).
struct split_radix_twiddle_request {
    int type;
    int n;
    split_radix_twiddle* out;
};
void split_radix_make_twiddle_sets(int count, const split_radix_twiddle_request* requests);
void split_radix_module_with(int type, int n, float* a, const split_radix_twiddle* twiddles);
void split_radix_module1_conj_with(int n, float* a, const split_radix_twiddle* twiddles);
// The type-1 module of n >= 64 floats (conjugating its input for conj) with its twiddles generated
// as the wide steps take them, so that none are stored; it gives what split_radix_module_with
// gives. False, having done nothing, when the wide steps are off or n is above 32768.
bool split_radix_module1_streamed(int n, float* a, bool conj);

// Switches the 256-bit vector steps on (where the processor has them) or off, and returns whether
// they were on; for tests that compare them with the two-point steps.
bool split_radix_enable_wide_steps(bool enable);
