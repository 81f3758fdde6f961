#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "figures/result_sampling.hpp"
#include "figures/section.hpp"
#include "geometry/topo.hpp"
#include "io/params.hpp"
#include "node_fixture.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_ONE";
const std::string md = "MODEL_01";

constexpr float pct_tol = 1e-3f;    // %: single-precision planes and means of values of order 10 %
constexpr float field_tol = 1e-4f;  // km/s

float linear_field(float x, float y, float z) { return 0.3f + 0.02f * x - 0.015f * y + 0.01f * z; }

class ResultSampling : public testing::Test {
protected:
    void SetUp() override {
        reset_param_records();
        reset_topo();
        general.key_ft1_xy2 = 2;  // map coordinates in km
        set_box(b);
    }
    void TearDown() override {
        reset_param_records();
        reset_topo();
    }
    // Loads the models of phase ips, iteration it, orientations 1..n.
    std::vector<grid_t> load(int ips, int it, int n) {
        std::vector<grid_t> m;
        run_result r = run_in(t.exe_dir(), [&] { m = load_orientation_models(ar, md, ips, it, n); });
        EXPECT_EQ(r.status, 0) << r.out;
        return m;
    }
    work_tree t;
    box b;
};

}  // namespace

// The averaging rule: kept only above the weight limit, no data otherwise.
TEST_F(ResultSampling, AveragingRuleTable) {
    struct row {
        const char* name;
        weighted_sum acc;
        float want;
    };
    const row rows[] = {
        {"weight exactly 0.2 is not kept", {0.2f * 3.0f, 0.2f}, no_data},
        {"weight 0.2001 is kept", {0.2001f * 3.0f, 0.2001f}, 3.0f},
        {"no orientation reaches", {0.0f, 0.0f}, no_data},
        {"two orientations c1 = 2, c2 = 6, weights 1 and 0.5", {1.0f * 2.0f + 0.5f * 6.0f, 1.5f}, 10.0f / 3.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(averaged(c.acc), c.want, 1e-5f);
    }
    struct ratio_row {
        const char* name;
        float vp, vs, want;
    };
    const ratio_row ratios[] = {
        {"both velocities", 6.0f, 3.5f, 6.0f / 3.5f},
        {"P no data", no_data, 3.5f, no_data},
        {"S no data", 6.0f, no_data, no_data},
        {"900 is still a velocity", 900.0f, 450.0f, 2.0f},
    };
    for (ratio_row c : ratios) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(vp_vs_ratio(c.vp, c.vs), c.want);
    }
}

// A node model of constant anomaly c gives A = 100 c / V where the weight
// holds, with one orientation and with two; two orientations of constants
// c1 and c2 give their mean; points outside every box are no data.
TEST_F(ResultSampling, UniformModelsOnAMapLevel) {
    grid_param.nornt = 2;
    grid_param.ornt(1) = 0.0f;
    grid_param.ornt(2) = 30.0f;
    auto constant = [](float c) { return [c](float, float, float) { return c; }; };
    write_model(t, placement_layout(b, 1, constant(0.12f)), 1, 1, 1);
    write_model(t, placement_layout(b, 2, constant(0.12f)), 1, 1, 2);
    write_model(t, placement_layout(b, 3, constant(0.3f)), 2, 1, 1);
    write_model(t, placement_layout(b, 4, constant(0.1f)), 2, 1, 2);
    visual_param.fmap1 = -60.0f, visual_param.fmap2 = 60.0f, visual_param.dfmap = 5.0f;
    visual_param.tmap1 = -50.0f, visual_param.tmap2 = 50.0f, visual_param.dtmap = 5.0f;
    const map_grid mg = make_map_grid();
    ASSERT_EQ(mg.nfmap, 25);
    ASSERT_EQ(mg.ntmap, 21);
    const float smaxx = 100.0f;  // every node within reach: weight 1 inside the boxes
    const float v = 6.0f, z = 20.0f;

    struct row {
        const char* name;
        int ips, norient;
        float want;  // % at interior nodes
    };
    const row rows[] = {
        {"P, one orientation", 1, 1, 100.0f * 0.12f / v},
        {"P, two orientations of one constant", 1, 2, 100.0f * 0.12f / v},
        {"S, two constants: their mean", 2, 2, 100.0f * 0.2f / v},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        const std::vector<grid_t> models = load(c.ips, 1, c.norient);
        const std::vector<float> a = sample_map_level(models, mg, z, smaxx, v);
        int interior = 0, outside = 0;
        for (int itet = 1; itet <= mg.ntmap; ++itet)
            for (int ifi = 1; ifi <= mg.nfmap; ++ifi) {
                const float x = mg.fi(ifi), y = mg.tet(itet);
                const float value = a[mg.index(ifi, itet)];
                if (std::fabs(x) <= 10.0f && std::fabs(y) <= 10.0f) {
                    // Inside the data columns and levels of every orientation.
                    ++interior;
                    EXPECT_NEAR(value, c.want, pct_tol) << x << ' ' << y;
                } else if (std::fabs(x) >= 50.0f || std::fabs(y) >= 45.0f) {
                    // Beyond the inner box of every orientation.
                    ++outside;
                    EXPECT_EQ(value, no_data) << x << ' ' << y;
                }
            }
        EXPECT_EQ(interior, 25);
        EXPECT_GT(outside, 100);
    }
}

