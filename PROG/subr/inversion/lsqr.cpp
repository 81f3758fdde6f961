// LSQR after Paige and Saunders (1982), ACM TOMS 8, 43-71: the recurrences
// of their Algorithm LSQR with x0 = 0 and without the norm estimates that
// serve only their stopping tests, since the iteration count is fixed.
// All arithmetic is single precision and in the stated order, so that the
// solution does not depend on the compiler.
#include "inversion/lsqr.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "core/parallel.hpp"

float normlz(int n, std::span<float> x) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum = sum + x[i] * x[i];
    const float s = std::sqrt(sum);
    // A zero norm is never divided by: the vector is zero and stays so.
    if (s == 0.0f) return s;
    const float r = 1.0f / s;
    for (int i = 0; i < n; ++i) x[i] = x[i] * r;
    return s;
}

void atupv(int m, [[maybe_unused]] int n, std::span<const float> u, std::span<float> v, [[maybe_unused]] int nz,
           std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    const float* a = aaa.data();
    const int* c = ncolrow.data();
    float* vv = v.data() - 1;  // column numbers count from 1
    int k = 0;
    for (int i = 0; i < m; ++i) {
        const float ui = u[i];
        const int end = k + ncol[i];
        assert(end <= nz);
        for (; k < end; ++k) {
            assert(c[k] >= 1 && c[k] <= n);
            vv[c[k]] = vv[c[k]] + a[k] * ui;
        }
    }
}

void avpu(int m, [[maybe_unused]] int n, std::span<float> u, std::span<const float> v, [[maybe_unused]] int nz,
          std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    const float* a = aaa.data();
    const int* c = ncolrow.data();
    const float* vv = v.data() - 1;
    int k = 0;
    for (int i = 0; i < m; ++i) {
        // Accumulating in a local keeps the order of the additions.
        float ui = u[i];
        const int end = k + ncol[i];
        assert(end <= nz);
        for (; k < end; ++k) {
            assert(c[k] >= 1 && c[k] <= n);
            ui = ui + a[k] * vv[c[k]];
        }
        u[i] = ui;
    }
}

namespace {

constexpr std::size_t parallel_min_entries = 100000;  // smaller systems are multiplied in one thread

// The system in the two orders the products walk, built once per solve: row
// starts for A v, and a column-ordered copy for A^T u whose entries of each
// column stand in row order, so that every unknown receives its additions
// in the order of the row-by-row loop and the sums are the same to the bit.
struct product_plan {
    int m = 0, n = 0;
    std::vector<std::size_t> row_start;  // m + 1
    std::vector<std::size_t> col_start;  // n + 1
    std::vector<int> t_row;              // row of each column-ordered entry
    std::vector<float> t_val;
    std::size_t row_blocks = 1, col_blocks = 1;

    product_plan(int m_, int n_, std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol)
        : m(m_), n(n_) {
        row_start.resize(static_cast<std::size_t>(m) + 1);
        row_start[0] = 0;
        for (int i = 0; i < m; ++i) row_start[static_cast<std::size_t>(i) + 1] = row_start[static_cast<std::size_t>(i)] + static_cast<std::size_t>(ncol[static_cast<std::size_t>(i)]);
        const std::size_t nz = row_start.back();
        col_start.assign(static_cast<std::size_t>(n) + 1, 0);
        for (std::size_t k = 0; k < nz; ++k) {
            assert(ncolrow[k] >= 1 && ncolrow[k] <= n);
            ++col_start[static_cast<std::size_t>(ncolrow[k])];
        }
        for (int c = 0; c < n; ++c) col_start[static_cast<std::size_t>(c) + 1] += col_start[static_cast<std::size_t>(c)];
        // Blocks of about equal work for the threads (a few per thread, so
        // that uneven rows even out); a small system is not worth starting
        // threads for.
        const std::size_t threads = work_threads();
        const bool parallel = threads > 1 && nz >= parallel_min_entries;
        const std::size_t target = parallel ? 4 * threads : 1;
        // The column-ordered copy: each thread fills the columns of its own
        // range, walking the entries in row order, so that its writes stay
        // in its part of the copy.
        t_row.resize(nz);
        t_val.resize(nz);
        const std::size_t fill_blocks = parallel ? std::min<std::size_t>(threads, static_cast<std::size_t>(n)) : 1;
        parallel_for(fill_blocks, [&](std::size_t b) {
            const int c0 = static_cast<int>(static_cast<std::size_t>(n) * b / fill_blocks);
            const int c1 = static_cast<int>(static_cast<std::size_t>(n) * (b + 1) / fill_blocks);
            std::vector<std::size_t> fill(col_start.begin() + c0, col_start.begin() + c1);
            for (int i = 0; i < m; ++i)
                for (std::size_t k = row_start[static_cast<std::size_t>(i)]; k < row_start[static_cast<std::size_t>(i) + 1]; ++k) {
                    const int c = ncolrow[k] - 1;
                    if (c < c0 || c >= c1) continue;
                    const std::size_t slot = fill[static_cast<std::size_t>(c - c0)]++;
                    t_row[slot] = i;
                    t_val[slot] = aaa[k];
                }
        });
        row_blocks = std::max<std::size_t>(1, std::min<std::size_t>(target, static_cast<std::size_t>(m)));
        col_blocks = std::max<std::size_t>(1, std::min<std::size_t>(target, static_cast<std::size_t>(n)));
    }

