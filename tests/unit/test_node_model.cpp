#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/frame.hpp"
#include "models/node_model.hpp"
#include "io/params.hpp"
#include "node_fixture.hpp"
#include "plain_forms.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_ONE";
const std::string md = "MODEL_01";
const std::string data_rel = "DATA/AREA_ONE/MODEL_01/data/";

// Loads a model in the tree into g; fails the test on a program end.
void load(const work_tree& t, grid_t& g, int ips, int it, int igr) {
    run_result r = run_in(t.exe_dir(), [&] { prepare_model_v(g, ar, md, ips, it, igr); });
    ASSERT_EQ(r.status, 0) << r.out;
}

float linear_field(float x, float y, float z) { return 0.3f + 0.02f * x - 0.015f * y + 0.01f * z; }

// Single-precision planes through nodes of a field of order 1 km/s.
constexpr float field_tol = 1e-4f;  // km/s
constexpr float weight_tol = 1e-5f;

class NodeModel : public ::testing::Test {
protected:
    void SetUp() override { reset_param_records(); }
    void TearDown() override { reset_param_records(); }
    work_tree t;
};

}  // namespace

// A field linear in x', y' and z is reproduced wherever the surrounding
// columns are data columns away from the edges, for unrotated and rotated
// grids (the point is given in the local frame).
TEST_F(NodeModel, ReproducesLinearFieldBetweenNodesAndLevels) {
    const box b;
    const float smaxx = 100.0f;  // every point has weight 1
    struct row {
        int igr;
        float ornt;  // degrees
    };
    const row rows[] = {{1, 0.0f}, {2, 30.0f}, {3, -72.5f}};
    for (row c : rows) {
        SCOPED_TRACE("ornt=" + std::to_string(c.ornt));
        grid_param.ornt(c.igr) = c.ornt;
        write_model(t, placement_layout(b, 7 + c.igr, linear_field), 1, 0, c.igr);
        grid_t g;
        load(t, g, 1, 0, c.igr);
        std::mt19937 gen(99);
        // Interior data columns are at x' = -25 .. 25, usable levels y' = -15 .. 15,
        // inner parameter depths about 2 .. 50.
        std::uniform_real_distribution<float> ux(-24.0f, 24.0f), uy(-14.0f, 14.0f), uz(5.0f, 46.0f);
        const float a = trigon.per * c.ornt;
        for (int k = 0; k < 200; ++k) {
            const float xp = ux(gen), yp = uy(gen), z = uz(gen);
            const float x = xp * std::cos(a) - yp * std::sin(a);
            const float y = xp * std::sin(a) + yp * std::cos(a);
            float dv = -1.0f, umn = -1.0f;
            dv_1_gr_xyz_v(g, x, y, z, smaxx, dv, umn);
            ASSERT_NEAR(dv, linear_field(xp, yp, z), field_tol) << xp << ' ' << yp << ' ' << z;
            ASSERT_NEAR(umn, 1.0f, weight_tol);
        }
    }
}

TEST_F(NodeModel, NodeAtItsLevelReturnsItsValue) {
    const box b;
    auto levels = placement_layout(b, 3, linear_field);
    write_model(t, levels, 2, 4, 1);
    grid_t g;
    load(t, g, 2, 4, 1);
    // Interior data columns of an interior level, inner parameter nodes.
    for (int l : {1, 2, 3}) {
        for (size_t c = 2; c + 2 < levels[l].cols.size(); ++c) {
            const fx_col& col = levels[l].cols[c];
            for (size_t k = 1; k + 1 < col.nodes.size(); ++k) {
                SCOPED_TRACE("level " + std::to_string(l) + " column " + std::to_string(c));
                float dv, umn;
                dv_1_gr_xyz_v(g, col.x, levels[l].y, col.nodes[k].z, 1.0f, dv, umn);
                EXPECT_NEAR(dv, col.nodes[k].value, field_tol);
                EXPECT_NEAR(umn, 1.0f, weight_tol);
            }
        }
    }
}

