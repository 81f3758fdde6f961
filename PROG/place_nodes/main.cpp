// place_nodes: the parameterisation nodes of one grid orientation, for P and
// for S, placed where the rays of the first iteration are dense, written as
// the node grid files of that orientation.
#include <cmath>
#include <string>

#include "catalogue/ray_counts.hpp"
#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "inversion/coverage.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/node_placement.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"

namespace {

constexpr int level_line_every = 5;  // levels between the progress lines

// Writes the node grid files of phase ips, in their order.
void write_node_grid(const run_context& rc, int ips, const node_grid& n) {
    auto file = [&](const char* stem) { return grid_file(rc.ar, rc.md, stem, ips, rc.igr); };
    write_node_count_file(file("npar"), n.levels);
    write_line_index_file(file("kod_xy"), n.kod_xy);
    write_node_file(file("gr"), n.levels);
    write_level_file(file("levinfo"), n.levels);
    write_parameter_file(file("pop"), n.levels);
    write_parameter_table(file("obr"), parameter_table_of(n.levels));
    say(" number of valuable velocity parameters:", n.npop);
    write_line_index_file(file("kall_xy"), n.kall_xy);
}

void place_all_nodes() {
    // (1) run context, parameters, topography, ray counts
    const run_context rc = start_up({.records = 4, .opening = [](const run_context& c) {
                                         std::cout << "\n";
                                         say(" *************************************************");
                                         say(" Construction of grid for parameterization");
                                         say(" ar=", c.ar, " md=", c.md, " it=", digit(c.it), " gr=", digit(c.igr));
                                     }});
    const grid_param_t& g = grid_param;
    const float angle = orientation_angle(rc.igr);
    read_topo(rc.ar);
    say(" nx=", g.nxpl, " ny=", g.nypl, " nz=", g.nzpl);
    require_grid_cells(g);
    const ray_counts nrps = read_ray_counts(numray_file(rc.ar, rc.md, rc.it));
    say(nrps.nray[0], nrps.nray[1]);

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

    for (int ips = 1; ips <= 2; ++ips) {
        say(" iiips=", ips);
        if (nrps.of(ips) == 0) continue;
        // (2) coverage of the phase
        ray_coverage c = read_coverage_file(plotray_file(ips, rc.igr), g.nxpl, g.nypl, g.nzpl);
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
        write_node_grid(rc, ips, n);
    }
}

}  // namespace

int main() { return run_main(place_all_nodes); }
