#include <gtest/gtest.h>

#include <fcntl.h>
#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "figures/model_netcdf.hpp"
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
    outputs.push_back("DATA/AREA_ONE/MODEL_01/data/model1.nc");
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
        const std::string nc = data + "model1.nc";
        t.write(nc, "earlier model1.nc\n");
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
        EXPECT_EQ(t.read(nc), "earlier model1.nc\n");
        EXPECT_FALSE(t.exists(data + "model1.part.nc"));
    }
}

namespace {

// A grid file of export_volume: three axes (first, last, count, step), then
// the values of every depth, latitude rows from the south, longitude fastest.
struct grid_file {
    struct axis {
        float first, last, step;
        int n;
    } ax[3];
    std::vector<float> v;
};
grid_file read_grid(const work_tree& t, const std::string& name) {
    text_file f = text_file::from_text(name, t.read(tmp + name));
    grid_file g;
    for (grid_file::axis& a : g.ax) f.read(a.first, a.last, a.n, a.step);
    g.v.resize(static_cast<size_t>(g.ax[0].n) * static_cast<size_t>(g.ax[1].n) * static_cast<size_t>(g.ax[2].n));
    f.read_values(std::vector<value_ref>(g.v.begin(), g.v.end()));
    EXPECT_TRUE(f.only_blank_left()) << name;
    return g;
}

// A text attribute of a variable (NC_GLOBAL for the file), "" when missing.
std::string nc_text(int id, int var, const char* name) {
    size_t n = 0;
    if (nc_inq_attlen(id, var, name, &n) != NC_NOERR) return "";
    std::string s(n, ' ');
    nc_get_att_text(id, var, name, s.data());
    return s;
}

// Runs /usr/bin/python3 on a script in the tree's root, standard input
// closed, matplotlib drawing without a display.
run_result run_python(const work_tree& t, const std::string& script) {
    t.write("draw.py", script);
    run_result r;
    const std::string outfile = t.path("TMP_files/.python_output");
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(t.root().c_str()) != 0) _exit(126);
        setenv("MPLBACKEND", "Agg", 1);
        setenv("MPLCONFIGDIR", t.path("TMP_files").c_str(), 1);
        execl("/usr/bin/python3", "/usr/bin/python3", "draw.py", static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(outfile);
    return r;
}

// The geographic form of the result area: degrees about the given centre, a
// map window of 0.6 by 0.4 degrees (within the node box of 80 by 60 km at
// any of the latitudes below), no topography.
void make_geographic(result_area& a, float lon, float lat) {
    char buf[128];
    std::snprintf(buf, sizeof buf, " %.2f %.2f      Center", double(lon), double(lat));
    a.param_edits = {{" 1        1: Velocity, 2: Slowness inversion\n 2\n", " 1        1: Velocity, 2: Slowness inversion\n 1\n"},
                     {"   27.5   38.2      Center", buf},
                     {" -10 10 5 -10 10 5     fmap1", " -0.3 0.3 0.1 -0.2 0.2 0.1     fmap1"}};
    a.trough_depth = 0.0f;
}

}  // namespace

