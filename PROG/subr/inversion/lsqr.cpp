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

constexpr std::size_t tile_block_entries = 131072;   // entries per row block of the tiled layout (1 MB)
constexpr std::size_t max_stripes = 16;                // column stripes at most (the row counts grow with them)

// The products of one solve.  u = alfa' * u + A v and v = beta' * v + A^T
// (r u) with the scaling factors folded in, so that the iteration makes one
// pass over each vector per product; every value is formed by the same
// float operations as in atupv and avpu after the separate scalings, so the
// sums are the same to the bit.
//
// A small system, or one thread, keeps the row-by-row layout: A v and A^T u
// walk the rows in order.  A large one is tiled for the solve, in place:
// the columns are cut into S stripes of about equal entry count and the rows
// into blocks, and within a block the entries are laid out stripe after
// stripe, each stripe holding the runs of the block's rows in row order and
// each run the row's entries of that stripe in stored order (a count per row
// and stripe says how long).  Then
// - A^T u goes stripe by stripe on all cores: the thread of a stripe walks
//   its runs block after block, reading only its own entries, and every
//   unknown receives its additions in row order, as in one pass;
// - A v goes block by block on all cores: a row whose columns never fall
//   (a data row, a damping row) reads its runs stripe after stripe, which
//   is its stored order; a row whose columns fall somewhere (a smoothing
//   row from a later node to an earlier one) is read from a copy of it kept
//   aside in stored order.
// The caller's arrays are put back as they were before the plan ends.
class product_plan {
public:
    product_plan(int m, int n, std::span<float> aaa, std::span<int> ncolrow, std::span<const int> ncol,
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
        tile(std::min(threads, max_stripes));
    }

    ~product_plan() {
        if (tiled_) untile();
    }
    product_plan(const product_plan&) = delete;
    product_plan& operator=(const product_plan&) = delete;

    // u = ma * (r u) + A v, r u formed as normlz forms it.
    void avpu(float ma, std::span<float> u, std::span<const float> v, float r) {
        if (!parallel_) {
            rows_avpu(ma, u, v, r, 0, m_);
            return;
        }
        team_.run(row_blocks_, [&](std::size_t b) {
            if (tiled_) block_avpu(ma, u, v, r, b);
            else rows_avpu(ma, u, v, r, block_first_row(b), block_first_row(b + 1));
        });
    }

