// draw_profiles: the inversion result of one iteration in vertical sections
// along the profiles of the VERTICAL block.  Per section it writes the trace
// with its distance marks, the surface along it and the stations and sources
// of its band, samples the node models of all grid orientations on the
// section grid (the sampling rule), writes the anomaly and the absolute
// velocity of every phase with rays and the Vp/Vs ratio as grids and point
// lists, and draws them; at the end it draws the map of all section traces
// over the depth slice's grid.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/result_sampling.hpp"
#include "figures/section.hpp"
#include "figures/surfer_grid.hpp"
#include "geometry/frame.hpp"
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

const char* const phase_letter[2] = {" P", " S"};

// A point of a section band: along-distance, minus the frame z, and for
// sources the across-distance.
struct band_point {
    float x, y, z;  // local frame, frame z (km)
};

// Values of a section grid (column ix, row iz at (ix-1)*nzsec + iz-1) as a
// section grid file: rows from the deepest up, columns from A to B.
surfer_grid section_surfer_grid(const section_grid& sg, const std::vector<float>& v, float dist) {
    const visual_param_t& vp = visual_param;
    surfer_grid g;
    g.nx = sg.nxsec, g.ny = sg.nzsec;
    g.xmin = 0.0f, g.xmax = dist;
    g.ymin = 0.0f - vp.zmaxsec, g.ymax = 0.0f - vp.zminsec;
    g.vlow = -9999, g.vhigh = 999;
    g.v.resize(v.size());
    const size_t nx = static_cast<size_t>(sg.nxsec), nz = static_cast<size_t>(sg.nzsec);
    for (size_t iz = 0; iz < nz; ++iz)
        for (size_t ix = 0; ix < nx; ++ix) g.v[(nz - 1 - iz) * nx + ix] = v[ix * nz + iz];
    return g;
}

// Point list of a section: rows from the deepest up, columns from A to B:
// along-distance, minus the frame z, value.
std::string section_points_text(const section_grid& sg, const std::vector<float>& v) {
    std::string out;
    const size_t nz = static_cast<size_t>(sg.nzsec);
    for (int iz = sg.nzsec; iz >= 1; --iz)
        for (int ix = 1; ix <= sg.nxsec; ++ix)
            out += free_line(sg.s[static_cast<size_t>(ix - 1)], 0.0f - sg.z(iz),
                             v[static_cast<size_t>(ix - 1) * nz + static_cast<size_t>(iz - 1)]) +
                   "\n";
    return out;
}

// A section picture: the grid, the sources and stations of the band and the
// surface line, all this run's files, read under their names in `out`.
void draw_section(output_set& out, const std::string& png, const std::string& title, const std::string& grd,
                  const std::string& scale, float lo, float hi, int ver) {
    begin_picture(out, png, title, 2);
    contour_layer(out.staged_path(grd), scale, lo, hi);
    dots_layer(out.staged_path(section_sources_file(ver)), 1, 5, rgb_colour(255, 0, 0));
    dots_layer(out.staged_path(section_stations_file(ver)), 2, 7, rgb_colour(0, 0, 255));
    line_layer(out.staged_path(section_surface_file(ver)), 3, rgb_colour(0, 0, 0));
    draw_picture(out);
}

