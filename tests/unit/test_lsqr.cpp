#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "inversion/lsqr.hpp"

namespace {

// A row-compressed system together with its right-hand side.
struct sparse_system {
    int m = 0, n = 0;
    std::vector<int> ncol;
    std::vector<float> aaa;
    std::vector<int> ncolrow;
    std::vector<float> rhs;

    void add_row(const std::vector<std::pair<int, float>>& entries, float b) {
        ncol.push_back(static_cast<int>(entries.size()));
        for (auto [c, a] : entries) {
            ncolrow.push_back(c);
            aaa.push_back(a);
        }
        rhs.push_back(b);
        ++m;
    }
    int nz() const { return static_cast<int>(aaa.size()); }
    // The dense matrix in double, duplicate columns added.
    std::vector<std::vector<double>> dense() const {
        std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
        int k = 0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < ncol[i]; ++j, ++k) a[i][ncolrow[k] - 1] += aaa[k];
        return a;
    }
};

std::vector<float> solve(sparse_system s, int itmax) {
    std::vector<float> x(s.n), u = s.rhs, v(s.n), w(s.n);
    pstomo(s.m, s.n, x, u, v, w, itmax, s.nz(), s.aaa, s.ncolrow, s.ncol);
    return x;
}

// Least-squares solution in double by modified Gram-Schmidt QR (with
// reorthogonalisation) of the columns of a.  Flat storage: q column j at
// q[j*m], r row p at r[p*n].
std::vector<double> dense_lsq(const std::vector<std::vector<double>>& a, const std::vector<double>& b) {
    const size_t m = a.size(), n = a[0].size();
    std::vector<double> q(n * m), r(n * n, 0.0), y(n, 0.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < m; ++i) q[j * m + i] = a[i][j];
    for (size_t j = 0; j < n; ++j) {
        double* qj = &q[j * m];
        for (int pass = 0; pass < 2; ++pass)  // twice is enough for orthogonality
            for (size_t p = 0; p < j; ++p) {
                const double* qp = &q[p * m];
                double d = 0;
                for (size_t i = 0; i < m; ++i) d += qp[i] * qj[i];
                r[p * n + j] += d;
                for (size_t i = 0; i < m; ++i) qj[i] -= d * qp[i];
            }
        double nrm = 0;
        for (size_t i = 0; i < m; ++i) nrm += qj[i] * qj[i];
        nrm = std::sqrt(nrm);
        r[j * n + j] = nrm;
        for (size_t i = 0; i < m; ++i) qj[i] /= nrm;
        for (size_t i = 0; i < m; ++i) y[j] += qj[i] * b[i];
    }
    for (size_t j = n; j-- > 0;) {
        for (size_t p = j + 1; p < n; ++p) y[j] -= r[j * n + p] * y[p];
        y[j] /= r[j * n + j];
    }
    return y;
}

std::vector<double> mat_vec(const std::vector<std::vector<double>>& a, const std::vector<double>& x) {
    std::vector<double> y(a.size(), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
    return y;
}
std::vector<double> mat_t_vec(const std::vector<std::vector<double>>& a, const std::vector<double>& u) {
    std::vector<double> y(a[0].size(), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < y.size(); ++j) y[j] += a[i][j] * u[i];
    return y;
}

// The k-th LSQR iterate is the least-squares solution restricted to the
// Krylov space span{A^T b, (A^T A) A^T b, ...} of dimension k: computed here
// in double from an orthonormal basis of that space.
std::vector<double> krylov_lsq(const std::vector<std::vector<double>>& a, const std::vector<double>& b, int k) {
    const size_t n = a[0].size();
    std::vector<std::vector<double>> basis;
    std::vector<double> g = mat_t_vec(a, b);
    for (int j = 0; j < k; ++j) {
        std::vector<double> z = g;
        for (int pass = 0; pass < 2; ++pass)
            for (auto& q : basis) {
                double d = 0;
                for (size_t i = 0; i < n; ++i) d += q[i] * z[i];
                for (size_t i = 0; i < n; ++i) z[i] -= d * q[i];
            }
        double nrm = 0;
        for (double e : z) nrm += e * e;
        nrm = std::sqrt(nrm);
        for (double& e : z) e /= nrm;
        basis.push_back(z);
        g = mat_t_vec(a, mat_vec(a, z));
    }
    // A restricted to the basis: m x k.
    std::vector<std::vector<double>> ak(a.size(), std::vector<double>(k));
    for (int j = 0; j < k; ++j) {
        std::vector<double> col = mat_vec(a, basis[j]);
        for (size_t i = 0; i < a.size(); ++i) ak[i][j] = col[i];
    }
    std::vector<double> y = dense_lsq(ak, b);
    std::vector<double> x(n, 0.0);
    for (int j = 0; j < k; ++j)
        for (size_t i = 0; i < n; ++i) x[i] += y[j] * basis[j][i];
    return x;
}

// A random sparse system with a diagonal-dominant block so that it is well
// conditioned: m rows, n unknowns, 3 or 4 entries a row.
sparse_system random_system(unsigned seed, int m, int n) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> val(-1.0f, 1.0f);
    std::uniform_int_distribution<int> col(1, n);
    sparse_system s;
    s.n = n;
    for (int i = 0; i < m; ++i) {
        std::vector<std::pair<int, float>> e;
        const int cnt = 3 + (i % 2);
        if (i < n) e.push_back({i + 1, 4.0f});  // one strong entry per column
        while (static_cast<int>(e.size()) < cnt) e.push_back({col(gen), val(gen)});
        s.add_row(e, 5.0f * val(gen));
    }
    return s;
}

