// export_volume: the node models of one iteration, averaged over the grid
// orientations, sampled on a regular grid of longitude, latitude and depth
// for outside viewers: per phase with rays the absolute velocity and the
// percent anomaly, and the Vp/Vs ratio, each as a grid file and a point
// list in TMP_files/tmp/, and all of them with the summed weights in one
// NetCDF file data/model<it>.nc.  A node without enough weight has anomaly
// and Vp/Vs -999 (no data) but keeps the reference velocity as its absolute
// velocity.  Every node model is read and checked before any output is
// written, and the outputs are committed together.
#include <algorithm>
#include <string>
#include <vector>

#include "figures/model_netcdf.hpp"
#include "figures/result_sampling.hpp"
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
#include "catalogue/event_rays.hpp"
#include "core/version.hpp"
#include "models/refmod.hpp"

namespace {

// Nodes of the export volume (map nodes times depths) beyond which the
// settings are taken as an error (map or depth steps far too small): each
// node holds five floats in memory (absolute velocity and anomaly, both
// phases' velocities for the ratio, the ratio) and costs some 35 bytes in
// each of the five pairs of grid and point files (absolute velocity and
// anomaly of each phase, the ratio), so that 4 million nodes already make
// some 0.7 GB of files.  The map grid alone may reach this many nodes.
constexpr long long most_volume_points = 4000000;

// Values of the export grid: node (ifi, itet) of depth k (1-based) at
// index (k-1) nfmap ntmap + map_grid::index(ifi, itet).
struct volume {
    map_grid mg;
    int nz = 0;
    std::vector<float> v;
    size_t index(int ifi, int itet, int k) const { return static_cast<size_t>(k - 1) * mg.size() + mg.index(ifi, itet); }
};

float depth_of(int k) { return grid_param.zlim1 + static_cast<float>(k - 1) * grid_param.dzpl; }

// Grid file: the three axes (first, last or zlim2, count, step), then one
// record per depth with its values, latitude rows from the south, longitude
// fastest.
std::string grid_text(const volume& vol) {
    const map_grid& mg = vol.mg;
    const visual_param_t& vp = visual_param;
    const grid_param_t& gp = grid_param;
    std::string out = free_line(center.fi0 + vp.fmap1, center.fi0 + vp.fmap2, mg.nfmap, vp.dfmap) + "\n";
    out += free_line(center.tet0 + vp.tmap1, center.tet0 + vp.tmap2, mg.ntmap, vp.dtmap) + "\n";
    out += free_line(gp.zlim1, gp.zlim2, gp.nzpl, gp.dzpl) + "\n";
    for (int k = 1; k <= vol.nz; ++k) {
        for (int itet = 1; itet <= mg.ntmap; ++itet)
            for (int ifi = 1; ifi <= mg.nfmap; ++ifi) out += free_line(vol.v[vol.index(ifi, itet, k)]);
        out += "\n";
    }
    return out;
}

// Point list: longitude, latitude, depth, value per node; depth outermost,
// then longitude, latitude fastest.
std::string points_text(const volume& vol) {
    const map_grid& mg = vol.mg;
    std::string out;
    for (int k = 1; k <= vol.nz; ++k)
        for (int ifi = 1; ifi <= mg.nfmap; ++ifi)
            for (int itet = 1; itet <= mg.ntmap; ++itet)
                out += free_line(mg.fi(ifi), mg.tet(itet), depth_of(k), vol.v[vol.index(ifi, itet, k)]) + "\n";
    return out;
}

void stage_volume(output_set& out, const std::string& grid_path, const std::string& points_path, const volume& vol) {
    out.write_text(grid_path, grid_text(vol));
    out.write_text(points_path, points_text(vol));
}

// The axes, and the settings of the data set that made the model, for the
// NetCDF file; the values are added phase by phase.
model_netcdf netcdf_frame(const run_context& rc, const map_grid& mg, bool geographic) {
    model_netcdf m;
    m.geographic = geographic;
    for (int ifi = 1; ifi <= mg.nfmap; ++ifi) m.x.push_back(mg.fi(ifi));
    for (int itet = 1; itet <= mg.ntmap; ++itet) m.y.push_back(mg.tet(itet));
    for (int k = 1; k <= grid_param.nzpl; ++k) m.depth.push_back(depth_of(k));
    m.weight_limit = w_limit;
    m.area = rc.ar;
    m.model = rc.md;
    m.iteration = rc.it;
    // Named from the work tree's root, where a user finds it.
    m.reference_model =
        name_in_tree(general.key_1ref_2syn == 1 ? refmod_file(rc.ar, rc.md) : ref_syn_file(rc.ar, rc.md));
    for (int i = 1; i <= refmod.nrefmod; ++i) {
        m.ref_depth.push_back(refmod.zref(i));
        m.ref_vp.push_back(refmod.vref(i, 1));
        m.ref_vs.push_back(refmod.vref(i, 2));
    }
    m.center_lon = center.fi0;
    m.center_lat = center.tet0;
    for (int igr = 1; igr <= grid_param.nornt; ++igr) m.orientations.push_back(grid_param.ornt(igr));
    m.lsqr_iterations = invers.iter_lsqr;
    m.smoothing_horizontal = {invers.sm_hor_p, invers.sm_hor_s};
    m.smoothing_vertical = {invers.sm_ver_p, invers.sm_ver_s};
    m.damping = {invers.rg_amp_p, invers.rg_amp_s};
    m.interpolation_distance = visual_param.dismax;
    m.version = suite_version;
    return m;
}

void export_volume() {
    // (1) run context, parameters, models, the export grid
    const run_context rc = start_up({.records = 3,
                                     .opening =
                                         [](const run_context& c) {
                                             say(" AREA : ", c.ar, " model:", c.md, " iter=", c.it);
                                         },
                                     .after_params =
                                         [](const run_context&) {
                                             say(" nxpl=", grid_param.nxpl, " nypl=", grid_param.nypl,
                                                 " nzpl=", grid_param.nzpl);
                                         },
                                     .folders = [](const run_context&) { return std::vector<std::string>{tmp_dir("tmp")}; }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    const int it = rc.it;
    const bool geographic = general.key_ft1_xy2 != 2;
    if (!geographic) center.fi0 = center.tet0 = 0.0f;
    read_vref(ar, md);
    read_topo(ar);
    const ray_counts nrps = read_ray_counts(numray_file(ar, md, 1));
    require_iteration(rc, {.program = "export_volume", .lowest = 1,
                           .files = inversion_marks(ar, md, it, nrps, grid_param.nornt)});
    const map_grid grid = make_map_grid();
    // Checked before anything is allocated for the volume.
    const double points = static_cast<double>(grid.size()) * static_cast<double>(grid_param.nzpl);
    if (points > static_cast<double>(most_volume_points))
        stop_program(list_line("the export volume would have", grid.nfmap, " x", grid.ntmap, " x", grid_param.nzpl,
                               " nodes, more than", most_volume_points, ": dfmap=", visual_param.dfmap,
                               " dtmap=", visual_param.dtmap, " dzpl=", grid_param.dzpl));
    volume vol[2];  // absolute velocity and anomaly of the phase in hand
    for (volume& v : vol) {
        v.mg = grid;
        v.nz = grid_param.nzpl;
        v.v.assign(v.mg.size() * static_cast<size_t>(std::max(v.nz, 0)), no_data);
    }
    const map_grid& mg = vol[0].mg;
    std::vector<float> vabs_of[2];  // absolute velocities of P and S, for the ratio
    model_netcdf nc = netcdf_frame(rc, mg, geographic);
    std::vector<float> weight;  // summed weight of the phase in hand

    // (2) the node models of every phase with rays, every orientation's
    // files checked against each other, before any output is written
    std::vector<grid_t> models[2];
    for (int ips = 1; ips <= 2; ++ips) {
        if (rays_of(nrps, ips) == 0) continue;
        models[ips - 1] = load_orientation_models(ar, md, ips, it, grid_param.nornt);
        for (int igr = 1; igr <= grid_param.nornt; ++igr)
            check_node_model_files(models[ips - 1][static_cast<size_t>(igr - 1)], ar, md, ips, it, igr);
    }

    // (3) each phase with rays, depth by depth
    output_set out;
    std::vector<std::string> stale;  // outputs of a phase without rays
    for (int ips = 1; ips <= 2; ++ips) {
        if (rays_of(nrps, ips) == 0) {
            // No node model of this phase belongs to this run: outputs of an
            // earlier run are removed rather than left to pass for this one.
            for (const std::string& p : {export_vabs_grid_file(ips, it), export_vabs_points_file(ips, it),
                                         export_dv_grid_file(ips, it), export_dv_points_file(ips, it)})
                stale.push_back(p);
            say(" ips=", ips, " has no rays: not exported");
            continue;
        }
        weight.assign(vol[0].v.size(), 0.0f);
        for (int k = 1; k <= grid_param.nzpl; ++k) {
            const float zzz = depth_of(k);
            const float v0 = vrefmod(zzz, ips);
            if (k % 10 == 0) say(" izz=", k, " zzz=", zzz);
            const std::vector<weighted_sum> sums =
                sample_volume_level(models[ips - 1], mg, zzz, visual_param.dismax, geographic);
            for (int itet = 1; itet <= mg.ntmap; ++itet)
                for (int ifi = 1; ifi <= mg.nfmap; ++ifi) {
                    const weighted_sum& acc = sums[mg.index(ifi, itet)];
                    const bool kept = acc.w > w_limit;
                    const float mean = kept ? acc.sum / acc.w : 0.0f;
                    const size_t n = vol[0].index(ifi, itet, k);
                    vol[0].v[n] = v0 + mean;
                    vol[1].v[n] = kept ? 100.0f * mean / v0 : no_data;
                    weight[n] = acc.w;
                }
        }
        stage_volume(out, export_vabs_grid_file(ips, it), export_vabs_points_file(ips, it), vol[0]);
        stage_volume(out, export_dv_grid_file(ips, it), export_dv_points_file(ips, it), vol[1]);
        (ips == 1 ? nc.vp : nc.vs) = vol[0].v;
        (ips == 1 ? nc.dvp : nc.dvs) = vol[1].v;
        (ips == 1 ? nc.weight_p : nc.weight_s) = weight;
        // The ratio needs the absolute velocity and whether the node had data.
        vabs_of[ips - 1] = vol[0].v;
        for (size_t n = 0; n < vol[1].v.size(); ++n)
            if (vol[1].v[n] == no_data) vabs_of[ips - 1][n] = no_data;
    }

    // (4) Vp/Vs where both phases have data; all no data when a phase has no
    // rays
    volume ratio = vol[0];
    for (size_t n = 0; n < ratio.v.size(); ++n)
        ratio.v[n] = vabs_of[0].empty() || vabs_of[1].empty() ? no_data : vp_vs_ratio(vabs_of[0][n], vabs_of[1][n]);
    out.write_text(export_vpvs_points_file(it), points_text(ratio));
    out.write_text(export_vpvs_grid_file(it), grid_text(ratio));
    nc.vpvs = ratio.v;
    const std::string nc_path = model_netcdf_file(ar, md, it);
    const std::string nc_tmp = part_path_keeping_ending(nc_path);
    out.adopt_file(nc_tmp, nc_path);
    write_model_netcdf(nc_tmp, nc, nc_path);
    out.commit();
    for (const std::string& p : stale) remove_file(p);
}

}  // namespace

int main() { return run_main(export_volume); }
