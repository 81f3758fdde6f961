// The sampling rule of the inversion result: the node models of all grid
// orientations of one phase and iteration, evaluated at a point of a map or
// section grid and averaged with their weights.  Each orientation adds
// w * value and w, where (dv, w) comes from dv_1_grid_v and the value is dv
// times a factor (100 / V for percent of the reference velocity V, 1 for
// km/s); a point above the topographic surface adds nothing.  A point whose
// summed weight exceeds w_limit takes the weighted mean, any other point the
// no-data value.  With no grid orientation (no node model) nothing was
// inverted: the model in hand is the starting model, so every point below
// the surface takes anomaly 0 with weight 1.
//
// The node models are loaded once per phase and held as values, so that a
// whole map or section is sampled from memory; map levels and section
// columns are spread over the cores, each point's sums formed in
// orientation order, so the results do not depend on the thread count.
#pragma once

#include <string>
#include <vector>

#include "figures/section.hpp"
#include "figures/surfer_grid.hpp"
#include "io/run_context.hpp"
#include "models/node_model.hpp"

// Summed weight a point needs to be kept (exclusive).
constexpr float w_limit = 0.2f;
// No-data value of the result grids, point lists and means.
constexpr float no_data = -999.0f;
// Magnitude above which a velocity counts as no data in a ratio.
constexpr float no_data_above = 900.0f;

// The node models of phase ips and iteration iter of orientations 1..nornt,
// each read with prepare_model_v.
std::vector<grid_t> load_orientation_models(const std::string& ar, const std::string& md, int ips, int iter,
                                            int nornt);

// Weighted sums of one point over the orientations.
struct weighted_sum {
    float sum = 0.0f;  // sum of w * value
    float w = 0.0f;    // sum of w
};

// Adds the orientations' contributions at the map point (fff, ttt) (as
// dv_1_grid_v takes it) and frame z z: w * (dv * factor) and w, in
// orientation order; with above_surface every w is 0.  Without models: the
// starting model, anomaly 0 with weight 1 (0 above the surface).
void add_orientations(const std::vector<grid_t>& models, float fff, float ttt, float z, float smaxx,
                      bool above_surface, float factor, weighted_sum& acc);

// The weighted mean when the summed weight exceeds w_limit, else no_data.
float averaged(const weighted_sum& acc);

// vp / vs when both magnitudes are at most no_data_above, else no_data.
float vp_vs_ratio(float vp, float vs);

// The map grid of the depth slices: nfmap columns from fi0 + fmap1 in steps
// of dfmap and ntmap rows from tet0 + tmap1 in steps of dtmap (counts by
// int_best of 1 + window / step), from visual_param and center.  Values are
// held row by row from the south, west to east: index (itet-1)*nfmap + ifi-1.
struct map_grid {
    int nfmap = 0, ntmap = 0;
    float f0 = 0.0f, t0 = 0.0f;  // fi0 + fmap1, tet0 + tmap1
    float dfmap = 0.0f, dtmap = 0.0f;
    float fi(int ifi) const;   // longitude (or x) of column ifi (1-based)
    float tet(int itet) const; // latitude (or y) of row itet (1-based)
    size_t index(int ifi, int itet) const {
        return static_cast<size_t>(itet - 1) * static_cast<size_t>(nfmap) + static_cast<size_t>(ifi - 1);
    }
    size_t size() const { return static_cast<size_t>(nfmap) * static_cast<size_t>(ntmap); }
};
// A step that is not positive, a window that gives no column or row, or a
// grid beyond most_grid_points stops the program with a message naming the
// value.
map_grid make_map_grid();

// The header of the result map grids TMP_files/hor/dv<ps><it><lv>.grd (and
// vabs, vpvs) that draw_depth_slices writes over a map grid: its node
// counts, the x range fi0 + fmap1 .. fi0 + fmap2 and the y range tet0 +
// tmap1 .. tet0 + tmap2, the no-data record -999 999; no values.
surfer_grid map_grid_header(const map_grid& mg);

// How far a grid's x or y limit may lie from the data set's (degrees, or km
// for an area in km): the limits are written in the shortest text that reads
// back as the same single-precision value, so they agree exactly.
constexpr float map_grid_limit_tolerance = 1.0e-4f;

// draw_profiles names the depth slice's map grid of phase ips, iteration it
// and level lev under its section traces; TMP_files/hor is shared by every
// data set of the work tree.  Refuses the grid (refuse_foreign_scratch)
// unless its node counts and limits are those of the data set's map grid
// (mg, from the parameters of rc's data set); a missing grid is left to the
// drawing.  A grid of the same area and map window from another model or
// iteration cannot be told apart: the file holds no mark of its data set.
void require_own_result_map_grid(const run_context& rc, const map_grid& mg, int ips, int it, int lev);

// The header of the test model's map grids TMP_files/hor/syn<ps>_<lv>.grd as
// draw_test_slices writes them: the map window at half the parameter file's
// steps, from visual_param and center.
surfer_grid test_map_grid_header();
// draw_test_profiles names the test model's map grid of phase ips and level
// lev under its section traces: refused like the result map grid above unless
// it is the grid of the data set's map window (not checked when a map step
// is not positive, which draw_test_slices refuses).
void require_own_test_map_grid(const run_context& rc, int ips, int lev);

// The percent anomaly A at every node of the map grid at depth z (km, used
// unchanged for the node models and the surface test) for reference
// velocity v: the sampling rule with factor 100 / v; a node whose surface
// depth h_lim exceeds z lies above the surface.
std::vector<float> sample_map_level(const std::vector<grid_t>& models, const map_grid& mg, float z, float smaxx,
                                    float v);

// The weighted sums of the anomaly (km/s) at every node of the map grid at
// depth z (km), the rule of the three-dimensional export: each node taken
// into the local frame (sfdec at depth 0 about the area centre when
// geographic, else its x and y in km as they stand) and every node model
// evaluated there with dv_1_gr_xyz_v, whose reach is the levels' own (no
// box test); a node whose surface depth h_lim exceeds z adds weight 0.
// Index as map_grid::index.
std::vector<weighted_sum> sample_volume_level(const std::vector<grid_t>& models, const map_grid& mg, float z,
                                              float smaxx, bool geographic);

// The weighted sums (km/s) at every node of a section grid: column ix, row iz
// at index (ix-1)*nzsec + iz-1.  The frame z of a row is compared with the
// frame z of the surface at the column (flat_sph of h_lim there): a node
// above it has weight 0.
std::vector<weighted_sum> sample_section(const std::vector<grid_t>& models, const section_grid& sg, float smaxx,
                                         int key_flat1);
