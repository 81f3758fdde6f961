// Readers of the layer files: Surfer ASCII grids, BLN polylines and point
// lists.  Each throws visual_error naming the file and line of a fault.
#pragma once

#include <string>
#include <vector>

namespace visual {

struct frame_point {
    double x = 0.0, y = 0.0;  // frame coordinates
};

// Surfer ASCII grid ("DSAA"): nx by ny nodes spread evenly over
// [xmin, xmax] x [ymin, ymax], rows from the lowest Y upward.
struct surfer_grid {
    int nx = 0, ny = 0;
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    std::vector<float> z;  // z[j * nx + i], node i along X, row j along Y

    float at(int i, int j) const { return z[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i)]; }
};

// Largest number of grid nodes read (about 200 MB of values): a guard
// against a damaged header that would ask for a giant allocation.
constexpr long long max_grid_nodes = 50'000'000;

// Node values at or beyond this magnitude mean "no data": the grids of this
// system mark missing nodes with -999, and no anomaly, velocity or Vp/Vs
// value comes near it.
constexpr float no_data_limit = 900.0f;

inline bool is_data(float v) { return v > -no_data_limit && v < no_data_limit; }

surfer_grid read_surfer_grid(const std::string& path);

// BLN: polylines one after another to the end of the file, each a count
// record whose first value is n (a flag may follow, "n,flag" or "n flag"),
// then n records whose first two values are X and Y.
std::vector<std::vector<frame_point>> read_bln(const std::string& path);

// Point list: one point per record, X and Y first, further values ignored;
// blank records are passed over.
std::vector<frame_point> read_point_list(const std::string& path);

}  // namespace visual
