// Speed of dv_1_grid_v, the innermost call of the result drawings (per map
// node, level, phase and orientation), on a node model of the size the node
// placement makes: 80 levels of 80 columns 2.5 km apart with a parameter node
// every 2 km of depth, sampled on a 200 x 200 map at one depth with the
// usual reach of 15 km; against the same model searched by scans over every
// node of a level (the columns marked out of order).
#include <benchmark/benchmark.h>

#include <vector>

#include "io/params.hpp"
#include "models/node_model.hpp"

namespace {

grid_t make_model() {
    grid_t g;
    g.cosal = 0.9396926f;  // 20 degrees
    g.sinal = 0.34202015f;
    const int nlev = 80, ncol = 80, nz = 31;
    g.nlevgr = nlev;
    int np = 0;
    for (int l = 0; l < nlev; ++l) {
        g.ylev.push_back(-100.0f + 2.5f * (static_cast<float>(l) + 0.5f));
        std::vector<float> xs, zs;
        std::vector<int> ps;
        for (int c = 0; c < ncol; ++c)
            for (int k = 0; k < nz; ++k) {
                xs.push_back(-100.0f + 2.5f * (static_cast<float>(c) + 0.5f));
                zs.push_back(-2.0f + 2.0f * static_cast<float>(k));
                const bool param = k > 0 && k + 1 < nz && (c + k + l) % 5 != 0;  // a few fixed nodes
                ps.push_back(param ? ++np : 0);
            }
        g.ntop.push_back(static_cast<int>(xs.size()));
        g.xtop.push_back(xs);
        g.ztop.push_back(zs);
        g.n_pop.push_back(ps);
    }
    g.nobr = np;
    g.dv_mod.assign(static_cast<size_t>(np), 0.1f);
    g.vab_mod.assign(static_cast<size_t>(np), 6.0f);
    index_node_model(g);
    return g;
}

void set_records() {
    general.key_ft1_xy2 = 2;
    grid_param.xlim1 = -100.0f, grid_param.xlim2 = 100.0f, grid_param.dxpl = 2.5f;
    grid_param.ylim1 = -100.0f, grid_param.ylim2 = 100.0f, grid_param.dypl = 2.5f;
    grid_param.zlim1 = -2.0f, grid_param.zlim2 = 58.0f;
}

void run_map(benchmark::State& state, const grid_t& g) {
    set_records();
    float sink = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i)
            for (int j = 0; j < 200; ++j) {
                float dv, w;
                dv_1_grid_v(g, -99.5f + static_cast<float>(i), -99.5f + static_cast<float>(j), 20.3f, 15.0f, dv, w);
                sink += dv * w;
            }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * 200 * 200);
}

void BM_dv_1_grid_v(benchmark::State& state) {
    static const grid_t g = make_model();
    run_map(state, g);
}

void BM_dv_1_grid_v_scan(benchmark::State& state) {
    static const grid_t g = [] {
        grid_t m = make_model();
        for (grid_t::level_columns& c : m.cols) {
            c.ordered = false;
            c.zsorted.assign(c.zsorted.size(), 0);
        }
        return m;
    }();
    run_map(state, g);
}

}  // namespace

BENCHMARK(BM_dv_1_grid_v)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dv_1_grid_v_scan)->Unit(benchmark::kMillisecond);
