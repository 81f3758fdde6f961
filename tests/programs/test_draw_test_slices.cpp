#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "checkerboard.hpp"
#include "figures/surfer_grid.hpp"
#include "geometry/frame.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"

namespace {

using edits = std::vector<std::pair<std::string, std::string>>;
const std::string mdir = "DATA/AREA_LOC/MODEL_01/";
constexpr float levels[] = {-1.0f, 5.0f, 25.0f, 50.0f};  // km: above the surface, three board cells, below the board
constexpr double vpvs_rel_tol = 1e-5;                      // float rounding of two velocities and a ratio
constexpr double abs_tol = 1e-6;                           // percent: the anomaly values are copied

edits slice_edits(int key_preview) {
    return {{" 2      Number of depth sections", " 4      Number of depth sections"},
            {"  5.0 10.0      Depths", " -1.0 5.0 25.0 50.0      Depths"},
            {" 1\tCreate preliminary figs", " " + std::to_string(key_preview) + "\tCreate preliminary figs"}};
}

// The area, the checkerboard and a stale data/ref_syn.dat of another model.
void lay_out(const work_tree& t, int key_preview, const checkerboard& b) {
    location_area a = location_area::standard();
    a.lay_out(t, true, slice_edits(key_preview));
    b.lay_out(t, mdir);
    t.write(mdir + "data/ref_syn.dat", "1.75\n0 9 0\n100 9 0\n");
}

TEST(DrawTestSlices, CheckerboardCellsWhereTheyBelong) {
    work_tree t;
    const checkerboard b;
    lay_out(t, 1, b);
    run_result r = t.run("draw_test_slices");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "Synthetic model in horizontal sections")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nfmap= 101 ntmap= 108")) << r.out;
    EXPECT_TRUE(has_line(r.out, "ilev= 3 zzz= 25")) << r.out;
    EXPECT_EQ(t.read(mdir + "data/ref_syn.dat"), b.ref_syn_text());
    const location_area a = location_area::standard();
    for (int lev = 1; lev <= 4; ++lev) {
        SCOPED_TRACE("level " + std::to_string(lev));
        const std::string lv = lev < 10 ? " " + std::to_string(lev) : std::to_string(lev);
        const float z = levels[lev - 1];
        surfer_grid g[2], vpvs;
        run_result rr = run_in(t.exe_dir(), [&] {
            for (int ips = 1; ips <= 2; ++ips) g[ips - 1] = read_surfer_grid("../../TMP_files/hor/syn" + std::to_string(ips) + "_" + lv + ".grd");
            vpvs = read_surfer_grid("../../TMP_files/hor/syn_vpvs_" + lv + ".grd");
        });
        ASSERT_EQ(rr.status, 0) << rr.out;
        ASSERT_EQ(g[0].nx, 101);
        ASSERT_EQ(g[0].ny, 108);
        EXPECT_EQ(g[0].vlow, -999);
        EXPECT_FLOAT_EQ(g[0].xmin, a.fi0 - 1.5f);
        EXPECT_FLOAT_EQ(g[0].ymax, a.tet0 + 0.8f);
        int cells[2] = {0, 0};  // nodes inside the board of each sign, P
        for (int itet = 1; itet <= g[0].ny; ++itet)
            for (int ifi = 1; ifi <= g[0].nx; ++ifi) {
                const float fff = a.fi0 - 1.5f + static_cast<float>(ifi - 1) * 0.03f;
                const float ttt = a.tet0 - 0.8f + static_cast<float>(itet - 1) * 0.015f;
                const size_t k = static_cast<size_t>(itet - 1) * g[0].nx + (ifi - 1);
                if (z < 0.0f) {
                    ASSERT_EQ(g[0].v[k], -999.0f);
                    ASSERT_EQ(g[1].v[k], -999.0f);
                    ASSERT_EQ(vpvs.v[k], -999.0f);
                    continue;
                }
                float x, y, zdum;
                sfdec(fff, ttt, 0.0f, x, y, zdum, a.fi0, a.tet0);
                if (b.near_border(x, y, z)) continue;
                const double dp = b.value(x, y, z, 1), ds = b.value(x, y, z, 2);
                ASSERT_NEAR(g[0].v[k], dp, abs_tol) << fff << " " << ttt;
                ASSERT_NEAR(g[1].v[k], ds, abs_tol) << fff << " " << ttt;
                const double want = b.vref(z, 1) * (1 + dp / 100) / (b.vref(z, 2) * (1 + ds / 100));
                ASSERT_NEAR(vpvs.v[k], want, vpvs_rel_tol * want);
                if (dp != 0.0) ++cells[dp > 0 ? 0 : 1];
            }
        if (z > 0.0f && z < b.z2) {
            // Both signs appear, in about equal numbers (6 x 6 cells).
            EXPECT_GT(cells[0], 1000);
            EXPECT_NEAR(cells[0], cells[1], 0.1 * cells[0]);
        }
        for (const std::string& pic : {"hor_syn1" + lv, "hor_syn2" + lv, "hor_syn_vpvs" + lv})
            EXPECT_TRUE(t.is_png("PICS/AREA_LOC/MODEL_01/SYN/" + pic + ".png")) << pic;
    }
    // The point list: south-west node first, longitude fastest.
    const std::string xyz = t.read("TMP_files/hor/syn1_ 2.xyz");
    float f1 = 0, t1 = 0, v1 = 0, f2 = 0, t2 = 0, v2 = 0;
    ASSERT_EQ(std::sscanf(xyz.c_str(), "%f %f %f %f %f %f", &f1, &t1, &v1, &f2, &t2, &v2), 6);
    EXPECT_FLOAT_EQ(f1, a.fi0 - 1.5f);
    EXPECT_FLOAT_EQ(t1, a.tet0 - 0.8f);
    EXPECT_FLOAT_EQ(f2, a.fi0 - 1.5f + 0.03f);
    EXPECT_FLOAT_EQ(t2, t1);
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
}