    // u = u + A v
    void avpu(std::span<float> u, std::span<const float> v, std::span<const float> aaa,
              std::span<const int> ncolrow) const {
        const float* a = aaa.data();
        const int* c = ncolrow.data();
        const float* vv = v.data() - 1;
        parallel_for(row_blocks, [&](std::size_t b) {
            const std::size_t i0 = static_cast<std::size_t>(m) * b / row_blocks;
            const std::size_t i1 = static_cast<std::size_t>(m) * (b + 1) / row_blocks;
            for (std::size_t i = i0; i < i1; ++i) {
                float ui = u[i];
                for (std::size_t k = row_start[i]; k < row_start[i + 1]; ++k) ui = ui + a[k] * vv[c[k]];
                u[i] = ui;
            }
        });
    }

    // v = v + A^T u
    void atupv(std::span<const float> u, std::span<float> v) const {
        parallel_for(col_blocks, [&](std::size_t b) {
            const std::size_t c0 = static_cast<std::size_t>(n) * b / col_blocks;
            const std::size_t c1 = static_cast<std::size_t>(n) * (b + 1) / col_blocks;
            for (std::size_t j = c0; j < c1; ++j) {
                float vj = v[j];
                for (std::size_t k = col_start[j]; k < col_start[j + 1]; ++k)
                    vj = vj + t_val[k] * u[static_cast<std::size_t>(t_row[k])];
                v[j] = vj;
            }
        });
    }
};

}  // namespace

// A norm that is exactly zero means the bidiagonalisation has ended: before
// the first iteration the solution is x = 0 (zero right-hand side, or one
// orthogonal to every column); inside an iteration its vector stays
// unscaled, the iteration finishes its rotation and its update of x, and
// the iterations stop there (2x = 6 gives x = 3 after one iteration).
void pstomo(int m, int n, std::span<float> x, std::span<float> u, std::span<float> v, std::span<float> w, int itmax,
            int nz, std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0f;
        v[i] = 0.0f;
    }
    float beta = normlz(m, u);
    if (beta == 0.0f) return;
    assert(static_cast<std::size_t>(nz) <= aaa.size());
    const product_plan plan(m, n, aaa, ncolrow, ncol);
    plan.atupv(u, v);
    float alfa = normlz(n, v);
    if (alfa == 0.0f) return;

    float rhobar = alfa;
    float phibar = beta;
    for (int i = 0; i < n; ++i) w[i] = v[i];

    for (int iter = 1; iter <= itmax; ++iter) {
        const float ma = -alfa;
        for (int i = 0; i < m; ++i) u[i] = ma * u[i];
        plan.avpu(u, v, aaa, ncolrow);
        beta = normlz(m, u);

        const float mb = -beta;
        for (int i = 0; i < n; ++i) v[i] = mb * v[i];
        plan.atupv(u, v);
        alfa = normlz(n, v);

        const float rho = std::sqrt(beta * beta + rhobar * rhobar);
        // rho is positive unless both squares underflow: nothing to rotate.
        if (!(rho > 0.0f)) return;
        const float c = rhobar / rho;
        const float s = beta / rho;
        const float teta = s * alfa;
        rhobar = -(c * alfa);
        const float phi = c * phibar;
        phibar = phibar * s;

        const float t1 = phi / rho;
        const float t2 = -(teta / rho);
        for (int i = 0; i < n; ++i) {
            x[i] = x[i] + t1 * w[i];
            w[i] = v[i] + t2 * w[i];
        }
        if (beta == 0.0f || alfa == 0.0f) return;
    }
}
