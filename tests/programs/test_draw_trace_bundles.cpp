#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "io/record_io.hpp"
#include "rays/ray_paths.hpp"
#include "inversion_area.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

const std::string rays = "TMP_files/rays/";
const std::string pics = "PICS/AREA_ONE/MODEL_01/RAYS_GRIDS/";

// The event of the fixture at (x, y, depth) with three picks, to stations 3,
// 1 and 4, and their paths, each beginning at the event and ending at its
// station as the tracer's do: a path down through both layers, below them
// and up to station 3 at (30, 1, 0); a pick without a path; and a path
// through a node on the layer boundary, far off section 1 and beyond the end
// B of section 2, up to station 4 at (0, 20, 0).
void write_event(const work_tree& t, const result_area& a, float x, float y, float depth) {
    std::string text;
    append_event_header(text, x, y, depth, 3, event_date{});
    for (int ist : {3, 1, 4}) append_ray_pick(text, 1, ist, 1.0f, 1.0f);
    t.write(a.data_rel() + "rays1.dat", text);
    t.write("TMP_files/tmp/.keep", "");
    ray_path_writer w(t.path("TMP_files/tmp/ray_paths_1.dat"));
    const float p1[] = {x, y, depth, 2, 1, 10, 3, 1, 20, 4, 1, 25, 20, 1, 40, 30, 1, 0};
    w.write_path(p1, 6);
    w.write_path(nullptr, 0);
    const float p3[] = {x, y, depth, 0, 30, 17.5f, 0, 31, 20, 0, 20, 0};
    w.write_path(p3, 4);
    w.close();
}

// A km area, one orientation at angle 0, P rays only; depth layers
// [-10, 17.5] and [17.5, 32.5] around the map depths 10 and 25; section 1
// from (-10, 0) to (10, 0), section 2 from (0, -10) to (0, 10), half-width
// 15 km.  One event at (1, 2, 8) with the three picks of write_event.
result_area lay_out(const work_tree& t, int nornt = 1, int nray_s = 0) {
    result_area a;
    a.orientations.resize(static_cast<size_t>(nornt));
    for (int g = 0; g < nornt; ++g) a.orientations[static_cast<size_t>(g)] = 30.0f * static_cast<float>(g);
    a.cp.assign(static_cast<size_t>(nornt), 0.12f);
    a.cs.assign(static_cast<size_t>(nornt), 0.06f);
    a.nray_s = nray_s;
    a.lay_out(t);
    write_event(t, a, 1.0f, 2.0f, 8.0f);
    return a;
}

}  // namespace