// data/model<it>.nc holds the values of the grid files, value for value, on
// the axes of the grid files, with -999 (the fill value) where they hold
// -999; the summed weight exceeds the limit exactly where the anomaly has a
// value; the CF attributes of the axes and variables and the data set's
// settings are there.  Areas in km and in degrees in every hemisphere, and
// a P-only data set (S variables all fill).
TEST(ExportVolume, NetcdfHoldsTheGridFilesValues) {
    struct row {
        const char* name;
        bool geographic;
        float lon, lat;  // area centre (degrees)
        int nray_s;
    };
    const row rows[] = {
        {"area in km", false, 0, 0, 50},
        {"north-east", true, 27.5f, 38.2f, 50},
        {"south-west", true, -70.5f, -33.2f, 50},
        {"north-west", true, -122.3f, 47.6f, 50},
        {"south-east, next to the 180th meridian", true, 179.8f, -41.3f, 50},
        {"P only, south-west", true, -45.0f, -12.5f, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.nray_s = c.nray_s;
        a.cp = {0.12f, -0.2f};
        a.param_edits.push_back({" 0.0 0.0     AMPLITUDE damping", " 0.25 0.5     AMPLITUDE damping"});
        if (c.geographic) {
            const auto damping = a.param_edits;
            make_geographic(a, c.lon, c.lat);
            a.param_edits.insert(a.param_edits.end(), damping.begin(), damping.end());
        }
        a.lay_out(t);
        const run_result r = t.run("export_volume");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string nc_rel = a.data_rel() + "model1.nc";
        ASSERT_TRUE(t.exists(nc_rel));
        EXPECT_FALSE(t.exists(a.data_rel() + "model1.part.nc"));
        const model_netcdf m = read_model_netcdf(t.path(nc_rel));

        // Axes: those of the grid files.
        const grid_file dvp = read_grid(t, "dv_grid11.dat");
        const std::vector<float>* axes[3] = {&m.x, &m.y, &m.depth};
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE(d);
            const grid_file::axis& ax = dvp.ax[d];
            ASSERT_EQ(axes[d]->size(), static_cast<size_t>(ax.n));
            EXPECT_EQ(axes[d]->front(), ax.first);
            for (size_t i = 1; i < axes[d]->size(); ++i)
                EXPECT_NEAR((*axes[d])[i] - (*axes[d])[i - 1], ax.step, 1e-5f * std::fabs(ax.first) + 1e-6f);
        }
        EXPECT_EQ(m.geographic, c.geographic);
        if (c.geographic) {
            EXPECT_NEAR(m.x.front(), c.lon - 0.3f, 1e-4f);
            EXPECT_NEAR(m.y.front(), c.lat - 0.2f, 1e-4f);
        }

        // Every value, with the grid file's -999 as the fill value.
        struct pair {
            const char* grid;
            const std::vector<float>* values;
        };
        std::vector<pair> pairs = {{"vabs_grid11.dat", &m.vp}, {"dv_grid11.dat", &m.dvp}, {"vpvs_grid21.dat", &m.vpvs}};
        if (c.nray_s > 0) {
            pairs.push_back({"vabs_grid21.dat", &m.vs});
            pairs.push_back({"dv_grid21.dat", &m.dvs});
        } else {
            for (const std::vector<float>* v : {&m.vs, &m.dvs, &m.weight_s})
                for (float x : *v) ASSERT_EQ(x, model_netcdf_fill);
        }
        int filled = 0;
        for (const pair& p : pairs) {
            SCOPED_TRACE(p.grid);
            const grid_file g = read_grid(t, p.grid);
            ASSERT_EQ(p.values->size(), g.v.size());
            for (size_t n = 0; n < g.v.size(); ++n) ASSERT_EQ((*p.values)[n], g.v[n]) << n;
            filled += static_cast<int>(std::count(g.v.begin(), g.v.end(), -999.0f));
        }
        EXPECT_GT(filled, 0);  // the levels' reach ends inside the volume
        for (size_t n = 0; n < m.dvp.size(); ++n) {
            ASSERT_EQ(m.dvp[n] != model_netcdf_fill, m.weight_p[n] > m.weight_limit) << n;
            if (c.nray_s > 0) {
                ASSERT_EQ(m.dvs[n] != model_netcdf_fill, m.weight_s[n] > m.weight_limit) << n;
            }
        }
        EXPECT_EQ(m.weight_limit, 0.2f);

        // The data set's settings.
        EXPECT_EQ(m.area, "AREA_ONE");
        EXPECT_EQ(m.model, "MODEL_01");
        EXPECT_EQ(m.iteration, 1);
        EXPECT_EQ(m.orientations, (std::vector<float>{0.0f, 30.0f}));
        EXPECT_EQ(m.lsqr_iterations, 100);
        EXPECT_EQ(m.smoothing_horizontal[0], 0.6f);
        EXPECT_EQ(m.smoothing_horizontal[1], 1.3f);
        EXPECT_EQ(m.smoothing_vertical[0], 0.6f);
        EXPECT_EQ(m.damping[0], 0.25f);
        EXPECT_EQ(m.damping[1], 0.5f);
        EXPECT_EQ(m.interpolation_distance, 100.0f);
        EXPECT_EQ(m.ref_depth, (std::vector<float>{0.0f, 100.0f}));
        EXPECT_NEAR(m.ref_vp[1], a.vp(100), 1e-4f);
        EXPECT_NEAR(m.ref_vs[1], a.vs(100), 1e-4f);
        EXPECT_EQ(m.reference_model, "DATA/AREA_ONE/MODEL_01/data/refmod.dat");
        EXPECT_FALSE(m.version.empty());
        if (c.geographic) {
            EXPECT_EQ(m.center_lon, c.lon);
            EXPECT_EQ(m.center_lat, c.lat);
        }

        // The CF attributes, read through the library directly.
        int id = -1;
        ASSERT_EQ(nc_open(t.path(nc_rel).c_str(), NC_NOWRITE, &id), NC_NOERR);
        int format = 0;
        nc_inq_format(id, &format);
        EXPECT_EQ(format, NC_FORMAT_NETCDF4);
        EXPECT_EQ(nc_text(id, NC_GLOBAL, "Conventions"), "CF-1.8");
        struct cf_row {
            const char* var;
            const char* standard_name;
            const char* units;
            const char* axis;
        };
        const std::vector<cf_row> cf =
            c.geographic ? std::vector<cf_row>{{"longitude", "longitude", "degrees_east", "X"},
                                               {"latitude", "latitude", "degrees_north", "Y"},
                                               {"depth", "depth", "km", "Z"}}
                         : std::vector<cf_row>{{"x", "projection_x_coordinate", "km", "X"},
                                               {"y", "projection_y_coordinate", "km", "Y"},
                                               {"depth", "depth", "km", "Z"}};
        for (const cf_row& e : cf) {
            SCOPED_TRACE(e.var);
            int v = -1;
            ASSERT_EQ(nc_inq_varid(id, e.var, &v), NC_NOERR);
            int ndims = 0, dim = -1;
            nc_inq_varndims(id, v, &ndims);
            nc_inq_vardimid(id, v, &dim);
            char dim_name[NC_MAX_NAME + 1] = {};
            nc_inq_dimname(id, dim, dim_name);
            EXPECT_EQ(ndims, 1);
            EXPECT_EQ(std::string(dim_name), e.var);  // a coordinate variable
            EXPECT_EQ(nc_text(id, v, "standard_name"), e.standard_name);
            EXPECT_EQ(nc_text(id, v, "units"), e.units);
            EXPECT_EQ(nc_text(id, v, "axis"), e.axis);
        }
        int vz = -1;
        nc_inq_varid(id, "depth", &vz);
        EXPECT_EQ(nc_text(id, vz, "positive"), "down");
        struct value_row {
            const char* var;
            const char* units;
        };
        for (const value_row& e : {value_row{"vp", "km/s"}, value_row{"vs", "km/s"}, value_row{"dvp", "percent"},
                                   value_row{"dvs", "percent"}, value_row{"vpvs", "1"}, value_row{"weight_p", "1"},
                                   value_row{"weight_s", "1"}}) {
            SCOPED_TRACE(e.var);
            int v = -1;
            ASSERT_EQ(nc_inq_varid(id, e.var, &v), NC_NOERR);
            EXPECT_EQ(nc_text(id, v, "units"), e.units);
            EXPECT_FALSE(nc_text(id, v, "long_name").empty());
            int no_fill = 1;
            float fill = 0.0f;
            ASSERT_EQ(nc_inq_var_fill(id, v, &no_fill, &fill), NC_NOERR);
            EXPECT_EQ(no_fill, 0);
            EXPECT_EQ(fill, -999.0f);
            int dims[3] = {-1, -1, -1};
            nc_inq_vardimid(id, v, dims);
            char names[3][NC_MAX_NAME + 1] = {};
            for (int d = 0; d < 3; ++d) nc_inq_dimname(id, dims[d], names[d]);
            EXPECT_EQ(std::string(names[0]), "depth");
            EXPECT_EQ(std::string(names[2]), c.geographic ? "longitude" : "x");
        }
        nc_close(id);
    }
}

