// The test model as the drawings of the synthetic model see it: start-up
// (the model's ref_syn.dat copied into data/, topography, reference model
// and anomaly pattern loaded) and the sampling rule, which gives the percent
// anomaly and the absolute velocity at a point, or no data above the
// topographic surface.
#pragma once

#include <string>
#include <vector>

// Value of a node without data (above the surface), in grids and point lists.
constexpr float test_no_data = -999.0f;

class output_set;

// Stops with " file <path> does not exist" when ../../DATA/<ar>/<md>/ref_syn.dat
// is missing (a stale copy of an earlier run is never used).
void require_test_reference(const std::string& ar, const std::string& md);

// Copies ../../DATA/<ar>/<md>/ref_syn.dat to data/ref_syn.dat as an output
// of the set `out`, making the data folder.
void copy_test_reference(const std::string& ar, const std::string& md, output_set& out);

// Sets key_1ref_2syn = 2 and, for an area in km (key_ft1_xy2 = 2), the
// centre to 0 so that map coordinates are km; then loads the topography,
// the model's ref_syn.dat (the file that copy_test_reference copies, so that
// the copy is written only with the other outputs) and the anomaly pattern.
void load_test_model(const std::string& ar, const std::string& md);

// The sampling rule at a point with map coordinates (fff, ttt) (degrees, or
// km in an area given in km) and depth z (km), phase ips: false above the
// surface (h_lim > z), else dv (percent) and vabs (km/s), the reference
// velocity of ref_syn.dat at z times 1 + dv/100.
bool sample_test_model(float fff, float ttt, float z, int ips, float& dv, float& vabs);
// The same below the surface at a point already in the local frame.
void test_model_at(float x, float y, float z, int ips, float& dv, float& vabs);

// Vp/Vs of a node from its P and S absolute velocities, test_no_data where
// either is no data (magnitude above 900) or the S velocity is zero.
float test_vpvs(float vp, float vs);

// A point list: per node "a b value" (blank-separated, each line beginning
// with a blank).
void append_point(std::string& out, float a, float b, float v);