// Ray pieces per layer (a node on the boundary in the deeper layer, a node
// outside every layer ending a run) and per section band (beyond B still in
// the band), the source in its layer, the segments of every pick, and the
// pictures of the phase with rays.
TEST(DrawTraceBundles, PiecesOfLayersAndBands) {
    work_tree t;
    lay_out(t);
    const run_result r = t.run("draw_trace_bundles");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "izt= 1 ip= 3 is= 0")) << r.out;
    using lines = std::vector<std::string>;
    // A node alone in its layer or band (the station ends at the surface,
    // the source off section 1's band with the rest of its path) is no piece.
    EXPECT_EQ(trimmed_lines(t.read(rays + "rays_hor1 1.bln")), (lines{"2", "1 2", "2 1"}));
    EXPECT_EQ(trimmed_lines(t.read(rays + "rays_hor1 2.bln")), (lines{"2", "3 1", "4 1", "2", "0 30", "0 31"}));
    EXPECT_EQ(trimmed_lines(t.read(rays + "rays_ver1 1.bln")),
              (lines{"6", "11 -8", "12 -10", "13 -20", "14 -25", "30 -40", "40 0"}));
    EXPECT_EQ(trimmed_lines(t.read(rays + "rays_ver1 2.bln")),
              (lines{"4", "12 -8", "11 -10", "11 -20", "11 -25", "4", "12 -8", "40 -17.5", "41 -20", "30 0"}));
    EXPECT_EQ(t.read(rays + "rays_hor2 1.bln"), "");
    EXPECT_EQ(trimmed_lines(t.read(rays + "ztr_hor 1.dat")), lines{"1 2 8"});
    EXPECT_EQ(t.read(rays + "ztr_hor 2.dat"), "");
    EXPECT_EQ(trimmed_lines(t.read(rays + "ztr_ver 1.dat")), lines{"11 -8"});
    EXPECT_EQ(trimmed_lines(t.read(rays + "rays_line_hor1.bln")), (lines{"2", "1 2", "30 1", "2", "1 2", "-8 0.5", "2", "1 2", "0 20"}));
    EXPECT_EQ(trimmed_lines(t.read(rays + "ztr_hor_all.dat")), lines{"1 2 8"});
    // Stations in the band of section 1: (-8, 0.5) and (0, 3); (30, 1) lies
    // beyond B but in the band; (0, 20) is 20 km off.
    EXPECT_EQ(trimmed_lines(t.read(rays + "stat_ver 1.dat")), (lines{"2 1", "10 0", "40 0"}));
    EXPECT_FALSE(trimmed_lines(t.read(rays + "nodes_hor11 1.dat")).empty());
    EXPECT_FALSE(trimmed_lines(t.read(rays + "nodes_ver11 1.dat")).empty());
    for (const char* p : {"rays_hor11 1.png", "rays_hor11 2.png", "ver_rays_nodes11 1.png", "ver_rays_nodes11 2.png"})
        EXPECT_TRUE(t.exists(pics + p)) << p;
    EXPECT_FALSE(t.exists(pics + "rays_hor21 1.png"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
}

// A missing ray path file stops with its message before anything is written.
TEST(DrawTraceBundles, MissingRayPaths) {
    work_tree t;
    lay_out(t);
    std::remove(t.path("TMP_files/tmp/ray_paths_1.dat").c_str());
    const run_result r = t.run("draw_trace_bundles");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, "file ../../TMP_files/tmp/ray_paths_1.dat does not exist")) << r.out;
    EXPECT_FALSE(t.exists(rays + "ztr_hor_all.dat"));
    EXPECT_FALSE(t.exists("TMP_files/tmp/ray_paths_1.dat"));
}

// The progress lines count the pictures: one per depth layer and section
// (here 2 + 2), orientation and phase with rays, numbered in drawing order,
// each before its picture.
TEST(DrawTraceBundles, ProgressCountsThePictures) {
    struct row {
        const char* name;
        int nornt, nray_s;
        int pictures;
    };
    const row rows[] = {
        {"P rays, one orientation", 1, 0, 4},
        {"P and S rays, two orientations", 2, 50, 16},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, c.nornt, c.nray_s);
        const run_result r = t.run("draw_trace_bundles");
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> counts;
        int written = 0;  // pictures the plotting program reported before the count in hand
        for (const std::string& l : trimmed_lines(r.out)) {
            int k = 0, n = 0;
            char end = 0;
            if (std::sscanf(l.c_str(), "picture %d of %d%c", &k, &n, &end) == 2) {
                EXPECT_EQ(written, k - 1) << l;
                counts.push_back(l);
            }
            if (l.rfind("picture written:", 0) == 0) ++written;
        }
        std::vector<std::string> want;
        for (int k = 1; k <= c.pictures; ++k) want.push_back("picture " + std::to_string(k) + " of " + std::to_string(c.pictures));
        EXPECT_EQ(counts, want) << r.out;
        EXPECT_EQ(written, c.pictures) << r.out;
        for (const char* kept : {"Horizontal plots: 1", "Horizontal plots: 2", "Vertical sections: 1", "Vertical sections: 2"})
            EXPECT_TRUE(has_line(r.out, kept)) << kept;
    }
}

