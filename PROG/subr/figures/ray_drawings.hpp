// Pieces shared by the ray, node and coverage drawings: the parameter nodes
// of one phase and orientation taken back from the rotated grid frame, the
// straight source-station segments, the runs of a ray path that stay in one
// depth layer or section band, and the ray density of a depth layer on the
// map grid.  Map positions are longitude and latitude (decsf at depth 0
// about the area centre) or, for areas given in km, x and y themselves.
#pragma once

#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "figures/depth_layers.hpp"
#include "figures/result_sampling.hpp"
#include "inversion/coverage.hpp"
#include "inversion/node_grid_files.hpp"

// A parameter node in the local frame.
struct frame_node {
    float x, y;  // km, local frame
    float z;     // depth (km)
};

// The parameter nodes (parameter number other than 0) of phase ips and
// orientation igr, levels and nodes in file order, from the level file (y'
// of each level) and the node file; both must exist.  The grid-frame point
// (x', y') is turned back by the orientation angle a (degrees):
// x = x' cos a - y' sin a, y = x' sin a + y' cos a.  A node file whose
// levels disagree with the level file is refused (check_node_levels).
std::vector<frame_node> parameter_nodes(const std::string& ar, const std::string& md, int ips, int igr, float angle);
void grid_to_local(float xp, float yp, float sina, float cosa, float& x, float& y);

// Point list of the nodes whose depth lies in [top, bottom] (ends
// included): map position per record.
std::string layer_nodes_text(const std::vector<frame_node>& nodes, float top, float bottom, bool geographic);

// Station positions of data/stat_xy.dat on the map.
struct map_station {
    float x, y, z;     // local frame (km), depth
    float fi, tet;     // map position
};
std::vector<map_station> map_stations(const std::string& stat_xy_path, bool geographic);

// The pass over an event ray file that both drawings make: the sources as a
// point list (map position and header depth) and one two-point BLN
// polyline per pick from the source to its station (file 2 for phase 2,
// file 1 otherwise); a pick whose station is not in the list is left out
// with a console line naming the event and the pick.
struct chord_pass {
    std::string sources;
    std::string chords[2];
    int izt = 0, ip = 0, is = 0;
};
chord_pass source_station_chords(const std::vector<ray_event>& events, const std::vector<map_station>& st,
                                 bool geographic, const std::string& rays_path);
// True when the pick's station lies in the list; otherwise prints the line.
bool pick_station_known(int ist, size_t nst, const ray_event& e, size_t k, const std::string& rays_path);

// Maximal runs of consecutive path nodes (0-based, first and one past the
// last) for which in(k) holds, of two or more nodes: one ray piece each.
template <class In>
void node_runs(int n, In in, std::vector<std::pair<int, int>>& runs) {
    runs.clear();
    int k = 0;
    while (k < n) {
        if (!in(k)) {
            ++k;
            continue;
        }
        int e = k + 1;
        while (e < n && in(e)) ++e;
        if (e - k >= 2) runs.emplace_back(k, e);
        k = e;
    }
}

// The ray length of a depth layer under each node of the map grid: the
// node taken into the local frame and the rotated grid frame, its cell
// column (ix, iy) as the coverage count bins the rays (coverage_box), and
// the coverage summed over the depth cells whose centre zlim1 + (iz - 1/2)
// dzpl lies in [top, bottom] (ends included); 0 outside the box.  Index as
// map_grid::index.
std::vector<float> layer_density(const ray_coverage& c, const coverage_box& box, const map_grid& mg, float top,
                                 float bottom, bool geographic);

// Statistics of a density map over the nodes of value 1 or more: their
// count, mean and largest value; the map is then divided by the largest
// value.  A map without such a node is left as zeros (divided by nothing)
// with mean and largest value 0.
struct density_stats {
    int naver = 0;
    float plaver = 0.0f, plmax = 0.0f;
    // Upper end of the colour scale: five times the mean over the largest
    // value, or 1 for a map without covered nodes.
    float amp_max() const { return plmax > 0.0f ? 5.0f * plaver / plmax : 1.0f; }
};
density_stats normalise_density(std::vector<float>& map);

// Title of a ray-and-node or coverage map: " P rays and grid " (" S ..."),
// the orientation in 2 columns, " , depth interval=", top and bottom in 5
// columns with 1 decimal, " km".
std::string ray_map_title(int ips, int igr, float top, float bottom);
