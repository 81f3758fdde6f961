// Test support: a small area for the parameterisation programs, laid out in a
// work tree: the parameter file with a grid box given by the test, the ray
// count file, and helpers to write event ray and ray path files by hand.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "io/record_io.hpp"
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
// entry of events.
inline void write_rays(const work_tree& t, const grid_area& a, const std::vector<std::vector<pick_path>>& events) {
    std::string text;
    record_writer w(t.path(a.tmp_rel() + "ray_paths_1.dat"));
    for (const std::vector<pick_path>& e : events) {
        append_event_header(text, 0.0f, 0.0f, 5.0f, static_cast<int>(e.size()), event_date{});
        for (const pick_path& p : e) {
            append_ray_pick(text, p.ips, 1, p.tobs, p.tmod);
            write_ray_path(w, static_cast<int>(p.xyz.size() / 3), p.xyz.data());
        }
    }
    w.close();
    t.write(a.data_rel() + "rays1.dat", text);
}
