// draw_coverage: how densely the rays of the first iteration cover each depth
// layer.  For every grid orientation, depth layer and phase with rays it sums
// the ray lengths of the coverage file over the depth cells of the layer
// under each node of the map grid, in the cells in which the coverage count
// binned them, divides the map by its largest value and draws it with the
// parameter nodes of the layer, the stations and the map outlines.  It also
// writes the straight source-station segments and the sources of the first
// iteration.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "figures/depth_layers.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/ray_drawings.hpp"
#include "figures/result_sampling.hpp"
#include "figures/surfer_grid.hpp"
#include "inversion/coverage.hpp"
#include "inversion/node_grid_files.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "location/location_figures.hpp"
#include "io/text_io.hpp"
#include "catalogue/event_rays.hpp"

namespace {

// The iteration in which the chain counts the coverage and places the nodes.
constexpr int coverage_iteration = 1;

void draw_coverage() {
    // (1) run context, parameters, folders
    const run_context rc = start_up(
        {.records = 2,
         .opening = [](const run_context& c) { say(" ar=", c.ar, " md=", c.md); },
         .after_params = [](const run_context&) { say(" nx=", grid_param.nxpl, " ny=", grid_param.nypl, " nz=", grid_param.nzpl); },
         .folders = [](const run_context& c) { return std::vector<std::string>{tmp_dir("rays"), pics_dir(c.ar, c.md, "RAYS_GRIDS")}; }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    require_grid_orientations(ar, md, "draw_coverage draws the ray density and the nodes");
    const bool geographic = general.key_ft1_xy2 != 2;
    if (!geographic) center.fi0 = center.tet0 = 0.0f;
    const visual_param_t& vp = visual_param;
    require_grid_cells(grid_param);
    const map_grid mg = make_map_grid();
    const ray_counts nrps = read_ray_counts(numray_file(ar, md, coverage_iteration));

    // (2) stations and the pass over the first iteration's events
    const std::vector<map_station> st = map_stations(stat_xy_file(ar, md), geographic);
    say(" nst=", static_cast<int>(st.size()));
    const std::string rays_path = rays_file(ar, md, coverage_iteration);
    const chord_pass chords =
        source_station_chords(read_event_rays(rays_path, stations_not_indexed, true, general.key_true1 == 1), st, geographic, rays_path);
    say(" izt=", chords.izt, " ip=", chords.ip, " is=", chords.is);

    // The coverage and the nodes of every orientation and phase with rays,
    // read and checked before any output is written.
    const size_t nornt = static_cast<size_t>(std::max(grid_param.nornt, 0));
    std::vector<std::array<ray_coverage, 2>> covers(nornt);
    std::vector<std::array<std::vector<frame_node>, 2>> node_sets(nornt);
    for (int igr = 1; igr <= grid_param.nornt; ++igr)
        for (int ips = 1; ips <= 2; ++ips) {
            if (rays_of(nrps, ips) == 0) continue;
            covers[static_cast<size_t>(igr - 1)][static_cast<size_t>(ips - 1)] =
                read_coverage_file(plotray_file(ips, igr), grid_param.nxpl, grid_param.nypl, grid_param.nzpl,
                                   coverage_origin(rc, coverage_iteration, igr));
            node_sets[static_cast<size_t>(igr - 1)][static_cast<size_t>(ips - 1)] =
                parameter_nodes(ar, md, ips, igr, orientation_angle(igr));
        }

    require_own_station_layer(rc, geographic);

    // The outputs are written under temporary names and committed together
    // at the end, so that a run stopped on the way leaves the files of the
    // earlier run as they were.
    output_set out;
    out.write_text(ray_sources_all_file(), chords.sources);
    // The pictures are drawn together at the end, several at once; the
    // console stays in its order.
    picture_batch batch(out);
    for (int ips = 1; ips <= 2; ++ips) out.write_text(coverage_chords_file(ips), chords.chords[ips - 1]);

    // (3) per orientation, depth layer and phase with rays
    std::vector<float> h;
    for (int i = 1; i <= vp.nlev; ++i) h.push_back(vp.hlev(i));
    const std::vector<depth_layer> layers = depth_layers(h);
    const std::string pics = pics_dir(ar, md, "RAYS_GRIDS");
    for (int igr = 1; igr <= grid_param.nornt; ++igr) {
        const float angle = orientation_angle(igr);
        const coverage_box box(grid_param, angle);
        say(" " + std::string(71, '*'));
        say(" GRID NUMBER:", igr, " orient=", angle);
        const std::array<ray_coverage, 2>& cover = covers[static_cast<size_t>(igr - 1)];
        const std::array<std::vector<frame_node>, 2>& nodes = node_sets[static_cast<size_t>(igr - 1)];
        for (int ilev = 1; ilev <= vp.nlev; ++ilev) {
            const depth_layer& L = layers[static_cast<size_t>(ilev - 1)];
            say(" zlev1=", L.top, " zlev2=", L.bottom);
            for (int ips = 1; ips <= 2; ++ips) {
                if (rays_of(nrps, ips) == 0) continue;
                const std::string nodes_path = coverage_nodes_map_file(ips, igr, ilev);
                out.write_text(nodes_path, layer_nodes_text(nodes[ips - 1], L.top, L.bottom, geographic));
                std::vector<float> dens = layer_density(cover[ips - 1], box, mg, L.top, L.bottom, geographic);
                const density_stats s = normalise_density(dens);
                surfer_grid g;
                g.nx = mg.nfmap, g.ny = mg.ntmap;
                g.xmin = mg.fi(1), g.xmax = center.fi0 + vp.fmap2;
                g.ymin = mg.tet(1), g.ymax = center.tet0 + vp.tmap2;
                g.vlow = 0, g.vhigh = 1;
                g.v = std::move(dens);
                const std::string grd = coverage_density_grid_file(ips, igr, ilev);
                out.write_text(grd, surfer_grid_text(g));
                say(" plaver=", s.plaver, " plmax=", s.plmax, " amp_max=", s.amp_max());

                begin_picture(out, pics + "cover_hor" + digit(ips) + digit(igr) + two_digits(ilev) + ".png",
                              ray_map_title(ips, igr, L.top, L.bottom), 1);
                contour_layer(out.staged_path(grd), "black_white.scl", 0.0f, s.amp_max());
                dots_layer(station_map_points_file(), 2, 8, rgb_colour(0, 0, 255));
                line_layer(polit_bound_file(ar), 3, rgb_colour(100, 0, 0));
                line_layer(coastal_line_file(ar), 3, rgb_colour(0, 0, 0));
                dots_layer(out.staged_path(nodes_path), 1, 6, rgb_colour(255, 0, 0));
                draw_picture(out);
            }
        }
    }
    batch.draw();
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_coverage); }
