// solve_update: the inversion of one iteration for one grid orientation.
// Data rows from the matrix file, smoothing rows from the link files and
// damping rows form one system, solved by LSQR; the solution adds to the
// node anomalies of the orientation and gives the station and source
// corrections that the next relocation applies.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "core/parallel.hpp"
#include "inversion/anomaly_check.hpp"
#include "inversion/corrections.hpp"
#include "inversion/coverage.hpp"
#include "inversion/inversion_system.hpp"
#include "inversion/lsqr.hpp"
#include "inversion/matrix_file.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/node_links.hpp"
#include "inversion/results.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "models/anomaly_model.hpp"
#include "models/model3d.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"

namespace {

const std::string underscores(61, '_');

// The nodes of a phase with rays, and the previous iteration's anomalies.
struct phase_nodes {
    bool present = false;
    parameter_table obr;
    std::vector<grid_level> levels;
    std::vector<node_anomaly> previous;  // iterations after the first
    std::vector<node_link> grid_links[2];  // the links the node grid gives (hor, ver)
};

// The links that the node grid of a phase gives, horizontal (X and Y) and
// vertical (Z), for the check of its link files.
void links_of_grid(const run_context& rc, int ips, phase_nodes& p) {
    const std::string kod_path = grid_file(rc.ar, rc.md, "kod_xy", ips, rc.igr);
    const line_index kod = read_line_index_file(kod_path);
    check_parameter_lines(kod, p.levels, kod_path);
    x_links(p.levels, kod, p.grid_links[0]);
    y_links(p.levels, kod, p.grid_links[0]);
    z_links(p.levels, kod, p.grid_links[1]);
}

// Refuses a link file whose links are not those of the node grid (a file
// of another orientation or another grid): by count, or by the first link
// that differs.
void check_link_count(const std::string& path, int count, const std::vector<node_link>& grid_links,
                      const std::string& gr_path) {
    if (count != static_cast<int>(grid_links.size()))
        stop_program(list_line(" the link file ", path, " holds", count, " links, the node grid ", gr_path, " gives",
                               static_cast<int>(grid_links.size())));
}
void check_links(const std::string& path, const std::vector<node_link>& links,
                 const std::vector<node_link>& grid_links, const std::string& gr_path) {
    check_link_count(path, static_cast<int>(links.size()), grid_links, gr_path);
    for (size_t k = 0; k < links.size(); ++k)
        if (!(links[k] == grid_links[k]))
            stop_program(list_line(" link", static_cast<int>(k) + 1, " of ", path, " joins", links[k].a, links[k].b,
                                   ", the node grid ", gr_path, " joins", grid_links[k].a, grid_links[k].b));
}

// What a data row may hold: phases with node grids, their parameter counts,
// the stations and events.
struct row_limits {
    bool has[2];
    int nvel[2];
    int nstat, nztr;
};

// The first fault of ray row `number` of the matrix file, in the order the
// counting pass reports them, or an empty text for a sound row.
std::string ray_row_fault(const ray_row& row, const row_limits& lim, int number, const std::string& matr_path) {
    auto where = [&] { return " row " + std::to_string(number) + " of " + matr_path; };
    if ((row.ips != 1 && row.ips != 2) || !lim.has[row.ips - 1])
        return list_line(" phase", row.ips, " of", where(), " has no node grid");
    const int nvel = lim.nvel[row.ips - 1];
    for (int p : row.par)
        if (p < 1 || p > nvel) return list_line(" parameter", p, " of", where(), " is outside 1 ..", nvel);
    if (row.ist == 0) return {};
    if (row.ist < 0 || row.ist > lim.nstat)
        return list_line(" station", row.ist, " of", where(), " is outside 1 ..", lim.nstat);
    if (row.event < 1 || row.event > lim.nztr)
        return list_line(" event", row.event, " of", where(), " is outside 1 ..", lim.nztr);
    return {};
}

// Rows of a block handed to one thread at a time.
constexpr size_t rows_per_piece = 512;

// Calls body(i) for the rows i of a block, spread over the team's threads
// in pieces of rows_per_piece rows.
template <class Body>
void for_rows(work_team& team, size_t n, Body&& body) {
    const size_t pieces = (n + rows_per_piece - 1) / rows_per_piece;
    team.run(pieces, [&](size_t piece) {
        const size_t end = std::min(n, (piece + 1) * rows_per_piece);
        for (size_t i = piece * rows_per_piece; i < end; ++i) body(i);
    });
}

void solve() {
    // (1) run context, parameters, models
    const run_context rc = start_up({.records = 4, .opening = [](const run_context& c) {
                                         say(" execution of invers");
                                         say(" ar=", c.ar, " md=", c.md, " it=", digit(c.it), " gr=", digit(c.igr));
                                     }});
    require_iteration(rc, {.program = "solve_update", .lowest = 1,
                           .files = {{rc.it, numbers_file(rc.ar, rc.md, rc.it, rc.igr)}}});
    read_vref(rc.ar, rc.md);
    read_3d_mod_v(rc.ar, rc.md, rc.it - 1);
    read_ini_model(rc.ar, rc.md);
    const float angle = orientation_angle(rc.igr);
    const invers_t& iv = invers;
    inversion_weights w;
    w.wg_vel_p = invers_t::wg_vel_p, w.wg_vel_s = invers_t::wg_vel_s;
    w.wg_st_p = iv.wg_st_p, w.wg_st_s = iv.wg_st_s;
    w.wzt_hor = iv.wzt_hor, w.wzt_ver = iv.wzt_ver, w.wzt_time = iv.wzt_time;
    w.sm_hor_p = iv.sm_hor_p, w.sm_ver_p = iv.sm_ver_p, w.sm_hor_s = iv.sm_hor_s, w.sm_ver_s = iv.sm_ver_s;
    w.rg_amp_p = iv.rg_amp_p, w.rg_amp_s = iv.rg_amp_s;

    // (2) counts, stations, node grids; the phases with rays are those the
    // node grids were built from
    const ray_counts nrps = read_ray_counts(numray_file(rc.ar, rc.md, 1));
    const bool has[2] = {rays_of(nrps, 1) != 0, rays_of(nrps, 2) != 0};
    const std::string numbers_path = numbers_file(rc.ar, rc.md, rc.it, rc.igr);
    const matrix_counts counts = read_matrix_counts(numbers_path);
    const int nztr = counts.nzt;
    say(" Number of events =", nztr);
    const int nstat = static_cast<int>(read_station_list(stat_xy_file(rc.ar, rc.md)).size());
    say(" Number of stations=", nstat);
    phase_nodes ph[2];
    for (int ips = 1; ips <= 2; ++ips) {
        if (!has[ips - 1]) continue;
        ph[ips - 1].present = true;
        ph[ips - 1].obr = read_parameter_table(grid_file(rc.ar, rc.md, "obr", ips, rc.igr));
    }
    const int nvel_p = ph[0].obr.npop(), nvel_s = ph[1].obr.npop();
    say(" nvel_p=", nvel_p, " nvel_s=", nvel_s);
    // The level count comes from the line index of a phase that has rays.
    int nypl = 0;
    for (int ips = 1; ips <= 2 && nypl == 0; ++ips)
        if (has[ips - 1]) nypl = read_line_index_file(grid_file(rc.ar, rc.md, "kall_xy", ips, rc.igr)).nypl;
    for (int ips = 1; ips <= 2; ++ips) {
        if (!has[ips - 1]) continue;
        phase_nodes& p = ph[ips - 1];
        const std::string gr_path = grid_file(rc.ar, rc.md, "gr", ips, rc.igr);
        p.levels = read_node_file(gr_path, nypl, true, false);
        for (int k = 0; k < p.obr.npop(); ++k) {
            const int lev = p.obr.level[static_cast<size_t>(k)], pos = p.obr.pos[static_cast<size_t>(k)];
            if (lev > nypl || pos > static_cast<int>(p.levels[static_cast<size_t>(lev - 1)].nodes.size()))
                stop_program(list_line(" parameter", k + 1, " of ", grid_file(rc.ar, rc.md, "obr", ips, rc.igr),
                                       " lies outside the nodes of ", gr_path));
        }
        // The previous anomalies must be there, one per parameter, before
        // anything is written.
        if (rc.it > 1)
            p.previous = read_node_anomalies(node_anomaly_file(rc.ar, rc.md, ips, rc.it - 1, rc.igr), p.obr.npop(), true);
        links_of_grid(rc, ips, p);
    }
    // Link files of the phases with rays: counts now, pairs when included.
    std::vector<node_link> links[2][2];  // [phase][hor, ver]
    int nlinks[2][2] = {{0, 0}, {0, 0}};
    const float smooth[2][2] = {{w.sm_hor_p, w.sm_ver_p}, {w.sm_hor_s, w.sm_ver_s}};
    const char* link_stem[2] = {"link_hor", "link_ver"};

    // (3) counting pass over the matrix file
    const std::string matr_path = matr_file(rc.it, rc.igr);
    column_layout cols(nvel_p, nvel_s, nztr, nstat);
    int rows = 0;
    long long nonz = 0;
    long long held[2][2] = {{0, 0}, {0, 0}};  // [phase][rows, node entries]
    std::vector<long> row_record;              // first record of each ray row
    std::vector<int> row_entries;              // entries of each data row
    const row_limits lim{{has[0], has[1]}, {nvel_p, nvel_s}, nstat, nztr};
    // The file read twice in blocks of rows with one block and one team of
    // threads, both let go before the solution.
    struct matrix_passes {
        record_reader rd;
        work_team team{work_threads()};
        std::vector<record_view> records;
        std::vector<ray_row_view> block;
        explicit matrix_passes(const std::string& path) : rd(path) {}
    };
    std::optional<matrix_passes> passes(std::in_place, matr_path);
    {
        record_reader& rd = passes->rd;
        work_team& team = passes->team;
        std::vector<record_view>& records = passes->records;
        std::vector<ray_row_view>& block = passes->block;
        while (read_ray_rows(rd, ray_row_block_bytes, records, block)) {
            // The first faulty row of the block, found on all threads.
            std::atomic<size_t> faulty{block.size()};
            for_rows(team, block.size(), [&](size_t i) {
                thread_local ray_row row;
                decode_ray_row(block[i], row);
                if (ray_row_fault(row, lim, 0, matr_path).empty()) return;
                size_t seen = faulty.load();
                while (i < seen && !faulty.compare_exchange_weak(seen, i)) {
                }
            });
            for (size_t i = 0; i < block.size(); ++i) {
                const ray_row_view& v = block[i];
                ++rows;
                if (i == faulty.load()) {
                    ray_row row;
                    decode_ray_row(v, row);
                    stop_program(ray_row_fault(row, lim, rows, matr_path));
                }
                row_record.push_back(v.first_record);
                const int ips = v.ips(), ist = v.ist();
                nonz += v.nuz;
                ++held[ips - 1][0];
                held[ips - 1][1] += v.nuz;
                row_entries.push_back(v.nuz + (ist != 0 ? 5 : 0));
                if (ist == 0) continue;
                nonz += 5;
                cols.add_station(ips, ist);
            }
        }
    }
    say(" Main matrix: nonz=", nonz, " ir=", rows);
    say(" Number of rays =", counts.nray, rows, " nzt=", nztr);
    require_matrix_of_counts(rc, matr_path, {rows, held[0][1] + held[1][1], held[0][0], held[0][1], held[1][0], held[1][1]},
                             numbers_path, counts);
    const int counted_params[2] = {counts.np1, counts.np2};
    for (int ips = 1; ips <= 2; ++ips) {
        const int npop = ips == 1 ? nvel_p : nvel_s;
        if (counted_params[ips - 1] != npop)
            stop_program(list_line(" the count file ", numbers_path, " says", counted_params[ips - 1],
                                   ips == 1 ? " P" : " S", " parameters, the node grid ",
                                   grid_file(rc.ar, rc.md, "obr", ips, rc.igr), " has", npop));
    }
    cols.close();
    say(" nst_p=", static_cast<int>(cols.ist_p.size()), " nst_s=", static_cast<int>(cols.ist_s.size()));

    // (4) preliminary counts
    long long nr_pre = rows, nz_pre = nonz;
    for (int ips = 1; ips <= 2; ++ips) {
        if (!has[ips - 1]) continue;
        for (int hv = 0; hv < 2; ++hv) {
            const std::string link_path = grid_file(rc.ar, rc.md, link_stem[hv], ips, rc.igr);
            nlinks[ips - 1][hv] = read_link_count(link_path);
            check_link_count(link_path, nlinks[ips - 1][hv], ph[ips - 1].grid_links[hv],
                             grid_file(rc.ar, rc.md, "gr", ips, rc.igr));
            say(std::string(" ") + link_stem[hv] + (ips == 1 ? "_p=" : "_s="), nlinks[ips - 1][hv]);
        }
    }
    for (int ips = 1; ips <= 2; ++ips)
        for (int hv = 0; hv < 2; ++hv)
            if (block_included(smooth[ips - 1][hv], has[ips - 1])) {
                nr_pre += nlinks[ips - 1][hv];
                nz_pre += 2LL * nlinks[ips - 1][hv];
            }
    say(" After Smoothing : ir=", nr_pre, " nonz=", nz_pre);
    const float damp[2] = {w.rg_amp_p, w.rg_amp_s};
    for (int ips = 1; ips <= 2; ++ips)
        if (block_included(damp[ips - 1], has[ips - 1])) {
            const int n = ips == 1 ? nvel_p : nvel_s;
            nr_pre += n;
            nz_pre += n;
        }
    say(" nvel_p=", nvel_p, " nvel_s=", nvel_s);
    say(" Preliminary values: N rows=", nr_pre, " N nonzer=", nz_pre);
    std::cout << "\n";
    if (nz_pre > 2147483647LL || nr_pre > 2147483647LL)
        stop_program(list_line(" the system has more than 2147483647 rows or entries"));

    // (5) the rows
    sparse_system sys;
    sys.reserve(static_cast<size_t>(nr_pre), static_cast<size_t>(nz_pre));
    {
        // Each row into its own places, on all threads: the places follow
        // from the entry counts of the counting pass.  A row that differs
        // from what that pass found (the file changed in between) stops the
        // program before anything is written.
        size_t at = sys.aaa.size();
        const size_t first = open_data_rows(sys, row_entries);
        std::vector<size_t> starts;
        size_t r = 0;
        record_reader& rd = passes->rd;
        work_team& team = passes->team;
        std::vector<record_view>& records = passes->records;
        std::vector<ray_row_view>& block = passes->block;
        rd.rewind();
        auto changed = [&] { stop_program(list_line(" the matrix file ", matr_path, " changed while it was read")); };
        while (read_ray_rows(rd, ray_row_block_bytes, records, block)) {
            if (block.size() > row_entries.size() - r) changed();
            starts.resize(block.size());
            for (size_t i = 0; i < block.size(); ++i) {
                starts[i] = at;
                at += static_cast<size_t>(row_entries[r + i]);
            }
            std::atomic<bool> differs{false};
            for_rows(team, block.size(), [&](size_t i) {
                thread_local ray_row row;
                decode_ray_row(block[i], row);
                const std::vector<int>& place = row.ips == 1 ? cols.place_p : cols.place_s;
                if (block[i].first_record != row_record[r + i] || data_row_entries(row) != row_entries[r + i] ||
                    !ray_row_fault(row, lim, 0, matr_path).empty() ||
                    (row.ist != 0 && place[static_cast<size_t>(row.ist)] == 0)) {
                    differs = true;
                    return;
                }
                set_data_row(sys, first + r + i, starts[i], cols, w, row);
            });
            if (differs) changed();
            r += block.size();
        }
        if (r != row_entries.size()) changed();
    }
    passes.reset();
    say(" Main matrix: nonz=", sys.nz(), " ir=", sys.nr());
    for (int ips = 1; ips <= 2; ++ips)
        for (int hv = 0; hv < 2; ++hv)
            if (block_included(smooth[ips - 1][hv], has[ips - 1])) {
                const int npop = ips == 1 ? nvel_p : nvel_s;
                const std::string link_path = grid_file(rc.ar, rc.md, link_stem[hv], ips, rc.igr);
                links[ips - 1][hv] = read_link_file(link_path, npop);
                check_links(link_path, links[ips - 1][hv], ph[ips - 1].grid_links[hv],
                            grid_file(rc.ar, rc.md, "gr", ips, rc.igr));
                add_smoothing_rows(sys, cols, ips, smooth[ips - 1][hv], links[ips - 1][hv]);
            }
    say(" After Smoothing : ir=", sys.nr(), " nonz=", sys.nz());
    for (int ips = 1; ips <= 2; ++ips)
        if (block_included(damp[ips - 1], has[ips - 1])) add_damping_rows(sys, cols, ips, damp[ips - 1]);
    say(" After Regularization: ir=", sys.nr(), " nonz=", sys.nz());
    check_system(sys, cols.nc, matr_path, row_record);

    // (6) the solution
    const int nr = sys.nr(), nc = cols.nc, nz = sys.nz();
    say(" N rows=", nr, " N columns=", nc, " N nonzer=", nz);
    std::cout << "\n";
    std::vector<float> x(static_cast<size_t>(nc), 0.0f), v(static_cast<size_t>(nc)), wk(static_cast<size_t>(nc));
    std::vector<float> u = sys.rhs;
    if (rows == 0)
        say(" no data rows: zero anomalies and corrections");
    else
        pstomo(nr, nc, x, u, v, wk, iv.iter_lsqr, nz, sys.aaa, sys.ncolrow, sys.ncol);

    // (7) residual statistics
    say(" nray=", rows);
    say(underscores);
    const residual_stats st = data_residuals(sys, rows, x);
    say(" avres0=", st.avres0, " avres=", st.avres, " red=", st.reduct);
    say(" av0_p=", st.av0_p, " av_p=", st.av_p, " red=", st.red_p);
    say(" av0_s=", st.av0_s, " av_s=", st.av_s, " red=", st.red_s);
    say(underscores);

    // (8) node anomalies: previous + solution; the reference velocity of the
    // first iteration is the starting model's at the node's point of the
    // local frame
    const float a = angle * trigon.per;
    const float sina = std::sin(a), cosa = std::cos(a);
    float avdv[2] = {0.0f, 0.0f};
    std::vector<node_anomaly> out[2];
    node_check_context check{matr_path, rc.igr, angle, {&ph[0].levels, &ph[1].levels}, {&ph[0].obr, &ph[1].obr}};
    std::vector<int> flagged[2];  // parameters beyond the warning share of their reference
    for (int ips = 1; ips <= 2; ++ips) {
        if (!has[ips - 1]) continue;
        const phase_nodes& p = ph[ips - 1];
        const int n = p.obr.npop();
        const int off = ips == 1 ? 0 : cols.np1;
        float sum = 0.0f;
        out[ips - 1].resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            node_anomaly prev;
            if (rc.it <= 1) {
                const grid_level& lev = p.levels[static_cast<size_t>(p.obr.level[static_cast<size_t>(k)] - 1)];
                const grid_node& nd = lev.nodes[static_cast<size_t>(p.obr.pos[static_cast<size_t>(k)] - 1)];
                const float xl = nd.x * cosa - lev.y * sina, yl = nd.x * sina + lev.y * cosa;
                prev.vref = velocity(xl, yl, nd.z, ips);
            } else {
                prev = p.previous[static_cast<size_t>(k)];
            }
            const float dv = x[static_cast<size_t>(off + k)];
            out[ips - 1][static_cast<size_t>(k)] = {prev.dv + dv, prev.vref};
            // A model that the next programs would refuse is not written.
            const std::string fault = node_anomaly_fault(out[ips - 1][static_cast<size_t>(k)]);
            if (!fault.empty()) stop_program(velocity_stop_message(check, ips, k + 1, fault));
            if (beyond_warning_share(out[ips - 1][static_cast<size_t>(k)])) flagged[ips - 1].push_back(k + 1);
            sum += 100.0f * std::abs(dv) / prev.vref;
        }
        avdv[ips - 1] = mean_of(sum, n);
    }
    std::cout << anomaly_warning_lines(check, flagged, out);

