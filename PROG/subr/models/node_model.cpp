// Interpolation of node models: inside a level, the cell between two columns
// of nodes is split along its shorter diagonal and the anomaly is the value
// at the point of the plane through the three nodes of its triangle (found
// by Cramer's rule); between two levels it is linear in y'.  The weight is 1
// within smaxx of a parameter node and falls linearly to 0 at 2 smaxx.
// Single precision throughout, in the order of the formulas.
#include "models/node_model.hpp"

#include <algorithm>
#include <cmath>

#include "inversion/node_grid_files.hpp"
#include "io/console.hpp"
#include "inversion/results.hpp"
#include "io/paths.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "io/paths.hpp"

grid_t grid;

namespace {

constexpr int nobr_max = 100000;          // parameters a model may hold: the inversion's own limit
constexpr float column_tol = 0.00001f;    // km: nodes closer in x' than this form one column
constexpr float no_node_yet = 9999999.0f; // km: starting minimum of the node distances
constexpr float column_ref0 = -100000.0f; // km: x' reference before the first column

// The rule for the weight and the value of one level L (0-based) at the
// rotated point (xp, yp, zcur).  A level that leaves early gives w = v = 0.
void level_rule(const grid_t& g, int L, float xp, float yp, float zcur, float smaxx, float& w, float& v) {
    w = 0.0f;
    v = 0.0f;
    const std::vector<float>& zt = g.ztop[L];
    const std::vector<int>& np = g.n_pop[L];
    const grid_t::level_columns& col = g.cols[L];
    const int nrow = static_cast<int>(col.x.size());

    // 1. Distance weight.
    float wl;
    if (!level_distance_weight(g, L, xp, yp, zcur, smaxx, wl)) return;

    if (nrow < 2) return;
    // 3. The bracketing columns c, c+1 (0-based here).  With increasing
    // columns, more than column_tol apart, the first c whose product is not
    // positive is the first with x(c+1) >= x'.
    int c = -1;
    if (col.ordered) {
        auto it = std::lower_bound(col.x.begin() + 1, col.x.end(), xp);
        if (it != col.x.end()) {
            const int cc = static_cast<int>(it - col.x.begin()) - 1;
            if ((xp - col.x[cc]) * (xp - col.x[cc + 1]) <= 0.0f) c = cc;
        }
    } else {
        for (int cc = 0; cc + 1 < nrow; ++cc)
            if ((xp - col.x[cc]) * (xp - col.x[cc + 1]) <= 0.0f) {
                c = cc;
                break;
            }
    }
    if (c < 0) return;
    const float x1 = col.x[c], x2 = col.x[c + 1];

    // 4. and 5. The first pair of consecutive nodes of a column that brackets
    // zcur; values 0 for nodes without parameters and in the first and last
    // columns of the level.
    constexpr float bracket_margin = 0.001f;  // km: depth margin of the bisected start of a column's bracket scan
    auto pair_in = [&](int cc, int& ka, int& kb, float& va, float& vb) {
        // In a column sorted by depth the scan starts at the pair below
        // zcur - bracket_margin: every earlier pair lies wholly above that
        // depth, its product of differences is at least bracket_margin^2 > 0
        // and cannot bracket, so the first bracketing pair is the scan's.
        int k0 = col.first[cc];
        if (col.zsorted[cc]) {
            const auto b = zt.begin();
            const int j = static_cast<int>(std::lower_bound(b + k0, b + col.first[cc + 1], zcur - bracket_margin) - b);
            k0 = std::max(k0, j - 1);
        }
        for (int k = k0; k + 1 < col.first[cc + 1]; ++k) {
            if ((zcur - zt[k]) * (zcur - zt[k + 1]) <= 0.0f) {
                ka = k;
                kb = k + 1;
                const bool edge = (cc == 0 || cc == nrow - 1);
                va = (edge || np[ka] == 0) ? 0.0f : g.dv_mod[np[ka] - 1];
                vb = (edge || np[kb] == 0) ? 0.0f : g.dv_mod[np[kb] - 1];
                return true;
            }
        }
        return false;
    };
    int a1, b1, a2, b2;
    float va1, vb1, va2, vb2;
    if (!pair_in(c, a1, b1, va1, vb1)) return;
    if (!pair_in(c + 1, a2, b2, va2, vb2)) return;
    const float za1 = zt[a1], zb1 = zt[b1], za2 = zt[a2], zb2 = zt[b2];

    // 6. The triangle: split along the strictly shorter diagonal, A1-B2 on a tie.
    const float d21 = std::sqrt((x2 - x1) * (x2 - x1) + (za2 - zb1) * (za2 - zb1));
    const float d12 = std::sqrt((x2 - x1) * (x2 - x1) + (za1 - zb2) * (za1 - zb2));
    float px, pz, pv, qx, qz, qv, tx, tz, tv;
    if (d21 < d12) {
        px = x2, pz = za2, pv = va2;
        qx = x1, qz = zb1, qv = vb1;
    } else {
        px = x1, pz = za1, pv = va1;
        qx = x2, qz = zb2, qv = vb2;
    }
    const float zper = pz + (xp - px) * (pz - qz) / (px - qx);
    const bool below = zcur >= zper;
    if (d21 < d12) {
        if (below) tx = x2, tz = zb2, tv = vb2;
        else tx = x1, tz = za1, tv = va1;
    } else {
        if (below) tx = x1, tz = zb1, tv = vb1;
        else tx = x2, tz = za2, tv = va2;
    }

    // 7. The plane through the three vertices, taken at the point.
    const float aa[3][3] = {{px - xp, pz - zcur, 1.0f}, {qx - xp, qz - zcur, 1.0f}, {tx - xp, tz - zcur, 1.0f}};
    const float b[3] = {pv, qv, tv};
    float s[3];
    if (!kram3(aa, b, s)) return;  // collinear vertices: no plane, the level gives nothing
    w = wl;
    v = s[2];
}

// Steps after the rotation: the level pair and the linear blend in y'.
// check_extent: the bracketing by the first and last level and the extent
// test of the upper level (not made for map points, which the inner box
// already keeps inside).
void blend_levels(const grid_t& g, float xp, float yp, float zcur, float smaxx, bool check_extent, float& dv,
                  float& umn) {
    const int nlev = g.nlevgr;
    if (nlev < 1) return;
    if (check_extent && (yp < g.ylev[0] || yp > g.ylev[nlev - 1])) return;

    // The first level ilev (0-based, 1..nlev-1) whose product with its lower
    // neighbour is not positive: for increasing levels the first with
    // ylev >= y'.
    int ilev = -1;
    if (g.levels_increasing) {
        auto it = std::lower_bound(g.ylev.begin() + std::min(1, nlev), g.ylev.end(), yp);
        if (it != g.ylev.end()) {
            const int il = static_cast<int>(it - g.ylev.begin());
            if ((yp - g.ylev[il - 1]) * (yp - g.ylev[il]) <= 0.0f) ilev = il;
        }
    } else {
        for (int il = 1; il < nlev; ++il)
            if ((yp - g.ylev[il - 1]) * (yp - g.ylev[il]) <= 0.0f) {
                ilev = il;
                break;
            }
    }
    if (ilev < 0) return;
    const float y1 = g.ylev[ilev - 1], y2 = g.ylev[ilev];

    if (check_extent) {
        const int n = g.ntop[ilev];
        if (n == 0) return;
        const std::vector<float>& xt = g.xtop[ilev];
        const std::vector<float>& zt = g.ztop[ilev];
        if ((xp - xt[0]) * (xp - xt[n - 1]) > 0.0f) return;
        if ((zcur - zt[0]) * (zcur - zt[n - 1]) > 0.0f) return;
    }

    float w_low, dv_low, w_up, dv_up;
    level_rule(g, ilev - 1, xp, yp, zcur, smaxx, w_low, dv_low);
    level_rule(g, ilev, xp, yp, zcur, smaxx, w_up, dv_up);
    // Two levels at one y' leave nothing to blend (0/0): the lower one holds.
    if (y2 == y1) {
        umn = w_low;
        dv = dv_low;
        return;
    }
    umn = w_low + (yp - y1) * (w_up - w_low) / (y2 - y1);
    dv = dv_low + (yp - y1) * (dv_up - dv_low) / (y2 - y1);
}

}  // namespace

