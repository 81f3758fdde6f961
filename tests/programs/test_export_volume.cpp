#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "io/text_io.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

constexpr float pct_tol = 1e-3f;  // %: single-precision planes through nodes of one constant
constexpr float vel_tol = 1e-4f;  // km/s
const std::string tmp = "TMP_files/tmp/";

// A point list: longitude (x), latitude (y), depth, value per record.
struct point {
    float x, y, z, v;
};
std::vector<point> read_points(const work_tree& t, const std::string& name) {
    text_file f = text_file::from_text(name, t.read(tmp + name));
    std::vector<point> out;
    while (!f.only_blank_left()) {
        point p{};
        f.read(p.x, p.y, p.z, p.v);
        out.push_back(p);
    }
    return out;
}

}  // namespace

// A uniform node model (every parameter node c km/s in both orientations) of
// an area in km: inside the weighted volume A = 100 c / V(z) and the
// absolute velocity V(z) + c, Vp/Vs = (Vp + cp) / (Vs + cs); elsewhere (above
// the trough's floor, beyond the levels' reach) A and Vp/Vs are -999 and the
// absolute velocity V(z).  The grid file holds the same values, longitude
// fastest, and the axes of the window and the depths.
TEST(ExportVolume, UniformModelBothPhases) {
    work_tree t;
    result_area a;
    a.lay_out(t);
    const run_result r = t.run("export_volume");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "AREA : AREA_ONE model:MODEL_01 iter= 1")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nxpl= 8 nypl= 6 nzpl= 13")) << r.out;
    EXPECT_TRUE(has_line(r.out, "izz= 10 zzz= 40")) << r.out;

    const std::vector<point> dvp = read_points(t, "dv_ftz11.dat"), dvs = read_points(t, "dv_ftz21.dat");
    const std::vector<point> abp = read_points(t, "vabs_ftz11.dat"), abs_s = read_points(t, "vabs_ftz21.dat");
    const std::vector<point> ratio = read_points(t, "vpvs_ftz21.dat");
    ASSERT_EQ(dvp.size(), 5u * 5u * 13u);  // the -10..10 by 5 window, depths -5..55 by 5
    for (const std::vector<point>* l : {&dvs, &abp, &abs_s, &ratio}) ASSERT_EQ(l->size(), dvp.size());
    // Depth outermost, then x, y fastest.
    EXPECT_EQ(dvp[0].z, -5.0f);
    EXPECT_EQ(dvp[1].y, -5.0f);
    EXPECT_EQ(dvp[5].x, -5.0f);
    // The reference model begins at depth 0 and holds its top value above.
    auto vp = [&a](float z) { return a.vp(std::max(z, 0.0f)); };
    auto vs = [&a](float z) { return a.vs(std::max(z, 0.0f)); };
    int kept = 0, empty = 0, inner = 0;
    for (size_t n = 0; n < dvp.size(); ++n) {
        const point& p = dvp[n];
        SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
        if (p.v == -999.0f) {
            ++empty;
            EXPECT_NEAR(abp[n].v, vp(p.z), vel_tol);
            EXPECT_EQ(ratio[n].v, -999.0f);
            continue;
        }
        ++kept;
        // Every kept point: absolute velocity and anomaly of one mean, the
        // ratio of the two absolute velocities.
        EXPECT_NEAR(abp[n].v, vp(p.z) * (1.0f + 0.01f * p.v), vel_tol);
        EXPECT_NEAR(ratio[n].v, abp[n].v / abs_s[n].v, vel_tol);
        // The trough's floor lies at 12 km over x in [-10, -5].
        EXPECT_FALSE(p.x <= -5.0f && p.z < 12.0f);
        // Between the top and bottom fixed nodes' reach every level value is
        // the constant.
        if (p.z < 5.0f || p.z > 45.0f) continue;
        ++inner;
        EXPECT_NEAR(p.v, 100.0f * 0.12f / vp(p.z), pct_tol);
        EXPECT_NEAR(dvs[n].v, 100.0f * 0.06f / vs(p.z), pct_tol);
        EXPECT_NEAR(abp[n].v, vp(p.z) + 0.12f, vel_tol);
        EXPECT_NEAR(abs_s[n].v, vs(p.z) + 0.06f, vel_tol);
        EXPECT_NEAR(ratio[n].v, (vp(p.z) + 0.12f) / (vs(p.z) + 0.06f), vel_tol);
    }
    // Depths 5 to 45: 9 levels of 25 points, 10 of them above the floor at
    // 5 and 10 km.
    EXPECT_EQ(inner, 9 * 25 - 2 * 10);
    EXPECT_GT(kept, 100);
    EXPECT_GT(empty, 10);

    // The grid file: axes, then one record per depth, y rows from the
    // south, x fastest.
    text_file g = text_file::from_text("dv_grid11.dat", t.read(tmp + "dv_grid11.dat"));
    float a1, a2, step;
    int n;
    g.read(a1, a2, n, step);
    EXPECT_EQ(a1, -10.0f);
    EXPECT_EQ(a2, 10.0f);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(step, 5.0f);
    g.read(a1, a2, n, step);
    g.read(a1, a2, n, step);
    EXPECT_EQ(a1, -5.0f);
    EXPECT_EQ(a2, 60.0f);
    EXPECT_EQ(n, 13);
    EXPECT_EQ(step, 5.0f);
    for (int k = 0; k < 13; ++k) {
        std::vector<float> rec(25);
        g.read_values(std::vector<value_ref>(rec.begin(), rec.end()));
        for (int iy = 0; iy < 5; ++iy)
            for (int ix = 0; ix < 5; ++ix) EXPECT_EQ(rec[static_cast<size_t>(iy * 5 + ix)], dvp[static_cast<size_t>(k * 25 + ix * 5 + iy)].v);
    }
    EXPECT_TRUE(g.only_blank_left());
}

