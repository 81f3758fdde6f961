// Depth layers around the map levels: the sources drawn on a depth slice are
// those whose depth lies in the level's layer.  Level 1 takes the layer from
// top_of_layers to the midpoint between levels 1 and 2, every inner level
// the layer between the midpoints to its neighbours, and the last level n
// the layer from the midpoint to level n-1 to h(n) + (h(n) - h(n-1)) / 2.  A
// single level takes a layer symmetric about its own depth, from
// top_of_layers to 2 h(1) - top_of_layers.
#pragma once

#include <vector>

// Top of the first layer (km, negative above sea level).
constexpr float top_of_layers = -10.0f;

struct depth_layer {
    float top, bottom;  // km, top <= bottom for increasing level depths
};

// The layers of the levels of depths h (km, level 1 first).
std::vector<depth_layer> depth_layers(const std::vector<float>& h);

// The first level (1-based) whose layer holds z, bounds included, so a depth
// on the boundary of two layers goes to the upper one; 0 when none does.
int layer_of(const std::vector<depth_layer>& layers, float z);
