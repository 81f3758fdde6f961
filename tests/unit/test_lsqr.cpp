#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Rows whose columns rise (as the inversion builds them), go back or repeat:
// every unknown gets its additions in row order on any thread count.
TEST(Lsqr, SameSolutionToTheBitOnAnyThreadCount) {
    struct row {
        const char* name;
        int rising_every;  // every k-th row has rising columns (1: all, 0: none)
    };
    const row rows[] = {
        {"columns in any order, some repeated", 0},
        {"columns rising in every row, as the inversion builds them", 1},
        {"rising rows and some that go back", 3},
    };
    for (const row& layout : rows) {
        SCOPED_TRACE(layout.name);
        std::mt19937 gen(77);
        // Large enough for the threaded products (more than 100 000 entries).
        const int m = 30000, n = 2000;
        std::uniform_int_distribution<int> col(1, n), len(0, 12);
        std::uniform_real_distribution<float> val(-1.0f, 1.0f);
        std::vector<int> nc(m), c;
        std::vector<float> a, rhs(m);
        for (int i = 0; i < m; ++i) {
            nc[static_cast<size_t>(i)] = len(gen);
            const size_t first = c.size();
            for (int k = 0; k < nc[static_cast<size_t>(i)]; ++k) {
                c.push_back(col(gen));
                a.push_back(val(gen));
            }
            if (layout.rising_every > 0 && i % layout.rising_every == 0)
                std::sort(c.begin() + static_cast<std::ptrdiff_t>(first), c.end());
            rhs[static_cast<size_t>(i)] = val(gen);
        }
        const std::vector<float> want = serial_lsqr(m, n, rhs, 25, a, c, nc);
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(threads);
            setenv("TOMO_THREADS", threads, 1);
            std::vector<float> x(n), u = rhs, v(n), w(n);
            const std::vector<float> a_before = a;
            const std::vector<int> c_before = c;
            pstomo(m, n, x, u, v, w, 25, static_cast<int>(a.size()), a, c, nc);
            for (int j = 0; j < n; ++j) ASSERT_EQ(x[static_cast<size_t>(j)], want[static_cast<size_t>(j)]) << j;
            // The entries laid out anew for the solve are back in their places.
            EXPECT_TRUE(a == a_before && c == c_before);
        }
        unsetenv("TOMO_THREADS");
    }
}

}  // namespace
