// coverage_count: the ray path length of one iteration in every cell of the
// grid box of one orientation, for P and S rays, and the numbers of rays
// used.  One pass over the event ray file with the ray path file in step.
#include <cmath>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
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
    require_own_ray_paths(rc, events);
    const std::string paths_path = ray_paths_file(rc.it);
    ray_path_reader paths(paths_path);

    // (3) the pass
    ray_coverage cover[2] = {ray_coverage(g.nxpl, g.nypl, g.nzpl), ray_coverage(g.nxpl, g.nypl, g.nzpl)};
    int nray[2] = {0, 0};  // used P and S rays
    std::vector<ray_node> nodes;
    int nzt = 0;
    for (const ray_event& e : events) {
        ++nzt;
        for (const ray_pick& p : e.picks) {
            if (!paths.next(nodes))
                read_error(paths_path, 0,
                           "the file ends before the picks of " + rays_path + " (event at line " +
                               std::to_string(e.line) + ")");
            const int n = static_cast<int>(nodes.size());
            if (n == 0) continue;
            // Written so that a residual that is not a number is not used.
            if (!(std::abs(p.tobs - p.tref) <= max_residual)) continue;
            if (p.ips != 1 && p.ips != 2)
                stop_program(list_line(" phase", p.ips, " of a pick of the event at line", e.line, " of " + rays_path,
                                       " is neither 1 nor 2"));
            ++nray[p.ips - 1];
            add_ray_coverage(box, nodes.data(), n, cover[p.ips - 1]);
        }
        if (nzt % progress_every == 0) say(" nzt=", nzt, " nray=", nray[0], nray[1]);
    }
    // A path file with paths left over belongs to other picks (another run
    // or iteration): its coverage would be counted from the wrong rays.
    if (paths.next(nodes))
        stop_program(" ray path file " + paths_path + " holds more paths than the picks of " + rays_path);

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
