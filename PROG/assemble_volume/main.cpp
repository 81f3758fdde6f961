// assemble_volume: the node models of all grid orientations of an iteration
// averaged into one anomaly model per phase on the regular grid, which the
// next iteration's velocity model reads; beside it a text copy and a map
// grid of depth level 12.
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "inversion/volume.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "inversion/results.hpp"
#include "io/startup.hpp"
#include "models/model3d.hpp"
#include "models/node_model.hpp"

namespace {

constexpr int map_level = 12;      // depth level of the map grid
constexpr int progress_every = 10; // depth levels between progress lines

void assemble() {
    const run_context rc = start_up({.records = 3, .opening = [](const run_context& c) {
                                         say(" AREA : ", c.ar, " model:", c.md, " iter=", c.it);
                                     }});
    const grid_param_t& g = grid_param;
    const float smaxx = visual_param.dismax;
    const int nxx = g.nxpl + 1, nyy = g.nypl + 1, nzz = g.nzpl + 1;
    say(" nxx=", nxx, " nyy=", nyy, " nzz=", nzz);
    // The model must be readable by the next iteration.
    if (nxx > mod_3d_t::nxmax || nyy > mod_3d_t::nymax || nzz > mod_3d_t::nzmax)
        stop_program(list_line(" the regular grid", nxx, nyy, nzz, " exceeds the model's limits", mod_3d_t::nxmax,
                               mod_3d_t::nymax, mod_3d_t::nzmax));
    const ray_counts nrps = read_ray_counts(numray_file(rc.ar, rc.md, 1));
    require_iteration(rc, {.program = "assemble_volume", .lowest = 1,
                           .files = inversion_marks(rc.ar, rc.md, rc.it, nrps, g.nornt)});
    // Without grid orientations nothing was inverted: the model of the
    // iteration is the starting model kept, anomalies 0 at every node.
    if (g.nornt < 1 && (rays_of(nrps, 1) != 0 || rays_of(nrps, 2) != 0))
        say(" no grid orientation (nornt= 0): the starting model is kept, anomalies 0");

    // Every orientation's node model of both phases is loaded before any
    // output is written.
    std::vector<grid_t> models[2];
    for (int ips = 1; ips <= 2; ++ips) {
        if (rays_of(nrps, ips) == 0) continue;
        models[ips - 1].resize(static_cast<size_t>(g.nornt));
        for (int igr = 1; igr <= g.nornt; ++igr)
            prepare_model_v(models[ips - 1][static_cast<size_t>(igr - 1)], rc.ar, rc.md, ips, rc.it, igr);
    }
    // The models, text copies and map grids of both phases are put in place
    // together once all are written.
    output_set outputs;
    for (int ips = 1; ips <= 2; ++ips) {
        const std::string path = dv_model_file(rc.ar, rc.md, ips, rc.it);
        if (rays_of(nrps, ips) == 0) {
            write_3d_mod_v_absent(outputs, path);
            continue;
        }
        const dv_volume v = average_volume(models[ips - 1], g.xlim1, g.nxpl, g.dxpl, g.ylim1, g.nypl, g.dypl,
                                           g.zlim1, g.nzpl, g.dzpl, smaxx);
        for (int izz = progress_every; izz <= nzz; izz += progress_every)
            say(" izz=", izz, " zzz=", g.zlim1 + static_cast<float>(izz - 1) * g.dzpl);
        write_3d_mod_v(outputs, path, v);
        say(" nx=", nxx, " ny=", nyy, " nz=", nzz);
        outputs.write_text(dv_model_text_file(ips, rc.it), volume_text(v));
        if (nzz >= map_level)
            outputs.write_text(dv_level12_grid_file(ips, rc.it), volume_level_grid_text(v, map_level - 1));
        else
            say(" only", nzz, " depth levels: no map grid of level", map_level);
    }
    outputs.commit();
}

}  // namespace

int main() { return run_main(assemble); }