    // (9) corrections of this iteration
    std::vector<float> stcor[2] = {std::vector<float>(static_cast<size_t>(nstat), 0.0f),
                                   std::vector<float>(static_cast<size_t>(nstat), 0.0f)};
    float avstat[2];
    for (int ips = 2; ips >= 1; --ips) {
        const std::vector<int>& list = ips == 1 ? cols.ist_p : cols.ist_s;
        const int off = ips == 1 ? cols.np2 : cols.np3;
        const float scale = ips == 1 ? w.wg_st_p : w.wg_st_s;
        float sum = 0.0f;
        for (size_t i = 0; i < list.size(); ++i) {
            const float c = scale * x[static_cast<size_t>(off) + i];
            stcor[ips - 1][static_cast<size_t>(list[i] - 1)] = c;
            sum += std::abs(c);
        }
        avstat[ips - 1] = mean_of(sum, static_cast<int>(list.size()));
    }
    std::vector<source_correction> zt(static_cast<size_t>(nztr));
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int e = 0; e < nztr; ++e) {
        const size_t c = static_cast<size_t>(cols.np4 + 4 * e);
        source_correction& z = zt[static_cast<size_t>(e)];
        z.dx = w.wzt_hor * x[c];
        z.dy = w.wzt_hor * x[c + 1];
        z.dz = w.wzt_ver * x[c + 2];
        z.dt = w.wzt_time * x[c + 3];
        s1 += std::sqrt(z.dx * z.dx + z.dy * z.dy);
        s2 += std::abs(z.dz);
        s3 += std::abs(z.dt);
    }

    // (10) the files, put in place together: the next relocation reads the
    // corrections and the anomalies of one solution
    output_set outputs;
    for (int ips = 1; ips <= 2; ++ips)
        if (has[ips - 1])
            outputs.write_text(node_anomaly_file(rc.ar, rc.md, ips, rc.it, rc.igr), node_anomalies_text(out[ips - 1]));
    if (has[1])
        outputs.write_text(station_correction_file(rc.ar, rc.md, 2, rc.it, rc.igr), station_corrections_text(stcor[1]));
    say(" total avdv_p=", avdv[0], " avdv_s=", avdv[1]);
    outputs.write_text(station_correction_file(rc.ar, rc.md, 1, rc.it, rc.igr), station_corrections_text(stcor[0]));
    say(" avstat_p=", avstat[0], " avstat_s=", avstat[1]);
    outputs.write_text(source_correction_file(rc.ar, rc.md, rc.it, rc.igr), source_corrections_text(zt));
    say(" source corrections:");
    say(" av1=", mean_of(s1, nztr), " av2=", mean_of(s2, nztr), " av3=", mean_of(s3, nztr));
    outputs.commit();
}

}  // namespace

int main() { return run_main(solve); }
