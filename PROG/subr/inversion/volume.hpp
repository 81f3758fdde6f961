// Orientation averaging: the node models of all grid orientations of one
// phase and iteration turned into one anomaly model on the regular grid of
// the local frame, each point the weighted mean of the orientations'
// interpolated anomalies when their weights sum to more than w_limit, else 0.
#pragma once

#include <string>
#include <vector>

#include "models/model3d.hpp"
#include "models/node_model.hpp"

constexpr float w_limit = 0.2f;  // summed weight a point needs to receive a value

// The mean of the anomalies dv weighted by w over n orientations, summed in
// order: sum(w dv)/sum(w) when sum(w) exceeds w_limit, else 0.
float weighted_mean(const float* dv, const float* w, int n);

// The weighted mean over the models at the local-frame point (x, y) and
// depth z; the weight and anomaly sums run over the models in order.
float orientation_mean(const std::vector<grid_t>& models, float x, float y, float z, float smaxx);

// The regular grid of the box: nodes at xlim1 + i dxpl (i = 0..nxpl) and so
// on, with the averaged anomaly at each; levels computed on all cores with
// the same values as in one thread.
dv_volume average_volume(const std::vector<grid_t>& models, float xlim1, int nxpl, float dxpl, float ylim1, int nypl,
                         float dypl, float zlim1, int nzpl, float dzpl, float smaxx);

// The text copy of a model: three records of start, count and step, then one
// record of the nx*ny values per depth level; its text, and the file.
std::string volume_text(const dv_volume& v);
void write_volume_text(const std::string& path, const dv_volume& v);
// A Surfer ASCII grid of depth level iz (0-based) of the model; its text,
// and the file.
std::string volume_level_grid_text(const dv_volume& v, int iz);
void write_volume_level_grid(const std::string& path, const dv_volume& v, int iz);
