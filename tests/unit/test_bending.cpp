#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rays/bending.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "records.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"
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
        reset_all_records();
        general.key_1ref_2syn = 1;
        general.key_flat1 = 1;
        set_tracer(1.0f, 5.0f, 0.05f, 1.0f);
    }
    void TearDown() override {
        reset_all_records();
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
        // Unbent rays: the time along the straight ray, whether bending was
        // tried or not.
        EXPECT_EQ(t, ts);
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

TEST_F(Bending, StraightPathTimesAreTheStraightLineTimes) {
    // The straight path of one geometry for both phases gives straight_line's
    // times bit for bit, and leaves the current ray as it was: layered and
    // curved models, rays of every length, coincident ends and vertical rays.
    struct row {
        const char* name;
        int key_flat1;
        float ds_ini;
        float x1, y1, z1, x2, y2, z2;
    };
    const row rows[] = {
        {"oblique, flat", 1, 1.0f, -40.0f, 12.0f, 18.0f, 35.0f, -20.0f, -1.2f},
        {"oblique, curved", 2, 1.0f, -40.0f, 12.0f, 18.0f, 35.0f, -20.0f, -1.2f},
        {"spacing doubled", 2, 0.1f, -120.0f, 3.0f, 30.0f, 110.0f, 9.0f, 0.0f},
        {"vertical through the layers", 1, 0.7f, 5.0f, 5.0f, 40.0f, 5.0f, 5.0f, -0.5f},
        {"shorter than a step", 2, 1.0f, 1.0f, 1.0f, 3.0f, 1.3f, 1.2f, 3.1f},
        {"coincident ends", 1, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f},
    };
    reset_refmod();
    const float recs[][3] = {{-3.0f, 4.5f, 2.6f}, {2.0f, 5.2f, 3.0f},   {12.0f, 6.0f, 3.5f},
                             {12.0f, 6.3f, 3.6f}, {25.0f, 6.6f, 3.8f}, {80.0f, 8.1f, 4.6f}};
    for (const auto& r : recs) {
        ++refmod.nrefmod;
        refmod.zref(refmod.nrefmod) = r[0];
        refmod.vref(refmod.nrefmod, 1) = r[1];
        refmod.vref(refmod.nrefmod, 2) = r[2];
    }
    static straight_path p;
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        general.key_flat1 = c.key_flat1;
        locate.ds_ini = c.ds_ini;
        trace_straight_path(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, p);
        for (int ips = 1; ips <= 2; ++ips) {
            float t;
            straight_line(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, ips, t);
            EXPECT_EQ(p.segments, ray.nodes - 1);
            ray.nodes = -7;  // a path time must not touch the current ray
            EXPECT_EQ(straight_path_time(p, ips), t) << ips;
            EXPECT_EQ(ray.nodes, -7);
        }
    }
}

// More pieces than nodes: a 60 km ray of 61 nodes cut at 0.05 km into up to
// 1200 pieces, most of them of one node.
TEST_F(Bending, ManyPiecesInConstantVelocity) {
    load_medium({6.0, 0.0});
    set_tracer(1.0f, 0.05f, 0.001f, 0.0f);
    float t;
    trace_bending(0, 0, 10, 60, 0, 10, 1, t);
    EXPECT_NEAR(t, 10.0f, const_time_tol * 10.0);
    EXPECT_EQ(ray.nodes, 61);
}

namespace {

// The tracer written out step by step, without the caches of the library
// (arc lengths recomputed and nearest nodes scanned on every cut, bend
// directions recomputed on every trial): the library must give the same
// nodes and the same time, bit for bit.
struct literal_tracer {
    int nodes = 0;
    std::vector<float> x, y, z;           // current ray
    std::vector<float> bx, by, bz;        // best ray
    std::vector<float> px, py, pz, ps;    // piece
    std::vector<int> kod;
    std::vector<float> dx, dy, dz;
    int ips = 1;