// One parameter node: the weight is 1 within smaxx of it, falls linearly to 0
// at 2 smaxx, and beyond that the point returns nothing at all.
TEST_F(NodeModel, WeightFallsLinearlyFromOneToZero) {
    const box b;
    auto levels = placement_layout(b, 5, [](float, float, float) { return 0.5f; });
    // Keep only one parameter node: level 3, column 4 (x' = -5), fourth node.
    for (auto& L : levels)
        for (auto& c : L.cols)
            for (auto& n : c.nodes) n.param = false;
    fx_node& only = levels[2].cols[4].nodes[3];
    only.param = true;
    const float x0 = levels[2].cols[4].x, y0 = levels[2].y, z0 = only.z;
    write_model(t, levels, 1, 1, 1);
    grid_t g;
    load(t, g, 1, 1, 1);
    const float smaxx = 4.0f;
    struct row {
        float dist;  // km from the node, along x' at its level
        float w;
    };
    const row rows[] = {{0.0f, 1.0f}, {2.0f, 1.0f}, {3.99f, 1.0f}, {4.0f, 1.0f}, {5.0f, 0.75f},
                        {6.0f, 0.5f}, {7.0f, 0.25f}, {7.9f, 0.025f}, {8.5f, 0.0f}, {12.0f, 0.0f}};
    for (row c : rows) {
        for (float sgn : {-1.0f, 1.0f}) {
            SCOPED_TRACE("dist=" + std::to_string(sgn * c.dist));
            float dv = -1, umn = -1;
            dv_1_gr_xyz_v(g, x0 + sgn * c.dist, y0, z0, smaxx, dv, umn);
            EXPECT_NEAR(umn, c.w, weight_tol);
            if (c.w == 0.0f) {
                EXPECT_EQ(dv, 0.0f);
            }
        }
    }
    // Along depth and across levels the same law holds for the distance.
    float dv, umn;
    dv_1_gr_xyz_v(g, x0, y0, z0 + 6.0f, smaxx, dv, umn);
    EXPECT_NEAR(umn, 0.5f, weight_tol);
    // Half way to the next level (10 km away): that level has weight 0, this
    // one (2*4 - 5)/4 = 0.75 at 5 km; the blend in y' gives half of it.
    dv_1_gr_xyz_v(g, x0, y0 + 5.0f, z0, smaxx, dv, umn);
    EXPECT_NEAR(umn, 0.375f, weight_tol);
}

// An interpolation distance of zero (or less) reaches no node: even a point
// exactly at a parameter node gets weight 0, not the 0/0 of the falling
// branch.
TEST_F(NodeModel, NoReachGivesNoWeight) {
    const box b;
    write_model(t, placement_layout(b, 9, linear_field), 1, 1, 1);
    grid_t g;
    load(t, g, 1, 1, 1);
    // A parameter node of the third level, at its coordinates as read.
    int k = 0;
    while (g.n_pop[2][k] == 0) ++k;
    const float x0 = g.xtop[2][k], y0 = g.ylev[2], z0 = g.ztop[2][k];
    for (float smaxx : {0.0f, -1.0f}) {
        SCOPED_TRACE("smaxx=" + std::to_string(smaxx));
        for (float dx : {0.0f, 0.5f}) {
            float dv = -1, umn = -1;
            dv_1_gr_xyz_v(g, x0 + dx, y0, z0, smaxx, dv, umn);
            EXPECT_EQ(umn, 0.0f);
            EXPECT_EQ(dv, 0.0f);
        }
    }
    // The same node with a positive reach has full weight.
    float dv, umn;
    dv_1_gr_xyz_v(g, x0, y0, z0, 1.0f, dv, umn);
    EXPECT_EQ(umn, 1.0f);
}

TEST_F(NodeModel, EdgeColumnsContributeZero) {
    const box b;
    // A constant field of 2 km/s, but the first data column shares x' with
    // the left frame column and the last data column is followed by the
    // right frame column: both edge columns count 0.
    auto levels = placement_layout(b, 9, [](float, float, float) { return 2.0f; });
    write_model(t, levels, 1, 1, 1);
    grid_t g;
    load(t, g, 1, 1, 1);
    struct row {
        std::string what;
        float x;
        float expected;
    };
    // Columns: merged edge column at -35, data at -25 .. 25, data at 35
    // followed by the frame column at 35 (merged, the last column).
    const row rows[] = {{"quarter into the first cell", -32.5f, 0.5f},
                        {"middle of the first cell", -30.0f, 1.0f},
                        {"inside", 0.0f, 2.0f},
                        {"middle of the last cell", 30.0f, 1.0f}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        float dv, umn;
        dv_1_gr_xyz_v(g, c.x, levels[2].y, 25.0f, 100.0f, dv, umn);
        EXPECT_NEAR(dv, c.expected, field_tol);
        EXPECT_NEAR(umn, 1.0f, weight_tol);
    }
}

