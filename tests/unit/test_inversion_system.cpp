// The inversion system: assembly of the column blocks and rows, solved by
// LSQR, against answers known from least squares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "inversion/inversion_system.hpp"
#include "inversion/lsqr.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

std::vector<float> solve(sparse_system s, int nc, int iterations) {
    std::vector<float> x(static_cast<size_t>(nc)), v(static_cast<size_t>(nc)), w(static_cast<size_t>(nc));
    std::vector<float> u = s.rhs;
    pstomo(s.nr(), nc, x, u, v, w, iterations, s.nz(), s.aaa, s.ncolrow, s.ncol);
    return x;
}

// Dense normal equations (A^T A + damping^2 I) x = A^T d in double, by
// Gaussian elimination: the least-squares answer the solver must reach.
std::vector<double> normal_solution(const std::vector<std::vector<double>>& a, const std::vector<double>& d,
                                    double damping) {
    const size_t n = a[0].size();
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0.0));
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j)
            for (size_t r = 0; r < a.size(); ++r) m[i][j] += a[r][i] * a[r][j];
        m[i][i] += damping * damping;
        for (size_t r = 0; r < a.size(); ++r) m[i][n] += a[r][i] * d[r];
    }
    for (size_t c = 0; c < n; ++c)
        for (size_t r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k <= n; ++k) m[r][k] -= f * m[c][k];
        }
    std::vector<double> x(n);
    for (size_t i = n; i-- > 0;) {
        double s = m[i][n];
        for (size_t k = i + 1; k < n; ++k) s -= m[i][k] * x[k];
        x[i] = s / m[i][i];
    }
    return x;
}

ray_row ray(int ips, int ist, int event, float res, std::vector<int> par = {}, std::vector<float> val = {},
            float dtdx = 0, float dtdy = 0, float dtdz = 0) {
    ray_row r;
    r.ips = ips, r.ist = ist, r.event = event, r.res = res;
    r.par = std::move(par);
    r.val = std::move(val);
    r.dtdx = dtdx, r.dtdy = dtdy, r.dtdz = dtdz;
    return r;
}

TEST(InversionSystem, UniformAnomalyIsRecoveredWithTheDampingsBias) {
    // Three P nodes, rays with node derivatives -ds/v^2 (v = 6 km/s); the
    // data are those of a uniform anomaly of 0.1 km/s; damping 0.05.
    const float m_true = 0.1f, damping = 0.05f;
    const std::vector<std::vector<float>> lengths = {{10, 0, 0}, {5, 5, 0}, {0, 8, 4}, {0, 0, 12}, {3, 3, 3}};
    column_layout cols(3, 0, 1, 1);
    cols.close();
    inversion_weights w;
    sparse_system s;
    std::vector<std::vector<double>> a;
    std::vector<double> d;
    for (const auto& l : lengths) {
        ray_row r = ray(1, 0, 1, 0.0f);
        std::vector<double> dense(3, 0.0);
        float res = 0.0f;
        for (int k = 0; k < 3; ++k)
            if (l[static_cast<size_t>(k)] > 0) {
                const float val = -l[static_cast<size_t>(k)] / 36.0f;
                r.par.push_back(k + 1);
                r.val.push_back(val);
                dense[static_cast<size_t>(k)] = val;
                res += val * m_true;
            }
        r.res = res;
        add_data_row(s, cols, w, r);
        a.push_back(dense);
        d.push_back(res);
    }
    add_damping_rows(s, cols, 1, damping);
    const std::vector<float> x = solve(s, cols.nc, 50);
    const std::vector<double> want = normal_solution(a, d, damping);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(x[static_cast<size_t>(k)], want[static_cast<size_t>(k)], 1e-4);
        // The damping pulls the anomaly below its true value, never beyond.
        EXPECT_LT(x[static_cast<size_t>(k)], m_true);
        EXPECT_GT(x[static_cast<size_t>(k)], 0.5f * m_true);
    }
}

