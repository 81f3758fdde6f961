// Speed of the LSQR solver: iterations per second on a random sparse system
// of 200 000 rows, 20 000 columns and 4 000 000 stored entries (20 a row).
// With TOMO_LSQR_DUMP set to a path, the system is also written there (m, n,
// nz as 4-byte integers, then ncol, ncolrow, aaa and the right-hand side in
// native byte order) for bench/lsqr_scipy.py to time SciPy on the same system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "inversion/lsqr.hpp"

namespace {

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
    static big_system s;  // pstomo lays its entries out anew during a solve
    const int itmax = static_cast<int>(state.range(0));
    std::vector<float> x(s.n), u(s.m), v(s.n), w(s.n);
    for (auto _ : state) {
        u = s.rhs;
        pstomo(s.m, s.n, x, u, v, w, itmax, static_cast<int>(s.aaa.size()), s.aaa, s.ncolrow, s.ncol);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * itmax);  // items = LSQR iterations
}

}  // namespace

BENCHMARK(BM_pstomo)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
