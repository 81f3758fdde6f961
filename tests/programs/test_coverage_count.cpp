#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "grid_area.hpp"
#include "inversion/node_grid_files.hpp"
#include "work_tree.hpp"

namespace {

// A straight path along x at y, z from x0 to x1 in steps of 0.5 km.
std::vector<float> along_x(float x0, float x1, float y, float z) {
    std::vector<float> v;
    for (float x = x0; x <= x1; x += 0.5f) v.insert(v.end(), {x, y, z});
    return v;
}

// Grid of 3 x 4 x 4 cells: x 0..30 km, y bands centred on 10..40 km (y from
// 5 to 35 km counts), depth 0..20 km in 5 km cells.
TEST(CoverageCount, CountsRaysAndCellLengths) {
    work_tree t;
    grid_area a;
    a.lay_out(t);
    write_rays(t, a,
               {{{1, 12.5f, 2.5f, along_x(-10.0f, 40.0f, 20.0f, 12.0f)},  // |r| = 10 s: used, 10 km per x cell
                 {2, 3.0f, 3.0f, {}},                                     // no path: not counted
                 {1, 13.0f, 2.5f, {-10, 20, 12, -10, 20, 14}}},           // |r| = 10.5 s: read past
                {{2, 4.0f, 4.0f, {5, 20, 2}},                             // one node: counted, no length
                 {1, 0.0f, 10.0f, {5, 20, 2, 5, 20, 4}}}});               // 2 km into cell (1, 2, 1)
    run_result r = t.run("coverage_count");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "Computing ray density")) << r.out;
    EXPECT_TRUE(has_line(r.out, "ar=AREA_GRD md=MODEL_01 it=1 gr=1")) << r.out;
    EXPECT_TRUE(has_line(r.out, "orient= 0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nx= 3 ny= 4 nz= 4")) << r.out;
    EXPECT_TRUE(has_line(r.out, "total number of rays: 2 1")) << r.out;
    const ray_counts n = read_ray_counts(t.path(a.data_rel() + "numray1.dat"));
    EXPECT_EQ(n.p, 2);
    EXPECT_EQ(n.s, 1);
    ray_coverage want(3, 4, 4);
    want.at(1, 2, 1) = 2.0f;
    for (int ix = 1; ix <= 3; ++ix) want.at(ix, 2, 3) = 10.0f;
    EXPECT_EQ(read_coverage_file(t.path("TMP_files/tmp/plotray11.dat"), 3, 4, 4).km, want.km);
    EXPECT_EQ(read_coverage_file(t.path("TMP_files/tmp/plotray21.dat"), 3, 4, 4).km, ray_coverage(3, 4, 4).km);
}

TEST(CoverageCount, PhaseWithoutRaysWritesNoCoverage) {
    work_tree t;
    grid_area a;
    a.orientations = " 2\n 0 90";
    a.lay_out(t, 2);
    t.write("TMP_files/tmp/plotray22.dat", "from an earlier run\n");
    // Along the local y axis: at 90 degrees x' = y, so the ray runs along x'.
    std::vector<float> p;
    for (float y = -10.0f; y <= 40.0f; y += 0.5f) p.insert(p.end(), {-20.0f, y, 12.0f});
    write_rays(t, a, {{{1, 1.0f, 1.0f, p}}});
    run_result r = t.run("coverage_count");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "orient= 90")) << r.out;
    EXPECT_EQ(t.read(a.data_rel() + "numray1.dat"), " 1 0\n");
    EXPECT_EQ(t.read("TMP_files/tmp/plotray22.dat"), "from an earlier run\n");
    const ray_coverage c = read_coverage_file(t.path("TMP_files/tmp/plotray12.dat"), 3, 4, 4);
    for (int ix = 1; ix <= 3; ++ix) EXPECT_FLOAT_EQ(c.at(ix, 2, 3), 10.0f) << ix;
}