// Runs stopped after a complete run of two orientations: killed outright or
// asked to end while the first picture is drawn (a plotting program that
// signals its caller), a ray path file cut in its last path or ending
// before the last pick (read errors),
// a missing node grid file of the second orientation, and node and level
// files of the second orientation that disagree (one of them from another
// grid).  Each stops before a scratch file or picture is renamed into place,
// leaving every output of the earlier run byte for byte as it was and adding
// none (a run killed outright leaves only files under temporary names); the
// next run after a signal completes and leaves no temporary file.
TEST(DrawTraceBundles, StoppedRunsLeaveTheEarlierOutputs) {
    const std::string data = "DATA/AREA_ONE/MODEL_01/data/";
    struct row {
        const char* name;
        std::function<void(const work_tree&)> change;
        int status;
        std::string message;
    };
    const row rows[] = {
        {"killed while drawing",
         [](const work_tree& t) { plant_signalling_plotter(t, "KILL"); },
         128 + 9, ""},
        {"asked to end while drawing",
         [](const work_tree& t) { plant_signalling_plotter(t, "TERM"); },
         128 + 15, ""},
        {"ray path file cut in its last path",
         [](const work_tree& t) {
             const std::string f = "TMP_files/tmp/ray_paths_1.dat", text = t.read(f);
             t.write(f, text.substr(0, text.size() - 4));
         },
         2, "read error in file ../../TMP_files/tmp/ray_paths_1.dat: record 13: truncated record"},
        {"ray path file without the path of the last pick",
         [](const work_tree& t) {
             ray_path_writer w(t.path("TMP_files/tmp/ray_paths_1.dat"));
             const float p1[] = {-3, 4, 9, 30, 1, 0};
             w.write_path(p1, 2);
             w.write_path(nullptr, 0);
             w.close();
         },
         1,
         "file ../../TMP_files/tmp/ray_paths_1.dat does not belong to the data set AREA_ONE / MODEL_01, iteration 1 "
         "of ../../model.dat:\n it holds 2 paths for the 3 picks of ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat\n "
         "run refine_sources_3d (the relocation) of iteration 1 again to remake it"},
        // TMP_files is one folder for every data set of the work tree: the ray
        // paths that another data set's relocation left there are refused,
        // naming the file, this data set and the stage that remakes them.
        {"ray paths of another data set in the south-west, one per pick",
         [](const work_tree& t) {
             result_area other;
             other.ar = "AREA_SW_";
             other.param_edits = {{"   27.5   38.2      Center", "  -71.3  -33.4      Center"}};
             other.lay_out(t);
             write_event(t, other, -12.5f, -7.25f, 31.0f);
             t.set_context("AREA_ONE", "MODEL_01", 1);
         },
         1,
         "file ../../TMP_files/tmp/ray_paths_1.dat does not belong to the data set AREA_ONE / MODEL_01, iteration 1 "
         "of ../../model.dat:\n path 1 (record 1), of a pick of the event at line 1 of "
         "../../DATA/AREA_ONE/MODEL_01/data/rays1.dat, begins 26.473 km from its event (tolerance 0.010 km)\n "
         "run refine_sources_3d (the relocation) of iteration 1 again to remake it"},
        {"ray paths of the example area's chain",
         [](const work_tree& t) {
             copy_gridded_example(t);
             t.set_context("AREA_ONE", "MODEL_01", 1);
         },
         1,
         "file ../../TMP_files/tmp/ray_paths_1.dat does not belong to the data set AREA_ONE / MODEL_01, iteration 1 "
         "of ../../model.dat:\n it holds "},
        {"path of the last pick ending off its station",
         [](const work_tree& t) {
             ray_path_writer w(t.path("TMP_files/tmp/ray_paths_1.dat"));
             const float p1[] = {-3, 4, 9, 30, 1, 0};
             const float p3[] = {-3, 4, 9, 0, 20.5f, 0};
             w.write_path(p1, 2);
             w.write_path(nullptr, 0);
             w.write_path(p3, 2);
             w.close();
         },
         1,
         "path 3 (record 5), of a pick of the event at line 1 of ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat, ends "
         "0.500 km from its station 4 (tolerance 0.010 km)"},
        {"no grid orientation",
         [](const work_tree& t) {
             const std::string f = "DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " 2\n 0.000000 30.000000\n", " 0\n 0.000000 30.000000\n"));
         },
         1,
         "refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT: GRID PARAMETERS: nornt= 0 "
         "draw_trace_bundles draws the rays with the nodes of each grid orientation, and there is none"},
        {"iteration 0",
         [](const work_tree& t) { t.set_context("AREA_ONE", "MODEL_01", 0); }, 1,
         "refused value in file ../../model.dat, line 3: iteration 0: draw_trace_bundles needs an iteration of 1 to 9 "
         "(0 is the preliminary location)"},
        {"missing node grid file of the second orientation",
         [&](const work_tree& t) { std::remove(t.path(data + "gr12.dat").c_str()); }, 1,
         "file ../../" + data + "gr12.dat does not exist"},
        {"node file of the second orientation from another grid",
         [&](const work_tree& t) { t.write(data + "gr12.dat", replace_once(t.read(data + "gr12.dat"), "76 5\n", "76 7.5\n")); },
         1,
         "refused value in file ../../" + data + "gr12.dat: level 4 lies at y'= 7.5 where ../../" + data +
             "levinfo12.dat gives 5"},
        {"level file with a level more than the node file",
         [&](const work_tree& t) { t.write(data + "levinfo12.dat", t.read(data + "levinfo12.dat") + "4 25\n"); }, 1,
         "refused value in file ../../" + data + "gr12.dat: level 7 holds 0 nodes where ../../" + data +
             "levinfo12.dat gives 4"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, 2);
        ASSERT_EQ(t.run("draw_trace_bundles").status, 0);
        // The event moved with its paths, so that any output rewritten by the
        // stopped run would differ from the earlier one.
        write_event(t, result_area{}, -3.0f, 4.0f, 9.0f);
        c.change(t);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count(rays + "ztr_hor_all.dat") && before.count(rays + "nodes_ver21 2.dat") &&
                    before.count(pics + "ver_rays_nodes12 2.png"));
        expect_stopped_run_keeps_outputs(t, "draw_trace_bundles", c.status, c.message, before);
        if (c.status < 128) continue;
        EXPECT_EQ(trimmed_lines(t.read(rays + "ztr_hor_all.dat")), std::vector<std::string>{"-3 4 9"});
        EXPECT_TRUE(t.is_png(pics + "ver_rays_nodes12 2.png"));
    }
}

