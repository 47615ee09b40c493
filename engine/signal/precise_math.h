#pragma once
// Sines, cosines and exponentials of single-precision values, worked in double precision so
// that each result is the float nearest the true value but for rare near-ties, as a library
// call gives, at a fraction of its cost: four lanes at once where the processor has AVX2, with
// the same bits either way. Re-entrant.

// sines[i] = sin(angles[i]) and cosines[i] = cos(angles[i]) for i < n. Meant for angles below
// about 1e8 in magnitude; larger ones still give values in [-1, 1], of little meaning.
void dsp_sincos_floats(const float* angles, float* sines, float* cosines, int n);
// out[i] = exp(x[i]) for i < n; out may be x. Overflow gives infinity, underflow 0, NaN stays NaN.
void dsp_exp_floats(const float* x, float* out, int n);
