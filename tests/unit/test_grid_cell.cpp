/*
 * Checks how a coordinate is turned into a cell index on a uniform axis, by one function that
 * clamps to the end cells and one that returns -1 outside. A table covers nodes, ends and NaN, and
 * a fine sweep compares both with a plain search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/grid_cell.hpp"

namespace {

// Axis of 4 cells, nodes 10, 12.5, 15, 17.5, 20 (all exact in binary).
constexpr float o = 10.0f, d = 2.5f;
// Counts cells, not nodes: 4 cells have 5 nodes, and valid indices are 0 to 3.
constexpr int m = 4;

TEST(GridCell, InnerNodesTakeTheLowerCellAndEndsAreKeptOrRefused) {
    struct row {
        const char* name;
        float u;
        int of;       // cell_of: clamped to the end cells
        int holding;  // cell_holding: -1 outside
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const row rows[] = {
        {"first node", 10.0f, 0, 0},
        {"inside the first cell", 11.0f, 0, 0},
        {"inner node goes to the lower cell", 12.5f, 0, 0},
        {"inner node 15", 15.0f, 1, 1},
        {"inside the third cell", 16.0f, 2, 2},
        {"last node", 20.0f, 3, 3},
        {"before the first node", 9.0f, 0, -1},
        {"beyond the last node", 21.0f, 3, -1},
        {"just beyond the last node", std::nextafter(20.0f, 30.0f), 3, -1},
        {"not a number", nan, 0, -1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell_of(c.u, o, d, m), c.of);
        EXPECT_EQ(cell_holding(c.u, o, d, m), c.holding);
    }
}

// Every point of a fine sweep lies in the cell a forward scan finds first.
TEST(GridCell, AgreesWithAForwardScan) {
    for (int i = 0; i <= 4000; ++i) {
        const float u = o + static_cast<float>(i) * 0.0025f;
        // Rounding may carry the last sweep points past the end node, where the two functions
        // differ by design.
        if (u > o + static_cast<float>(m) * d) break;
        int scan = -1;
        for (int k = 0; k < m && scan < 0; ++k) {
            const float b0 = o + static_cast<float>(k) * d, b1 = o + static_cast<float>(k + 1) * d;
            // The product is zero at both ends of a cell, so a node matches two cells and the
            // first one wins: 12.5 gives cell 0.
            if ((u - b0) * (u - b1) <= 0.0f) scan = k;
        }
        SCOPED_TRACE(u);
        EXPECT_EQ(cell_holding(u, o, d, m), scan);
        EXPECT_EQ(cell_of(u, o, d, m), scan);
    }
}

}  // namespace