namespace {

// Distance from the point to a node (km), in the order of the rule's formula.
inline float node_distance(float ddx, float dy, float ddz) { return std::sqrt(ddx * ddx + dy * dy + ddz * ddz); }

// Nearest-node search over the parameter nodes of one column, sorted by
// depth: from the node nearest in depth outward, while the depth difference
// alone could still beat the nearest distance so far (a node's distance is
// never below |ddz|: the rounded sum of non-negative squares is at least
// ddz*ddz, whose rounded square root is |ddz|).  Stops at a node within
// smaxx.  smin keeps the least distance found.
bool search_column(const grid_t::level_columns& col, int c, float xp, float dy, float zcur, float smaxx, float two_smax,
                   float& smin) {
    const int k0 = col.pfirst[c], k1 = col.pfirst[c + 1];
    const auto first = col.pz.begin();
    const int mid = static_cast<int>(std::lower_bound(first + k0, first + k1, zcur) - first);
    for (int k = mid; k < k1; ++k) {
        const float ddz = col.pz[k] - zcur;
        if (!(ddz < smin) || ddz > two_smax) break;
        const float s = node_distance(col.px[k] - xp, dy, ddz);
        if (s < smin) smin = s;
        if (s < smaxx) return true;
    }
    for (int k = mid - 1; k >= k0; --k) {
        const float ddz = zcur - col.pz[k];
        if (!(ddz < smin) || ddz > two_smax) break;
        const float s = node_distance(col.px[k] - xp, dy, col.pz[k] - zcur);
        if (s < smin) smin = s;
        if (s < smaxx) return true;
    }
    return false;
}

}  // namespace