double rel_err(const std::vector<float>& x, const std::vector<double>& ref) {
    double num = 0, den = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        num += (x[i] - ref[i]) * (x[i] - ref[i]);
        den += ref[i] * ref[i];
    }
    return std::sqrt(num / den);
}

std::vector<double> to_double(const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); }

// The overdetermined 3 x 2 system with rows (1,1), (1,2), (1,3).
sparse_system three_by_two() {
    sparse_system s;
    s.n = 2;
    s.add_row({{1, 1.0f}, {2, 1.0f}}, 1.0f);
    s.add_row({{1, 1.0f}, {2, 2.0f}}, 2.0f);
    s.add_row({{1, 1.0f}, {2, 3.0f}}, 3.5f);
    return s;
}

}  // namespace

// Single precision reaches the exact least-squares values to a few units in
// the sixth digit.
constexpr double small_system_tol = 1e-5;  // absolute, unknowns of order 1
// Random systems of condition below about 50 in single precision.
constexpr double random_system_tol = 1e-4;  // relative, Euclidean norm

TEST(Lsqr, ThreeByTwoExampleConvergesInTwoIterationsAndStays) {
    for (int itmax = 2; itmax <= 8; ++itmax) {
        SCOPED_TRACE("itmax=" + std::to_string(itmax));
        std::vector<float> x = solve(three_by_two(), itmax);
        EXPECT_NEAR(x[0], -1.0 / 3.0, small_system_tol);
        EXPECT_NEAR(x[1], 1.25, small_system_tol);
    }
}

TEST(Lsqr, AgreesWithDenseLeastSquaresAfterEnoughIterations) {
    struct row {
        unsigned seed;
        int m, n;
    };
    const row rows[] = {{1, 40, 8}, {2, 40, 8}, {3, 60, 12}, {4, 25, 10}, {5, 10, 10}};
    for (row c : rows) {
        SCOPED_TRACE("seed=" + std::to_string(c.seed));
        sparse_system s = random_system(c.seed, c.m, c.n);
        std::vector<double> ref = dense_lsq(s.dense(), to_double(s.rhs));
        std::vector<float> x = solve(s, 3 * c.n);
        EXPECT_LT(rel_err(x, ref), random_system_tol);
    }
}

// Partly converged iterates are the least-squares solutions on growing Krylov
// spaces: this checks every recurrence, not only the fixed point.
TEST(Lsqr, EachIterateIsTheKrylovLeastSquaresSolution) {
    sparse_system s = random_system(11, 40, 8);
    auto a = s.dense();
    auto b = to_double(s.rhs);
    for (int k = 1; k < s.n; ++k) {
        SCOPED_TRACE("iterations=" + std::to_string(k));
        EXPECT_LT(rel_err(solve(s, k), krylov_lsq(a, b, k)), random_system_tol);
    }
}

