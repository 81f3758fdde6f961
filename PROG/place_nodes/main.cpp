// place_nodes: the parameterisation nodes of one grid orientation, for P and
// for S, placed where the rays of the first iteration are dense, written as
// the node grid files of that orientation.
#include <cmath>
#include <string>

#include "catalogue/event_rays.hpp"
#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "inversion/coverage.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/node_placement.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"

namespace {

constexpr int level_line_every = 5;  // levels between the progress lines

// Stages the node grid files of phase ips, in their order.
void write_node_grid(const run_context& rc, int ips, const node_grid& n, output_set& outputs) {
    auto file = [&](const char* stem) { return grid_file(rc.ar, rc.md, stem, ips, rc.igr); };
    outputs.write_text(file("npar"), node_count_file_text(n.levels));
    outputs.write_text(file("kod_xy"), line_index_file_text(n.kod_xy));
    outputs.write_text(file("gr"), node_file_text(n.levels));
    outputs.write_text(file("levinfo"), level_file_text(n.levels));
    outputs.write_text(file("pop"), parameter_file_text(n.levels));
    outputs.write_text(file("obr"), parameter_table_text(parameter_table_of(n.levels)));
    say(" number of valuable velocity parameters:", n.npop);
    outputs.write_text(file("kall_xy"), line_index_file_text(n.kall_xy));
}

void place_all_nodes() {
    // (1) run context, parameters, topography, ray counts
    const run_context rc = start_up({.records = 4, .opening = [](const run_context& c) {
                                         std::cout << "\n";
                                         say(" *************************************************");
                                         say(" Construction of grid for parameterization");
                                         say(" ar=", c.ar, " md=", c.md, " it=", digit(c.it), " gr=", digit(c.igr));
                                     }});
    require_iteration(rc, {.program = "place_nodes", .lowest = 1,
                           .files = {{rc.it, numray_file(rc.ar, rc.md, rc.it)}}});
    const grid_param_t& g = grid_param;
    const float angle = orientation_angle(rc.igr);
    read_topo(rc.ar);
    say(" nx=", g.nxpl, " ny=", g.nypl, " nz=", g.nzpl);
    require_grid_cells(g);
    const ray_counts nrps = read_ray_counts(numray_file(rc.ar, rc.md, rc.it));
    say(nrps.p, nrps.s);

    // Depth of the surface at a grid-frame point: back into the local frame,
    // to longitude and latitude at depth 0, then the topography.
    const float sina = std::sin(angle * trigon.per), cosa = std::cos(angle * trigon.per);
    const surface_depth ztopo = [&](float xp, float yp) {
        const float x = xp * cosa - yp * sina;
        const float y = xp * sina + yp * cosa;
        float fi = 0.0f, tet = 0.0f, h = 0.0f;
        decsf(x, y, 0.0f, center.fi0, center.tet0, fi, tet, h);
        return h_lim(fi, tet);
    };

    // (2) the coverage of every phase with rays, read and checked before
    // anything is written
    ray_coverage cover[2];
    for (int ips = 1; ips <= 2; ++ips)
        if ((ips == 1 ? nrps.p : nrps.s) != 0)
            cover[ips - 1] = read_coverage_file(plotray_file(ips, rc.igr), g.nxpl, g.nypl, g.nzpl,
                                               coverage_origin(rc, rc.it, rc.igr));

    // The grid files of both phases are committed together at the end.
    output_set outputs;
    for (int ips = 1; ips <= 2; ++ips) {
        say(" iiips=", ips);
        if ((ips == 1 ? nrps.p : nrps.s) == 0) continue;
        ray_coverage& c = cover[ips - 1];
        float averplot = 0.0f;
        const bool have_average = coverage_average(c, averplot);
        say(" aver ray length in one block=", averplot);

        // (3) the nodes, level by level
        node_grid n = start_node_grid(g);
        place_corner_level(g, 1, n);
        if (have_average) {
            bound_coverage(c, averplot, g.plotmin, g.plotmax);
            const level_coverage sums = sum_levels(c, averplot);
            say(" nonz_tot=", sums.nonz_tot, " nonz_max=", sums.nonz_max);
            for (int iy = 2; iy <= g.nypl - 1; ++iy) {
                const bool placed =
                    place_middle_level(g, c, averplot, sums.sumtot[static_cast<size_t>(iy - 1)], iy, ztopo, n);
                if (placed && iy % level_line_every == 0)
                    say(" iy=", iy, " node=", static_cast<int>(n.levels[static_cast<size_t>(iy - 1)].nodes.size()),
                        " yy=", level_y(g, iy));
            }
        } else {
            say(" no cell holds 1 km of ray: the phase gets no parameter nodes");
        }
        place_corner_level(g, g.nypl, n);
        number_nodes(g, n);

        // (4) the node grid files
        write_node_grid(rc, ips, n, outputs);
    }
    outputs.commit();
}

}  // namespace

int main() { return run_main(place_all_nodes); }
