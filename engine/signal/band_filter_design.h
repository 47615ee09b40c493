#pragma once
// Design of the tabulated band filters: fourth-order Chebyshev type I, 0.5 dB ripple, passband
// edge (row + 1) / 100 of the sampling rate, bilinear transform with pre-warping.

struct sgm_iir_row {
    float b[5];
    float a[5];
};

// Row 0 .. 47 of the lowpass or highpass table, as stored (single precision, the few rounded
// numerators of the extreme rows included).
const sgm_iir_row& sgm_iir_table_row(bool lowpass, int row);
