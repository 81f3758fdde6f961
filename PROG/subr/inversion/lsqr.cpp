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

// Threads kept for the whole solve: started once, they wait between the
// products instead of being started for each one.  run(count, body) hands
// out body(0) .. body(count-1) to the workers and the calling thread, each
// block to whoever asks first, and returns when every block is done.  A
// block is claimed together with the number of its round, so that a worker
// that wakes late for a round that is over claims nothing of the next.
class work_team {
public:
    explicit work_team(std::size_t threads) {
        for (std::size_t t = 1; t < threads; ++t) workers_.push_back(start_worker_thread([this] { serve(); }));
    }
    work_team(const work_team&) = delete;
    work_team& operator=(const work_team&) = delete;
    ~work_team() {
        stop_.store(true);
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    template <class Body>
    void run(std::size_t count, Body&& body) {
        if (workers_.empty() || count <= 1) {
            for (std::size_t b = 0; b < count; ++b) body(b);
            return;
        }
        const std::function<void(std::size_t)> task = std::forward<Body>(body);
        // The claims move to the new round before its task and count are
        // written: a worker that still reads the old round's and sees any
        // of the new values finds the claims in another round and stops.
        const std::uint64_t round = round_.load(std::memory_order_relaxed) + 1;
        claim_.store(round << 32, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        task_.store(&task, std::memory_order_release);
        count_.store(count, std::memory_order_release);
        round_.store(round, std::memory_order_release);
        round_.notify_all();
        work(round);
        for (int spin = 0;; ++spin) {
            const std::size_t d = done_.load(std::memory_order_acquire);
            if (d == count) break;
            if (spin < 64) std::this_thread::yield();
            else done_.wait(d, std::memory_order_acquire);
        }
    }

private:
    // Claims and runs blocks of the given round until none is left.
    void work(std::uint64_t round) {
        const std::function<void(std::size_t)>* task = task_.load(std::memory_order_acquire);
        const std::size_t count = count_.load(std::memory_order_acquire);
        std::uint64_t c = claim_.load(std::memory_order_acquire);
        while (true) {
            if ((c >> 32) != round || (c & 0xffffffffu) >= count) return;
            if (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
            (*task)(static_cast<std::size_t>(c & 0xffffffffu));
            if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) done_.notify_all();
            c = claim_.load(std::memory_order_acquire);
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        while (true) {
            std::uint64_t r = round_.load(std::memory_order_acquire);
            for (int spin = 0; r == seen; ++spin) {
                if (spin < 64) std::this_thread::yield();
                else round_.wait(seen, std::memory_order_acquire);
                r = round_.load(std::memory_order_acquire);
            }
            if (stop_.load()) return;
            seen = r;
            work(r);
        }
    }

    std::vector<std::thread> workers_;
    std::atomic<std::uint64_t> round_{0};
    std::atomic<std::uint64_t> claim_{0};  // round << 32 | next block
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<const std::function<void(std::size_t)>*> task_{nullptr};
    std::atomic<bool> stop_{false};
};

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
// On one thread the products walk the rows as atupv and avpu do.  On more,
// A v goes by blocks of rows, and A^T u walks a column-ordered copy of the
// matrix, built once per solve, whose entries of each column stand in row
// order: every unknown receives its additions in the order of the
// row-by-row loop.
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
        col_blocks_ = std::min(want, n_);
        transpose(threads);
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
    void atupv(float r, std::span<const float> u, float mb, std::span<float> v) {
        if (!parallel_) {
            for (std::size_t j = 0; j < n_; ++j) v[j] = mb * v[j];
            const float* a = aaa_.data();
            const int* c = ncolrow_.data();
            float* vv = v.data() - 1;  // column numbers count from 1
            for (std::size_t i = 0; i < m_; ++i) {
                const float ui = u[i] * r;
                for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) vv[c[k]] = vv[c[k]] + a[k] * ui;
            }
            return;
        }
        team_.run(col_blocks_, [&](std::size_t b) {
            const std::size_t j0 = piece_first(col_start_, col_blocks_, b);
            const std::size_t j1 = piece_first(col_start_, col_blocks_, b + 1);
            const column_entry* t = t_entry_.get();
            for (std::size_t j = j0; j < j1; ++j) {
                float vj = mb * v[j];
                for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k)
                    vj = vj + t[k].value * (u[static_cast<std::size_t>(t[k].row)] * r);
                v[j] = vj;
            }
        });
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

    // The column-ordered copy, on the team: each block of rows counts its
    // entries per column; the column starts and each block's place inside
    // every column follow from the counts (earlier rows first); then each
    // block writes its entries, in row order, to its places.  The copy is
    // left uninitialised until written: every slot is written once.
    void transpose(std::size_t threads) {
        const std::size_t nz = row_start_.back();
        // A few blocks per thread, so that a thread held up by the machine's
        // other work delays little; few enough that the per-block column
        // counters stay small.
        std::size_t blocks = std::min<std::size_t>(4 * threads, m_);
        blocks = std::max<std::size_t>(1, std::min<std::size_t>(blocks, (std::size_t{1} << 24) / n_));
        std::vector<std::uint32_t> place(blocks * n_, 0);
        team_.run(blocks, [&](std::size_t b) {
            std::uint32_t* p = place.data() + b * n_ - 1;  // column numbers count from 1
            const std::size_t k0 = row_start_[piece_first(row_start_, blocks, b)];
            const std::size_t k1 = row_start_[piece_first(row_start_, blocks, b + 1)];
            for (std::size_t k = k0; k < k1; ++k) {
                assert(ncolrow_[k] >= 1 && static_cast<std::size_t>(ncolrow_[k]) <= n_);
                ++p[ncolrow_[k]];
            }
        });
        col_start_.resize(n_ + 1);
        std::size_t at = 0;
        for (std::size_t j = 0; j < n_; ++j) {
            col_start_[j] = at;
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::uint32_t count = place[b * n_ + j];
                place[b * n_ + j] = static_cast<std::uint32_t>(at);
                at += count;
            }
        }
        col_start_[n_] = at;
        assert(at == nz);
        t_entry_.reset(new column_entry[nz]);
        team_.run(blocks, [&](std::size_t b) {
            std::uint32_t* p = place.data() + b * n_ - 1;
            const std::size_t i0 = piece_first(row_start_, blocks, b);
            const std::size_t i1 = piece_first(row_start_, blocks, b + 1);
            for (std::size_t i = i0; i < i1; ++i)
                for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) {
                    const std::uint32_t slot = p[ncolrow_[k]]++;
                    t_entry_[slot] = column_entry{static_cast<int>(i), aaa_[k]};
                }
        });
    }

    std::size_t m_, n_;
    std::span<const float> aaa_;
    std::span<const int> ncolrow_;
    work_team team_;
    bool parallel_ = false;
    std::vector<std::size_t> row_start_;  // m + 1
    std::vector<std::size_t> col_start_;  // n + 1
    // An entry of the column-ordered copy: its row and value side by side,
    // so that building and walking the copy touch one place per entry.
    struct column_entry {
        int row;
        float value;
    };
    std::unique_ptr<column_entry[]> t_entry_;
    std::size_t row_blocks_ = 1, col_blocks_ = 1;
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