    static float chain(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c, int n,
                       int ips) {
        float t = 0.0f;
        for (int k = 0; k + 1 < n; ++k) {
            const float ex = a[k + 1] - a[k], ey = b[k + 1] - b[k], ez = c[k + 1] - c[k];
            const float ds = std::sqrt(ex * ex + ey * ey + ez * ez);
            t = t + ds / velocity((a[k] + a[k + 1]) / 2.0f, (b[k] + b[k + 1]) / 2.0f, (c[k] + c[k + 1]) / 2.0f, ips);
        }
        return t;
    }
    void part(float p1, float p2) {
        std::vector<float> s(nodes);
        s[0] = 0.0f;
        for (int i = 0; i + 1 < nodes; ++i) {
            const float ex = x[i + 1] - x[i], ey = y[i + 1] - y[i], ez = z[i + 1] - z[i];
            s[i + 1] = s[i] + std::sqrt(ex * ex + ey * ey + ez * ez);
        }
        auto nearest = [&](float target) {
            float dmin = 9999.0f;
            int best = 0;
            for (int i = 0; i < nodes; ++i)
                if (std::abs(s[i] - target) <= dmin) dmin = std::abs(s[i] - target), best = i;
            return best;
        };
        const int na = nearest(p1 * s[nodes - 1]), nb = nearest(p2 * s[nodes - 1]);
        const int n = nb - na + 1;
        px.assign(x.begin() + na, x.begin() + na + n);
        py.assign(y.begin() + na, y.begin() + na + n);
        pz.assign(z.begin() + na, z.begin() + na + n);
        ps.assign(s.begin() + na, s.begin() + na + n);
        kod.resize(n);
        for (int k = 0; k < n; ++k) kod[k] = na + k;
    }
    float bend(float val, bool vertical) {
        const int n = static_cast<int>(px.size());
        dx.assign(n, 0.0f), dy.assign(n, 0.0f), dz.assign(n, 0.0f);
        float hs = 0.0f;
        for (int k = 1; k < n; ++k) hs = hs + (ps[k] - ps[k - 1]);
        const float h = hs / 2.0f;
        float s = -h;
        if (std::abs(val) >= 0.000001f) {
            float cb = 0, sb = 0;
            if (!vertical) {
                const float dh = std::sqrt((px[0] - px[n - 1]) * (px[0] - px[n - 1]) +
                                           (py[0] - py[n - 1]) * (py[0] - py[n - 1]));
                cb = (px[0] - px[n - 1]) / dh, sb = (py[0] - py[n - 1]) / dh;
            }
            for (int k = 1; k + 1 < n; ++k) {
                s = s + (ps[k] - ps[k - 1]);
                const float d = val * (1.0f - s * s / (h * h));
                if (vertical) {
                    const float dh = std::sqrt((px[k + 1] - px[k - 1]) * (px[k + 1] - px[k - 1]) +
                                               (py[k + 1] - py[k - 1]) * (py[k + 1] - py[k - 1]));
                    const float dist = std::sqrt(dh * dh + (pz[k + 1] - pz[k - 1]) * (pz[k + 1] - pz[k - 1]));
                    const float cosa = dh / dist;
                    float cosb = 1, sinb = 0, sina = 1;
                    if (!(dh < 0.0001f)) {
                        cosb = (px[k + 1] - px[k - 1]) / dh, sinb = (py[k + 1] - py[k - 1]) / dh;
                        sina = (pz[k + 1] - pz[k - 1]) / dist;
                    }
                    dx[k] = -d * sina * cosb, dy[k] = -d * sina * sinb, dz[k] = d * cosa;
                } else {
                    dx[k] = -d * sb, dy[k] = d * cb;
                }
            }
        }
        std::vector<float> qx(n), qy(n), qz(n);
        for (int k = 0; k < n; ++k) qx[k] = px[k] + dx[k], qy[k] = py[k] + dy[k], qz[k] = pz[k] + dz[k];
        return chain(qx, qy, qz, n, ips);
    }
    float trace(float xs, float ys, float zs, float xr, float yr, float zr) {
        float t;
        straight_line(xs, ys, zs, xr, yr, zr, ips, t);  // checked on its own by the other tests
        nodes = ray.nodes;
        x.assign(ray.xray.begin(), ray.xray.begin() + nodes);
        y.assign(ray.yray.begin(), ray.yray.begin() + nodes);
        z.assign(ray.zray.begin(), ray.zray.begin() + nodes);
        const float tot = std::sqrt((xs - xr) * (xs - xr) + (ys - yr) * (ys - yr) + (zs - zr) * (zs - zr));
        const int npart_max = int_best(tot / locate.ds_part_min);
        const float vb0 = locate.bend_min0 * static_cast<float>(npart_max);
        if (npart_max == 0) return t;
        float tmin = t;
        bx = x, by = y, bz = z;
        while (true) {
            part(0.0f, 1.0f);
            const float tt = bend(locate.bend_max0 / 10.0f, true);
            nodes = static_cast<int>(px.size());
            for (int k = 0; k < nodes; ++k) x[k] = px[k] + dx[k], y[k] = py[k] + dy[k], z[k] = pz[k] + dz[k];
            if (!(tt < tmin)) break;
            tmin = tt;
            bx = x, by = y, bz = z;
        }
        for (int np = 1; np <= npart_max; ++np) {
            x = bx, y = by, z = bz, nodes = static_cast<int>(bx.size());
            const float dp = 1.0f / static_cast<float>(np);
            for (int ip = 1; ip <= np; ++ip) {
                const float p1 = static_cast<float>(ip - 1) * dp, p2 = static_cast<float>(ip) * dp;
                part(p1, p2);
                tmin = bend(0.0f, false);
                for (bool vertical : {true, false}) {
                    for (float sign : vertical ? std::vector<float>{1, -1} : std::vector<float>{-1, 1}) {
                        const float a = sign * vb0 / static_cast<float>(np);
                        bool acc = false;
                        for (int ind = 1;; ++ind) {
                            const float tt = bend(static_cast<float>(ind) * a, vertical);
                            if (!(tt < tmin)) break;
                            tmin = tt, acc = true;
                            for (size_t k = 0; k < px.size(); ++k)
                                bx[kod[k]] = px[k] + dx[k], by[kod[k]] = py[k] + dy[k], bz[kod[k]] = pz[k] + dz[k];
                        }
                        if (acc) {
                            x = bx, y = by, z = bz;
                            part(p1, p2);
                            break;
                        }
                    }
                }
            }
        }
        // The time along the best ray.
        x = bx, y = by, z = bz;
        return chain(x, y, z, static_cast<int>(x.size()), ips);
    }
};

}  // namespace

