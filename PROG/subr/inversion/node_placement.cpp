/*
 * Places the nodes of a grid according to ray coverage and numbers them. coverage_average gives
 * the mean that bound_coverage and sum_levels scale their limits by, and the level sums decide
 * through place_middle_level whether a level gets nodes. start_node_grid must come before any
 * placement, since it sizes the levels and clears both line indexes. Placement fills kod_xy and
 * marks scanned nodes with placed_by_scan; number_nodes then replaces the marks by parameter
 * numbers and fills kall_xy.
 */
#include "inversion/node_placement.hpp"

#include <cmath>

#include "geometry/grid_cell.hpp"
#include "io/console.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"

namespace {

constexpr float min_cell_km = 1.0f;       // km: cells with less ray do not enter the average
constexpr float covered_fraction = 1000.0f;  // a covered cell holds at least averplot/1000
constexpr float scan_steps_per_cell = 20.0f; // scan step dzmini = dzpl/20
constexpr float line_tol_parts = 100.0f;     // nodes within dxpl/100 of a line centre stand on it

grid_node fixed_node(float x, float z) { return {x, z, 0}; }

}  // namespace

// Cells of 0, 0.5, 4 and 8 km give 12 / 2 = 6, as the first two are left out. With no cell to
// average the result is false and averplot is 0.
bool coverage_average(const ray_coverage& c, float& averplot) {
    float sum = 0.0f;
    int count = 0;
    for (float v : c.km)
        if (v >= min_cell_km) {
            sum = sum + v;
            ++count;
        }
    averplot = 0.0f;
    if (count == 0) return false;
    averplot = sum / static_cast<float>(count);
    return true;
}

void bound_coverage(ray_coverage& c, float averplot, float plotmin, float plotmax) {
    const float upper = plotmax * averplot;
    const float lower = plotmin * averplot;
    for (float& v : c.km) {
        // Cells under 1 km stay as they are. With averplot 6, plotmin 0.5 and plotmax 1.5, a cell
        // of 12 becomes 9, one of 2 becomes 0 and one of 0.4 is kept.
        if (!(v >= min_cell_km)) continue;
        if (v > upper) v = upper;
        else if (v < lower) v = 0.0f;
    }
}

level_coverage sum_levels(const ray_coverage& c, float averplot) {
    level_coverage s;
    s.sumtot.assign(static_cast<size_t>(c.nypl), 0.0f);
    // This limit is far lower than the one for the average: with averplot 6 it is 0.006, so a cell
    // of 0.4 km counts here.
    const float covered = averplot / covered_fraction;
    int most = 0;
    for (int iy = 1; iy <= c.nypl; ++iy) {
        int count = 0;
        float sum = 0.0f;
        for (int iz = 1; iz <= c.nzpl; ++iz)
            for (int ix = 1; ix <= c.nxpl; ++ix) {
                const float v = c.at(ix, iy, iz);
                if (v >= covered) {
                    ++count;
                    sum = sum + v;
                }
            }
        s.sumtot[static_cast<size_t>(iy - 1)] = sum;
        s.nonz_tot += count;
        if (count > most) most = count;
    }
    s.nonz_max = 2 * most;
    return s;
}

float line_x(const grid_param_t& g, int ix) { return g.xlim1 + (static_cast<float>(ix) - 0.5f) * g.dxpl; }
float level_y(const grid_param_t& g, int iy) { return g.ylim1 + (static_cast<float>(iy) - 0.5f) * g.dypl; }

node_grid start_node_grid(const grid_param_t& g) {
    // A scan step lost in the rounding of the depths would never end the scan.
    const float dzmini = g.dzpl / scan_steps_per_cell;
    // Both limits are tested because float spacing grows with magnitude: near 600 a step of
    // 0.00001 changes nothing. The negated form also refuses a zero, negative or NaN step.
    if (!(g.zlim1 + dzmini > g.zlim1) || !(g.zlim2 + dzmini > g.zlim2))
        stop_program(list_line(" GRID PARAMETERS: the depth step dzpl/20=", dzmini,
                               " is lost in the rounding of the depth limits", g.zlim1, g.zlim2));
    node_grid n;
    n.levels.resize(static_cast<size_t>(g.nypl));
    for (int iy = 1; iy <= g.nypl; ++iy) n.levels[static_cast<size_t>(iy - 1)].y = level_y(g, iy);
    n.kod_xy = line_index(g.nxpl, g.nypl);
    n.kall_xy = line_index(g.nxpl, g.nypl);
    return n;
}

void place_corner_level(const grid_param_t& g, int iy, node_grid& n) {
    const float left = line_x(g, 1), right = line_x(g, g.nxpl);
    n.levels[static_cast<size_t>(iy - 1)].nodes = {fixed_node(left, g.zlim1), fixed_node(left, g.zlim2),
                                                   fixed_node(right, g.zlim1), fixed_node(right, g.zlim2)};
}