TEST(Lsqr, DampingRowsGiveTheRegularisedSolution) {
    sparse_system s = random_system(21, 30, 8);
    const float lambda = 0.7f;
    sparse_system d = s;
    for (int j = 1; j <= s.n; ++j) d.add_row({{j, lambda}}, 0.0f);
    // (A^T A + lambda^2 I) x = A^T b, solved as the stacked least-squares problem in double.
    std::vector<double> ref = dense_lsq(d.dense(), to_double(d.rhs));
    EXPECT_LT(rel_err(solve(d, 3 * s.n), ref), random_system_tol);
}

TEST(Lsqr, ZeroNormsGiveFiniteSolutions) {
    struct row {
        std::string what;
        sparse_system sys;
        int itmax;
        std::vector<double> expected;
    };
    sparse_system one;  // 2 x = 6
    one.n = 1;
    one.add_row({{1, 2.0f}}, 6.0f);
    sparse_system zero_rhs = three_by_two();
    zero_rhs.rhs = {0.0f, 0.0f, 0.0f};
    sparse_system orthogonal;  // column 1 only in row 1, rhs only in row 2
    orthogonal.n = 1;
    orthogonal.add_row({{1, 3.0f}}, 0.0f);
    orthogonal.add_row({}, 4.0f);
    sparse_system diag;  // two independent equations: exact after two iterations
    diag.n = 2;
    diag.add_row({{1, 2.0f}}, 2.0f);
    diag.add_row({{2, 5.0f}}, 10.0f);
    const row rows[] = {
        {"2x=6, one iteration", one, 1, {3.0}},
        {"2x=6, five iterations", one, 5, {3.0}},
        {"zero right-hand side", zero_rhs, 5, {0.0, 0.0}},
        {"right-hand side orthogonal to the columns", orthogonal, 5, {0.0}},
        {"diagonal system solved before itmax", diag, 6, {1.0, 2.0}},
        {"no iterations", three_by_two(), 0, {0.0, 0.0}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        std::vector<float> x = solve(c.sys, c.itmax);
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_TRUE(std::isfinite(x[i]));
            EXPECT_NEAR(x[i], c.expected[i], small_system_tol);
        }
    }
}

TEST(Lsqr, NoIterationsStillScalesTheRightHandSide) {
    sparse_system s = three_by_two();
    std::vector<float> x(2, 9.0f), u = s.rhs, v(2), w(2);
    pstomo(s.m, s.n, x, u, v, w, 0, s.nz(), s.aaa, s.ncolrow, s.ncol);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_NEAR(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), 1.0, 1e-6);
}

TEST(Lsqr, StorageVariantsGiveTheSameSolution) {
    sparse_system base = random_system(31, 30, 6);
    std::vector<float> x0 = solve(base, 18);
    auto rows_of = [](const sparse_system& s) {
        std::vector<std::vector<std::pair<int, float>>> r;
        int k = 0;
        for (int i = 0; i < s.m; ++i) {
            r.emplace_back();
            for (int j = 0; j < s.ncol[i]; ++j, ++k) r.back().push_back({s.ncolrow[k], s.aaa[k]});
        }
        return r;
    };
    auto rebuild = [&](auto change) {
        sparse_system s;
        s.n = base.n;
        auto r = rows_of(base);
        for (int i = 0; i < base.m; ++i) {
            auto e = r[i];
            change(e);
            s.add_row(e, base.rhs[i]);
        }
        return s;
    };
    sparse_system reversed = rebuild([](auto& e) { std::reverse(e.begin(), e.end()); });
    sparse_system split = rebuild([](auto& e) {
        auto [c, a] = e[0];
        e[0].second = 0.25f * a;
        e.push_back({c, 0.75f * a});
    });
    sparse_system stored_zeros = rebuild([](auto& e) { e.push_back({1, 0.0f}); });
    // An empty row only rescales beta: same solution as without it.
    sparse_system empty_row = base;
    empty_row.add_row({}, 123.0f);
    struct row {
        std::string what;
        const sparse_system* s;
    };
    const row rows[] = {{"entries reversed in each row", &reversed},
                        {"first entry split in two with one column", &split},
                        {"stored zeros", &stored_zeros},
                        {"row without entries", &empty_row}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(rel_err(solve(*c.s, 18), to_double(x0)), 1e-5);
    }
}

