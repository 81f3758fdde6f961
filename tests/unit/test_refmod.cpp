/*
 * Checks how a reference velocity model is read from text and how a velocity is then looked up at
 * a depth, with index 1 for P and 2 for S. The tests other than the last write a model file into a
 * work tree, run the reader there and query vrefmod; the last one fills the records directly.
 * Reader and lookup share the global refmod, so it is reset before a model is loaded and can be
 * inspected afterwards. Two tests hold the lookup against plain_vrefmod, a forward scan over the
 * same records, and demand exactly equal results.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "io/params.hpp"
#include "plain_forms.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_REF", md = "MODEL_01";
// Built from ar and md, which must stay defined above it: objects at namespace scope are
// initialised in the order of their definitions.
const std::string model_dir = "DATA/" + ar + "/" + md + "/data/";
constexpr float vel_tol = 1e-5f;  // km/s: float rounding of a velocity near 7 km/s

// Loads a reference model file written as text; returns the run.
run_result load(work_tree& t, const std::string& text, int key_1ref_2syn = 1) {
    // The resets come first, so nothing from an earlier load survives and the key set below is not
    // undone by them.
    reset_param_records();
    reset_refmod();
    general.key_1ref_2syn = key_1ref_2syn;
    // The file name has to match the key, because read_vref is told the area and model but not the
    // file: 1 means refmod.dat, 2 means ref_syn.dat.
    t.write(model_dir + (key_1ref_2syn == 1 ? "refmod.dat" : "ref_syn.dat"), text);
    return run_in(t.exe_dir(), [] { read_vref(ar, md); });
}

TEST(Refmod, JumpAndConstantEnds) {
    work_tree t;
    ASSERT_EQ(load(t, " 1.75  Vp/Vs\n 0 5.5 0\n10 6.0 0\n10 6.5 0  jump\n30 7.0 0\n").status, exit_ok);
    ASSERT_EQ(refmod.nrefmod, 4);
    struct row {
        float z, vp;
    };
    // Between 10 and 30 km the gradient is (7.0 - 6.5) / 20 = 0.025 per km, so 10.01 km gives 6.5
    // + 0.01 * 0.025 = 6.50025 and 20 km gives 6.75. Depths above the first record or below the
    // last keep the velocity of that end.
    const row rows[] = {
        {10.0f, 6.0f},    // the repeated depth takes the upper value
        {10.01f, 6.50025f},  // just below it the lower one
        {0.0f, 5.5f},  {-2.0f, 5.5f}, {5.0f, 5.75f}, {20.0f, 6.75f}, {30.0f, 7.0f}, {45.0f, 7.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE("z = " + std::to_string(c.z));
        EXPECT_NEAR(vrefmod(c.z, 1), c.vp, vel_tol);
        // The S column of the file is 0 throughout, so S must come from the ratio on the first
        // line.
        EXPECT_NEAR(vrefmod(c.z, 2), c.vp / 1.75f, vel_tol);
    }
}

TEST(Refmod, LinearGradientIsReproduced) {
    // The records are unevenly spaced but lie on one line, e.g. (7.5 - 6.0) / 30 = 0.05 and (4.0 -
    // 3.4) / 30 = 0.02, so one formula covers all three intervals.
    work_tree t;
    // v = 5 + 0.05 z, S from its own column (Vp/Vs 0): vs = 3 + 0.02 z.
    ASSERT_EQ(load(t, "0\n0 5.0 3.0\n20 6.0 3.4\n50 7.5 4.0\n100 10.0 5.0\n").status, exit_ok);
    // A fixed seed repeats the same depths on each run, so a failure can be reproduced.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> zd(0.0f, 100.0f);
    for (int i = 0; i < 500; ++i) {
        float z = zd(gen);
        ASSERT_NEAR(vrefmod(z, 1), 5.0f + 0.05f * z, 2 * vel_tol) << z;
        ASSERT_NEAR(vrefmod(z, 2), 3.0f + 0.02f * z, 2 * vel_tol) << z;
    }
}

TEST(Refmod, VpVsAndOneRecord) {
    work_tree t;
    struct row {
        const char* name;
        std::string text;
        float z, vp, vs;
    };
    // With a single record there is no interval to interpolate in, so the depths asked for lie
    // above or below it and must return its velocity unchanged. A ratio of zero or less selects
    // the S column of the record.
    const row rows[] = {
        {"Vp/Vs 1.75", "1.75\n0 6.0 0\n", 33.0f, 6.0f, 6.0f / 1.75f},
        {"own S column", "0\n0 6.0 3.3\n", -5.0f, 6.0f, 3.3f},
        {"negative Vp/Vs means own S column", "-1\n0 6.0 3.1\n", 400.0f, 6.0f, 3.1f},
        {"blank lines and comments around records", "\n1.7 ratio\n\n 0 5.0 0 top\n\n", 3.0f, 5.0f, 5.0f / 1.7f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(t, c.text).status, exit_ok);
        EXPECT_EQ(refmod.nrefmod, 1);
        // P is passed through from the record and compares exactly; S may have gone through a
        // division and gets a tolerance.
        EXPECT_EQ(vrefmod(c.z, 1), c.vp);
        EXPECT_NEAR(vrefmod(c.z, 2), c.vs, vel_tol);
    }
    EXPECT_NEAR(6.0f / 1.75f, 3.4286f, 1e-4f);
}

TEST(Refmod, SyntheticRunsReadRefSyn) {
    work_tree t;
    // Both files exist here, with different velocities, so the 4.0 expected below can only come
    // from ref_syn.dat.
    t.write(model_dir + "refmod.dat", "1.75\n0 6.0 0\n");
    ASSERT_EQ(load(t, "1.75\n0 4.0 0\n", 2).status, exit_ok);
    EXPECT_EQ(vrefmod(1.0f, 1), 4.0f);
}

// A model without records does not stop read_vref; the stop comes when a velocity is asked for.
// read_required_vref_from stops at once instead.
TEST(Refmod, NoModelLoaded) {
    struct row {
        const char* name;
        const char* text;  // nullptr: no file
        const char* why;   // the line after the stop, naming the file
    };
    // The path as seen from the run directory, which is how the messages print it.
    const std::string file = "../../" + model_dir + "refmod.dat";
    const row rows[] = {{"missing file", nullptr, " does not exist"},
                        {"empty file", "", " holds no depth record"},
                        {"Vp/Vs only", "1.75\n\n", " holds no depth record"}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        // The steps of load are repeated here because load would create the model file in the
        // missing-file row too.
        reset_param_records();
        reset_refmod();
        general.key_1ref_2syn = 1;
        if (c.text) t.write(model_dir + "refmod.dat", c.text);
        // Makes the data folder exist in each row, so that in the first one just the model file is
        // absent.
        t.write(model_dir + ".keep", "");
        run_result r = run_in(t.exe_dir(), [] { read_vref(ar, md); });
        EXPECT_EQ(r.status, exit_ok);
        EXPECT_EQ(refmod.nrefmod, 0);
        EXPECT_EQ(t.exists(model_dir + "refmod.dat"), c.text != nullptr);  // the reader creates nothing
        // No reset happens in between: the message must still give the reason found by the earlier
        // read.
        r = run_in(t.exe_dir(), [] { vrefmod(12.5f, 2); });
        EXPECT_EQ(r.status, exit_stop);
        EXPECT_TRUE(has_line(r.out, "the reference model is not defined!")) << r.out;
        EXPECT_NE(r.out.find("z="), std::string::npos);
        EXPECT_NE(r.out.find("ips="), std::string::npos);
        EXPECT_TRUE(has_line(r.out, "reference model " + file + c.why)) << r.out;
        r = run_in(t.exe_dir(), [&] { read_required_vref_from(file); });
        EXPECT_EQ(r.status, exit_stop);
        // Comparing the whole list of lines also proves that nothing else is printed.
        EXPECT_EQ(trimmed_lines(r.out), std::vector<std::string>{"reference model " + file + c.why});
    }
}

TEST(Refmod, RefusedFiles) {
    std::ostringstream many;
    many << "1.75\n";
    // The bound is inclusive, which gives 601 records, one more than the model can hold.
    for (int i = 0; i <= 600; ++i) many << i << " 6.0 0\n";
    struct row {
        const char* name;
        std::string text;
        int status;
        const char* says;
    };
    const row rows[] = {
        {"depths that decrease", "1.75\n0 5 0\n10 6 0\n9 6 0\n", exit_stop, "line 4: depth 9 lies above"},
        {"a record with two values", "1.75\n0 5.5\n10 6 0\n", exit_stop, "line 2: a depth record needs"},
        {"601 depth records", many.str(), exit_stop, "more than 600 depth records"},
        {"unreadable value", "1.75\n0 5.5 0\n10 six 0\n", exit_read_error, "refmod.dat, line 3"},
        {"unreadable ratio", "fast\n0 5.5 0\n", exit_read_error, "refmod.dat, line 1"},
        {"a velocity that is not a number", "1.75\n0 5.5 0\n10 nan 0\n", exit_read_error, "refmod.dat, line 3"},
        {"an infinite velocity", "1.75\n0 inf 0\n", exit_read_error, "refmod.dat, line 2"},
        {"a velocity beyond single precision", "1.75\n0 1e39 0\n", exit_read_error, "refmod.dat, line 2"},
        {"an S velocity that overflows", "1e-5\n0 5.5 0\n10 1e34 0\n", exit_stop,
         "refmod.dat, line 3: the S velocity"},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        run_result r = load(t, c.text);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // 600 records are held.
    std::ostringstream full;
    full << "0\n";
    for (int i = 0; i < 600; ++i) full << i << " " << 5.0f + 0.001f * i << " 3\n";
    ASSERT_EQ(load(t, full.str()).status, exit_ok);
    EXPECT_EQ(refmod.nrefmod, 600);
    // The last record lies at 599 km, so 1000 km falls in the constant end and returns that record
    // exactly.
    EXPECT_EQ(vrefmod(1000.0f, 1), refmod.vref(600, 1));
}

TEST(Refmod, BisectionPicksTheIntervalOfTheForwardScan) {
    work_tree t;
    // A model of 200 records with jumps and a repeated-depth run of three.
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> step(0.0f, 3.0f), vel(3.0f, 9.0f);
    std::ostringstream text;
    text << "1.73\n";
    float z = -3.0f;
    for (int i = 0; i < 200; ++i) {
        // Skipping the step repeats the previous depth, which makes a jump. It happens at i = 5,
        // 22, 39 and so on, and at 60 and 61, where records 59 to 61 share one depth.
        if (i % 17 != 5 && i != 60 && i != 61) z += step(gen);
        text << z << " " << vel(gen) << " 0\n";
    }
    ASSERT_EQ(load(t, text.str()).status, exit_ok);
    ASSERT_EQ(refmod.nrefmod, 200);
    // The range reaches past both ends of the model, so the constant ends are drawn as well.
    std::uniform_real_distribution<float> zd(-10.0f, z + 10.0f);
    for (int i = 0; i < 20000; ++i) {
        float q = zd(gen);
        ASSERT_EQ(vrefmod(q, 1), plain_vrefmod(q, 1)) << q;
    }
    for (int i = 1; i <= refmod.nrefmod; ++i) {
        const float d = refmod.zref(i);
        // The record depth and its closest float neighbours on either side are where a search is
        // most easily off by one interval.
        for (float q : {d, std::nextafter(d, -1e9f), std::nextafter(d, 1e9f)}) {
            ASSERT_EQ(vrefmod(q, 2), plain_vrefmod(q, 2)) << q;
        }
    }
}

// Depths in small steps, as a ray visits them (the kept interval is reused),
// against the forward scan; then records changed in place between calls, as
// tests and a re-read do: no value may come from a stale interval or slope.
TEST(Refmod, KeptIntervalFollowsChangedRecords) {
    auto fill = [] {
        reset_refmod();
        const float rows[][3] = {{0.0f, 4.9f, 2.8f}, {4.0f, 5.6f, 3.2f}, {12.0f, 6.05f, 3.5f},
                                 {34.0f, 6.85f, 3.9f}, {34.0f, 7.85f, 4.5f}, {80.0f, 8.05f, 4.6f}};
        refmod.nrefmod = 6;
        for (int i = 1; i <= 6; ++i) {
            refmod.zref(i) = rows[i - 1][0];
            refmod.vref(i, 1) = rows[i - 1][1];
            refmod.vref(i, 2) = rows[i - 1][2];
        }
    };
    struct row {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and change the
        // global refmod.
        void (*change)();
    };
    // The changes alter what 7.5 km must return. For P it starts at 5.6 + 3.5 / 8 * 0.45 =
    // 5.796875; with 5.0 at the top it becomes 5.459375. Cut to two records, the depth lies below
    // the model and gives 5.6. With the third depth at 4 km it falls between 4 and 34 km and gives
    // about 6.143.
    const row rows[] = {
        {"nothing changed", [] {}},
        {"velocity at the interval's top", [] { refmod.vref(2, 1) = 5.0f, refmod.vref(2, 2) = 3.0f; }},
        {"velocity at the interval's bottom", [] { refmod.vref(3, 1) = 7.0f, refmod.vref(3, 2) = 4.0f; }},
        {"bottom depth moved down", [] { refmod.zref(3) = 20.0f; }},
        {"top depth moved up", [] { refmod.zref(2) = 1.0f; }},
        {"model cut to two records", [] { refmod.nrefmod = 2; }},
        {"gradient turned to a jump", [] { refmod.zref(3) = 4.0f; }},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        fill();
        for (int ips = 1; ips <= 2; ++ips) {
            // Leave the kept interval at 4..12 km, then change the model.
            for (float z = -2.0f; z <= 90.0f; z += 0.37f) ASSERT_EQ(vrefmod(z, ips), plain_vrefmod(z, ips)) << z;
            EXPECT_EQ(vrefmod(7.5f, ips), plain_vrefmod(7.5f, ips));
        }
        c.change();
        for (int ips = 1; ips <= 2; ++ips) {
            // The first query after the change repeats the last depth asked before it, so a kept
            // interval is tried while it is out of date. The sweep then runs upwards, against the
            // direction of the first one.
            EXPECT_EQ(vrefmod(7.5f, ips), plain_vrefmod(7.5f, ips));
            for (float z = 90.0f; z >= -2.0f; z -= 0.37f) ASSERT_EQ(vrefmod(z, ips), plain_vrefmod(z, ips)) << z;
        }
    }
}

}  // namespace
