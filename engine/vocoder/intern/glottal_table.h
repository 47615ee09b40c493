#pragma once
// LF glottal pulse parameters over Rd (T0 = 5 ms), written by tools/glottal_table.

namespace nhv {

constexpr int glottal_rows = 256;

struct glottal_row {
    float te;  // Te/T0
    float tp;  // Tp/T0
    float ta;  // Ta/T0
    float log_epsilon;
    float log_alpha;
};

// Rd_i = 0.01 · 600^(i/255), rising from 0.01 to 6.0.
extern const float glottal_rd_grid[glottal_rows];
extern const glottal_row glottal_rows_table[glottal_rows];

} // namespace nhv