// <A v, u> = <v, A^T u> for random u and v; avpu and atupv add to their
// target, so they start from zero here and from a known vector below.
TEST(Lsqr, ProductsAreAdjointAndAccumulate) {
    for (unsigned seed : {41u, 42u, 43u}) {
        SCOPED_TRACE("seed=" + std::to_string(seed));
        sparse_system s = random_system(seed, 50, 9);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> val(-1.0f, 1.0f);
        std::vector<float> u(s.m), v(s.n);
        for (float& e : u) e = val(gen);
        for (float& e : v) e = val(gen);
        std::vector<float> av(s.m, 0.0f), atu(s.n, 0.0f);
        avpu(s.m, s.n, av, v, s.nz(), s.aaa, s.ncolrow, s.ncol);
        atupv(s.m, s.n, u, atu, s.nz(), s.aaa, s.ncolrow, s.ncol);
        double lhs = 0, rhs = 0;
        for (int i = 0; i < s.m; ++i) lhs += double(av[i]) * u[i];
        for (int j = 0; j < s.n; ++j) rhs += double(v[j]) * atu[j];
        EXPECT_NEAR(lhs, rhs, 1e-4 * std::max(1.0, std::abs(lhs)));
        // Against the dense products in double.
        auto a = s.dense();
        std::vector<double> av_ref = mat_vec(a, to_double(v));
        for (int i = 0; i < s.m; ++i) EXPECT_NEAR(av[i], av_ref[i], 1e-5);
        // Accumulation: starting from 1 adds 1.
        std::vector<float> ones(s.m, 1.0f);
        avpu(s.m, s.n, ones, v, s.nz(), s.aaa, s.ncolrow, s.ncol);
        for (int i = 0; i < s.m; ++i) EXPECT_NEAR(ones[i], av_ref[i] + 1.0, 1e-5);
    }
}

TEST(Lsqr, NormlzScalesToUnitLengthAndLeavesZeroAlone) {
    std::vector<float> x = {3.0f, 4.0f};
    EXPECT_EQ(normlz(2, x), 5.0f);
    EXPECT_NEAR(x[0], 0.6f, 1e-7);
    EXPECT_NEAR(x[1], 0.8f, 1e-7);
    std::vector<float> z = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(normlz(3, z), 0.0f);
    for (float e : z) EXPECT_EQ(e, 0.0f);
}

namespace {

// The iterations of the solver written with the serial products, in the
// solver's order of operations: the reference the threaded products must
// match bit for bit.
std::vector<float> serial_lsqr(int m, int n, std::vector<float> u, int itmax, const std::vector<float>& a,
                               const std::vector<int>& c, const std::vector<int>& nc) {
    std::vector<float> x(static_cast<size_t>(n), 0.0f), v(static_cast<size_t>(n), 0.0f), w(static_cast<size_t>(n));
    const int nz = static_cast<int>(a.size());
    float beta = normlz(m, u);
    if (beta == 0.0f) return x;
    atupv(m, n, u, v, nz, a, c, nc);
    float alfa = normlz(n, v);
    if (alfa == 0.0f) return x;
    float rhobar = alfa, phibar = beta;
    w = v;
    for (int it = 1; it <= itmax; ++it) {
        for (float& e : u) e = -alfa * e;
        avpu(m, n, u, v, nz, a, c, nc);
        beta = normlz(m, u);
        for (float& e : v) e = -beta * e;
        atupv(m, n, u, v, nz, a, c, nc);
        alfa = normlz(n, v);
        const float rho = std::sqrt(beta * beta + rhobar * rhobar);
        const float cs = rhobar / rho, sn = beta / rho, teta = sn * alfa;
        rhobar = -(cs * alfa);
        const float phi = cs * phibar;
        phibar = phibar * sn;
        const float t1 = phi / rho, t2 = -(teta / rho);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = x[i] + t1 * w[i];
            w[i] = v[i] + t2 * w[i];
        }
    }
    return x;
}

// Sets TOMO_THREADS for the life of the object.
struct thread_count {
    explicit thread_count(int n) { setenv("TOMO_THREADS", std::to_string(n).c_str(), 1); }
    ~thread_count() { unsetenv("TOMO_THREADS"); }
};

