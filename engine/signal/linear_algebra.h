#pragma once
// Dense single-precision routines for small problems: cross-correlation, the Levinson-Durbin
// recursion, Crout LU factorisation with optional column pre-pivoting and its transposed solve,
// matrix products, and complex polynomial evaluation and roots (Durand-Kerner). Matrices are
// row-major (element (r, c) of an R x C matrix at r * C + c). Results are calloc'd/malloc'd and
// freed by the caller; re-entrant.

struct dsp_complex {
    float re;
    float im;
};

// m lags: out[i] = sum_{j < n - i} a[i + j] b[j], 0 for i >= n. Null when m < 1.
float* dsp_xcorr(const float* a, const float* b, int n, int m);
// Prediction-error polynomial 1, a1 .. a_{n-1} of the autocorrelation r[0 .. n); null when n < 2.
float* dsp_levinson(const float* r, int n);
// Exchanges columns so that each row's largest magnitude sits on the diagonal; returns the
// column chosen for each row (n ints).
int* dsp_pivot_columns(float* M, int n);
// Replays the exchanges of perm on v (m = 1: a vector; otherwise an n x m matrix's rows).
void dsp_permute(float* v, const int* perm, int n, int m);
// M becomes L + U - I with A = L U, U with a unit diagonal. No pivoting.
void dsp_lu_decompose(float* M, int n);
// Solves the transposed system A^T x = b with the factors of dsp_lu_decompose; b becomes x.
void dsp_lu_solve(const float* M, float* b, int n);
// out (N x C) = L (N x K) . R (K x C).
void dsp_matmul(const float* R, const float* L, float* out, int C, int K, int N);
// out (C) = M^T x for M of N x C.
void dsp_matvec_transposed(const float* M, const float* x, float* out, int C, int N);
// P(z) = sum_k c[k] z^(count - 1 - k), c[0] the leading coefficient.
dsp_complex dsp_poly_eval(const dsp_complex* c, int count, dsp_complex z);
// count - 1 roots (calloc'd), or null when count < 2.
dsp_complex* dsp_poly_roots(const dsp_complex* c, int count);