TEST(InversionSystem, StationDelayAndShiftedEventAreRecoveredAsTheirCorrections) {
    // Eight stations around an event at directions e; slowness s0.  Columns
    // that should not take part get a tiny scale, so that the minimum-norm
    // answer leaves them out.
    const float s0 = 1.0f / 6.0f;
    const float dirs[8][3] = {{1, 0, -0.5f}, {0, 1, -0.4f}, {-1, 0, -0.6f}, {0, -1, -0.3f},
                              {0.7f, 0.7f, -0.2f}, {-0.7f, 0.7f, -0.7f}, {-0.7f, -0.7f, -0.1f}, {0.7f, -0.7f, -0.8f}};
    struct row {
        const char* name;
        float tau;           // delay (s) at station 3
        float dx, dy, dz;    // shift of event 1 (km)
    };
    const row rows[] = {{"station delay", 0.2f, 0, 0, 0}, {"shifted event", 0.0f, 1.5f, -0.8f, 2.0f}};
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        inversion_weights w;
        const bool station_case = c.tau != 0.0f;
        w.wg_st_p = station_case ? 1.0f : 1e-4f;
        w.wzt_hor = w.wzt_ver = station_case ? 1e-4f : 1.0f;
        w.wzt_time = 1e-4f;
        const int nev = 4;
        column_layout cols(0, 0, nev, 8);
        std::vector<ray_row> rays;
        for (int e = 1; e <= nev; ++e)
            for (int st = 1; st <= 8; ++st) {
                // Events differ in the directions to the stations.
                const float* d0 = dirs[static_cast<size_t>((st - 1 + e - 1) % 8)];
                const float n = std::sqrt(d0[0] * d0[0] + d0[1] * d0[1] + d0[2] * d0[2]);
                const float ex = d0[0] / n, ey = d0[1] / n, ez = d0[2] / n;
                float res = st == 3 ? c.tau : 0.0f;
                if (e == 1) res += s0 * (ex * c.dx + ey * c.dy + ez * c.dz);
                rays.push_back(ray(1, st, e, res, {}, {}, s0 * ex, s0 * ey, s0 * ez));
                cols.add_station(1, st);
            }
        cols.close();
        sparse_system s;
        for (const ray_row& r : rays) add_data_row(s, cols, w, r);
        const std::vector<float> x = solve(s, cols.nc, 200);
        for (int st = 1; st <= 8; ++st)
            EXPECT_NEAR(w.wg_st_p * x[static_cast<size_t>(cols.np2 + cols.place_p[static_cast<size_t>(st)] - 1)],
                        st == 3 ? c.tau : 0.0f, 2e-3f);
        EXPECT_NEAR(w.wzt_hor * x[static_cast<size_t>(cols.np4)], c.dx, 1e-2f);
        EXPECT_NEAR(w.wzt_hor * x[static_cast<size_t>(cols.np4 + 1)], c.dy, 1e-2f);
        EXPECT_NEAR(w.wzt_ver * x[static_cast<size_t>(cols.np4 + 2)], c.dz, 1e-2f);
    }
}

TEST(InversionSystem, ColumnBlocksAndEdgeCases) {
    // P nodes 1..2, S nodes 1..2; station 5 has P and S rays, station 2 S
    // only; event 2 of 3 has no rays.
    column_layout cols(2, 2, 3, 6);
    const std::vector<ray_row> rays = {ray(2, 2, 1, 0.1f, {1}, {-0.2f}), ray(1, 5, 1, 0.2f, {2}, {-0.3f}, 0.1f, 0.2f, 0.3f),
                                       ray(2, 5, 3, 0.3f, {2}, {-0.1f}), ray(1, 0, 3, 0.4f, {1, 2}, {-0.1f, -0.2f}),
                                       ray(1, 5, 3, 0.5f)};
    for (const ray_row& r : rays)
        if (r.ist != 0) cols.add_station(r.ips, r.ist);
    cols.close();
    EXPECT_EQ(cols.ist_p, std::vector<int>{5});
    EXPECT_EQ(cols.ist_s, (std::vector<int>{2, 5}));
    EXPECT_EQ(cols.place_p[2], 0);  // no P column for an S-only station
    EXPECT_EQ(cols.np1, 2);
    EXPECT_EQ(cols.np2, 4);
    EXPECT_EQ(cols.np3, 5);
    EXPECT_EQ(cols.np4, 7);
    EXPECT_EQ(cols.nc, 19);
    inversion_weights w;
    w.wg_st_p = 2.0f, w.wg_st_s = 3.0f, w.wzt_hor = 4.0f, w.wzt_ver = 5.0f, w.wzt_time = 6.0f;
    sparse_system s;
    for (const ray_row& r : rays) add_data_row(s, cols, w, r);
    EXPECT_EQ(s.ncol, (std::vector<int>{6, 6, 6, 2, 5}));
    // Row 2: P node 2, P station column np2 + 1, event 1's four columns.
    const std::vector<int> want_cols = {3, 6, 8, 9, 10, 11, 2, 5, 8, 9, 10, 11, 4, 7, 16, 17, 18, 19, 1, 2, 5, 16, 17, 18, 19};
    EXPECT_EQ(std::vector<int>(s.ncolrow.begin(), s.ncolrow.end()), want_cols);
    EXPECT_EQ(s.aaa[7], 2.0f);   // wg_st_p
    EXPECT_EQ(s.aaa[8], 0.4f);   // wzt_hor * dtdx
    EXPECT_EQ(s.aaa[10], 1.5f);  // wzt_ver * dtdz
    EXPECT_EQ(s.aaa[11], 6.0f);  // wzt_time
    check_system(s, cols.nc);

    struct weight_row {
        float weight;
        bool phase_has_rays;
        bool included;
    };
    for (weight_row c : {weight_row{0.0001f, true, false}, weight_row{0.00011f, true, true}, weight_row{0.0f, true, false},
                         weight_row{1.0f, false, false}}) {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(block_included(c.weight, c.phase_has_rays), c.included);
    }

    // Smoothing rows of S use the S node columns.
    add_smoothing_rows(s, cols, 2, 0.5f, {{1, 2}});
    EXPECT_EQ(s.ncolrow[s.ncolrow.size() - 2], 3);
    EXPECT_EQ(s.ncolrow.back(), 4);
    EXPECT_EQ(s.aaa.back(), -0.5f);

    // The solution: event 2's columns have no entries and stay 0.
    const std::vector<float> x = solve(s, cols.nc, 30);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(x[static_cast<size_t>(cols.np4 + 4 + k)], 0.0f);
    for (float v : x) EXPECT_TRUE(std::isfinite(v));
}

