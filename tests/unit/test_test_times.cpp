/*
 * Checks that the synthetic catalogue does not depend on the number of worker threads, and how its
 * progress line is formatted. The helper fills the global records for model, ray tracing, stations
 * and noise, and returns the events. The first test lays these out afresh for each run, sets
 * TOMO_THREADS, and compares the catalogue text and console output with those of the single-thread
 * run. The second test formats counters directly and needs none of the global records.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io/params.hpp"
#include "location/location.hpp"
#include "models/refmod.hpp"
#include "synthetic/noise.hpp"
#include "synthetic/test_times.hpp"
#include "work_tree.hpp"

namespace {

// A constant test model (6 km/s, Vp/Vs 1.75), 9 stations and 25 events of
// 18 picks each, with residuals; the shipped histogram with amplitudes of
// 0.1 s and 0.2 s and every tenth pick an outlier.
std::vector<synthetic_event> lay_out_records() {
    general.key_1ref_2syn = 2;
    refmod.nrefmod = 1;
    refmod.zref(1) = 0.0f;
    refmod.vref(1, 1) = 6.0f;
    refmod.vref(1, 2) = 6.0f / 1.75f;
    locate.ds_ini = 0.6f, locate.ds_part_min = 12.0f, locate.bend_min0 = 0.03f, locate.bend_max0 = 20.0f;
    // The helper is called once per run, six times in all; without the clear each call would add
    // nine more stations to the global list.
    station_coord.clear();
    for (int i = 0; i < 9; ++i) station_coord.add(-40.0f + 10.0f * static_cast<float>(i), 5.0f * static_cast<float>(i % 3), -0.2f);
    build_noise_table(read_noise_histogram(std::string(TOMO_SOURCE_DIR) + "/COMMON/noise_histo.dat"));
    synth_param.a_rand(1) = 0.1f / 1.578966f;
    synth_param.a_rand(2) = 0.2f / 1.578966f;
    synth_param.n_perc_out = 10;
    synth_param.a_out = 3.0f;
    synth_param.red_ps(1) = 0.5f;
    synth_param.red_ps(2) = 1.5f;
    // The fixed seed gives every call the same events and residuals, so runs can differ only
    // through the thread count.
    std::mt19937 gen(3u);
    std::uniform_real_distribution<float> xy(-30.0f, 30.0f), z(2.0f, 30.0f), res(-0.3f, 0.3f);
    std::vector<synthetic_event> evs(25);
    for (synthetic_event& e : evs) {
        e.x = xy(gen), e.y = xy(gen), e.depth = z(gen);
        // Nine stations with two phases each give the 18 picks of an event, phase 2 ahead of phase
        // 1.
        for (int ist = 1; ist <= 9; ++ist)
            for (int ips = 2; ips >= 1; --ips) e.picks.push_back({ips, ist, res(gen), 0.0f});
    }
    return evs;
}

TEST(SyntheticTimes, SameNoisyPicksAndConsoleOnAnyThreadCount) {
    // For one generator seed the picks, the counters and the progress lines
    // are the same on 1, 3 and 8 threads, for both noise kinds.
    for (int kod_noise : {1, 2}) {
        SCOPED_TRACE(kod_noise);
        // Declared inside the noise loop, so each noise kind gets its own reference from its first
        // run.
        std::string first_text, first_console;
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(threads);
            std::vector<synthetic_event> evs = lay_out_records();
            setenv("TOMO_THREADS", threads, 1);
            // A new generator with the same seed for each run; one carried over would continue its
            // sequence and change the noise.
            noise_generator gen(424242u);
            synthetic_counts c;
            testing::internal::CaptureStdout();
            const std::string text = synthetic_catalogue(evs, kod_noise, gen, c);
            const std::string console = testing::internal::GetCapturedStdout();
            unsetenv("TOMO_THREADS");
            EXPECT_EQ(c.nzt, 25);
            // 25 events of 18 picks make 450 rays, half of each phase: 225 and 225.
            EXPECT_EQ(c.nray, 450);
            EXPECT_EQ(c.np, 225);
            EXPECT_EQ(c.ns, 225);
            EXPECT_GT(c.dd, 0.0f);
            // An empty reference marks the run on 1 thread: its output is stored, and the
            // comparisons below are left to the runs on 3 and 8 threads.
            if (first_text.empty()) {
                first_text = text, first_console = console;
                EXPECT_EQ(trimmed_lines(console).size(), 2u) << console;  // after events 10 and 20
                continue;
            }
            EXPECT_TRUE(text == first_text);
            EXPECT_EQ(console, first_console);
        }
    }
}

TEST(SyntheticTimes, ProgressLineBeforeAnyPick) {
    synthetic_counts c;
    // With no picks the mean error prints as 0 rather than the result of a division by zero.
    EXPECT_EQ(synthetic_progress_line(c), "  nzt= 0 np= 0 ns= 0 er= 0");
    // A residual sum of 1.0 over 4 picks gives er= 0.25.
    c.nzt = 10, c.nray = 4, c.np = 3, c.ns = 1, c.dd = 1.0f;
    EXPECT_EQ(synthetic_progress_line(c), "  nzt= 10 np= 3 ns= 1 er= 0.25");
}

}  // namespace
