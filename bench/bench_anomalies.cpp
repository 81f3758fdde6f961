// Synthetic patterns per evaluation: the 3-D checkerboard with the direct
// period index against a forward scan of the periods, and the vertical
// checkerboard with its section ends kept against converting them on every
// call.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "models/anomalies.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"

namespace {

int scan_cell(float u, float s1, float d, float d1, int kmax) {
    float u1 = 0.0f;
    int k = 1;
    for (; k <= kmax; ++k) {
        u1 = s1 + static_cast<float>(k - 1) * d;
        if ((u - u1) * (u - (s1 + static_cast<float>(k) * d)) <= 0.0f) break;
    }
    if (k > kmax) k = kmax;
    return u >= u1 + d1 ? 0 : k;
}

// A fine board: 1 km periods over 0..1000 km on x and y, 0..50 km in depth.
void set_fine_board() {
    reset_anomaly_records();
    hor_checkerboard_t& b = hor_checkerboard;
    b.amp(1) = 5.0f;
    b.xbr2(1) = b.ybr2(1) = 1000.0f;
    b.zbr2(1) = 50.0f;
    b.dxbr1(1) = b.dybr1(1) = b.dzbr1(1) = 0.8f;
    b.dxbr2(1) = b.dybr2(1) = b.dzbr2(1) = 0.2f;
}

std::vector<float> points(int n, float lo, float hi) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = u(gen);
    return v;
}

void BM_dv_board_direct(benchmark::State& st) {
    set_fine_board();
    const std::vector<float> p = points(4096, 0.0f, 1000.0f);
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(dv_board(p[i & 4095], p[(i + 7) & 4095], p[(i + 13) & 4095] * 0.05f, 1));
        ++i;
    }
}
BENCHMARK(BM_dv_board_direct);

void BM_dv_board_scan(benchmark::State& st) {
    set_fine_board();
    const hor_checkerboard_t& b = hor_checkerboard;
    const std::vector<float> p = points(4096, 0.0f, 1000.0f);
    size_t i = 0;
    for (auto _ : st) {
        const int ix = scan_cell(p[i & 4095], 0.0f, 1.0f, b.dxbr1(1), 1000);
        const int iy = scan_cell(p[(i + 7) & 4095], 0.0f, 1.0f, b.dybr1(1), 1000);
        const int iz = scan_cell(p[(i + 13) & 4095] * 0.05f, 0.0f, 1.0f, b.dzbr1(1), 1000);
        benchmark::DoNotOptimize(ix * iy * iz);
        ++i;
    }
}
BENCHMARK(BM_dv_board_scan);

// Ten sections at various azimuths through the centre.
void set_sections() {
    reset_param_records();
    reset_anomaly_records();
    center.fi0 = 20.0f;
    center.tet0 = 45.0f;
    ver_checkerboard_t& b = ver_checkerboard;
    b.nprof = 10;
    for (int ipr = 1; ipr <= 10; ++ipr) {
        const float a = 0.3f * static_cast<float>(ipr);
        b.fia(ipr) = 20.0f - a;
        b.teta(ipr) = 44.0f;
        b.fib(ipr) = 20.0f + a;
        b.tetb(ipr) = 46.0f;
        b.ybr1(ipr) = -20.0f;
        b.ybr2(ipr) = 20.0f;
        b.amp(ipr, 1) = 3.0f;
        b.xbr2(ipr, 1) = 250.0f;
        b.dxbr1(ipr, 1) = 20.0f;
        b.dxbr2(ipr, 1) = 5.0f;
        b.zbr2(ipr, 1) = 40.0f;
        b.dzbr1(ipr, 1) = 10.0f;
    }
}

void BM_vert_brd(benchmark::State& st) {
    set_sections();
    const std::vector<float> p = points(4096, -100.0f, 100.0f);
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(vert_brd(p[i & 4095], p[(i + 7) & 4095], 20.0f, 1));
        ++i;
    }
}
BENCHMARK(BM_vert_brd);

// The cost the kept ends save: two conversions per section and call.
void BM_section_end_conversions(benchmark::State& st) {
    set_sections();
    const ver_checkerboard_t& b = ver_checkerboard;
    for (auto _ : st) {
        for (int ipr = 1; ipr <= b.nprof; ++ipr) {
            float x, y, z;
            sfdec(b.fia(ipr), b.teta(ipr), 0.0f, x, y, z, center.fi0, center.tet0);
            benchmark::DoNotOptimize(x + y);
            sfdec(b.fib(ipr), b.tetb(ipr), 0.0f, x, y, z, center.fi0, center.tet0);
            benchmark::DoNotOptimize(x + y);
        }
    }
}
BENCHMARK(BM_section_end_conversions);

}  // namespace
