#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "io/text_io.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

const std::string pics = "PICS/AREA_ONE/MODEL_01/";
constexpr float v_p = 6.0f, vp_vs = 1.75f;  // constant model (km/s)
constexpr float time_tol = 1e-5f;           // s: single-precision distances of tens of km over 6 km/s

// The stations of result_area (x, y, depth in km).
const float stations[4][3] = {{-8, 0.5f, -1}, {0, 3, 0}, {30, 1, 0}, {0, 20, 0}};

float velocity(int ips) { return ips == 1 ? v_p : v_p / vp_vs; }

// An event ray file whose computed times are t = d / v for the straight
// distance d in three dimensions, and whose observed times add a residual.
// An event without picks only counts as an event.
void write_rays(const work_tree& t, const result_area& a, int it) {
    struct fx {
        float x, y, z;
        std::vector<std::pair<int, int>> picks;  // phase, station
    };
    const std::vector<fx> evs = {{0, 0, 12, {{1, 2}, {2, 2}, {1, 3}}}, {0, 3, 5, {{1, 2}, {2, 1}}}, {1, 1, 1, {}}};
    std::string text;
    for (const fx& e : evs) {
        append_event_header(text, e.x, e.y, e.z, static_cast<int>(e.picks.size()), event_date{});
        for (auto [ips, ist] : e.picks) {
            const float* s = stations[ist - 1];
            const float d = std::sqrt((s[0] - e.x) * (s[0] - e.x) + (s[1] - e.y) * (s[1] - e.y) + (s[2] - e.z) * (s[2] - e.z));
            const float tc = d / velocity(ips == 2 ? 2 : 1);
            append_ray_pick(text, ips, ist, tc + 0.05f, tc);
        }
    }
    t.write(a.data_rel() + "rays" + std::to_string(it) + ".dat", text);
}

struct table_line {
    float d, tobs, tcal;
};
std::vector<table_line> read_table(const work_tree& t, const std::string& name, bool with_computed) {
    text_file f = text_file::from_text(name, t.read(pics + name));
    std::vector<table_line> out;
    while (!f.only_blank_left()) {
        table_line l{0, 0, 0};
        if (with_computed) f.read(l.d, l.tobs, l.tcal);
        else f.read(l.d, l.tobs);
        out.push_back(l);
    }
    return out;
}

}  // namespace

// A constant-velocity model: the iteration table's computed times are d / v
// at its three-dimensional distances, P below S by the Vp/Vs ratio; the
// iteration-0 table takes horizontal distances (the event straight below a
// station at distance 0); the catalogue table the horizontal distances from
// the catalogue positions, read without date lines after one layout switch.
TEST(TabulateHodograph, ConstantVelocityTables) {
    work_tree t;
    result_area a;
    a.lay_out(t);
    write_rays(t, a, 1);
    write_rays(t, a, 0);
    std::vector<catalogue_event> cat(1);
    cat[0].fi = 0, cat[0].tet = 0, cat[0].z = 12;
    cat[0].picks = {{1, 2, 0.6f}, {2, 3, 9.0f}};
    t.write("DATA/AREA_ONE/inidata/rays.dat", catalogue_text(cat, false));
    const run_result r = t.run("tabulate_hodograph");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(trimmed_lines(r.out),
              (std::vector<std::string>{"nsrces= 3 nray= 5", "nray_p= 3 nray_s= 2", "nsrces= 3 nray= 5",
                                        "nray_p= 3 nray_s= 2", "Change the format: k_format= 2", "nsrces= 1 nray= 2",
                                        "nray_p= 1 nray_s= 1"}));
    struct row {
        const char* table;
        int ips;
        std::vector<float> d;  // distances by hand (km)
    };
    const row rows[] = {
        {"timeP_vs_dist_1.dat", 1, {std::sqrt(153.0f), std::sqrt(30.0f * 30.0f + 1.0f + 144.0f), 5.0f}},
        {"timeS_vs_dist_1.dat", 2, {std::sqrt(153.0f), std::sqrt(64.0f + 6.25f + 36.0f)}},
        {"timeP_vs_dist_0.dat", 1, {3.0f, std::sqrt(901.0f), 0.0f}},
        {"timeS_vs_dist_0.dat", 2, {3.0f, std::sqrt(64.0f + 6.25f)}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.table);
        const std::vector<table_line> l = read_table(t, c.table, true);
        ASSERT_EQ(l.size(), c.d.size());
        for (size_t k = 0; k < l.size(); ++k) {
            EXPECT_NEAR(l[k].d, c.d[k], 1e-5f);
            EXPECT_NEAR(l[k].tobs - l[k].tcal, 0.05f, time_tol);
            // Computed times on the model's travel-time curve in the
            // iteration table, where distances are the rays' own.
            if (c.table[14] == '1') {
                EXPECT_NEAR(l[k].tcal, l[k].d / velocity(c.ips), time_tol);
            }
        }
    }
    const std::vector<table_line> ini_p = read_table(t, "timeP_vs_dist_ini.dat", false);
    const std::vector<table_line> ini_s = read_table(t, "timeS_vs_dist_ini.dat", false);
    ASSERT_EQ(ini_p.size(), 1u);
    ASSERT_EQ(ini_s.size(), 1u);
    EXPECT_NEAR(ini_p[0].d, 3.0f, 1e-6f);
    EXPECT_NEAR(ini_s[0].d, std::sqrt(901.0f), 1e-5f);
    EXPECT_EQ(ini_s[0].tobs, 9.0f);
}