bool place_middle_level(const grid_param_t& g, const ray_coverage& c, float rays_per_node, float sumtot, int iy,
                        const surface_depth& ztopo_at, node_grid& n) {
    std::vector<grid_node>& nodes = n.levels[static_cast<size_t>(iy - 1)].nodes;
    nodes.clear();
    const int nod_plane = int_best(sumtot / rays_per_node);
    // The threshold is half a node's share because the scan sets a node at every second crossing,
    // starting with the first.
    const float porog = rays_per_node / 2.0f;
    const float yy = level_y(g, iy);
    if (nod_plane <= 0) return false;

    const float dzmini = g.dzpl / scan_steps_per_cell;
    const float distmin = g.dzpl;
    nodes.push_back(fixed_node(line_x(g, 1), g.zlim1));
    nodes.push_back(fixed_node(line_x(g, 1), g.zlim2));
    bool any_line = false;
    for (int ix = 1; ix <= g.nxpl; ++ix) {
        const float xx = line_x(g, ix);
        const float ztopo = ztopo_at(xx, yy);
        float plot_on_ver = 0.0f;
        for (int iz = 1; iz <= g.nzpl; ++iz) plot_on_ver = plot_on_ver + c.at(ix, iy, iz);
        const int node_on_ver = int_best(plot_on_ver / rays_per_node);
        if (node_on_ver <= 0) continue;

        nodes.push_back(fixed_node(xx, g.zlim1));
        float z = g.zlim1, dcur = 0.0f, dzcur = 0.0f;
        int ncur = 0;
        bool placed = false;
        for (;;) {
            z = z + dzmini;
            // Depth above the surface counts towards the spacing too, so the first node is held at
            // least about distmin below zlim1, not below ztopo.
            dzcur = dzcur + dzmini;
            if (z >= g.zlim2) break;
            if (z < ztopo) continue;  // above the surface: nothing gathered
            // Depth cell: the first whose ends bracket z (a boundary goes to
            // the upper cell); none beyond the last cell ends the scan.
            const int iz = cell_holding(z - g.zlim1, 0.0f, g.dzpl, g.nzpl);
            if (iz < 0) break;
            // Each step adds a twentieth of the cell's ray length, so 40 km in a cell gives 2 km
            // per step.
            dcur = dcur + c.at(ix, iy, iz + 1) * dzmini / g.dzpl;
            if (dcur < porog || dzcur < distmin) continue;
            ++ncur;
            // dzcur restarts only at a node, dcur at each crossing. With 2 km per step, porog 5
            // and distmin of 20 steps, the first node comes after about 20 steps, the silent
            // second crossing 20 later, and the next node 3 steps after that.
            if (ncur % 2 == 1) {
                nodes.push_back({xx, z, placed_by_scan});
                const int pos = static_cast<int>(nodes.size());
                if (!placed) n.kod_xy.first(ix, iy) = pos;
                n.kod_xy.last(ix, iy) = pos;
                placed = true;
                dzcur = 0.0f;
            }
            dcur = 0.0f;
        }
        if (placed) {
            nodes.push_back(fixed_node(xx, g.zlim2));
            any_line = true;
        } else {
            nodes.pop_back();  // the line's top fixed node goes again
        }
    }
    // If no line got a node the left edge goes too and the level ends empty, yet the result is
    // still true.
    if (!any_line) {
        nodes.clear();
    } else {
        nodes.push_back(fixed_node(line_x(g, g.nxpl), g.zlim1));
        nodes.push_back(fixed_node(line_x(g, g.nxpl), g.zlim2));
    }
    return true;
}

void number_nodes(const grid_param_t& g, node_grid& n) {
    const float tol = g.dxpl / line_tol_parts;
    n.npop = 0;
    for (int iy = 1; iy <= static_cast<int>(n.levels.size()); ++iy) {
        std::vector<grid_node>& nodes = n.levels[static_cast<size_t>(iy - 1)].nodes;
        // The marks are overwritten here, so this runs once, after all levels are placed. Numbers
        // continue from level to level.
        for (grid_node& node : nodes) node.npop = node.npop == placed_by_scan ? ++n.npop : 0;
        if (nodes.empty()) continue;
        int line = 1;
        float current = line_x(g, 1);
        n.kall_xy.first(1, iy) = 1;
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (!(std::abs(nodes[k].x - current) > tol)) continue;
            int ix = 1;
            while (ix <= g.nxpl && !(std::abs(line_x(g, ix) - nodes[k].x) < tol)) ++ix;
            if (ix > g.nxpl)
                stop_program(list_line(" node at x'=", nodes[k].x, " of level", iy, " stands on no line"));
            n.kall_xy.last(line, iy) = static_cast<int>(k);
            n.kall_xy.first(ix, iy) = static_cast<int>(k + 1);
            line = ix;
            current = nodes[k].x;
        }
        // Closing line nxpl is right because both placement functions end a filled level with the
        // fixed nodes of the right edge.
        n.kall_xy.last(g.nxpl, iy) = static_cast<int>(nodes.size());
    }
}
