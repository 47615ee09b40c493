#pragma once
// The real transforms' linear passes on 256-bit vectors, for processors with AVX, chosen once at
// run time. Their twiddles come from three-term recurrences restarted from exact values, as the
// narrow passes' do, but each lane steps eight angles at a time, so the last bits differ.
// Internal to the real transforms' source files.

namespace real_fft_detail {
// The pass after (post) or before the complex transform of the packed real FFT; false, having
// done nothing, when the wide passes are off or n is below 32.
bool wide_real_pass(int n, bool post, float* a);
// The twiddle pass of the DCT (sine: of the DST); false, having done nothing, when the wide
// passes are off or n is below 16.
bool wide_cosine_pass(int n, bool sine, float* a);
} // namespace real_fft_detail