void draw_profiles() {
    // (1) run context, parameters, folders
    const run_context rc = start_up({.records = 3,
                                     .opening =
                                         [](const run_context& c) {
                                             std::cout << '\n';
                                             say(" ***********************************************");
                                             say(" VISUALIZATION in vertical section: ");
                                             say(" ar=", c.ar, " md=", c.md, " iter=", c.it);
                                         },
                                     .folders = [](const run_context&) { return std::vector<std::string>{tmp_dir("vert")}; }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    const int it = rc.it;
    visual_param_t& vp = visual_param;
    const int key_flat1 = general.key_flat1;
    // The map of the traces is drawn over the depth slice of ilev_pr and
    // ips_pr, whose depth its title gives: without such a slice it is left out.
    const bool trace_map = vp.ilev_pr >= 1 && vp.ilev_pr <= vp.nlev && (vp.ips_pr == 1 || vp.ips_pr == 2);
    if (!trace_map)
        say(" ilev_pr=", vp.ilev_pr, " ips_pr=", vp.ips_pr, " name no depth slice of the", vp.nlev,
            " levels: the map of the section traces is not drawn");
    const ray_counts nrps = read_ray_counts(numray_file(ar, md, 1));
    require_iteration(rc, {.program = "draw_profiles", .lowest = 1,
                           .files = inversion_marks(ar, md, it, nrps, grid_param.nornt)});
    // The profile map is drawn whatever key_preview, so the picture folder
    // is always needed.
    const std::string pics = pics_iter_dir(ar, md, it);
    const bool geographic = general.key_ft1_xy2 != 2;
    if (!geographic) center.fi0 = center.tet0 = 0.0f;

    // (2) models and inputs
    read_vref(ar, md);
    read_topo(ar);
    const std::string stat_path = stat_xy_file(ar, md);
    const std::string srces_path = srces_file(ar, md, it);
    for (const std::string& p : {stat_path, srces_path})
        if (!file_exists(p)) say(" file ", p, " does not exist: the section bands are drawn without it");
    std::vector<band_point> stations, sources;
    for (const station& s : read_station_list(stat_path, false, false))
        stations.push_back({s.fi, s.tet, flat_sph(key_flat1, s.fi, s.tet, s.z)});
    for (const source_position& s : read_source_list(srces_path)) {
        band_point p{s.fi, s.tet, 0.0f};
        if (geographic) {
            float z;
            sfdec(s.fi, s.tet, 0.0f, p.x, p.y, z, center.fi0, center.tet0);
        }
        p.z = flat_sph(key_flat1, p.x, p.y, s.z);
        sources.push_back(p);
    }
    std::vector<grid_t> models[2];
    for (int ips = 1; ips <= 2; ++ips)
        if (rays_of(nrps, ips) > 0) models[ips - 1] = load_orientation_models(ar, md, ips, it, grid_param.nornt);
    // The map under the traces is the depth slice's grid.
    const std::string trace_map_grid = trace_map ? result_map_grid_file(vp.ips_pr, it, vp.ilev_pr) : std::string();
    if (trace_map) require_own_result_map_grid(rc, make_map_grid(), vp.ips_pr, it, vp.ilev_pr);

    // Every input is read: the outputs are written under temporary names and
    // committed together at the end, so that a run stopped on the way leaves
    // the files of the earlier run as they were.
    output_set out;
    make_dirs(pics);
    // The pictures are drawn together at the end, several at once; the
    // console stays in its order.
    picture_batch batch(out);

    std::string info_map = free_line(vp.nver) + "\n" + free_line(center.fi0 + vp.fmap1, center.fi0 + vp.fmap2) + "\n" +
                           free_line(center.tet0 + vp.tmap1, center.tet0 + vp.tmap2) + "\n";
    std::vector<std::vector<section_mark>> marks(static_cast<size_t>(vp.nver));

    // (3) the sections
    for (int iver = 1; iver <= vp.nver; ++iver) {
        info_map += " " + mark_line_name(iver) + "\n";
        const section_geometry g = make_section(vp.fia0(iver), vp.teta0(iver), vp.fib0(iver), vp.tetb0(iver), geographic);
        if (!g.has_length()) {
            // No direction to lay a grid along: left out, on the map too.
            say(" section", two_digits(iver), " has coinciding ends and is not drawn");
            out.remove_at_commit(mark_points_file(iver));
            out.remove_at_commit(mark_line_file(iver));
            continue;
        }
        const section_grid sg = make_section_grid(g, vp.dxsec, vp.zminsec, vp.zmaxsec, vp.dzsec, geographic);
        vp.dist = g.dist;

        // Trace, marks and surface.
        std::vector<section_mark>& m = marks[static_cast<size_t>(iver - 1)];
        m = trace_marks(g, vp.fib0(iver), vp.tetb0(iver), vp.dsmark, marks_upto::below_end, geographic);
        out.write_text(mark_points_file(iver), marks_point_text(m));
        out.write_text(mark_line_file(iver), trace_bln_text(m));
        const std::vector<surface_point> surface = surface_along(g, 0.0f - g.dist, 2.0f * g.dist, vp.dxsec, geographic, key_flat1);
        out.write_text(section_surface_depth_file(iver), surface_bln_text(surface, false));
        out.write_text(section_surface_file(iver), surface_bln_text(surface, true));

        // Stations and sources of the band.
        const float band = vp.dist_from_sec_event;
        std::string stat_text, src_text;
        int nst1 = 0, nzt1 = 0;
        for (const band_point& p : stations) {
            float s, q;
            profile_position(g, p.x, p.y, s, q);
            if (std::fabs(q) < band) stat_text += free_line(s, 0.0f - p.z) + "\n", ++nst1;
        }
        for (const band_point& p : sources) {
            float s, q;
            profile_position(g, p.x, p.y, s, q);
            if (std::fabs(q) < band) src_text += free_line(s, 0.0f - p.z, q) + "\n", ++nzt1;
        }
        out.write_text(section_stations_file(iver), stat_text);
        out.write_text(section_sources_file(iver), src_text);
        say(" nst1=", nst1, " nzt1=", nzt1);

        // The phases.
        const size_t nnode = static_cast<size_t>(sg.nxsec) * static_cast<size_t>(sg.nzsec);
        std::vector<float> vabs_p(nnode, no_data);
        for (int ips = 1; ips <= 2; ++ips) {
            if (rays_of(nrps, ips) == 0) continue;
            const std::vector<weighted_sum> sums = sample_section(models[ips - 1], sg, vp.dismax, key_flat1);
            std::vector<float> anom(nnode, no_data), vabs(nnode, no_data);
            for (int iz = 1; iz <= sg.nzsec; ++iz)
                for (int ix = 1; ix <= sg.nxsec; ++ix) {
                    const size_t k = static_cast<size_t>(ix - 1) * static_cast<size_t>(sg.nzsec) + static_cast<size_t>(iz - 1);
                    const float w = sums[k].w;
                    if (!(w > w_limit)) continue;
                    const float x = sg.x[static_cast<size_t>(ix - 1)], y = sg.y[static_cast<size_t>(ix - 1)];
                    const float v0 = vrefmod(sph_flat(key_flat1, x, y, sg.z(iz)), ips);
                    anom[k] = 100.0f * (sums[k].sum / w) / v0;
                    vabs[k] = v0 * (1.0f + 0.01f * anom[k]);
                }
            if (ips == 1) {
                vabs_p = vabs;
            } else {
                std::vector<float> ratio(nnode, no_data);
                if (rays_of(nrps, 1) > 0)
                    for (size_t k = 0; k < nnode; ++k) ratio[k] = vp_vs_ratio(vabs_p[k], vabs[k]);
                out.write_text(section_vpvs_points_file(it, iver), section_points_text(sg, ratio));
                out.write_text(section_vpvs_grid_file(it, iver), surfer_grid_text(section_surfer_grid(sg, ratio, g.dist)));
            }
            out.write_text(section_anomaly_points_file(ips, it, iver), section_points_text(sg, anom));
            out.write_text(section_abs_points_file(ips, it, iver), section_points_text(sg, vabs));
            out.write_text(section_anomaly_grid_file(ips, it, iver), surfer_grid_text(section_surfer_grid(sg, anom, g.dist)));
            out.write_text(section_abs_grid_file(ips, it, iver), surfer_grid_text(section_surfer_grid(sg, vabs, g.dist)));
            if (vp.key_preview != 0) {
                const std::string ps = digit(ips), ver = two_digits(iver);
                draw_section(out, pics + "ver_dv" + ps + ver + ".png",
                             section_title(std::string(phase_letter[ips - 1]) + " anomalies, section=", iver),
                             section_anomaly_grid_file(ips, it, iver), vp.scale_dv, vp.dv_min, vp.dv_max, iver);
                draw_section(out, pics + "abs_ver" + ps + ver + ".png",
                             section_title(std::string(phase_letter[ips - 1]) + " absolute, section=", iver),
                             section_abs_grid_file(ips, it, iver), ips == 1 ? vp.scale_vp : vp.scale_vs,
                             ips == 1 ? vp.vp_min : vp.vs_min, ips == 1 ? vp.vp_max : vp.vs_max, iver);
            }
        }
        if (rays_of(nrps, 2) == 0) {
            // No Vp/Vs this time: a ratio of an earlier run must not stand
            // for this one.
            out.remove_at_commit(section_vpvs_points_file(it, iver));
            out.remove_at_commit(section_vpvs_grid_file(it, iver));
        }
        if (rays_of(nrps, 1) > 0 && rays_of(nrps, 2) > 0)
            draw_section(out, pics + "ver_vpvs" + two_digits(iver) + ".png", section_title(" Vp/Vs ratio, section=", iver),
                         section_vpvs_grid_file(it, iver), vp.scale_vpvs, vp.vpvs_min, vp.vpvs_max, iver);
    }

    // (4) the section list and the map of the traces
    out.write_text(info_map_file(), info_map);
    if (trace_map) {
        begin_picture(out, pics + "hor_profiles" + digit(vp.ips_pr) + two_digits(vp.ilev_pr) + ".png",
                      std::string(vp.ips_pr == 1 ? " P anomalies, depth=" : " S anomalies, depth=") +
                          fixed_real(vp.hlev(vp.ilev_pr), 5, 1),
                      1);
        contour_layer(trace_map_grid, vp.scale_dv, vp.dv_min, vp.dv_max);
        line_layer(polit_bound_file(ar), 3, rgb_colour(100, 0, 0));
        line_layer(coastal_line_file(ar), 3, rgb_colour(0, 0, 0));
        add_section_traces(marks, vp.fshift_mark, vp.tshift_mark, out);
        draw_picture(out);
    }
    batch.draw();
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_profiles); }