// A consistent system laid out as the inversion lays it out, with the rows
// that a split of the products over threads, by rows or by columns, has to
// treat apart: data rows with rising node columns, a station column and
// four source columns; smoothing rows (+w, -w) in both directions; damping
// rows of one entry; empty rows; long rows of 65 534 and 65 536 entries
// with rising columns (either side of a 16-bit offset within a row) and
// one of 66 000 in random order.  The long rows put more than half of the
// entries in column 1, so that a split of the columns by entry count has
// parts without columns; columns 2..11 and the last event's four columns
// hold no entry.  The right-hand side is A x_true (x_true = 0 in the
// columns without entries) and every used column is damped, so that the
// least-squares solution is x_true.
struct layered_system {
    int m = 0, n = 0;
    std::vector<int> nc, c;
    std::vector<float> a, rhs;
    std::vector<float> x_true;
    int nz() const { return static_cast<int>(a.size()); }
};

layered_system inversion_layout_system() {
    constexpr int nodes = 800, stations = 12, events = 120;
    constexpr int first_node = 12;  // nodes 2 .. 11 stay unused; node 1 takes the long rows
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> val(-0.3f, 0.3f), tiny(-1e-3f, 1e-3f), truth(-1.0f, 1.0f);
    layered_system s;
    s.n = nodes + stations + 4 * events;
    std::vector<bool> used(static_cast<size_t>(s.n) + 1, false);
    std::vector<std::vector<std::pair<int, float>>> rows;
    std::vector<bool> rhs_given;
    std::vector<float> rhs_value;
    auto add = [&](std::vector<std::pair<int, float>> r, bool given = false, float b = 0.0f) {
        for (auto [col, v] : r) used[static_cast<size_t>(col)] = true;
        rows.push_back(std::move(r));
        rhs_given.push_back(given);
        rhs_value.push_back(b);
    };
    std::uniform_int_distribution<int> node(first_node, nodes), count(5, 30), station(1, stations),
        event(1, events - 1);  // the last event has no rows
    for (int i = 0; i < 5000; ++i) {
        std::vector<int> cols;
        const int k = count(gen);
        while (static_cast<int>(cols.size()) < k) {
            const int j = node(gen);
            if (std::find(cols.begin(), cols.end(), j) == cols.end()) cols.push_back(j);
        }
        std::sort(cols.begin(), cols.end());
        std::vector<std::pair<int, float>> r;
        for (int j : cols) r.push_back({j, val(gen)});
        r.push_back({nodes + station(gen), 1.0f});
        const int e0 = nodes + stations + 4 * (event(gen) - 1);
        for (int q = 1; q <= 4; ++q) r.push_back({e0 + q, q == 4 ? 1.0f : val(gen)});
        add(r);
        if (i % 100 == 0) add({}, true, 5.0f);  // an empty row: its right-hand side is left over
    }
    for (int i = 0; i < 1500; ++i) {  // smoothing, rising and falling
        const int p = node(gen), q = node(gen);
        if (p != q) add({{p, 0.6f}, {q, -0.6f}});
    }
    // Long rows: mostly column 1, some entries in nodes up to last_node (the
    // rising ones end in the low columns, so that their last entry is far
    // from the last column).
    auto long_row = [&](int len, bool rising, int last_node) {
        std::uniform_int_distribution<int> low_node(first_node, last_node);
        std::vector<std::pair<int, float>> r;
        for (int k = 0; k < len; ++k) {
            const int col = k % 9 == 0 ? low_node(gen) : 1;
            r.push_back({col, tiny(gen)});
        }
        if (rising)
            std::sort(r.begin(), r.end(), [](auto x, auto y) { return x.first < y.first; });
        else
            std::shuffle(r.begin(), r.end(), gen);
        add(r);
    };
    long_row(65534, true, 100);
    long_row(65536, true, 100);
    long_row(66000, false, nodes);
    for (int j = 1; j <= s.n; ++j)
        if (used[static_cast<size_t>(j)]) add({{j, 1.0f}});  // damping of every used column

    s.x_true.assign(static_cast<size_t>(s.n), 0.0f);
    for (int j = 1; j <= s.n; ++j)
        if (used[static_cast<size_t>(j)]) s.x_true[static_cast<size_t>(j - 1)] = truth(gen);
    for (size_t i = 0; i < rows.size(); ++i) {
        double b = 0.0;
        for (auto [col, v] : rows[i]) {
            s.c.push_back(col);
            s.a.push_back(v);
            b += double(v) * s.x_true[static_cast<size_t>(col - 1)];
        }
        s.nc.push_back(static_cast<int>(rows[i].size()));
        s.rhs.push_back(rhs_given[i] ? rhs_value[i] : static_cast<float>(b));
    }
    s.m = static_cast<int>(rows.size());
    return s;
}

