#include "inversion/coverage.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/grid_cell.hpp"
#include "io/console.hpp"
#include "io/program_end.hpp"

float orientation_angle(int igr) {
    if (igr < 1 || igr > grid_param.nornt)
        stop_program(list_line(" grid orientation", igr, " of ../../model.dat is not one of the nornt=",
                               grid_param.nornt, " orientations of GRID PARAMETERS"));
    return grid_param.ornt(igr);
}

void require_grid_cells(const grid_param_t& g) {
    if (g.nxpl < 1 || g.nypl < 1 || g.nzpl < 1)
        stop_program(list_line(" GRID PARAMETERS: the grid box needs at least one cell along each axis: nx=", g.nxpl,
                               " ny=", g.nypl, " nz=", g.nzpl));
}

coverage_box::coverage_box(const grid_param_t& g, float angle_deg)
    : nxpl(g.nxpl), nypl(g.nypl), nzpl(g.nzpl), xlim1(g.xlim1), xlim2(g.xlim2), dxpl(g.dxpl), ylim1(g.ylim1),
      ylim2(g.ylim2), dypl(g.dypl), zlim1(g.zlim1), zlim2(g.zlim2), dzpl(g.dzpl),
      sina(std::sin(angle_deg * trigon.per)), cosa(std::cos(angle_deg * trigon.per)) {}

namespace {

// Rotated midpoint and the range test of the box: x from xlim1 to xlim2, y
// from ylim1 + dypl/2 to ylim2 − dypl/2, depth from zlim1 to zlim2, ends
// included.
bool in_box(const coverage_box& b, float mx, float my, float mz, float& xp, float& yp, float& zp) {
    xp = mx * b.cosa + my * b.sina;
    yp = my * b.cosa - mx * b.sina;
    zp = mz;
    if (!((xp - b.xlim1) * (xp - b.xlim2) <= 0.0f)) return false;
    if (!((yp - (b.ylim1 + 0.5f * b.dypl)) * (yp - (b.ylim2 - 0.5f * b.dypl)) <= 0.0f)) return false;
    if (!((zp - b.zlim1) * (zp - b.zlim2) <= 0.0f)) return false;
    return true;
}

// Ends of the cells: x and depth cells from their first limit, y bands
// centred on the y nodes.
float x_end(const coverage_box& b, int k) { return b.xlim1 + static_cast<float>(k) * b.dxpl; }
float z_end(const coverage_box& b, int k) { return b.zlim1 + static_cast<float>(k) * b.dzpl; }
float y_end(const coverage_box& b, int k) { return b.ylim1 + (static_cast<float>(k + 1) - 0.5f) * b.dypl; }

// First cell k (0-based) of m whose ends bracket u, by a forward scan.
template <class End>
int scan_cells(float u, int m, End end) {
    for (int k = 0; k < m; ++k)
        if ((u - end(k)) * (u - end(k + 1)) <= 0.0f) return k;
    return -1;
}

}  // namespace

bool coverage_box::locate(float mx, float my, float mz, int& ix, int& iy, int& iz) const {
    float xp, yp, zp;
    if (!in_box(*this, mx, my, mz, xp, yp, zp)) return false;
    const int cx = cell_holding_ends(xp, (xp - xlim1) / dxpl, nxpl, [this](int k) { return x_end(*this, k); });
    const int cy = cell_holding_ends(yp, (yp - y_end(*this, 0)) / dypl, nypl, [this](int k) { return y_end(*this, k); });
    const int cz = cell_holding_ends(zp, (zp - zlim1) / dzpl, nzpl, [this](int k) { return z_end(*this, k); });
    if (cx < 0 || cy < 0 || cz < 0) return false;
    ix = cx + 1, iy = cy + 1, iz = cz + 1;
    return true;
}

bool coverage_box::locate_by_scan(float mx, float my, float mz, int& ix, int& iy, int& iz) const {
    float xp, yp, zp;
    if (!in_box(*this, mx, my, mz, xp, yp, zp)) return false;
    const int cy = scan_cells(yp, nypl, [this](int k) { return y_end(*this, k); });
    const int cx = scan_cells(xp, nxpl, [this](int k) { return x_end(*this, k); });
    const int cz = scan_cells(zp, nzpl, [this](int k) { return z_end(*this, k); });
    if (cx < 0 || cy < 0 || cz < 0) return false;
    ix = cx + 1, iy = cy + 1, iz = cz + 1;
    return true;
}

void add_ray_coverage(const coverage_box& box, const ray_node* nodes, int n, ray_coverage& c) {
    std::vector<float> xyz;
    for (int k = 0; k < n; ++k) xyz.insert(xyz.end(), nodes[k].begin(), nodes[k].end());
    std::vector<coverage_step> steps;
    coverage_steps(box, xyz.data(), n, steps);
    add_coverage_steps(steps, c);
}

void coverage_steps(const coverage_box& box, const float* xyz, int n, std::vector<coverage_step>& steps) {
    steps.clear();
    for (int k = 1; k < n; ++k) {
        const float* a = xyz + 3 * (k - 1);
        const float* b = xyz + 3 * k;
        const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        const float ds = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float mx = (a[0] + b[0]) / 2.0f, my = (a[1] + b[1]) / 2.0f, mz = (a[2] + b[2]) / 2.0f;
        int ix, iy, iz;
        if (!box.locate(mx, my, mz, ix, iy, iz)) continue;
        steps.push_back({static_cast<std::uint32_t>(ray_coverage::cell_index(box.nxpl, box.nzpl, ix, iy, iz)), ds});
    }
}

void add_coverage_steps(const std::vector<coverage_step>& steps, ray_coverage& c) {
    for (const coverage_step& s : steps) c.km[s.cell] += s.ds;
}

cell_parts::cell_parts(std::size_t ncells, std::size_t nparts)
    : cells(ncells), parts(std::min(std::max<std::size_t>(nparts, 1), max_cell_parts)), part(ncells) {
    for (std::size_t c = 0; c < cells; ++c) part[c] = static_cast<std::uint16_t>(c * parts / cells);
}

void group_steps(const cell_parts& split, grouped_steps& g, std::vector<coverage_step>& scratch) {
    g.begin.assign(split.parts + 1, 0);
    if (split.parts == 1) {
        g.begin[1] = static_cast<std::uint32_t>(g.steps.size());
        return;
    }
    // A counting sort by part, stable so that each part keeps path order.
    for (const coverage_step& s : g.steps) ++g.begin[split.part_of(s.cell) + 1];
    for (std::size_t q = 0; q < split.parts; ++q) g.begin[q + 1] += g.begin[q];
    scratch.resize(g.steps.size());
    for (const coverage_step& s : g.steps) scratch[g.begin[split.part_of(s.cell)]++] = s;
    // Copied back rather than exchanged: each buffer then keeps to its own
    // slot or thread and stops growing once it has held its longest path.
    std::copy(scratch.begin(), scratch.end(), g.steps.begin());
    // Each begin now stands at the end of its part: shift them back.
    for (std::size_t q = split.parts; q > 0; --q) g.begin[q] = g.begin[q - 1];
    g.begin[0] = 0;
}

void add_coverage_part(const grouped_steps& g, std::size_t q, ray_coverage& c) {
    for (std::uint32_t i = g.begin[q]; i < g.begin[q + 1]; ++i) c.km[g.steps[i].cell] += g.steps[i].ds;
}

scratch_origin coverage_origin(const run_context& rc, int it, int igr) {
    run_context c = rc;
    c.it = it, c.igr = igr;
    return {data_set_name(c, true), chain_stage("coverage_count", "the ray coverage", it, igr)};
}
