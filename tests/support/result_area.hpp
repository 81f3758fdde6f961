// Test support: an area in km with the inversion result of one iteration laid
// out by hand, for the drawing programs: the main parameter file (grid box,
// orientations, map levels, sections), a reference model with a gradient,
// node models of constant anomaly per phase and orientation, the ray counts,
// the relocated sources, the stations and optionally a topography.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "node_fixture.hpp"
#include "work_tree.hpp"

struct result_area {
    std::string ar = "AREA_ONE";
    std::string md = "MODEL_01";
    int it = 1;
    std::vector<float> orientations = {0.0f, 30.0f};  // degrees
    // Anomaly of every parameter node (km/s) per phase and orientation;
    // a phase whose ray count is 0 gets no node files at all.
    std::vector<float> cp = {0.12f, 0.12f}, cs = {0.06f, 0.06f};
    int nray_p = 100, nray_s = 50;
    int key_flat1 = 1;
    int key_true1 = 0;
    int key_preview = 1;
    // Reference model: Vp = vp0 + grad z (km/s, z in km) to 100 km, Vs = Vp / vpvs.
    float vp0 = 5.0f, grad = 0.02f, vpvs = 1.75f;
    // Sources (x, y, depth in km) of the iteration, and stations (x, y, depth).
    std::vector<std::vector<float>> sources = {{0, 0, 10}, {5, 5, 17.5f}, {1, 1, 30}, {0, 0, 40}};
    std::vector<std::vector<float>> stations = {{-8, 0.5f, -1}, {0, 3, 0}, {30, 1, 0}, {0, 20, 0}};
    // A floor below sea level (km, positive down) over x in [-10, -5]: 0 for none.
    float trough_depth = 12.0f;
    std::vector<std::pair<std::string, std::string>> param_edits;

    float vp(float z) const { return vp0 + grad * z; }
    float vs(float z) const { return vp(z) / vpvs; }
    void lay_out(const work_tree& t) const;
    std::string data_rel() const { return "DATA/" + ar + "/" + md + "/data/"; }
};
