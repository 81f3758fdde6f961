// LSQR after Paige and Saunders (1982), ACM TOMS 8, 43-71: the recurrences
// of their Algorithm LSQR with x0 = 0 and without the norm estimates that
// serve only their stopping tests, since the iteration count is fixed.
// All arithmetic is single precision and in the stated order, so that the
// solution does not depend on the compiler.
#include "inversion/lsqr.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/parallel.hpp"
#include "io/worker_threads.hpp"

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
constexpr std::size_t block_min_entries = 16384;      // the least work worth handing to a thread

// Splits the items 0 .. size-1 (rows or columns), whose entries start at
// start[i], into `blocks` pieces of about equal entry count: piece b is
// items first(b) .. first(b+1)-1.
std::size_t piece_first(const std::vector<std::size_t>& start, std::size_t blocks, std::size_t b) {
    const std::size_t size = start.size() - 1;
    if (b == 0) return 0;
    if (b >= blocks) return size;
    const std::size_t want = start.back() * b / blocks;
    return static_cast<std::size_t>(std::lower_bound(start.begin(), start.end() - 1, want) - start.begin());
}

// The products of one solve.  u = alfa' * u + A v and v = beta' * v + A^T
// (r u) with the scaling factors folded in, so that the iteration makes one
// pass over each vector per product; every value is formed by the same
// float operations as in atupv and avpu after the separate scalings, so the
// sums are the same to the bit.
//
// A v goes by blocks of rows on all cores.  A^T u walks the rows in order
// in one thread: every unknown receives its additions in the order of the
// row-by-row loop, and the matrix is held once, row by row.  (Splitting it by
// columns over the threads, each walking every row for the entries of its
// columns, reads the whole matrix once per thread: slower than one pass.
// Keeping each row's bounds of the column stripes does not change that: a
// stripe's run of a row is a few dozen bytes, the runs of the other stripes
// lie between, and the processor's streaming fetch brings every line to
// every thread.  Passing row blocks from thread to thread stripe by stripe,
// so that each thread reads only its own blocks, spends more on the hand-
// overs of v than it saves, and stalls whenever one thread is held up.)
class product_plan {
public:
    product_plan(int m, int n, std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol,
                 std::size_t threads)
        : m_(static_cast<std::size_t>(m)), n_(static_cast<std::size_t>(n)), aaa_(aaa), ncolrow_(ncolrow),
          team_(team_size(threads, n, ncol.first(static_cast<std::size_t>(m)))) {
        row_start_.resize(m_ + 1);
        row_start_[0] = 0;
        for (std::size_t i = 0; i < m_; ++i) row_start_[i + 1] = row_start_[i] + static_cast<std::size_t>(ncol[i]);
        const std::size_t nz = row_start_.back();
        if (nz < parallel_min_entries || threads <= 1 || n_ == 0) return;
        parallel_ = true;
        const std::size_t want = std::max<std::size_t>(1, std::min<std::size_t>(8 * threads, nz / block_min_entries));
        row_blocks_ = std::min(want, m_);
    }

    // u = ma * (r u) + A v, r u formed as normlz forms it.
    void avpu(float ma, std::span<float> u, std::span<const float> v, float r) {
        if (!parallel_) {
            rows_avpu(ma, u, v, r, 0, m_);
            return;
        }
        team_.run(row_blocks_, [&](std::size_t b) {
            rows_avpu(ma, u, v, r, piece_first(row_start_, row_blocks_, b),
                      piece_first(row_start_, row_blocks_, b + 1));
        });
    }

