// Whole runs of seed_by_lookup on 2000 events with P and S picks at 40
// stations, in a temporary work tree; the figure that matters is events per
// second.
#include <benchmark/benchmark.h>

#include <random>

#include "location_area.hpp"

namespace {

void BM_seed_by_lookup(benchmark::State& state) {
    const int nevents = static_cast<int>(state.range(0));
    work_tree t;
    location_area a = location_area::standard(7, 50.0f);
    a.stations.resize(40);
    a.sources.clear();
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> xy(-40.0f, 40.0f), z(2.0f, 25.0f), dt(-0.5f, 0.5f);
    for (int i = 0; i < nevents; ++i) a.sources.push_back({xy(gen), xy(gen), z(gen), dt(gen)});
    a.lay_out(t, true);
    if (t.run("ray_sweep_1d").status != 0) state.SkipWithError("ray_sweep_1d failed");
    for (auto _ : state) {
        run_result r = t.run("seed_by_lookup");
        if (r.status != 0) state.SkipWithError("seed_by_lookup failed");
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(nevents), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_seed_by_lookup)->Arg(2000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
