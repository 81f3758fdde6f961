// draw_test_profiles: the synthetic test model sampled along the vertical
// sections of the parameter file: P and S percent anomalies, absolute
// velocities and the Vp/Vs ratio as section grids and point lists, the
// section traces with their distance marks and the surface along them, and
// the pictures with a map of the traces when figures are enabled.
#include <string>
#include <vector>

#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/result_sampling.hpp"
#include "figures/section.hpp"
#include "figures/surfer_grid.hpp"
#include "geometry/topo.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "synthetic/test_model.hpp"

namespace {

// A section grid of nx columns and nz rows, values column by column from
// the top (index (ix-1)*nz + iz-1): its point list (distance, minus depth,
// value) and its Surfer grid (rows from the deepest up).
void write_section_grid(output_set& out, const std::string& xyz, const std::string& grd, const section_grid& sg, float dist,
                        float zmaxsec, float zminsec, const std::vector<float>& val) {
    const size_t nz = static_cast<size_t>(sg.nzsec);
    std::string points;
    for (int ix = 1; ix <= sg.nxsec; ++ix)
        for (int iz = 1; iz <= sg.nzsec; ++iz)
            append_point(points, sg.s[static_cast<size_t>(ix - 1)], 0.0f - sg.z(iz),
                         val[static_cast<size_t>(ix - 1) * nz + static_cast<size_t>(iz - 1)]);
    out.write_text(xyz, points);
    surfer_grid g;
    g.nx = sg.nxsec, g.ny = sg.nzsec;
    g.xmin = 0.0f, g.xmax = dist;
    g.ymin = 0.0f - zmaxsec, g.ymax = 0.0f - zminsec;
    g.vlow = -9999, g.vhigh = 999;
    g.v.resize(static_cast<size_t>(sg.nxsec) * nz);
    for (int row = 1; row <= sg.nzsec; ++row) {
        const int iz = sg.nzsec + 1 - row;  // the deepest row first
        for (int ix = 1; ix <= sg.nxsec; ++ix)
            g.v[static_cast<size_t>(row - 1) * sg.nxsec + (ix - 1)] =
                val[static_cast<size_t>(ix - 1) * nz + static_cast<size_t>(iz - 1)];
    }
    out.write_text(grd, surfer_grid_text(g));
}

// A section picture of this run's grid, read under its name in `out`.
void draw_section(output_set& out, const std::string& picture, const std::string& title, const std::string& grd,
                  const std::string& scale, float vmin, float vmax) {
    begin_picture(out, picture, title, 2);
    contour_layer(out.staged_path(grd), scale, vmin, vmax);
    draw_picture(out);
}

void draw_test_profiles() {
    // (1) start-up: parameters, the test model's reference copied and loaded
    const run_context rc = start_up({.records = 2, .opening = [](const run_context& c) {
                                         say(" ar=", c.ar, " md=", c.md);
                                     }});
    visual_param_t& v = visual_param;
    const bool pictures = v.key_preview != 0;
    if (pictures && (v.ilev_pr < 1 || v.ilev_pr > v.nlev || v.ips_pr < 1 || v.ips_pr > 2))
        stop_program(list_line(" PRELIMINARY PREVIEW in MAJOR_PARAM.DAT: the map under the section traces, level",
                               v.ilev_pr, " phase", v.ips_pr, ", must be a level 1 to", v.nlev, " and phase 1 or 2"));
    make_dirs(tmp_dir("vert"));
    require_test_reference(rc.ar, rc.md);
    if (pictures) make_dirs(pics_dir(rc.ar, rc.md, "SYN"));
    load_test_model(rc.ar, rc.md);
    if (pictures) require_own_test_map_grid(rc, v.ips_pr, v.ilev_pr);
    const bool geographic = general.key_ft1_xy2 == 1;
    std::string info = free_line(v.nver) + "\n" + free_line(center.fi0 + v.fmap1, center.fi0 + v.fmap2) + "\n" +
                       free_line(center.tet0 + v.tmap1, center.tet0 + v.tmap2) + "\n";

    // (2) every section.  The outputs are written under temporary names and
    // committed together at the end, so that a run stopped on the way leaves
    // the files of the earlier run as they were.
    output_set out;
    copy_test_reference(rc.ar, rc.md, out);
    // The pictures are drawn together at the end, several at once; the
    // console stays in its order.
    picture_batch batch(out);
    std::vector<std::vector<section_mark>> traces(static_cast<size_t>(v.nver));
    for (int iver = 1; iver <= v.nver; ++iver) {
        info += " " + mark_line_name(iver) + "\n";
        const section_geometry g = make_section(v.fia0(iver), v.teta0(iver), v.fib0(iver), v.tetb0(iver), geographic);
        if (!g.has_length()) {
            say(" section:", two_digits(iver), " has ends that coincide: skipped");
            continue;
        }
        // Trace and marks, through B.
        std::vector<section_mark>& marks = traces[static_cast<size_t>(iver - 1)];
        marks = trace_marks(g, v.fib0(iver), v.tetb0(iver), v.dsmark, marks_upto::through_end, geographic);
        out.write_text(mark_points_file(iver), marks_point_text(marks));
        out.write_text(mark_line_file(iver), trace_bln_text(marks));
        // Columns and rows; the replaced steps stay for the next section.
        const section_grid sg = make_section_grid(g, v.dxsec, v.zminsec, v.zmaxsec, v.dzsec, geographic);
        std::vector<float> relief(static_cast<size_t>(sg.nxsec));
        std::string surface = free_line(sg.nxsec) + "\n";
        for (size_t ix = 0; ix < relief.size(); ++ix) {
            relief[ix] = h_lim(sg.fi[ix], sg.tet[ix]);
            surface += free_line(sg.s[ix], 0.0f - relief[ix]) + "\n";
        }
        out.write_text(section_surface_file(iver), surface);
        visual_param.dist = g.dist;
        say(" section:", two_digits(iver), " dist=", g.dist, " nxsec=", sg.nxsec, " nzsec=", sg.nzsec);

        const size_t nodes = static_cast<size_t>(sg.nxsec) * static_cast<size_t>(sg.nzsec);
        std::vector<float> v_abs[2];
        for (int ips = 1; ips <= 2; ++ips) {
            std::vector<float> v_ini(nodes, 0.0f);
            std::vector<float>& va = v_abs[ips - 1];
            va.assign(nodes, 0.0f);
            for (int ix = 1; ix <= sg.nxsec; ++ix)
                for (int iz = 1; iz <= sg.nzsec; ++iz) {
                    const size_t k = static_cast<size_t>(ix - 1) * sg.nzsec + (iz - 1);
                    const float zcur = sg.z(iz);
                    if (relief[static_cast<size_t>(ix - 1)] > zcur) {
                        v_ini[k] = va[k] = test_no_data;
                        continue;
                    }
                    test_model_at(sg.x[static_cast<size_t>(ix - 1)], sg.y[static_cast<size_t>(ix - 1)], zcur, ips,
                                  v_ini[k], va[k]);
                }
            write_section_grid(out, test_section_anomaly_points_file(ips, iver), test_section_anomaly_grid_file(ips, iver), sg, g.dist,
                               v.zmaxsec, v.zminsec, v_ini);
            write_section_grid(out, test_section_abs_points_file(ips, iver), test_section_abs_grid_file(ips, iver), sg, g.dist,
                               v.zmaxsec, v.zminsec, va);
            if (pictures) {
                const std::string ph = ips == 1 ? "P" : "S";
                draw_section(out, test_section_anomaly_picture(rc.ar, rc.md, ips, iver),
                             section_title(" Synthetic " + ph + " anomalies, section=", iver),
                             test_section_anomaly_grid_file(ips, iver), v.scale_dv, v.dv_min, v.dv_max);
                draw_section(out, test_section_abs_picture(rc.ar, rc.md, ips, iver),
                             section_title(" Synthetic " + ph + " absolute, section=", iver),
                             test_section_abs_grid_file(ips, iver), ips == 1 ? v.scale_vp : v.scale_vs,
                             ips == 1 ? v.vp_min : v.vs_min, ips == 1 ? v.vp_max : v.vs_max);
            }
        }
        std::vector<float> vpvs(nodes);
        for (size_t k = 0; k < nodes; ++k) vpvs[k] = test_vpvs(v_abs[0][k], v_abs[1][k]);
        write_section_grid(out, test_section_vpvs_points_file(iver), test_section_vpvs_grid_file(iver), sg, g.dist,
                           v.zmaxsec, v.zminsec, vpvs);
        if (pictures)
            draw_section(out, test_section_vpvs_picture(rc.ar, rc.md, iver),
                         section_title(" Synthetic Vp/Vs ratio, section=", iver), test_section_vpvs_grid_file(iver),
                         v.scale_vpvs, v.vpvs_min, v.vpvs_max);
    }
    out.write_text(info_map_file(), info);
    if (!pictures) {
        batch.draw();
        out.commit();
        return;
    }

    // (3) the map of the traces over the test model's map grid
    const std::string depth = fixed_real(v.hlev(v.ilev_pr), 5, 1);
    begin_picture(out, test_traces_picture(rc.ar, rc.md, v.ips_pr, v.ilev_pr),
                  (v.ips_pr == 1 ? " P anomalies, depth=" : " S anomalies, depth=") + depth, 1);
    contour_layer(test_map_grid_file(v.ips_pr, v.ilev_pr), v.scale_dv, v.dv_min, v.dv_max);
    line_layer(polit_bound_file(rc.ar), 3, rgb_colour(100, 0, 0));
    line_layer(coastal_line_file(rc.ar), 3, rgb_colour(0, 0, 0));
    add_section_traces(traces, v.fshift_mark, v.tshift_mark, out);
    draw_picture(out);
    batch.draw();
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_test_profiles); }