TEST(DrawTestSlices, WithoutFiguresAndWithoutTestModel) {
    {
        SCOPED_TRACE("key_preview 0: grids, no pictures, no picture folder");
        work_tree t;
        lay_out(t, 0, checkerboard{});
        run_result r = t.run("draw_test_slices");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(t.exists("TMP_files/hor/syn2_ 4.grd"));
        EXPECT_TRUE(t.exists("TMP_files/hor/syn_vpvs_ 4.xyz"));
        EXPECT_FALSE(t.exists("PICS/AREA_LOC/MODEL_01/SYN"));
    }
    {
        SCOPED_TRACE("no ref_syn.dat in the model folder: the stale copy is not used");
        work_tree t;
        lay_out(t, 1, checkerboard{});
        std::remove(t.path(mdir + "ref_syn.dat").c_str());
        run_result r = t.run("draw_test_slices");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("file ../../DATA/AREA_LOC/MODEL_01/ref_syn.dat does not exist"), std::string::npos) << r.out;
        EXPECT_FALSE(t.exists("TMP_files/hor/syn1_ 1.grd"));
    }
}

// Runs that stop after a complete run: a cut anomaly pattern (a read error), a map grid beyond its bound, and a run killed while
// its first picture is drawn (a plotting program that kills its caller).
// Each leaves every output of the earlier run byte for byte as it was (the
// copy of the model's reference too) and adds none, a killed run only files
// under temporary names; the next run completes without a temporary file.
TEST(DrawTestSlices, StoppedRunsLeaveTheEarlierOutputs) {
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
        {"map grid of 6145 x 3278 nodes",
         [](const work_tree& t) {
             const std::string f = mdir + "MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " -1.5  1.5  0.06 -0.8  0.8  0.03", " -1.5  1.5  0.0009765625 -0.8  0.8  0.0009765625"));
         },
         1, "the map grid would have 6145 x 3278 nodes, more than 4000000: half of dfmap= 0.0009765625 and of dtmap= 0.0009765625"},

        {"killed while drawing",
         [](const work_tree& t) { plant_signalling_plotter(t, "KILL"); },
         128 + 9, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, 1, checkerboard{});
        ASSERT_EQ(t.run("draw_test_slices").status, 0);
        // A model reference that differs from the copy of the earlier run.
        t.write(mdir + "ref_syn.dat", "1.70\n0 6 0\n100 8 0\n");
        c.change(t);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count("PICS/AREA_LOC/MODEL_01/SYN/hor_syn1 1.png") && before.count(mdir + "data/ref_syn.dat"));
        expect_stopped_run_keeps_outputs(t, "draw_test_slices", c.status, c.message, before);
        // The run after a kill copies this run's model reference.
        if (c.status >= 128) {
            EXPECT_EQ(t.read(mdir + "data/ref_syn.dat"), "1.70\n0 6 0\n100 8 0\n");
        }
    }
}

}  // namespace
