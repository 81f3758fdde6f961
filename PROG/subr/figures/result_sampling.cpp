// The sampling rule over the grid orientations, for map levels and sections.
#include "figures/result_sampling.hpp"

#include <algorithm>
#include <cmath>

#include "core/parallel.hpp"
#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/paths.hpp"
#include "io/scratch_files.hpp"

// Samples the velocity models of all grid orientations on map levels, volume levels and vertical
// sections. The models are loaded first, orientation igr at index igr - 1, and the samplers only
// read them, while each parallel row or column fills its own elements of the result. Per point the
// weights and weighted values are summed, and averaged turns such a pair into a mean or no_data.
// make_map_grid takes the map nodes from the global window settings and area centre, which must be
// set before it. The last functions refuse a grid file on disk whose extent differs from the one
// these settings give.
std::vector<grid_t> load_orientation_models(const std::string& ar, const std::string& md, int ips, int iter,
                                            int nornt) {
    std::vector<grid_t> models(static_cast<size_t>(std::max(nornt, 0)));
    for (int igr = 1; igr <= nornt; ++igr) prepare_model_v(models[static_cast<size_t>(igr - 1)], ar, md, ips, iter, igr);
    return models;
}

// Adds to acc without clearing it, so the caller supplies a fresh sum for each point.
void add_orientations(const std::vector<grid_t>& models, float fff, float ttt, float z, float smaxx,
                      bool above_surface, float factor, weighted_sum& acc) {
    if (models.empty()) {
        // Without models the point stands for the starting model: the sum stays 0, and the weight
        // is 1 unless the point lies above the surface.
        acc.w = acc.w + (above_surface ? 0.0f : 1.0f);
        return;
    }
    for (const grid_t& g : models) {
        float dv, w;
        dv_1_grid_v(g, fff, ttt, z, smaxx, dv, w);
        if (above_surface) w = 0.0f;
        // Two orientations with dv 2 and 4, weights 1 and 3 and factor 1 give sum 14 and weight 4,
        // hence a mean of 3.5.
        acc.sum = acc.sum + w * (dv * factor);
        acc.w = acc.w + w;
    }
}

// A weight equal to w_limit still yields no_data.
float averaged(const weighted_sum& acc) { return acc.w > w_limit ? acc.sum / acc.w : no_data; }

float vp_vs_ratio(float vp, float vs) {
    // One velocity beyond no_data_above in size, of either sign, is enough to make the ratio
    // no_data; a NaN does the same.
    if (std::fabs(vp) <= no_data_above && std::fabs(vs) <= no_data_above) return vp / vs;
    return no_data;
}

// Nodes count from 1, so node 1 lies on f0. Multiplying the step, rather than adding it
// repeatedly, keeps rounding from growing along the row.
float map_grid::fi(int ifi) const { return f0 + static_cast<float>(ifi - 1) * dfmap; }
float map_grid::tet(int itet) const { return t0 + static_cast<float>(itet - 1) * dtmap; }

map_grid make_map_grid() {
    const visual_param_t& vp = visual_param;
    // The negated comparison also stops on a NaN step, which a plain <= 0 test would let through.
    if (!(vp.dfmap > 0.0f)) stop_program(list_line(" dfmap must be positive:", vp.dfmap));
    if (!(vp.dtmap > 0.0f)) stop_program(list_line(" dtmap must be positive:", vp.dtmap));
    map_grid mg;
    // Both window ends count as nodes: from -1 to 1 in steps of 0.5 gives 1 + 2 / 0.5 = 5.
    const float nf = 1.0f + (vp.fmap2 - vp.fmap1) / vp.dfmap;
    const float nt = 1.0f + (vp.tmap2 - vp.tmap1) / vp.dtmap;
    // Tested while the counts are still floats, because a value beyond the range of int could not
    // be converted.
    if (!(nf < static_cast<float>(most_steps)) || !(nt < static_cast<float>(most_steps)))
        stop_program(list_line(" the map steps are too small for the map window:", vp.dfmap, vp.dtmap));
    mg.nfmap = int_best(nf);
    mg.ntmap = int_best(nt);
    check_grid_points(mg.nfmap, mg.ntmap, "map grid", list_line("dfmap=", vp.dfmap, " dtmap=", vp.dtmap));
    // A reversed window ends here: from 1 to -1 in steps of 0.5 the count is 1 - 4 = -3.
    if (mg.nfmap < 1 || mg.ntmap < 1)
        stop_program(list_line(" the map window holds no node: nfmap=", mg.nfmap, " ntmap=", mg.ntmap));
    // The window limits are offsets from the area centre, so the same settings follow the centre
    // to another area.
    mg.f0 = center.fi0 + vp.fmap1;
    mg.t0 = center.tet0 + vp.tmap1;
    mg.dfmap = vp.dfmap;
    mg.dtmap = vp.dtmap;
    return mg;
}

