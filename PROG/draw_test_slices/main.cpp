// draw_test_slices: the synthetic test model (ref_syn.dat scaled by the
// anomaly pattern) sampled on a map grid at every depth level: P and S
// percent anomalies and the Vp/Vs ratio as map grids and point lists, and
// their pictures when figures are enabled.
#include <string>
#include <vector>

#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/section.hpp"
#include "figures/surfer_grid.hpp"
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

// One map picture: the grid (this run's, read under its name in `out`),
// then the political and coastal outlines.
void draw_map(output_set& out, const std::string& ar, const std::string& picture, const std::string& title,
              const std::string& grd, const std::string& scale, float vmin, float vmax) {
    begin_picture(out, picture, title, 1);
    contour_layer(out.staged_path(grd), scale, vmin, vmax);
    line_layer(polit_bound_file(ar), 3, rgb_colour(100, 0, 0));
    line_layer(coastal_line_file(ar), 3, rgb_colour(0, 0, 0));
    draw_picture(out);
}

void draw_test_slices() {
    // (1) start-up: parameters, the test model's reference copied and loaded
    const run_context rc = start_up({.records = 2});
    // The map steps are positive: read_param refuses any other.
    visual_param_t& v = visual_param;
    if (!(v.fmap2 >= v.fmap1) || !(v.tmap2 >= v.tmap1))
        stop_program(list_line(" HORIZONTAL in MAJOR_PARAM.DAT: the map window", v.fmap1, v.fmap2, v.tmap1, v.tmap2,
                               " is empty"));
    // The map grid is sampled at half the parameter file's steps.
    check_grid_points(1.0 + static_cast<double>(v.fmap2 - v.fmap1) / static_cast<double>(v.dfmap / 2.0f),
                      1.0 + static_cast<double>(v.tmap2 - v.tmap1) / static_cast<double>(v.dtmap / 2.0f), "map grid",
                      list_line("half of dfmap=", v.dfmap, " and of dtmap=", v.dtmap));
    make_dirs(tmp_dir("hor"));
    require_test_reference(rc.ar, rc.md);
    say(" Synthetic model in horizontal sections");
    say(" ar=", rc.ar, " md=", rc.md);
    const bool pictures = v.key_preview != 0;
    if (pictures) make_dirs(pics_dir(rc.ar, rc.md, "SYN"));
    load_test_model(rc.ar, rc.md);
    const float fi0 = center.fi0, tet0 = center.tet0;

    // (2) the map grid at half the parameter file's steps
    v.dfmap = v.dfmap / 2.0f;
    v.dtmap = v.dtmap / 2.0f;
    const int nfmap = int_best((v.fmap2 - v.fmap1) / v.dfmap + 1.0f);
    const int ntmap = int_best((v.tmap2 - v.tmap1) / v.dtmap + 1.0f);
    say(" nfmap=", nfmap, " ntmap=", ntmap);
    const size_t nodes = static_cast<size_t>(nfmap) * static_cast<size_t>(ntmap);
    surfer_grid grid;
    grid.nx = nfmap, grid.ny = ntmap;
    grid.xmin = fi0 + v.fmap1, grid.xmax = fi0 + v.fmap2;
    grid.ymin = tet0 + v.tmap1, grid.ymax = tet0 + v.tmap2;
    grid.vlow = -999, grid.vhigh = 999;
    std::vector<float> v_abs[2];
    // The outputs are written under temporary names and committed together
    // at the end, so that a run stopped on the way leaves the files of the
    // earlier run as they were.
    output_set out;
    copy_test_reference(rc.ar, rc.md, out);
    // The pictures are drawn together at the end, several at once; the
    // console stays in its order.
    picture_batch batch(out);

    // (3) every level: both phases, then Vp/Vs
    for (int ilev = 1; ilev <= v.nlev; ++ilev) {
        const float z = v.hlev(ilev);
        say(" ilev=", ilev, " zzz=", z);
        const std::string depth = fixed_real(z, 5, 1);
        for (int ips = 1; ips <= 2; ++ips) {
            std::vector<float>& va = v_abs[ips - 1];
            va.assign(nodes, 0.0f);
            grid.v.assign(nodes, 0.0f);
            std::string points;
            for (int itet = 1; itet <= ntmap; ++itet) {
                const float ttt = tet0 + v.tmap1 + static_cast<float>(itet - 1) * v.dtmap;
                for (int ifi = 1; ifi <= nfmap; ++ifi) {
                    const float fff = fi0 + v.fmap1 + static_cast<float>(ifi - 1) * v.dfmap;
                    const size_t k = static_cast<size_t>(itet - 1) * nfmap + (ifi - 1);
                    float dv = test_no_data, vabs = 0.0f;
                    if (!sample_test_model(fff, ttt, z, ips, dv, vabs)) dv = test_no_data, vabs = 0.0f;
                    grid.v[k] = dv;
                    va[k] = vabs;
                    append_point(points, fff, ttt, dv);
                }
            }
            out.write_text(test_map_points_file(ips, ilev), points);
            out.write_text(test_map_grid_file(ips, ilev), surfer_grid_text(grid));
            if (pictures)
                draw_map(out, rc.ar, test_map_picture(rc.ar, rc.md, ips, ilev),
                         (ips == 1 ? " P anomalies, depth=" : " S anomalies, depth=") + depth,
                         test_map_grid_file(ips, ilev), v.scale_dv, v.dv_min, v.dv_max);
        }
        std::string points;
        for (int itet = 1; itet <= ntmap; ++itet)
            for (int ifi = 1; ifi <= nfmap; ++ifi) {
                const size_t k = static_cast<size_t>(itet - 1) * nfmap + (ifi - 1);
                grid.v[k] = test_vpvs(v_abs[0][k], v_abs[1][k]);
                append_point(points, fi0 + v.fmap1 + static_cast<float>(ifi - 1) * v.dfmap,
                             tet0 + v.tmap1 + static_cast<float>(itet - 1) * v.dtmap, grid.v[k]);
            }
        out.write_text(test_vpvs_points_file(ilev), points);
        out.write_text(test_vpvs_grid_file(ilev), surfer_grid_text(grid));
        if (pictures)
            draw_map(out, rc.ar, test_vpvs_picture(rc.ar, rc.md, ilev), "  Vp/Vs ratio, depth=" + depth,
                     test_vpvs_grid_file(ilev), v.scale_vpvs, v.vpvs_min, v.vpvs_max);
    }

    // (4) the outputs into place; the working copy of the plotting program
    // and config.txt go
    batch.draw();
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_test_slices); }
