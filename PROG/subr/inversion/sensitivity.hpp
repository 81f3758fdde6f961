// Ray rows of the first-derivative matrix: for a ray path through the
// velocity model, the derivatives of its travel time with respect to the
// three source coordinates (from the first path segment) and to the
// velocities at the parameter nodes of its phase (every segment's length
// over the squared velocity at its midpoint, spread on the eight nodes
// around the midpoint by linear interpolation in depth, then x', then y').
#pragma once

#include <string>
#include <vector>

#include "inversion/matrix_file.hpp"
#include "inversion/node_grid_files.hpp"

// Node tables of one phase of one orientation.
struct sens_phase {
    bool present = false;            // the phase has rays and a node grid
    std::vector<grid_level> levels;  // nypl levels
    line_index lines;                // first and last node of each line and level
    int nparam = 0;                  // nodes with a parameter number
};

// The grid box of one orientation (grid frame, km) and its node tables.
struct sens_grid {
    float xlim1 = 0, xlim2 = 0, dxpl = 1, ylim1 = 0, ylim2 = 0, dypl = 1, zlim1 = 0, zlim2 = 0;
    int nxpl = 0, nypl = 0;
    float sina = 0, cosa = 1;  // of the orientation angle
    sens_phase ph[2];          // P, S
    int max_par = 0;           // largest parameter number of either phase
    // Position of vertical line ix (1-based).
    float line_x(int ix) const { return xlim1 + (static_cast<float>(ix) - 0.5f) * dxpl; }
};

// Work space of one thread: the dense row accumulator and the list of the
// parameters it holds.
struct row_work {
    std::vector<float> acc;
    std::vector<char> used;
    std::vector<int> touched;
};

// Source derivatives (s/km) of a ray leaving the source along the segment
// from (x1, y1, z1) to (x2, y2, z2) with slowness s0 at the source.
void source_derivatives(float x1, float y1, float z1, float x2, float y2, float z2, float s0, float& dtdx,
                        float& dtdy, float& dtdz);

// The eight nodes around the grid-frame point (xp, yp, zp) of phase ips and
// their weights (nodes without a parameter have number 0).  Returns false
// when the point is dropped (outside the levels or lines, or a right line
// missing on the lower level, which also appends its line to log); the
// failures the search cannot pass over stop the program with their lines.
bool eight_nodes(const sens_grid& g, int ips, float xp, float yp, float zp, int knod[8], float wnod[8],
                 std::string& log);

// Fills the node entries of row (parameter numbers ascending, entries of
// magnitude below 1e-10 left out) from the path of n nodes (x, y, frame z
// triples, local frame) of phase ips, with velocities from velocity().
// Console lines of dropped segments are appended to log.
void node_entries(const sens_grid& g, int ips, const float* xyz, int n, ray_row& row, row_work& w, std::string& log);
