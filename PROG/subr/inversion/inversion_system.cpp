/*
 * Builds the weighted matrix row by row, checks it, and measures how well a solution explains the
 * data rows. Stations are recorded first, then close() fixes the column offsets that the row
 * writers read. Data rows must lead the system, since they alone get an entry in k_ps_all, which
 * otherwise loses step with ncol and rhs. Row starts are not stored: the check and the residuals
 * walk the entries with a counter that ncol carries from row to row.
 */
#include "inversion/inversion_system.hpp"

#include <cmath>

#include "io/console.hpp"
#include "io/program_end.hpp"

namespace {
constexpr float value_max = 1.0e10f;  // larger right-hand sides and entries are absurd
}

column_layout::column_layout(int nvp, int nvs, int nevents, int nstations)
    : nvel_p(nvp), nvel_s(nvs), nztr(nevents), nstat(nstations) {
    // Slot 0 belongs to no station, since ist = 0 marks a ray row without one; hence the extra
    // element.
    place_p.assign(static_cast<size_t>(nstations) + 1, 0);
    place_s.assign(static_cast<size_t>(nstations) + 1, 0);
}

void column_layout::add_station(int ips, int ist) {
    std::vector<int>& list = ips == 1 ? ist_p : ist_s;
    std::vector<int>& place = ips == 1 ? place_p : place_s;
    // The place table doubles as the membership test, so a repeated station adds no column: P
    // stations 7, 3, 7 give ist_p = {7, 3}, place_p[7] = 1, place_p[3] = 2.
    if (place[static_cast<size_t>(ist)] == 0) {
        list.push_back(ist);
        place[static_cast<size_t>(ist)] = static_cast<int>(list.size());
    }
}

void column_layout::close() {
    // Each boundary is the last column of its block. With 100 P and 80 S nodes, 3 P and 2 S
    // stations and 2 events: np1 = 100, np2 = 180, np3 = 183, np4 = 185, nc = 193.
    np1 = nvel_p;
    np2 = np1 + nvel_s;
    np3 = np2 + static_cast<int>(ist_p.size());
    np4 = np3 + static_cast<int>(ist_s.size());
    nc = np4 + 4 * nztr;
}

void sparse_system::reserve(size_t rows, size_t entries) {
    ncol.reserve(rows);
    rhs.reserve(rows);
    aaa.reserve(entries);
    ncolrow.reserve(entries);
}

void sparse_system::begin_row(float rhs_value) {
    ncol.push_back(0);
    rhs.push_back(rhs_value);
}

void sparse_system::add(int column, float value) {
    aaa.push_back(value);
    ncolrow.push_back(column);
    // Counts toward the last row opened, so begin_row has to come before the first add.
    ++ncol.back();
}

void add_data_row(sparse_system& s, const column_layout& c, const inversion_weights& w, const ray_row& row) {
    const size_t at = s.aaa.size(), n = static_cast<size_t>(data_row_entries(row));
    s.ncol.push_back(static_cast<int>(n));
    s.rhs.push_back(0.0f);
    s.k_ps_all.push_back(0);
    s.aaa.resize(at + n);
    s.ncolrow.resize(at + n);
    set_data_row(s, s.ncol.size() - 1, at, c, w, row);
}

size_t open_data_rows(sparse_system& s, const std::vector<int>& entries) {
    const size_t first = s.ncol.size();
    size_t n = 0;
    for (int e : entries) n += static_cast<size_t>(e);
    // The counts go in here because set_data_row leaves ncol alone. The caller sums them to get
    // each row's `at`: with 40 entries held and new counts 7 and 6, the rows start at 40 and 47.
    s.ncol.insert(s.ncol.end(), entries.begin(), entries.end());
    s.rhs.resize(first + entries.size());
    s.k_ps_all.resize(first + entries.size());
    s.aaa.resize(s.aaa.size() + n);
    s.ncolrow.resize(s.ncolrow.size() + n);
    return first;
}

void set_data_row(sparse_system& s, size_t r, size_t at, const column_layout& c, const inversion_weights& w,
                  const ray_row& row) {
    s.rhs[r] = row.res;
    s.k_ps_all[r] = row.ips;
    float* a = s.aaa.data() + at;
    int* col = s.ncolrow.data() + at;
    // Scaling a column by a weight makes its unknown the correction divided by that weight, so a
    // solved value times the same weight gives the correction itself.
    for (size_t k = 0; k < row.par.size(); ++k) {
        if (row.ips == 1)
            *a++ = row.val[k] * w.wg_vel_p, *col++ = row.par[k];
        else
            *a++ = row.val[k] * w.wg_vel_s, *col++ = c.np1 + row.par[k];
    }
    if (row.ist == 0) return;
    // The station must have been recorded by add_station: an unrecorded one has place 0, which
    // would put its entry in the last column of the block before, a column number check_system
    // accepts.
    if (row.ips == 1)
        *a++ = w.wg_st_p, *col++ = c.np2 + c.place_p[static_cast<size_t>(row.ist)];
    else
        *a++ = w.wg_st_s, *col++ = c.np3 + c.place_s[static_cast<size_t>(row.ist)];
    // With np4 = 185, event 2 has e0 = 189 and fills columns 190 to 193.
    const int e0 = c.np4 + 4 * (row.event - 1);
    const float src[4] = {w.wzt_hor * row.dtdx, w.wzt_hor * row.dtdy, w.wzt_ver * row.dtdz, w.wzt_time};
    for (int j = 0; j < 4; ++j) *a++ = src[j], *col++ = e0 + 1 + j;
}

