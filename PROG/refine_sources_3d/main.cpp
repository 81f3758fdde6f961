// refine_sources_3d: relocation of every event of the previous iteration in
// the current velocity model with bent rays.  Each event starts from its
// previous position shifted by the averaged source corrections of the last
// inversion, with the averaged station and origin-time corrections removed
// from its observed times; the outputs are the event ray file, residuals,
// sources, ray counts and ray paths of this iteration.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "models/anomaly_model.hpp"
#include "io/console.hpp"
#include "catalogue/event_rays.hpp"
#include "catalogue/left_out.hpp"
#include "figures/figure.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "location/location_figures.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/output_set.hpp"
#include "models/refmod.hpp"
#include "location/relocation_run.hpp"
#include "rays/ray_paths.hpp"
#include "inversion/corrections.hpp"
#include "io/run_context.hpp"
#include "io/startup.hpp"
#include "io/paths.hpp"
#include "io/text_io.hpp"
#include "geometry/topo.hpp"

namespace {

void draw_figures(const run_context& rc, const frame_centre& area_centre,
                  const std::vector<source_position>& start_positions, output_set& out) {
    const std::string it = std::to_string(rc.it);
    const bool synthetic = general.key_1real_2syn == 2;
    location_figure_job job;
    job.ar = rc.ar;
    job.md = rc.md;
    job.it = it[0];
    job.located_path = srces_file(rc.ar, rc.md, rc.it);
    job.start_path = srce_old_file(rc.ar, rc.md);
    job.section_shift_stem = "shift_ver" + it;
    job.depths_to_frame_z = true;
    job.synthetic = synthetic;
    job.print_section_line = true;
    job.km_frame = general.key_ft1_xy2 == 2;
    job.start_centre_given = true;
    job.start_centre = area_centre;
    const float err =
        mean_location_error(start_positions, read_source_list(out.staged_path(job.located_path)), area_centre);
    const std::string e72 = fixed_real(err, 7, 2);
    if (synthetic) {
        job.section_title_head = "   Locations, iterations:" + it + ", section";
        job.section_title_tail = " (err=" + e72 + " km)";
        job.map_title = " Source locations: iteration=" + it + " err=" + e72 + " km";
    } else {
        job.section_title_head = " Source locations, iterations:" + it + " , vertical section";
        job.map_title = " Source locations: iteration=" + it;
    }
    draw_location_figures(job, out);
    if (synthetic) say(" AVERAGE MISFIT of source location =", err, " km");
}

void relocate_all() {
    // (1) run context and parameters
    const run_context rc = start_up({.records = 3, .opening = [](const run_context& c) {
                                         say(" SOURCE LOCATION: ar=", c.ar, " md=", c.md, " it=", digit(c.it));
                                     }});
    // Iteration it starts from the located events of the one before (the
    // preliminary location's for iteration 1), named once it is at least 1.
    require_iteration(rc, {.program = "refine_sources_3d", .lowest = 1});
    require_iteration(rc, {.program = "refine_sources_3d", .lowest = 1,
                           .files = {{rc.it - 1, rays_file(rc.ar, rc.md, rc.it - 1)}}});
    // The true-position line that key_true1 = 1 asks for before every event
    // needs true positions, which no input holds; files without it would be
    // misread by the programs that expect it under that setting.
    if (general.key_true1 == 1)
        stop_program(" key_true1= 1: no true source positions are known, the event ray files cannot carry them;"
                     " set key_true1 to 0");
    make_dirs(tmp_dir("tmp"));
    make_dirs(tmp_dir("loc"));
    make_dirs(tmp_dir("rays"));
    // The area centre of the parameter file, about which the starting
    // positions of the preliminary location are given.
    const frame_centre area_centre{center.fi0, center.tet0};
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;
    // Without grid orientations nothing is inverted: every iteration
    // relocates in the starting model, without corrections.
    if (rc.it > 1 && grid_param.nornt < 1)
        say(" no grid orientation (nornt= 0): no station or source corrections");

    // (2) models, stations, events and the corrections of the last
    // inversion, all read and checked before any output is opened
    read_3d_mod_v(rc.ar, rc.md, rc.it - 1);
    read_z_lim(rc.ar, rc.md);
    read_ini_model(rc.ar, rc.md);
    read_topo(rc.ar);
    read_vref(rc.ar, rc.md);
    const std::string stations_path = stat_xy_file(rc.ar, rc.md);
    const std::vector<station> stat_xy = read_station_list(stations_path);
    const reloc_stations st = relocation_stations(stat_xy);
    const int nst = static_cast<int>(stat_xy.size());
    relocation_corrections cor;
    for (int ips = 1; ips <= 2; ++ips)
        cor.station[ips - 1] = rc.it > 1 ? read_mean_station_corrections(rc.ar, rc.md, rc.it - 1, grid_param.nornt, nst, ips)
                                         : std::vector<float>(static_cast<size_t>(nst), 0.0f);
    const std::string rays_in = rays_file(rc.ar, rc.md, rc.it - 1);
    const std::vector<ray_event> events = read_event_rays(rays_in, nst, true);
    cor.source = rc.it > 1 ? read_mean_source_corrections(rc.ar, rc.md, rc.it - 1, grid_param.nornt, events.size())
                           : std::vector<source_correction>(events.size());
    // The inputs of the figures: the starting positions of the preliminary
    // location and, for a map in degrees, the catalogue's stations.
    const std::vector<source_position> start_positions = read_source_list(srce_old_file(rc.ar, rc.md));
    if (general.key_ft1_xy2 != 2) read_station_list(catalogue_stations_file(rc.ar), false, false);
    make_dirs(pics_dir(rc.ar, rc.md, "LOC"));
    check_writable_folders({data_dir(rc.ar, rc.md), tmp_dir("tmp"), tmp_dir("rays"), tmp_dir("loc")});

    // (3) relocation of every event on all cores, in file order
    ray_path_writer paths(ray_paths_file(rc.it));
    const relocation_result r = relocate_events(st, events, cor, paths);

    // (4) outputs and closing lines; committed with the figures
    output_set outputs;
    paths.close_into(outputs);
    outputs.write_text(rays_file(rc.ar, rc.md, rc.it), r.rays);
    outputs.write_text(resid_file(rc.ar, rc.md, rc.it), r.resid);
    outputs.write_text(srces_file(rc.ar, rc.md, rc.it), r.srces);
    outputs.write_text(numray_file(rc.ar, rc.md, rc.it), ray_counts_text(r.counts));
    outputs.write_text(relocation_dt_dist_file(1, rc.it), r.dt_p);
    outputs.write_text(relocation_dt_dist_file(2, rc.it), r.dt_s);
    // The relocation keeps every event and pick of the iteration before:
    // the tally shows that they add up.
    left_out_tally tally(list_line(" Relocation of iteration", rc.it).substr(1), rays_in,
                         {"none: every event is relocated, one without picks is written unchanged"});
    tally.take_in(r.nzt, r.nray);
    const std::string left_out = tally.text();
    outputs.write_text(left_out_file(rc.ar, rc.md, rc.it), left_out);
    say(" number of rays: P=", r.counts.p, " S=", r.counts.s);
    say(" nzt=", r.nzt, " nray=", r.nray);
    if (r.nempty > 0) say(" events without picks, written unchanged:", r.nempty);

    // (5) location figures of the iteration, drawn from the outputs in hand;
    // then everything is committed together
    draw_figures(rc, area_centre, start_positions, outputs);
    outputs.commit();
    finish_figures();
    std::cout << left_out;
}
}  // namespace

int main() { return run_main(relocate_all); }
