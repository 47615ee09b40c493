#pragma once
// Resampling of curves onto other abscissae and a moving average of fractional width.
// Results are malloc'd arrays that the caller frees; re-entrant.

// Piecewise-linear value of the breakpoints (x, y) at each of the m sorted queries q; the end
// values beyond the ends, 0 without breakpoints.
float* dsp_interp_linear(const float* x, const float* y, int n, const float* q, int m);
// The same into the caller's m values, with m ints of scratch.
void dsp_interp_linear_into(const float* x, const float* y, int n, const float* q, int m, float* out, int* segment);
// The same in two steps, so that curves on one set of breakpoints share the search: the segment
// of each sorted query (the last breakpoint below it, the first when none is), then the values
// of y on those segments into out.
void dsp_interp_segments(const float* x, int n, const float* q, int m, int* segment);
void dsp_interp_at_segments(const float* x, const float* y, int n, const float* q, int m, const int* segment,
                            float* out);
// For breakpoints and queries that stay while the values change: what each query's value takes
// from the positions alone, found once (its distance past its segment's start, the segment's
// width, and -1 where it holds the segment's first value, else 0), then the values of y from
// those, the same bits as dsp_interp_at_segments.
void dsp_interp_prepare(const float* x, int n, const float* q, int m, const int* segment, float* offset, float* width,
                        int* held);
void dsp_interp_prepared(const float* y, int n, int m, const int* segment, const float* offset, const float* width,
                         const int* held, float* out);
// Linear interpolation of n samples spread uniformly over [x0, x1) at the m sorted queries.
float* dsp_interp_uniform(const float* y, int n, const float* q, int m, float x0, float x1);
void dsp_interp_uniform_into(const float* y, int n, const float* q, int m, float x0, float x1, float* out);
// Lanczos (a = 4) interpolation of n samples spread uniformly over [x0, x1).
float* dsp_interp_lanczos(const float* y, int n, const float* q, int m, float x0, float x1);
// Centred moving average over a window of total width 2w, the ends extended by their values.
float* dsp_moving_average(const float* v, int n, float w);
// The same into the caller's out of n floats on a scratch of dsp_moving_average_work_size(n, w)
// floats: for callers that smooth every frame and must not allocate.
int dsp_moving_average_work_size(int n, float w);
void dsp_moving_average_into(const float* v, int n, float w, float* out, float* work);

// The Lanczos (a = 4) kernel at distance t, as the interpolator and the resampler weigh taps.
float dsp_lanczos_weight(float t);
// Sum of the eight Lanczos taps around the fractional position c of the samples y[0 .. n).
float dsp_lanczos_at(const float* y, int n, float c);