// The README's three lines of Python open the file with xarray and draw a
// depth slice; run as they stand (on this tree's file) where /usr/bin/python3
// has xarray and matplotlib.
TEST(ExportVolume, ReadmeXarrayLinesDrawADepthSlice) {
    work_tree t;
    {
        const run_result probe = run_python(t, "import xarray, netCDF4, matplotlib\n");
        if (probe.status != 0) GTEST_SKIP() << "/usr/bin/python3 without xarray, netCDF4 or matplotlib: " << probe.out;
    }
    result_area a;
    make_geographic(a, -70.5f, -33.2f);
    a.lay_out(t);
    ASSERT_EQ(t.run("export_volume").status, 0);
    // The lines from "import xarray" to the one that saves the picture.
    const std::string readme = slurp(std::string(TOMO_SOURCE_DIR) + "/README.md");
    const size_t from = readme.find("import xarray");
    ASSERT_NE(from, std::string::npos);
    const size_t to = readme.find('\n', readme.find("plt.savefig", from));
    ASSERT_NE(to, std::string::npos);
    std::string script = readme.substr(from, to + 1 - from);
    ASSERT_EQ(std::count(script.begin(), script.end(), '\n'), 3) << script;
    script = replace_once(script, "DATA/EXAMPLE1/MODEL_01/data/model3.nc", a.data_rel() + "model1.nc");
    const run_result r = run_python(t, script);
    ASSERT_EQ(r.status, 0) << script << r.out;
    EXPECT_TRUE(t.is_png("dvp_10km.png")) << r.out;
}


