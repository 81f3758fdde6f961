#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "figures/surfer_grid.hpp"
#include "io/text_io.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

constexpr float pct_tol = 1e-3f;  // %: single-precision planes through nodes of one constant
constexpr float vel_tol = 1e-4f;  // km/s
const std::string hor = "TMP_files/hor/";
const std::string pics = "PICS/AREA_ONE/MODEL_01/IT1/";

surfer_grid grid_at(const work_tree& t, const std::string& rel) { return read_surfer_grid(t.path(rel)); }

// Value of the map node at (x, y) km of the area's -10..10 by 5 window.
float at(const surfer_grid& g, float x, float y) {
    const int ix = static_cast<int>(std::lround((x + 10.0f) / 5.0f));
    const int iy = static_cast<int>(std::lround((y + 10.0f) / 5.0f));
    return g.v[static_cast<size_t>(iy * g.nx + ix)];
}

}  // namespace

// A uniform node model (every parameter node c km/s, two orientations):
// A = 100 c / V(z), the absolute velocity V(z) + c, the mean V + c and
// Vp/Vs = (Vp + cp) / (Vs + cs) wherever the level lies below the surface;
// nodes above the surface are no data; sources go to their depth layers.
TEST(DrawDepthSlices, UniformModelBothPhases) {
    work_tree t;
    result_area a;
    a.lay_out(t);
    const run_result r = t.run("draw_depth_slices");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "VISUALIZATION in horizontal sections: ")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nfmap= 5 ntmap= 5")) << r.out;
    EXPECT_TRUE(has_line(r.out, "ilev= 1 nzzt= 2")) << r.out;
    EXPECT_TRUE(has_line(r.out, "ilev= 2 nzzt= 1")) << r.out;
    EXPECT_NE(r.out.find(" nonzer= 15\n"), std::string::npos) << r.out;  // the trough removes 10 of 25 nodes

    struct row {
        int lev;
        float z;        // level depth (km)
        bool trough;    // the west nodes lie above the surface at this level
    };
    for (row c : {row{1, 10.0f, true}, row{2, 25.0f, false}}) {
        SCOPED_TRACE(c.lev);
        const std::string lv = c.lev == 1 ? " 1" : " 2";
        const surfer_grid dvp = grid_at(t, hor + "dv11" + lv + ".grd");
        const surfer_grid dvs = grid_at(t, hor + "dv21" + lv + ".grd");
        const surfer_grid abp = grid_at(t, hor + "vabs11" + lv + ".grd");
        const surfer_grid abs_s = grid_at(t, hor + "vabs21" + lv + ".grd");
        const surfer_grid ratio = grid_at(t, hor + "vpvs1" + lv + ".grd");
        EXPECT_EQ(dvp.vlow, -999);
        EXPECT_EQ(dvp.xmin, -10.0f);
        EXPECT_EQ(dvp.ymax, 10.0f);
        for (float x = -10.0f; x <= 10.0f; x += 5.0f)
            for (float y = -10.0f; y <= 10.0f; y += 5.0f) {
                SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
                if (c.trough && x <= -5.0f) {
                    for (const surfer_grid* g : {&dvp, &dvs, &abp, &abs_s, &ratio}) EXPECT_EQ(at(*g, x, y), -999.0f);
                    continue;
                }
                EXPECT_NEAR(at(dvp, x, y), 100.0f * 0.12f / a.vp(c.z), pct_tol);
                EXPECT_NEAR(at(dvs, x, y), 100.0f * 0.06f / a.vs(c.z), pct_tol);
                EXPECT_NEAR(at(abp, x, y), a.vp(c.z) + 0.12f, vel_tol);
                EXPECT_NEAR(at(abs_s, x, y), a.vs(c.z) + 0.06f, vel_tol);
                EXPECT_NEAR(at(ratio, x, y), (a.vp(c.z) + 0.12f) / (a.vs(c.z) + 0.06f), vel_tol);
            }
    }
    // Point lists: columns outer, rows inner; the first node is the trough's.
    const std::vector<std::string> pts = trimmed_lines(t.read(hor + "dv11 2.xyz"));
    ASSERT_EQ(pts.size(), 25u);
    EXPECT_EQ(pts[0].substr(0, 7), "-10 -10");
    EXPECT_EQ(pts[1].substr(0, 6), "-10 -5");
    EXPECT_EQ(trimmed_lines(t.read(hor + "dv11 1.xyz"))[0], "-10 -10 -999");
    // Mean velocities per level.
    text_file v = text_file::from_text("vaver", t.read(a.data_rel() + "vaver1.dat"));
    for (float z : {10.0f, 25.0f}) {
        float depth, vp, vs;
        v.read(depth, vp, vs);
        EXPECT_EQ(depth, z);
        EXPECT_NEAR(vp, a.vp(z) + 0.12f, vel_tol);
        EXPECT_NEAR(vs, a.vs(z) + 0.06f, vel_tol);
    }
    // Sources of the layers: the one on the boundary of the layers goes to
    // level 1, the one below the last layer nowhere.
    EXPECT_EQ(trimmed_lines(t.read(hor + "ztr 1.dat")).size(), 2u);
    EXPECT_EQ(trimmed_lines(t.read(hor + "ztr 2.dat")), std::vector<std::string>{"1 1 30"});
    // Pictures by the plotting program; the working copy and the
    // description are gone.
    for (const char* p : {"hor_dv1 1.png", "hor_dv2 1.png", "hor_vpvs 1.png", "hor_dv1 2.png", "hor_dv2 2.png",
                          "hor_vpvs 2.png"})
        EXPECT_TRUE(t.exists(pics + p)) << p;
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
}