    // v = mb * v + A^T (r u), r u formed as normlz forms it.
    void atupv(float r, std::span<const float> u, float mb, std::span<float> v) {
        if (tiled_) {
            team_.run(stripes_, [&](std::size_t s) { stripe_atupv(r, u, mb, v, s); });
            return;
        }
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

    std::size_t block_first_row(std::size_t b) const { return piece_first(row_start_, row_blocks_, b); }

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

    // The tiled layout (see the class comment).
    void tile(std::size_t stripes) {
        const std::size_t nz = row_start_.back();
        row_blocks_ = std::min(m_, std::max(row_blocks_, nz / tile_block_entries));
        stripes_ = stripes;
        // Stripes of about equal entry count.
        {
            std::vector<std::size_t> col_entries(n_ + 1, 0);
            for (std::size_t k = 0; k < nz; ++k) ++col_entries[static_cast<std::size_t>(ncolrow_[k])];
            stripe_of_col_.assign(n_ + 1, 0);
            stripe_first_col_.assign(stripes_ + 1, n_ + 1);
            stripe_first_col_[0] = 1;
            std::size_t seen = 0, s = 0;
            for (std::size_t j = 1; j <= n_; ++j) {
                while (s + 1 < stripes_ && seen >= nz * (s + 1) / stripes_) stripe_first_col_[++s] = j;
                stripe_of_col_[j] = static_cast<std::uint16_t>(s);
                seen += col_entries[j];
            }
            while (s + 1 < stripes_) stripe_first_col_[++s] = n_ + 1;
        }
        // Counts per row and stripe, and the rows whose columns fall.
        run_.assign(m_ * stripes_, 0);
        std::vector<char> falling(m_, 0);
        team_.run(row_blocks_, [&](std::size_t b) {
            const int* c = ncolrow_.data();
            for (std::size_t i = block_first_row(b); i < block_first_row(b + 1); ++i) {
                std::uint32_t* run = &run_[i * stripes_];
                for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) {
                    ++run[stripe_of_col_[static_cast<std::size_t>(c[k])]];
                    if (k > row_start_[i] && c[k] < c[k - 1]) falling[i] = 1;
                }
            }
        });
        // The falling rows aside, in stored order.
        side_start_.push_back(0);
        for (std::size_t i = 0; i < m_; ++i) {
            if (!falling[i]) continue;
            falling_rows_.push_back(i);
            for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) {
                side_a_.push_back(aaa_[k]);
                side_c_.push_back(ncolrow_[k]);
            }
            side_start_.push_back(side_a_.size());
        }
        falling = {};
        // Where each stripe's runs begin in each block.
        seg_start_.assign(row_blocks_ * stripes_, 0);
        team_.run(row_blocks_, [&](std::size_t b) {
            const std::size_t i0 = block_first_row(b), i1 = block_first_row(b + 1);
            std::size_t at = row_start_[i0];
            for (std::size_t s = 0; s < stripes_; ++s) {
                seg_start_[b * stripes_ + s] = at;
                for (std::size_t i = i0; i < i1; ++i) at += run_[i * stripes_ + s];
            }
        });
        // The entries into their stripes, block by block.
        team_.run(row_blocks_, [&](std::size_t b) {
            rewrite_block(b, [&](std::size_t, std::size_t, std::size_t first, std::size_t* at, float* a, int* c) {
                for (std::size_t k = first; k < row_start_[block_first_row(b + 1)]; ++k) {
                    const std::size_t to = at[stripe_of_col_[static_cast<std::size_t>(ncolrow_[k])]]++ - first;
                    a[to] = aaa_[k];
                    c[to] = ncolrow_[k];
                }
            });
        });
        tiled_ = true;
    }

    // Lays out the entries of row block b anew: put(i0, i1, first, at, a, c)
    // writes the block's rows i0 .. i1-1, whose entries begin at `first`, in
    // their new order into a and c (from 0), at[s] holding where stripe s
    // begins in the tiled layout; the block is then copied back.
    template <class Put>
    void rewrite_block(std::size_t b, Put put) {
        const std::size_t i0 = block_first_row(b), i1 = block_first_row(b + 1);
        const std::size_t first = row_start_[i0], size = row_start_[i1] - first;
        std::vector<float> a(size);
        std::vector<int> c(size);
        std::size_t at[max_stripes];
        for (std::size_t s = 0; s < stripes_; ++s) at[s] = seg_start_[b * stripes_ + s];
        put(i0, i1, first, at, a.data(), c.data());
        std::copy(a.begin(), a.end(), aaa_.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy(c.begin(), c.end(), ncolrow_.begin() + static_cast<std::ptrdiff_t>(first));
    }

    // The caller's row-by-row layout back: each row's runs stripe after
    // stripe (its stored order), or its copy kept aside.
    void untile() {
        team_.run(row_blocks_, [&](std::size_t b) {
            rewrite_block(b, [&](std::size_t i0, std::size_t i1, std::size_t, std::size_t* at, float* a, int* c) {
                std::size_t f = first_falling_row(i0);
                std::size_t to = 0;
                for (std::size_t i = i0; i < i1; ++i) {
                    const std::uint32_t* run = &run_[i * stripes_];
                    if (f < falling_rows_.size() && falling_rows_[f] == i) {
                        for (std::size_t k = side_start_[f]; k < side_start_[f + 1]; ++k, ++to)
                            a[to] = side_a_[k], c[to] = side_c_[k];
                        for (std::size_t s = 0; s < stripes_; ++s) at[s] += run[s];
                        ++f;
                        continue;
                    }
                    for (std::size_t s = 0; s < stripes_; ++s)
                        for (std::size_t e = 0; e < run[s]; ++e, ++to) a[to] = aaa_[at[s]], c[to] = ncolrow_[at[s]++];
                }
            });
        });
        tiled_ = false;
    }

    // The first of the falling rows at or after row i.
    std::size_t first_falling_row(std::size_t i) const {
        return static_cast<std::size_t>(std::lower_bound(falling_rows_.begin(), falling_rows_.end(), i) -
                                        falling_rows_.begin());
    }

    // A v over the rows of block b of the tiled layout.
    void block_avpu(float ma, std::span<float> u, std::span<const float> v, float r, std::size_t b) const {
        const float* a = aaa_.data();
        const int* c = ncolrow_.data();
        const float* vv = v.data() - 1;
        const std::size_t i0 = block_first_row(b), i1 = block_first_row(b + 1);
        std::size_t at[max_stripes];
        for (std::size_t s = 0; s < stripes_; ++s) at[s] = seg_start_[b * stripes_ + s];
        std::size_t f = first_falling_row(i0);
        for (std::size_t i = i0; i < i1; ++i) {
            const std::uint32_t* run = &run_[i * stripes_];
            float ui = ma * (u[i] * r);
            if (f < falling_rows_.size() && falling_rows_[f] == i) {
                for (std::size_t k = side_start_[f]; k < side_start_[f + 1]; ++k) ui = ui + side_a_[k] * vv[side_c_[k]];
                for (std::size_t s = 0; s < stripes_; ++s) at[s] += run[s];
                ++f;
            } else {
                for (std::size_t s = 0; s < stripes_; ++s) {
                    const std::size_t end = at[s] + run[s];
                    for (std::size_t k = at[s]; k < end; ++k) ui = ui + a[k] * vv[c[k]];
                    at[s] = end;
                }
            }
            u[i] = ui;
        }
    }

    // v = mb * v + A^T (r u) for the columns of stripe s of the tiled layout.
    void stripe_atupv(float r, std::span<const float> u, float mb, std::span<float> v, std::size_t s) const {
        for (std::size_t j = stripe_first_col_[s]; j < stripe_first_col_[s + 1]; ++j) v[j - 1] = mb * v[j - 1];
        const float* a = aaa_.data();
        const int* c = ncolrow_.data();
        float* vv = v.data() - 1;
        for (std::size_t b = 0; b < row_blocks_; ++b) {
            std::size_t k = seg_start_[b * stripes_ + s];
            const std::size_t i1 = block_first_row(b + 1);
            for (std::size_t i = block_first_row(b); i < i1; ++i) {
                const std::size_t end = k + run_[i * stripes_ + s];
                if (k == end) continue;
                const float ui = u[i] * r;
                for (; k < end; ++k) vv[c[k]] = vv[c[k]] + a[k] * ui;
            }
        }
    }

    std::size_t m_, n_;
    std::span<float> aaa_;
    std::span<int> ncolrow_;
    work_team team_;
    bool parallel_ = false;
    std::vector<std::size_t> row_start_;  // m + 1
    std::size_t row_blocks_ = 1;
    // The tiled layout.
    bool tiled_ = false;
    std::size_t stripes_ = 0;
    std::vector<std::uint16_t> stripe_of_col_;    // by column number (1..n)
    std::vector<std::size_t> stripe_first_col_;   // stripes + 1 column numbers
    std::vector<std::uint32_t> run_;              // entries of row i in stripe s at i * stripes + s
    std::vector<std::size_t> seg_start_;          // first entry of stripe s in block b at b * stripes + s
    std::vector<std::size_t> falling_rows_;       // rows whose columns fall, ascending
    std::vector<std::size_t> side_start_;         // their entries kept aside: falling row f at side_start_[f]
    std::vector<float> side_a_;
    std::vector<int> side_c_;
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
            int nz, std::span<float> aaa, std::span<int> ncolrow, std::span<const int> ncol) {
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
