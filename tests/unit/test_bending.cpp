#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bending.hpp"
#include "model3d.hpp"
#include "params.hpp"
#include "refmod.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_ONE";
const std::string md = "MODEL_01";

// P velocity v0 + g z of the test models (km/s, z in km).
struct medium {
    double v0, g;
    double v(double z) const { return v0 + g * z; }
};

// Loads a reference model linear in depth through the reference-model
// reader: two depth records far above and below every ray.
void load_medium(const medium& m) {
    work_tree t;
    char text[200];
    std::snprintf(text, sizeof text, "0.0\n-100 %.6f %.6f\n800 %.6f %.6f\n", m.v(-100), m.v(-100) / 1.75, m.v(800),
                  m.v(800) / 1.75);
    t.write("DATA/" + ar + "/" + md + "/data/refmod.dat", text);
    run_result r = run_in(t.exe_dir(), [] { read_vref(ar, md); });
    ASSERT_EQ(r.status, 0) << r.out;
}

void set_tracer(float ds_ini, float ds_part_min, float bend_min0, float bend_max0) {
    locate.ds_ini = ds_ini;
    locate.ds_part_min = ds_part_min;
    locate.bend_min0 = bend_min0;
    locate.bend_max0 = bend_max0;
}

// Exact minimum time between two points in v = v0 + g z: the ray is a
// circle arc, t = acosh(1 + g^2 R^2 / (2 v1 v2)) / g, computed with log1p so
// that a small g does not cancel.
double gradient_time(const medium& m, double x1, double y1, double z1, double x2, double y2, double z2) {
    const double r2 = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1);
    const double u = m.g * m.g * r2 / (2.0 * m.v(z1) * m.v(z2));
    return std::log1p(u + std::sqrt(u * (u + 2.0))) / m.g;
}

// Time along the straight segment in v = v0 + g z.
double straight_time(const medium& m, double x1, double y1, double z1, double x2, double y2, double z2) {
    const double len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
    if (z1 == z2) return len / m.v(z1);
    return len / (m.g * (z2 - z1)) * std::log(m.v(z2) / m.v(z1));
}

struct endpoints {
    float xs, ys, zs;  // source (km)
    float xr, yr, zr;  // station (km)
};

std::string describe(const endpoints& e) {
    return "(" + std::to_string(e.xs) + "," + std::to_string(e.ys) + "," + std::to_string(e.zs) + ") -> (" +
           std::to_string(e.xr) + "," + std::to_string(e.yr) + "," + std::to_string(e.zr) + ")";
}

double length(const endpoints& e) {
    return std::sqrt(double(e.xr - e.xs) * (e.xr - e.xs) + double(e.yr - e.ys) * (e.yr - e.ys) +
                     double(e.zr - e.zs) * (e.zr - e.zs));
}

constexpr double const_time_tol = 2e-6;      // relative: float sums over up to 200 segments
constexpr double straight_time_tol = 5e-5;   // relative: midpoint rule on 1 km segments plus float sums
constexpr double bent_time_tol = 1e-4;       // relative: the bent ray against the exact circle-arc time
constexpr float station_tol = 1e-4f;         // km: the last node is the station up to rounding

class Bending : public ::testing::Test {
protected:
    void SetUp() override {
        reset_param_records();
        reset_refmod();
        reset_mod_3d();
        general.key_1ref_2syn = 1;
        general.key_flat1 = 1;
        set_tracer(1.0f, 5.0f, 0.05f, 1.0f);
    }
    void TearDown() override {
        reset_param_records();
        reset_refmod();
        reset_mod_3d();
    }
};

}  // namespace

