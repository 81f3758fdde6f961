// Test support: hand-made node models laid out as the node placement lays
// them out (levels of columns of nodes) and written as the node grid and
// node anomaly files that prepare_model_v reads.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "io/params.hpp"
#include "work_tree.hpp"

// A node model as the node placement lays it out: levels of columns of nodes.
struct fx_node {
    float z;
    bool param;
    float value;  // anomaly of the node's parameter (km/s)
};
struct fx_col {
    float x;
    std::vector<fx_node> nodes;
};
struct fx_level {
    float y;
    std::vector<fx_col> cols;
};

// Writes levinfo, gr, obr and vel_<ph>_ files of phase ips, iteration it and
// orientation igr under data_rel (a data folder relative to the tree root),
// numbering the parameters in file order.
void write_model(const work_tree& t, const std::vector<fx_level>& levels, int ips, int it, int igr,
                 const std::string& data_rel = "DATA/AREA_ONE/MODEL_01/data/");

// The grid box used by the fixtures (rotated grid frame, km).
struct box {
    float xlim1 = -40.0f, xlim2 = 40.0f, dxpl = 10.0f;
    float ylim1 = -30.0f, ylim2 = 30.0f, dypl = 10.0f;
    float zlim1 = -5.0f, zlim2 = 60.0f;
    int nx() const { return static_cast<int>(std::lround((xlim2 - xlim1) / dxpl)); }
    int ny() const { return static_cast<int>(std::lround((ylim2 - ylim1) / dypl)); }
};

// The layout of the node placement: levels at ylim1 + (iy - 0.5) dypl; each
// level a frame column at xlim1 + dxpl/2, the data columns at
// xlim1 + (ix - 0.5) dxpl (each from a node at zlim1 to one at zlim2, both
// without parameters, and parameter nodes at irregular depths between), and
// a frame column at xlim2 - dxpl/2; the first and last level hold only the
// frame corners.  Parameter values come from f(x', y', z).
template <class F>
std::vector<fx_level> placement_layout(const box& b, unsigned seed, F f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
    std::vector<fx_level> levels;
    const float xf1 = b.xlim1 + b.dxpl / 2.0f, xf2 = b.xlim2 - b.dxpl / 2.0f;
    for (int iy = 1; iy <= b.ny(); ++iy) {
        fx_level L;
        L.y = b.ylim1 + (static_cast<float>(iy) - 0.5f) * b.dypl;
        L.cols.push_back({xf1, {{b.zlim1, false, 0.0f}, {b.zlim2, false, 0.0f}}});
        if (iy > 1 && iy < b.ny()) {
            for (int ix = 1; ix <= b.nx(); ++ix) {
                fx_col c{b.xlim1 + (static_cast<float>(ix) - 0.5f) * b.dxpl, {}};
                c.nodes.push_back({b.zlim1, false, 0.0f});
                for (float z = 2.0f; z < 55.0f; z += 8.0f) {
                    const float zz = z + jitter(gen);
                    c.nodes.push_back({zz, true, f(c.x, L.y, zz)});
                }
                c.nodes.push_back({b.zlim2, false, 0.0f});
                L.cols.push_back(c);
            }
        }
        L.cols.push_back({xf2, {{b.zlim1, false, 0.0f}, {b.zlim2, false, 0.0f}}});
        levels.push_back(L);
    }
    return levels;
}

inline void set_box(const box& b) {
    grid_param.xlim1 = b.xlim1;
    grid_param.xlim2 = b.xlim2;
    grid_param.dxpl = b.dxpl;
    grid_param.ylim1 = b.ylim1;
    grid_param.ylim2 = b.ylim2;
    grid_param.dypl = b.dypl;
    grid_param.zlim1 = b.zlim1;
    grid_param.zlim2 = b.zlim2;
    grid_param.nxpl = b.nx();
    grid_param.nypl = b.ny();
}