TEST_F(Bending, SameResultAsTheStepByStepForm) {
    load_medium({5.0, 0.04});
    mod_3d_t& g = mod_3d;
    g.nxx = 21, g.nyy = 21, g.nzz = 9;
    g.xx1 = -100, g.dxx = 10, g.yy1 = -100, g.dyy = 10, g.zz1 = -10, g.dzz = 10;
    g.allocate();
    for (int iz = 1; iz <= g.nzz; ++iz)
        for (int iy = 1; iy <= g.nyy; ++iy)
            for (int ix = 1; ix <= g.nxx; ++ix)
                g.dv_3d(1, ix, iy, iz) = 0.4f * std::sin(0.7f * ix) * std::cos(0.5f * iy) * std::sin(0.9f * iz);
    const endpoints rows[] = {{0, 0, 10, 30, 5, 0},      {-50, 20, 25, 60, -40, 0}, {10, -80, 5, 10, 70, 0.2f},
                              {0, 0, 30, 3, 2, 0},        {-70, -70, 12, 70, 70, 0}};
    for (const endpoints& e : rows) {
        SCOPED_TRACE(describe(e));
        literal_tracer lit;
        const float tl = lit.trace(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr);
        float t;
        trace_bending(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, 1, t);
        EXPECT_EQ(t, tl);
        ASSERT_EQ(ray.nodes, static_cast<int>(lit.x.size()));
        int differ = 0;
        for (int i = 1; i <= ray.nodes; ++i)
            differ += ray.xray(i) != lit.x[i - 1] || ray.yray(i) != lit.y[i - 1] || ray.zray(i) != lit.z[i - 1];
        EXPECT_EQ(differ, 0);
    }
}

