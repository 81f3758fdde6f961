// join_nodes: the pairs of neighbouring parameter nodes of one grid
// orientation, for P and for S, which the inversion smooths: links within
// and between levels, and links along the vertical lines.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/node_links.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"

namespace {

void join_all_nodes() {
    // (1) run context and ray counts
    const run_context rc = start_up({.records = 4,
                                     .opening =
                                         [](const run_context& c) {
                                             std::cout << "\n";
                                             say(" ******************************************************");
                                             say(" Define LINKS between nodes");
                                             say(" ar=", c.ar, " md=", c.md, " gr=", digit(c.igr));
                                         },
                                     .params = false});
    require_iteration(rc, {.program = "join_nodes", .lowest = 1, .files = {{rc.it, numray_file(rc.ar, rc.md, rc.it)}}});
    const ray_counts nray = read_ray_counts(numray_file(rc.ar, rc.md, rc.it));

    // (2) the node grid of every phase with rays, read and checked before
    // anything is written
    struct phase_grid {
        line_index kod;
        std::vector<grid_level> levels;
    };
    phase_grid grids[2];
    for (int ips = 1; ips <= 2; ++ips) {
        if ((ips == 1 ? nray.p : nray.s) == 0) continue;
        phase_grid& p = grids[ips - 1];
        const std::string kod_path = grid_file(rc.ar, rc.md, "kod_xy", ips, rc.igr);
        p.kod = read_line_index_file(kod_path);
        p.levels = read_node_file(grid_file(rc.ar, rc.md, "gr", ips, rc.igr), p.kod.nypl, true, false, true);
        check_parameter_lines(p.kod, p.levels, kod_path);
    }

    // The link files of both phases are committed together at the end.
    output_set outputs;
    for (int ips = 1; ips <= 2; ++ips) {
        if ((ips == 1 ? nray.p : nray.s) == 0) continue;
        say(" *****************************************");
        say(ips == 1 ? " P-model:" : " S-model:");
        const line_index& kod = grids[ips - 1].kod;
        const std::vector<grid_level>& levels = grids[ips - 1].levels;
        size_t nmax = 0;
        for (const grid_level& l : levels) nmax = std::max(nmax, l.nodes.size());
        say(" nmax=", static_cast<long long>(nmax));

        // (3) the links and their files
        std::vector<node_link> links;
        x_links(levels, kod, links);
        say(" links in X-direction: ilink=", static_cast<long long>(links.size()));
        y_links(levels, kod, links);
        say(" links in Y-direction: ilink=", static_cast<long long>(links.size()));
        outputs.write_text(grid_file(rc.ar, rc.md, "link_hor", ips, rc.igr), link_file_text(links));
        links.clear();
        z_links(levels, kod, links);
        say(" links in Z-direction: ilink=", static_cast<long long>(links.size()));
        outputs.write_text(grid_file(rc.ar, rc.md, "link_ver", ips, rc.igr), link_file_text(links));
    }
    outputs.commit();
}

}  // namespace

int main() { return run_main(join_all_nodes); }
