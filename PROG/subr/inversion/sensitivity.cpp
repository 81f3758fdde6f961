/*
 * Computes the parts of a ray's matrix row that depend on its path: the source terms from one
 * segment and the node terms summed over all segments. For the node terms, each segment midpoint
 * is turned into the grid frame, eight_nodes finds the surrounding nodes and their weights, and
 * node_entries adds the weighted contributions into a dense work array. That array is shared by
 * successive rays and must be all zero between calls, which the closing loop of node_entries
 * ensures.
 */
#include "inversion/sensitivity.hpp"

#include <algorithm>
#include <cmath>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "models/velocity.hpp"

namespace {
constexpr float horizontal_min = 1e-6f;  // km: a shorter horizontal first segment counts as vertical
constexpr float node_gap_min = 1e-5f;    // km: nodes of a pair or lines closer than this cannot be interpolated
constexpr float entry_min = 1e-10f;      // s per km/s: smaller entries are left out of a row

void line_end(std::string& s, const std::string& line) { s += line + "\n"; }

// The first pair j, j+1 (0-based positions in the level's list) of line ix
// on level L (1-based) whose depths bracket zp; -1 when there is none.
int bracket_pair(const sens_grid& g, int ips, int ix, int L, float zp) {
    const sens_phase& p = g.ph[ips - 1];
    const std::vector<grid_node>& nodes = p.levels[static_cast<size_t>(L - 1)].nodes;
    const int first = p.lines.first(ix, L), last = p.lines.last(ix, L);
    // Node positions in the line index are 1-based, hence the shifts by one. A depth equal to a
    // node's counts as bracketed, and the first pair wins: with nodes at 0, 10 and 20, depth 10
    // gives the pair 0 and 10. A line with a single node has no pair.
    for (int j = first; j <= last - 1; ++j) {
        const float za = nodes[static_cast<size_t>(j - 1)].z, zb = nodes[static_cast<size_t>(j)].z;
        if ((zp - za) * (zp - zb) <= 0.0f) return j - 1;
    }
    return -1;
}
}  // namespace

// Each derivative is s0 times one component of the unit vector along the segment. For a step of
// (3, 0, 4) km and s0 = 0.2, hor is 3 and tot is 5, which gives 0.12, 0 and 0.16.
void source_derivatives(float x1, float y1, float z1, float x2, float y2, float z2, float s0, float& dtdx,
                        float& dtdy, float& dtdz) {
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    const float hor = std::sqrt(dx * dx + dy * dy);
    const float tot = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Guards the divisions by hor. A vertical segment has no horizontal direction, so only the
    // depth term remains, with the sign of the step; equal depths count as downward.
    if (hor > horizontal_min) {
        const float cosb = dx / hor, sinb = dy / hor;
        const float cosa = dz / tot, sina = hor / tot;
        dtdx = cosb * sina * s0;
        dtdy = sinb * sina * s0;
        dtdz = cosa * s0;
    } else {
        dtdx = 0.0f;
        dtdy = 0.0f;
        dtdz = z2 < z1 ? -s0 : s0;
    }
}