bool level_distance_weight(const grid_t& g, int L, float xp, float yp, float zcur, float smaxx, float& w) {
    w = 0.0f;
    // A reach of zero or less takes in no node: without this a point exactly
    // at a node would get the weight (0 - 0)/0.
    if (!(smaxx > 0.0f)) return false;
    const grid_t::level_columns& col = g.cols[L];
    const float two_smax = 2.0f * smaxx;
    const float dy = g.ylev[L] - yp;
    float smin = no_node_yet;
    bool near = false;
    if (col.ordered) {
        // Columns outward from x' on each side while their x' distance alone
        // could still beat the nearest distance so far (a node is at least
        // |x - x'| away); only columns within 2 smaxx can matter.
        const int nrow = static_cast<int>(col.x.size());
        const int c0 = static_cast<int>(std::partition_point(col.xhi.begin(), col.xhi.end(),
                                                             [&](float xh) { return xh < xp; }) -
                                        col.xhi.begin());
        for (int c = c0; c < nrow && !near; ++c) {
            const float bound = col.xlo[c] - xp;
            if (!(bound < smin) || bound > two_smax) break;
            near = search_column(col, c, xp, dy, zcur, smaxx, two_smax, smin);
        }
        for (int c = c0 - 1; c >= 0 && !near; --c) {
            const float bound = xp - col.xhi[c];
            if (!(bound < smin) || bound > two_smax) break;
            near = search_column(col, c, xp, dy, zcur, smaxx, two_smax, smin);
        }
    } else {
        // Columns out of order: every parameter node of the level.
        const std::vector<float>& xt = g.xtop[L];
        const std::vector<float>& zt = g.ztop[L];
        const std::vector<int>& np = g.n_pop[L];
        for (size_t k = 0; k < np.size() && !near; ++k) {
            if (np[k] == 0) continue;
            const float s = node_distance(xt[k] - xp, dy, zt[k] - zcur);
            if (s < smin) smin = s;
            if (s < smaxx) near = true;
        }
    }
    if (near) {
        w = 1.0f;
    } else if (smin <= two_smax) {
        w = (two_smax - smin) / smaxx;
    } else {
        return false;
    }
    return true;
}

void index_node_model(grid_t& g) {
    g.cols.assign(g.nlevgr, {});
    for (int L = 0; L < g.nlevgr; ++L) {
        grid_t::level_columns& col = g.cols[L];
        const std::vector<float>& xt = g.xtop[L];
        float ref = column_ref0;
        for (int k = 0; k < g.ntop[L]; ++k) {
            if (std::abs(xt[k] - ref) > column_tol) {
                ref = xt[k];
                col.first.push_back(k);
                col.x.push_back(xt[k]);
                col.xlo.push_back(xt[k]);
                col.xhi.push_back(xt[k]);
            }
            col.xlo.back() = std::min(col.xlo.back(), xt[k]);
            col.xhi.back() = std::max(col.xhi.back(), xt[k]);
        }
        col.first.push_back(g.ntop[L]);
        const size_t ncol = col.x.size();
        col.zsorted.assign(ncol, 1);
        for (size_t c = 0; c < ncol; ++c)
            for (int k = col.first[c]; k + 1 < col.first[c + 1]; ++k)
                if (!(g.ztop[L][k] <= g.ztop[L][k + 1])) col.zsorted[c] = 0;
        col.pfirst.assign(1, 0);
        std::vector<int> order;
        for (size_t c = 0; c < ncol; ++c) {
            order.clear();
            for (int k = col.first[c]; k < col.first[c + 1]; ++k)
                if (g.n_pop[L][k] != 0) order.push_back(k);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return g.ztop[L][a] < g.ztop[L][b]; });
            for (int k : order) {
                col.px.push_back(xt[k]);
                col.pz.push_back(g.ztop[L][k]);
            }
            col.pfirst.push_back(static_cast<int>(col.px.size()));
        }
        col.ordered = true;
        for (size_t c = 1; c < col.x.size(); ++c)
            if (!(col.x[c] > col.x[c - 1] && col.xlo[c] >= col.xlo[c - 1] && col.xhi[c] >= col.xhi[c - 1]))
                col.ordered = false;
    }
    g.levels_increasing = true;
    for (int L = 1; L < g.nlevgr; ++L)
        if (!(g.ylev[L] > g.ylev[L - 1])) g.levels_increasing = false;
}

