#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "figures/surfer_grid.hpp"
#include "geometry/frame.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

constexpr float pct_tol = 1e-3f;  // %: single-precision planes through nodes of one constant
constexpr float vel_tol = 1e-4f;  // km/s
const std::string vert = "TMP_files/vert/";
const std::string pics = "PICS/AREA_ONE/MODEL_01/IT1/";

surfer_grid grid_at(const work_tree& t, const std::string& rel) { return read_surfer_grid(t.path(rel)); }

// Depth below the sphere of a frame point (the curvature correction).
float depth_of(int key_flat1, float x, float y, float z) {
    if (key_flat1 != 2) return z;
    const double r = earth_radius;
    return static_cast<float>(r - std::sqrt((r - z) * (r - z) + double(x) * x + double(y) * y));
}

}  // namespace

// A uniform node model along the two sections of the area (x from -10 to 10
// at y = 0, y from -10 to 10 at x = 0; 2 km by 5 km from 5 to 45 km): the
// anomaly 100 c / V, the absolute velocity V + c and Vp/Vs, with V taken at
// the depth of the node (below the sphere with key_flat1 = 2); nodes above
// the surface (a floor at 12 km depth under x <= -5) are no data.  Also the
// trace, marks, surface lines, band files, the section list and pictures.
TEST(DrawProfiles, UniformModelAlongTheSections) {
    for (int key_flat1 : {1, 2}) {
        SCOPED_TRACE(key_flat1);
        work_tree t;
        result_area a;
        a.key_flat1 = key_flat1;
        a.lay_out(t);
        const run_result r = t.run("draw_profiles");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "nst1= 3 nzt1= 4")) << r.out;

        struct section {
            const char* ver;
            float xa, ya, dx, dy;  // end A and direction
        };
        for (section sec : {section{" 1", -10, 0, 1, 0}, section{" 2", 0, -10, 0, 1}}) {
            SCOPED_TRACE(sec.ver);
            const surfer_grid dvp = grid_at(t, vert + "ver_11" + sec.ver + ".grd");
            const surfer_grid abs_s = grid_at(t, vert + "abs_21" + sec.ver + ".grd");
            const surfer_grid ratio = grid_at(t, vert + "vpvs_1" + sec.ver + ".grd");
            ASSERT_EQ(dvp.nx, 11);
            ASSERT_EQ(dvp.ny, 9);
            EXPECT_EQ(dvp.xmax, 20.0f);
            EXPECT_EQ(dvp.ymin, -45.0f);
            EXPECT_EQ(dvp.vlow, -9999);
            for (int ix = 1; ix <= 11; ++ix)
                for (int iz = 1; iz <= 9; ++iz) {
                    const float s = 2.0f * static_cast<float>(ix - 1), z = 5.0f * static_cast<float>(iz);
                    const float x = sec.xa + s * sec.dx, y = sec.ya + s * sec.dy;
                    const size_t k = static_cast<size_t>(9 - iz) * 11 + static_cast<size_t>(ix - 1);
                    SCOPED_TRACE(std::to_string(s) + " " + std::to_string(z));
                    // The floor's edge at x = -5 lies between columns of the
                    // first section (4 and 6 km from A).
                    const bool above = x <= -5.0f && y == 0.0f && z < 12.0f;
                    if (above) {
                        EXPECT_EQ(dvp.v[k], -999.0f);
                        EXPECT_EQ(abs_s.v[k], -999.0f);
                        EXPECT_EQ(ratio.v[k], -999.0f);
                        continue;
                    }
                    const float d = depth_of(key_flat1, x, y, z);
                    EXPECT_NEAR(dvp.v[k], 100.0f * 0.12f / a.vp(d), pct_tol);
                    EXPECT_NEAR(abs_s.v[k], a.vs(d) + 0.06f, vel_tol);
                    EXPECT_NEAR(ratio.v[k], (a.vp(d) + 0.12f) / (a.vs(d) + 0.06f), vel_tol);
                }
        }
        // Point lists: deepest row first, from A to B.
        const std::vector<std::string> pts = trimmed_lines(t.read(vert + "anom_11 1.xyz"));
        ASSERT_EQ(pts.size(), 99u);
        EXPECT_EQ(pts[0].substr(0, 6), "0 -45 ");
        EXPECT_EQ(pts[98], "20 -5 " + pts[98].substr(6));
        EXPECT_EQ(pts[88], "0 -5 -999");
        // Trace: marks below the length every 5 km, then B.
        EXPECT_EQ(t.read(vert + "mark_ 1.dat"), " -10 0 0\n -5 0 5\n 0 0 10\n 5 0 15\n");
        EXPECT_EQ(t.read(vert + "mark_ 1.bln"), " 5\n -10 0\n -5 0\n 0 0\n 5 0\n 10 0\n");
        EXPECT_EQ(t.read("TMP_files/info_map.txt"), " 2\n -10 10\n -10 10\n mark_ 1.bln\n mark_ 2.bln\n");
        // Surface line from one length before A to one beyond B, 2 km apart.
        const std::vector<std::string> topo0 = trimmed_lines(t.read(vert + "topo0_ 1.bln"));
        ASSERT_EQ(topo0.size(), 32u);
        EXPECT_EQ(topo0[0], "31");
        EXPECT_EQ(topo0[1], "-20 0");
        EXPECT_EQ(topo0[11], "0 -12");  // x = -10 on the floor
        EXPECT_EQ(topo0[31], "40 0");
        // Band: the station beyond B is kept with s > dist; sources carry
        // their offset.
        if (key_flat1 == 1) {
            EXPECT_EQ(t.read(vert + "topo_ 1.bln"), t.read(vert + "topo0_ 1.bln"));
            EXPECT_EQ(t.read(vert + "stat_ 1.dat"), " 2 1\n 10 0\n 40 0\n");
            EXPECT_EQ(trimmed_lines(t.read(vert + "ztr_ 1.dat"))[1], "15 -17.5 5");
        }
        for (const char* p : {"ver_dv1 1.png", "abs_ver1 1.png", "ver_dv2 1.png", "abs_ver2 1.png", "ver_vpvs 1.png",
                              "ver_dv1 2.png", "ver_vpvs 2.png", "hor_profiles2 1.png"})
            EXPECT_TRUE(t.exists(pics + p)) << p;
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    }
}