// A cell of four nodes with values that no single plane fits: the result
// tells which triangle was used.
TEST_F(NodeModel, SplitsCellsAlongTheShorterDiagonal) {
    // Three identical levels; columns at x' = 0 (edge), 10, 20, 30 (edge).
    // The cell between x' = 10 and 20 has A1 at depth 0, B1 at zb1, A2 at
    // depth za2, B2 at 10; values A1 = 0, B1 = 0, A2 = 0, B2 = 1.
    struct row {
        std::string what;
        float zb1, za2;
        float xp, zp;
        float expected;
    };
    // Equal diagonals: split A1-B2.  At (12.5, 7.5): below the diagonal,
    // triangle A1 B2 B1, plane v = (x' - 10)/10 ... = 0.25.  Triangle A1 A2 B2
    // above it: at (17.5, 2.5) v = (z - 0)/10 = 0.25 as well from A2-B2,
    // while the other split would give 0.
    // Shorter A2-B1 (za2 = 2): at (17.5, 9) the triangle A2 B1 B2 gives the
    // plane through (20,2,0), (10,10,0), (20,10,1): v = 0.1 x' + z/8 - 2.25
    // (the other split would give 0.75); at (12.5, 3) the triangle A2 B1 A1,
    // all zero (the other split would give 0.25).
    const row rows[] = {
        {"equal diagonals, below A1-B2", 10.0f, 0.0f, 12.5f, 7.5f, 0.25f},
        {"equal diagonals, above A1-B2", 10.0f, 0.0f, 17.5f, 2.5f, 0.25f},
        {"equal diagonals, on A1-B2", 10.0f, 0.0f, 15.0f, 5.0f, 0.5f},
        {"A2-B1 shorter, below it", 10.0f, 2.0f, 17.5f, 9.0f, 0.625f},
        {"A2-B1 shorter, above it", 10.0f, 2.0f, 12.5f, 3.0f, 0.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        std::vector<fx_level> levels;
        for (float y : {0.0f, 10.0f, 20.0f}) {
            fx_level L{y, {}};
            L.cols.push_back({0.0f, {{0.0f, true, 5.0f}, {10.0f, true, 5.0f}}});
            L.cols.push_back({10.0f, {{0.0f, true, 0.0f}, {c.zb1, true, 0.0f}}});
            L.cols.push_back({20.0f, {{c.za2, true, 0.0f}, {10.0f, true, 1.0f}}});
            L.cols.push_back({30.0f, {{0.0f, true, 5.0f}, {10.0f, true, 5.0f}}});
            levels.push_back(L);
        }
        write_model(t, levels, 1, 1, 1);
        grid_t g;
        load(t, g, 1, 1, 1);
        float dv, umn;
        dv_1_gr_xyz_v(g, c.xp, 10.0f, c.zp, 100.0f, dv, umn);
        EXPECT_NEAR(dv, c.expected, field_tol);
        EXPECT_NEAR(umn, 1.0f, weight_tol);
    }
}

// Points the model does not cover give nothing, and a triangle whose
// vertices are collinear (two nodes of a column at one depth) gives weight 0
// rather than a division by zero.
TEST_F(NodeModel, UncoveredPointsAndSingularPlanesGiveZero) {
    const box b;
    write_model(t, placement_layout(b, 2, linear_field), 1, 1, 1);
    grid_t g;
    load(t, g, 1, 1, 1);
    struct row {
        std::string what;
        float x, y, z;
    };
    const row rows[] = {{"before the first level", 0.0f, -26.0f, 20.0f},
                        {"after the last level", 0.0f, 26.0f, 20.0f},
                        {"left of the upper level", -36.0f, 0.0f, 20.0f},
                        {"right of the upper level", 36.0f, 0.0f, 20.0f},
                        {"above the nodes", 0.0f, 0.0f, -6.0f},
                        {"below the nodes", 0.0f, 0.0f, 61.0f}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        float dv = -1, umn = -1;
        dv_1_gr_xyz_v(g, c.x, c.y, c.z, 100.0f, dv, umn);
        EXPECT_EQ(dv, 0.0f);
        EXPECT_EQ(umn, 0.0f);
    }

    // Collinear vertices: the first column holds two nodes at depth 5; at
    // (x' = 0, z = 5) the equal diagonals pick A1-B2 and the third vertex B1,
    // which coincides with A1.
    std::vector<fx_level> levels;
    for (float y : {0.0f, 10.0f}) {
        fx_level L{y, {}};
        L.cols.push_back({0.0f, {{5.0f, true, 1.0f}, {5.0f, true, 1.0f}, {10.0f, true, 1.0f}}});
        L.cols.push_back({10.0f, {{0.0f, true, 1.0f}, {10.0f, true, 1.0f}}});
        L.cols.push_back({20.0f, {{0.0f, true, 1.0f}, {10.0f, true, 1.0f}}});
        levels.push_back(L);
    }
    write_model(t, levels, 1, 1, 2);
    grid_t s;
    load(t, s, 1, 1, 2);
    float dv = -1, umn = -1;
    dv_1_gr_xyz_v(s, 0.0f, 5.0f, 5.0f, 100.0f, dv, umn);
    EXPECT_EQ(dv, 0.0f);
    EXPECT_EQ(umn, 0.0f);
    // Next to it the plane is defined and the weight is 1.
    dv_1_gr_xyz_v(s, 1.0f, 5.0f, 5.0f, 100.0f, dv, umn);
    EXPECT_NEAR(umn, 1.0f, weight_tol);
}

// The map-point form: the same values as the local-frame form strictly
// inside the inner box, nothing on its boundary; in degrees through sfdec.
TEST_F(NodeModel, MapPointsInsideTheInnerBoxOnly) {
    const box b;
    set_box(b);
    grid_param.ornt(1) = 20.0f;
    write_model(t, placement_layout(b, 4, linear_field), 1, 2, 1);
    grid_t g;
    load(t, g, 1, 2, 1);
    const float a = trigon.per * 20.0f;
    auto local = [&](float xp, float yp, float& x, float& y) {
        x = xp * std::cos(a) - yp * std::sin(a);
        y = xp * std::sin(a) + yp * std::cos(a);
    };
    general.key_ft1_xy2 = 2;
    struct row {
        std::string what;
        float xp, yp, z;
        bool inside;
    };
    // Inner box: x' in (-35, 35), y' in (-25, 25), z in (-5, 60).
    const row rows[] = {{"inside", 3.0f, 4.0f, 20.0f, true},
                        {"x' on the inner edge", -35.0f, 0.0f, 20.0f, false},
                        {"y' on the inner edge", 0.0f, 25.0f, 20.0f, false},
                        {"z on zlim1", 0.0f, 0.0f, -5.0f, false},
                        {"z on zlim2", 0.0f, 0.0f, 60.0f, false},
                        {"beyond the box", 50.0f, 0.0f, 20.0f, false}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        float x, y;
        local(c.xp, c.yp, x, y);
        float dv = -1, umn = -1;
        dv_1_grid_v(g, x, y, c.z, 100.0f, dv, umn);
        if (c.inside) {
            EXPECT_NEAR(dv, linear_field(c.xp, c.yp, c.z), field_tol);
            EXPECT_NEAR(umn, 1.0f, weight_tol);
        } else {
            EXPECT_EQ(dv, 0.0f);
            EXPECT_EQ(umn, 0.0f);
        }
    }
    // Geographic: the point given in degrees matches its local position.
    general.key_ft1_xy2 = 1;
    center.fi0 = 27.5f;
    center.tet0 = 38.25f;
    for (float fi : {27.4f, 27.5f, 27.62f}) {
        for (float tet : {38.2f, 38.3f}) {
            float x, y, z, dv1, um1, dv2, um2;
            sfdec(fi, tet, 0.0f, x, y, z, center.fi0, center.tet0);
            dv_1_grid_v(g, fi, tet, 20.0f, 100.0f, dv1, um1);
            dv_1_gr_xyz_v(g, x, y, 20.0f, 100.0f, dv2, um2);
            EXPECT_EQ(dv1, dv2);
            EXPECT_EQ(um1, um2);
            EXPECT_GT(um1, 0.0f);
        }
    }
}

// Two models held at once (phases, orientations) keep their own values; the
// program-wide record is one more holder.
TEST_F(NodeModel, SeveralModelsHeldAtOnce) {
    const box b;
    grid_param.ornt(1) = 0.0f;
    grid_param.ornt(2) = 90.0f;
    write_model(t, placement_layout(b, 1, [](float, float, float) { return 1.0f; }), 1, 3, 1);
    write_model(t, placement_layout(b, 2, [](float, float, float) { return -2.0f; }), 2, 3, 2);
    grid_t p, s;
    load(t, p, 1, 3, 1);
    load(t, s, 2, 3, 2);
    run_result r = run_in(t.exe_dir(), [&] { prepare_model_v(ar, md, 2, 3, 2); });
    ASSERT_EQ(r.status, 0) << r.out;
    float dv, umn;
    dv_1_gr_xyz_v(p, 1.0f, 2.0f, 20.0f, 100.0f, dv, umn);
    EXPECT_NEAR(dv, 1.0f, field_tol);
    dv_1_gr_xyz_v(s, 1.0f, 2.0f, 20.0f, 100.0f, dv, umn);
    EXPECT_NEAR(dv, -2.0f, field_tol);
    dv_1_gr_xyz_v(1.0f, 2.0f, 20.0f, 100.0f, dv, umn);
    EXPECT_NEAR(dv, -2.0f, field_tol);
    EXPECT_NEAR(s.sinal, 1.0f, 1e-6f);
}

// The nearest-node search by columns and depths gives the weights of the
// rule's scan over every node bit for bit, for reaches from below the node
// spacing to beyond the grid; and the whole interpolation equals that of the
// same model searched by scans (columns marked out of order).
TEST_F(NodeModel, NearestNodeSearchEqualsTheScan) {
    box b;
    b.xlim1 = -60.0f, b.xlim2 = 60.0f, b.dxpl = 5.0f;
    grid_param.ornt(1) = 17.0f;
    write_model(t, placement_layout(b, 13, linear_field), 1, 1, 1);
    grid_t g;
    load(t, g, 1, 1, 1);
    grid_t scanned = g;
    for (grid_t::level_columns& c : scanned.cols) {
        c.ordered = false;
        c.zsorted.assign(c.zsorted.size(), 0);
    }
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> ux(-70.0f, 70.0f), uy(-35.0f, 35.0f), uz(-8.0f, 65.0f);
    int weighted = 0, partial = 0;
    for (float smaxx : {0.5f, 3.0f, 7.5f, 15.0f, 40.0f, 500.0f}) {
        SCOPED_TRACE(smaxx);
        for (int i = 0; i < 3000; ++i) {
            const float x = ux(gen), y = uy(gen), z = uz(gen);
            for (int L = 0; L < g.nlevgr; ++L) {
                float w1, w2;
                const bool in1 = level_distance_weight(g, L, x, y, z, smaxx, w1);
                const bool in2 = plain_level_distance_weight(g, L, x, y, z, smaxx, w2);
                ASSERT_EQ(in1, in2) << x << ' ' << y << ' ' << z << ' ' << L;
                ASSERT_EQ(w1, w2) << x << ' ' << y << ' ' << z << ' ' << L;
                weighted += in1;
                partial += in1 && w1 < 1.0f;
            }
            float dv1, u1, dv2, u2;
            dv_1_gr_xyz_v(g, x, y, z, smaxx, dv1, u1);
            dv_1_gr_xyz_v(scanned, x, y, z, smaxx, dv2, u2);
            ASSERT_EQ(dv1, dv2);
            ASSERT_EQ(u1, u2);
        }
    }
    EXPECT_GT(weighted, 10000);
    EXPECT_GT(partial, 1000);
}

TEST_F(NodeModel, FilesMissingShortOrOutOfRange) {
    const box b;
    auto levels = placement_layout(b, 6, linear_field);
    struct row {
        std::string what;
        std::string file;     // file changed (relative to data/)
        std::string content;  // its new content; "-" removes it
        int status;
        std::string message;  // part of the output
    };
    std::ostringstream big;
    const row rows[] = {
        {"no levinfo: no levels", "levinfo11.dat", "-", 0, ""},
        {"no gr: no nodes", "gr11.dat", "-", 0, ""},
        {"gr ends where a level is due", "gr11.dat", "2 -25\n-35 -5 0\n-35 60 0\n\n", 0, ""},
        {"gr ends inside a level", "gr11.dat", "2 -25\n-35 -5 0\n", 2, "gr11.dat"},
        {"no obr", "obr11.dat", "-", 1, "does not exist"},
        {"too many parameters", "obr11.dat", "100001\n", 1, "One should increase size of dv_mod"},
        {"fewer values than parameters", "vel_p_11.dat", "0.1 6.0\n", 2, "vel_p_11.dat"},
        {"parameter number beyond nobr", "obr11.dat", "3\n", 1, "gr11.dat"},
        {"2^31 - 1 nodes announced, two there", "gr11.dat", "2147483647 -25\n-35 -5 0\n-35 60 0\n", 2, "gr11.dat, line 4"},
        {"an anomaly that is not a number", "vel_p_11.dat", "nan 6.0\n", 2, "vel_p_11.dat, line 1"},
        {"an infinite anomaly", "vel_p_11.dat", "0.1 6.0\n-inf 6.0\n", 2, "vel_p_11.dat, line 2"},
        {"an anomaly no velocity model holds", "vel_p_11.dat", "0.1 6.0\n1e30 6.0\n", 1,
         "vel_p_11.dat, line 2: anomaly 1e+30 km/s of magnitude above 20 km/s"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        write_model(t, levels, 1, 1, 1);
        if (c.content == "-")
            std::remove(t.path(data_rel + c.file).c_str());
        else
            t.write(data_rel + c.file, c.content);
        grid_t g;
        run_result r = run_in(t.exe_dir(), [&] { prepare_model_v(g, ar, md, 1, 1, 1); });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.what == "too many parameters") {
            EXPECT_TRUE(has_line(r.out, "nobr= 100001")) << r.out;
        }
        if (c.status == 0) {
            float dv = -1, umn = -1;
            dv_1_gr_xyz_v(g, 0.0f, 0.0f, 20.0f, 100.0f, dv, umn);
            EXPECT_EQ(dv, 0.0f);
            EXPECT_EQ(umn, 0.0f);
        }
        // Readers create nothing.
        if (c.content == "-") {
            EXPECT_FALSE(t.exists(data_rel + c.file));
        }
    }
}

TEST(NodeModelSolvers, DeterminantAndCramer) {
    const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float odd[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    const float cyc[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const float sing[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 1, 1}};
    EXPECT_EQ(detr3(id), 1.0f);
    EXPECT_EQ(detr3(odd), -1.0f);
    EXPECT_EQ(detr3(cyc), 1.0f);
    EXPECT_EQ(detr3(sing), 0.0f);
    float x[3] = {7, 7, 7};
    const float b[3] = {1, 2, 3};
    EXPECT_FALSE(kram3(sing, b, x));
    EXPECT_EQ(x[0], 0.0f);

    // Random well-conditioned systems against Gaussian elimination in double.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int k = 0; k < 50; ++k) {
        SCOPED_TRACE("system " + std::to_string(k));
        float a[3][3], rhs[3], sol[3];
        double m[3][4];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[i][j] = u(gen) + (i == j ? 3.0f : 0.0f);
            rhs[i] = u(gen);
            for (int j = 0; j < 3; ++j) m[i][j] = a[i][j];
            m[i][3] = rhs[i];
        }
        for (int p = 0; p < 3; ++p)
            for (int i = p + 1; i < 3; ++i) {
                const double f = m[i][p] / m[p][p];
                for (int j = p; j < 4; ++j) m[i][j] -= f * m[p][j];
            }
        double ref[3];
        for (int i = 2; i >= 0; --i) {
            ref[i] = m[i][3];
            for (int j = i + 1; j < 3; ++j) ref[i] -= m[i][j] * ref[j];
            ref[i] /= m[i][i];
        }
        ASSERT_TRUE(kram3(a, rhs, sol));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(sol[i], ref[i], 1e-5);
    }
}