    // v = mb * v + A^T (r u), r u formed as normlz forms it.
    void atupv(float r, std::span<const float> u, float mb, std::span<float> v) const {
        for (std::size_t j = 0; j < n_; ++j) v[j] = mb * v[j];
        const float* a = aaa_.data();
        const int* c = ncolrow_.data();
        float* vv = v.data() - 1;  // column numbers count from 1
        for (std::size_t i = 0; i < m_; ++i) {
            const float ui = u[i] * r;
            for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) vv[c[k]] = vv[c[k]] + a[k] * ui;
        }
    }

    // x = x * r, split over the team when the system is large.
    void scale(std::span<float> x, float r) {
        const std::size_t size = x.size();
        const std::size_t blocks = parallel_ ? std::max<std::size_t>(1, std::min(row_blocks_, size / block_min_entries)) : 1;
        team_.run(blocks, [&](std::size_t b) {
            for (std::size_t i = size * b / blocks; i < size * (b + 1) / blocks; ++i) x[i] = x[i] * r;
        });
    }

private:
    // One thread for a small system: not worth waking others for.
    static std::size_t team_size(std::size_t threads, int n, std::span<const int> ncol) {
        std::size_t nz = 0;
        for (int e : ncol) nz += static_cast<std::size_t>(e);
        return n > 0 && nz >= parallel_min_entries ? threads : 1;
    }

    void rows_avpu(float ma, std::span<float> u, std::span<const float> v, float r, std::size_t i0,
                   std::size_t i1) const {
        const float* a = aaa_.data();
        const int* c = ncolrow_.data();
        const float* vv = v.data() - 1;
        for (std::size_t i = i0; i < i1; ++i) {
            float ui = ma * (u[i] * r);
            for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) ui = ui + a[k] * vv[c[k]];
            u[i] = ui;
        }
    }

    std::size_t m_, n_;
    std::span<const float> aaa_;
    std::span<const int> ncolrow_;
    work_team team_;
    bool parallel_ = false;
    std::vector<std::size_t> row_start_;  // m + 1
    std::size_t row_blocks_ = 1;
};

// Sum of the squares of x in index order, as normlz sums them.
float square_sum(std::span<const float> x) {
    float sum = 0.0f;
    for (float e : x) sum = sum + e * e;
    return sum;
}

}  // namespace

// A norm that is exactly zero means the bidiagonalisation has ended: before
// the first iteration the solution is x = 0 (zero right-hand side, or one
// orthogonal to every column); inside an iteration its vector stays
// unscaled, the iteration finishes its rotation and its update of x, and
// the iterations stop there (2x = 6 gives x = 3 after one iteration).
//
// The scaling of u by 1/beta is not a pass of its own: u keeps its values
// before scaling and the factor ru goes with it into the next two products
// (u * ru formed there as normlz forms it), and into u at the end.
void pstomo(int m, int n, std::span<float> x, std::span<float> u, std::span<float> v, std::span<float> w, int itmax,
            int nz, std::span<const float> aaa, std::span<const int> ncolrow, std::span<const int> ncol) {
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0f;
        v[i] = 0.0f;
    }
    float beta = normlz(m, u);
    if (beta == 0.0f) return;
    assert(static_cast<std::size_t>(nz) <= aaa.size());
    product_plan plan(m, n, aaa, ncolrow, ncol, work_threads());
    const std::span<float> um = u.first(static_cast<std::size_t>(m));
    plan.atupv(1.0f, um, 1.0f, v);
    float alfa = normlz(n, v);
    if (alfa == 0.0f) return;

    float rhobar = alfa;
    float phibar = beta;
    for (int i = 0; i < n; ++i) w[i] = v[i];

    float ru = 1.0f;  // the pending scaling of u; u * 1 is u to the bit
    for (int iter = 1; iter <= itmax; ++iter) {
        plan.avpu(-alfa, um, v, ru);
        beta = std::sqrt(square_sum(um));
        ru = beta == 0.0f ? 1.0f : 1.0f / beta;

        plan.atupv(ru, um, -beta, v);
        alfa = normlz(n, v);

        const float rho = std::sqrt(beta * beta + rhobar * rhobar);
        // rho is positive unless both squares underflow: nothing to rotate.
        if (!(rho > 0.0f)) break;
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
        if (beta == 0.0f || alfa == 0.0f) break;
    }
    if (ru != 1.0f) plan.scale(um, ru);
}
