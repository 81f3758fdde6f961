// Speed of the bending ray tracer: rays per second for source-station
// distances of 20, 80 and 200 km, in a 1-D gradient model, in a 3-D
// anomaly model of 100 x 100 x 40 nodes on top of it, and in a layered
// crust with a Moho jump (the example area's reference model), where the
// reference model changes interval along the ray.
#include <benchmark/benchmark.h>

#include <cmath>

#include "rays/bending.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "models/refmod.hpp"

namespace {

enum class model_kind { gradient, three_d, layered };

void setup_models(model_kind kind) {
    reset_param_records();
    reset_refmod();
    reset_mod_3d();
    general.key_1ref_2syn = 1;
    general.key_flat1 = 1;
    locate.ds_ini = 1.0f;
    locate.ds_part_min = 5.0f;
    locate.bend_min0 = 0.05f;
    locate.bend_max0 = 1.0f;
    // v = 5 + 0.05 z (P), Vp/Vs 1.75.
    refmod.nrefmod = 2;
    refmod.zref(1) = -100.0f;
    refmod.zref(2) = 800.0f;
    for (int i = 1; i <= 2; ++i) {
        refmod.vref(i, 1) = 5.0f + 0.05f * refmod.zref(i);
        refmod.vref(i, 2) = refmod.vref(i, 1) / 1.75f;
    }
    if (kind == model_kind::layered) {
        const float layers[][3] = {{0.0f, 4.9f, 2.8f},   {4.0f, 5.6f, 3.22f},  {12.0f, 6.05f, 3.48f},
                                   {22.0f, 6.45f, 3.7f}, {34.0f, 6.85f, 3.93f}, {34.0f, 7.85f, 4.49f},
                                   {80.0f, 8.05f, 4.6f}, {400.0f, 8.9f, 4.9f}};
        refmod.nrefmod = 8;
        for (int i = 1; i <= 8; ++i) {
            refmod.zref(i) = layers[i - 1][0];
            refmod.vref(i, 1) = layers[i - 1][1];
            refmod.vref(i, 2) = layers[i - 1][2];
        }
    }
    if (kind != model_kind::three_d) return;
    mod_3d_t& m = mod_3d;
    m.nxx = 100, m.nyy = 100, m.nzz = 40;
    m.xx1 = -198.0f, m.dxx = 4.0f;
    m.yy1 = -198.0f, m.dyy = 4.0f;
    m.zz1 = -10.0f, m.dzz = 2.0f;
    m.allocate();
    for (int ips = 1; ips <= 2; ++ips)
        for (int iz = 1; iz <= m.nzz; ++iz)
            for (int iy = 1; iy <= m.nyy; ++iy)
                for (int ix = 1; ix <= m.nxx; ++ix)
                    m.dv_3d(ips, ix, iy, iz) = 0.3f * std::sin(0.09f * static_cast<float>(ix)) *
                                               std::cos(0.07f * static_cast<float>(iy)) *
                                               std::sin(0.2f * static_cast<float>(iz));
}

// Source at 15 km depth, station at the surface, distance range(0) km along
// a diagonal.
void trace(benchmark::State& state, model_kind kind) {
    setup_models(kind);
    const float d = static_cast<float>(state.range(0)) / std::sqrt(2.0f);
    float t = 0.0f;
    for (auto _ : state) {
        trace_bending(-d / 2.0f, -d / 2.0f, 15.0f, d / 2.0f, d / 2.0f, 0.0f, 1, t);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["nodes"] = ray.nodes;
    state.counters["time_s"] = t;
}

void BM_trace_bending_1d_gradient(benchmark::State& state) { trace(state, model_kind::gradient); }
void BM_trace_bending_3d_model(benchmark::State& state) { trace(state, model_kind::three_d); }
void BM_trace_bending_layered(benchmark::State& state) { trace(state, model_kind::layered); }

}  // namespace

BENCHMARK(BM_trace_bending_1d_gradient)->Arg(20)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trace_bending_3d_model)->Arg(20)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trace_bending_layered)->Arg(20)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond);
