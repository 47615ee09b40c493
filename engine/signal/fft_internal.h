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