// Phases without rays: no files or pictures of that phase; Vp/Vs all no data
// when P has none, not written (and an earlier run's removed) when S has
// none, drawn only when both have rays; the map of the traces always.
TEST(DrawProfiles, PhasesWithoutRays) {
    struct row {
        const char* name;
        int nray_p, nray_s, key_preview;
    };
    const row rows[] = {
        {"no S rays", 100, 0, 1},
        {"no P rays", 0, 50, 1},
        {"both phases, no preview", 100, 50, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.nray_p = c.nray_p;
        a.nray_s = c.nray_s;
        a.key_preview = c.key_preview;
        a.lay_out(t);
        t.write(vert + "vpvs_1 1.grd", "a Vp/Vs grid of an earlier run\n");
        const run_result r = t.run("draw_profiles");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(t.exists(vert + "ver_11 1.grd"), c.nray_p > 0);
        EXPECT_EQ(t.exists(vert + "abs_21 1.xyz"), c.nray_s > 0);
        EXPECT_EQ(t.exists(vert + "vpvs_1 1.grd"), c.nray_s > 0);
        if (c.nray_p == 0) {
            for (float v : grid_at(t, vert + "vpvs_1 1.grd").v) EXPECT_EQ(v, -999.0f);
        }
        EXPECT_EQ(t.exists(pics + "ver_vpvs 1.png"), c.nray_p > 0 && c.nray_s > 0);
        EXPECT_EQ(t.exists(pics + "ver_dv1 1.png"), c.nray_p > 0 && c.key_preview != 0);
        EXPECT_EQ(t.exists(pics + "abs_ver2 1.png"), c.nray_s > 0 && c.key_preview != 0);
        EXPECT_TRUE(t.exists(pics + "hor_profiles2 1.png"));
    }
}

// A section of zero length is left out with a message; one shorter than a
// step gets its two ends, and its step carries to the next section.
TEST(DrawProfiles, ZeroLengthAndShortSections) {
    work_tree t;
    result_area a;
    a.param_edits = {{" 2      Number of vertical sections", " 3      Number of vertical sections"},
                     {" -10 0 10 0\n 0 -10 0 10   Ends", " 0 0 0 0\n 0 0 1 0\n 0 -4 0 4   Ends"}};
    a.lay_out(t);
    const run_result r = t.run("draw_profiles");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "section 1 has coinciding ends and is not drawn")) << r.out;
    EXPECT_FALSE(t.exists(vert + "ver_11 1.grd"));
    EXPECT_FALSE(t.exists(vert + "mark_ 1.bln"));
    const surfer_grid shorter = grid_at(t, vert + "ver_11 2.grd");
    EXPECT_EQ(shorter.nx, 2);
    EXPECT_EQ(shorter.xmax, 1.0f);
    const surfer_grid next = grid_at(t, vert + "ver_11 3.grd");
    EXPECT_EQ(next.nx, 9);  // 8 km at the carried step of 1 km
    EXPECT_TRUE(t.exists(pics + "hor_profiles2 1.png"));
}