// No grid orientation (nornt 0): nothing was inverted, and the maps show the
// starting model in hand: anomaly 0, the reference velocity and its Vp/Vs
// at every node below the surface, the reference velocity as the level's
// mean; nodes above the surface stay no data.
TEST(DrawDepthSlices, NoGridOrientationDrawsTheStartingModel) {
    work_tree t;
    result_area a;
    a.orientations.clear();
    a.lay_out(t);
    const run_result r = t.run("draw_depth_slices");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" nonzer= 15\n"), std::string::npos) << r.out;
    for (const auto& [lv, z] : {std::pair{" 1", 10.0f}, std::pair{" 2", 25.0f}}) {
        SCOPED_TRACE(z);
        const surfer_grid dvp = grid_at(t, hor + "dv11" + lv + ".grd");
        const surfer_grid dvs = grid_at(t, hor + "dv21" + lv + ".grd");
        const surfer_grid abp = grid_at(t, hor + "vabs11" + lv + ".grd");
        const surfer_grid ratio = grid_at(t, hor + "vpvs1" + lv + ".grd");
        for (float x = -10.0f; x <= 10.0f; x += 5.0f)
            for (float y = -10.0f; y <= 10.0f; y += 5.0f) {
                SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
                if (z == 10.0f && x <= -5.0f) {
                    EXPECT_EQ(at(dvp, x, y), -999.0f);
                    continue;
                }
                EXPECT_EQ(at(dvp, x, y), 0.0f);
                EXPECT_EQ(at(dvs, x, y), 0.0f);
                EXPECT_NEAR(at(abp, x, y), a.vp(z), vel_tol);
                EXPECT_NEAR(at(ratio, x, y), a.vpvs, vel_tol);
            }
    }
    text_file v = text_file::from_text("vaver", t.read(a.data_rel() + "vaver1.dat"));
    for (float z : {10.0f, 25.0f}) {
        float depth, vp, vs;
        v.read(depth, vp, vs);
        EXPECT_EQ(depth, z);
        EXPECT_NEAR(vp, a.vp(z), vel_tol);
        EXPECT_NEAR(vs, a.vs(z), vel_tol);
    }
    for (const char* p : {"hor_dv1 1.png", "hor_dv2 2.png", "hor_vpvs 2.png"}) EXPECT_TRUE(t.is_png(pics + p)) << p;
}

// S without rays: no S files or maps (whatever an earlier run left in the
// data folder), the S means 0, every Vp/Vs node no data; with key_preview 0
// no anomaly maps but the Vp/Vs maps, into a picture folder made for them.
TEST(DrawDepthSlices, NoSRaysAndNoPreview) {
    work_tree t;
    result_area a;
    a.nray_s = 0;
    a.key_preview = 0;
    a.lay_out(t);
    // Node files of S from an earlier run with S rays.
    result_area old = a;
    old.nray_s = 50;
    old.nray_p = 0;
    old.cs = {5.0f, 5.0f};
    old.lay_out(t);
    t.write(a.data_rel() + "numray1.dat", " 100 0\n");
    const run_result r = t.run("draw_depth_slices");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* lv : {" 1", " 2"}) {
        SCOPED_TRACE(lv);
        EXPECT_TRUE(t.exists(hor + "dv11" + lv + ".grd"));
        EXPECT_FALSE(t.exists(hor + "dv21" + lv + ".grd"));
        EXPECT_FALSE(t.exists(hor + "vabs21" + lv + ".xyz"));
        for (float v : grid_at(t, hor + "vpvs1" + lv + ".grd").v) EXPECT_EQ(v, -999.0f);
        EXPECT_FALSE(t.exists(pics + "hor_dv1" + lv + ".png"));
        EXPECT_TRUE(t.exists(pics + "hor_vpvs" + lv + ".png"));
    }
    const std::vector<std::string> vaver = trimmed_lines(t.read(a.data_rel() + "vaver1.dat"));
    ASSERT_EQ(vaver.size(), 2u);
    EXPECT_EQ(vaver[0].substr(vaver[0].size() - 2), " 0");
}

