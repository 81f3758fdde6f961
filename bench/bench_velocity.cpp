// Speed of velocity(), the innermost call of ray tracing, in a 3-D model of
// 100 x 100 x 40 nodes over a reference model of 60 depth records, against
// the straightforward form with forward scans over depth intervals and cells;
// and of the 3-D anomaly alone against the form that looks up every axis
// with the full cell rule and divides on every edge.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/unit/plain_forms.hpp"
#include "geometry/frame.hpp"
#include "geometry/grid_cell.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"

namespace {

struct point {
    float x, y, z;
};

// Loads the models once and returns a fixed set of points inside the grid.
const std::vector<point>& setup() {
    static std::vector<point> pts = [] {
        general.key_1ref_2syn = 1;
        general.key_flat1 = 2;
        reset_refmod();
        for (int i = 1; i <= 60; ++i) {
            refmod.zref(i) = -3.0f + 2.5f * static_cast<float>(i - 1);
            refmod.vref(i, 1) = 4.5f + 0.06f * static_cast<float>(i);
            refmod.vref(i, 2) = refmod.vref(i, 1) / 1.75f;
        }
        refmod.nrefmod = 60;
        reset_mod_3d();
        mod_3d.nxx = 100;
        mod_3d.nyy = 100;
        mod_3d.nzz = 40;
        mod_3d.xx1 = -99.0f;
        mod_3d.yy1 = -99.0f;
        mod_3d.zz1 = -3.0f;
        mod_3d.dxx = mod_3d.dyy = 2.0f;
        mod_3d.dzz = 1.5f;
        mod_3d.allocate();
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dv(-0.4f, 0.4f);
        for (float& v : mod_3d.dv) v = dv(gen);
        std::uniform_real_distribution<float> xy(-98.0f, 98.0f), z(-2.0f, 55.0f);
        std::vector<point> p(4096);
        for (point& q : p) q = {xy(gen), xy(gen), z(gen)};
        // The second half: 8 rays of 256 nodes each, as a ray tracer asks.
        for (int r = 0; r < 8; ++r) {
            point a{xy(gen), xy(gen), z(gen)}, b{xy(gen), xy(gen), z(gen)};
            for (int k = 0; k < 256; ++k) {
                float s = static_cast<float>(k) / 255.0f;
                p[2048 + static_cast<size_t>(r) * 256 + static_cast<size_t>(k)] = {
                    a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
            }
        }
        return p;
    }();
    return pts;
}

// state.range(0): 0 scattered points (a cache miss per call), 1 points
// along rays.
void BM_velocity(benchmark::State& state) {
    const std::vector<point>& pts = setup();
    const size_t base = state.range(0) ? 2048 : 0;
    size_t i = 0;
    for (auto _ : state) {
        const point& p = pts[base + (i++ & 2047)];
        benchmark::DoNotOptimize(velocity(p.x, p.y, p.z, 1 + static_cast<int>(i & 1)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_velocity)->Arg(0)->Arg(1);

void BM_velocity_straightforward(benchmark::State& state) {
    const std::vector<point>& pts = setup();
    const size_t base = state.range(0) ? 2048 : 0;
    size_t i = 0;
    for (auto _ : state) {
        const point& p = pts[base + (i++ & 2047)];
        const int ips = 1 + static_cast<int>(i & 1);
        const float depth = sph_flat(general.key_flat1, p.x, p.y, p.z);
        benchmark::DoNotOptimize(real_velocity(plain_vrefmod(depth, ips), 0.0f, plain_anom_3d(p.x, p.y, p.z, ips)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_velocity_straightforward)->Arg(0)->Arg(1);

// The 3-D anomaly as evaluated before the cell guess: the full cell rule
// (a division and the correcting scans) on each axis, and the node
// coordinates and seven quotients computed afresh.
float full_rule_anom_3d(float xxx, float yyy, float zzz, int ips) {
    const mod_3d_t& m = mod_3d;
    const float xx2 = m.xx1 + static_cast<float>(m.nxx - 1) * m.dxx;
    const float yy2 = m.yy1 + static_cast<float>(m.nyy - 1) * m.dyy;
    const float zz2 = m.zz1 + static_cast<float>(m.nzz - 1) * m.dzz;
    if ((xxx - m.xx1) * (xxx - xx2) >= 0.0f || (yyy - m.yy1) * (yyy - yy2) >= 0.0f ||
        (zzz - m.zz1) * (zzz - zz2) >= 0.0f)
        return 0.0f;
    const int ix = cell_holding(xxx, m.xx1, m.dxx, m.nxx - 1) + 1;
    const int iy = cell_holding(yyy, m.yy1, m.dyy, m.nyy - 1) + 1;
    const int iz = cell_holding(zzz, m.zz1, m.dzz, m.nzz - 1) + 1;
    const float x1 = m.xx1 + static_cast<float>(ix - 1) * m.dxx, x2 = m.xx1 + static_cast<float>(ix) * m.dxx;
    const float y1 = m.yy1 + static_cast<float>(iy - 1) * m.dyy, y2 = m.yy1 + static_cast<float>(iy) * m.dyy;
    const float z1 = m.zz1 + static_cast<float>(iz - 1) * m.dzz, z2 = m.zz1 + static_cast<float>(iz) * m.dzz;
    const size_t sx = 1, sy = static_cast<size_t>(m.nxx), sz = sy * static_cast<size_t>(m.nyy);
    const float* c = m.dv.data() + m.index(ips, ix, iy, iz);
    auto along_x = [&](size_t off) {
        const float c0 = c[off], c1 = c[off + sx];
        return c0 + (xxx - x1) * ((c0 - c1) / (x1 - x2));
    };
    const float a00 = along_x(0), a01 = along_x(sz), a10 = along_x(sy), a11 = along_x(sy + sz);
    const float b0 = a00 + (zzz - z1) * ((a00 - a01) / (z1 - z2));
    const float b1 = a10 + (zzz - z1) * ((a10 - a11) / (z1 - z2));
    return b0 + (yyy - y1) * ((b0 - b1) / (y1 - y2));
}

// The 3-D anomaly alone, at the points of BM_velocity.
template <float (*anom)(float, float, float, int)>
void BM_anom_3d(benchmark::State& state) {
    const std::vector<point>& pts = setup();
    const size_t base = state.range(0) ? 2048 : 0;
    size_t i = 0;
    for (auto _ : state) {
        const point& p = pts[base + (i++ & 2047)];
        benchmark::DoNotOptimize(anom(p.x, p.y, p.z, 1 + static_cast<int>(i & 1)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_anom_3d<anom_3d_xyz_lin_v>)->Name("BM_anom_3d")->Arg(0)->Arg(1);
BENCHMARK(BM_anom_3d<full_rule_anom_3d>)->Name("BM_anom_3d_full_rule")->Arg(0)->Arg(1);

// The 3-D anomaly of the midpoints of a trial bend: runs of 32 points along
// the rays at a time, as the bending tracer asks for them (time per point).
void BM_anom_3d_many(benchmark::State& state) {
    const std::vector<point>& pts = setup();
    constexpr int run = 32;
    std::vector<float> x(2048), y(2048), z(2048), dv(run);
    for (size_t k = 0; k < 2048; ++k) x[k] = pts[2048 + k].x, y[k] = pts[2048 + k].y, z[k] = pts[2048 + k].z;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k0 = (i * run) & 2047;
        anom_3d_many(x.data() + k0, y.data() + k0, z.data() + k0, run, 1 + static_cast<int>(i & 1), dv.data());
        benchmark::DoNotOptimize(dv.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * run);
}
BENCHMARK(BM_anom_3d_many);

}  // namespace
