#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "figures/surfer_grid.hpp"
#include "inversion/node_grid_files.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

const std::string rays = "TMP_files/rays/";
const std::string pics = "PICS/AREA_ONE/MODEL_01/RAYS_GRIDS/";

// One orientation at angle 0 (the grid frame is the local frame), P rays
// only, 10 km of ray in the one cell ix = 5, iy = 3, iz = 3 of the box
// (x' from 0 to 10, the y band centred on y' = 0 from -5 to 5, depth
// centre 7.5 km in the first layer); one event with a pick at a station
// that is not in the list.
void lay_out(const work_tree& t, result_area& a) {
    a.orientations = {0.0f};
    a.cp = {0.12f};
    a.cs = {0.06f};
    a.nray_s = 0;
    a.lay_out(t);
    ray_coverage c(8, 6, 13);
    c.at(5, 3, 3) = 10.0f;
    t.write("TMP_files/tmp/.keep", "");
    write_coverage_file(t.path("TMP_files/tmp/plotray11.dat"), c);
    std::string text;
    append_event_header(text, 1.0f, 2.0f, 8.0f, 2, event_date{});
    append_ray_pick(text, 1, 2, 1.0f, 1.0f);
    append_ray_pick(text, 1, 9, 1.0f, 1.0f);
    t.write(a.data_rel() + "rays1.dat", text);
}

}  // namespace

// The density is drawn in the cells where the coverage count binned the
// rays: map nodes at x = 5, 10 and y = 0, 5 (a node on the common end of
// two cells in the lower one) read 1, all others 0; the layer without rays
// is all zeros with the colour range 0 to 1.  The pictures carry names of
// their own; the unknown station's pick is left out with a line.
TEST(DrawCoverage, OneCellOfCoverage) {
    work_tree t;
    result_area a;
    lay_out(t, a);
    const run_result r = t.run("draw_coverage");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "nx= 8 ny= 6 nz= 13")) << r.out;
    EXPECT_TRUE(has_line(r.out, "izt= 1 ip= 1 is= 0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "plaver= 10 plmax= 10 amp_max= 5")) << r.out;
    EXPECT_TRUE(has_line(r.out, "plaver= 0 plmax= 0 amp_max= 1")) << r.out;
    EXPECT_TRUE(has_line(r.out, "station 9 of pick 2 of the event at line 1 of ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat"
                                " is not in the station list: the pick is left out"))
        << r.out;

    const surfer_grid g1 = read_surfer_grid(t.path(rays + "raydens11 1.grd"));
    ASSERT_EQ(g1.nx, 5);
    ASSERT_EQ(g1.ny, 5);
    EXPECT_EQ(g1.vlow, 0);
    EXPECT_EQ(g1.vhigh, 1);
    for (int iy = 0; iy < 5; ++iy)
        for (int ix = 0; ix < 5; ++ix) {
            const float x = -10.0f + 5.0f * static_cast<float>(ix), y = -10.0f + 5.0f * static_cast<float>(iy);
            SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
            const bool covered = (x == 5.0f || x == 10.0f) && (y == 0.0f || y == 5.0f);
            EXPECT_EQ(g1.v[static_cast<size_t>(iy * 5 + ix)], covered ? 1.0f : 0.0f);
        }
    for (float v : read_surfer_grid(t.path(rays + "raydens11 2.grd")).v) EXPECT_EQ(v, 0.0f);
    // No S files: S has no rays.
    EXPECT_FALSE(t.exists(rays + "raydens21 1.grd"));
    EXPECT_FALSE(t.exists(rays + "nodes_hor21 1.dat"));
    // The parameter nodes of each layer, the chords and the sources.
    EXPECT_FALSE(trimmed_lines(t.read(rays + "nodes_hor11 1.dat")).empty());
    EXPECT_EQ(trimmed_lines(t.read(rays + "rays_hor1.bln")), (std::vector<std::string>{"2", "1 2", "0 3"}));
    EXPECT_EQ(trimmed_lines(t.read(rays + "ztr_hor_all.dat")), std::vector<std::string>{"1 2 8"});
    EXPECT_TRUE(t.exists(pics + "cover_hor11 1.png"));
    EXPECT_TRUE(t.exists(pics + "cover_hor11 2.png"));
    EXPECT_FALSE(t.exists(pics + "rays_hor11 1.png"));
}

// A phase with rays whose coverage file is missing stops with its message.
TEST(DrawCoverage, MissingCoverageFile) {
    work_tree t;
    result_area a;
    lay_out(t, a);
    std::remove(t.path("TMP_files/tmp/plotray11.dat").c_str());
    const run_result r = t.run("draw_coverage");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, "file ../../TMP_files/tmp/plotray11.dat does not exist")) << r.out;
    EXPECT_FALSE(t.exists("TMP_files/tmp/plotray11.dat"));
}