// Refusals after a complete run: a missing ray count file, an iteration 0, a
// cut node model and a map grid beyond its bound stop with their message and
// leave every output of the earlier run byte for byte as it was (no new file
// either, though its sources have moved), so that nothing of a stopped run
// stands beside the earlier one.
TEST(DrawDepthSlices, Refusals) {
    struct row {
        const char* name;
        std::function<void(const work_tree&, const result_area&)> change;
        int status;
        std::string message;
    };
    const row rows[] = {
        {"no ray counts", [](const work_tree& t, const result_area& a) { std::remove(t.path(a.data_rel() + "numray1.dat").c_str()); },
         1, "file ../../DATA/AREA_ONE/MODEL_01/data/numray1.dat does not exist"},
        {"iteration 0", [](const work_tree& t, const result_area& a) { t.set_context(a.ar, a.md, 0); }, 1,
         "refused value in file ../../model.dat, line 3: iteration 0: draw_depth_slices needs an iteration of 1 to 9 "
         "(0 is the preliminary location)"},
        {"iteration 2, not run", [](const work_tree& t, const result_area& a) { t.set_context(a.ar, a.md, 2); }, 1,
         "refused value in file ../../model.dat, line 3: iteration 2: file "
         "../../DATA/AREA_ONE/MODEL_01/data/vel_p_21.dat does not exist: iteration 2 of AREA_ONE MODEL_01 has not "
         "been run (draw_depth_slices reads it)"},
        {"map step dfmap of -0",
         [](const work_tree& t, const result_area& a) {
             const std::string f = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " -10 10 5 -10 10 5     fmap1", " -10 10 -0 -10 10 5     fmap1"));
         },
         1, "refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT, line 101: HORIZONTAL: dfmap= -0 must be positive"},
        {"cut S node model of the second orientation",
         [](const work_tree& t, const result_area& a) {
             const std::string f = a.data_rel() + "vel_s_12.dat", text = t.read(f);
             t.write(f, text.substr(0, text.size() / 2));
         },
         2, "vel_s_12.dat"},
        {"map grid of 2001 x 2001 nodes",
         [](const work_tree& t, const result_area& a) {
             const std::string f = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " -10 10 5 -10 10 5     fmap1", " -10 10 0.01 -10 10 0.01     fmap1"));
         },
         1, "the map grid would have 2001 x 2001 nodes, more than 4000000: dfmap= 0.01 dtmap= 0.01"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        ASSERT_EQ(t.run("draw_depth_slices").status, 0);
        // Other sources, so that any output rewritten by the stopped run
        // would differ from the earlier one.
        t.write(a.data_rel() + "srces1.dat", " 2 3 12\n -4 1 24\n");
        c.change(t, a);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count(hor + "ztr 1.dat") && before.count(pics + "hor_vpvs 2.png"));
        expect_stopped_run_keeps_outputs(t, "draw_depth_slices", c.status, c.message, before);
    }
}

// The levels are sampled on several threads with the same outputs.
TEST(DrawDepthSlices, OutputsDoNotDependOnTheNumberOfThreads) {
    expect_same_on_any_thread_count(
        "draw_depth_slices",
        {hor + "dv11 1.grd", hor + "dv21 2.xyz", hor + "vabs11 1.grd", hor + "vpvs1 2.grd",
         "DATA/AREA_ONE/MODEL_01/data/vaver1.dat"},
        [](const work_tree& t) {
            result_area a;
            a.orientations = {0.0f, 30.0f, 60.0f};
            a.cp = {0.1f, 0.2f, -0.05f};
            a.cs = {0.02f, 0.04f, 0.3f};
            a.lay_out(t);
        });
}

// A working copy of the plotting program left in PROG/_exe_files that is
// not the installed program is never started: a copy cut short by a full
// disk (53,248 bytes, as a failed copy left it) or another program under
// its name is copied anew, every picture is drawn, and no copy stays.
TEST(DrawDepthSlices, StaleCopiesOfThePlottingProgramAreReplaced) {
    const std::string built = slurp(std::string(TOMO_BIN_DIR) + "/visual");
    constexpr size_t cut_short = 53248;  // bytes
    ASSERT_GT(built.size(), cut_short);
    struct row {
        const char* name;
        std::string text;  // the working copy left in place
    };
    const row rows[] = {
        {"a copy cut short", built.substr(0, cut_short)},
        {"another program that crashes", "#!/bin/sh\nkill -SEGV $$\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        t.write(plotting_copy, c.text);
        std::filesystem::permissions(t.path(plotting_copy), std::filesystem::perms::owner_all);
        const run_result r = t.run("draw_depth_slices");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const char* p : {"hor_dv1 1.png", "hor_dv2 1.png", "hor_vpvs 1.png", "hor_dv1 2.png"})
            EXPECT_TRUE(t.is_png(pics + p)) << p;
        EXPECT_FALSE(t.exists(plotting_copy));
        EXPECT_FALSE(t.exists(plotting_copy + ".new"));
    }
}