// Works from coarse to fine: the y' interval, the x' interval, the nearest usable level and lines
// on each side, then the depth pair on each line. knod and wnod are filled only when it returns
// true.
bool eight_nodes(const sens_grid& g, int ips, float xp, float yp, float zp, int knod[8], float wnod[8],
                 std::string& log) {
    const sens_phase& ph = g.ph[ips - 1];
    const int nypl = g.nypl, nxpl = g.nxpl;
    auto level_y = [&](int L) { return ph.levels[static_cast<size_t>(L - 1)].y; };
    auto level_empty = [&](int L) { return ph.levels[static_cast<size_t>(L - 1)].nodes.empty(); };
    int iy = 0;
    // The product is zero or negative when yp lies between the two levels or on one of them. A
    // point on a shared level goes to the lower interval, and the x' search below follows the same
    // rule.
    for (int k = 1; k <= nypl - 1; ++k)
        if ((yp - level_y(k)) * (yp - level_y(k + 1)) <= 0.0f) {
            iy = k;
            break;
        }
    if (iy == 0) return false;
    int ix = 0;
    for (int k = 1; k <= nxpl - 1; ++k)
        if ((xp - g.line_x(k)) * (xp - g.line_x(k + 1)) <= 0.0f) {
            ix = k;
            break;
        }
    if (ix == 0) return false;

    // Steps away from the point past lines that have no nodes on this level. The result is 0 when
    // none is left, so callers must test it before using it as a line number.
    auto left_line = [&](int L) {
        int l = ix;
        while (l >= 1 && ph.lines.first(l, L) == 0) --l;
        return l;
    };
    // The mirror search to the right, where nxpl + 1 means that no line was found. Starting at ix
    // + 1 keeps the two lines distinct.
    auto right_line = [&](int L) {
        int l = ix + 1;
        while (l <= nxpl && ph.lines.first(l, L) == 0) ++l;
        return l;
    };
    // Lower level and its lines.
    int nur1 = iy;
    while (nur1 >= 1 && level_empty(nur1)) --nur1;
    // The line search runs only once a level has been found, because level 0 has no entry to look
    // up.
    const int ix11 = nur1 >= 1 ? left_line(nur1) : ix;
    if (nur1 < 1 || ix11 < 1)
        stop_program(list_line(" PROBLEM:", ix, g.line_x(ix), g.line_x(ix + 1), xp) + "\n" +
                     list_line(" ix11=", ix11, " ix=", ix) + "\n" +
                     list_line(" ix11=", ix11, " nur1=", nur1, " xxx=", xp, " yyy=", yp));
    const int ix21 = right_line(nur1);
    if (ix21 > nxpl) {
        line_end(log, list_line(" ix21=", ix21, " nur1=", nur1, " xxx=", xp, " yyy=", yp));
        return false;
    }
    // Upper level and its lines.
    int nur2 = iy + 1;
    while (nur2 <= nypl && level_empty(nur2)) ++nur2;
    const int ix12 = nur2 <= nypl ? left_line(nur2) : ix;
    if (nur2 > nypl || ix12 < 1)
        stop_program(list_line(" ix12=", ix12, " nur2=", nur2, " xxx=", xp, " yyy=", yp));
    const int ix22 = right_line(nur2);
    if (ix22 > nxpl)
        stop_program(list_line(" nxpl=", nxpl, " nypl=", nypl) + "\n" +
                     list_line(" ix22=", ix22, " nur2=", nur2, " xxx=", xp, " yyy=", yp));

    // The bracketing pair on each of the four lines.
    const int line_of[4] = {ix11, ix21, ix12, ix22};
    // The order of the four lines fixes the node slots: 0 to 3 are the left and right lines of the
    // lower level, 4 to 7 those of the upper level. The interpolation below relies on this order.
    const int level_of[4] = {nur1, nur1, nur2, nur2};
    const grid_node* nd[8];
    for (int l = 0; l < 4; ++l) {
        const int j = bracket_pair(g, ips, line_of[l], level_of[l], zp);
        if (j < 0)
            stop_program(list_line(" no pair of nodes around zzz=", zp, " on line", line_of[l], " of level",
                                   level_of[l], " ips=", ips, " xxx=", xp, " yyy=", yp));
        const std::vector<grid_node>& nodes = ph.levels[static_cast<size_t>(level_of[l] - 1)].nodes;
        nd[2 * l] = &nodes[static_cast<size_t>(j)];
        nd[2 * l + 1] = &nodes[static_cast<size_t>(j + 1)];
    }
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        knod[k] = nd[k]->npop;
        wnod[k] = 0.0f;
        if (knod[k] != 0) any = true;
    }
    // Placed before the spacing checks, so that a point surrounded only by fixed nodes returns
    // zero weights and cannot stop the program over nodes that lie too close.
    if (!any) return true;

    // These depth differences, and the x' differences tested next, are the divisors of the
    // interpolation.
    for (int l = 0; l < 4; ++l)
        if (std::abs(nd[2 * l + 1]->z - nd[2 * l]->z) < node_gap_min)
            stop_program(list_line(" znod8(", 2 * l + 1, ")=", nd[2 * l]->z) + "\n" +
                         list_line(" znod8(", 2 * l + 2, ")=", nd[2 * l + 1]->z));
    if (std::abs(nd[2]->x - nd[0]->x) < node_gap_min) {
        const int nv11 = ph.lines.first(ix11, nur1), nv21 = ph.lines.first(ix21, nur1);
        stop_program(list_line(" xxx=", xp, " yyy=", yp, " zzz=", zp) + "\n" +
                     list_line(" ix11=", ix11, " ix21=", ix21, " nur1=", nur1, " ips=", ips) + "\n" +
                     list_line(" kall_xy(ix11,nur1,1,ips)", nv11) + "\n" +
                     list_line(" kall_xy(ix21,nur1,1,ips)", nv21) + "\n" + list_line(" nv11_1=", nv11) + "\n" +
                     list_line(" nv21_1=", nv21) + "\n" + list_line(" knod8(1)=", knod[0]) + "\n" +
                     list_line(" knod8(3)=", knod[2]) + "\n" + list_line(" xnod8(1)=", nd[0]->x) + "\n" +
                     list_line(" xnod8(3)=", nd[2]->x) + "\n" + list_line(" ynod8(1)=", level_y(nur1)) + "\n" +
                     list_line(" znod8(1)=", nd[0]->z) + "\n" + list_line(" znod8(3)=", nd[2]->z));
    }
    if (std::abs(nd[6]->x - nd[4]->x) < node_gap_min)
        stop_program(list_line(" xnod8(5)=", nd[4]->x) + "\n" + list_line(" xnod8(7)=", nd[6]->x));

    // Weight of each parameter node: value 1 there and 0 at the others,
    // interpolated in depth on each line, in x' on each level, in y'.
    const float y1 = level_y(nur1), y2 = level_y(nur2);
    for (int k = 0; k < 8; ++k) {
        // A fixed node keeps weight 0 and its share is not passed to the others, so the weights
        // returned may sum to less than 1.
        if (knod[k] == 0) continue;
        float v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        v[k] = 1.0f;
        float lv[4];
        for (int l = 0; l < 4; ++l) {
            const float za = nd[2 * l]->z, zb = nd[2 * l + 1]->z;
            lv[l] = v[2 * l] + (v[2 * l + 1] - v[2 * l]) * (zp - za) / (zb - za);
        }
        const float w1 = lv[0] + (lv[1] - lv[0]) * (xp - nd[0]->x) / (nd[2]->x - nd[0]->x);
        const float w2 = lv[2] + (lv[3] - lv[2]) * (xp - nd[4]->x) / (nd[6]->x - nd[4]->x);
        wnod[k] = w1 + (w2 - w1) * (yp - y1) / (y2 - y1);
    }
    return true;
}

