// Ray rows in a constant medium: the node entries of a ray sum to -L/v^2
// (the eight weights of every midpoint sum to 1), the source derivatives are
// minus the gradient of T = |S - R|/v at the source, and a linear node field
// is reproduced by the interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records.hpp"
#include "inversion/sensitivity.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "work_tree.hpp"

namespace {

constexpr float vp = 6.0f, vs = 3.5f;  // km/s

void constant_medium() {
    reset_all_records();
    general.key_1ref_2syn = 1;
    general.key_flat1 = 1;
    refmod.zref(1) = -10.0f;
    refmod.vref(1, 1) = vp;
    refmod.vref(1, 2) = vs;
    refmod.zref(2) = 200.0f;
    refmod.vref(2, 1) = vp;
    refmod.vref(2, 2) = vs;
    refmod.nrefmod = 2;
}

// A grid box of 10 x 10 km cells from -50 to 50 km in x' and y', 0 to 40 km
// deep, rotated by angle_deg; every node a parameter node on every line and
// level, nodes every 5 km in depth (line ix at xlim1 + (ix - 0.5) dxpl).
sens_grid full_grid(float angle_deg) {
    sens_grid g;
    g.xlim1 = -50, g.xlim2 = 50, g.dxpl = 10;
    g.ylim1 = -50, g.ylim2 = 50, g.dypl = 10;
    g.zlim1 = 0, g.zlim2 = 40;
    g.nxpl = 10, g.nypl = 10;
    const double a = angle_deg * 3.14159265358979 / 180.0;
    g.sina = static_cast<float>(std::sin(a));
    g.cosa = static_cast<float>(std::cos(a));
    for (sens_phase& ph : g.ph) {
        ph.present = true;
        ph.lines = line_index(g.nxpl, g.nypl);
        ph.levels.assign(static_cast<size_t>(g.nypl), {});
        int npop = 0;
        for (int iy = 1; iy <= g.nypl; ++iy) {
            grid_level& lev = ph.levels[static_cast<size_t>(iy - 1)];
            lev.y = g.ylim1 + (static_cast<float>(iy) - 0.5f) * g.dypl;
            for (int ix = 1; ix <= g.nxpl; ++ix) {
                ph.lines.first(ix, iy) = static_cast<int>(lev.nodes.size()) + 1;
                for (int k = 0; k <= 8; ++k) lev.nodes.push_back({g.line_x(ix), 5.0f * static_cast<float>(k), ++npop});
                ph.lines.last(ix, iy) = static_cast<int>(lev.nodes.size());
            }
        }
        ph.nparam = npop;
        g.max_par = npop;
    }
    return g;
}

// Node position (grid frame) of parameter p of the full grid.
void node_of(const sens_grid& g, int p, float& x, float& y, float& z) {
    for (const grid_level& l : g.ph[0].levels)
        for (const grid_node& n : l.nodes)
            if (n.npop == p) {
                x = n.x, y = l.y, z = n.z;
                return;
            }
}

TEST(Sensitivity, ConstantMediumRowSumsToMinusLengthOverVelocitySquared) {
    constant_medium();
    struct row {
        const char* name;
        float angle;
        std::vector<float> path;  // x, y, z triples (local frame)
        float inside;             // km of path whose segment midpoints lie in the accepted box
        int ips;
    };
    const row rows[] = {
        {"single segment", 0.0f, {-12, 3, 31, 17, -8, 6}, -1, 1},
        {"straight ray in many segments, S", 0.0f,
         {-30, -20, 25, -20, -14, 20, -10, -8, 15, 0, -2, 10, 10, 4, 5, 20, 10, 1}, -1, 2},
        {"rotated grid", 37.0f, {-10, 10, 30, 0, 5, 20, 10, 0, 10, 20, -5, 2}, -1, 1},
        // Accepted x' range ends at 45 km: the segment from 40 to 48 has its
        // midpoint at 44 (inside), the one from 48 to 60 at 54 (outside).
        {"crossing the box edge", 0.0f, {30, 0, 20, 40, 0, 20, 48, 0, 20, 60, 0, 20}, 18.0f, 1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const sens_grid g = full_grid(c.angle);
        const int n = static_cast<int>(c.path.size() / 3);
        float length = 0.0f;
        for (int k = 1; k < n; ++k) {
            const float* a = &c.path[3 * static_cast<size_t>(k - 1)];
            const float* b = a + 3;
            length += std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                (b[2] - a[2]) * (b[2] - a[2]));
        }
        if (c.inside >= 0.0f) length = c.inside;
        ray_row r;
        row_work w;
        std::string log;
        node_entries(g, c.ips, c.path.data(), n, r, w, log);
        EXPECT_TRUE(log.empty()) << log;
        ASSERT_GT(r.nuz(), 0);
        double sum = 0.0;
        for (size_t k = 0; k < r.par.size(); ++k) {
            if (k > 0) {
                EXPECT_LT(r.par[k - 1], r.par[k]);  // ascending, each once
            }
            sum += r.val[k];
        }
        const float v = c.ips == 1 ? vp : vs;
        EXPECT_NEAR(sum, -length / (v * v), 1e-5 * length);

        // A field linear in the grid frame is reproduced: sum of entries times
        // f(node) = -sum over segments of ds f(midpoint) / v^2.
        auto f = [](float x, float y, float z) { return 0.3 + 0.01 * x - 0.02 * y + 0.015 * z; };
        double lhs = 0.0, rhs = 0.0;
        for (size_t k = 0; k < r.par.size(); ++k) {
            float x = 0, y = 0, z = 0;
            node_of(g, r.par[k], x, y, z);
            lhs += r.val[k] * f(x, y, z);
        }
        for (int k = 1; k < n; ++k) {
            const float* a = &c.path[3 * static_cast<size_t>(k - 1)];
            const float* b = a + 3;
            const float mx = 0.5f * (a[0] + b[0]), my = 0.5f * (a[1] + b[1]), mz = 0.5f * (a[2] + b[2]);
            const float xp = mx * g.cosa + my * g.sina, yp = my * g.cosa - mx * g.sina;
            if (!(xp > -45 && xp < 45 && yp > -45 && yp < 45 && mz > 0 && mz < 40)) continue;
            const double ds = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                        (b[2] - a[2]) * (b[2] - a[2]));
            rhs -= ds * f(xp, yp, mz) / (v * v);
        }
        EXPECT_NEAR(lhs, rhs, 1e-5 * length);
    }
}