// No grid orientation (nornt 0): nothing was inverted, and the export is the
// starting model in hand: anomaly 0 and the reference velocity at every
// point below the surface, Vp/Vs of the reference; above the trough's floor
// no data (the absolute velocity the reference's, as for every such point).
TEST(ExportVolume, NoGridOrientationExportsTheStartingModel) {
    work_tree t;
    result_area a;
    a.orientations.clear();
    a.lay_out(t);
    const run_result r = t.run("export_volume");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<point> dvp = read_points(t, "dv_ftz11.dat"), dvs = read_points(t, "dv_ftz21.dat");
    const std::vector<point> abp = read_points(t, "vabs_ftz11.dat"), ratio = read_points(t, "vpvs_ftz21.dat");
    ASSERT_EQ(dvp.size(), 5u * 5u * 13u);
    auto vp = [&a](float z) { return a.vp(std::max(z, 0.0f)); };
    int kept = 0;
    for (size_t n = 0; n < dvp.size(); ++n) {
        const point& p = dvp[n];
        SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
        EXPECT_NEAR(abp[n].v, vp(p.z), vel_tol);
        const bool above_surface = p.z < 0.0f || (p.x <= -5.0f && p.z < 12.0f);
        if (above_surface) {
            EXPECT_EQ(p.v, -999.0f);
            continue;
        }
        ++kept;
        EXPECT_EQ(p.v, 0.0f);
        EXPECT_EQ(dvs[n].v, 0.0f);
        EXPECT_NEAR(ratio[n].v, a.vpvs, vel_tol);
    }
    EXPECT_GT(kept, 200);
}

// A P-only data set exports P (whatever S files an earlier run left) and a
// Vp/Vs that is no data everywhere.
TEST(ExportVolume, POnlyDataSet) {
    work_tree t;
    result_area a;
    a.nray_s = 0;
    a.lay_out(t);
    t.write(tmp + "dv_ftz21.dat", " stale\n");
    const run_result r = t.run("export_volume");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(t.exists(tmp + "dv_grid11.dat"));
    for (const char* f : {"dv_ftz21.dat", "dv_grid21.dat", "vabs_ftz21.dat", "vabs_grid21.dat"}) EXPECT_FALSE(t.exists(tmp + f)) << f;
    const std::vector<point> ratio = read_points(t, "vpvs_ftz21.dat");
    ASSERT_EQ(ratio.size(), 325u);
    for (const point& p : ratio) EXPECT_EQ(p.v, -999.0f);
    EXPECT_TRUE(t.exists(tmp + "vpvs_grid21.dat"));
}

// A missing ray count file stops before any output.
TEST(ExportVolume, MissingRayCounts) {
    work_tree t;
    result_area a;
    a.lay_out(t);
    std::remove(t.path(a.data_rel() + "numray1.dat").c_str());
    const run_result r = t.run("export_volume");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, "file ../../DATA/AREA_ONE/MODEL_01/data/numray1.dat does not exist")) << r.out;
    EXPECT_FALSE(t.exists(tmp + "vpvs_ftz21.dat"));
}

// The depths are sampled on all cores: the same files on any thread count.
TEST(ExportVolume, OutputsDoNotDependOnTheNumberOfThreads) {
    std::vector<std::string> outputs;
    for (const char* f : {"vabs_grid11.dat", "vabs_ftz11.dat", "dv_grid11.dat", "dv_ftz11.dat", "vabs_grid21.dat",
                          "dv_ftz21.dat", "vpvs_ftz21.dat", "vpvs_grid21.dat"})
        outputs.push_back(tmp + f);
    expect_same_on_any_thread_count("export_volume", outputs, [](const work_tree& t) {
        result_area a;
        a.cp = {0.12f, -0.2f};
        a.lay_out(t);
    });
}