TEST_F(Bending, ConstantVelocityKeepsTheStraightRay) {
    const medium m{5.5, 0.0};
    load_medium(m);
    const endpoints rows[] = {
        {0, 0, 10, 40, 0, 0},          // oblique in x-z
        {-20, 5, 25, 30, -60, 0.5f},   // oblique in 3-D
        {0, 0, 0, 100, 0, 0},          // horizontal
        {3, 4, 30, 3, 4, 0},           // vertical
        {0, 0, 5, 0.3f, 0.4f, 5},      // shorter than ds_ini
        {1, 2, 3, 1, 2, 3},            // coincident
    };
    for (const endpoints& e : rows) {
        SCOPED_TRACE(describe(e));
        float ts;
        straight_line(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, ts);
        const ray_t straight = ray;
        float t;
        trace_bending(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, t);
        EXPECT_NEAR(t, length(e) / m.v0, const_time_tol * std::max(1.0, length(e) / m.v0));
        ASSERT_EQ(ray.nodes, straight.nodes);
        for (int i = 1; i <= ray.nodes; ++i) {
            EXPECT_EQ(ray.xray(i), straight.xray(i));
            EXPECT_EQ(ray.yray(i), straight.yray(i));
            EXPECT_EQ(ray.zray(i), straight.zray(i));
        }
    }
}

// In v = v0 + g z the bent time approaches the exact circle-arc time from
// above and beats the straight ray, whose time is the integral along it.
TEST_F(Bending, LinearGradientMatchesTheCircleArcTime) {
    const medium m{5.0, 0.05};
    load_medium(m);
    const endpoints rows[] = {
        {0, 0, 10, 15, 0, 0},       {0, 0, 0, 20, 0, 0},        {0, 0, 5, 0, 40, 0},
        {0, 0, 20, 56.57f, 56.57f, 0}, {-40, 10, 30, 60, -20, 1}, {0, 0, 15, 150, 0, 0},
        {0, 0, 10, 0, -200, 0},     {100, 0, 0, -100, 0, 12},
    };
    for (const endpoints& e : rows) {
        SCOPED_TRACE(describe(e) + " R=" + std::to_string(length(e)));
        float ts;
        straight_line(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, ts);
        const int straight_nodes = ray.nodes;
        const double t_line = straight_time(m, e.xs, e.ys, e.zs, e.xr, e.yr, e.zr);
        EXPECT_NEAR(ts, t_line, straight_time_tol * t_line);

        float t;
        trace_bending(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, t);
        const double t_exact = gradient_time(m, e.xs, e.ys, e.zs, e.xr, e.yr, e.zr);
        EXPECT_NEAR(t, t_exact, bent_time_tol * t_exact);
        EXPECT_LT(t, ts);

        // The ends stay; the middle went down (velocity grows with depth).
        ASSERT_EQ(ray.nodes, straight_nodes);
        EXPECT_EQ(ray.xray(1), e.xs);
        EXPECT_EQ(ray.yray(1), e.ys);
        EXPECT_EQ(ray.zray(1), e.zs);
        EXPECT_NEAR(ray.xray(ray.nodes), e.xr, station_tol);
        EXPECT_NEAR(ray.yray(ray.nodes), e.yr, station_tol);
        EXPECT_NEAR(ray.zray(ray.nodes), e.zr, station_tol);
        const int mid = (ray.nodes + 1) / 2;
        const float frac = static_cast<float>(mid - 1) / static_cast<float>(ray.nodes - 1);
        EXPECT_GT(ray.zray(mid), e.zs + (e.zr - e.zs) * frac);

        // Reciprocity: from the station to the source.
        float tb;
        trace_bending(e.xr, e.yr, e.zr, e.xs, e.ys, e.zs, 1, tb);
        EXPECT_NEAR(tb, t, bent_time_tol * t_exact);
    }
}