TEST(Sensitivity, SourceDerivativesAreMinusTheGradientOfTheStraightRayTime) {
    const float s0 = 1.0f / vp;
    struct row {
        const char* name;
        float sx, sy, sz, rx, ry, rz;
    };
    const row rows[] = {
        {"oblique, downward to a deeper point", 1, 2, 3, 14, -7, 11},
        {"upward to a station", -5, 8, 20, 30, 3, -1},
        {"horizontal", 0, 0, 10, -12, 5, 10},
        {"vertical upward", 4, 4, 15, 4, 4, 0},
        {"vertical downward", 4, 4, 15, 4, 4, 25},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        float dx, dy, dz;
        source_derivatives(c.sx, c.sy, c.sz, c.rx, c.ry, c.rz, s0, dx, dy, dz);
        auto t = [&](double x, double y, double z) {
            return std::sqrt((c.rx - x) * (c.rx - x) + (c.ry - y) * (c.ry - y) + (c.rz - z) * (c.rz - z)) / vp;
        };
        const double h = 1e-3;
        EXPECT_NEAR(dx, -(t(c.sx + h, c.sy, c.sz) - t(c.sx - h, c.sy, c.sz)) / (2 * h), 1e-5);
        EXPECT_NEAR(dy, -(t(c.sx, c.sy + h, c.sz) - t(c.sx, c.sy - h, c.sz)) / (2 * h), 1e-5);
        EXPECT_NEAR(dz, -(t(c.sx, c.sy, c.sz + h) - t(c.sx, c.sy, c.sz - h)) / (2 * h), 1e-5);
    }
}

TEST(Sensitivity, RowsWithoutEntries) {
    constant_medium();
    sens_grid g = full_grid(0.0f);
    struct row {
        const char* name;
        std::vector<float> path;
        bool fixed_nodes;  // all node parameter numbers 0
    };
    const row rows[] = {
        {"one node: no segment", {0, 0, 10}, false},
        {"all midpoints outside the box", {60, 0, 10, 70, 0, 10, 80, 5, 12}, false},
        {"midpoint exactly on the accepted x bound", {44, 0, 10, 46, 0, 10}, false},
        {"midpoint exactly at zlim2", {0, 0, 38, 0, 0, 42}, false},
        {"surrounding nodes all fixed", {-12, 3, 31, 17, -8, 6}, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        sens_grid gg = g;
        if (c.fixed_nodes)
            for (grid_level& l : gg.ph[0].levels)
                for (grid_node& n : l.nodes) n.npop = 0;
        ray_row r;
        row_work w;
        std::string log;
        node_entries(gg, 1, c.path.data(), static_cast<int>(c.path.size() / 3), r, w, log);
        EXPECT_EQ(r.nuz(), 0);
    }
}

TEST(Sensitivity, SearchFailuresStopOrDropAsTheirCase) {
    constant_medium();
    struct row {
        const char* name;
        int empty_line;   // line made empty on every level (0: none)
        int empty_level;  // level made empty (0: none)
        float x, y, z;    // grid-frame point
        bool stops;
        const char* line;  // first console line expected (stop message or log)
    };
    const row rows[] = {
        {"no line with nodes right of the point on the lower level", 10, 0, 42.0f, 0.0f, 10.0f, false, " ix21="},
        {"an empty upper level steps up to the next", 0, 6, 0.0f, 7.0f, 10.0f, false, ""},
        {"the top level empty: nothing above", 0, 10, 0.0f, 42.0f, 10.0f, true, " ix12="},
        {"the bottom level empty: nothing below", 0, 1, 0.0f, -42.0f, 10.0f, true, " PROBLEM:"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        sens_grid g = full_grid(0.0f);
        sens_phase& ph = g.ph[0];
        if (c.empty_line)
            for (int iy = 1; iy <= g.nypl; ++iy) ph.lines.first(c.empty_line, iy) = ph.lines.last(c.empty_line, iy) = 0;
        if (c.empty_level) {
            ph.levels[static_cast<size_t>(c.empty_level - 1)].nodes.clear();
            for (int ix = 1; ix <= g.nxpl; ++ix) ph.lines.first(ix, c.empty_level) = ph.lines.last(ix, c.empty_level) = 0;
        }
        int knod[8];
        float wnod[8];
        std::string log;
        bool ok = false;
        run_result r = run_in(".", [&] { ok = eight_nodes(g, 1, c.x, c.y, c.z, knod, wnod, log); });
        if (c.stops) {
            EXPECT_EQ(r.status, exit_stop);
            EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, exit_ok) << r.out;
            if (*c.line) {
                EXPECT_FALSE(ok);
                EXPECT_NE(log.find(c.line), std::string::npos) << log;
            } else {
                ASSERT_TRUE(ok);
                float sum = 0.0f;
                for (float wgt : wnod) sum += wgt;
                EXPECT_NEAR(sum, 1.0f, 1e-6f);
            }
        }
    }
}

}  // namespace
