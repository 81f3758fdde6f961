// build_sensitivity: one ray row per ray of the iteration for one grid
// orientation (residual, source derivatives and the derivatives with respect
// to the node velocities of its phase) into the matrix file, and the counts
// of what it holds into the matrix count file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "catalogue/left_out.hpp"
#include "catalogue/pick_paths.hpp"
#include "geometry/frame.hpp"
#include "inversion/coverage.hpp"
#include "inversion/matrix_file.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/sensitivity.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "io/startup.hpp"
#include "models/model3d.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"

namespace {

constexpr int progress_every = 1000;  // rows between progress lines

// The node tables of a phase with rays: line index, parameter count and
// nodes.  The first phase read fixes the line counts for both.
void load_phase(const run_context& rc, int ips, sens_grid& g, bool first) {
    sens_phase& ph = g.ph[ips - 1];
    const std::string kall_path = grid_file(rc.ar, rc.md, "kall_xy", ips, rc.igr);
    ph.lines = read_line_index_file(kall_path);
    say(ph.lines.nxpl, ph.lines.nypl);
    if (first) {
        g.nxpl = ph.lines.nxpl;
        g.nypl = ph.lines.nypl;
    } else if (ph.lines.nxpl != g.nxpl || ph.lines.nypl != g.nypl) {
        stop_program(list_line(" the line counts", ph.lines.nxpl, ph.lines.nypl, " of ", kall_path,
                               " differ from those of the P grid", g.nxpl, g.nypl));
    }
    const std::string obr_path = grid_file(rc.ar, rc.md, "obr", ips, rc.igr);
    const int nobr = read_parameter_count(obr_path);
    const std::string gr_path = grid_file(rc.ar, rc.md, "gr", ips, rc.igr);
    ph.levels = read_node_file(gr_path, ph.lines.nypl, true, false);
    check_line_index(ph.lines, ph.levels, kall_path);
    ph.nparam = 0;
    for (const grid_level& l : ph.levels)
        for (const grid_node& n : l.nodes) {
            if (n.npop < 0 || n.npop > nobr)
                stop_program(list_line(" node parameter number", n.npop, " outside 0 ..", nobr, " in ", gr_path));
            if (n.npop != 0) ++ph.nparam;
            g.max_par = std::max(g.max_par, n.npop);
        }
    if (ph.nparam != nobr)
        stop_program(list_line(" ", gr_path, " holds", ph.nparam, " parameter nodes, ", obr_path, " counts", nobr));
    ph.present = true;
}

// The row of one pick, made on any thread and written in pick order.
struct pick_row {
    bool used = false;  // the pick's phase has a node grid
    ray_row row;
    std::vector<unsigned char> bytes;  // the row's records, framed for the matrix file
    std::string log;                   // console lines of dropped segments
};

void build_matrix() {
    // (1) run context, parameters, velocity model
    const run_context rc = start_up({.records = 4, .opening = [](const run_context& c) {
                                         std::cout << "\n";
                                         say(" ***********************************************");
                                         say(" Perform MATRIX calculation: ");
                                         say(" ar=", c.ar, " md=", c.md, " it=", digit(c.it), " gr=", digit(c.igr));
                                     }});
    require_iteration(rc, {.program = "build_sensitivity", .lowest = 1,
                           .files = {{rc.it, rays_file(rc.ar, rc.md, rc.it)}}});
    read_vref(rc.ar, rc.md);
    read_3d_mod_v(rc.ar, rc.md, rc.it - 1);
    const float angle = orientation_angle(rc.igr);
    say(" orient=", angle);
    const grid_param_t& gp = grid_param;
    sens_grid g;
    g.xlim1 = gp.xlim1, g.xlim2 = gp.xlim2, g.dxpl = gp.dxpl;
    g.ylim1 = gp.ylim1, g.ylim2 = gp.ylim2, g.dypl = gp.dypl;
    g.zlim1 = gp.zlim1, g.zlim2 = gp.zlim2;
    const float a = angle * trigon.per;
    g.sina = std::sin(a);
    g.cosa = std::cos(a);

    // (2) the phases that have node grids: those of the first iteration's
    // ray counts, which the grids were built from
    const ray_counts nrps = read_ray_counts(numray_file(rc.ar, rc.md, 1));
    bool first = true;
    for (int ips = 1; ips <= 2; ++ips)
        if (rays_of(nrps, ips) != 0) {
            load_phase(rc, ips, g, first);
            first = false;
        }
    for (int ips = 1; ips <= 2; ++ips)
        if (g.ph[ips - 1].present) say(" number of velocity parameters=", g.ph[ips - 1].nparam);

    // (3) the rays: both inputs must exist before the matrix is opened
    const std::vector<ray_event> events = read_event_rays(rays_file(rc.ar, rc.md, rc.it), stations_not_indexed, true,
                                                          general.key_true1 == 1);
    pick_path_pass pass(rc, events);
    // The velocity of both phases at each source, for the source derivatives.
    std::vector<std::array<float, 2>> vsrc(events.size());
    for (size_t ie = 0; ie < events.size(); ++ie) {
        const ray_event& e = events[ie];
        const float z = flat_sph(general.key_flat1, e.x, e.y, e.depth);
        vsrc[ie] = {velocity(e.x, e.y, z, 1), velocity(e.x, e.y, z, 2)};
    }
    record_writer matr(matr_file(rc.it, rc.igr));
    matrix_counts c;
    c.np1 = g.ph[0].nparam;
    c.np2 = g.ph[1].nparam;
    c.nzt = static_cast<int>(events.size());
    // Reasons for a pick without a row, in the order of the tests.
    enum { no_path, no_grid };
    const std::string rays_path = rays_file(rc.ar, rc.md, rc.it);
    left_out_tally tally(list_line(" Matrix of iteration", rc.it, " orientation", rc.igr).substr(1),
                         rays_path + " (event headers)",
                         {"pick whose ray path holds no point", "pick of a phase without a node grid (numray1.dat)"});
    int picks_in = 0;
    for (const ray_event& e : events) picks_in += static_cast<int>(e.picks.size());
    tally.take_in(static_cast<int>(events.size()), picks_in);
    int no_node_rows = 0;  // rows through no parameter node: station and source columns only
    // The pass hands over the picks with a path in file order; the picks it
    // passes over between two of them (and after the last) have empty paths.
    size_t next_event = 0, next_pick = 0;
    auto empty_paths_before = [&](size_t ie, size_t ip) {
        while (next_event < ie || (next_event == ie && next_pick < ip)) {
            if (next_pick < events[next_event].picks.size()) {
                tally.pick_out(no_path, events[next_event].line);
                ++next_pick;
            } else {
                ++next_event;
                next_pick = 0;
            }
        }
    };

    // Picks in file order; a pick without a path, or of a phase without a
    // node grid, gives no row.
    pass.run<pick_row>(
        [&](pick_row& r, size_t ie, const ray_pick& p, const float* x, int n) {
            // Each thread's, made where that thread first runs this line and
            // kept from row to row, to the end of the thread.
            thread_local row_work work;
            if (p.ips != 1 && p.ips != 2)
                stop_program(list_line(" phase", p.ips, " of a pick of the event at line", events[ie].line,
                                       " is neither 1 nor 2"));
            r.used = g.ph[p.ips - 1].present;
            if (!r.used) return;
            r.log.clear();
            r.row.res = p.tobs - p.tref;
            r.row.ist = p.ist;
            r.row.ips = p.ips;
            r.row.event = static_cast<int>(ie) + 1;
            r.row.dtdx = r.row.dtdy = r.row.dtdz = 0.0f;
            if (n >= 2)
                source_derivatives(x[0], x[1], x[2], x[3], x[4], x[5], 1.0f / vsrc[ie][static_cast<size_t>(p.ips - 1)],
                                   r.row.dtdx, r.row.dtdy, r.row.dtdz);
            node_entries(g, p.ips, x, n, r.row, work, r.log);
            frame_ray_row(r.row, r.bytes);
        },
        [&](pick_row& r, size_t ie, const ray_pick& p) {
            empty_paths_before(ie, static_cast<size_t>(&p - events[ie].picks.data()));
            next_pick = static_cast<size_t>(&p - events[ie].picks.data()) + 1;
            if (!r.used) {
                tally.pick_out(no_grid, events[ie].line);
                return;
            }
            std::cout << r.log;
            const int nuz = r.row.nuz();
            if (nuz == 0) ++no_node_rows;
            ++c.nray;
            c.nonzer += nuz;
            if (r.row.ips == 1) ++c.nrp, c.nonz_p += nuz;
            else ++c.nrs, c.nonz_s += nuz;
            if (c.nray % progress_every == 0)
                std::cout << fixed_int(c.nray, 6) << fixed_int(r.row.event, 6) << fixed_int(r.row.ips, 6)
                          << fixed_int(nuz, 6) << fixed_real(r.row.res, 8, 3) << "\n";
            matr.write_framed(r.bytes);
        },
        [](size_t) {});
    empty_paths_before(events.size(), 0);
    // The matrix and its counts are put in place together: a count file
    // beside the matrix of another run would be refused by the inversion.
    output_set outputs;
    outputs.adopt(matr);
    outputs.write_text(numbers_file(rc.ar, rc.md, rc.it, rc.igr), matrix_counts_text(c));
    // Events count as out when a pick of theirs gives a row.
    const std::string left_out =
        tally.text() + list_line("   kept, for the station and source corrections only: rows through no parameter "
                                 "node (outside the node grid):", no_node_rows) + "\n";
    outputs.write_text(left_out_matrix_file(rc.ar, rc.md, rc.it, rc.igr), left_out);
    outputs.commit();
    say(" Number of rays=", c.nray, " Number of events=", c.nzt);
    say(" Numbers of P and S parameters=", c.np1, c.np2, " Nonzero elements in the matrix=", c.nonzer);
    say(" For P-data: nrp=", c.nrp, " nonz_p=", c.nonz_p);
    say(" For S-data: nrs=", c.nrs, " nonz_s=", c.nonz_s);
    std::cout << left_out;
}

}  // namespace

int main() { return run_main(build_matrix); }
