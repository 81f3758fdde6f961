// Random errors of synthetic travel times, drawn from an empirical noise
// histogram by inverse-transform sampling: the histogram (linear between its
// records) is integrated by the trapezoid rule in short sub-steps, and a
// table point is placed each time the running area reaches one equal share
// of the total, so that equal steps of a uniform draw map onto equal areas.
// The share's excess is dropped at each point, as the table has always been
// built.  The generator is the caller's: programs seed it afresh in every
// run, tests seed it themselves.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The generator of the uniform draws.
using noise_generator = std::mt19937_64;
// A generator seeded afresh from the system's entropy source.
noise_generator fresh_noise_generator();
// A uniform number in [0, 1) with 24 random bits, the same on every
// platform for the same generator state.
float uniform_draw(noise_generator& gen);

// The histogram file COMMON/noise_histo.dat: nconvert, ds, then the pairs.
struct noise_histogram {
    int nconvert = 0;        // equal-probability steps of the table
    float ds = 0.0f;         // integration sub-step (units of the abscissa)
    std::vector<float> x;    // abscissae (normalised noise), increasing
    std::vector<float> f;    // frequency at each abscissa (any unit)
};

// Most pairs a histogram may hold; one more stops with " Warning: nhist > 100".
constexpr int max_histogram_pairs = 99;
// Most steps of the table: it holds nconvert + 2 points at most (the first,
// one per share, the last) in xconv's 2000 places.
constexpr int max_noise_steps = 1998;

// Bounds of a histogram whose table can be built faithfully in single
// precision.  Abscissae are normalised noise values (the shipped histogram
// spans -8..8); frequencies are in any unit but their areas must stay far
// from the float range.
constexpr float max_noise_abscissa = 1000.0f;
constexpr float max_noise_frequency = 1e30f;
// The walk of an interval adds its sub-step to a float abscissa nstep
// times; each addition rounds by up to half a unit in the last place (ulp)
// of the abscissae there.  A sub-step of at least this many ulps keeps the
// walk's drift within 1 % of the interval's length (1 / (2 * 50)).
constexpr float min_substep_ulps = 50.0f;
// The mean absolute value of the table's draws may differ by this fraction
// from the one the amplitudes assume (the shipped histogram's table is
// within 0.8 %; a table that lost shares to rounding or coarse sub-steps
// lies several percent off).
constexpr float mean_abs_tolerance = 0.03f;

// Reads a histogram file; a missing file stops with " file <path> does
// not exist".  Refused with a message naming the file: nconvert below 1 or
// above max_noise_steps, ds not positive, no pairs, a 100th pair, abscissae
// that decrease, a negative frequency, and two or more pairs enclosing no
// area.  Refused with the file and the line of the pair: an abscissa beyond
// +-max_noise_abscissa, a frequency beyond max_noise_frequency, an interval
// whose count of sub-steps of ds does not fit an int, and a sub-step below
// min_substep_ulps ulps of the interval's larger abscissa.
noise_histogram read_noise_histogram(const std::string& path);

// Fills the table of synth_param (istep, xconv, xdir1, dxdir) from a
// histogram that read_noise_histogram accepts.  An interval whose sub-step
// count does not fit an int stops the program (never converted).
void build_noise_table(const noise_histogram& h);

// The mean absolute value of the histogram (linear between its pairs),
// exactly in double precision: the abscissa of a single pair.
double histogram_mean_abs(const noise_histogram& h);
// The mean absolute value of the draws from the table of synth_param
// before scaling: the table interpolated over each probability step, its
// last point beyond the last interval.
double table_mean_abs();
// Refuses, naming the histogram file and the value, a table of synth_param
// with a non-finite point or a point below the one before it, and a table
// whose mean absolute value lies more than mean_abs_tolerance from the one
// the amplitudes assume (the parameter file's amplitude is a_rand times
// 1.578966, the mean absolute value of the shipped histogram); the message
// says whether the histogram itself or only its table is off.
void check_noise_table(const noise_histogram& h, const std::string& path);

// Every how many picks an outlier comes: 10000000 for n_perc_out 0, else
// 100 / n_perc_out truncated (n_perc_out 1..100).
int outlier_period(int n_perc_out);

// The noise (s) of pick number nray (1 for the first of the run) and phase
// ips for the uniform draw u in [0, 1): the table interpolated at u (its
// last point when u lies at or beyond the last interval), times a_rand of
// the phase, times a_out for an outlier pick.
float noise_at(float u, int nray, int ips);

// One draw of the noise of pick nray, phase ips.
float our_noise(int nray, int ips, noise_generator& gen);

// True when noise is drawn from the histogram: noise kind 1 (kod_noise)
// with a P or an S amplitude above 0.  With both amplitudes 0 every draw
// would be 0, and noise kind 2 takes the located model's residuals.
bool histogram_noise_drawn();

// When histogram_noise_drawn(): reads COMMON/noise_histo.dat, builds and
// checks the table, prints the histogram, amplitude and outlier lines and
// the mean absolute value of 10000 P and 100000 S draws (the calibration
// draws come from gen).  Otherwise the histogram is neither read nor
// checked: prints the amplitude and outlier lines and a line saying so, and
// returns false (the table stays empty: our_noise must not be called).
bool prepare_noise(noise_generator& gen);