// m = 30 000 rows of 0 to 12 entries in columns anywhere among n = 2 000
// (some repeated); every k-th row's columns sorted to rise (k = 0: none).
layered_system scattered_system(unsigned seed, int rising_every) {
    std::mt19937 gen(seed);
    layered_system s;
    s.m = 30000;
    s.n = 2000;
    std::uniform_int_distribution<int> col(1, s.n), len(0, 12);
    std::uniform_real_distribution<float> val(-1.0f, 1.0f);
    s.nc.resize(static_cast<size_t>(s.m));
    s.rhs.resize(static_cast<size_t>(s.m));
    for (int i = 0; i < s.m; ++i) {
        s.nc[static_cast<size_t>(i)] = len(gen);
        const size_t first = s.c.size();
        for (int k = 0; k < s.nc[static_cast<size_t>(i)]; ++k) {
            s.c.push_back(col(gen));
            s.a.push_back(val(gen));
        }
        if (rising_every > 0 && i % rising_every == 0)
            std::sort(s.c.begin() + static_cast<std::ptrdiff_t>(first), s.c.end());
        s.rhs[static_cast<size_t>(i)] = val(gen);
    }
    return s;
}

// Rows as the inversion builds them, in bands: 4 000 data rows of 20 to 40
// rising node columns (steps of 1 to 5 from a random start among 3 000
// nodes), a station column and four event columns; smoothing rows between
// neighbouring nodes, from the lower to the higher or the other way round;
// a damping row per node.
layered_system banded_system(unsigned seed) {
    constexpr int nodes = 3000, stations = 30, events = 400, rays = 4000;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> start(1, nodes - 200), step(1, 5), length(20, 40), station(1, stations),
        event(1, events), node(1, nodes);
    std::uniform_real_distribution<float> val(-1.0f, 1.0f);
    layered_system s;
    s.n = nodes + stations + 4 * events;
    auto row_of = [&](const std::vector<std::pair<int, float>>& r, float b) {
        for (auto [col, a] : r) {
            s.c.push_back(col);
            s.a.push_back(a);
        }
        s.nc.push_back(static_cast<int>(r.size()));
        s.rhs.push_back(b);
    };
    for (int i = 0; i < rays; ++i) {
        std::vector<std::pair<int, float>> r;
        const int len = length(gen);
        for (int k = 0, col = start(gen); k < len && col <= nodes; ++k, col += step(gen)) r.push_back({col, val(gen)});
        r.push_back({nodes + station(gen), 1.0f});
        const int e0 = nodes + stations + 4 * (event(gen) - 1);
        for (int q = 1; q <= 4; ++q) r.push_back({e0 + q, val(gen)});
        row_of(r, val(gen));
    }
    for (int i = 0; i < nodes; ++i) {
        const int p = node(gen), q = p % 2 ? p + 1 : p - 1;  // neighbours, either way round
        if (q >= 1 && q <= nodes) row_of({{p, 0.6f}, {q, -0.6f}}, 0.0f);
    }
    for (int j = 1; j <= nodes; ++j) row_of({{j, 0.5f}}, 0.0f);
    s.m = static_cast<int>(s.nc.size());
    return s;
}