// The NetCDF file is made as every output: whatever stands at its temporary
// name (a link to an outside file, dangling, to the area's catalogue, a hard
// link to an outside file or to the catalogue) is removed, the name and
// never what it leads to, and the file created exclusively; a link at the
// output itself is replaced.  A folder in the way, and a scratch or data
// folder that leads out of the work tree through a link, stop the run with
// status 1 and what happened, before any file is made where the name leads,
// leaving the earlier outputs.  Outside the tree every file stays byte for
// byte and no file or folder appears; the catalogue stays as it was.  Areas
// in km and in every hemisphere.
TEST(ExportVolume, NothingIsWrittenThroughALinkOrOutsideTheTree) {
    namespace fs = std::filesystem;
    const std::string data = "DATA/AREA_ONE/MODEL_01/data/";
    const std::string nc = data + "model1.nc", nc_tmp = data + "model1.part.nc";
    const std::string catalogue = "DATA/AREA_ONE/inidata/rays.dat";
    struct row {
        const char* name;
        bool geographic;
        float lon, lat;
        // Lays the fault in the tree; the outside folder holds victim.txt
        // and an empty folder scratch.
        std::function<void(const work_tree&, const std::string& outside)> plant;
        int status;
        std::string message;  // {O}: the outside folder
    };
    const row rows[] = {
        {"a link at the temporary name to an outside file", false, 0, 0,
         [&](const work_tree& t, const std::string& o) { fs::create_symlink(o + "/victim.txt", t.path(nc_tmp)); }, 0,
         ""},
        {"a dangling link at the temporary name to an outside name", true, 27.5f, 38.2f,
         [&](const work_tree& t, const std::string& o) { fs::create_symlink(o + "/created.nc", t.path(nc_tmp)); }, 0,
         ""},
        {"a link at the temporary name to the area's catalogue", true, -70.5f, -33.2f,
         [&](const work_tree& t, const std::string&) { fs::create_symlink("../../inidata/rays.dat", t.path(nc_tmp)); },
         0, ""},
        {"a hard link at the temporary name to an outside file", true, -122.3f, 47.6f,
         [&](const work_tree& t, const std::string& o) { fs::create_hard_link(o + "/victim.txt", t.path(nc_tmp)); }, 0,
         ""},
        {"a hard link at the temporary name to the catalogue", true, 179.8f, -41.3f,
         [&](const work_tree& t, const std::string&) { fs::create_hard_link(t.path(catalogue), t.path(nc_tmp)); }, 0,
         ""},
        {"a link at the NetCDF file to an outside file", true, -45.0f, -12.5f,
         [&](const work_tree& t, const std::string& o) {
             fs::remove(t.path(nc));
             fs::create_symlink(o + "/victim.txt", t.path(nc));
         },
         0, ""},
        {"a folder at the temporary name", true, 151.2f, -33.9f,
         [&](const work_tree& t, const std::string&) { fs::create_directories(t.path(nc_tmp + "/inside")); }, 1,
         " cannot create file ../../" + nc + ": " + std::strerror(EISDIR)},
        {"a folder at the NetCDF file", true, -3.7f, 40.4f,
         [&](const work_tree& t, const std::string&) {
             fs::remove(t.path(nc));
             fs::create_directories(t.path(nc + "/inside"));
         },
         1, " cannot write file ../../" + nc + ": " + std::strerror(EISDIR)},
        {"the scratch folder a link to an outside folder", true, -58.4f, -34.6f,
         [&](const work_tree& t, const std::string& o) {
             fs::remove_all(t.path("TMP_files/tmp"));
             fs::create_symlink(o + "/scratch", t.path("TMP_files/tmp"));
         },
         1,
         " cannot write in folder ../../TMP_files/tmp/: ../../TMP_files/tmp/ leads out of the work tree through a "
         "link, to {O}/scratch; nothing was made there"},
        {"the data folder a link to an outside folder", true, 139.7f, 35.7f,
         [&](const work_tree& t, const std::string& o) {
             fs::rename(t.path(data), o + "/data");
             fs::create_symlink(o + "/data", t.path(data.substr(0, data.size() - 1)));
         },
         1, "/data/model1.nc leads out of the work tree; none of the outputs of this run was put in place"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        const outside_folder o(t);
        std::ofstream(o.path + "/victim.txt", std::ios::binary) << "victim\n";
        fs::create_directories(o.path + "/scratch");
        result_area a;
        if (c.geographic) make_geographic(a, c.lon, c.lat);
        a.lay_out(t);
        t.write(catalogue, "catalogue of the area\n");
        ASSERT_EQ(t.run("export_volume").status, 0);
        c.plant(t, o.path);
        const auto inside_before = output_files(t);
        const auto outside_before = everything_below(o.path);
        const run_result r = t.run("export_volume");
        EXPECT_EQ(r.status, c.status) << r.out;
        std::string message = c.message;
        if (const size_t at = message.find("{O}"); at != std::string::npos) message.replace(at, 3, o.path);
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        EXPECT_EQ(everything_below(o.path), outside_before);
        EXPECT_EQ(t.read(catalogue), "catalogue of the area\n");
        EXPECT_TRUE(temporary_files(t).empty() || c.status != 0);
        if (c.status == 0) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.path(nc))));
            EXPECT_FALSE(fs::exists(fs::symlink_status(t.path(nc_tmp))));
            const model_netcdf m = read_model_netcdf(t.path(nc));
            EXPECT_EQ(m.area, "AREA_ONE");
            EXPECT_EQ(m.geographic, c.geographic);
            if (c.geographic) {
                EXPECT_NEAR(m.x.front(), c.lon - 0.3f, 1e-4f);
            }
        } else {
            // The earlier outputs stand byte for byte, and no temporary
            // file was left.
            EXPECT_EQ(output_files(t), inside_before);
        }
    }
}
