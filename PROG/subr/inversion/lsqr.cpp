// LSQR after Paige and Saunders (1982), ACM TOMS 8, 43-71: the recurrences
// of their Algorithm LSQR with x0 = 0 and without the norm estimates that
// serve only their stopping tests, since the iteration count is fixed.
// All arithmetic is single precision and in the stated order, so that the
// solution does not depend on the compiler.
#include "inversion/lsqr.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/filled_later.hpp"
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

constexpr std::size_t tile_block_entries = 131072;  // entries per row block of the tiled layout (1 MB)
constexpr std::size_t max_stripes = 16;               // column stripes at most (the row counts grow with them)
// The tiled layout pays when the rows' entries come in long runs per stripe:
// each product walks every (row, stripe) pair, so a run of a few entries
// costs about as much as its entries.  A row whose stripes fall is read
// from a copy kept aside, which costs memory, not time; when it is most
// of the system, the column copy costs no more and its products are
// simpler.  The inversion's rows (rising node columns in a band, then a
// station and an event) give runs of about 30 entries and almost no row
// aside; columns spread at random over 8 stripes give runs of 2 or 3
// entries and put nearly every row aside.
constexpr std::size_t tile_min_run = 4;    // entries per run (row and stripe), on average, at least
constexpr std::size_t tile_max_aside = 2;  // at most 1/tile_max_aside of the entries in rows kept aside

std::atomic<void (*)(std::size_t)> allocation_check{nullptr};

// Calls the allocation check of tests, if one is set, for `bytes` bytes.
void check_allocation(std::size_t bytes) {
    if (void (*check)(std::size_t) = allocation_check.load(std::memory_order_relaxed)) check(bytes);
}

// Sizes v to `size` elements (new ones made as v's allocator makes them).
template <class V>
void make(V& v, std::size_t size) {
    check_allocation(size * sizeof(typename V::value_type));
    v.resize(size);
}

// Offsets of the rows' first entries: m + 1 values.
std::vector<std::size_t> row_starts(std::size_t m, std::span<const int> ncol) {
    std::vector<std::size_t> start;
    make(start, m + 1);
    start[0] = 0;
    for (std::size_t i = 0; i < m; ++i) start[i + 1] = start[i] + static_cast<std::size_t>(ncol[i]);
    return start;
}

// Whether the products of a system are split over the threads.
bool parallel_system(std::size_t nz, std::size_t n, std::size_t threads) {
    return nz >= parallel_min_entries && threads > 1 && n > 0;
}

// The row blocks of the products on `threads` threads.
std::size_t product_row_blocks(std::size_t m, std::size_t nz, std::size_t threads) {
    return std::min(m, std::max<std::size_t>(1, std::min<std::size_t>(8 * threads, nz / block_min_entries)));
}

// Where a large system's entries lie, and the layout chosen for it (see
// product_plan): the columns' entry counts per piece of rows, the column
// stripes of about equal entry count, and what the tiled layout would cost
// in runs and in entries of rows kept aside.  Made by passes over the rows
// on the team; nothing of the caller's arrays is changed.
struct system_survey {
    std::size_t pieces = 1;                     // pieces of rows of about equal entry count
    std::vector<std::uint32_t> counts;          // entries of column j in piece p at p * (n + 1) + j
    std::size_t stripes = 0;
    std::vector<std::uint16_t> stripe_of_col;   // by column number (1..n)
    std::vector<std::size_t> stripe_first_col;  // stripes + 1 column numbers
    std::size_t runs = 0;                       // (row, stripe) pairs that hold entries
    std::size_t aside_entries = 0;              // entries of the rows whose stripes fall
    bool tiled = false;
};