// The same comparison in a layered reference model with a velocity jump,
// filled in place (the tracer keeps no model state of its own): rays that
// cross several layers and the jump, S as well as P, the spherical depth,
// and sources with -0 coordinates (the source node is the one node that can
// hold a -0, which a zero displacement turns into +0).
TEST_F(Bending, SameResultAsTheStepByStepFormInLayers) {
    const float layers[][3] = {{0.0f, 4.9f, 2.8f},    {4.0f, 5.6f, 3.22f},  {12.0f, 6.05f, 3.48f},
                               {22.0f, 6.45f, 3.7f},  {34.0f, 6.85f, 3.93f}, {34.0f, 7.85f, 4.49f},
                               {80.0f, 8.05f, 4.6f}};
    refmod.nrefmod = 7;
    for (int i = 1; i <= 7; ++i) {
        refmod.zref(i) = layers[i - 1][0];
        refmod.vref(i, 1) = layers[i - 1][1];
        refmod.vref(i, 2) = layers[i - 1][2];
    }
    struct row {
        endpoints e;
        int ips;
        int key_flat1;
    };
    const row rows[] = {
        {{-0.0f, -0.0f, 10, 40, 25, 0}, 1, 1},     {{-0.0f, 12, -0.0f, 60, -0.0f, 0.5f}, 2, 1},
        {{0, 0, 30, 120, 40, -1.2f}, 1, 1},        {{-60, 30, 33, 70, -20, 0}, 2, 1},
        {{-0.0f, -0.0f, 28, 90, -50, 0}, 1, 2},    {{5, 5, 3, -45, 30, -0.8f}, 2, 2},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(describe(c.e) + " ips " + std::to_string(c.ips) + " key_flat1 " + std::to_string(c.key_flat1));
        general.key_flat1 = c.key_flat1;
        const endpoints& e = c.e;
        literal_tracer lit;
        lit.ips = c.ips;
        const float tl = lit.trace(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr);
        float t;
        trace_bending(e.xs, e.ys, e.zs, e.xr, e.yr, e.zr, c.ips, t);
        EXPECT_EQ(t, tl);
        ASSERT_EQ(ray.nodes, static_cast<int>(lit.x.size()));
        int differ = 0;
        for (int i = 1; i <= ray.nodes; ++i)
            differ += ray.xray(i) != lit.x[i - 1] || ray.yray(i) != lit.y[i - 1] || ray.zray(i) != lit.z[i - 1];
        EXPECT_EQ(differ, 0);
    }
}