// Refusals after a complete run: a cut coverage file (a read error) and a
// missing node grid stop before anything is written, leaving every output of
// the earlier run byte for byte as it was and adding none.
TEST(DrawCoverage, RefusalsLeaveTheEarlierOutputs) {
    struct row {
        const char* name;
        std::function<void(const work_tree&, const result_area&)> change;
        int status;
        std::string message;
    };
    const row rows[] = {
        {"cut coverage file",
         [](const work_tree& t, const result_area&) {
             const std::string f = "TMP_files/tmp/plotray11.dat", text = t.read(f);
             t.write(f, text.substr(0, text.size() / 2));
         },
         2, "plotray11.dat"},
        // TMP_files is shared by every data set of the work tree: the
        // coverage that a data set with a finer grid box left there (a
        // south-western area of 5 km cells) is refused as not this one's.
        {"coverage file of another data set's grid box",
         [](const work_tree& t, const result_area&) {
             result_area other;
             other.ar = "AREA_SW_";
             other.param_edits = {{"   27.5   38.2      Center", "  -71.3  -33.4      Center"}};
             other.lay_out(t);
             write_coverage_file(t.path("TMP_files/tmp/plotray11.dat"), ray_coverage(16, 12, 13));
             t.set_context("AREA_ONE", "MODEL_01", 1);
         },
         1,
         "file ../../TMP_files/tmp/plotray11.dat does not belong to the data set AREA_ONE / MODEL_01, iteration 1, "
         "orientation 1 of ../../model.dat:\n level 1 holds 208 values, the grid box nx*nz= 104\n run coverage_count "
         "(the ray coverage) of iteration 1, orientation 1 again to remake it"},
        // The station layer of the location pictures, which the map names,
        // as a south-western data set's location left it.
        {"station layer of another data set",
         [](const work_tree& t, const result_area&) {
             t.write("TMP_files/loc/stat_hor.dat", "-70.85361 -33.13277\n-71.2 -33.6\n-70.9 -33.9\n-71.5 -33.2\n");
         },
         1,
         "file ../../TMP_files/loc/stat_hor.dat does not belong to the data set AREA_ONE / MODEL_01 of "
         "../../model.dat:\n point 1 (-70.85361 -33.13277) is not station 1 of "
         "../../DATA/AREA_ONE/MODEL_01/data/stat_xy.dat (-8 0.5)\n run refine_sources_3d (the relocation) of any "
         "iteration again to remake it"},
        {"station layer with a station more",
         [](const work_tree& t, const result_area&) {
             t.write("TMP_files/loc/stat_hor.dat", "-8 0.5\n0 3\n30 1\n0 20\n5 5\n");
         },
         1, "it holds 5 points for the 4 stations of ../../DATA/AREA_ONE/MODEL_01/data/stat_xy.dat"},
        {"no grid orientation",
         [](const work_tree& t, const result_area& a) {
             const std::string f = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " 1\n 0.000000\n", " 0\n 0.000000\n"));
         },
         1,
         "refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT: GRID PARAMETERS: nornt= 0 "
         "draw_coverage draws the ray density and the nodes of each grid orientation, and there is none"},
        {"missing node grid",
         [](const work_tree& t, const result_area& a) { std::remove(t.path(a.data_rel() + "gr11.dat").c_str()); }, 1,
         "file ../../DATA/AREA_ONE/MODEL_01/data/gr11.dat does not exist"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        lay_out(t, a);
        ASSERT_EQ(t.run("draw_coverage").status, 0);
        // The event moved, so that any output rewritten by the stopped run
        // would differ from the earlier one.
        std::string text;
        append_event_header(text, -3.0f, 4.0f, 9.0f, 1, event_date{});
        append_ray_pick(text, 1, 2, 1.0f, 1.0f);
        t.write(a.data_rel() + "rays1.dat", text);
        c.change(t, a);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count(rays + "ztr_hor_all.dat") && before.count(pics + "cover_hor11 2.png"));
        expect_stopped_run_keeps_outputs(t, "draw_coverage", c.status, c.message, before);
    }
}
