#pragma once
// Order statistics and peak picking on float arrays: k-th smallest value, median, index sort,
// running median filter, transposition of row-pointer arrays and the peak routines of the
// analysis. Results are malloc'd and freed by the caller; re-entrant.

// The k-th smallest value (k = 0 the minimum); v is reordered. NaN when n < 1 or k is outside.
float dsp_select(float* v, int n, int k);
// Median of v (v untouched); NaN when n < 1.
float dsp_median(const float* v, int n);
// Values in ascending order, equal values keeping their input order and NaN last; index
// (optional, n ints) receives the input positions. Null when n < 1.
float* dsp_argsort(const float* v, int n, int* index);
// Running median of window w, one-sided at the edges; null when n < 1 or w < 1.
float* dsp_median_filter(const float* x, int n, int w);
// C new columns of R elements; null (with a message on stderr) for element sizes other than
// 1, 2, 4 and 8.
void** dsp_transpose(void* const* rows, int R, int C, int element_size);
// The largest local maximum of sign * v over [first, last]; reads v[first - 1] and v[last + 1].
int dsp_find_peak(const float* v, int first, int last, int sign);
// The first index of the largest sign * v over [first, last]; first when last < first.
int dsp_find_max(const float* v, int first, int last, int sign);
// Parabolic refinement of the peak at i through v[i - 1 .. i + 1], raised by at most 0.2.
float dsp_parabolic_peak(const float* v, int i, float* position);
