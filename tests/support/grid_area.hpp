// Test support: a small area for the parameterisation programs, laid out in a
// work tree: the parameter file with a grid box given by the test, the ray
// count file, and helpers to write event ray and ray path files by hand.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/event_rays.hpp"
#include "io/console.hpp"
#include "rays/ray_paths.hpp"
#include "work_tree.hpp"

struct grid_area {
    std::string ar = "AREA_GRD";
    std::string md = "MODEL_01";
    // Records of the grid block: x, y and z limits and spacing.
    std::string x_line = " 0.0 30.0 10.0", y_line = " 0.0 40.0 10.0", z_line = " 0.0 20.0 5.0";
    std::string orientations = " 1\n 0";  // count, then the angles

    std::string data_rel() const { return "DATA/" + ar + "/" + md + "/data/"; }
    std::string tmp_rel() const { return "TMP_files/tmp/"; }

    // Writes MAJOR_PARAM.DAT (the test template with this grid block) and
    // model.dat with iteration 1 and orientation igr.
    void lay_out(const work_tree& t, int igr = 1) const {
        std::ifstream in(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT");
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string p = ss.str();
        const std::string key = "GRID PARAMETERS :";
        size_t a = p.find('\n', p.find(key)) + 1;
        size_t b = a;
        for (int k = 0; k < 6; ++k) b = p.find('\n', b) + 1;
        p.replace(a, b - a,
                  orientations + "\n" + x_line + "\n" + y_line + "\n" + z_line + "\n 0.05 100.0\n");
        t.write("DATA/" + ar + "/" + md + "/MAJOR_PARAM.DAT", p);
        t.write("DATA/" + ar + "/inidata/stat_ft.dat", "");
        t.set_context(ar, md, 1, igr);
    }
};

// One pick with its path, for hand-made event ray and ray path files.
struct pick_path {
    int ips;
    float tobs, tmod;
    std::vector<float> xyz;  // x, y, z triples (km)
};

// Writes data/rays1.dat and TMP_files/tmp/ray_paths_1.dat with one event per
// entry of events, and data/stat_xy.dat, so that every path joins its event
// and its station as the tracer's do: the event lies at the first node of its
// first path (at (0, 0, 5) when it has none), and each pick with a path has a
// station of its own at the path's last node (a pick without one, station 1).
// The paths of one event must all begin at one point.  The area's key_flat1
// is 1: depths are frame z.
inline void write_rays(const work_tree& t, const grid_area& a, const std::vector<std::vector<pick_path>>& events) {
    std::string text, stations;
    int nst = 0;
    auto add_station = [&](float x, float y, float z) {
        stations += free_line(x, y, z) + "\n";
        return ++nst;
    };
    ray_path_writer w(t.path(a.tmp_rel() + "ray_paths_1.dat"));
    for (const std::vector<pick_path>& e : events) {
        float src[3] = {0.0f, 0.0f, 5.0f};
        bool placed = false;
        for (const pick_path& p : e) {
            if (p.xyz.empty()) continue;
            if (!placed) std::copy(p.xyz.begin(), p.xyz.begin() + 3, src), placed = true;
            EXPECT_TRUE(p.xyz[0] == src[0] && p.xyz[1] == src[1] && p.xyz[2] == src[2]) << "a path not from its event";
        }
        append_event_header(text, src[0], src[1], src[2], static_cast<int>(e.size()), event_date{});
        for (const pick_path& p : e) {
            const size_t n = p.xyz.size();
            const int ist = n == 0 ? 1 : add_station(p.xyz[n - 3], p.xyz[n - 2], p.xyz[n - 1]);
            append_ray_pick(text, p.ips, ist, p.tobs, p.tmod);
            w.write_path(p.xyz.data(), static_cast<int>(n / 3));
        }
    }
    w.close();
    if (nst == 0) add_station(0.0f, 0.0f, 0.0f);
    t.write(a.data_rel() + "rays1.dat", text);
    t.write(a.data_rel() + "stat_xy.dat", stations);
}
