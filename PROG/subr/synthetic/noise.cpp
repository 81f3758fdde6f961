#include "synthetic/noise.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {
// The amplitude of the parameter file is a_rand times this factor (the mean
// absolute abscissa of the histogram the suite ships).
constexpr float amp_factor = 1.578966f;
// Outlier period with no outliers: longer than any run.
constexpr int no_outlier_period = 10000000;
// Calibration draws of P and of S.
constexpr int calibration_p = 10000;
constexpr int calibration_s = 100000;
// Places of the table (synth_param.xconv).
constexpr int table_places = 2000;

// Stops with the file and the reason; `what` may be a list line, whose
// leading blank is dropped.
[[noreturn]] void refuse(const std::string& path, const std::string& what) {
    stop_program(" " + path + ": " + (what.empty() || what[0] != ' ' ? what : what.substr(1)));
}

float mean_abs_draws(int n, int ips, noise_generator& gen) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += std::fabs(static_cast<double>(our_noise(1, ips, gen)));
    return static_cast<float>(s / n);
}

// Sub-steps of ds in an interval, as the table's walk counts them (float
// quotient); those that do not fit an int are refused before conversion.
constexpr float int_steps_end = 2147483648.0f;  // 2^31: the first count beyond int

// Refuses, with the file and the line of the pair, what the walk of
// build_noise_table cannot do faithfully in single precision: abscissae or
// frequencies beyond their bounds, sub-step counts beyond int, and
// sub-steps too short to move the abscissa by their own length.
void check_precision(const noise_histogram& h, const std::string& path, const std::vector<long>& lines) {
    for (size_t i = 0; i < h.x.size(); ++i) {
        if (!(std::fabs(h.x[i]) <= max_noise_abscissa))
            refused_value(path, lines[i],
                          list_line("the abscissa", h.x[i], " is beyond +-", max_noise_abscissa).substr(1));
        if (!(h.f[i] <= max_noise_frequency))
            refused_value(path, lines[i],
                          list_line("the frequency", h.f[i], " is above", max_noise_frequency).substr(1));
    }
    for (size_t i = 0; i + 1 < h.x.size(); ++i) {
        const float x1 = h.x[i], x2 = h.x[i + 1];
        const float steps = (x2 - x1) / h.ds;
        if (!(steps < int_steps_end))
            refused_value(path, lines[i + 1],
                          list_line("ds=", h.ds, " cuts the interval from", x1, " to", x2, " into", steps,
                                    " sub-steps, more than an int holds")
                              .substr(1));
        const int nstep = static_cast<int>(steps);
        if (nstep <= 0) continue;  // no walk in this interval
        const float dss = (x2 - x1) / static_cast<float>(nstep);
        const float big = std::max(std::fabs(x1), std::fabs(x2));
        const float ulp = std::nextafter(big, std::numeric_limits<float>::infinity()) - big;
        if (!(dss >= min_substep_ulps * ulp))
            refused_value(path, lines[i + 1],
                          list_line("ds=", h.ds, " is too small for the abscissae", x1, " to", x2,
                                    ": a sub-step of at least", min_substep_ulps * ulp,
                                    " is needed for single precision")
                              .substr(1));
    }
}

// Mean of |y| over a straight piece of y from a to b.
double piece_mean_abs(double a, double b) {
    if ((a >= 0.0 && b >= 0.0) || (a <= 0.0 && b <= 0.0)) return std::fabs(a + b) / 2.0;
    return (a * a + b * b) / (2.0 * std::fabs(b - a));
}
}  // namespace

noise_generator fresh_noise_generator() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return noise_generator(seq);
}

float uniform_draw(noise_generator& gen) {
    // The top 24 bits: exactly representable, so the value is below 1.
    constexpr float two_to_minus_24 = 1.0f / 16777216.0f;
    return static_cast<float>(gen() >> 40) * two_to_minus_24;
}

