// draw_depth_slices: the inversion result of one iteration in horizontal
// sections.  At every map level it samples the node models of all grid
// orientations on the map grid (the sampling rule), writes per phase with
// rays the percent anomaly and the absolute velocity as grids and point
// lists and the Vp/Vs ratio of the level, sorts the relocated sources into
// depth layers around the levels, writes the mean velocity of every level
// and draws one anomaly map per level and phase and one Vp/Vs map per level.
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "figures/depth_layers.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/result_sampling.hpp"
#include "figures/surfer_grid.hpp"
#include "geometry/topo.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "inversion/results.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "location/handover.hpp"
#include "models/refmod.hpp"

namespace {

const char* const phase_name[2] = {" P anomalies, depth=", " S anomalies, depth="};

// A map grid of values (row by row from the south) with the header of the
// result maps.
surfer_grid map_surfer_grid(const map_grid& mg, const std::vector<float>& v) {
    surfer_grid g = map_grid_header(mg);
    g.v = v;
    return g;
}

// Point list of a map: longitude (or x), latitude (or y) and value per node,
// columns outer and rows inner.
std::string map_points_text(const map_grid& mg, const std::vector<float>& v) {
    std::string out;
    for (int ifi = 1; ifi <= mg.nfmap; ++ifi)
        for (int itet = 1; itet <= mg.ntmap; ++itet) out += free_line(mg.fi(ifi), mg.tet(itet), v[mg.index(ifi, itet)]) + "\n";
    return out;
}

// A map picture of one level: the grid, the outlines and the level's sources.
// The grid and the sources are this run's, read under their names in `out`.
void draw_level_map(output_set& out, const std::string& png, const std::string& title, const std::string& grd,
                    const std::string& scale, float lo, float hi, const std::string& ar, int ilev) {
    begin_picture(out, png, title, 1);
    contour_layer(out.staged_path(grd), scale, lo, hi);
    line_layer(polit_bound_file(ar), 3, rgb_colour(100, 0, 0));
    line_layer(coastal_line_file(ar), 3, rgb_colour(0, 0, 0));
    dots_layer(out.staged_path(depth_slice_sources_file(ilev)), 1, 5, rgb_colour(255, 0, 0));
    draw_picture(out);
}

void draw_depth_slices() {
    // (1) run context, parameters, folders
    const run_context rc = start_up({.records = 3,
                                     .opening =
                                         [](const run_context& c) {
                                             std::cout << '\n';
                                             say(" ***********************************************");
                                             say(" VISUALIZATION in horizontal sections: ");
                                             say(" ar=", c.ar, " md=", c.md, " iter=", c.it);
                                         },
                                     .after_params = [](const run_context& c) { say(" ar=", c.ar, " md=", c.md); },
                                     .folders = [](const run_context&) { return std::vector<std::string>{tmp_dir("hor")}; }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    const int it = rc.it;
    const visual_param_t& vp = visual_param;
    const int nlev = vp.nlev;
    // Every level draws its Vp/Vs map, so the picture folder is needed
    // whenever there is a level, whatever key_preview.
    const std::string pics = pics_iter_dir(ar, md, it);
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;

    // (2) models and inputs, all read and checked before any output is
    // written; the outputs are written under temporary names and committed
    // together at the end, so that a run stopped on the way leaves the
    // files of the earlier run as they were.
    read_topo(ar);
    const map_grid mg = make_map_grid();
    say(" nfmap=", mg.nfmap, " ntmap=", mg.ntmap);
    read_vref(ar, md);
    const ray_counts nrps = read_ray_counts(numray_file(ar, md, 1));
    require_iteration(rc, {.program = "draw_depth_slices", .lowest = 1,
                           .files = inversion_marks(ar, md, it, nrps, grid_param.nornt)});

    // Sources in the depth layers of the levels.
    std::vector<float> h(static_cast<size_t>(nlev));
    for (int i = 1; i <= nlev; ++i) h[static_cast<size_t>(i - 1)] = vp.hlev(i);
    const std::vector<depth_layer> layers = depth_layers(h);
    const std::string srces = srces_file(ar, md, it);
    if (!file_exists(srces)) say(" file ", srces, " does not exist: no sources are drawn");
    std::vector<std::string> layer_text(static_cast<size_t>(nlev));
    std::vector<int> layer_count(static_cast<size_t>(nlev), 0);
    for (const source_position& s : read_source_list(srces)) {
        const int l = layer_of(layers, s.z);
        if (l == 0) continue;
        layer_text[static_cast<size_t>(l - 1)] += free_line(s.fi, s.tet, s.z) + "\n";
        ++layer_count[static_cast<size_t>(l - 1)];
    }
    for (int ilev = 1; ilev <= nlev; ++ilev) say(" ilev=", ilev, " nzzt=", layer_count[static_cast<size_t>(ilev - 1)]);

    // The node models of each phase with rays, all orientations, read once.
    std::vector<grid_t> models[2];
    for (int ips = 1; ips <= 2; ++ips)
        if (rays_of(nrps, ips) > 0) models[ips - 1] = load_orientation_models(ar, md, ips, it, grid_param.nornt);

    output_set out;
    if (nlev > 0) make_dirs(pics);
    // The pictures are drawn together at the end, several at once; the
    // console stays in its order.
    picture_batch batch(out);
    for (int ilev = 1; ilev <= nlev; ++ilev)
        out.write_text(depth_slice_sources_file(ilev), layer_text[static_cast<size_t>(ilev - 1)]);

    // (3) the levels
    std::vector<float> vabs[2] = {std::vector<float>(mg.size(), no_data), std::vector<float>(mg.size(), no_data)};
    std::vector<float> vaver[2] = {std::vector<float>(static_cast<size_t>(nlev), 0.0f),
                                   std::vector<float>(static_cast<size_t>(nlev), 0.0f)};
    for (int ilev = 1; ilev <= nlev; ++ilev) {
        const float zzz = vp.hlev(ilev);
        say(" ilev=", ilev, " zzz=", zzz);
        for (int ips = 1; ips <= 2; ++ips) {
            const float v0 = vrefmod(zzz, ips);
            if (rays_of(nrps, ips) == 0) continue;
            const std::vector<float> a = sample_map_level(models[ips - 1], mg, zzz, vp.dismax, v0);
            // Absolute velocities and their mean, column by column.
            std::vector<float>& va = vabs[ips - 1];
            float sum = 0.0f;
            int nonzer = 0;
            for (int ifi = 1; ifi <= mg.nfmap; ++ifi)
                for (int itet = 1; itet <= mg.ntmap; ++itet) {
                    const size_t k = mg.index(ifi, itet);
                    if (a[k] == no_data) {
                        va[k] = no_data;
                        continue;
                    }
                    va[k] = (1.0f + 0.01f * a[k]) * v0;
                    sum += va[k];
                    ++nonzer;
                }
            // A level without a kept node has no mean: 0, as for a phase
            // without rays.
            const float mean = nonzer > 0 ? sum / static_cast<float>(nonzer) : 0.0f;
            vaver[ips - 1][static_cast<size_t>(ilev - 1)] = mean;
            say(" ips=", ips, " vaver=", mean, " nonzer=", nonzer);

            out.write_text(result_map_points_file(ips, it, ilev), map_points_text(mg, a));
            out.write_text(result_vabs_points_file(ips, it, ilev), map_points_text(mg, va));
            out.write_text(result_map_grid_file(ips, it, ilev), surfer_grid_text(map_surfer_grid(mg, a)));
            out.write_text(result_vabs_grid_file(ips, it, ilev), surfer_grid_text(map_surfer_grid(mg, va)));
            if (vp.key_preview != 0)
                draw_level_map(out, pics + "hor_dv" + digit(ips) + two_digits(ilev) + ".png",
                               phase_name[ips - 1] + fixed_real(zzz, 5, 1) + " km", result_map_grid_file(ips, it, ilev),
                               vp.scale_dv, vp.dv_min, vp.dv_max, ar, ilev);
        }
        // Vp/Vs of the level: no data wherever either phase is, and
        // everywhere when a phase has no rays.
        std::vector<float> ratio(mg.size(), no_data);
        if (rays_of(nrps, 1) > 0 && rays_of(nrps, 2) > 0)
            for (size_t k = 0; k < ratio.size(); ++k) ratio[k] = vp_vs_ratio(vabs[0][k], vabs[1][k]);
        out.write_text(result_vpvs_grid_file(it, ilev), surfer_grid_text(map_surfer_grid(mg, ratio)));
        draw_level_map(out, pics + "hor_vpvs" + two_digits(ilev) + ".png",
                       " Vp/Vs ratio, depth=" + fixed_real(zzz, 5, 1) + " km", result_vpvs_grid_file(it, ilev),
                       vp.scale_vpvs, vp.vpvs_min, vp.vpvs_max, ar, ilev);
    }

    // (4) mean velocities, then the end of the figures
    std::string means;
    for (int ilev = 1; ilev <= nlev; ++ilev)
        means += free_line(vp.hlev(ilev), vaver[0][static_cast<size_t>(ilev - 1)], vaver[1][static_cast<size_t>(ilev - 1)]) +
               "\n";
    out.write_text(vaver_file(ar, md, it), means);
    batch.draw();
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_depth_slices); }
