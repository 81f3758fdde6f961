/*
 * Checks travel times, distances and greatest depths of rays through a layered spherical Earth,
 * and the table files that store them. The ray tests fill the global refmod, turn it into shells
 * with make_shells and trace with reftrace, so the model must be loaded before the shells are
 * made. The results are held against independent answers: straight chords, a logarithm formula, a
 * numerical integral and the scaling between P and S. The remaining tests cover the choice of
 * depth levels, the refusal of damaged tables and an exact round trip through a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "io/params.hpp"
#include "models/refmod.hpp"
#include "rays/reftable.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "work_tree.hpp"

namespace {

// Loads a model of (depth, vp) records with vs = vp / 1.75.
void load_model(std::initializer_list<std::pair<float, float>> recs) {
    // The records count from 1, so i is raised before it is used and ends as the number of
    // records.
    reset_refmod();
    int i = 0;
    for (auto [z, vp] : recs) {
        ++i;
        refmod.zref(i) = z;
        refmod.vref(i, 1) = vp;
        refmod.vref(i, 2) = vp / 1.75f;
    }
    refmod.nrefmod = i;
}

// Straight ray in a constant medium through the sphere: from radius rl with
// take-off angle alfa (from the downward vertical) to the sphere of radius ru.
struct chord_ray {
    double time, dist, hmax;
};
chord_ray straight_ray(double alfa_deg, double zlow, double zup, double v) {
    // The centre of the sphere is the origin and the ray starts at (0, rl). The direction is a
    // unit vector, so t below is a length in km; 0 degrees points down and 180 degrees up.
    const double R = 6371.0, a = alfa_deg * M_PI / 180.0;
    double rl = R - zlow, ru = R - zup;
    double sx = 0, sy = rl, dx = std::sin(a), dy = -std::cos(a);
    double b = sx * dx + sy * dy;
    // The larger root of t * t + 2 * b * t + rl * rl - ru * ru = 0, that is the far crossing of
    // the upper sphere. A ray that starts downwards has to pass its deepest point before it gets
    // there.
    double t = -b + std::sqrt(b * b - rl * rl + ru * ru);
    double ex = sx + t * dx, ey = sy + t * dy;
    // A down-going chord is closest to the centre at radius rl * sin(a); any other ray is deepest
    // at its start. From 10 km at 60 degrees this gives 6371 - 6361 * 0.8660 = 862.2 km.
    double hmax = a < M_PI / 2 ? R - rl * std::sin(a) : zlow;
    return {t / v, R * std::atan2(ex, ey), hmax};
}

TEST(RefTable, ConstantMediumGivesStraightChords) {
    // The second record lies far below the deepest ray of this test: 45 degrees from 25 km reaches
    // about 1884 km.
    load_model({{0.0f, 6.0f}, {3000.0f, 6.0f}});
    shell_model sh = make_shells();
    struct row {
        float zlow, zup;
    };
    const row rows[] = {{10.0f, 0.0f}, {25.0f, 0.0f}, {0.0f, 0.0f}, {5.0f, 2.0f}};
    for (const row& c : rows) {
        for (float alfa : {180.0f, 150.0f, 120.0f, 95.0f, 90.0f, 80.0f, 60.0f, 45.0f}) {
            SCOPED_TRACE(testing::Message() << "zlow " << c.zlow << " zup " << c.zup << " alfa " << alfa);
            float t, d, h;
            reftrace(sh, alfa, c.zlow, c.zup, 1, t, d, h);
            // Such a ray starts on the level where it should end, so there is no path to compare.
            // The vertical one stays in the normal comparison, where the chord has length zero.
            if (c.zlow == c.zup && alfa >= 90.0f && alfa != 180.0f) {
                EXPECT_NEAR(d, 0.0f, 1e-3f);  // up-going rays from the station level go nowhere
                continue;
            }
            chord_ray want = straight_ray(alfa, c.zlow, c.zup, 6.0);
            // p(cot(io) - cot(ii)) subtracts two times of about r/v = 1000 s in single
            // precision: a few of their ulps remain.
            const double tol = 5e-4 + 5e-5 * want.time;
            EXPECT_NEAR(t, want.time, tol);
            // The tolerances grow with the value, and the floor keeps them from vanishing for
            // short or shallow rays.
            EXPECT_NEAR(d, want.dist, 5e-5 * std::max(1.0, want.dist) + 2e-3);
            EXPECT_NEAR(h, want.hmax, 1e-3 * std::max(1.0, want.hmax));
        }
    }
}

TEST(RefTable, VerticalRayInLinearGradient) {
    // v = 5 + 0.05 z: vertical time ln(v2/v1)/g.
    load_model({{0.0f, 5.0f}, {100.0f, 10.0f}, {3000.0f, 10.0f}});
    shell_model sh = make_shells();
    struct row {
        float zlow, zup;
    };
    const row rows[] = {{20.0f, 0.0f}, {50.0f, 10.0f}, {99.0f, 1.0f}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.zlow);
        float t, d, h;
        reftrace(sh, 180.0f, c.zlow, c.zup, 1, t, d, h);
        // From 20 km to the surface this is ln(6 / 5) / 0.05 = 3.646 s.
        double want = std::log((5.0 + 0.05 * c.zlow) / (5.0 + 0.05 * c.zup)) / 0.05;
        EXPECT_NEAR(t, want, 1e-5 * want);
        // A vertical ray has no sideways part and is deepest at its start, so both values must be
        // exact.
        EXPECT_EQ(d, 0.0f);
        EXPECT_EQ(h, c.zlow);
    }
}

TEST(RefTable, ShellFormulasAgreeWithNumericalIntegration) {
    // A ray of parameter p across a shell with v linear in r: time and angle
    // against a fine midpoint sum of dt = dr / (v cos i), dphi = dr tan(i) / r.
    struct row {
        float ro, ri, vo, vi, p;
    };
    // In the last row alone the ray turns inside the shell: p * vi / ri = 820 * 9 / 6200 = 1.19 is
    // above 1, a sine no ray can have. The other rows reach the inner radius.
    const row rows[] = {{6371, 6321, 5, 6.5f, 600}, {6361, 6271, 6, 8, 700}, {6371, 6350, 6, 6.1f, 300},
                        {6300, 6200, 7, 9, 820}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.p);
        float t, d;
        ray_lay(c.ro, c.ri, c.vo, c.vi, c.p, t, d);
        double T = 0, D = 0;
        const int n = 400000;
        // Integrate from the turning point when the ray turns inside the shell.
        double rlo = c.ri;
        auto v = [&](double r) { return c.vi + (c.vo - c.vi) * (r - c.ri) / (c.ro - c.ri); };
        if (c.p * c.vi / c.ri > 1.0) {
            double lo = c.ri, hi = c.ro;
            // Bisection keeps a sine above 1 at lo and not above 1 at hi. Taking hi as the lower
            // limit keeps the integral on the side the ray can reach, about r = 6267.8 in the last
            // row.
            for (int k = 0; k < 200; ++k) {
                double m = 0.5 * (lo + hi);
                (c.p * v(m) / m > 1.0 ? lo : hi) = m;
            }
            rlo = hi;
        }
        for (int k = 0; k < n; ++k) {
            // substitution r = rlo + (ro - rlo) s^2 removes the square-root singularity at the turning point
            double s = (k + 0.5) / n, r = rlo + (c.ro - rlo) * s * s, dr = (c.ro - rlo) * 2 * s / n;
            // Rounding can push 1 - sn * sn to zero or below next to the turning point; the floor
            // keeps the root real and the divisions finite.
            double sn = c.p * v(r) / r, cs = std::sqrt(std::max(1e-300, 1 - sn * sn));
            T += dr / (v(r) * cs);
            D += dr * sn / cs / r;
        }
        EXPECT_NEAR(t, T, 2e-4 * T);
        // The second result of ray_lay is compared as an angle in radians at the centre, not as a
        // distance in km.
        EXPECT_NEAR(d, D, 2e-4 * D + 1e-7);
    }
}

TEST(RefTable, SAndPDifferByTheVelocityRatio) {
    // One ratio of P to S at all depths leaves the refraction angles unchanged, so both waves
    // follow the same path and differ in time by 1.75. The rays at 70 and 60 degrees turn within
    // the gradient above 40 km.
    load_model({{0.0f, 5.0f}, {40.0f, 7.0f}, {3000.0f, 7.0f}});
    shell_model sh = make_shells();
    for (float alfa : {170.0f, 100.0f, 70.0f, 60.0f}) {
        SCOPED_TRACE(alfa);
        float tp, dp, hp, ts, ds, hs;
        reftrace(sh, alfa, 15.0f, 0.0f, 1, tp, dp, hp);
        reftrace(sh, alfa, 15.0f, 0.0f, 2, ts, ds, hs);
        EXPECT_NEAR(ts, 1.75f * tp, 1e-4f * ts);
        EXPECT_NEAR(ds, dp, 2e-5f * dp + 1e-3f);
        EXPECT_NEAR(hs, hp, 1e-3f);
    }
}

TEST(RefTable, LevelsOfTheDepthIntervals) {
    reset_param_records();
    struct row {
        int nlay;
        std::vector<float> tops, steps;
        float zztmax;
        std::vector<float> want;
    };
    // The expected spacing is stretched to fit whole steps: in 0 to 10 km with a step of 3, three
    // steps fit and become 3.333 km each. A depth shared by two intervals appears once.
    const row rows[] = {
        {2, {0, 10}, {2, 5}, 30, {0, 2, 4, 6, 8, 10, 15, 20, 25, 30}},
        {1, {0}, {3}, 10, {0, 3.3333333f, 6.6666667f, 10}},
        {2, {0, 1}, {2, 5}, 11, {1, 6, 11}},  // an interval thinner than its step gives no level
        {1, {4}, {10}, 6, {4}},               // the last interval thinner than its step gives its top
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.nlay);
        reftable_param.nlay = c.nlay;
        for (int i = 1; i <= c.nlay; ++i) {
            reftable_param.zst_tab(i) = c.tops[static_cast<size_t>(i - 1)];
            reftable_param.dzst(i) = c.steps[static_cast<size_t>(i - 1)];
        }
        // One entry more than there are intervals: the bottom of the last one is stored as if
        // another top followed.
        reftable_param.zst_tab(c.nlay + 1) = c.zztmax;
        std::vector<float> z = table_levels();
        // The sizes must agree before the loop below, which indexes both vectors.
        ASSERT_EQ(z.size(), c.want.size());
        for (size_t k = 0; k < z.size(); ++k) EXPECT_NEAR(z[k], c.want[k], 1e-5f);
    }
    reset_param_records();
}

}  // namespace

namespace {

// A damaged table is a read error naming the file and the record, before
// anything is allocated for the counts it announces.
TEST(RefTable, DamagedTablesAreRefusedBeforeTheyAllocate) {
    struct row {
        const char* name;
        // Some of the writers capture the ray helper, which a plain function pointer could not
        // hold.
        std::function<void(record_writer&)> write;
        const char* says;
    };
    // Four floats make 16 bytes, but such a record takes 24 in the file, as the second row shows;
    // the other 8 frame the record.
    auto ray = [](record_writer& w) { w.write_values(1.0f, 0.5f, 10.0f, 2.0f); };
    const row rows[] = {
        {"2^26 rays announced in 16 bytes", [](record_writer& w) { w.write_values(0.0f, int32_t{67108864}); },
         "record 1: 67108864 ray records announced, the rest of the file holds 0 bytes"},
        {"2^31 - 1 rays announced", [&](record_writer& w) {
             w.write_values(0.0f, int32_t{2147483647});
             ray(w);
         }, "record 1: 2147483647 ray records announced, the rest of the file holds 24 bytes"},
        {"a depth that is not a number", [&](record_writer& w) {
             w.write_values(std::nanf(""), int32_t{1});
             ray(w);
         }, "record 1: the depth is not a finite number"},
        {"an infinite time", [&](record_writer& w) {
             w.write_values(0.0f, int32_t{2});
             ray(w);
             w.write_values(2.0f, INFINITY, 10.0f, 2.0f);
         }, "record 3: a value is not a finite number"},
        {"depth levels closer than a metre", [&](record_writer& w) {
             // Each depth is written twice because a table holds two blocks per level. The equal
             // depths within a pair are therefore accepted, and the complaint is about 0 and
             // 1e-06.
             for (float z : {0.0f, 0.0f, 1e-6f, 1e-6f}) {
                 w.write_values(z, int32_t{2});
                 ray(w);
                 w.write_values(2.0f, 1.0f, 10.0f, 2.0f);
             }
         }, "the depth levels 0 and 1e-06 are closer than"},
        {"neighbouring rays at one distance", [&](record_writer& w) {
             // Here the levels are 10 km apart and pass, which leaves the second and third ray,
             // both at distance 2, as the reason for refusal.
             for (float z : {0.0f, 0.0f, 10.0f, 10.0f}) {
                 w.write_values(z, int32_t{3});
                 ray(w);
                 w.write_values(2.0f, 1.0f, 10.0f, 2.0f);
                 w.write_values(2.0f, 1.5f, 9.0f, 2.0f);
             }
         }, "neighbouring rays at depth 0 have the distances 2 and 2, closer than"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        make_dirs(t.path("DATA/AREA_ONE/MODEL_01/data"));
        record_writer w(t.path("DATA/AREA_ONE/MODEL_01/data/table.dat"));
        c.write(w);
        // The file is closed before the reader opens it, so that all records are in it.
        w.close();
        run_result r = run_in(t.exe_dir(), [] { prepare_ref("AREA_ONE", "MODEL_01"); });
        EXPECT_EQ(r.status, exit_read_error) << r.out;
        EXPECT_NE(r.out.find("table.dat: " + std::string(c.says)), std::string::npos) << r.out;
    }
}

}  // namespace

#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

TEST(RefTable, TableFileWriteThenReadIsIdentity) {
    work_tree t;
    const std::string path = t.path("table.dat");
    // First index the block within a level, second the level, matching the layout that
    // read_table_file returns.
    std::vector<table_ray> rays[2][3];
    const float depths[3] = {-2.0f, 0.5f, 17.25f};
    table_writer w(path);
    for (int iz = 0; iz < 3; ++iz)
        for (int k = 0; k < 2; ++k) {
            // The number of rays varies with level and block, from 1 to 4, so blocks given back in
            // the wrong place would show. Values such as 1/3 have no exact decimal or binary form,
            // and the exact comparisons below demand that their bits survive.
            for (int i = 0; i < iz + k + 1; ++i)
                rays[k][iz].push_back({1.0f / 3.0f * static_cast<float>(i), 0.1f * static_cast<float>(i + k),
                                       180.0f - static_cast<float>(i), depths[iz] + 1e-3f});
            // The file order is level by level with both blocks of a level together, hence the
            // depth in the outer loop.
            w.write_block(depths[iz], rays[k][iz]);
        }
    w.close();
    const table_blocks back = read_table_file(path);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(back.depth[k].size(), 3u);
        for (int iz = 0; iz < 3; ++iz) {
            EXPECT_EQ(back.depth[k][static_cast<size_t>(iz)], depths[iz]);
            const std::vector<table_ray>& got = back.rays[k][static_cast<size_t>(iz)];
            ASSERT_EQ(got.size(), rays[k][iz].size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].dist, rays[k][iz][i].dist);
                EXPECT_EQ(got[i].time, rays[k][iz][i].time);
                EXPECT_EQ(got[i].alfa, rays[k][iz][i].alfa);
                EXPECT_EQ(got[i].hmax, rays[k][iz][i].hmax);
            }
        }
    }
    // A file cut inside a block is a read error naming the file.
    const std::string bytes = slurp(path);
    // Ten bytes are less than the four floats of one ray, so the file ends inside its last ray
    // record.
    t.write("cut.dat", bytes.substr(0, bytes.size() - 10));
    const run_result r = run_in(t.root(), [&] { read_table_file(t.path("cut.dat")); });
    EXPECT_EQ(r.status, exit_read_error) << r.out;
    EXPECT_NE(r.out.find("cut.dat"), std::string::npos) << r.out;
}

}  // namespace