noise_histogram read_noise_histogram(const std::string& path) {
    text_file f = text_file::open_required(path);
    noise_histogram h;
    f.read(h.nconvert);
    f.read(h.ds);
    std::vector<long> lines;  // file line of each pair
    while (!f.only_blank_left()) {
        float x = 0.0f, fr = 0.0f;
        f.read(x, fr);
        if (static_cast<int>(h.x.size()) == max_histogram_pairs) stop_program(" Warning: nhist > 100");
        h.x.push_back(x);
        h.f.push_back(fr);
        lines.push_back(f.line() - 1);
    }
    if (h.nconvert < 1 || h.nconvert > max_noise_steps)
        refuse(path, list_line("nconvert=", h.nconvert, " must be 1 to", max_noise_steps));
    if (!(h.ds > 0.0f)) refuse(path, list_line("ds=", h.ds, " must be positive"));
    if (h.x.empty()) refuse(path, "no histogram pairs after nconvert and ds");
    float area = 0.0f;
    for (size_t i = 0; i < h.x.size(); ++i) {
        if (!(h.f[i] >= 0.0f)) refuse(path, list_line("pair", static_cast<int>(i) + 1, ": the frequency", h.f[i], " is negative"));
        if (i > 0 && !(h.x[i] >= h.x[i - 1]))
            refuse(path, list_line("pair", static_cast<int>(i) + 1, ": the abscissa", h.x[i], " is below the one before it"));
        if (i > 0) area += (h.f[i - 1] + h.f[i]) * (h.x[i] - h.x[i - 1]) / 2.0f;
    }
    if (h.x.size() > 1 && !(area > 0.0f)) refuse(path, "the histogram encloses no area");
    check_precision(h, path, lines);
    return h;
}

void build_noise_table(const noise_histogram& h) {
    synth_param_t& s = synth_param;
    const int nhist = static_cast<int>(h.x.size());
    auto x = [&](int i) { return h.x[static_cast<size_t>(i - 1)]; };
    auto f = [&](int i) { return h.f[static_cast<size_t>(i - 1)]; };
    s.xdir1 = 0.0f;
    s.dxdir = (1.0f - s.xdir1) / static_cast<float>(h.nconvert);
    float summ = 0.0f;
    for (int i = 1; i <= nhist - 1; ++i) summ += (f(i) + f(i + 1)) * (x(i + 1) - x(i)) / 2.0f;
    const float porog = summ / static_cast<float>(h.nconvert);
    s.istep = 1;
    s.xconv(1) = x(1);
    auto add_point = [&](float v) {
        // nconvert is at most max_noise_steps, so the shares cannot outnumber the places.
        if (s.istep >= table_places) stop_program(" the noise table is full");
        ++s.istep;
        s.xconv(s.istep) = v;
    };
    float dsum = 0.0f;
    for (int i = 1; i <= nhist - 1; ++i) {
        const float steps = (x(i + 1) - x(i)) / h.ds;
        if (!(steps < int_steps_end)) stop_program(list_line(" the noise histogram's sub-step count", steps, " exceeds an int"));
        const int nstep = static_cast<int>(steps);
        if (nstep <= 0) continue;  // shorter than one sub-step: adds nothing
        const float dss = (x(i + 1) - x(i)) / static_cast<float>(nstep);
        const float slope = (f(i + 1) - f(i)) / (x(i + 1) - x(i));
        float xprev = x(i), yprev = f(i);
        for (int k = 1; k <= nstep; ++k) {
            const float x4 = xprev + dss;
            const float y4 = f(i) + (x4 - x(i)) * slope;
            dsum += (y4 + yprev) * (x4 - xprev) / 2.0f;
            if (dsum >= porog) {
                add_point(x4);
                dsum = 0.0f;
            }
            xprev = x4;
            yprev = y4;
        }
    }
    add_point(x(nhist));
}

double histogram_mean_abs(const noise_histogram& h) {
    if (h.x.size() == 1) return std::fabs(static_cast<double>(h.x[0]));
    // x f(x) is quadratic on each piece of one sign: Simpson's rule is exact.
    auto moment = [](double a, double fa, double b, double fb) {
        const double m = (a + b) / 2.0, fm = (fa + fb) / 2.0;
        return (b - a) / 6.0 * (std::fabs(a) * fa + 4.0 * std::fabs(m) * fm + std::fabs(b) * fb);
    };
    double area = 0.0, first = 0.0;
    for (size_t i = 0; i + 1 < h.x.size(); ++i) {
        const double a = static_cast<double>(h.x[i]), b = static_cast<double>(h.x[i + 1]);
        const double fa = static_cast<double>(h.f[i]), fb = static_cast<double>(h.f[i + 1]);
        if (!(b > a)) continue;
        area += (fa + fb) * (b - a) / 2.0;
        if (a < 0.0 && b > 0.0) {
            const double f0 = fa + (0.0 - a) * (fb - fa) / (b - a);
            first += moment(a, fa, 0.0, f0) + moment(0.0, f0, b, fb);
        } else {
            first += moment(a, fa, b, fb);
        }
    }
    return area > 0.0 ? first / area : 0.0;
}