system_survey survey_system(work_team& team, const std::vector<std::size_t>& row_start, std::size_t n,
                            std::span<const int> ncolrow, std::size_t row_blocks, std::size_t stripes) {
    system_survey s;
    const std::size_t nz = row_start.back(), width = n + 1;
    // A piece per thread, as long as the table of counts stays a quarter of
    // the entries or less.
    s.pieces = std::max<std::size_t>(1, std::min(team.size(), nz / (4 * width)));
    make(s.counts, s.pieces * width);
    team.run(s.pieces, [&](std::size_t p) {
        std::uint32_t* count = &s.counts[p * width];
        const int* c = ncolrow.data();
        const std::size_t end = row_start[piece_first(row_start, s.pieces, p + 1)];
        for (std::size_t k = row_start[piece_first(row_start, s.pieces, p)]; k < end; ++k)
            ++count[static_cast<std::size_t>(c[k])];
    });
    s.stripes = stripes;
    make(s.stripe_of_col, width);
    make(s.stripe_first_col, stripes + 1);
    std::fill(s.stripe_first_col.begin(), s.stripe_first_col.end(), width);
    s.stripe_first_col[0] = 1;
    std::size_t seen = 0, st = 0;
    for (std::size_t j = 1; j <= n; ++j) {
        while (st + 1 < stripes && seen >= nz * (st + 1) / stripes) s.stripe_first_col[++st] = j;
        s.stripe_of_col[j] = static_cast<std::uint16_t>(st);
        for (std::size_t p = 0; p < s.pieces; ++p) seen += s.counts[p * width + j];
    }
    std::vector<std::size_t> found;  // runs and entries aside of each row block
    make(found, 2 * row_blocks);
    team.run(row_blocks, [&](std::size_t b) {
        const int* c = ncolrow.data();
        const std::uint16_t* stripe = s.stripe_of_col.data();
        std::size_t runs = 0, aside = 0;
        const std::size_t i1 = piece_first(row_start, row_blocks, b + 1);
        for (std::size_t i = piece_first(row_start, row_blocks, b); i < i1; ++i) {
            std::uint32_t used = 0;
            bool falls = false;
            for (std::size_t k = row_start[i]; k < row_start[i + 1]; ++k) {
                used |= std::uint32_t{1} << stripe[c[k]];
                if (k > row_start[i] && stripe[c[k]] < stripe[c[k - 1]]) falls = true;
            }
            runs += static_cast<std::size_t>(std::popcount(used));
            if (falls) aside += row_start[i + 1] - row_start[i];
        }
        found[2 * b] = runs;
        found[2 * b + 1] = aside;
    });
    for (std::size_t b = 0; b < row_blocks; ++b) {
        s.runs += found[2 * b];
        s.aside_entries += found[2 * b + 1];
    }
    s.tiled = s.runs * tile_min_run <= nz && s.aside_entries * tile_max_aside <= nz;
    return s;
}

// One entry of the column copy: its value and its row.
struct column_entry {
    float a;
    std::uint32_t row;
};