TEST(DrawProfiles, OutputsDoNotDependOnTheNumberOfThreads) {
    expect_same_on_any_thread_count(
        "draw_profiles",
        {vert + "ver_11 1.grd", vert + "abs_21 2.xyz", vert + "vpvs_1 1.grd", vert + "anom_21 2.xyz",
         vert + "ztr_ 2.dat", "TMP_files/info_map.txt"},
        [](const work_tree& t) {
            result_area a;
            a.key_flat1 = 2;
            a.orientations = {0.0f, 30.0f, 60.0f};
            a.cp = {0.1f, 0.2f, -0.05f};
            a.cs = {0.02f, 0.04f, 0.3f};
            a.lay_out(t);
        });
}

// A profile-map level beyond the map levels (here: no map levels at all, a
// level beyond them is refused when the parameters are read): the sections
// are drawn, the map of the traces is left out with a message.
TEST(DrawProfiles, TraceMapLevelBeyondTheLevels) {
    work_tree t;
    result_area a;
    a.param_edits = {{" 2\n 10.0 25.0    Depths", " 0\n    Depths"}};
    a.lay_out(t);
    const run_result r = t.run("draw_profiles");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "ilev_pr= 1 ips_pr= 2 name no depth slice of the 0 levels: the map of the section "
                                "traces is not drawn"))
        << r.out;
    EXPECT_TRUE(t.exists(pics + "ver_vpvs 2.png"));
    EXPECT_FALSE(t.exists(pics + "hor_profiles2 1.png"));
}

// No grid orientation (nornt 0): nothing was inverted, and the sections show
// the starting model in hand: anomaly 0, the reference velocity and its
// Vp/Vs below the surface, no data above it.
TEST(DrawProfiles, NoGridOrientationDrawsTheStartingModel) {
    work_tree t;
    result_area a;
    a.orientations.clear();
    a.lay_out(t);
    const run_result r = t.run("draw_profiles");
    ASSERT_EQ(r.status, 0) << r.out;
    const surfer_grid dvp = grid_at(t, vert + "ver_11 1.grd");
    const surfer_grid abp = grid_at(t, vert + "abs_11 1.grd");
    const surfer_grid ratio = grid_at(t, vert + "vpvs_1 1.grd");
    ASSERT_EQ(dvp.nx, 11);
    ASSERT_EQ(dvp.ny, 9);
    for (int ix = 1; ix <= 11; ++ix)
        for (int iz = 1; iz <= 9; ++iz) {
            const float x = -10.0f + 2.0f * static_cast<float>(ix - 1), z = 5.0f * static_cast<float>(iz);
            const size_t k = static_cast<size_t>(9 - iz) * 11 + static_cast<size_t>(ix - 1);
            SCOPED_TRACE(std::to_string(x) + " " + std::to_string(z));
            if (x <= -5.0f && z < 12.0f) {
                EXPECT_EQ(dvp.v[k], -999.0f);
                continue;
            }
            EXPECT_EQ(dvp.v[k], 0.0f);
            EXPECT_NEAR(abp.v[k], a.vp(z), vel_tol);
            EXPECT_NEAR(ratio.v[k], a.vpvs, vel_tol);
        }
    EXPECT_TRUE(t.is_png(pics + "ver_dv1 1.png"));
}