double table_mean_abs() {
    const synth_param_t& s = synth_param;
    const double step = static_cast<double>(s.dxdir);
    double sum = 0.0, covered = 0.0;
    // Draws lie in [0, 1): an interval beyond 1 counts only up to 1.
    for (int k = 1; k < s.istep && covered < 1.0; ++k) {
        const double lo = static_cast<double>(s.xdir1) + (k - 1) * step, hi = std::min(lo + step, 1.0);
        const double a = static_cast<double>(s.xconv(k)), b = a + (static_cast<double>(s.xconv(k + 1)) - a) * (hi - lo) / step;
        sum += (hi - lo) * piece_mean_abs(a, b);
        covered = hi;
    }
    if (covered < 1.0) sum += (1.0 - covered) * std::fabs(static_cast<double>(s.xconv(s.istep)));
    return sum;
}

void check_noise_table(const noise_histogram& h, const std::string& path) {
    const synth_param_t& s = synth_param;
    for (int k = 1; k <= s.istep; ++k) {
        if (!std::isfinite(s.xconv(k)))
            refused_value(path, 0, list_line("point", k, " of the quantile table is", s.xconv(k)).substr(1));
        if (k > 1 && !(s.xconv(k) >= s.xconv(k - 1)))
            refused_value(path, 0,
                          list_line("point", k, " of the quantile table,", s.xconv(k), ", is below the one before it,",
                                    s.xconv(k - 1))
                              .substr(1));
    }
    const double want = static_cast<double>(amp_factor);
    auto off = [&](double v) { return !(std::fabs(v - want) <= static_cast<double>(mean_abs_tolerance) * want); };
    const double of_histogram = histogram_mean_abs(h), of_table = table_mean_abs();
    if (off(of_histogram))
        refused_value(path, 0,
                      list_line("the histogram's mean absolute value is", static_cast<float>(of_histogram),
                                "; the noise amplitudes assume", amp_factor)
                          .substr(1));
    if (off(of_table))
        refused_value(path, 0,
                      list_line("the quantile table of nconvert=", h.nconvert, " and ds=", h.ds,
                                " gives a mean absolute value of", static_cast<float>(of_table),
                                "; the noise amplitudes assume", amp_factor)
                          .substr(1));
}

int outlier_period(int n_perc_out) { return n_perc_out == 0 ? no_outlier_period : 100 / n_perc_out; }

float noise_at(float u, int nray, int ips) {
    const synth_param_t& s = synth_param;
    const int nint = s.istep - 1;  // table intervals
    auto lower = [&](int k) { return s.xdir1 + static_cast<float>(k - 1) * s.dxdir; };
    float y = s.xconv(s.istep);
    if (nint >= 1) {
        // The interval holding u, found from its index and confirmed by the
        // same comparisons a scan from the first interval would make.
        int k = static_cast<int>((u - s.xdir1) / s.dxdir) + 1;
        if (k < 1) k = 1;
        if (k > nint) k = nint;
        while (k > 1 && u < lower(k)) --k;
        while (k < nint && !(u < lower(k + 1))) ++k;
        const float lo = lower(k), hi = lower(k + 1);
        if (lo <= u && u < hi) y = s.xconv(k) + (u - lo) * (s.xconv(k + 1) - s.xconv(k)) / (hi - lo);
    }
    float scale = s.a_rand(ips);
    if (nray % outlier_period(s.n_perc_out) == 0) scale *= s.a_out;
    return y * scale;
}

float our_noise(int nray, int ips, noise_generator& gen) { return noise_at(uniform_draw(gen), nray, ips); }

bool histogram_noise_drawn() {
    const synth_param_t& s = synth_param;
    return s.kod_noise == 1 && (s.a_rand(1) > 0.0f || s.a_rand(2) > 0.0f);
}

bool prepare_noise(noise_generator& gen) {
    const synth_param_t& s = synth_param;
    if (!histogram_noise_drawn()) {
        say(" Noise: amp=", s.a_rand(1) * amp_factor, s.a_rand(2) * amp_factor);
        say(" outliers:", s.n_perc_out, s.a_out);
        say(" no noise is drawn from the histogram (kod_noise=", s.kod_noise, "): ", noise_histo_file(),
            " is not read");
        return false;
    }
    const noise_histogram h = read_noise_histogram(noise_histo_file());
    say(" nconvert=", h.nconvert, " nhist=", static_cast<int>(h.x.size()));
    say(" Noise: amp=", s.a_rand(1) * amp_factor, s.a_rand(2) * amp_factor);
    say(" outliers:", s.n_perc_out, s.a_out);
    build_noise_table(h);
    check_noise_table(h, noise_histo_file());
    say(" disp P=", mean_abs_draws(calibration_p, 1, gen));
    say(" disp S=", mean_abs_draws(calibration_s, 2, gen));
    return true;
}