// Inputs refused before any output is written, so that every output of the
// run before stays as it was: node values cut short (a read error), and
// files of one orientation that disagree with each other, as when a file
// of another orientation or another node grid is put in place, and a
// volume beyond its bound (a map grid within its own).
TEST(ExportVolume, RefusedInputsLeaveEarlierOutputs) {
    const std::string data = "DATA/AREA_ONE/MODEL_01/data/";
    const std::string refused = "refused value in file ../../" + data + "gr11.dat: ";
    struct row {
        const char* name;
        const char* file;  // below data/
        std::string from, to;  // replaced in the file ("" from: appended; "cut": 100 records and a half)
        int status;
        std::string message;
    };
    const row rows[] = {
        {"S node values cut in their 101st record", "vel_s_11.dat", "", "cut", 2,
         "read error in file ../../" + data + "vel_s_11.dat, line 102: end of file, 2 value(s) were expected"},
        {"P node values of a larger grid", "vel_p_11.dat", "", " 0.1 6\n", 1,
         "refused value in file ../../" + data + "vel_p_11.dat: the file holds 225 records, the node grid has 224 "
         "parameters: the file belongs to another node grid"},
        {"a level with a node less", "gr11.dat", "76 -15\n-35 -5 0\n", "75 -15\n", 1,
         refused + "level 2 holds 75 nodes where ../../" + data + "levinfo11.dat gives 76"},
        {"a level elsewhere", "gr11.dat", "76 5\n", "76 7.5\n", 1,
         refused + "level 4 lies at y'= 7.5 where ../../" + data + "levinfo11.dat gives 5"},
        {"a level more than the level file", "levinfo11.dat", "4 25\n", "", 1,
         refused + "the node file holds more levels than the 5 of ../../" + data + "levinfo11.dat"},
        {"a parameter node less", "gr11.dat", "-35 1.04081 1\n", "-35 1.04081 0\n", 1,
         refused + "the node file holds 223 parameter nodes where ../../" + data + "obr11.dat gives 224"},
        {"parameters numbered otherwise", "gr11.dat", "-35 1.04081 1\n-35 8.70492 2\n", "-35 1.04081 2\n-35 8.70492 1\n", 1,
         refused + "parameter 1 of ../../" + data + "obr11.dat (level 2, node 4) is not that node's parameter in the node file"},
        {"S files of the second orientation disagree", "levinfo22.dat", "76 -5\n", "77 -5\n", 1,
         "refused value in file ../../" + data + "gr22.dat: level 3 holds 76 nodes where ../../" + data + "levinfo22.dat gives 77"},
        {"a volume of 1281 x 1281 map nodes and 13 depths", "../MAJOR_PARAM.DAT", " -10 10 5 -10 10 5     fmap1",
         " -10 10 0.015625 -10 10 0.015625     fmap1", 1,
         "the export volume would have 1281 x 1281 x 13 nodes, more than 4000000: dfmap= 0.015625 dtmap= 0.015625 dzpl= 5"},
        {"a map step dtmap of 0", "../MAJOR_PARAM.DAT", " -10 10 5 -10 10 5     fmap1", " -10 10 5 -10 10 0     fmap1", 1,
         "refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT, line 101: HORIZONTAL: dtmap= 0 must be positive"},
        {"iteration 0 in model.dat", "../../../../model.dat", "MODEL_01\n1\n", "MODEL_01\n0\n4\n", 1,
         "refused value in file ../../model.dat, line 3: iteration 0: export_volume needs an iteration of 1 to 9 "
         "(0 is the preliminary location)"},
        {"iteration 2, not run", "../../../../model.dat", "MODEL_01\n1\n", "MODEL_01\n2\n", 1,
         "refused value in file ../../model.dat, line 3: iteration 2: file ../../" + data +
             "vel_p_21.dat does not exist: iteration 2 of AREA_ONE MODEL_01 has not been run (export_volume reads it)"},
    };
    const std::vector<std::string> names = {"vabs_grid11.dat", "vabs_ftz11.dat", "dv_grid11.dat",   "dv_ftz11.dat",
                                            "vabs_grid21.dat", "vabs_ftz21.dat", "dv_grid21.dat",   "dv_ftz21.dat",
                                            "vpvs_ftz21.dat",  "vpvs_grid21.dat"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        ASSERT_EQ(t.run("export_volume").status, 0);
        // Outputs that no run would write: any rewrite shows.
        for (const std::string& n : names) t.write(tmp + n, "earlier " + n + "\n");
        const std::string rel = data + c.file;
        const std::string text = t.read(rel);
        if (c.to == "cut") {
            size_t end = 0;
            for (int k = 0; k < 100; ++k) end = text.find('\n', end) + 1;
            t.write(rel, text.substr(0, end) + " 0.06\n");
        } else {
            t.write(rel, c.from.empty() ? text + c.to : replace_once(text, c.from, c.to));
        }
        const run_result r = t.run("export_volume");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        for (const std::string& n : names) EXPECT_EQ(t.read(tmp + n), "earlier " + n + "\n") << n;
        for (const std::string& n : names) EXPECT_FALSE(t.exists(tmp + n + ".part")) << n;
    }
}