// The pictures are drawn several at once: on any number of threads the
// console and every picture are the same, byte for byte, and no description
// of a picture is left.
TEST(DrawTraceBundles, PicturesAndConsoleTheSameOnAnyThreadCount) {
    std::string console;
    std::map<std::string, std::string> pictures;
    for (int threads : {1, 3, 16}) {
        SCOPED_TRACE(threads);
        work_tree t;
        lay_out(t, 2, 50);
        const run_result r = t.run("draw_trace_bundles", threads);
        ASSERT_EQ(r.status, 0) << r.out;
        std::map<std::string, std::string> made;
        for (const auto& [rel, text] : output_files(t))
            if (rel.starts_with(pics)) made[rel] = text;
        EXPECT_EQ(made.size(), 16u);
        for (const auto& [rel, text] : made) EXPECT_TRUE(t.is_png(rel)) << rel;
        if (console.empty()) {
            console = r.out;
            pictures = made;
        }
        EXPECT_EQ(r.out, console);
        EXPECT_TRUE(made == pictures);
        for (const auto& e : std::filesystem::directory_iterator(t.exe_dir()))
            EXPECT_FALSE(e.path().filename().string().starts_with("config")) << e.path();
    }
}

// A working copy of the plotting program left in PROG/_exe_files that is
// not the installed program (cut short by a full disk, of another build, a
// copy in progress) is never started: the run copies the program anew,
// draws every picture, and removes its copy at the end.
TEST(DrawTraceBundles, StaleCopiesOfThePlottingProgramAreReplaced) {
    const std::string built = slurp(std::string(TOMO_BIN_DIR) + "/visual");
    struct row {
        const char* name;
        std::string file;  // left in PROG/_exe_files
        std::string text;
    };
    const row rows[] = {
        {"a copy cut short", plotting_copy, built.substr(0, built.size() / 3)},
        {"an empty copy", plotting_copy, ""},
        {"a copy of another build that crashes", plotting_copy, "#!/bin/sh\nkill -SEGV $$\n"},
        {"a copy in progress", plotting_copy + ".new", built.substr(0, 4096)},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t);
        t.write(c.file, c.text);
        std::filesystem::permissions(t.path(c.file), std::filesystem::perms::owner_all);
        const run_result r = t.run("draw_trace_bundles");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const char* p : {"rays_hor11 1.png", "rays_hor11 2.png", "ver_rays_nodes11 1.png", "ver_rays_nodes11 2.png"})
            EXPECT_TRUE(t.is_png(pics + p)) << p;
        EXPECT_FALSE(t.exists(plotting_copy));
        EXPECT_FALSE(t.exists(plotting_copy + ".new"));
    }
}