// Runs that stop after a complete run: killed or asked to end (SIGTERM)
// while its first picture is drawn (a plotting program that signals its
// caller), a cut node model, and a section grid beyond its bound.  Each
// leaves every output of the earlier run byte for byte as it was and adds
// none (a run killed outright leaves only files under temporary names); the
// next run completes and leaves no temporary file.
TEST(DrawProfiles, StoppedRunsLeaveTheEarlierOutputs) {
    struct row {
        const char* name;
        std::function<void(const work_tree&, const result_area&)> change;
        int status;
        std::string message;
    };
    const row rows[] = {
        {"killed while drawing",
         [](const work_tree& t, const result_area&) { plant_signalling_plotter(t, "KILL"); },
         128 + 9, ""},
        {"asked to end while drawing",
         [](const work_tree& t, const result_area&) { plant_signalling_plotter(t, "TERM"); },
         128 + 15, ""},
        {"cut P node model of the first orientation",
         [](const work_tree& t, const result_area& a) {
             const std::string f = a.data_rel() + "vel_p_11.dat", text = t.read(f);
             t.write(f, text.substr(0, text.size() / 2));
         },
         2, "vel_p_11.dat"},
        // TMP_files/hor is shared by every data set of the work tree: the
        // depth slice that a south-western area left under the name of the
        // map under the traces is refused as not this data set's.
        {"map grid of another data set under the traces",
         [](const work_tree& t, const result_area&) {
             surfer_grid g;
             g.nx = 5, g.ny = 5;
             g.xmin = -72.0f, g.xmax = -70.0f, g.ymin = -34.5f, g.ymax = -32.5f;
             g.vlow = -999, g.vhigh = 999;
             g.v.assign(25, 1.5f);
             write_surfer_grid(t.path("TMP_files/hor/dv21 1.grd"), g);
         },
         1,
         "file ../../TMP_files/hor/dv21 1.grd does not belong to the data set AREA_ONE / MODEL_01, iteration 1 of "
         "../../model.dat:\n its grid of 5 x 5 nodes over -72 .. -70 by -34.5 .. -32.5 is not the map grid of 5 x 5 "
         "nodes over -10 .. 10 by -10 .. 10\n run draw_depth_slices (the depth slices) of iteration 1 again to remake "
         "it"},
        {"section step of -0",
         [](const work_tree& t, const result_area& a) {
             const std::string f = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " 2.0      Step along the profile dx", " -0.0      Step along the profile dx"));
         },
         1, "refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT, line 110: VERTICAL: dxsec= -0 must be positive"},
        {"mark step of 0",
         [](const work_tree& t, const result_area& a) {
             const std::string f = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), "  5.      Marks", "  0.      Marks"));
         },
         1, "refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT, line 112: VERTICAL: dsmark= 0 must be positive"},
        {"iteration 0",
         [](const work_tree& t, const result_area& a) { t.set_context(a.ar, a.md, 0); }, 1,
         "refused value in file ../../model.dat, line 3: iteration 0: draw_profiles needs an iteration of 1 to 9 "
         "(0 is the preliminary location)"},
        {"section grid of 20481 x 321 nodes",
         [](const work_tree& t, const result_area& a) {
             const std::string f = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
             std::string par = replace_once(t.read(f), " 2.0      Step along the profile dx", " 0.0009765625   Step along the profile dx");
             t.write(f, replace_once(par, "   5.0  45.0    5.0      Depth limits", "   5.0  45.0    0.125    Depth limits"));
         },
         1, "the section grid would have 20481 x 321 nodes, more than 4000000: dxsec= 0.0009765625 dzsec= 0.125"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        ASSERT_EQ(t.run("draw_profiles").status, 0);
        // Other sources, so that any output rewritten by the stopped run
        // would differ from the earlier one.
        t.write(a.data_rel() + "srces1.dat", " 2 0 12\n 0 -4 24\n");
        c.change(t, a);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count(vert + "ver_11 1.grd") && before.count(pics + "ver_dv1 1.png"));
        expect_stopped_run_keeps_outputs(t, "draw_profiles", c.status, c.message, before);
        EXPECT_TRUE(t.is_png(pics + "ver_dv1 1.png"));
    }
}