std::vector<float> sample_map_level(const std::vector<grid_t>& models, const map_grid& mg, float z, float smaxx,
                                    float v) {
    std::vector<float> a(mg.size());
    // Turns a velocity deviation into percent of v: with v = 8 the factor is 12.5, and a deviation
    // of 0.4 becomes 5.
    const float factor = 100.0f / v;
    parallel_for(static_cast<size_t>(mg.ntmap), [&](size_t row) {
        const int itet = static_cast<int>(row) + 1;
        const float tet = mg.tet(itet);
        for (int ifi = 1; ifi <= mg.nfmap; ++ifi) {
            const float fi = mg.fi(ifi);
            weighted_sum acc;
            // Depth grows downwards, so a surface depth h_lim greater than z means that the node
            // lies above the ground and gets no weight.
            add_orientations(models, fi, tet, z, smaxx, h_lim(fi, tet) > z, factor, acc);
            a[mg.index(ifi, itet)] = averaged(acc);
        }
    });
    return a;
}

// Unlike sample_map_level, this returns the sums before averaging, with deviations unscaled, and
// leaves the division to the caller.
std::vector<weighted_sum> sample_volume_level(const std::vector<grid_t>& models, const map_grid& mg, float z,
                                              float smaxx, bool geographic) {
    std::vector<weighted_sum> sums(mg.size());
    parallel_for(static_cast<size_t>(mg.ntmap), [&](size_t row) {
        const int itet = static_cast<int>(row) + 1;
        const float tet = mg.tet(itet);
        for (int ifi = 1; ifi <= mg.nfmap; ++ifi) {
            const float fi = mg.fi(ifi);
            float x = fi, y = tet, zf;
            // The node is converted once, at depth 0, and serves every model. zf is not used: the
            // models are asked at the level's own z.
            if (geographic) sfdec(fi, tet, 0.0f, x, y, zf, center.fi0, center.tet0);
            const bool above_surface = h_lim(fi, tet) > z;
            weighted_sum& acc = sums[mg.index(ifi, itet)];
            if (models.empty()) acc.w = above_surface ? 0.0f : 1.0f;  // the starting model
            for (const grid_t& g : models) {
                float dv = 0.0f, w = 0.0f;
                dv_1_gr_xyz_v(g, x, y, z, smaxx, dv, w);
                if (above_surface) w = 0.0f;
                acc.sum = acc.sum + w * dv;
                acc.w = acc.w + w;
            }
        }
    });
    return sums;
}

std::vector<weighted_sum> sample_section(const std::vector<grid_t>& models, const section_grid& sg, float smaxx,
                                         int key_flat1) {
    const size_t nz = static_cast<size_t>(sg.nzsec);
    std::vector<weighted_sum> sums(static_cast<size_t>(sg.nxsec) * nz);
    parallel_for(static_cast<size_t>(sg.nxsec), [&](size_t ix) {
        const float fi = sg.fi[ix], tet = sg.tet[ix];
        // The surface depth goes through flat_sph before it is compared with the section's z. It
        // depends only on the column, so it is found once outside the depth loop.
        const float z_surface = flat_sph(key_flat1, sg.x[ix], sg.y[ix], h_lim(fi, tet));
        for (int iz = 1; iz <= sg.nzsec; ++iz) {
            const float z = sg.z(iz);
            // Depth runs fastest: with 50 depths, column index 2 starts at element 100. Each
            // column thus owns a separate block, and the threads need no lock.
            add_orientations(models, fi, tet, z, smaxx, z < z_surface, 1.0f, sums[ix * nz + static_cast<size_t>(iz - 1)]);
        }
    });
    return sums;
}

