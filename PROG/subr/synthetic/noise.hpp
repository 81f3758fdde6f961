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

// Reads a histogram file; a missing file stops with " file <path> does
// not exist".  Refused with a message naming the file: nconvert below 1 or
// above max_noise_steps, ds not positive, no pairs, a 100th pair, abscissae
// that decrease, a negative frequency, and two or more pairs enclosing no
// area.
noise_histogram read_noise_histogram(const std::string& path);

// Fills the table of synth_param (istep, xconv, xdir1, dxdir) from a
// histogram that read_noise_histogram accepts.
void build_noise_table(const noise_histogram& h);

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

// Reads COMMON/noise_histo.dat, builds the table, prints the histogram,
// amplitude and outlier lines and the mean absolute value of 10000 P and
// 100000 S draws (the calibration draws come from gen).
void prepare_noise(noise_generator& gen);