// Rows whose columns rise (as the inversion builds them), go back or repeat,
// and rows in bands: every unknown gets its additions in row order on any
// thread count, in each of the layouts that the solver chooses between.
TEST(Lsqr, SameSolutionToTheBitOnAnyThreadCount) {
    struct row {
        const char* name;
        layered_system s;
        lsqr_layout on_8_threads;
    };
    const row rows[] = {
        {"columns in any order, some repeated", scattered_system(77, 0), lsqr_layout::columns},
        {"columns rising in every row", scattered_system(77, 1), lsqr_layout::columns},
        {"rising rows and some that go back", scattered_system(77, 3), lsqr_layout::columns},
        {"rows in bands, as the inversion builds them", banded_system(78), lsqr_layout::tiled},
    };
    for (const row& layout : rows) {
        SCOPED_TRACE(layout.name);
        layered_system s = layout.s;
        ASSERT_GT(s.nz(), 100000);  // large enough for the threaded products
        EXPECT_EQ(lsqr_layout_for(s.m, s.n, s.c, s.nc, 8), layout.on_8_threads);
        const std::vector<float> want = serial_lsqr(s.m, s.n, s.rhs, 25, s.a, s.c, s.nc);
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE("threads=" + std::to_string(threads));
            const thread_count tc(threads);
            std::vector<float> x(static_cast<size_t>(s.n)), u = s.rhs, v(static_cast<size_t>(s.n)),
                w(static_cast<size_t>(s.n));
            const std::vector<float> a_before = s.a;
            const std::vector<int> c_before = s.c;
            pstomo(s.m, s.n, x, u, v, w, 25, s.nz(), s.a, s.c, s.nc);
            for (int j = 0; j < s.n; ++j) ASSERT_EQ(x[static_cast<size_t>(j)], want[static_cast<size_t>(j)]) << j;
            // The entries laid out anew for the solve are back in their places.
            EXPECT_TRUE(s.a == a_before && s.c == c_before);
        }
    }
}

// Single precision after 150 iterations on a system of condition about 20
// (the iterations reach about 2e-6).
constexpr double layered_system_tol = 1e-5;  // relative, Euclidean norm

TEST(Lsqr, InversionLayoutGivesTheOneThreadSolutionToTheBitOnAnyThreadCount) {
    layered_system s = inversion_layout_system();
    ASSERT_GT(s.nz(), 100000);  // large enough for the threaded products
    // The rows in bands and the long rows give long runs: the tiled layout,
    // with its empty stripes and runs beyond 16-bit counts.
    EXPECT_EQ(lsqr_layout_for(s.m, s.n, s.c, s.nc, 8), lsqr_layout::tiled);
    const std::vector<float> a_before = s.a;
    const std::vector<int> c_before = s.c;
    constexpr int itmax = 150;
    const std::vector<float> want = serial_lsqr(s.m, s.n, s.rhs, itmax, s.a, s.c, s.nc);
    EXPECT_LT(rel_err(want, to_double(s.x_true)), layered_system_tol);
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE("threads=" + std::to_string(threads));
        const thread_count tc(threads);
        std::vector<float> x(static_cast<size_t>(s.n)), u = s.rhs, v(static_cast<size_t>(s.n)),
            w(static_cast<size_t>(s.n));
        pstomo(s.m, s.n, x, u, v, w, itmax, s.nz(), s.a, s.c, s.nc);
        for (int j = 0; j < s.n; ++j) ASSERT_EQ(x[static_cast<size_t>(j)], want[static_cast<size_t>(j)]) << j;
        // The columns without entries keep the zero they start from.
        for (int j : {2, 11, s.n - 3, s.n}) EXPECT_EQ(x[static_cast<size_t>(j - 1)], 0.0f) << j;
        // The entries laid out anew for the solve are back in their places.
        EXPECT_TRUE(s.a == a_before && s.c == c_before);
    }
}

const char* layout_name(lsqr_layout l) {
    return l == lsqr_layout::rows ? "rows" : l == lsqr_layout::tiled ? "tiled" : "columns";
}