// A path of fewer than two nodes has no segment and leaves the row empty. Several segments may
// touch the same parameter, so contributions are summed first and the row is written at the end.
void node_entries(const sens_grid& g, int ips, const float* xyz, int n, ray_row& row, row_work& w, std::string& log) {
    row.par.clear();
    row.val.clear();
    // Parameter numbers start at 1 and index the arrays directly, which leaves slot 0 unused.
    const size_t size = static_cast<size_t>(g.max_par) + 1;
    // Only a larger grid reallocates and zeroes the arrays; otherwise they are reused as the
    // previous call left them.
    if (w.acc.size() < size) {
        w.acc.assign(size, 0.0f);
        w.used.assign(size, 0);
    }
    w.touched.clear();
    // In x' and y' the usable range is half a cell narrower than the box on each side, because the
    // first line and level stand at cell centres and there is nothing to interpolate with beyond
    // them.
    const float xa = g.xlim1 + 0.5f * g.dxpl, xb = g.xlim2 - 0.5f * g.dxpl;
    const float ya = g.ylim1 + 0.5f * g.dypl, yb = g.ylim2 - 0.5f * g.dypl;
    for (int k = 1; k < n; ++k) {
        const float* p1 = xyz + 3 * (k - 1);
        const float* p2 = xyz + 3 * k;
        const float dx = p2[0] - p1[0], dy = p2[1] - p1[1], dz = p2[2] - p1[2];
        const float ds = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float mx = 0.5f * (p1[0] + p2[0]), my = 0.5f * (p1[1] + p2[1]), mz = 0.5f * (p1[2] + p2[2]);
        // Rotation into the grid frame; with sina = 1 and cosa = 0, the point (3, 4) becomes (4,
        // -3). Depth is unchanged.
        const float xp = mx * g.cosa + my * g.sina;
        const float yp = my * g.cosa - mx * g.sina;
        const float zp = mz;
        if (!(xp > xa && xp < xb && yp > ya && yp < yb && zp > g.zlim1 && zp < g.zlim2)) continue;
        int knod[8];
        float wnod[8];
        if (!eight_nodes(g, ips, xp, yp, zp, knod, wnod, log)) continue;
        bool any = false;
        for (int m = 0; m < 8; ++m) any = any || knod[m] != 0;
        if (!any) continue;
        // The velocity is taken at the unrotated midpoint, since velocity() works in the local
        // frame, unlike the node search.
        const float vm = velocity(mx, my, mz, ips);
        for (int m = 0; m < 8; ++m) {
            const int p = knod[m];
            if (p == 0) continue;
            // The derivative of ds/v with respect to v is -ds/v², shared out by weight. A segment
            // of 2 km at 5 km/s with weight 0.3 adds -0.3 · 2 / 25 = -0.024.
            w.acc[static_cast<size_t>(p)] += -wnod[m] * ds / (vm * vm);
            // The flag lists a parameter once however many segments reach it. Testing the sum for
            // zero would not do, since a contribution can itself be 0.
            if (!w.used[static_cast<size_t>(p)]) {
                w.used[static_cast<size_t>(p)] = 1;
                w.touched.push_back(p);
            }
        }
    }
    // Parameters were collected in the order the path met them, while the row needs ascending
    // numbers.
    std::sort(w.touched.begin(), w.touched.end());
    for (int p : w.touched) {
        const float a = w.acc[static_cast<size_t>(p)];
        // The threshold applies to the sum over the whole ray, not to single segments.
        if (std::abs(a) >= entry_min) {
            row.par.push_back(p);
            row.val.push_back(a);
        }
        // Clears entries that were left out of the row as well, or they would leak into the next
        // ray. Resetting only the touched slots avoids a pass over the whole array.
        w.acc[static_cast<size_t>(p)] = 0.0f;
        w.used[static_cast<size_t>(p)] = 0;
    }
}
