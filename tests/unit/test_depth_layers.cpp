#include <gtest/gtest.h>

#include <vector>

#include "figures/depth_layers.hpp"

// Sources sorted into the layers of the levels: boundaries go to the upper
// layer; depths above the first or below the last layer are left out; a
// single level's layer holds its own depth.
TEST(DepthLayers, SourcesInLayersTable) {
    struct row {
        const char* name;
        std::vector<float> levels;  // level depths (km)
        float z;                    // source depth (km)
        int want;                   // level, 0 when left out
    };
    const row rows[] = {
        {"top of the first layer", {5, 15, 30}, -10.0f, 1},
        {"above the first layer", {5, 15, 30}, -10.5f, 0},
        {"boundary of levels 1 and 2", {5, 15, 30}, 10.0f, 1},
        {"inside level 2", {5, 15, 30}, 20.0f, 2},
        {"boundary of levels 2 and 3", {5, 15, 30}, 22.5f, 2},
        {"bottom of the last layer", {5, 15, 30}, 37.5f, 3},
        {"below the last layer", {5, 15, 30}, 37.6f, 0},
        {"single level at its own depth", {10}, 10.0f, 1},
        {"single level, bottom of its layer", {10}, 30.0f, 1},
        {"single level, below its layer", {10}, 30.1f, 0},
        {"single level, above its layer", {10}, -10.1f, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer_of(depth_layers(c.levels), c.z), c.want);
    }
    const std::vector<depth_layer> l = depth_layers({5, 15, 30});
    ASSERT_EQ(l.size(), 3u);
    EXPECT_FLOAT_EQ(l[0].bottom, 10.0f);
    EXPECT_FLOAT_EQ(l[2].top, 22.5f);
    EXPECT_TRUE(depth_layers({}).empty());
}
