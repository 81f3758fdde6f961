// Depth layers around the map levels and the level of a source depth.
#include "figures/depth_layers.hpp"

#include <cstddef>

std::vector<depth_layer> depth_layers(const std::vector<float>& h) {
    const std::size_t n = h.size();
    std::vector<depth_layer> layers(n);
    // A single level needs its own branch, since the bottom formula in the loop would read h[i -
    // 1] at i = 0.
    if (n == 1) {
        layers[0] = {top_of_layers, 2.0f * h[0] - top_of_layers};
        return layers;
    }
    for (std::size_t i = 0; i < n; ++i) {
        layers[i].top = i == 0 ? top_of_layers : (h[i - 1] + h[i]) / 2.0f;
        layers[i].bottom = i + 1 < n ? (h[i] + h[i + 1]) / 2.0f : h[i] + (h[i] - h[i - 1]) / 2.0f;
    }
    return layers;
}

int layer_of(const std::vector<depth_layer>& layers, float z) {
    // The product is zero or negative when z lies between the bounds: for 5 and 20, z = 8 gives 3
    // * -12 = -36.
    for (std::size_t i = 0; i < layers.size(); ++i)
        if ((z - layers[i].top) * (z - layers[i].bottom) <= 0.0f) return static_cast<int>(i) + 1;
    return 0;
}