TEST(InversionSystem, ZeroRightHandSideGivesZerosAndStatisticsWithoutNaN) {
    column_layout cols(1, 0, 1, 1);
    cols.add_station(1, 1);
    cols.close();
    inversion_weights w;
    sparse_system s;
    add_data_row(s, cols, w, ray(1, 1, 1, 0.0f, {1}, {-0.3f}, 0.1f, 0.1f, 0.1f));
    add_damping_rows(s, cols, 1, 1.0f);
    const std::vector<float> x = solve(s, cols.nc, 10);
    for (float v : x) EXPECT_EQ(v, 0.0f);
    const residual_stats st = data_residuals(s, 1, x);
    EXPECT_EQ(st.avres0, 0.0f);
    EXPECT_EQ(st.reduct, 0.0f);
    EXPECT_EQ(st.av0_s, 0.0f);  // no S rows
    EXPECT_EQ(data_residuals(s, 0, x).avres, 0.0f);

    // A system the solution fits exactly: avres 0, reduction 100.
    sparse_system e;
    add_data_row(e, cols, w, ray(1, 0, 1, 0.6f, {1}, {2.0f}));
    const std::vector<float> xe = solve(e, cols.nc, 1);
    const residual_stats se = data_residuals(e, 1, xe);
    EXPECT_EQ(xe[0], 0.3f);
    EXPECT_EQ(se.avres, 0.0f);
    EXPECT_EQ(se.reduct, 100.0f);
    EXPECT_EQ(se.red_p, 100.0f);
}

TEST(InversionSystem, AbsurdValuesStopBeforeTheSolver) {
    struct row {
        const char* name;
        float rhs, value;
        int column;
        const char* line;
    };
    const float nan = std::nanf("");
    const row rows[] = {
        {"right-hand side 2e10", 2.0e10f, 1.0f, 1, " dt="},
        {"right-hand side NaN", nan, 1.0f, 1, " dt="},
        {"entry 2e10", 0.1f, 2.0e10f, 1, " aaa="},
        {"entry infinite", 0.1f, INFINITY, 1, " aaa="},
        {"column 0", 0.1f, 1.0f, 0, " irw= 1 nn= 0"},
        {"column beyond nc", 0.1f, 1.0f, 4, " irw= 1 nn= 4"},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        sparse_system s;
        s.begin_row(c.rhs);
        s.add(c.column, c.value);
        run_result r = run_in(".", [&] { check_system(s, 3); });
        EXPECT_EQ(r.status, exit_stop);
        EXPECT_NE(r.out.find("Warning!!!"), std::string::npos);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// A data row's stop names the matrix file and the row's first record on the
// line after the warning; a smoothing or damping row has no place there.
TEST(InversionSystem, AbsurdDataRowNamedByItsMatrixRecord) {
    struct row {
        const char* name;
        int bad_row;        // 0-based row of the NaN entry
        std::string place;  // the second line, empty: none
    };
    const row rows[] = {
        {"first data row", 0, "  matrix file m.dat, ray row from record 1"},
        {"second data row", 1, "  matrix file m.dat, ray row from record 4"},
        {"smoothing row after the data", 2, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        sparse_system s;
        for (int r = 0; r < 3; ++r) {
            s.begin_row(0.1f);
            s.add(1, r == c.bad_row ? std::nanf("") : 1.0f);
        }
        run_result r = run_in(".", [&] { check_system(s, 3, "m.dat", {1, 4}); });
        EXPECT_EQ(r.status, exit_stop);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], "  Warning!!!");
        EXPECT_EQ(lines[1], c.place.empty() ? "  irw= 3 kount= 1 nn= 1" : c.place) << r.out;
        EXPECT_EQ(r.out.find("matrix file") != std::string::npos, !c.place.empty()) << r.out;
    }
}

}  // namespace
