/*
 * Runs the readers of the anomaly and initial models on small files written into a temporary
 * folder tree, then checks the filled records and the velocities that follow from them. The usual
 * order is fresh() to reset the records and write the files, load() to run a reader and catch its
 * status and output, then the mode key and a constant reference model, and last the point values.
 * Further tests cover the fitting and joint scaling of outlines, compared with a double-precision
 * form, and the exit status and message for files that are refused or end early.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "models/anomalies.hpp"
#include "models/anomaly_model.hpp"
#include "geometry/frame.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_ANM", md = "MODEL_01";
const std::string mdir = "DATA/" + ar + "/" + md + "/";
constexpr float vel_tol = 1e-5f;   // km/s: float rounding of velocities of a few km/s
constexpr double scale_tol = 1e-4; // km: single against double precision on outlines of some 100 km

using files = std::vector<std::pair<std::string, std::string>>;  // path below the model folder, text

// Fresh records and a model folder holding the given files.
void fresh(work_tree& t, const files& fs, int key_ft1_xy2 = 2, float fi0 = 0.0f, float tet0 = 0.0f) {
    // The readers fill global records, so each one is reset before a load; otherwise bodies or a
    // reference model of an earlier test could pass for newly read data.
    reset_param_records();
    reset_anomaly_records();
    reset_refmod();
    reset_mod_3d();
    general.key_ft1_xy2 = key_ft1_xy2;
    general.key_flat1 = 1;
    center.fi0 = fi0;
    center.tet0 = tet0;
    for (const auto& f : fs) t.write(mdir + f.first, f.second);
}

// A reference model of constant velocities.
void constant_refmod(float vp, float vs) {
    // One node is enough: a depth above, at or below it takes its values, so any change in
    // velocity comes from the anomaly.
    refmod.nrefmod = 1;
    refmod.zref(1) = 0.0f;
    refmod.vref(1, 1) = vp;
    refmod.vref(1, 2) = vs;
}

// Both readers have the same signature, so one helper serves the two. The records they fill stay
// readable after the call, which the tests depend on.
run_result load(const work_tree& t, void (*reader)(const std::string&, const std::string&)) {
    return run_in(t.exe_dir(), [reader] { reader(ar, md); });
}

// Outline file text of the points (a, b).
std::string bln(const std::vector<std::pair<float, float>>& pts) {
    // The header holds the point count and a flag, then comes one point per line. The outline is
    // written open; the tests expect the reader to close it.
    std::string s = " " + std::to_string(pts.size()) + " 1   points, flag\n";
    for (auto [a, b] : pts) s += " " + std::to_string(a) + " " + std::to_string(b) + "\n";
    return s;
}

// Follows a checkerboard from its file to the velocity: P and S blocks have the same geometry but
// amplitudes of 5 and -3 percent.
TEST(SyntheticModel, CheckerboardThroughVelocity) {
    work_tree t;
    fresh(t, {{"anomaly.dat",
               "1      kind\n checkerboard\n 5.0   P amplitude\n -50 50 10 5\n -50 50 10 5\n 0 40 10 0\n"
               " -3.0\n -50 50 10 5\n -50 50 10 5\n 0 40 10 0\n"}});
    run_result r = load(t, read_anom);
    ASSERT_EQ(r.status, exit_ok) << r.out;
    // Compared as a whole, so any added, lost or reformatted line of output fails here.
    EXPECT_EQ(r.out, "  ar=AREA_ANM   kod of anom.= 1\n  n_anomaly=1, : CHECKERBOARD\n  amp1= 5 amp2= -3\n");
    EXPECT_EQ(code_anomaly.n_anomaly, 1);
    EXPECT_EQ(hor_checkerboard.dzbr1(2), 10.0f);
    // Set after the load, since fresh() has reset the general records; the checks below expect the
    // anomaly to act on the velocity in this mode.
    general.key_1ref_2syn = 2;
    constant_refmod(6.0f, 3.5f);
    struct row {
        const char* name;
        float x, y, z;
        float ap, as;  // percent anomalies at the point
    };
    // The box starts at -50 with period 15. x = -45 is in cell 1 on x, y and z, sum 3, so the sign
    // is negative: P -5 and S +3 percent. x = -30 is 20 km in, in period 2, and flips both. y =
    // -38 is 12 km in, past the 10 km cell.
    const row rows[] = {
        {"low corner cell", -45, -45, 5, -5, 3},
        {"next cell along x", -30, -45, 5, 5, -3},
        {"next band in depth", -45, -45, 15, 5, -3},
        {"gap along y", -45, -38, 5, 0, 0},
        {"outside the box", 60, 0, 5, 0, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        // The anomaly is a percentage of the reference velocity: -5 percent of 6.0 gives 5.7 km/s.
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 1), (1.0 + c.ap / 100.0) * 6.0, vel_tol);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 2), (1.0 + c.as / 100.0) * 3.5, vel_tol);
    }
}

TEST(SyntheticModel, MapViewBodiesInDegrees) {
    work_tree t;
    // A square of one degree about the centre (30, 40) and a two-letter
    // outline name, whose file name is padded to five characters.
    fresh(t,
          {{"anomaly.dat", "2\n map-view bodies\n 1\n body one\n ab\n 0 0 0 0\n 4 -2\n 0 20\n"},
           {"forms/ab   .bln", bln({{29.5f, 39.5f}, {30.5f, 39.5f}, {30.5f, 40.5f}, {29.5f, 40.5f}})}},
          1, 30.0f, 40.0f);
    run_result r = load(t, read_anom);
    ASSERT_EQ(r.status, exit_ok) << r.out;
    EXPECT_TRUE(has_line(r.out, "n_anomaly=2, : FREE HORIZONTAL ANOMALIES")) << r.out;
    EXPECT_FALSE(t.exists(mdir + "forms/scaling.dat"));  // never created
    ASSERT_EQ(free_hor_an.nan, 1);
    // The file gives four points, and the reader adds the first again at the end to close the
    // outline.
    ASSERT_EQ(free_hor_an.nnod(1), 5);
    float x, y, z;
    sfdec(30.5f, 40.5f, 0.0f, x, y, z, 30.0f, 40.0f);
    // Exact equality holds because the expected value comes from the same conversion with the same
    // arguments; a tolerance would hide a different centre or order of arguments.
    EXPECT_EQ(free_hor_an.anom(1, 3, 1), x);
    EXPECT_EQ(free_hor_an.anom(1, 3, 2), y);
    EXPECT_EQ(free_hor_an.anom(1, 5, 1), free_hor_an.anom(1, 1, 1));  // closed
    general.key_1ref_2syn = 2;
    constant_refmod(6.0f, 3.5f);
    struct row {
        const char* name;
        float fi, tet, z;
        float ap, as;
    };
    const row rows[] = {
        {"inside", 30.2f, 40.1f, 10, 4, -2},
        {"inside, other corner", 29.6f, 39.6f, 1, 4, -2},
        {"east of the square", 31.0f, 40.0f, 10, 0, 0},
        {"below the depth range", 30.2f, 40.1f, 25, 0, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        // The points are given in degrees and converted about the same centre, as the evaluators
        // take kilometres.
        sfdec(c.fi, c.tet, 0.0f, x, y, z, 30.0f, 40.0f);
        EXPECT_EQ(anomaly(x, y, c.z, 1), c.ap);
        EXPECT_EQ(anomaly(x, y, c.z, 2), c.as);
        EXPECT_NEAR(velocity(x, y, c.z, 1), (1.0 + c.ap / 100.0) * 6.0, vel_tol);
    }
}

TEST(SyntheticModel, OutlinesFittedIntoBoxes) {
    work_tree t;
    // Map view in km: a triangle fitted into 10..20 x 5..6; a long name cut
    // to five characters.
    fresh(t, {{"anomaly.dat", "2\n\n 1\n\n triangle\n 10 20 5 6\n 1 1\n 0 10\n"},
              {"forms/trian.bln", bln({{0, 0}, {2, 0}, {1, 1}})}});
    ASSERT_EQ(load(t, read_anom).status, exit_ok);
    // The outline's own extent, 0 to 2 by 0 to 1, is stretched onto the box: the apex (1, 1) goes
    // to 10 + 1 * 10 / 2 = 15 and 5 + 1 * 1 / 1 = 6. The fourth node closes the triangle.
    const float want_h[4][2] = {{10, 5}, {20, 5}, {15, 6}, {10, 5}};
    ASSERT_EQ(free_hor_an.nnod(1), 4);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(free_hor_an.anom(1, k, 1), want_h[k - 1][0]) << k;
        EXPECT_EQ(free_hor_an.anom(1, k, 2), want_h[k - 1][1]) << k;
    }
    // Sections: without a box the depth is the negated second coordinate;
    // with one it is mapped without negation (b = -20 to depth 0).
    work_tree t2;
    // A second tree keeps the files of the two loads apart, and fresh() clears the map-view bodies
    // read before.
    fresh(t2, {{"anomaly.dat", "3\n\n 2\n\n 0 0 100 0\n plain\n 0 0 0 0\n 5 6\n -3 3\n"
                               "\n 0 0 100 0\n boxed\n 0 10 0 20\n 7 8\n -3 3\n"},
               {"forms/plain.bln", bln({{5, -10}, {30, -10}, {30, -25}})},
               {"forms/boxed.bln", bln({{0, -20}, {10, -20}, {10, -5}, {0, -5}})}});
    ASSERT_EQ(load(t2, read_anom).status, exit_ok);
    ASSERT_EQ(free_vert_an.nan, 2);
    EXPECT_EQ(free_vert_an.anom(1, 1, 1), 5.0f);
    EXPECT_EQ(free_vert_an.anom(1, 1, 2), 10.0f);
    EXPECT_EQ(free_vert_an.anom(2, 1, 2), 0.0f);
    // The depths -20 to -5 are fitted to 0 to 20, so b = -20 lands on 0 and b = -5 on 20, with no
    // change of sign.
    EXPECT_EQ(free_vert_an.anom(2, 3, 2), 20.0f);
    EXPECT_EQ(free_vert_an.anom(2, 3, 1), 10.0f);
    EXPECT_EQ(free_vert_an.nnod(2), 5);
}

TEST(SyntheticModel, SectionBodiesThroughVelocity) {
    work_tree t;
    // Ends in degrees (key_ft1_xy2 = 1) from the centre (0, 0) to (1, 0):
    // the section runs along x.  P -10 percent, no S anomaly.
    fresh(t,
          {{"anomaly.dat", "3\n\n 1\n\n 0 0 1 0\n blk\n 0 0 0 0\n -10 999\n -3 3\n"},
           {"forms/blk  .bln", bln({{10, -5}, {30, -5}, {30, -25}, {10, -25}})}},
          1);
    run_result r = load(t, read_anom);
    ASSERT_EQ(r.status, exit_ok) << r.out;
    EXPECT_TRUE(has_line(r.out, "n_anomaly=3, : FREE VERTICAL ANOMALIES"));
    float xb, yb, z;
    sfdec(1.0f, 0.0f, 0.0f, xb, yb, z, 0.0f, 0.0f);
    // Equal to a direct conversion of (1, 0) degrees, which shows that the ends were read as
    // degrees and stored in kilometres.
    EXPECT_EQ(free_vert_an.xb0(1), xb);
    EXPECT_EQ(free_vert_an.xa0(1), 0.0f);
    general.key_1ref_2syn = 2;
    constant_refmod(6.0f, 3.5f);
    struct row {
        const char* name;
        float x, y, z;
        float vp, vs;
    };
    // The body covers 10 to 30 km along and 5 to 25 km in depth, within 3 km of the line. Inside
    // it P is 6.0 * 0.9 = 5.4, while the S value of 999 means no anomaly and leaves 3.5.
    const row rows[] = {
        {"inside", 20, 0, 15, 5.4f, 3.5f},
        {"inside, left edge of the band", 20, 3, 15, 5.4f, 3.5f},
        {"across beyond the band", 20, -3.5f, 15, 6.0f, 3.5f},
        {"above the body", 20, 0, 2, 6.0f, 3.5f},
        {"beyond it along the section", 35, 0, 15, 6.0f, 3.5f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 1), c.vp, vel_tol);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 2), c.vs, vel_tol);
    }
}

// The file gives the section once and then a block per phase, with amplitudes of 4 and 2 percent
// on the same cells.
TEST(SyntheticModel, SectionCheckerboardThroughVelocity) {
    work_tree t;
    fresh(t, {{"anomaly.dat", "4\n\n 1\n section 1\n 0 0 1 0\n -5 5\n 4\n 0 110 20 5\n 0 30 10 0\n"
                              " 2\n 0 110 20 5\n 0 30 10 0\n"}},
          2);  // the ends are degrees whatever key_ft1_xy2 says
    run_result r = load(t, read_anom);
    ASSERT_EQ(r.status, exit_ok) << r.out;
    EXPECT_TRUE(has_line(r.out, "n_anomaly=4, : VERTICAL CHECKERBOARD"));
    ASSERT_EQ(ver_checkerboard.nprof, 1);
    EXPECT_EQ(ver_checkerboard.fib(1), 1.0f);  // kept in degrees
    general.key_1ref_2syn = 2;
    constant_refmod(6.0f, 3.5f);
    EXPECT_NEAR(velocity(5, 0, 5, 1), 1.04f * 6.0f, vel_tol);   // first cell +amp
    EXPECT_NEAR(velocity(30, 0, 5, 1), 0.96f * 6.0f, vel_tol);  // next period
    // First period along and second band in depth: 1 + 2 = 3 is odd, so S gets -2 percent. The P
    // point one line up has the same sum from period 2 and band 1.
    EXPECT_NEAR(velocity(5, 0, 15, 2), 0.98f * 3.5f, vel_tol);  // next depth band, S
    EXPECT_NEAR(velocity(105, 0, 5, 1), 6.0f, vel_tol);         // beyond the whole periods
}

// An unknown kind is not an error: the run ends normally after the echo line, nothing more is read
// from the one-line file, and the anomaly is zero.
TEST(SyntheticModel, KindWithoutAPattern) {
    work_tree t;
    fresh(t, {{"anomaly.dat", "5\n"}});
    run_result r = load(t, read_anom);
    ASSERT_EQ(r.status, exit_ok);
    EXPECT_EQ(r.out, "  ar=AREA_ANM   kod of anom.= 5\n");
    EXPECT_EQ(anomaly(0, 0, 10, 1), 0.0f);
}

// Rotation about the origin and joint mapping onto the target ranges, in
// double precision.
std::vector<std::pair<double, double>> scaled(const std::vector<std::vector<std::pair<float, float>>>& bodies,
                                              double w1, double w2, double h1, double h2, double rot_deg) {
    const double r = rot_deg * M_PI / 180.0;
    // All outlines go into one list before the extent is taken, so one mapping serves every body
    // and their relative places are kept. Each is closed first, to match the nodes the reader
    // stores.
    std::vector<std::pair<double, double>> v;
    for (const auto& b : bodies) {
        auto closed = b;
        closed.push_back(b.front());
        for (auto [a, q] : closed) v.push_back({a * std::cos(r) - q * std::sin(r), a * std::sin(r) + q * std::cos(r)});
    }
    // The limits are taken after the rotation. For the quarter turn, the joint extent 0 to 6 by 0
    // to 7 becomes -7 to 0 by 0 to 6, so the corner (0, 0) maps to (80, 10).
    double amin = 1e30, amax = -1e30, bmin = 1e30, bmax = -1e30;
    for (auto [a, b] : v) {
        amin = std::min(amin, a);
        amax = std::max(amax, a);
        bmin = std::min(bmin, b);
        bmax = std::max(bmax, b);
    }
    for (auto& [a, b] : v) {
        // Divides by the joint extent, so the bodies together must have some width in both
        // directions, as the outlines used here do.
        a = w1 + (w2 - w1) / (amax - amin) * (a - amin);
        b = h1 + (h2 - h1) / (bmax - bmin) * (b - bmin);
    }
    return v;
}

// Compares the reader's result with the double-precision form above, node by node, for both kinds
// that use outlines.
TEST(SyntheticModel, JointScalingOfAllOutlines) {
    const std::vector<std::vector<std::pair<float, float>>> outlines = {{{0, 0}, {4, 0}, {4, 2}, {0, 2}},
                                                                        {{1, 3}, {6, 5}, {2, 7}}};
    struct row {
        const char* name;
        int kind;
        const char* scaling;
        double w1, w2, h1, h2, rot;
    };
    const row rows[] = {
        {"map view, rotated a quarter turn", 2, "-20 80\n 10 30\n 90\n", -20, 80, 10, 30, 90},
        {"sections, turned 30 degrees", 3, "0 50\n 2 40\n 30\n", 0, 50, 2, 40, 30},
        {"map view, no rotation", 2, "0 1\n0 1\n0\n", 0, 1, 0, 1, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        // Section outlines are given in the box's frame so that no negation
        // happens: a box equal to the outline's own extent.
        const std::string body2 = c.kind == 2 ? "\n b2\n 0 0 0 0\n 1 1\n 0 10\n" : "\n 0 0 10 0\n b2\n 1 6 3 7\n 1 1\n -1 1\n";
        const std::string body1 = c.kind == 2 ? "\n b1\n 0 0 0 0\n 1 1\n 0 10\n" : "\n 0 0 10 0\n b1\n 0 4 0 2\n 1 1\n -1 1\n";
        fresh(t, {{"anomaly.dat", std::to_string(c.kind) + "\n\n 2\n" + body1 + body2},
                  {"forms/b1   .bln", bln(outlines[0])},
                  {"forms/b2   .bln", bln(outlines[1])},
                  {"forms/scaling.dat", c.scaling}});
        // The scaling has to be applied during the load, since the records are compared right
        // after it.
        run_result r = load(t, read_anom);
        ASSERT_EQ(r.status, exit_ok) << r.out;
        const auto want = scaled(outlines, c.w1, c.w2, c.h1, c.h2, c.rot);
        size_t i = 0;
        for (int ian = 1; ian <= 2; ++ian) {
            const int n = c.kind == 2 ? free_hor_an.nnod(ian) : free_vert_an.nnod(ian);
            for (int k = 1; k <= n; ++k, ++i) {
                const float a = c.kind == 2 ? free_hor_an.anom(ian, k, 1) : free_vert_an.anom(ian, k, 1);
                const float b = c.kind == 2 ? free_hor_an.anom(ian, k, 2) : free_vert_an.anom(ian, k, 2);
                EXPECT_NEAR(a, want[i].first, scale_tol) << ian << " " << k;
                EXPECT_NEAR(b, want[i].second, scale_tol) << ian << " " << k;
            }
        }
        // Confirms that the reader stored exactly the expected nodes, 5 for the square and 4 for
        // the triangle; the loop above would not notice missing ones by itself.
        EXPECT_EQ(i, want.size());
    }
}

TEST(SyntheticModel, FilesAndValuesRefused) {
    // A complete file that is accepted as it stands, which a row checks. The faulty checkerboard
    // files with zero period, reversed extent or bad amplitude differ from it in one place.
    const std::string kind1 = "1\n\n 5\n 0 100 20 5\n 0 100 20 5\n 0 40 10 0\n 3\n 0 100 20 5\n 0 100 20 5\n 0 40 10 0\n";
    const std::string square = bln({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // One point above the largest count allowed, 399, with all of its lines present, so that the
    // count is refused and not a short file.
    std::string many_points = " 400\n";
    for (int i = 0; i < 400; ++i) many_points += " " + std::to_string(i) + " " + std::to_string(i % 7) + "\n";
    auto kind2 = [](const std::string& vals) { return "2\n\n 1\n\n sq\n 0 0 0 0\n " + vals + "\n 0 10\n"; };
    auto kind3 = [](const std::string& ends, const std::string& vals) {
        return "3\n\n 1\n\n " + ends + "\n sq\n 0 0 0 0\n " + vals + "\n -1 1\n";
    };
    auto kind1_with = [&](const std::string& from, const std::string& to) {
        std::string s = kind1;
        // Replaces the first match, so the searched text must be long enough to pick the right
        // record: the P and S blocks share their x, y and z lines. A text that is not found makes
        // replace throw.
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct row {
        const char* name;
        files fs;
        int status;
        const char* says;
    };
    // Values that can be read but are not allowed end with exit_stop, as do missing files; records
    // that are short or unreadable end with exit_read_error. An empty text to look for is found in
    // any output, so those rows check the status alone.
    const row rows[] = {
        {"missing anomaly.dat", {}, exit_stop, "anomaly.dat does not exist"},
        {"checkerboard accepted", {{"anomaly.dat", kind1}}, exit_ok, "amp1= 5"},
        {"zero period", {{"anomaly.dat", kind1_with(" 0 100 20 5\n 0 100", " 0 100 0 0\n 0 100")}}, exit_stop,
         "P x period (cell + gap) 0 km must be positive"},
        {"extent ending below its start", {{"anomaly.dat", kind1_with(" 0 40 10 0\n 3", " 40 0 10 0\n 3")}}, exit_stop,
         "P z extent from 40 to 0 ends below its start"},
        {"amplitude of 100 percent", {{"anomaly.dat", kind1_with(" 3\n", " -100\n")}}, exit_stop, "amplitude -100"},
        {"checkerboard file ends early", {{"anomaly.dat", "1\n\n 5\n 0 100 20 5\n"}}, exit_read_error, "anomaly.dat"},
        {"41 bodies", {{"anomaly.dat", "2\n\n 41\n"}}, exit_stop, "number of bodies 41 must be 0 to 40"},
        {"400 outline points", {{"anomaly.dat", kind2("1 1")}, {"forms/sq   .bln", many_points}}, exit_stop,
         "number of points 400 must be 1 to 399"},
        {"missing outline file", {{"anomaly.dat", kind2("1 1")}}, exit_stop, "forms/sq   .bln does not exist"},
        {"map-view body of -100 percent", {{"anomaly.dat", kind2("-100 2")}, {"forms/sq   .bln", square}}, exit_stop,
         "body 1 P anomaly -100 percent would give a velocity of zero or less"},
        {"map-view body of 999 percent", {{"anomaly.dat", kind2("999 2")}, {"forms/sq   .bln", square}}, exit_ok, ""},
        {"section body of -150 percent S", {{"anomaly.dat", kind3("0 0 10 0", "5 -150")}, {"forms/sq   .bln", square}},
         exit_stop, "S anomaly -150"},
        {"section body without S anomaly", {{"anomaly.dat", kind3("0 0 10 0", "5 -999")}, {"forms/sq   .bln", square}},
         exit_ok, ""},
        {"section of zero length", {{"anomaly.dat", kind3("3 4 3 4", "5 5")}, {"forms/sq   .bln", square}}, exit_stop,
         "ends A and B coincide"},
        {"outline without extent to fit",
         {{"anomaly.dat", "2\n\n 1\n\n sq\n 0 10 0 10\n 1 1\n 0 10\n"}, {"forms/sq   .bln", bln({{3, 0}, {3, 5}})}},
         exit_stop, "no extent to fit"},
        {"11 checkerboard sections", {{"anomaly.dat", "4\n\n 11\n"}}, exit_stop, "number of sections 11 must be 0 to 10"},
        {"checkerboard section of zero length",
         {{"anomaly.dat", "4\n\n 1\n\n 5 5 5 5\n -5 5\n 4\n 0 110 20 5\n 0 30 10 0\n 2\n 0 110 20 5\n 0 30 10 0\n"}},
         exit_stop, "section 1: its ends A and B coincide"},
        {"scaling file of one record",
         {{"anomaly.dat", kind2("1 1")}, {"forms/sq   .bln", square}, {"forms/scaling.dat", "0 10\n"}}, exit_read_error,
         "scaling.dat"},
        {"empty scaling file", {{"anomaly.dat", kind2("1 1")}, {"forms/sq   .bln", square}, {"forms/scaling.dat", ""}},
         exit_ok, ""},
        {"unreadable body value", {{"anomaly.dat", kind2("one 2")}, {"forms/sq   .bln", square}}, exit_read_error,
         "line 7"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // A new tree per row, so that a file written for one case is not found by the next.
        work_tree t;
        fresh(t, c.fs);
        run_result r = load(t, read_anom);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // A reader never creates the files it looks for.
        for (const char* f : {"anomaly.dat", "forms/sq   .bln", "forms/scaling.dat"}) {
            // True when the row itself supplied the file; only then may it exist after the run.
            bool written = false;
            for (const auto& w : c.fs) written = written || w.first == f;
            EXPECT_EQ(t.exists(mdir + f), written) << f;
        }
    }
}

// The initial model: one body of -10 % P and no S anomaly in a section from
// (0, 0) to (1, 0) degrees, then an overlapping one of +5 % P.
const std::string ini_two_bodies =
    " initial model\n two bodies\n 2\n body 1\n 0 0 1 0\n low\n 0 0 0 0\n -10 999\n -5 5\n"
    " body 2\n 0 0 1 0\n high\n 0 0 0 0\n 5 2\n -5 5\n";
// Without a box the depths are the negated second coordinates. The first body covers 10 to 40 km
// along and 15 to 30 km deep, the second 30 to 50 and 20 to 40, so they overlap from 30 to 40
// along and 20 to 30 deep.
const files ini_forms = {{"forms/low  .bln", bln({{10, -15}, {40, -15}, {40, -30}, {10, -30}})},
                         {"forms/high .bln", bln({{30, -20}, {50, -20}, {50, -40}, {30, -40}})}};

TEST(InitialModel, BodiesThroughVelocityInRealDataMode) {
    work_tree t;
    // A copy, as the shared list of outlines is used again by the next test with other model
    // texts.
    files fs = ini_forms;
    fs.push_back({"ini_model.dat", ini_two_bodies});
    fresh(t, fs, 2);  // ends in degrees whatever key_ft1_xy2 says
    run_result r = load(t, read_ini_model);
    ASSERT_EQ(r.status, exit_ok) << r.out;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(free_vert_an.nan, 2);
    EXPECT_EQ(free_vert_an.anom(1, 1, 1), 10.0f);  // (10, -15) without a box: 10 km along, 15 km deep
    EXPECT_EQ(free_vert_an.anom(1, 1, 2), 15.0f);
    float xb, yb, z;
    sfdec(1.0f, 0.0f, 0.0f, xb, yb, z, 0.0f, 0.0f);
    EXPECT_EQ(free_vert_an.xb0(1), xb);
    // Here the mode differs from that of the synthetic tests, and the initial model's bodies still
    // have to change the velocity.
    general.key_1ref_2syn = 1;
    constant_refmod(6.0f, 3.5f);
    struct row {
        const char* name;
        float x, y, z;
        float vp, vs;
    };
    // At 35 km along and 25 km deep the later body decides: P is 6.0 * 1.05 = 6.3 and S is 3.5 *
    // 1.02 = 3.57. Taking the first body, or adding the two, would give another value.
    const row rows[] = {
        {"inside the first body", 20, 0, 20, 5.4f, 3.5f},
        {"inside both: the later one", 35, 0, 25, 6.3f, 3.57f},
        {"inside the second only", 45, 2, 35, 6.3f, 3.57f},
        {"outside both", 60, 0, 20, 6.0f, 3.5f},
        {"beyond the band", 20, -5.5f, 20, 6.0f, 3.5f},
        {"above the first body", 20, 0, 10, 6.0f, 3.5f},
        {"far above the first vertex", 10, 0, 1, 6.0f, 3.5f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 1), c.vp, vel_tol);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 2), c.vs, vel_tol);
    }
}

// A missing or empty initial model is allowed and means no bodies, while a file that begins and
// then breaks off is a read error.
TEST(InitialModel, MissingEmptyAndShortFiles) {
    struct row {
        const char* name;
        bool present;
        std::string text;
        int status;
        int nan;
    };
    // The cut 20 characters from the start of the second body falls inside its outline name, so
    // the first body is complete and the second lacks its remaining records.
    const row rows[] = {
        {"no file", false, "", exit_ok, 0},
        {"empty file", true, "", exit_ok, 0},
        {"no bodies", true, "\n\n 0\n", exit_ok, 0},
        {"two bodies", true, ini_two_bodies, exit_ok, 2},
        {"ends after its first record", true, "initial model\n", exit_read_error, 0},
        {"ends inside a body", true, ini_two_bodies.substr(0, ini_two_bodies.find(" body 2") + 20), exit_read_error, 0},
        {"41 bodies", true, "\n\n 41\n", exit_stop, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        files fs = ini_forms;
        if (c.present) fs.push_back({"ini_model.dat", c.text});
        fresh(t, fs);
        // Set after fresh(), which would clear it. The rows without a file or without bodies then
        // show that the reader itself sets the count to zero.
        free_vert_an.nan = 7;  // bodies from before are replaced
        run_result r = load(t, read_ini_model);
        EXPECT_EQ(r.status, c.status) << r.out;
        // After a failed load the count is left unchecked, so the zeros in those rows carry no
        // meaning.
        if (c.status == exit_ok) {
            EXPECT_EQ(free_vert_an.nan, c.nan);
        }
        // The reader must neither create the optional file when it is absent nor remove it when it
        // is there.
        EXPECT_EQ(t.exists(mdir + "ini_model.dat"), c.present);
    }
}

}  // namespace