void prepare_model_v(grid_t& g, const std::string& ar, const std::string& md, int ips, int iter, int igr) {
    if (ips < 1 || ips > 2 || iter < 0 || iter > 9 || igr < 1 || igr > 9)
        stop_program(list_line(" node model: phase, iteration or orientation out of range:", ips, iter, igr));

    g = grid_t{};
    const float per = trigon.per;
    g.sinal = std::sin(per * grid_param.ornt(igr));
    g.cosal = std::cos(per * grid_param.ornt(igr));

    // Levels: one record each, to the end of the file.
    for (const level_info& l : read_level_file(grid_file(ar, md, "levinfo", ips, igr), false)) g.ylev.push_back(l.y);
    g.nlevgr = static_cast<int>(g.ylev.size());
    g.ntop.assign(g.nlevgr, 0);
    g.xtop.assign(g.nlevgr, {});
    g.ztop.assign(g.nlevgr, {});
    g.n_pop.assign(g.nlevgr, {});

    // Nodes: a count record per level, then its nodes.  The end of the file
    // where a level record is due leaves the remaining levels empty.
    const std::string gr_path = grid_file(ar, md, "gr", ips, igr);
    {
        const std::vector<grid_level> levels = read_node_file(gr_path, g.nlevgr, false, true);
        for (int n = 0; n < g.nlevgr; ++n) {
            const std::vector<grid_node>& nodes = levels[static_cast<size_t>(n)].nodes;
            const int cnt = static_cast<int>(nodes.size());
            g.ntop[n] = cnt;
            g.xtop[n].resize(cnt);
            g.ztop[n].resize(cnt);
            g.n_pop[n].resize(cnt);
            for (int i = 0; i < cnt; ++i) {
                g.xtop[n][i] = nodes[static_cast<size_t>(i)].x;
                g.ztop[n][i] = nodes[static_cast<size_t>(i)].z;
                g.n_pop[n][i] = nodes[static_cast<size_t>(i)].npop;
            }
        }
    }

    // Parameter count.
    g.nobr = read_parameter_count(grid_file(ar, md, "obr", ips, igr));
    if (g.nobr > nobr_max) {
        stop_program(list_line(" nobr=", g.nobr) + "\n" + list_line(" One should increase size of dv_mod"));
    }
    for (int n = 0; n < g.nlevgr; ++n)
        for (int p : g.n_pop[n])
            if (p < 0 || p > g.nobr)
                stop_program(list_line(" node parameter number", p, " outside 0 ..", g.nobr, " in", gr_path));

    // Values.
    g.dv_mod.resize(g.nobr);
    g.vab_mod.resize(g.nobr);
    if (g.nobr > 0) {
        const std::vector<node_anomaly> a = read_node_anomalies(node_anomaly_file(ar, md, ips, iter, igr), g.nobr, true);
        for (int p = 0; p < g.nobr; ++p) g.dv_mod[p] = a[p].dv, g.vab_mod[p] = a[p].vref;
    }
    index_node_model(g);
}

void prepare_model_v(const std::string& ar, const std::string& md, int ips, int iter, int igr) {
    prepare_model_v(grid, ar, md, ips, iter, igr);
}

void dv_1_gr_xyz_v(const grid_t& g, float xxx, float yyy, float zcur, float smaxx, float& dv, float& umn) {
    dv = 0.0f;
    umn = 0.0f;
    const float xp = g.cosal * xxx + g.sinal * yyy;
    const float yp = g.cosal * yyy - g.sinal * xxx;
    blend_levels(g, xp, yp, zcur, smaxx, true, dv, umn);
}