surfer_grid map_grid_header(const map_grid& mg) {
    const visual_param_t& vp = visual_param;
    surfer_grid g;
    g.nx = mg.nfmap, g.ny = mg.ntmap;
    // The limits are those of the window, not of the last node. A window from 0 to 1 in steps of
    // 0.3 has 4 nodes, the last near 0.9, yet xmax is 1 from the centre.
    g.xmin = center.fi0 + vp.fmap1, g.xmax = center.fi0 + vp.fmap2;
    g.ymin = center.tet0 + vp.tmap1, g.ymax = center.tet0 + vp.tmap2;
    g.vlow = -999, g.vhigh = 999;
    return g;
}

namespace {

// Refuses the grid at path unless its node counts and limits are want's.
void require_grid_extent(const std::string& path, const surfer_grid& want, const std::string& data_set,
                         const std::string& remade_by) {
    // A missing file holds nothing foreign, so it passes.
    if (!file_exists(path)) return;
    const surfer_grid got = read_surfer_grid(path);
    // Limits are compared within a tolerance, node counts exactly; a NaN limit is never near and
    // leads to refusal.
    auto near = [](float a, float b) { return std::fabs(a - b) <= map_grid_limit_tolerance; };
    if (got.nx == want.nx && got.ny == want.ny && near(got.xmin, want.xmin) && near(got.xmax, want.xmax) &&
        near(got.ymin, want.ymin) && near(got.ymax, want.ymax))
        return;
    auto extent = [](const surfer_grid& g) {
        return list_line(g.nx, " x", g.ny, " nodes over", g.xmin, " ..", g.xmax, " by", g.ymin, " ..", g.ymax).substr(1);
    };
    refuse_foreign_scratch(path, data_set, "its grid of" + extent(got) + " is not the map grid of" + extent(want),
                           remade_by);
}

}  // namespace

void require_own_result_map_grid(const run_context& rc, const map_grid& mg, int ips, int it, int lev) {
    // The iteration is set on a copy, so the data set is named for the iteration asked about while
    // the caller's context stays unchanged.
    run_context c = rc;
    c.it = it;
    require_grid_extent(result_map_grid_file(ips, it, lev), map_grid_header(mg), data_set_name(c),
                        chain_stage("draw_depth_slices", "the depth slices", it));
}

surfer_grid test_map_grid_header() {
    const visual_param_t& v = visual_param;
    // The test maps use half the step of the result maps: a window of 2 with step 0.5 gives 9
    // nodes instead of 5.
    const float dfmap = v.dfmap / 2.0f, dtmap = v.dtmap / 2.0f;
    surfer_grid g;
    g.nx = int_best((v.fmap2 - v.fmap1) / dfmap + 1.0f);
    g.ny = int_best((v.tmap2 - v.tmap1) / dtmap + 1.0f);
    g.xmin = center.fi0 + v.fmap1, g.xmax = center.fi0 + v.fmap2;
    g.ymin = center.tet0 + v.tmap1, g.ymax = center.tet0 + v.tmap2;
    g.vlow = -999, g.vhigh = 999;
    return g;
}

void require_own_test_map_grid(const run_context& rc, int ips, int lev) {
    const visual_param_t& v = visual_param;
    // Returning here keeps a zero step out of the divisions in test_map_grid_header. Equal window
    // limits go on and give one node.
    if (!(v.dfmap > 0.0f) || !(v.dtmap > 0.0f) || !(v.fmap2 >= v.fmap1) || !(v.tmap2 >= v.tmap1)) return;
    require_grid_extent(test_map_grid_file(ips, lev), test_map_grid_header(), rc.ar + " / " + rc.md,
                        "draw_test_slices (the test model's depth slices)");
}
