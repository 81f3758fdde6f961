#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "checkerboard.hpp"
#include "figures/surfer_grid.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"

namespace {

using edits = std::vector<std::pair<std::string, std::string>>;
const std::string mdir = "DATA/AREA_LOC/MODEL_01/";
constexpr double abs_rel_tol = 1e-5;  // float rounding of a velocity and its percent anomaly
constexpr double percent_tol = 1e-6;  // percent: the anomaly values are copied from the pattern

// An area in km: a map window of +-100 km, three sections (95 km along x at
// y = 10, 100 km along y at x = 10, and one without length), steps of 30 km
// along and 2 km down from -5 to 60 km, marks every 20 km.
edits profile_edits(int key_preview) {
    return {{" 1        1: Velocity, 2: Slowness inversion", " 1        1: Velocity, 2: Slowness inversion\n 2  key_ft1_xy2"},
            {" -1.5  1.5  0.06 -0.8  0.8  0.03", " -100 100 4 -100 100 4"},
            {"  0.6  0.6     ticks on axes for horizontal", " 20 20     ticks on axes for horizontal"},
            {" 2      Number of vertical sections", " 3      Number of vertical sections"},
            {"  26.500  37.800  28.500  38.700", " -47.5 10 47.5 10"},
            {"  26.500  38.700  28.500  37.800", " 10 -50 10 50\n 5 5 5 5"},
            {" 1.0      Step along the profile dx", " 30.0      Step along the profile dx"},
            {"   -3.0  125.0    1.0      Depth limits", " -5 60 2      Depth limits"},
            {"  50.      Marks", "  20.      Marks"},
            {" 1\tCreate preliminary figs", " " + std::to_string(key_preview) + "\tCreate preliminary figs"}};
}

void lay_out(const work_tree& t, int key_preview, const checkerboard& b) {
    location_area a = location_area::standard();
    a.lay_out(t, true, profile_edits(key_preview));
    b.lay_out(t, mdir);
}

TEST(DrawTestProfiles, SectionsOfTheCheckerboard) {
    work_tree t;
    const checkerboard b;
    lay_out(t, 1, b);
    run_result r = t.run("draw_test_profiles");
    ASSERT_EQ(r.status, 0) << r.out;
    // Section 2 is divided from the step of section 1 (95/3 km): 100 km
    // give 4 columns again, 33.33 km apart; 65 km of depth in 2 km steps
    // give 33 rows.
    EXPECT_TRUE(has_line(r.out, "section: 1 dist= 95 nxsec= 4 nzsec= 33")) << r.out;
    EXPECT_TRUE(has_line(r.out, "section: 2 dist= 100 nxsec= 4 nzsec= 33")) << r.out;
    EXPECT_TRUE(has_line(r.out, "section: 3 has ends that coincide: skipped")) << r.out;
    EXPECT_EQ(t.read("TMP_files/info_map.txt"),
              " 3\n -100 100\n -100 100\n mark_ 1.bln\n mark_ 2.bln\n mark_ 3.bln\n");
    // Marks of the 95 km section: 0 .. 80 km in the point list, B closes the trace.
    EXPECT_EQ(t.read("TMP_files/vert/mark_ 1.dat"),
              " -47.5 10 0\n -27.5 10 20\n -7.5 10 40\n 12.5 10 60\n 32.5 10 80\n");
    EXPECT_EQ(t.read("TMP_files/vert/mark_ 1.bln"),
              " 6\n -47.5 10\n -27.5 10\n -7.5 10\n 12.5 10\n 32.5 10\n 47.5 10\n");
    EXPECT_EQ(t.read("TMP_files/vert/topo_ 1.bln").substr(0, 8), " 4\n 0 0\n");

    struct section {
        int ver;
        float xa, ya, dx, dy, dist;  // end A, direction, length
    };
    for (section s : {section{1, -47.5f, 10.0f, 1.0f, 0.0f, 95.0f}, section{2, 10.0f, -50.0f, 0.0f, 1.0f, 100.0f}}) {
        SCOPED_TRACE("section " + std::to_string(s.ver));
        const std::string v = " " + std::to_string(s.ver);
        surfer_grid dv[2], va[2], vpvs;
        run_result rr = run_in(t.exe_dir(), [&] {
            for (int ips = 1; ips <= 2; ++ips) {
                dv[ips - 1] = read_surfer_grid("../../TMP_files/vert/syn_dv" + std::to_string(ips) + v + ".grd");
                va[ips - 1] = read_surfer_grid("../../TMP_files/vert/syn_abs" + std::to_string(ips) + v + ".grd");
            }
            vpvs = read_surfer_grid("../../TMP_files/vert/syn_vpvs" + v + ".grd");
        });
        ASSERT_EQ(rr.status, 0) << rr.out;
        ASSERT_EQ(dv[0].nx, 4);
        ASSERT_EQ(dv[0].ny, 33);
        EXPECT_EQ(dv[0].xmin, 0.0f);
        EXPECT_EQ(dv[0].xmax, s.dist);
        EXPECT_EQ(dv[0].ymin, -60.0f);
        EXPECT_EQ(dv[0].ymax, 5.0f);
        EXPECT_EQ(dv[0].vlow, -9999);
        int signs[2] = {0, 0};
        for (int row = 1; row <= 33; ++row) {
            const double z = 60.0 - (row - 1) * 65.0 / 32.0;  // the deepest row first
            for (int ix = 1; ix <= 4; ++ix) {
                const size_t k = static_cast<size_t>(row - 1) * 4 + (ix - 1);
                const double d = (ix - 1) * s.dist / 3.0, x = s.xa + d * s.dx, y = s.ya + d * s.dy;
                if (z < 0.0) {  // above the surface (no topography: sea level)
                    for (int ips = 0; ips < 2; ++ips) {
                        ASSERT_EQ(dv[ips].v[k], -999.0f);
                        ASSERT_EQ(va[ips].v[k], -999.0f);
                    }
                    ASSERT_EQ(vpvs.v[k], -999.0f);
                    continue;
                }
                if (b.near_border(x, y, z)) continue;
                for (int ips = 1; ips <= 2; ++ips) {
                    const double a = b.value(x, y, z, ips), vabs = b.vref(z, ips) * (1 + a / 100);
                    ASSERT_NEAR(dv[ips - 1].v[k], a, percent_tol) << "row " << row << " column " << ix;
                    ASSERT_NEAR(va[ips - 1].v[k], vabs, abs_rel_tol * vabs) << "row " << row << " column " << ix;
                    if (ips == 1 && a != 0.0) ++signs[a > 0 ? 0 : 1];
                }
                ASSERT_NEAR(vpvs.v[k], va[0].v[k] / va[1].v[k], abs_rel_tol * vpvs.v[k]);
            }
        }
        EXPECT_GT(signs[0], 0);
        EXPECT_GT(signs[1], 0);
        for (const std::string& pic : {"vert_syn_dv1" + v, "vert_syn_abs1" + v, "vert_syn_dv2" + v, "vert_syn_abs2" + v,
                                       "vert_syn_vpvs" + v})
            EXPECT_TRUE(t.is_png("PICS/AREA_LOC/MODEL_01/SYN/" + pic + ".png")) << pic;
    }
    EXPECT_TRUE(t.is_png("PICS/AREA_LOC/MODEL_01/SYN/hor_profiles2 1.png"));
    EXPECT_FALSE(t.exists("TMP_files/vert/syn_dv1 3.grd"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
}

TEST(DrawTestProfiles, WithoutFigures) {
    work_tree t;
    lay_out(t, 0, checkerboard{});
    run_result r = t.run("draw_test_profiles");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(t.exists("TMP_files/vert/syn_vpvs 2.xyz"));
    EXPECT_TRUE(t.exists("TMP_files/info_map.txt"));
    EXPECT_FALSE(t.exists("PICS/AREA_LOC/MODEL_01/SYN"));
}

// Runs that stop after a complete run: a cut anomaly pattern (a read error), a section grid beyond its bound, and a run killed while
// its first picture is drawn (a plotting program that kills its caller).
// Each leaves every output of the earlier run byte for byte as it was (the
// copy of the model's reference too) and adds none, a killed run only files
// under temporary names; the next run completes without a temporary file.
// The test model's map grid that draw_test_slices made for the data set is
// the one the traces are drawn over.
TEST(DrawTestProfiles, TakesTheDataSetsTestMapGrid) {
    work_tree t;
    lay_out(t, 1, checkerboard{});
    const run_result slices = t.run("draw_test_slices");
    ASSERT_EQ(slices.status, 0) << slices.out;
    ASSERT_TRUE(t.exists("TMP_files/hor/syn2_ 1.grd"));
    const run_result r = t.run("draw_test_profiles");
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(DrawTestProfiles, StoppedRunsLeaveTheEarlierOutputs) {
    struct row {
        const char* name;
        std::function<void(const work_tree&)> change;
        int status;
        std::string message;
    };
    const row rows[] = {
        {"cut anomaly pattern",
         [](const work_tree& t) {
             const std::string text = t.read(mdir + "anomaly.dat");
             t.write(mdir + "anomaly.dat", text.substr(0, text.size() / 2));
         },
         2, "anomaly.dat"},
        {"section grid of 24321 x 261 nodes",
         [](const work_tree& t) {
             const std::string f = mdir + "MAJOR_PARAM.DAT";
             std::string par = replace_once(t.read(f), " 30.0      Step along the profile dx", " 0.00390625   Step along the profile dx");
             t.write(f, replace_once(par, " -5 60 2      Depth limits", " -5 60 0.25      Depth limits"));
         },
         1, "the section grid would have 24321 x 261 nodes, more than 4000000: dxsec= 0.00390625 dzsec= 0.25"},

        // TMP_files/hor is shared by every data set of the work tree: the
        // test model's map grid that a south-western area left under the
        // name of the map under the traces is refused as not this one's.
        {"test model's map grid of another data set",
         [](const work_tree& t) {
             surfer_grid g;
             g.nx = 5, g.ny = 5;
             g.xmin = -72.0f, g.xmax = -70.0f, g.ymin = -34.5f, g.ymax = -32.5f;
             g.vlow = -999, g.vhigh = 999;
             g.v.assign(25, 1.5f);
             write_surfer_grid(t.path("TMP_files/hor/syn2_ 1.grd"), g);
         },
         1,
         "file ../../TMP_files/hor/syn2_ 1.grd does not belong to the data set AREA_LOC / MODEL_01 of ../../model.dat:\n"
         " its grid of 5 x 5 nodes over -72 .. -70 by -34.5 .. -32.5 is not the map grid of"},
        {"killed while drawing",
         [](const work_tree& t) { plant_signalling_plotter(t, "KILL"); },
         128 + 9, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, 1, checkerboard{});
        ASSERT_EQ(t.run("draw_test_profiles").status, 0);
        // A model reference that differs from the copy of the earlier run.
        t.write(mdir + "ref_syn.dat", "1.70\n0 6 0\n100 8 0\n");
        c.change(t);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count("TMP_files/vert/syn_vpvs 2.xyz") && before.count(mdir + "data/ref_syn.dat"));
        expect_stopped_run_keeps_outputs(t, "draw_test_profiles", c.status, c.message, before);
        // The run after a kill copies this run's model reference.
        if (c.status >= 128) {
            EXPECT_EQ(t.read(mdir + "data/ref_syn.dat"), "1.70\n0 6 0\n100 8 0\n");
        }
    }
}

}  // namespace