// A sweep of source-station pairs through a layered crust with strong 3-D
// bodies (up to +-1.3 km/s, about 20 %): the returned time is, bit for bit,
// the time along the returned nodes (each segment's length over the velocity
// at its midpoint, summed in node order).  With 10 km pieces many bends change
// the ray's length enough that the next cut moves by a node; a time summed
// from piece times recorded before such a move would be a segment off.  A
// sample of the rays is checked against the step-by-step form as well.
TEST_F(Bending, ReturnedTimeIsTheTimeAlongTheReturnedRay) {
    const float layers[][3] = {{0.0f, 4.9f, 2.8f},   {4.0f, 5.6f, 3.22f},  {12.0f, 6.05f, 3.48f},
                               {22.0f, 6.45f, 3.7f}, {34.0f, 6.85f, 3.93f}, {34.0f, 7.85f, 4.49f},
                               {80.0f, 8.05f, 4.6f}, {400.0f, 8.9f, 4.9f}};
    refmod.nrefmod = 8;
    for (int i = 1; i <= 8; ++i) {
        refmod.zref(i) = layers[i - 1][0];
        refmod.vref(i, 1) = layers[i - 1][1];
        refmod.vref(i, 2) = layers[i - 1][2];
    }
    struct body {
        float x, y, z, sigma, dvp;  // centre and width (km), peak P anomaly (km/s)
    };
    const body bodies[] = {{-25, 20, 8, 10, 1.2f},  {28, -18, 12, 12, -1.3f}, {0, 30, 22, 9, -1.0f},
                           {-30, -35, 18, 8, 1.1f}, {40, 35, 6, 7, -1.2f}};
    mod_3d_t& g = mod_3d;
    g.nxx = 45, g.nyy = 45, g.nzz = 23;
    g.xx1 = -110, g.dxx = 5, g.yy1 = -110, g.dyy = 5, g.zz1 = -5, g.dzz = 2.5f;
    g.allocate();
    for (int iz = 1; iz <= g.nzz; ++iz)
        for (int iy = 1; iy <= g.nyy; ++iy)
            for (int ix = 1; ix <= g.nxx; ++ix) {
                const float x = g.xx1 + (ix - 1) * g.dxx, y = g.yy1 + (iy - 1) * g.dyy, z = g.zz1 + (iz - 1) * g.dzz;
                float p = 0.0f;
                for (const body& b : bodies)
                    p += b.dvp * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z)) /
                                          (2.0f * b.sigma * b.sigma));
                g.dv_3d(1, ix, iy, iz) = p;
                g.dv_3d(2, ix, iy, iz) = p / 1.75f;
            }
    set_tracer(1.0f, 10.0f, 0.05f, 1.0f);

    // Sources on a lattice of the crust, stations on the surface, all pairs
    // between 5 and 90 km apart, both phases.
    int rays = 0, differ = 0, unlike = 0;
    float worst = 0.0f;
    std::string first;
    for (int is = 0; is < 40; ++is) {
        const float xs = -45.0f + 10.0f * static_cast<float>(is % 10) + 0.37f * static_cast<float>(is);
        const float ys = -40.0f + 20.0f * static_cast<float>(is / 10) - 0.61f * static_cast<float>(is % 7);
        const float zs = 2.0f + 0.71f * static_cast<float>((is * 7) % 40);
        for (int ir = 0; ir < 36; ++ir) {
            const float xr = -50.0f + 20.0f * static_cast<float>(ir % 6) + 1.3f * static_cast<float>(ir % 5);
            const float yr = -50.0f + 20.0f * static_cast<float>(ir / 6) - 0.9f * static_cast<float>(ir % 4);
            const float zr = -0.1f * static_cast<float>(ir % 9);
            const float dist = std::hypot(xr - xs, yr - ys);
            if (dist < 5.0f || dist > 90.0f) continue;
            for (int ips = 1; ips <= 2; ++ips) {
                float t;
                trace_bending(xs, ys, zs, xr, yr, zr, ips, t);
                const std::vector<float> x(ray.xray.begin(), ray.xray.begin() + ray.nodes);
                const std::vector<float> y(ray.yray.begin(), ray.yray.begin() + ray.nodes);
                const std::vector<float> z(ray.zray.begin(), ray.zray.begin() + ray.nodes);
                const float along = literal_tracer::chain(x, y, z, ray.nodes, ips);
                // Every 32nd ray also against the step-by-step form.
                if (rays++ % 32 == 0) {
                    literal_tracer lit;
                    lit.ips = ips;
                    if (lit.trace(xs, ys, zs, xr, yr, zr) != t || lit.x != x || lit.y != y || lit.z != z) ++unlike;
                }
                if (t != along) {
                    ++differ;
                    worst = std::max(worst, std::abs(t - along));
                    if (first.empty())
                        first = describe({xs, ys, zs, xr, yr, zr}) + " ips " + std::to_string(ips) + ": " +
                                std::to_string(t) + " s returned, " + std::to_string(along) + " s along the ray";
                }
            }
        }
    }
    EXPECT_GT(rays, 2000);
    EXPECT_EQ(unlike, 0);
    EXPECT_EQ(differ, 0) << "of " << rays << " rays; largest difference " << worst << " s; first " << first;
}