// The layout follows from where the entries lie.  Rows in bands, 8 stripes:
// a data row's 20 to 40 node entries span 40 to 200 of 3 000 nodes, one or
// two stripes, and its five other entries one or two more, so runs average
// about 10 entries.  Columns at random: 20 entries over 8 stripes touch
// about 7.5 of them (8 (1 - (7/8)^20)), runs of 2.7 entries, and the
// stripes of nearly every row fall somewhere, so nearly every row would
// be kept aside (also over 2 or 3 stripes).
TEST(Lsqr, EachSystemGetsTheLayoutThatPaysForIt) {
    auto random_rows = [](int m, int n, int per_row) {
        std::mt19937 gen(5);
        std::uniform_int_distribution<int> col(1, n);
        layered_system s;
        s.m = m;
        s.n = n;
        s.nc.assign(static_cast<size_t>(m), per_row);
        for (int k = 0; k < m * per_row; ++k) s.c.push_back(col(gen));
        return s;
    };
    const layered_system random_20 = random_rows(12000, 3000, 20), small = random_rows(4000, 3000, 20),
                         bands = banded_system(78), inversion = inversion_layout_system();
    struct row {
        const char* name;
        const layered_system* s;
        std::size_t threads;
        lsqr_layout want;
    };
    const row rows[] = {
        {"columns at random, 20 a row", &random_20, 8, lsqr_layout::columns},
        {"columns at random, 20 a row, 3 stripes", &random_20, 3, lsqr_layout::columns},
        {"columns at random, 20 a row, 2 stripes", &random_20, 2, lsqr_layout::columns},
        {"rows in bands", &bands, 8, lsqr_layout::tiled},
        {"rows in bands, 3 stripes", &bands, 3, lsqr_layout::tiled},
        {"the inversion's rows with long rows", &inversion, 8, lsqr_layout::tiled},
        {"rows in bands, one thread", &bands, 1, lsqr_layout::rows},
        {"columns at random, one thread", &random_20, 1, lsqr_layout::rows},
        {"fewer than 100 000 entries", &small, 8, lsqr_layout::rows},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.name) + ", threads=" + std::to_string(c.threads));
        EXPECT_STREQ(layout_name(lsqr_layout_for(c.s->m, c.s->n, c.s->c, c.s->nc, c.threads)), layout_name(c.want));
    }
}

// The allocation check of the solver: counts the buffers made and throws
// std::bad_alloc at the fail_at-th (0: never).
std::atomic<int> buffers_made{0};
std::atomic<int> fail_at{0};
void failing_allocation(std::size_t) {
    if (++buffers_made == fail_at.load()) throw std::bad_alloc();
}
struct allocation_check_set {
    allocation_check_set() { set_lsqr_allocation_check(failing_allocation); }
    ~allocation_check_set() { set_lsqr_allocation_check(nullptr); }
};

// A buffer of the layout that cannot be made ends the solve with
// std::bad_alloc and leaves the caller's entries as they were (the tiled
// layout is begun only once every buffer is there); a solve after it gives
// the one-thread solution to the bit.  Each buffer of each layout fails in
// turn.
TEST(Lsqr, AFailedAllocationLeavesTheEntriesAsTheyWere) {
    struct row {
        const char* name;
        layered_system s;
        int threads;
        lsqr_layout layout;
    };
    const row rows[] = {
        {"tiled layout, 8 threads", banded_system(79), 8, lsqr_layout::tiled},
        {"tiled layout, 3 threads", banded_system(79), 3, lsqr_layout::tiled},
        {"tiled layout with rows aside and long rows", inversion_layout_system(), 8, lsqr_layout::tiled},
        {"column copy, 8 threads", scattered_system(80, 0), 8, lsqr_layout::columns},
        {"row by row, one thread", banded_system(79), 1, lsqr_layout::rows},
    };
    constexpr int itmax = 10;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        layered_system s = c.s;
        ASSERT_EQ(lsqr_layout_for(s.m, s.n, s.c, s.nc, static_cast<std::size_t>(c.threads)), c.layout);
        const std::vector<float> want = serial_lsqr(s.m, s.n, s.rhs, itmax, s.a, s.c, s.nc);
        const std::vector<float> a_before = s.a;
        const std::vector<int> c_before = s.c;
        const thread_count tc(c.threads);
        const allocation_check_set check;
        auto solve_here = [&] {
            std::vector<float> x(static_cast<size_t>(s.n)), u = s.rhs, v(static_cast<size_t>(s.n)),
                w(static_cast<size_t>(s.n));
            pstomo(s.m, s.n, x, u, v, w, itmax, s.nz(), s.a, s.c, s.nc);
            return x;
        };
        fail_at = 0;
        buffers_made = 0;
        EXPECT_TRUE(solve_here() == want);
        const int buffers = buffers_made.load();
        EXPECT_GE(buffers, 1);
        for (int k = 1; k <= buffers; ++k) {
            SCOPED_TRACE("buffer " + std::to_string(k) + " of " + std::to_string(buffers) + " fails");
            buffers_made = 0;
            fail_at = k;
            EXPECT_THROW(solve_here(), std::bad_alloc);
            EXPECT_TRUE(s.a == a_before && s.c == c_before);
        }
        fail_at = 0;
        EXPECT_TRUE(solve_here() == want);
        EXPECT_TRUE(s.a == a_before && s.c == c_before);
    }
}

}  // namespace
