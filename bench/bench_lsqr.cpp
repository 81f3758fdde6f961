// Speed of the LSQR solver: iterations per second on a random sparse system
// of 200 000 rows, 20 000 columns and 4 000 000 stored entries (20 a row),
// and on a system laid out as the inversion lays it out (BM_pstomo_layered):
// 112 000 data rows of 75 to 85 rising node columns in a band of 6 000
// nodes, a station column and four source columns, then smoothing rows in
// both directions and damping rows; 9.1 M entries, a quarter of the 16-times
// example area.  Run with TOMO_THREADS=1 and 8 to compare the threads.  On
// more than one thread the solver multiplies the random system through a
// copy of its entries by columns and the inversion's system in its tiled
// layout (lsqr_layout_for); the runs of 10 iterations show what making the
// layout costs beside the iterations.
// With TOMO_LSQR_DUMP set to a path, the system is also written there (m, n,
// nz as 4-byte integers, then ncol, ncolrow, aaa and the right-hand side in
// native byte order) for bench/lsqr_scipy.py to time SciPy on the same system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/parallel.hpp"
#include "inversion/lsqr.hpp"

namespace {

// The layout the solver chooses on this run's thread count, as the label.
void label_layout(benchmark::State& state, int m, int n, const std::vector<int>& ncolrow,
                  const std::vector<int>& ncol) {
    const lsqr_layout l = lsqr_layout_for(m, n, ncolrow, ncol, work_threads());
    state.SetLabel(l == lsqr_layout::rows ? "rows" : l == lsqr_layout::tiled ? "tiled" : "columns");
}

struct big_system {
    static constexpr int m = 200000, n = 20000, per_row = 20;
    std::vector<int> ncol, ncolrow;
    std::vector<float> aaa, rhs;
    big_system() {
        std::mt19937 gen(12345);
        std::uniform_int_distribution<int> col(1, n);
        std::uniform_real_distribution<float> val(-1.0f, 1.0f);
        ncol.assign(m, per_row);
        ncolrow.resize(static_cast<size_t>(m) * per_row);
        aaa.resize(ncolrow.size());
        for (size_t k = 0; k < aaa.size(); ++k) {
            ncolrow[k] = col(gen);
            aaa[k] = val(gen);
        }
        rhs.resize(m);
        for (float& b : rhs) b = val(gen);
        if (const char* path = std::getenv("TOMO_LSQR_DUMP")) dump(path);
    }
    void dump(const char* path) const {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) return;
        const int head[3] = {m, n, static_cast<int>(aaa.size())};
        std::fwrite(head, sizeof(int), 3, f);
        std::fwrite(ncol.data(), sizeof(int), ncol.size(), f);
        std::fwrite(ncolrow.data(), sizeof(int), ncolrow.size(), f);
        std::fwrite(aaa.data(), sizeof(float), aaa.size(), f);
        std::fwrite(rhs.data(), sizeof(float), rhs.size(), f);
        std::fclose(f);
    }
};

void BM_pstomo(benchmark::State& state) {
    static big_system s;  // made once: pstomo puts back any entries it lays out anew
    const int itmax = static_cast<int>(state.range(0));
    std::vector<float> x(s.n), u(s.m), v(s.n), w(s.n);
    for (auto _ : state) {
        u = s.rhs;
        pstomo(s.m, s.n, x, u, v, w, itmax, static_cast<int>(s.aaa.size()), s.aaa, s.ncolrow, s.ncol);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * itmax);  // items = LSQR iterations
    label_layout(state, s.m, s.n, s.ncolrow, s.ncol);
}

// Rows as the inversion builds them (see the file's head).
struct layered_system {
    static constexpr int nodes = 6000, stations = 80, events = 1600, rays = 112000;
    static constexpr int n = nodes + stations + 4 * events;
    int m = 0;
    std::vector<int> ncol, ncolrow;
    std::vector<float> aaa, rhs;
    layered_system() {
        std::mt19937 gen(2468);
        std::uniform_int_distribution<int> start(1, nodes - 400), step(1, 9), length(75, 85), station(1, stations),
            event(1, events);
        std::uniform_real_distribution<float> val(-1.0f, 1.0f);
        auto entry = [&](int c, float a) {
            ncolrow.push_back(c);
            aaa.push_back(a);
        };
        for (int i = 0; i < rays; ++i) {
            const size_t first = aaa.size();
            const int len = length(gen);
            int c = start(gen);
            for (int k = 0; k < len && c <= nodes; ++k, c += step(gen)) entry(c, val(gen));
            entry(nodes + station(gen), 1.0f);
            const int e0 = nodes + stations + 4 * (event(gen) - 1);
            for (int q = 1; q <= 4; ++q) entry(e0 + q, val(gen));
            ncol.push_back(static_cast<int>(aaa.size() - first));
            rhs.push_back(val(gen));
        }
        std::uniform_int_distribution<int> node(1, nodes);
        for (int i = 0; i < 3 * nodes; ++i) {
            const int a = node(gen), b = a % 2 ? a + 1 : a - 1;  // neighbours, either way round
            if (b < 1 || b > nodes) continue;
            entry(a, 0.6f);
            entry(b, -0.6f);
            ncol.push_back(2);
            rhs.push_back(0.0f);
        }
        for (int j = 1; j <= nodes; ++j) {
            entry(j, 0.5f);
            ncol.push_back(1);
            rhs.push_back(0.0f);
        }
        m = static_cast<int>(ncol.size());
    }
};

void BM_pstomo_layered(benchmark::State& state) {
    static layered_system s;  // made once: pstomo puts back any entries it lays out anew
    const int itmax = static_cast<int>(state.range(0));
    std::vector<float> x(s.n), u(static_cast<size_t>(s.m)), v(s.n), w(s.n);
    for (auto _ : state) {
        u = s.rhs;
        pstomo(s.m, s.n, x, u, v, w, itmax, static_cast<int>(s.aaa.size()), s.aaa, s.ncolrow, s.ncol);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * itmax);
    label_layout(state, s.m, s.n, s.ncolrow, s.ncol);
}

}  // namespace

BENCHMARK(BM_pstomo_layered)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pstomo)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