// A node above the topographic surface carries no weight: a level above high
// topography is no data there, whatever the model.
TEST_F(ResultSampling, NodesAboveTheSurfaceAreNoData) {
    grid_param.nornt = 1;
    write_model(t, placement_layout(b, 1, [](float, float, float) { return 0.2f; }), 1, 1, 1);
    visual_param.fmap1 = -10.0f, visual_param.fmap2 = 10.0f, visual_param.dfmap = 10.0f;
    visual_param.tmap1 = 0.0f, visual_param.tmap2 = 0.0f, visual_param.dtmap = 1.0f;
    const map_grid mg = make_map_grid();
    ASSERT_EQ(mg.nfmap, 3);
    ASSERT_EQ(mg.ntmap, 1);
    // A floor 12 km below sea level up to x = 0 (the grid), sea level
    // beyond it (outside the grid the surface lies at depth 0).
    topo.nfi = 2, topo.ntet = 2;
    topo.fmin = -10.0f, topo.fmax = 0.0f, topo.tmin = -10.0f, topo.tmax = 10.0f;
    topo.h = {-12.0f, -12.0f, -12.0f, -12.0f};
    const std::vector<grid_t> models = load(1, 1, 1);
    const std::vector<float> a = sample_map_level(models, mg, 10.0f, 100.0f, 5.0f);
    EXPECT_EQ(a[0], no_data);  // x = -10: surface at depth 12 km, the level at 10 km lies above it
    EXPECT_EQ(a[1], no_data);  // x = 0: the grid's edge, still on the floor
    EXPECT_NEAR(a[2], 4.0f, pct_tol);  // x = 10: 100 * 0.2 / 5
}

// Along a section a linear field is reproduced (weighted sums with weight 1),
// for a rotated grid too; nodes above the surface carry no weight.
TEST_F(ResultSampling, SectionReproducesALinearField) {
    grid_param.nornt = 1;
    for (float angle : {0.0f, 25.0f}) {
        SCOPED_TRACE(angle);
        grid_param.ornt(1) = angle;
        write_model(t, placement_layout(b, 11, linear_field), 1, 2, 1);
        const std::vector<grid_t> models = load(1, 2, 1);
        const section_geometry g = make_section(-12.0f, -6.0f, 12.0f, 6.0f, false);
        float dxsec = 3.0f, dzsec = 5.0f;
        const section_grid sg = make_section_grid(g, dxsec, 5.0f, 45.0f, dzsec, false);
        const std::vector<weighted_sum> sums = sample_section(models, sg, 100.0f, 1);
        const float ca = std::cos(angle * 0.017453292f), sa = std::sin(angle * 0.017453292f);
        for (int ix = 1; ix <= sg.nxsec; ++ix)
            for (int iz = 1; iz <= sg.nzsec; ++iz) {
                const weighted_sum& w = sums[static_cast<size_t>(ix - 1) * sg.nzsec + (iz - 1)];
                const float x = sg.x[ix - 1], y = sg.y[ix - 1];
                const float xp = ca * x + sa * y, yp = ca * y - sa * x;
                EXPECT_NEAR(w.w, 1.0f, 1e-6f);
                EXPECT_NEAR(averaged(w), linear_field(xp, yp, sg.z(iz)), field_tol) << ix << ' ' << iz;
            }
    }
    // A surface at depth 12 km (a floor 12 km below sea level) puts the rows
    // at 5 and 10 km above it.
    topo.nfi = 2, topo.ntet = 2;
    topo.fmin = -100.0f, topo.fmax = 100.0f, topo.tmin = -100.0f, topo.tmax = 100.0f;
    topo.h = {-12.0f, -12.0f, -12.0f, -12.0f};
    const std::vector<grid_t> models = load(1, 2, 1);
    const section_geometry g = make_section(-12.0f, -6.0f, 12.0f, 6.0f, false);
    float dxsec = 3.0f, dzsec = 5.0f;
    const section_grid sg = make_section_grid(g, dxsec, 5.0f, 45.0f, dzsec, false);
    const std::vector<weighted_sum> sums = sample_section(models, sg, 100.0f, 1);
    for (int iz = 1; iz <= sg.nzsec; ++iz) {
        SCOPED_TRACE(sg.z(iz));
        const weighted_sum& w = sums[static_cast<size_t>(iz - 1)];
        EXPECT_EQ(averaged(w) == no_data, sg.z(iz) < 12.0f);
    }
}

TEST_F(ResultSampling, MapGridRefusals) {
    struct row {
        const char* name;
        float f1, f2, df, t1, t2, dt;
    };
    const row rows[] = {
        {"zero longitude step", -1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.1f},
        {"negative latitude step", -1.0f, 1.0f, 0.1f, -1.0f, 1.0f, -0.1f},
        {"window reversed", 1.0f, -1.0f, 0.1f, -1.0f, 1.0f, 0.1f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        visual_param.fmap1 = c.f1, visual_param.fmap2 = c.f2, visual_param.dfmap = c.df;
        visual_param.tmap1 = c.t1, visual_param.tmap2 = c.t2, visual_param.dtmap = c.dt;
        run_result r = run_in(t.exe_dir(), [] { make_map_grid(); });
        EXPECT_EQ(r.status, 1) << r.out;
    }
}