void dv_1_gr_xyz_v(float xxx, float yyy, float zcur, float smaxx, float& dv, float& umn) {
    dv_1_gr_xyz_v(grid, xxx, yyy, zcur, smaxx, dv, umn);
}

void dv_1_grid_v(const grid_t& g, float fff, float ttt, float zcur, float smaxx, float& dv, float& umn) {
    dv = 0.0f;
    umn = 0.0f;
    float x = fff, y = ttt;
    if (general.key_ft1_xy2 == 1) {
        float z = 0.0f;
        sfdec(fff, ttt, 0.0f, x, y, z, center.fi0, center.tet0);
    }
    const float xp = g.cosal * x + g.sinal * y;
    const float yp = g.cosal * y - g.sinal * x;
    const grid_param_t& p = grid_param;
    if (!(xp > p.xlim1 + p.dxpl / 2.0f && xp < p.xlim2 - p.dxpl / 2.0f)) return;
    if (!(yp > p.ylim1 + p.dypl / 2.0f && yp < p.ylim2 - p.dypl / 2.0f)) return;
    if (!(zcur > p.zlim1 && zcur < p.zlim2)) return;
    blend_levels(g, xp, yp, zcur, smaxx, false, dv, umn);
}

void dv_1_grid_v(float fff, float ttt, float zcur, float smaxx, float& dv, float& umn) {
    dv_1_grid_v(grid, fff, ttt, zcur, smaxx, dv, umn);
}

float detr3(const float a[3][3]) {
    // The six permutations with their signs, in the order of the full
    // 27-term sum (first index outermost); the other 21 terms are zero.
    struct perm {
        int i1, i2, i3;
        float sign;
    };
    static constexpr perm perms[6] = {{0, 1, 2, 1.0f},  {0, 2, 1, -1.0f}, {1, 0, 2, -1.0f},
                                      {1, 2, 0, 1.0f},  {2, 0, 1, 1.0f},  {2, 1, 0, -1.0f}};
    float d = 0.0f;
    for (const perm& p : perms) d = d + p.sign * a[0][p.i1] * a[1][p.i2] * a[2][p.i3];
    return d;
}

bool kram3(const float aa[3][3], const float b[3], float x[3]) {
    const float det = detr3(aa);
    if (det == 0.0f) {
        x[0] = x[1] = x[2] = 0.0f;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        float a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r][c] = (c == i) ? b[r] : aa[r][c];
        x[i] = detr3(a) / det;
    }
    return true;
}

void check_node_model_files(const grid_t& g, const std::string& ar, const std::string& md, int ips, int iter, int igr) {
    const std::string lev_path = grid_file(ar, md, "levinfo", ips, igr), gr_path = grid_file(ar, md, "gr", ips, igr);
    const std::string obr_path = grid_file(ar, md, "obr", ips, igr);
    auto refuse = [&](const std::string& what) { refused_value(gr_path, 0, what); };
    const std::vector<level_info> lev = read_level_file(lev_path, false);
    // One level more than the level file gives: a node file of more levels
    // shows it by nodes there.
    const std::vector<grid_level> gr = read_node_file(gr_path, g.nlevgr + 1, false, true);
    check_node_levels(gr_path, gr, lev_path, lev, g.nlevgr);
    int nparam = 0;
    for (const std::vector<int>& np : g.n_pop)
        for (int p : np) nparam += p != 0 ? 1 : 0;
    if (nparam != g.nobr)
        refuse(list_line("the node file holds", nparam, " parameter nodes where " + obr_path + " gives", g.nobr).substr(1));
    if (g.nobr > 0) {
        const parameter_table t = read_parameter_table(obr_path);
        for (int k = 1; k <= t.npop(); ++k) {
            const int L = t.level[static_cast<size_t>(k - 1)], pos = t.pos[static_cast<size_t>(k - 1)];
            const bool there = L <= g.nlevgr && pos <= g.ntop[static_cast<size_t>(L - 1)] &&
                               g.n_pop[static_cast<size_t>(L - 1)][static_cast<size_t>(pos - 1)] == k;
            if (!there)
                refuse(list_line("parameter", k, " of " + obr_path + " (level", L, ", node", pos,
                                 ") is not that node's parameter in the node file")
                           .substr(1));
        }
        read_node_anomalies(node_anomaly_file(ar, md, ips, iter, igr), g.nobr, true);
    }
}
