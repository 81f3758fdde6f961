// coverage_count: the ray path length of one iteration in every cell of the
// grid box of one orientation, for P and S rays, and the numbers of rays
// used.  One pass over the event ray file with the ray path file in step:
// the cells of the paths are found on all cores, and the lengths added on
// all cores too, each thread adding into its own range of cells in pick
// order.
#include <cmath>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "catalogue/pick_paths.hpp"
#include "inversion/coverage.hpp"
#include "inversion/node_grid_files.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "rays/ray_paths.hpp"

namespace {

constexpr float max_residual = 10.0f;  // s: picks whose |tobs - tmod| is larger are not used
constexpr int progress_every = 100;    // events between progress lines

void count_coverage() {
    // (1) run context and parameters
    const run_context rc = start_up({.records = 4, .opening = [](const run_context& c) {
                                         say(" Computing ray density");
                                         say(" ar=", c.ar, " md=", c.md, " it=", digit(c.it), " gr=", digit(c.igr));
                                     }});
    require_iteration(rc, {.program = "coverage_count", .lowest = 1,
                           .files = {{rc.it, rays_file(rc.ar, rc.md, rc.it)}}});
    const float angle = orientation_angle(rc.igr);
    say(" orient=", angle);
    const grid_param_t& g = grid_param;
    const coverage_box box(g, angle);
    say(" nx=", g.nxpl, " ny=", g.nypl, " nz=", g.nzpl);
    require_grid_cells(g);

    // (2) the rays of the iteration: both inputs must exist before anything
    // is written
    const std::string rays_path = rays_file(rc.ar, rc.md, rc.it);
    const std::vector<ray_event> events =
        read_event_rays(rays_path, stations_not_indexed, true, general.key_true1 == 1);
    pick_path_pass pass(rc, events);

    // (3) the pass
    ray_coverage cover[2] = {ray_coverage(g.nxpl, g.nypl, g.nzpl), ray_coverage(g.nxpl, g.nypl, g.nzpl)};
    int nray[2] = {0, 0};  // used P and S rays
    int nzt = 0;
    const cell_parts split{cover[0].km.size(), pick_path_pass::gather_parts()};
    struct ray_cells {
        bool used = false;
        grouped_steps grouped;  // the steps of the path by range of cells
    };
    pass.run<ray_cells>(
        [&](ray_cells& r, std::size_t, const ray_pick& p, const float* xyz, int n) {
            // Written so that a residual that is not a number is not used.
            r.used = std::abs(p.tobs - p.tref) <= max_residual;
            if (!r.used) return;
            thread_local std::vector<coverage_step> scratch;
            coverage_steps(box, xyz, n, r.grouped.steps);
            group_steps(split, r.grouped, scratch);
        },
        [&](ray_cells& r, std::size_t e, const ray_pick& p) {
            if (!r.used) return;
            if (p.ips != 1 && p.ips != 2)
                stop_program(list_line(" phase", p.ips, " of a pick of the event at line", events[e].line,
                                       " of " + rays_path, " is neither 1 nor 2"));
            ++nray[p.ips - 1];
        },
        [&](std::size_t) {
            ++nzt;
            if (nzt % progress_every == 0) say(" nzt=", nzt, " nray=", nray[0], nray[1]);
        },
        [&](std::size_t q, const ray_cells& r, std::size_t, const ray_pick& p) {
            if (r.used) add_coverage_part(r.grouped, q, cover[p.ips - 1]);
        },
        split.parts);

    // (4) outputs
    say(" total number of rays:", nray[0], nray[1]);
    output_set outputs;
    outputs.write_text(numray_file(rc.ar, rc.md, rc.it), ray_counts_text({nray[0], nray[1]}));
    for (int ps = 1; ps <= 2; ++ps)
        if (nray[ps - 1] != 0) outputs.write_text(plotray_file(ps, rc.igr), coverage_file_text(cover[ps - 1]));
    outputs.commit();
}

}  // namespace

int main() { return run_main(count_coverage); }
