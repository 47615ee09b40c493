#pragma once
// Short-time Fourier analysis of frames at arbitrary centres and lengths, and overlap-add
// resynthesis from magnitude and phase rows. Frames are spread over OpenMP worker threads; the
// result does not depend on their number. Callable from any thread on separate buffers.

// Fills the requested rows (g/2 + 1 floats each, caller-owned; null rows are skipped).
// overlap_gain and window_sum (optional) use the window of frame 0 for every frame.
// Throws sgm_error when g is not a power of two, a frame is longer than g, or the overlap gain
// is asked for without a positive hop between the first two frames.
void dsp_stft(const float* x, int n, const int* centres, const int* lengths, int F, int g, const char* window,
              int remove_mean, int quality, float* overlap_gain, float* window_sum, float** magnitudes,
              float** phases);
// O + H * F samples (calloc'd, length also in *out_length) from F frames of FFT size H * b * c,
// each frame tapered by d points at both ends and divided by s. Throws sgm_error when the FFT
// size is not a power of two or the taper is longer than half of it.
float* dsp_istft(const float* const* magnitudes, const float* const* phases, int H, int F, int O, int b, float s,
                 int c, int d, int* out_length);
