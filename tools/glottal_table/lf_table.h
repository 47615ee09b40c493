#pragma once
// Builds the table of LF glottal pulse parameters over Rd that the vocoder's source generator
// reads: time columns from Fant's Rd regressions (log-linear bridges outside their range), and
// the return-phase decay and open-phase growth solved from the two LF constraints.

#include <array>
#include <vector>

namespace glottal_table {

constexpr int row_count = 256;
constexpr double period = 0.005;

// Te/T0, Tp/T0, Ta/T0, ln epsilon, ln alpha.
using row = std::array<double, 5>;

double rd_at(int i);
// The three time columns for one Rd.
std::array<double, 3> time_columns(double rd);
// epsilon with epsilon·Ta = 1 − exp(−epsilon·(T0 − Te)).
double solve_epsilon(double ta, double te);
// alpha for which the pulse integrates to zero over one period.
double solve_alpha(double te, double tp, double ta, double epsilon);
// The integral of the pulse (flow derivative, Ee = 1) over one period.
double pulse_integral(double te, double tp, double ta, double epsilon, double alpha);
std::vector<row> build();

} // namespace glottal_table
