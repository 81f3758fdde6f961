// Node placement of one grid orientation and phase: nodes where the rays are
// dense.  One level per y band of the grid box, at y' = ylim1 + (iy − 1/2)·dypl;
// on each level one vertical line per x cell, at the cell centre.  Down each
// line a scan in steps of dzpl/20 gathers the (bounded) ray length of the
// cells it passes and places a parameter node at every second crossing of half
// the average cell ray length, never closer than dzpl below the previous one
// and never above the topographic surface.  Lines and levels with nodes are
// closed by fixed nodes at the top and bottom of the box, which carry no
// unknown.  Single precision, in the order of the formulas, so that the scan
// steps fall as they always have.
#pragma once

#include <functional>
#include <vector>

#include "inversion/node_grid_files.hpp"
#include "io/params.hpp"

// The node grid of one phase as it is built: the levels with their nodes,
// and the line index tables of parameter nodes (kod_xy) and of all nodes
// (kall_xy).  While a level is placed, a node placed by the scan carries
// the mark placed_by_scan instead of its parameter number.
struct node_grid {
    std::vector<grid_level> levels;
    line_index kod_xy, kall_xy;
    int npop = 0;  // number of parameters, once numbered
};
constexpr int placed_by_scan = -1;

// Average ray length (km) of the cells that hold at least 1 km of ray; false
// when no cell does (the average then has no value).
bool coverage_average(const ray_coverage& c, float& averplot);

// Bounds every cell of at least 1 km: above plotmax·averplot it is set to
// that value, below plotmin·averplot to 0.
void bound_coverage(ray_coverage& c, float averplot, float plotmin, float plotmax);

// Summed ray length of the covered cells (at least averplot/1000) of each
// level, the count of covered cells of all levels and twice the largest
// count of one level.
struct level_coverage {
    std::vector<float> sumtot;  // slot iy-1
    int nonz_tot = 0;
    int nonz_max = 0;
};
level_coverage sum_levels(const ray_coverage& c, float averplot);

// Depth (km, negative above sea level) of the topographic surface at a
// grid-frame point (x', y').
using surface_depth = std::function<float(float xp, float yp)>;

// x' of line ix and y' of level iy: the one expression each that every node
// on them is given, so that nodes of one line compare equal.
float line_x(const grid_param_t& g, int ix);
float level_y(const grid_param_t& g, int iy);

// An empty node grid of nxpl lines and nypl levels, each level at its y'.
node_grid start_node_grid(const grid_param_t& g);
// Level iy gets the four corner fixed nodes: left top, left bottom, right
// top, right bottom (the first and the last level).
void place_corner_level(const grid_param_t& g, int iy, node_grid& n);
// Places the nodes of middle level iy from its coverage; rays_per_node is
// the average cell ray length.  Returns false when the level's summed
// coverage gives it no nodes at all (nothing placed, nothing to report);
// true otherwise, even when no line received a node.
bool place_middle_level(const grid_param_t& g, const ray_coverage& c, float rays_per_node, float sumtot, int iy,
                        const surface_depth& ztopo, node_grid& n);
// Numbers the parameters 1..npop level by level in node order, and fills
// the line index of all nodes by grouping each level's nodes into lines by
// their x' (within dxpl/100 of a line centre).
void number_nodes(const grid_param_t& g, node_grid& n);
