#pragma once
// Sines and cosines of single-precision angles, worked in double precision: a reduction by
// pi/2 and polynomials good to about 1e-12, so each result is the float nearest the true value
// but for rare near-ties, as a library call gives, at a fraction of its cost. Meant for angles
// below about 1e8 in magnitude; larger ones still give values in [-1, 1], of little meaning.
// Re-entrant.

// sines[i] = sin(angles[i]) and cosines[i] = cos(angles[i]) for i < n.
void dsp_sincos_floats(const float* angles, float* sines, float* cosines, int n);
