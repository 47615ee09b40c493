#pragma once
// The real transforms' linear passes on 256-bit vectors, for processors with AVX, chosen once at
// run time. Their twiddles follow the same restarted recurrences as the narrow passes, with each
// lane stepping several angles at a time, so their last bits differ from the narrow passes'.
// Internal to the real transforms' source files.

namespace real_fft_detail {
// Whether the wide passes run: the processor's support, unless a test has switched them off.
bool wide_passes_enabled();

// The pass after (Post) or before the complex transform of the packed real FFT; false, having
// done nothing, when the wide passes are off or n is below 32.
bool wide_real_pass(int n, bool post, float* a);
// The twiddle pass of the DCT (or with Sine, the DST); false, having done nothing, when the wide
// passes are off or n is below 16.
bool wide_cosine_pass(int n, bool sine, float* a);
} // namespace real_fft_detail