TEST_F(Bending, ShortRaysAndVerticalRays) {
    const medium m{5.0, 0.05};
    load_medium(m);
    struct row {
        std::string what;
        endpoints e;
        int nodes;  // expected node count, 0: not checked
    };
    const row rows[] = {
        {"not longer than ds_part_min/2: straight", {0, 0, 10, 2.5f, 0, 10}, 3},
        {"shorter than ds_ini: two nodes", {0, 0, 10, 0.6f, 0, 10.5f}, 2},
        {"source at the station", {7, 8, 9, 7, 8, 9}, 2},
        {"vertical ray, station above", {3, -4, 40, 3, -4, 0}, 41},
        {"vertical ray, station below", {3, -4, 0, 3, -4, 25}, 26},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const endpoints& e = c.e;
        float ts, t;
        straight_line(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, ts);
        const ray_t straight = ray;
        trace_bending(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, t);
        EXPECT_EQ(ray.nodes, c.nodes);
        // Unbent rays: the straight time itself when no bending was tried,
        // else the sum of the last sweep's piece times (the same segments
        // summed in groups).
        if (length(e) <= locate.ds_part_min / 2.0f) {
            EXPECT_EQ(t, ts);
        } else {
            EXPECT_NEAR(t, ts, const_time_tol * ts);
        }
        for (int i = 1; i <= ray.nodes; ++i) {
            EXPECT_EQ(ray.xray(i), straight.xray(i));
            EXPECT_EQ(ray.zray(i), straight.zray(i));
        }
        if (e.xs == e.xr && e.ys == e.yr && e.zs != e.zr) {
            // Exact vertical time: |ln(v2/v1)| / g.
            const double texact = std::abs(std::log(m.v(e.zr) / m.v(e.zs))) / m.g;
            EXPECT_NEAR(t, texact, straight_time_tol * texact);
        }
        if (length(e) == 0.0) {
            EXPECT_EQ(t, 0.0f);
        }
    }
}

