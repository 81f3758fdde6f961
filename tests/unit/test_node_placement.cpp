#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "inversion/node_grid_files.hpp"
#include "inversion/node_placement.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "models/node_model.hpp"
#include "work_tree.hpp"

namespace {

// A box of 3 x 4 x 4 cells of 10 km by 10 km by 5 km: depth scan steps of
// 0.25 km and cell values that make every gathered amount exact in binary,
// so the node depths follow by hand.
grid_param_t small_box(int nxpl = 3, float zlim2 = 20.0f) {
    grid_param_t g{};
    g.nornt = 1;
    g.nxpl = nxpl, g.nypl = 4, g.nzpl = 4;
    g.xlim1 = 0.0f, g.dxpl = 10.0f, g.xlim2 = 10.0f * static_cast<float>(nxpl);
    g.ylim1 = 0.0f, g.dypl = 10.0f, g.ylim2 = 40.0f;
    g.zlim1 = 0.0f, g.dzpl = 5.0f, g.zlim2 = zlim2;
    g.plotmin = 0.05f, g.plotmax = 100.0f;
    return g;
}

struct cell {
    int ix, iy, iz;
    float km;
};

// Runs the placement as the program does and returns the grid.
node_grid place(const grid_param_t& g, const std::vector<cell>& cells, const surface_depth& ztopo) {
    ray_coverage c(g.nxpl, g.nypl, g.nzpl);
    for (const cell& e : cells) c.at(e.ix, e.iy, e.iz) = e.km;
    float averplot = 0.0f;
    node_grid n = start_node_grid(g);
    place_corner_level(g, 1, n);
    if (coverage_average(c, averplot)) {
        bound_coverage(c, averplot, g.plotmin, g.plotmax);
        const level_coverage s = sum_levels(c, averplot);
        for (int iy = 2; iy <= g.nypl - 1; ++iy)
            place_middle_level(g, c, averplot, s.sumtot[static_cast<size_t>(iy - 1)], iy, ztopo, n);
    }
    place_corner_level(g, g.nypl, n);
    number_nodes(g, n);
    return n;
}

std::vector<cell> uniform_line(int ix, float km) {
    std::vector<cell> v;
    for (int iz = 1; iz <= 4; ++iz) v.push_back({ix, 2, iz, km});
    return v;
}

TEST(NodePlacement, HandWorkedLevels) {
    struct row {
        const char* name;
        grid_param_t g;
        std::vector<cell> cells;
        float ztopo;                    // km, the same everywhere
        std::vector<grid_node> level2;  // nodes of level 2
        std::vector<int> kod2, kall2;   // pairs of level 2, line by line
    };
    // 10 km of ray in each cell of one line: 0.5 km gathered per step, half
    // the average (5 km) after 10 steps; nodes no closer than 20 steps.  So
    // the first node lies at 5 km; the next crossing (10 km) is even; the
    // one after at 12.5 km is odd; then 17.5 km even, and 20 km ends the scan.
    const std::vector<grid_node> line2_nodes = {{5, 0, 0},  {5, 20, 0},  {15, 0, 0},  {15, 5, 1},
                                                {15, 12.5f, 2}, {15, 20, 0}, {25, 0, 0}, {25, 20, 0}};
    std::vector<cell> half = uniform_line(2, 9.0f);
    half.push_back({1, 2, 1, 4.0f});  // the average is 40/5 = 8: line 1 holds exactly half of it
    const row rows[] = {
        {"one covered line", small_box(), uniform_line(2, 10.0f), 0.0f, line2_nodes, {0, 0, 4, 5, 0, 0},
         {1, 2, 3, 6, 7, 8}},
        // Steps above the surface gather nothing but count toward the
        // distance: the first node one step lower, at 5.25 km, the next at 12.75 km.
        {"surface at 3 km", small_box(), uniform_line(2, 10.0f), 3.0f,
         {{5, 0, 0}, {5, 20, 0}, {15, 0, 0}, {15, 5.25f, 1}, {15, 12.75f, 2}, {15, 20, 0}, {25, 0, 0}, {25, 20, 0}},
         {0, 0, 4, 5, 0, 0}, {1, 2, 3, 6, 7, 8}},
        {"line wholly above the surface", small_box(), uniform_line(2, 10.0f), 25.0f, {}, {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}},
        // 0.45 km per step: crossings after 9 steps, nodes at 5, 12.25 and 19.5 km.
        {"line at half the average gets nothing", small_box(), half, 0.0f,
         {{5, 0, 0}, {5, 20, 0}, {15, 0, 0}, {15, 5, 1}, {15, 12.25f, 2}, {15, 19.5f, 3}, {15, 20, 0}, {25, 0, 0},
          {25, 20, 0}},
         {0, 0, 4, 6, 0, 0}, {1, 2, 3, 7, 8, 9}},
        // Cells end at 20 km, zlim2 at 22 km: the crossing at 20 km still
        // lies in the last cell; the next step lies in none and ends the scan.
        {"last depth cell ends before zlim2", small_box(3, 22.0f), uniform_line(2, 10.0f), 0.0f,
         {{5, 0, 0}, {5, 22, 0}, {15, 0, 0}, {15, 5, 1}, {15, 12.5f, 2}, {15, 20, 3}, {15, 22, 0}, {25, 0, 0},
          {25, 22, 0}},
         {0, 0, 4, 6, 0, 0}, {1, 2, 3, 7, 8, 9}},
        // A single line holds the edge nodes and its own.
        {"single line", small_box(1), uniform_line(1, 10.0f), 0.0f,
         {{5, 0, 0}, {5, 20, 0}, {5, 0, 0}, {5, 5, 1}, {5, 12.5f, 2}, {5, 20, 0}, {5, 0, 0}, {5, 20, 0}}, {4, 5},
         {1, 8}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const float zt = c.ztopo;
        const node_grid n = place(c.g, c.cells, [zt](float, float) { return zt; });
        ASSERT_EQ(n.levels.size(), 4u);
        const std::vector<grid_node>& got = n.levels[1].nodes;
        ASSERT_EQ(got.size(), c.level2.size());
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(got[k].x, c.level2[k].x);
            EXPECT_EQ(got[k].z, c.level2[k].z);
            EXPECT_EQ(got[k].npop, c.level2[k].npop);
        }
        for (int ix = 1; ix <= c.g.nxpl; ++ix) {
            EXPECT_EQ(n.kod_xy.first(ix, 2), c.kod2[2 * (ix - 1)]) << ix;
            EXPECT_EQ(n.kod_xy.last(ix, 2), c.kod2[2 * (ix - 1) + 1]) << ix;
            EXPECT_EQ(n.kall_xy.first(ix, 2), c.kall2[2 * (ix - 1)]) << ix;
            EXPECT_EQ(n.kall_xy.last(ix, 2), c.kall2[2 * (ix - 1) + 1]) << ix;
        }
        // Level 3 has no coverage: no nodes, all pairs 0 0.  The first and the
        // last level hold the four corners only.
        EXPECT_TRUE(n.levels[2].nodes.empty());
        EXPECT_EQ(n.levels[2].y, 25.0f);
        const float right = c.g.xlim1 + (static_cast<float>(c.g.nxpl) - 0.5f) * c.g.dxpl;
        for (size_t iy : {size_t{0}, size_t{3}}) {
            const std::vector<grid_node>& l = n.levels[iy].nodes;
            ASSERT_EQ(l.size(), 4u);
            EXPECT_EQ(l[0].x, 5.0f);
            EXPECT_EQ(l[0].z, 0.0f);
            EXPECT_EQ(l[1].z, c.g.zlim2);
            EXPECT_EQ(l[2].x, right);
            EXPECT_EQ(l[3].x, right);
            for (const grid_node& node : l) EXPECT_EQ(node.npop, 0);
        }
        for (int ix = 1; ix <= c.g.nxpl; ++ix)
            for (int iy : {1, 3, 4}) EXPECT_EQ(n.kod_xy.first(ix, iy) + n.kod_xy.last(ix, iy), 0);
        if (c.g.nxpl > 1) {
            EXPECT_EQ(n.kall_xy.first(1, 1), 1);
            EXPECT_EQ(n.kall_xy.last(1, 1), 2);
            EXPECT_EQ(n.kall_xy.first(c.g.nxpl, 4), 3);
            EXPECT_EQ(n.kall_xy.last(c.g.nxpl, 4), 4);
        }
    }
}

TEST(NodePlacement, NoCellWithOneKilometreGivesCornersOnly) {
    const grid_param_t g = small_box();
    const node_grid n = place(g, {{2, 2, 1, 0.5f}}, [](float, float) { return 0.0f; });
    EXPECT_EQ(n.npop, 0);
    EXPECT_EQ(n.levels[0].nodes.size(), 4u);
    EXPECT_TRUE(n.levels[1].nodes.empty());
}

// One, two or three levels: the first and the last hold the corners (one
// level is both), a single middle level is placed as any other.
TEST(NodePlacement, FewLevels) {
    for (int nypl : {1, 2, 3}) {
        SCOPED_TRACE(nypl);
        grid_param_t g = small_box();
        g.nypl = nypl, g.ylim2 = 10.0f * static_cast<float>(nypl);
        const node_grid n = place(g, nypl >= 2 ? uniform_line(2, 10.0f) : std::vector<cell>{},
                                  [](float, float) { return 0.0f; });
        ASSERT_EQ(n.levels.size(), static_cast<size_t>(nypl));
        EXPECT_EQ(n.levels.front().nodes.size(), 4u);
        EXPECT_EQ(n.levels.back().nodes.size(), 4u);
        EXPECT_EQ(n.npop, nypl == 3 ? 2 : 0);
        if (nypl == 3) {
            EXPECT_EQ(n.levels[1].nodes.size(), 8u);
        }
    }
}

// Invariants on a random coverage: numbering in level, line and depth order;
// every line with nodes closed by fixed nodes at zlim1 and zlim2; parameter
// nodes strictly inside, at least dzpl apart and below the surface; the line
// index of all nodes groups each level's list into consecutive lines.
TEST(NodePlacement, RandomCoverageKeepsTheRules) {
    constexpr float summed_steps = 0.9999f;  // twenty float steps of dzpl/20 may fall short of dzpl by rounding
    grid_param_t g{};
    g.nornt = 1;
    g.nxpl = 12, g.nypl = 9, g.nzpl = 10;
    g.xlim1 = -31.0f, g.dxpl = 3.3f, g.xlim2 = g.xlim1 + 12.0f * g.dxpl;
    g.ylim1 = -20.0f, g.dypl = 4.1f, g.ylim2 = g.ylim1 + 9.0f * g.dypl;
    g.zlim1 = -2.0f, g.dzpl = 2.7f, g.zlim2 = 25.3f;
    g.plotmin = 0.05f, g.plotmax = 3.0f;
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<cell> cells;
    for (int iy = 1; iy <= g.nypl; ++iy)
        for (int iz = 1; iz <= g.nzpl; ++iz)
            for (int ix = 1; ix <= g.nxpl; ++ix)
                if (u(gen) < 0.6f) cells.push_back({ix, iy, iz, 40.0f * u(gen) * u(gen)});
    const auto surface = [](float xp, float) { return xp > 0.0f ? 4.0f : -1.0f; };
    const node_grid n = place(g, cells, surface);
    ASSERT_GT(n.npop, 20);
    int expect = 0;
    for (int iy = 1; iy <= g.nypl; ++iy) {
        const std::vector<grid_node>& l = n.levels[static_cast<size_t>(iy - 1)].nodes;
        for (int ix = 1; ix <= g.nxpl; ++ix) {
            SCOPED_TRACE(std::to_string(ix) + " " + std::to_string(iy));
            const int a = n.kall_xy.first(ix, iy), b = n.kall_xy.last(ix, iy);
            if (a == 0) {
                EXPECT_EQ(n.kod_xy.first(ix, iy), 0);
                continue;
            }
            const float xline = line_x(g, ix);
            for (int k = a; k <= b; ++k) EXPECT_EQ(l[static_cast<size_t>(k - 1)].x, xline);
            const int pa = n.kod_xy.first(ix, iy), pb = n.kod_xy.last(ix, iy);
            if (pa == 0) continue;
            EXPECT_EQ(l[static_cast<size_t>(pa - 2)].z, g.zlim1);
            EXPECT_EQ(l[static_cast<size_t>(pb)].z, g.zlim2);
            for (int k = pa; k <= pb; ++k) {
                const grid_node& node = l[static_cast<size_t>(k - 1)];
                EXPECT_EQ(node.npop, ++expect);
                EXPECT_GT(node.z, g.zlim1);
                EXPECT_LT(node.z, g.zlim2);
                EXPECT_GE(node.z, surface(node.x, 0.0f));
                if (k > pa) {
                    EXPECT_GE(node.z - l[static_cast<size_t>(k - 2)].z, g.dzpl * summed_steps);
                }
            }
        }
    }
    EXPECT_EQ(expect, n.npop);
    // The parameter table points at each parameter's node.
    const parameter_table t = parameter_table_of(n.levels);
    ASSERT_EQ(t.npop(), n.npop);
    for (int k = 1; k <= t.npop(); ++k)
        EXPECT_EQ(n.levels[static_cast<size_t>(t.level[k - 1] - 1)].nodes[static_cast<size_t>(t.pos[k - 1] - 1)].npop, k);
    // The right edge stands on line nxpl exactly, though xlim2 - dxpl/2 differs
    // from the line centre in the last bit for this dxpl.
    for (const grid_level& lev : n.levels)
        if (!lev.nodes.empty()) {
            EXPECT_EQ(lev.nodes.back().x, line_x(g, g.nxpl));
        }
}

// The node grid files of a placement read back by the node-model reader: the
// anomaly of a parameter node comes back at the node, with weight 1.
TEST(NodePlacement, FilesReadBackByTheNodeModel) {
    reset_param_records();
    grid_param = small_box();
    grid_param.ornt(1) = 0.0f;
    const node_grid n = place(grid_param, uniform_line(2, 10.0f), [](float, float) { return 0.0f; });
    work_tree t;
    const std::string ar = "AREA_ONE", md = "MODEL_01";
    t.write("DATA/AREA_ONE/MODEL_01/data/vel_p_11.dat", " 0.25 6\n -0.5 6\n");
    grid_t model;
    run_result r = run_in(t.exe_dir(), [&] {
        write_node_file(grid_file(ar, md, "gr", 1, 1), n.levels);
        write_level_file(grid_file(ar, md, "levinfo", 1, 1), n.levels);
        write_parameter_table(grid_file(ar, md, "obr", 1, 1), parameter_table_of(n.levels));
        prepare_model_v(model, ar, md, 1, 1, 1);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(model.nobr, 2);
    EXPECT_EQ(model.nlevgr, 4);
    float dv = 0.0f, w = 0.0f;
    dv_1_gr_xyz_v(model, 15.0f, 15.0f, 5.0f, 1.0f, dv, w);
    EXPECT_FLOAT_EQ(dv, 0.25f);
    EXPECT_FLOAT_EQ(w, 1.0f);
    dv_1_gr_xyz_v(model, 15.0f, 15.0f, 12.5f, 1.0f, dv, w);
    EXPECT_FLOAT_EQ(dv, -0.5f);
    reset_param_records();
}

}  // namespace
