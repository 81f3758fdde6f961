#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/params.hpp"
#include "synthetic/noise.hpp"
#include "work_tree.hpp"

namespace {

constexpr float amp_factor = 1.578966f;  // parameter-file amplitude over a_rand
// Statistics of seeded draws: several standard errors of the sample sizes used.
constexpr double uniform_mean_tol = 0.004;   // s: 1 % of a/2 over 100000 draws
constexpr double shipped_moment_tol = 0.03;  // normalised units, 200000 draws of a heavy-tailed law
constexpr float calibration_tol = 0.004f;    // s: the mean of 10000 P draws of amplitude 0.1 s

// A histogram in memory.
noise_histogram histogram(int nconvert, float ds, std::vector<float> x, std::vector<float> f) {
    noise_histogram h;
    h.nconvert = nconvert;
    h.ds = ds;
    h.x = std::move(x);
    h.f = std::move(f);
    return h;
}

std::vector<float> table() {
    std::vector<float> t;
    for (int k = 1; k <= synth_param.istep; ++k) t.push_back(synth_param.xconv(k));
    return t;
}

void set_noise(float a_p, float a_s, int n_perc_out, float a_out, int kod_noise = 1) {
    synth_param.kod_noise = kod_noise;
    synth_param.a_rand(1) = a_p;
    synth_param.a_rand(2) = a_s;
    synth_param.n_perc_out = n_perc_out;
    synth_param.a_out = a_out;
}

TEST(NoiseTable, UniformHistogramGivesEqualSteps) {
    // Density 1/2 on [-1, 1]: the quantiles of 0, 1/4, 1/2, 3/4, 1.  Each
    // point lies behind its quantile by the shares' dropped excesses, at
    // most one sub-step each.
    constexpr float ds = 0.001f;
    constexpr float drift_tol = 1e-4f;  // abscissa; float sums of 2000 sub-steps
    build_noise_table(histogram(4, ds, {-1.0f, 1.0f}, {1.0f, 1.0f}));
    const std::vector<float> t = table();
    ASSERT_GE(t.size(), 5u);
    ASSERT_LE(t.size(), 6u);  // the last share may close at the last abscissa itself
    const float want[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(t[static_cast<size_t>(k)], want[k] - drift_tol);
        EXPECT_LE(t[static_cast<size_t>(k)], want[k] + static_cast<float>(k) * ds + drift_tol);
    }
    EXPECT_EQ(t.back(), 1.0f);
    EXPECT_EQ(synth_param.xdir1, 0.0f);
    EXPECT_EQ(synth_param.dxdir, 0.25f);
}

TEST(NoiseTable, TriangularHistogramFollowsTheInverseDistribution) {
    // Density 1 - |x| on [-1, 1]: F(x) = (1+x)^2/2 left of 0, 1 - (1-x)^2/2
    // right of it; Q its inverse.  Each point is the first sub-step end at
    // which the area since the point before reaches one share: at most one
    // sub-step beyond the analytic quantile of that area.
    constexpr int nconvert = 100;
    constexpr float ds = 0.0005f;
    constexpr double rounding = 2e-4;  // abscissa; float sums of 4000 sub-steps
    build_noise_table(histogram(nconvert, ds, {-1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}));
    auto F = [](double x) { return x <= 0 ? (1 + x) * (1 + x) / 2 : 1 - (1 - x) * (1 - x) / 2; };
    auto Q = [](double p) { return p <= 0.5 ? -1 + std::sqrt(2 * p) : 1 - std::sqrt(2 * (1 - p)); };
    const std::vector<float> t = table();
    ASSERT_GE(t.size(), static_cast<size_t>(nconvert));
    EXPECT_EQ(t.front(), -1.0f);
    EXPECT_EQ(t.back(), 1.0f);
    for (size_t k = 1; k + 1 < t.size(); ++k) {
        SCOPED_TRACE(k);
        const double target = F(t[k - 1]) + 1.0 / nconvert;
        if (target >= 1.0) break;
        EXPECT_GE(t[k], Q(target) - rounding);
        EXPECT_LE(t[k], Q(target) + ds + rounding);
    }
    // Across the whole table the drift stays small in the well-filled middle.
    constexpr double median_drift = 0.02;  // abscissa: 50 dropped excesses of at most one sub-step of area
    EXPECT_NEAR(t[static_cast<size_t>(nconvert / 2)], 0.0, median_drift);
}

TEST(NoiseDraw, InterpolationOutliersAndEnds) {
    // A hand-made table of three points, -1, 0, 2, over probability steps of
    // 0.25: the draws from 0.5 on lie beyond the last interval.
    synth_param.istep = 3;
    synth_param.xconv(1) = -1.0f;
    synth_param.xconv(2) = 0.0f;
    synth_param.xconv(3) = 2.0f;
    synth_param.xdir1 = 0.0f;
    synth_param.dxdir = 0.25f;
    set_noise(0.5f, 2.0f, 0, 10.0f);
    struct row {
        const char* name;
        float u;
        int nray, ips;
        float want;
    };
    const row rows[] = {
        {"draw 0: lowest abscissa", 0.0f, 1, 1, -0.5f},
        {"middle of the first interval: mean of its ends", 0.125f, 1, 1, -0.25f},
        {"start of the second interval", 0.25f, 1, 2, 0.0f},
        {"inside the second interval", 0.375f, 7, 2, 2.0f},
        {"at the end of the last interval: last point", 0.5f, 1, 1, 1.0f},
        {"beyond the last interval: last point", 0.9999f, 1, 2, 4.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(noise_at(c.u, c.nray, c.ips), c.want);
    }
    struct period_row {
        int n_perc_out, period;
    };
    for (period_row c : {period_row{0, 10000000}, {1, 100}, {5, 20}, {30, 3}, {51, 1}, {100, 1}}) {
        SCOPED_TRACE(c.n_perc_out);
        EXPECT_EQ(outlier_period(c.n_perc_out), c.period);
        set_noise(0.5f, 2.0f, c.n_perc_out, 10.0f);
        // Picks before, at and after the first outlier, and the tenth outlier.
        for (int nray : {c.period - 1, c.period, c.period + 1, 10 * c.period}) {
            if (nray < 1) continue;
            const bool outlier = nray % c.period == 0;
            EXPECT_FLOAT_EQ(noise_at(0.125f, nray, 1), outlier ? -2.5f : -0.25f) << "nray " << nray;
        }
    }
}

TEST(NoiseDraw, SeededDrawsFollowTheHistogram) {
    // Uniform on [-1, 1] with a = 0.8: mean |noise| = a/2, and ten equal
    // bins of [-a, a] equally filled (chi-square, 9 degrees of freedom, below
    // its 0.1 % point).
    build_noise_table(histogram(100, 0.0001f, {-1.0f, 1.0f}, {1.0f, 1.0f}));
    set_noise(0.8f, 0.8f, 0, 1.0f);
    noise_generator gen(20260417u);
    constexpr int n = 100000;
    constexpr double chi2_limit = 27.88;
    std::vector<int> bins(10, 0);
    double sum_abs = 0.0;
    for (int k = 1; k <= n; ++k) {
        const float y = our_noise(k, 1 + k % 2, gen);
        ASSERT_GE(y, -0.8f);
        ASSERT_LE(y, 0.8f);
        sum_abs += std::fabs(y);
        ++bins[static_cast<size_t>(std::min(9, static_cast<int>((y + 0.8f) / 0.16f)))];
    }
    EXPECT_NEAR(sum_abs / n, 0.4, uniform_mean_tol);
    double chi2 = 0.0;
    for (int b : bins) chi2 += (b - n / 10.0) * (b - n / 10.0) / (n / 10.0);
    EXPECT_LT(chi2, chi2_limit);

    // The same generator state gives the same noise.
    noise_generator g1(7u), g2(7u);
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(our_noise(k, 1, g1), our_noise(k, 1, g2));

    // A single pair: every draw is its abscissa times the scale.
    build_noise_table(histogram(10, 0.01f, {0.75f}, {3.0f}));
    for (int k = 1; k <= 50; ++k) ASSERT_EQ(our_noise(k, 1, gen), 0.6f);
}

TEST(NoiseHistogramFile, ShippedHistogramHasHeavyTails) {
    // The shipped histogram: a mean |x| of 1.578966, so that the amplitude
    // of the parameter file is the mean absolute noise, and tails heavier
    // than a Gaussian's (kurtosis above 3).
    noise_histogram h = read_noise_histogram(std::string(TOMO_SOURCE_DIR) + "/COMMON/noise_histo.dat");
    build_noise_table(h);
    set_noise(1.0f, 1.0f, 0, 1.0f);
    noise_generator gen(99u);
    constexpr int n = 200000;
    double m1 = 0, m2 = 0, m4 = 0, mean = 0;
    for (int k = 1; k <= n; ++k) {
        const double y = our_noise(k, 1, gen);
        mean += y;
        m1 += std::fabs(y);
        m2 += y * y;
        m4 += y * y * y * y;
    }
    mean /= n, m1 /= n, m2 /= n, m4 /= n;
    EXPECT_NEAR(mean, 0.0, shipped_moment_tol);
    EXPECT_NEAR(m1, amp_factor, shipped_moment_tol);
    EXPECT_GT(m4 / (m2 * m2), 3.8);
}

TEST(NoiseHistogramFile, RefusedFiles) {
    std::string hundred = " 10\n 0.01\n";
    for (int k = 0; k < 100; ++k) hundred += " " + std::to_string(k) + " 1\n";
    struct row {
        const char* name;
        const char* text;  // nullptr: no file
        int status;
        const char* says;
    };
    const row rows[] = {
        {"accepted", " 10 nconvert\n 0.01 ds\n -1 0\n 0 1\n 1 0\n", 0, nullptr},
        {"no file", nullptr, 1, "does not exist"},
        {"nconvert 0", " 0\n 0.01\n -1 1\n 1 1\n", 1, "nconvert= 0 must be 1 to 1998"},
        {"nconvert beyond the table", " 1999\n 0.01\n -1 1\n 1 1\n", 1, "nconvert= 1999 must be 1 to 1998"},
        {"ds 0", " 10\n 0\n -1 1\n 1 1\n", 1, "ds= 0 must be positive"},
        {"ds negative", " 10\n -0.5\n -1 1\n 1 1\n", 1, "ds= -0.5 must be positive"},
        {"no pairs", " 10\n 0.01\n", 1, "no histogram pairs"},
        {"a 100th pair", hundred.c_str(), 1, "Warning: nhist > 100"},
        {"abscissae decreasing", " 10\n 0.01\n 1 1\n 0 1\n", 1, "pair 2: the abscissa 0 is below the one before it"},
        {"negative frequency", " 10\n 0.01\n -1 1\n 1 -1\n", 1, "pair 2: the frequency -1 is negative"},
        {"no area", " 10\n 0.01\n -1 0\n 1 0\n", 1, "encloses no area"},
        {"half a pair", " 10\n 0.01\n -1 1\n 1\n", 2, "noise_histo.dat"},
        // Tables that single precision cannot build faithfully: named by the
        // line of the pair that ends the interval, or of the value.
        {"sub-step below single precision at the ends", " 200\n 1e-8\n -8 1\n 8 1\n", 1,
         "noise_histo.dat, line 4: ds= 1e-08 is too small for the abscissae -8 to 8: a sub-step of at least 4.7683716e-05 is needed"},
        {"a short sub-step near zero", " 10\n 1e-6\n -0.01 1\n 0.01 1\n", 0, nullptr},
        {"sub-step count beyond int", " 10\n 1e-9\n -8 1\n 8 1\n", 1,
         "noise_histo.dat, line 4: ds= 1e-09 cuts the interval from -8 to 8 into 1.6e+10 sub-steps, more than an int holds"},
        {"last abscissa 1e30", " 10\n 0.01\n -8 1\n 0 2\n 1e30 1\n", 1,
         "noise_histo.dat, line 5: the abscissa 1e+30 is beyond +- 1000"},
        {"first abscissa -1001", " 10\n 0.01\n\n -1001 1\n 0 2\n", 1, "line 4: the abscissa -1001 is beyond +- 1000"},
        {"frequency beyond the bound", " 10\n 0.01\n -1 1\n 1 1e31\n", 1, "line 4: the frequency 1e+31 is above 1e+30"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        if (c.text) t.write("COMMON/noise_histo.dat", c.text);
        else std::filesystem::remove(t.path("COMMON/noise_histo.dat"));
        run_result r = run_in(t.exe_dir(), [] { read_noise_histogram("../../COMMON/noise_histo.dat"); });
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.says) {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        }
    }
}

TEST(NoiseHistogramFile, PrepareNoisePrintsAndCalibrates) {
    // The shipped histogram in a work tree: amplitudes 0.1 and 0.2 s in the
    // parameter file give mean absolute draws near them.
    work_tree t;
    set_noise(0.1f / amp_factor, 0.2f / amp_factor, 0, 1.0f);
    noise_generator gen(5u);
    run_result r = run_in(t.exe_dir(), [&] { prepare_noise(gen); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "nconvert= 200 nhist= 81")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Noise: amp= 0.1 0.2")) << r.out;
    EXPECT_TRUE(has_line(r.out, "outliers: 0 1")) << r.out;
    auto value_after = [&](const std::string& label) {
        const size_t p = r.out.find(label);
        return p == std::string::npos ? -1.0f : std::stof(r.out.substr(p + label.size()));
    };
    EXPECT_NEAR(value_after("disp P="), 0.1f, calibration_tol);
    EXPECT_NEAR(value_after("disp S="), 0.2f, calibration_tol);
}

// The histogram is read, and so refused when missing or faulty, only when
// noise is drawn from it: noise kind 1 with a P or an S amplitude above 0.
TEST(NoiseHistogramFile, ReadOnlyWhenNoiseIsDrawn) {
    struct row {
        const char* name;
        int kod_noise;
        float a_p, a_s;
        bool drawn;
    };
    const row rows[] = {
        {"kind 1, both amplitudes 0", 1, 0.0f, 0.0f, false},
        {"kind 2, residuals of a located model", 2, 0.0f, 0.0f, false},
        {"kind 1, P amplitude only", 1, 0.1f, 0.0f, true},
        {"kind 1, S amplitude only", 1, 0.0f, 0.2f, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        for (const char* histogram : {"none", " 10\n 0\n -1 1\n 1 1\n"}) {
            SCOPED_TRACE(histogram);
            work_tree t;
            if (std::string(histogram) == "none") std::filesystem::remove(t.path("COMMON/noise_histo.dat"));
            else t.write("COMMON/noise_histo.dat", histogram);
            set_noise(c.a_p, c.a_s, 0, 1.0f, c.kod_noise);
            noise_generator gen(5u);
            bool drawn = true;
            run_result r = run_in(t.exe_dir(), [&] { drawn = prepare_noise(gen); });
            EXPECT_EQ(histogram_noise_drawn(), c.drawn);
            if (c.drawn) {
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_NE(r.out.find("noise_histo.dat"), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_FALSE(drawn);
                EXPECT_TRUE(has_line(r.out, "no noise is drawn from the histogram (kod_noise= " +
                                                std::to_string(c.kod_noise) + "): ../../COMMON/noise_histo.dat is not read"))
                    << r.out;
            }
        }
    }
}

// The table the shipped histogram has always given, point for point: the
// FNV-1a hash of the bit patterns of its 201 points (the first -8, the last
// 8), so that a change of the table's walk cannot pass unseen.  Its draws'
// mean absolute value is the 1.578966 that the amplitudes assume.
TEST(NoiseTable, ShippedHistogramGivesTheSameTable) {
    const noise_histogram h = read_noise_histogram(std::string(TOMO_SOURCE_DIR) + "/COMMON/noise_histo.dat");
    build_noise_table(h);
    ASSERT_EQ(synth_param.istep, 201);
    std::uint64_t hash = 1469598103934665603ull;
    for (float v : table()) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 0xf139f35a159a3a8cull);
    EXPECT_EQ(table().front(), -8.0f);
    EXPECT_EQ(table().back(), 8.0f);
    constexpr double shipped_table_tol = 0.01;  // relative: the tails interpolated between 200 quantiles
    EXPECT_NEAR(histogram_mean_abs(h), amp_factor, 1e-5);
    EXPECT_NEAR(table_mean_abs(), amp_factor, shipped_table_tol * amp_factor);
    run_result r = run_in(".", [&] { check_noise_table(h, "noise_histo.dat"); });
    EXPECT_EQ(r.status, 0) << r.out;
}

// Mean absolute values by hand: of histograms (x |f| integrated over the
// area, piece by piece) and of tables (each probability step a straight
// piece, the rest of [0, 1) at the last point, a step beyond 1 cut at 1).
TEST(NoiseTable, MeanAbsoluteValues) {
    constexpr double exact_tol = 1e-12;  // double sums of a few exact pieces
    struct hist_row {
        const char* name;
        std::vector<float> x, f;
        double want;
    };
    const hist_row hists[] = {
        {"uniform on [-1, 1]", {-1, 1}, {1, 1}, 0.5},
        {"triangle 1 - |x|: 2 (1/2 - 1/3)", {-1, 0, 1}, {0, 1, 0}, 1.0 / 3.0},
        {"uniform on [-1, 3]: (1/2 + 9/2) / 4", {-1, 3}, {2, 2}, 1.25},
        {"density x/2 on [0, 2]: 4/3", {0, 2}, {0, 1}, 4.0 / 3.0},
        {"one pair", {-0.75f}, {3}, 0.75},
    };
    for (const hist_row& c : hists) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(histogram_mean_abs(histogram(10, 0.01f, c.x, c.f)), c.want, exact_tol);
    }
    struct table_row {
        const char* name;
        std::vector<float> points;
        float dxdir;
        double want;
    };
    const table_row tables[] = {
        {"-1, 0, 2 by quarters, half the draws at 2", {-1, 0, 2}, 0.25f, 0.25 * 0.5 + 0.25 * 1.0 + 0.5 * 2.0},
        {"one piece through 0", {-1, 1}, 1.0f, 0.5},
        {"a step beyond 1 never drawn", {0, 1, 2, 30}, 0.5f, 0.5 * 0.5 + 0.5 * 1.5},
        {"two points at one abscissa", {-2, -2}, 0.5f, 2.0},
    };
    for (const table_row& c : tables) {
        SCOPED_TRACE(c.name);
        synth_param.istep = static_cast<int>(c.points.size());
        for (size_t k = 0; k < c.points.size(); ++k) synth_param.xconv(static_cast<int>(k) + 1) = c.points[k];
        synth_param.xdir1 = 0.0f;
        synth_param.dxdir = c.dxdir;
        EXPECT_NEAR(table_mean_abs(), c.want, exact_tol);
    }
}

// Tables refused after they are built: a histogram whose scale is not the
// one the amplitudes assume, a table of too coarse sub-steps (shares lost
// at the top), and tables that are not finite or not increasing.
TEST(NoiseTable, CheckedTables) {
    const std::string shipped = slurp(std::string(TOMO_SOURCE_DIR) + "/COMMON/noise_histo.dat");
    std::string doubled = " 200\n 0.0002\n";
    for (const std::vector<float>& p : number_rows(shipped))
        if (p.size() == 2) doubled += " " + std::to_string(2.0f * p[0]) + " " + std::to_string(p[1]) + "\n";
    struct row {
        const char* name;
        std::string text;
        std::vector<float> table;  // replaces the built table when not empty
        const char* says;           // nullptr: accepted
    };
    const row rows[] = {
        {"the shipped histogram", shipped, {}, nullptr},
        {"one pair at the assumed mean", " 10\n 0.01\n -1.578966 1\n", {}, nullptr},
        {"one pair elsewhere", " 10\n 0.01\n 0.75 1\n", {}, "the histogram's mean absolute value is 0.75; the noise amplitudes assume 1.578966"},
        {"abscissae doubled", doubled, {}, "the histogram's mean absolute value is 3.15"},
        {"sub-steps too coarse for 200 shares", replace_once(shipped, " 0.0001 ", " 0.001 "), {},
         "the quantile table of nconvert= 200 and ds= 0.001 gives a mean absolute value of 1.69"},
        {"a point not a number", " 10\n 0.01\n -1.578966 1\n", {-1.578966f, std::nanf(""), 1.0f},
         "point 2 of the quantile table is nan"},
        {"a point below the one before it", " 10\n 0.01\n -1.578966 1\n", {-1.578966f, -1.0f, -1.5f},
         "point 3 of the quantile table, -1.5, is below the one before it, -1"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("COMMON/noise_histo.dat", c.text);
        run_result r = run_in(t.exe_dir(), [&] {
            const noise_histogram h = read_noise_histogram("../../COMMON/noise_histo.dat");
            build_noise_table(h);
            if (!c.table.empty()) {
                synth_param.istep = static_cast<int>(c.table.size());
                for (size_t k = 0; k < c.table.size(); ++k) synth_param.xconv(static_cast<int>(k) + 1) = c.table[k];
            }
            check_noise_table(h, "../../COMMON/noise_histo.dat");
        });
        if (!c.says) {
            EXPECT_EQ(r.status, 0) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("refused value in file ../../COMMON/noise_histo.dat: " + std::string(c.says)), std::string::npos)
            << r.out;
    }
}

}  // namespace