// Refused runs write nothing: the ray counts and coverage files that an
// earlier run left stay byte for byte as they were.
TEST(CoverageCount, MissingOrShortInputsWriteNothing) {
    struct row {
        const char* name;
        bool rays, paths, short_paths, extra_path;
        int status;
        const char* says;
    };
    const row rows[] = {
        {"no event ray file", false, true, false, false, 1, "data/rays1.dat does not exist"},
        {"no ray path file", true, false, false, false, 1, "ray_paths_1.dat does not exist"},
        // A path file that ends cleanly with fewer paths than picks reads
        // correctly: it belongs to other picks, like one with more.
        {"ray path file ends before the picks", true, true, true, false, 1,
         "file ../../TMP_files/tmp/ray_paths_1.dat does not belong to the data set AREA_GRD / MODEL_01, iteration 1 of "
         "../../model.dat:\n it holds 1 path for the 2 picks of ../../DATA/AREA_GRD/MODEL_01/data/rays1.dat"},
        {"ray path file with a path beyond the picks", true, true, false, true, 1,
         "file ../../TMP_files/tmp/ray_paths_1.dat does not belong to the data set AREA_GRD / MODEL_01, iteration 1 of "
         "../../model.dat:\n it holds 2 paths for the 1 pick of ../../DATA/AREA_GRD/MODEL_01/data/rays1.dat\n run "
         "refine_sources_3d (the relocation) of iteration 1 again to remake it"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        grid_area a;
        a.lay_out(t);
        std::vector<std::vector<pick_path>> ev = {{{1, 1.0f, 1.0f, {5, 20, 2, 5, 20, 4}}}};
        if (!c.short_paths) ev[0].push_back({2, 1.0f, 1.0f, {5, 20, 2, 5, 20, 4}});
        write_rays(t, a, ev);
        if (c.short_paths || c.extra_path) {
            // The event ray file with one pick less (or one more) than the paths.
            std::string text;
            append_event_header(text, 5, 20, 2, c.extra_path ? 1 : 2, event_date{});
            append_ray_pick(text, 1, 1, 1.0f, 1.0f);
            if (c.short_paths) append_ray_pick(text, 2, 1, 1.0f, 1.0f);
            t.write(a.data_rel() + "rays1.dat", text);
        }
        if (!c.rays) std::filesystem::remove(t.path(a.data_rel() + "rays1.dat"));
        if (!c.paths) std::filesystem::remove(t.path("TMP_files/tmp/ray_paths_1.dat"));
        const std::vector<std::string> outputs = {a.data_rel() + "numray1.dat", "TMP_files/tmp/plotray11.dat",
                                                  "TMP_files/tmp/plotray21.dat"};
        t.write(outputs[0], " 7 7\n");
        t.write(outputs[1], " earlier P coverage\n");
        t.write(outputs[2], " earlier S coverage\n");
        const std::vector<std::string> earlier = t.read_all(outputs);
        run_result r = t.run("coverage_count");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(t.read_all(outputs), earlier);
        EXPECT_FALSE(t.exists("TMP_files/tmp/plotray11.dat.part"));
        EXPECT_EQ(t.exists(a.data_rel() + "rays1.dat"), c.rays);
        EXPECT_EQ(t.exists("TMP_files/tmp/ray_paths_1.dat"), c.paths);
    }
}

}  // namespace

#include "inversion_area.hpp"

namespace {

// The example's 400 events (about 27 000 paths over several blocks of the
// path file): the same coverage, counts and console on any thread count.
TEST(CoverageCount, SameCoverageOnAnyThreadCount) {
    const std::string data = example_data;
    expect_same_on_any_thread_count(
        "coverage_count", {"TMP_files/tmp/plotray12.dat", "TMP_files/tmp/plotray22.dat", data + "numray1.dat"},
        [](const work_tree& t) {
            copy_gridded_example(t);
            t.set_context("EXAMPLE1", "MODEL_01", 1, 2);
        },
        [&](const work_tree& t, const run_result& r) {
            const ray_counts n = read_ray_counts(t.path(data + "numray1.dat"));
            EXPECT_TRUE(has_line(r.out, "total number of rays: " + std::to_string(n.p) + " " + std::to_string(n.s)))
                << r.out;
            EXPECT_GT(n.p, 10000);
            EXPECT_TRUE(has_line(r.out, "nzt= 400 nray= " + std::to_string(n.p) + " " + std::to_string(n.s))) << r.out;
        });
}

}  // namespace
