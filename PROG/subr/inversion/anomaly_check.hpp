// The check of a new node model of the inversion.  A node whose velocity
// would not stay positive stops the inversion; a node whose anomaly passes
// a stated share of its reference velocity goes on with a warning.  Both
// name the node (phase, grid orientation, position, the rays through it)
// and the records of the main parameter file that control such a node:
// the damping, the smoothing and the least ray density that gets a node.
#pragma once

#include <string>
#include <vector>

#include "inversion/node_grid_files.hpp"
#include "inversion/results.hpp"

// Share of the reference velocity beyond which an anomaly is reported.  Real
// crustal anomalies seen by local-earthquake data stay within about 15 to
// 20 %; past 30 % a node is mostly one that few rays reach and that the
// damping and the smoothing leave free, and such a node tends to grow with
// the iterations until its velocity turns negative.
constexpr float anomaly_warning_percent = 30.0f;  // % of the reference velocity
// Nodes described one by one in a warning; the rest are counted.
constexpr int anomaly_warnings_shown = 5;

// What the messages take from the inversion of one orientation: the matrix
// file (for the rays through a node), the orientation and its angle
// (degrees), and per phase (0 P, 1 S) the node levels and parameter table.
struct node_check_context {
    std::string matr_path;
    int igr = 0;
    float angle = 0.0f;
    const std::vector<grid_level>* levels[2] = {nullptr, nullptr};
    const parameter_table* obr[2] = {nullptr, nullptr};
};

// Position of parameter k (from 1) of phase ips in the area: longitude,
// latitude and depth (km), or x, y (km) for an area given in km.
struct node_place {
    float fi = 0.0f, tet = 0.0f, depth = 0.0f;
};
node_place parameter_place(const node_check_context& c, int ips, int k);

// Rows of the matrix file of phase ips that hold parameter k, for each k
// of params (same order).
std::vector<int> rays_through(const std::string& matr_path, int ips, const std::vector<int>& params);

// True when the anomaly passes anomaly_warning_percent of the reference.
bool beyond_warning_share(const node_anomaly& n);

// The stop of a node whose velocity would not stay positive: the fault as
// node_anomaly_fault gives it, the node, and what to change.
std::string velocity_stop_message(const node_check_context& c, int ips, int k, const std::string& fault);

// The warning lines for the flagged parameters of each phase (0 P, 1 S;
// from 1) with their new anomalies; empty when none is flagged.
std::string anomaly_warning_lines(const node_check_context& c, const std::vector<int> (&flagged)[2],
                                  const std::vector<node_anomaly> (&model)[2]);