// The products of one solve.  u = alfa' * u + A v and v = beta' * v + A^T
// (r u) with the scaling factors folded in, so that the iteration makes one
// pass over each vector per product; every value is formed by the same
// float operations as in atupv and avpu after the separate scalings, so the
// sums are the same to the bit, in every layout below.
//
// A small system, or one thread, keeps the row-by-row layout: A v and A^T u
// walk the rows in order.  A large one gets, after a survey of where its
// entries lie, the layout that pays for it:
// - Tiled, in place (rows whose columns rise in bands, as the inversion
//   builds them): the columns are cut into S stripes of about equal entry
//   count and the rows into blocks, and within a block the entries are laid
//   out stripe after stripe, each stripe holding the runs of the block's
//   rows in row order and each run the row's entries of that stripe in
//   stored order (a count per row and stripe says how long).  A^T u goes
//   stripe by stripe on all cores: the thread of a stripe walks its runs
//   block after block, reading only its own entries, and every unknown
//   receives its additions in row order, as in one pass.  A v goes block by
//   block on all cores: a row whose stripes never fall reads its runs
//   stripe after stripe, which is its stored order; a row whose stripes
//   fall somewhere (a smoothing row from a later node to an earlier one) is
//   read from a copy of it kept aside in stored order.  The caller's arrays
//   are put back as they were before the plan ends, also when the solve is
//   left by an exception: every buffer of the layout is made before the
//   first entry moves, and putting back makes none.
// - A column copy (columns spread over the rows, where the runs would be
//   short and most rows aside): each column's entries with their rows, in
//   row order, beside the caller's arrays, which stay as they are.  A^T u
//   goes by pieces of columns on all cores, each unknown adding its entries
//   in row order; A v by blocks of rows on the caller's arrays.
class product_plan {
public:
    product_plan(int m, int n, std::span<float> aaa, std::span<int> ncolrow, std::span<const int> ncol,
                 std::size_t threads)
        : m_(static_cast<std::size_t>(m)), n_(static_cast<std::size_t>(n)), aaa_(aaa), ncolrow_(ncolrow),
          row_start_(row_starts(m_, ncol)),
          team_(parallel_system(row_start_.back(), n_, threads) ? threads : 1) {
        const std::size_t nz = row_start_.back();
        if (!parallel_system(nz, n_, threads)) return;
        row_blocks_ = product_row_blocks(m_, nz, threads);
        system_survey s = survey_system(team_, row_start_, n_, ncolrow_, row_blocks_, std::min(threads, max_stripes));
        layout_ = s.tiled ? lsqr_layout::tiled : lsqr_layout::columns;
        if (s.tiled) tile(s);
        else copy_columns(s, threads);
    }

    ~product_plan() {
        if (laid_out_) untile();
    }
    product_plan(const product_plan&) = delete;
    product_plan& operator=(const product_plan&) = delete;

    // u = ma * (r u) + A v, r u formed as normlz forms it.
    void avpu(float ma, std::span<float> u, std::span<const float> v, float r) {
        if (layout_ == lsqr_layout::rows) {
            rows_avpu(ma, u, v, r, 0, m_);
            return;
        }
        team_.run(row_blocks_, [&](std::size_t b) {
            if (layout_ == lsqr_layout::tiled) block_avpu(ma, u, v, r, b);
            else rows_avpu(ma, u, v, r, block_first_row(b), block_first_row(b + 1));
        });
    }

    // v = mb * v + A^T (r u), r u formed as normlz forms it.
    void atupv(float r, std::span<const float> u, float mb, std::span<float> v) {
        if (layout_ == lsqr_layout::tiled) {
            team_.run(stripes_, [&](std::size_t s) { stripe_atupv(r, u, mb, v, s); });
            return;
        }
        if (layout_ == lsqr_layout::columns) {
            team_.run(col_blocks_, [&](std::size_t b) { columns_atupv(r, u, mb, v, b); });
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
        const std::size_t blocks = layout_ != lsqr_layout::rows
                                       ? std::max<std::size_t>(1, std::min(row_blocks_, size / block_min_entries))
                                       : 1;
        team_.run(blocks, [&](std::size_t b) {
            for (std::size_t i = size * b / blocks; i < size * (b + 1) / blocks; ++i) x[i] = x[i] * r;
        });
    }

private:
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

    // The column copy (see the class comment): the survey's counts per piece
    // of rows become where each piece's entries of each column go, so that
    // the pieces place their entries side by side on all cores, each column
    // in row order.
    void copy_columns(system_survey& s, std::size_t threads) {
        const std::size_t nz = row_start_.back(), width = n_ + 1;
        make(col_start_, width);
        make(col_, nz);
        std::size_t at = 0;
        for (std::size_t j = 1; j <= n_; ++j) {
            col_start_[j - 1] = at;
            for (std::size_t p = 0; p < s.pieces; ++p) {
                const std::size_t here = s.counts[p * width + j];
                s.counts[p * width + j] = static_cast<std::uint32_t>(at);
                at += here;
            }
        }
        col_start_[n_] = at;
        team_.run(s.pieces, [&](std::size_t p) {
            std::uint32_t* to = &s.counts[p * width];
            const float* a = aaa_.data();
            const int* c = ncolrow_.data();
            const std::size_t i1 = piece_first(row_start_, s.pieces, p + 1);
            for (std::size_t i = piece_first(row_start_, s.pieces, p); i < i1; ++i)
                for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k)
                    col_[to[static_cast<std::size_t>(c[k])]++] = {a[k], static_cast<std::uint32_t>(i)};
        });
        col_blocks_ =
            std::min(n_, std::max<std::size_t>(1, std::min<std::size_t>(8 * threads, nz / block_min_entries)));
    }

