// build_sensitivity: one ray row per ray of the iteration for one grid
// orientation (residual, source derivatives and the derivatives with respect
// to the node velocities of its phase) into the matrix file, and the counts
// of what it holds into the matrix count file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "catalogue/left_out.hpp"
#include "core/parallel.hpp"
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
#include "rays/ray_paths.hpp"

namespace {

constexpr int progress_every = 1000;  // rows between progress lines
constexpr size_t rows_per_block = 512;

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

struct ray_job {
    int ips = 0, nodes = 0;
    float vsrc = 0.0f;  // velocity of the phase at the source (km/s)
    std::vector<float> xyz;
    ray_row row;
    std::string log;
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
    require_own_ray_paths(rc, events);
    ray_path_reader paths(ray_paths_file(rc.it));
    record_writer matr(matr_file(rc.it, rc.igr));
    matrix_counts c;
    c.np1 = g.ph[0].nparam;
    c.np2 = g.ph[1].nparam;
    c.nzt = static_cast<int>(events.size());
    const int key_flat1 = general.key_flat1;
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

    // Picks in file order; a pick without a path, or of a phase without a
    // node grid, gives no row.
    size_t ie = 0, ip = 0;
    float vsrc[2] = {0.0f, 0.0f};
    auto next_pick = [&]() -> const ray_pick* {
        while (ie < events.size()) {
            const ray_event& e = events[ie];
            if (ip == 0) {
                const float z = flat_sph(key_flat1, e.x, e.y, e.depth);
                vsrc[0] = velocity(e.x, e.y, z, 1);
                vsrc[1] = velocity(e.x, e.y, z, 2);
            }
            if (ip < e.picks.size()) return &e.picks[ip++];
            ++ie;
            ip = 0;
        }
        return nullptr;
    };
    std::vector<ray_job> jobs;
    std::vector<ray_node> nodes;
    thread_local row_work work;
    bool more = true;
    while (more) {
        jobs.clear();
        while (jobs.size() < rows_per_block) {
            const ray_pick* p = next_pick();
            if (!p) {
                more = false;
                break;
            }
            if (!paths.next(nodes))
                read_error(ray_paths_file(rc.it), 0, "the file ends before the picks of the event ray file do");
            const int n = static_cast<int>(nodes.size());
            if (n == 0) {
                tally.pick_out(no_path, events[ie].line);
                continue;
            }
            if (p->ips != 1 && p->ips != 2)
                stop_program(list_line(" phase", p->ips, " of a pick of the event at line", events[ie].line,
                                       " is neither 1 nor 2"));
            if (!g.ph[p->ips - 1].present) {
                tally.pick_out(no_grid, events[ie].line);
                continue;
            }
            ray_job& j = jobs.emplace_back();
            j.ips = p->ips;
            j.nodes = n;
            j.vsrc = vsrc[p->ips - 1];
            j.xyz.resize(3 * nodes.size());
            for (size_t k = 0; k < nodes.size(); ++k)
                for (size_t d = 0; d < 3; ++d) j.xyz[3 * k + d] = nodes[k][d];
            j.row.res = p->tobs - p->tref;
            j.row.ist = p->ist;
            j.row.ips = p->ips;
            j.row.event = static_cast<int>(ie) + 1;
        }
        ordered_parallel_loop(
            jobs, rows_per_block,
            [&](ray_job& j) {
                if (j.nodes >= 2) {
                    const float* x = j.xyz.data();
                    source_derivatives(x[0], x[1], x[2], x[3], x[4], x[5], 1.0f / j.vsrc, j.row.dtdx, j.row.dtdy,
                                       j.row.dtdz);
                }
                node_entries(g, j.ips, j.xyz.data(), j.nodes, j.row, work, j.log);
            },
            [&](ray_job& j) {
                std::cout << j.log;
                const int nuz = j.row.nuz();
                if (nuz == 0) ++no_node_rows;
                ++c.nray;
                c.nonzer += nuz;
                if (j.ips == 1) ++c.nrp, c.nonz_p += nuz;
                else ++c.nrs, c.nonz_s += nuz;
                if (c.nray % progress_every == 0)
                    std::cout << fixed_int(c.nray, 6) << fixed_int(j.row.event, 6) << fixed_int(j.ips, 6)
                              << fixed_int(nuz, 6) << fixed_real(j.row.res, 8, 3) << "\n";
                write_ray_row(matr, j.row);
            });
    }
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
