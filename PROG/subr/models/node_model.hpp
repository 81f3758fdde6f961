// Node models of the inversion turned back into fields.  A node model is the
// set of parameter nodes of one phase, iteration and grid orientation: nodes
// on vertical sections (levels) of the rotated grid frame at y' = ylev, in
// columns of one x' each, with a velocity anomaly per parameter.  The
// interpolators return at a point the anomaly (km/s) from the plane through
// three nodes of the surrounding cells of the two neighbouring levels, and a
// weight 0..1 for the closeness of parameter nodes.
#pragma once

#include <string>
#include <vector>

// A loaded node model.  Levels and nodes are held in vectors sized to the
// files (level j, node i and parameter p sit at slots j-1, i-1 and p-1), so
// several models (phases, orientations) can be held at once as values.
struct grid_t {
    float cosal = 0.0f, sinal = 0.0f;  // cos and sin of the orientation angle
    int nlevgr = 0;                    // number of levels
    int nobr = 0;                      // number of parameters
    std::vector<int> ntop;             // node count of each level
    std::vector<float> ylev;           // y' of each level (km), increasing
    std::vector<std::vector<float>> xtop, ztop;  // x' and depth of each node of each level (km)
    std::vector<std::vector<int>> n_pop;         // parameter number of each node; 0 = none (value 0)
    std::vector<float> dv_mod;                   // anomaly of each parameter (km/s)
    std::vector<float> vab_mod;                  // reference velocity of each parameter (km/s), not used

    // Derived from the nodes when a model is loaded (index_node_model): the
    // columns of each level as the interpolators group them, so that a call
    // does not regroup them.
    struct level_columns {
        std::vector<int> first;   // first node (0-based) of each column, plus one past the last node
        std::vector<float> x;     // x' of each column: that of its first node
        std::vector<float> xlo;   // smallest and largest x' of the column's nodes
        std::vector<float> xhi;
        bool ordered = false;     // x, xlo and xhi all increase from column to column
        // The parameter nodes of each column sorted by depth (x' and depth),
        // column c holding [pfirst[c], pfirst[c+1]): the nearest-node search
        // bisects them instead of scanning every node.
        std::vector<int> pfirst;
        std::vector<float> px, pz;
        std::vector<char> zsorted;  // 1: the column's nodes, in file order, never get shallower
    };
    std::vector<level_columns> cols;
    bool levels_increasing = false;  // ylev strictly increasing: level pairs found by bisection
};

// The program-wide node model.
extern grid_t grid;

// Loads the node model of phase ips (1 P, 2 S), iteration iter and grid
// orientation igr (one digit each) of area ar and model md (8 characters
// each, untrimmed) from ../../DATA/<ar>/<md>/data/: levinfo<ps><gr>.dat,
// gr<ps><gr>.dat, obr<ps><gr>.dat and vel_p_<it><gr>.dat (vel_s_ for S),
// replacing what g held.  A missing levinfo or gr file gives a model
// without levels or nodes.  A parameter count above 100000 stops the
// program with " nobr=" and " One should increase size of dv_mod"; a
// missing obr file, or a missing value file when there are parameters,
// stops it as a missing input; a node whose parameter number lies outside
// 0..nobr stops it with a message naming the file.  The value file holds
// one record per parameter, no more, each a velocity some model can hold
// (read_node_anomalies).
void prepare_model_v(grid_t& g, const std::string& ar, const std::string& md, int ips, int iter, int igr);
// The same into the program-wide record grid.
void prepare_model_v(const std::string& ar, const std::string& md, int ips, int iter, int igr);

// Fills the derived column tables of g from its nodes (prepare_model_v does
// this; a model built in memory calls it before interpolating).
void index_node_model(grid_t& g);

// Anomaly dv (km/s) and weight umn (0..1) at the local-frame point
// (xxx, yyy) (km) and depth zcur (km); smaxx (km) is the distance within
// which a parameter node gives weight 1 (the weight falls linearly to 0 at
// 2 smaxx; no node is within reach of an smaxx of 0 or less).  Points
// outside the levels or outside the upper level's extent give dv = 0 and
// umn = 0.
void dv_1_gr_xyz_v(const grid_t& g, float xxx, float yyy, float zcur, float smaxx, float& dv, float& umn);
void dv_1_gr_xyz_v(float xxx, float yyy, float zcur, float smaxx, float& dv, float& umn);

// The same for a map point: longitude and latitude (degrees) when
// general.key_ft1_xy2 = 1, else local x and y (km).  Only points strictly
// inside the inner grid box of grid_param are interpolated; others give
// dv = 0 and umn = 0.
void dv_1_grid_v(const grid_t& g, float fff, float ttt, float zcur, float smaxx, float& dv, float& umn);
void dv_1_grid_v(float fff, float ttt, float zcur, float smaxx, float& dv, float& umn);

// The distance weight w of level L (0-based) of g at the rotated point
// (xp, yp) and depth zcur: 1 when a parameter node lies within smaxx
// (straight distance, the level's y' standing for the node's), else
// (2 smaxx - d) / smaxx for the nearest parameter node at d <= 2 smaxx; false
// (w = 0) when no parameter node is that near.  The interpolators use it
// before the cell search.
bool level_distance_weight(const grid_t& g, int L, float xp, float yp, float zcur, float smaxx, float& w);

// Determinant of the 3 x 3 matrix a (a[row][column]) as the sum over the
// permutations, first index outermost.
float detr3(const float a[3][3]);

// Solves aa x = b by Cramer's rule.  A zero determinant leaves x = 0 and
// returns false (the plane through three collinear nodes is undefined).
bool kram3(const float aa[3][3], const float b[3], float x[3]);

// Refuses, with a message naming the files, a node model whose files of one
// orientation disagree (a file of another orientation or another run put in
// place): the node file's levels beside the level file's (count, nodes per
// level, y' of each level), the parameter nodes of the node file beside the
// parameter table (count, and the level and position of every parameter),
// and a value file with other than nobr records.  g is the model that
// prepare_model_v loaded from the same files.
void check_node_model_files(const grid_t& g, const std::string& ar, const std::string& md, int ips, int iter, int igr);