    // v = mb * v + A^T (r u) for the columns of piece b of the column copy.
    void columns_atupv(float r, std::span<const float> u, float mb, std::span<float> v, std::size_t b) const {
        const column_entry* e = col_.data();
        const std::size_t j1 = piece_first(col_start_, col_blocks_, b + 1);
        for (std::size_t j = piece_first(col_start_, col_blocks_, b); j < j1; ++j) {
            float vj = mb * v[j];
            for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) vj = vj + e[k].a * (u[e[k].row] * r);
            v[j] = vj;
        }
    }

    // The tiled layout (see the class comment).  Every buffer is made before
    // the first entry moves.
    void tile(system_survey& s) {
        const std::size_t nz = row_start_.back();
        row_blocks_ = std::min(m_, std::max(row_blocks_, nz / tile_block_entries));
        stripes_ = s.stripes;
        stripe_of_col_ = std::move(s.stripe_of_col);
        stripe_first_col_ = std::move(s.stripe_first_col);
        s.counts = {};
        // Counts per row and stripe, and the rows whose stripes fall.
        make(run_, m_ * stripes_);
        std::vector<char> aside;
        make(aside, m_);
        team_.run(row_blocks_, [&](std::size_t b) {
            const int* c = ncolrow_.data();
            const std::uint16_t* stripe = stripe_of_col_.data();
            for (std::size_t i = block_first_row(b); i < block_first_row(b + 1); ++i) {
                std::uint32_t* run = &run_[i * stripes_];
                for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) {
                    ++run[stripe[c[k]]];
                    if (k > row_start_[i] && stripe[c[k]] < stripe[c[k - 1]]) aside[i] = 1;
                }
            }
        });
        // The rows aside, in stored order.
        std::size_t aside_rows = 0, aside_entries = 0;
        for (std::size_t i = 0; i < m_; ++i)
            if (aside[i]) ++aside_rows, aside_entries += row_start_[i + 1] - row_start_[i];
        make(aside_rows_, aside_rows);
        make(side_start_, aside_rows + 1);
        make(side_a_, aside_entries);
        make(side_c_, aside_entries);
        side_start_[0] = 0;
        for (std::size_t i = 0, f = 0; i < m_; ++i) {
            if (!aside[i]) continue;
            aside_rows_[f] = i;
            const std::size_t to = side_start_[f];
            for (std::size_t k = row_start_[i]; k < row_start_[i + 1]; ++k) {
                side_a_[to + k - row_start_[i]] = aaa_[k];
                side_c_[to + k - row_start_[i]] = ncolrow_[k];
            }
            side_start_[++f] = to + row_start_[i + 1] - row_start_[i];
        }
        aside = {};
        // Where each stripe's runs begin in each block.
        make(seg_start_, row_blocks_ * stripes_);
        team_.run(row_blocks_, [&](std::size_t b) {
            const std::size_t i0 = block_first_row(b), i1 = block_first_row(b + 1);
            std::size_t at = row_start_[i0];
            for (std::size_t st = 0; st < stripes_; ++st) {
                seg_start_[b * stripes_ + st] = at;
                for (std::size_t i = i0; i < i1; ++i) at += run_[i * stripes_ + st];
            }
        });
        // A block's new order is written into a slot of scratch, then copied
        // over the block: one slot per thread, sized for the largest block.
        slots_ = team_.size();
        for (std::size_t b = 0; b < row_blocks_; ++b)
            slot_entries_ =
                std::max(slot_entries_, row_start_[block_first_row(b + 1)] - row_start_[block_first_row(b)]);
        // Left unset and in small pages: a slot is written before it is read,
        // and only as far as its block reaches.
        check_allocation(slots_ * slot_entries_ * sizeof(float));
        slot_a_.reset(new float[slots_ * slot_entries_]);
        check_allocation(slots_ * slot_entries_ * sizeof(int));
        slot_c_.reset(new int[slots_ * slot_entries_]);
        // The entries into their stripes, block by block.
        laid_out_ = true;
        rewrite_blocks(false);
    }

    // Lays out every row block anew, `slots_` blocks at a time, block
    // first + k in slot k: into the tiled layout, or back into the
    // caller's row-by-row layout.  Makes no buffer and throws nothing, so
    // that the caller's arrays are never left half laid out; the bodies
    // hold only `this`, so that handing them to the team makes no buffer
    // either.
    void rewrite_blocks(bool back) {
        rewrite_back_ = back;
        for (rewrite_first_ = 0; rewrite_first_ < row_blocks_; rewrite_first_ += slots_)
            team_.run(std::min(slots_, row_blocks_ - rewrite_first_), [this](std::size_t k) {
                if (rewrite_back_) untile_block(rewrite_first_ + k, k);
                else tile_block(rewrite_first_ + k, k);
            });
    }

    // Row block b's entries into their stripes, through slot `slot`.
    void tile_block(std::size_t b, std::size_t slot) {
        rewrite_block(b, slot, [&](std::size_t, std::size_t i1, std::size_t first, std::size_t* at, float* a, int* c) {
            for (std::size_t k = first; k < row_start_[i1]; ++k) {
                const std::size_t to = at[stripe_of_col_[static_cast<std::size_t>(ncolrow_[k])]]++ - first;
                a[to] = aaa_[k];
                c[to] = ncolrow_[k];
            }
        });
    }

    // Row block b back in the caller's layout: each row's runs stripe after
    // stripe (its stored order), or its copy kept aside.
    void untile_block(std::size_t b, std::size_t slot) {
        rewrite_block(b, slot, [&](std::size_t i0, std::size_t i1, std::size_t, std::size_t* at, float* a, int* c) {
            std::size_t f = first_aside_row(i0);
            std::size_t to = 0;
            for (std::size_t i = i0; i < i1; ++i) {
                const std::uint32_t* run = &run_[i * stripes_];
                if (f < aside_rows_.size() && aside_rows_[f] == i) {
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
    }

    // Lays out the entries of row block b anew: put(i0, i1, first, at, a, c)
    // writes the block's rows i0 .. i1-1, whose entries begin at `first`, in
    // their new order into a and c (from 0), at[s] holding where stripe s
    // begins in the tiled layout; the block is then copied back.
    template <class Put>
    void rewrite_block(std::size_t b, std::size_t slot, Put put) {
        const std::size_t i0 = block_first_row(b), i1 = block_first_row(b + 1);
        const std::size_t first = row_start_[i0], size = row_start_[i1] - first;
        float* a = slot_a_.get() + slot * slot_entries_;
        int* c = slot_c_.get() + slot * slot_entries_;
        std::size_t at[max_stripes];
        for (std::size_t s = 0; s < stripes_; ++s) at[s] = seg_start_[b * stripes_ + s];
        put(i0, i1, first, at, a, c);
        std::copy(a, a + size, aaa_.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy(c, c + size, ncolrow_.begin() + static_cast<std::ptrdiff_t>(first));
    }

    // The caller's row-by-row layout back.
    void untile() {
        rewrite_blocks(true);
        laid_out_ = false;
    }

    // The first of the rows aside at or after row i.
    std::size_t first_aside_row(std::size_t i) const {
        return static_cast<std::size_t>(std::lower_bound(aside_rows_.begin(), aside_rows_.end(), i) -
                                        aside_rows_.begin());
    }

    // A v over the rows of block b of the tiled layout.
    void block_avpu(float ma, std::span<float> u, std::span<const float> v, float r, std::size_t b) const {
        const float* a = aaa_.data();
        const int* c = ncolrow_.data();
        const float* vv = v.data() - 1;
        const std::size_t i0 = block_first_row(b), i1 = block_first_row(b + 1);
        std::size_t at[max_stripes];
        for (std::size_t s = 0; s < stripes_; ++s) at[s] = seg_start_[b * stripes_ + s];
        std::size_t f = first_aside_row(i0);
        for (std::size_t i = i0; i < i1; ++i) {
            const std::uint32_t* run = &run_[i * stripes_];
            float ui = ma * (u[i] * r);
            if (f < aside_rows_.size() && aside_rows_[f] == i) {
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
    std::vector<std::size_t> row_start_;  // m + 1
    work_team team_;
    lsqr_layout layout_ = lsqr_layout::rows;
    std::size_t row_blocks_ = 1;
    // The tiled layout.
    bool laid_out_ = false;  // the caller's arrays hold the tiled layout
    std::size_t stripes_ = 0;
    std::vector<std::uint16_t> stripe_of_col_;   // by column number (1..n)
    std::vector<std::size_t> stripe_first_col_;  // stripes + 1 column numbers
    std::vector<std::uint32_t> run_;             // entries of row i in stripe s at i * stripes + s
    std::vector<std::size_t> seg_start_;         // first entry of stripe s in block b at b * stripes + s
    std::vector<std::size_t> aside_rows_;        // rows whose stripes fall, ascending
    std::vector<std::size_t> side_start_;        // their entries kept aside: row f at side_start_[f]
    filled_later_vector<float> side_a_;
    filled_later_vector<int> side_c_;
    std::size_t slots_ = 1, slot_entries_ = 0;   // scratch of the rewrite: slots of slot_entries_ entries
    std::unique_ptr<float[]> slot_a_;
    std::unique_ptr<int[]> slot_c_;
    std::size_t rewrite_first_ = 0;  // the rewrite's first block of the round
    bool rewrite_back_ = false;      // the rewrite puts the caller's layout back
    // The column copy.
    std::vector<std::size_t> col_start_;       // n + 1: column j (from 1) at col_start_[j - 1]
    filled_later_vector<column_entry> col_;    // by column, in row order
    std::size_t col_blocks_ = 1;
};

// Sum of the squares of x in index order, as normlz sums them.
float square_sum(std::span<const float> x) {
    float sum = 0.0f;
    for (float e : x) sum = sum + e * e;
    return sum;
}

}  // namespace

void set_lsqr_allocation_check(void (*check)(std::size_t bytes)) { allocation_check.store(check); }

lsqr_layout lsqr_layout_for(int m, int n, std::span<const int> ncolrow, std::span<const int> ncol,
                            std::size_t threads) {
    const std::vector<std::size_t> row_start = row_starts(static_cast<std::size_t>(m), ncol);
    const std::size_t nz = row_start.back(), columns = static_cast<std::size_t>(n);
    if (!parallel_system(nz, columns, threads)) return lsqr_layout::rows;
    work_team team(threads);
    const system_survey s = survey_system(team, row_start, columns, ncolrow,
                                          product_row_blocks(static_cast<std::size_t>(m), nz, threads),
                                          std::min(threads, max_stripes));
    return s.tiled ? lsqr_layout::tiled : lsqr_layout::columns;
}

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