// A vertical ray through a model with lateral anomalies: its pieces cannot be
// bent horizontally (undefined direction), the vertical bend moves it in x,
// and no velocity is asked at an undefined point.
TEST_F(Bending, VerticalRayInThreeDimensionalModel) {
    load_medium({6.0, 0.0});
    mod_3d_t& g = mod_3d;
    g.nxx = 11, g.nyy = 11, g.nzz = 11;
    g.xx1 = -50, g.dxx = 10, g.yy1 = -50, g.dyy = 10, g.zz1 = -10, g.dzz = 10;
    g.allocate();
    // Faster towards negative x: a bend toward -x pays.
    for (int iz = 1; iz <= g.nzz; ++iz)
        for (int iy = 1; iy <= g.nyy; ++iy)
            for (int ix = 1; ix <= g.nxx; ++ix) g.dv_3d(1, ix, iy, iz) = -0.04f * (g.xx1 + (ix - 1) * g.dxx);
    float t = 0, ts = 0;
    run_result r = run_in(".", [&] {
        straight_line(0, 0, 60, 0, 0, 0, 1, ts);
        trace_bending(0, 0, 60, 0, 0, 0, 1, t);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::isfinite(t));
    EXPECT_LT(t, ts);
    for (int i = 2; i < ray.nodes; ++i) {
        EXPECT_LE(ray.xray(i), 0.0f);
        EXPECT_EQ(ray.yray(i), 0.0f);  // never bent horizontally
    }
    EXPECT_LT(ray.xray((ray.nodes + 1) / 2), -0.1f);
}

TEST_F(Bending, PiecesAndBendDirections) {
    load_medium({5.0, 0.0});
    // A ray along +x at depth 10, nodes every km from x = 0 to 8.
    float t;
    straight_line(0, 0, 10, 8, 0, 10, 1, t);
    ASSERT_EQ(ray.nodes, 9);
    struct row {
        float part1, part2;
        int first, last;  // expected node numbers
    };
    const row rows[] = {
        {0.0f, 1.0f, 1, 9},
        {0.0625f, 0.5f, 2, 5},  // 0.5 km lies between nodes 1 and 2: the later one
        {0.3f, 0.32f, 3, 4},    // 2.4 -> node 3, 2.56 -> node 4
        {0.3f, 0.31f, 3, 3},    // one node
    };
    for (row c : rows) {
        SCOPED_TRACE(std::to_string(c.part1) + ".." + std::to_string(c.part2));
        part_ray(c.part1, c.part2);
        ASSERT_EQ(ray_bending.nrpart, c.last - c.first + 1);
        EXPECT_EQ(ray_bending.kod_part(1), c.first);
        EXPECT_EQ(ray_bending.xpart(1), ray.xray(c.first));
        EXPECT_EQ(ray_bending.spart(1), static_cast<float>(c.first - 1));
    }
    // A piece of one node has time 0 and is never bent.
    float tz, th;
    part_bending_z(1, 1.0f, tz);
    part_bending_hor(1, 1.0f, th);
    EXPECT_EQ(tz, 0.0f);
    EXPECT_EQ(th, 0.0f);

    // Whole ray: a positive vertical amplitude moves the middle down by the
    // amplitude, a positive horizontal one to the right of the direction of
    // travel (+x, so towards -y); ends stay.
    part_ray(0.0f, 1.0f);
    part_bending_z(1, 2.0f, tz);
    EXPECT_NEAR(ray_bending.dzray(5), 2.0f, 1e-6f);
    EXPECT_NEAR(ray_bending.dxray(5), 0.0f, 1e-6f);
    EXPECT_NEAR(ray_bending.dzray(3), 2.0f * (1.0f - 4.0f / 16.0f), 1e-6f);
    EXPECT_EQ(ray_bending.dzray(1), 0.0f);
    EXPECT_EQ(ray_bending.dzray(9), 0.0f);
    EXPECT_GT(tz, t);
    part_bending_hor(1, 2.0f, th);
    EXPECT_NEAR(ray_bending.dyray(5), -2.0f, 1e-6f);
    EXPECT_EQ(ray_bending.dzray(5), 0.0f);
    EXPECT_EQ(ray_bending.dyray(9), 0.0f);
    // Amplitudes below 1e-6 km displace nothing.
    part_bending_z(1, 0.9e-6f, tz);
    EXPECT_EQ(ray_bending.dzray(5), 0.0f);
    EXPECT_EQ(tz, t);

    // A vertical piece: the vertical bend moves it toward -x; a horizontal
    // bend has no direction and is refused without evaluating anything.
    straight_line(0, 0, 0, 0, 0, 8, 1, t);
    part_ray(0.0f, 1.0f);
    part_bending_z(1, 1.0f, tz);
    EXPECT_NEAR(ray_bending.dxray(5), -1.0f, 1e-6f);
    EXPECT_NEAR(ray_bending.dzray(5), 0.0f, 1e-6f);
    part_bending_hor(1, 1.0f, th);
    EXPECT_EQ(th, std::numeric_limits<float>::infinity());

    // Coincident neighbours of an inner node: the vertical bend is refused.
    ray.nodes = 3;
    for (int i = 1; i <= 3; ++i) ray.yray(i) = ray.zray(i) = 1.0f;
    ray.xray(1) = ray.xray(3) = 1.0f;
    ray.xray(2) = 2.0f;
    part_ray(0.0f, 1.0f);
    ASSERT_EQ(ray_bending.nrpart, 3);
    part_bending_z(1, 1.0f, tz);
    EXPECT_EQ(tz, std::numeric_limits<float>::infinity());
}

TEST_F(Bending, NodeCountAndSpacingOfTheStraightRay) {
    load_medium({5.0, 0.0});
    struct row {
        float len, ds_ini;
        int nodes;
        float spacing;
    };
    const row rows[] = {{2500.0f, 1.0f, 626, 4.0f},
                        {999.5f, 1.0f, 1000, 999.5f / 999.0f},
                        {1000.0f, 1.0f, 501, 2.0f},
                        {10.0f, 3.0f, 4, 10.0f / 3.0f},
                        {0.5f, 1.0f, 2, 0.5f}};
    for (row c : rows) {
        SCOPED_TRACE(std::to_string(c.len));
        locate.ds_ini = c.ds_ini;
        float t;
        straight_line(0, 0, 0, c.len, 0, 0, 1, t);
        EXPECT_EQ(ray.nodes, c.nodes);
        EXPECT_NEAR(ray.xray(2) - ray.xray(1), c.spacing, 1e-4f);
        EXPECT_NEAR(t, c.len / 5.0f, 1e-5f * c.len);
    }
}

// More pieces than any fixed table would hold: a 60 km ray cut at 0.05 km
// needs 1200 piece times.
TEST_F(Bending, ManyPiecesInConstantVelocity) {
    load_medium({6.0, 0.0});
    set_tracer(1.0f, 0.05f, 0.001f, 0.0f);
    float t;
    trace_bending(0, 0, 10, 60, 0, 10, 1, t);
    EXPECT_NEAR(t, 10.0f, const_time_tol * 10.0);
    EXPECT_EQ(ray.nodes, 61);
}