void add_smoothing_rows(sparse_system& s, const column_layout& c, int ips, float weight,
                        const std::vector<node_link>& links) {
    const int off = ips == 1 ? 0 : c.np1;
    for (const node_link& l : links) {
        // The row asks that weight · (x_a - x_b) be 0, drawing linked nodes together. For S with
        // np1 = 100, a link 3-5 of weight 2 puts +2 in column 103 and -2 in column 105.
        s.begin_row(0.0f);
        s.add(off + l.a, weight);
        s.add(off + l.b, -weight);
    }
}

void add_damping_rows(sparse_system& s, const column_layout& c, int ips, float weight) {
    const int off = ips == 1 ? 0 : c.np1;
    const int n = ips == 1 ? c.nvel_p : c.nvel_s;
    for (int k = 1; k <= n; ++k) {
        // A zero right-hand side draws the node's update toward zero, more strongly as the weight
        // grows.
        s.begin_row(0.0f);
        s.add(off + k, weight);
    }
}

void check_system(const sparse_system& s, int nc, const std::string& matrix_path,
                  const std::vector<long>& row_records) {
    size_t k = 0;
    for (int r = 0; r < s.nr(); ++r) {
        const int n = s.ncol[static_cast<size_t>(r)];
        // An empty row has no entries to step over, so k stays right; its right-hand side goes
        // unchecked.
        if (n == 0) continue;
        // The warning, and for a data row the place of the row in the matrix file.
        auto warning = [&] {
            std::string w = list_line(" Warning!!!") + "\n";
            if (static_cast<size_t>(r) < row_records.size())
                w += list_line(" matrix file ", matrix_path, ", ray row from record",
                               row_records[static_cast<size_t>(r)]) +
                     "\n";
            return w;
        };
        const float dt = s.rhs[static_cast<size_t>(r)];
        // Comparisons with NaN are false, so the negated form stops on NaN where a plain > would
        // let it pass.
        if (!(std::abs(dt) <= value_max)) stop_program(warning() + list_line(" dt=", dt));
        for (int j = 1; j <= n; ++j, ++k) {
            const float a = s.aaa[k];
            const int col = s.ncolrow[k];
            if (!(std::abs(a) <= value_max))
                stop_program(warning() + list_line(" irw=", r + 1, " kount=", j, " nn=", col) + "\n" +
                             list_line(" aaa=", a));
            if (col < 1 || col > nc) stop_program(warning() + list_line(" irw=", r + 1, " nn=", col));
        }
    }
}

residual_stats data_residuals(const sparse_system& s, int nray, const std::vector<float>& x) {
    float sum0 = 0, sum1 = 0, sum0_p = 0, sum1_p = 0, sum0_s = 0, sum1_s = 0;
    int n_p = 0, n_s = 0;
    size_t k = 0;
    for (int r = 0; r < nray; ++r) {
        float dt1 = 0.0f;
        // x is the solution in the scaled unknowns, because the entries already carry the column
        // weights.
        for (int j = 0; j < s.ncol[static_cast<size_t>(r)]; ++j, ++k)
            dt1 += s.aaa[k] * x[static_cast<size_t>(s.ncolrow[k] - 1)];
        // pstomo overwrites the u it is given, so rhs must still hold the original residuals here.
        const float dt = s.rhs[static_cast<size_t>(r)];
        const float a0 = std::abs(dt), a1 = std::abs(dt - dt1);
        sum0 += a0;
        sum1 += a1;
        if (s.k_ps_all[static_cast<size_t>(r)] == 1) {
            sum0_p += a0, sum1_p += a1, ++n_p;
        } else {
            sum0_s += a0, sum1_s += a1, ++n_s;
        }
    }
    // A mean falling from 0.5 to 0.2 gives 60 percent; a mean that grows gives a negative value.
    auto reduction = [](float before, float after) { return before > 0.0f ? 100.0f * (before - after) / before : 0.0f; };
    residual_stats st;
    st.avres0 = mean_of(sum0, nray);
    st.avres = mean_of(sum1, nray);
    st.reduct = reduction(st.avres0, st.avres);
    st.av0_p = mean_of(sum0_p, n_p);
    st.av_p = mean_of(sum1_p, n_p);
    st.red_p = reduction(st.av0_p, st.av_p);
    st.av0_s = mean_of(sum0_s, n_s);
    st.av_s = mean_of(sum1_s, n_s);
    st.red_s = reduction(st.av0_s, st.av_s);
    return st;
}