// Refusals, before any table is written, so that the tables of the run
// before stay as they were: a missing input, a pick whose station is not in
// the station list, and inputs cut short (read errors), the catalogue among
// them, which is read last.
TEST(TabulateHodograph, Refusals) {
    struct row {
        const char* name;
        std::string remove;     // a file removed after the lay-out
        std::string append;     // text appended to rays1.dat
        std::string catalogue;  // the catalogue's text
        int status;
        std::string message;
    };
    const std::string data = "DATA/AREA_ONE/MODEL_01/data/";
    const std::string good_catalogue = " 0 0 5 0\n";
    const row rows[] = {
        {"no iteration-0 file", data + "rays0.dat", "", good_catalogue, 1,
         "file ../../DATA/AREA_ONE/MODEL_01/data/rays0.dat does not exist"},
        {"no catalogue", "DATA/AREA_ONE/inidata/rays.dat", "", good_catalogue, 1,
         "file ../../DATA/AREA_ONE/inidata/rays.dat does not exist"},
        {"no stations", data + "stat_xy.dat", "", good_catalogue, 1,
         "file ../../DATA/AREA_ONE/MODEL_01/data/stat_xy.dat does not exist"},
        {"station beyond the list", "", " 1 1 1 1\n 2019  1  1  0  0  0.000 1.0\n 1 7 1.0 1.0\n", good_catalogue, 1,
         "station 7 of the pick on line 14 of ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat is not in the station list of 4 stations"},
        {"iteration file cut inside an event", "", " 1 1 1 2\n 2019  1  1  0  0  0.000 1.0\n 1 2 1.0 1.0\n", good_catalogue, 2,
         "read error in file ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat"},
        {"catalogue cut inside an event", "", "", " 0 0 5 1\n 1 2 0.6\n 3 3 2 2\n 1 2 0.6\n", 2,
         "read error in file ../../DATA/AREA_ONE/inidata/rays.dat, line 5: end of file"},
    };
    const std::vector<std::string> tables = {"timeP_vs_dist_1.dat", "timeS_vs_dist_1.dat", "timeP_vs_dist_0.dat",
                                             "timeS_vs_dist_0.dat", "timeP_vs_dist_ini.dat", "timeS_vs_dist_ini.dat"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        write_rays(t, a, 1);
        write_rays(t, a, 0);
        t.write("DATA/AREA_ONE/inidata/rays.dat", c.catalogue);
        // Tables that no run would write: any rewrite shows.
        for (const std::string& n : tables) t.write(pics + n, "earlier " + n + "\n");
        if (!c.remove.empty()) std::remove(t.path(c.remove).c_str());
        if (!c.append.empty()) t.write(data + "rays1.dat", t.read(data + "rays1.dat") + c.append);
        const run_result r = t.run("tabulate_hodograph");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        for (const std::string& n : tables) {
            EXPECT_EQ(t.read(pics + n), "earlier " + n + "\n") << n;
            EXPECT_FALSE(t.exists(pics + n + ".part")) << n;
        }
        if (!c.remove.empty()) {
            EXPECT_FALSE(t.exists(c.remove));
        }
    }
}

// With iteration 0 in the run context the second pass takes the tables of
// the first: one table per phase, of horizontal distances.
TEST(TabulateHodograph, IterationZero) {
    work_tree t;
    result_area a;
    a.it = 0;
    a.lay_out(t);
    write_rays(t, a, 0);
    t.write("DATA/AREA_ONE/inidata/rays.dat", " 0 0 5 0\n");
    const run_result r = t.run("tabulate_hodograph");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<table_line> p = read_table(t, "timeP_vs_dist_0.dat", true);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0].d, 3.0f, 1e-5f);
    EXPECT_NEAR(p[2].d, 0.0f, 1e-6f);  // the event straight below its station
    EXPECT_EQ(read_table(t, "timeS_vs_dist_0.dat", true).size(), 2u);
}
