#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inversion/node_grid_files.hpp"
#include "inversion/node_links.hpp"
#include "io/program_end.hpp"

namespace {

std::vector<node_link> zip(const std::vector<float>& za, const std::vector<float>& zb) {
    std::vector<int> pa, pb;
    for (size_t i = 0; i < za.size(); ++i) pa.push_back(static_cast<int>(i + 1));
    for (size_t j = 0; j < zb.size(); ++j) pb.push_back(static_cast<int>(j + 1));
    std::vector<node_link> links;
    zip_runs(za.data(), pa.data(), static_cast<int>(za.size()), zb.data(), pb.data(), static_cast<int>(zb.size()),
             links);
    return links;
}

TEST(NodeLinks, ZipperCases) {
    struct row {
        const char* name;
        std::vector<float> za, zb;
        std::vector<node_link> links;  // positions in A and B
    };
    const row rows[] = {
        // |5 - 14| > |7 - 10|: A advances; |10 - 14| > |7 - 15| fails: B; then A.
        {"worked example", {5, 10, 15}, {7, 14}, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}},
        {"one node each", {5}, {8}, {{1, 1}}},
        // |4 - 8| = |6 - 2|: B advances on equal distances.
        {"equal distances advance B", {4, 6}, {2, 8}, {{1, 1}, {1, 2}, {2, 2}}},
        {"one run of one node", {5}, {1, 2, 3}, {{1, 1}, {1, 2}, {1, 3}}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zip(c.za, c.zb), c.links);
    }
}

// Any two runs: nA + nB - 1 links from the two top nodes to the two bottom
// nodes, one index advancing by one at each step.
TEST(NodeLinks, ZipperWalksBothRunsOnce) {
    std::mt19937 gen(9);
    std::uniform_int_distribution<int> n(1, 12);
    std::uniform_real_distribution<float> dz(0.5f, 6.0f);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<float> za(static_cast<size_t>(n(gen))), zb(static_cast<size_t>(n(gen)));
        float z = 0.0f;
        for (float& v : za) v = z += dz(gen);
        z = 0.0f;
        for (float& v : zb) v = z += dz(gen);
        const std::vector<node_link> l = zip(za, zb);
        ASSERT_EQ(l.size(), za.size() + zb.size() - 1);
        EXPECT_EQ(l.front(), (node_link{1, 1}));
        EXPECT_EQ(l.back(), (node_link{static_cast<int>(za.size()), static_cast<int>(zb.size())}));
        for (size_t k = 1; k < l.size(); ++k) EXPECT_EQ((l[k].a - l[k - 1].a) + (l[k].b - l[k - 1].b), 1);
    }
}

// A node grid of 4 levels and 3 lines: level 2 with parameters on lines 1
// and 3 (line 2 empty), level 3 with parameters on lines 1 and 2.
struct small_grid {
    std::vector<grid_level> levels;
    line_index kod{3, 4};
    small_grid() {
        levels.resize(4);
        const grid_node corners[4] = {{5, 0, 0}, {5, 20, 0}, {25, 0, 0}, {25, 20, 0}};
        levels[0].nodes.assign(corners, corners + 4);
        levels[3].nodes.assign(corners, corners + 4);
        levels[1].nodes = {{5, 0, 0},  {5, 20, 0}, {5, 0, 0},  {5, 5, 1},  {5, 12, 2},  {5, 20, 0},
                           {25, 0, 0}, {25, 7, 3}, {25, 20, 0}, {25, 0, 0}, {25, 20, 0}};
        kod.first(1, 2) = 4, kod.last(1, 2) = 5;
        kod.first(3, 2) = 8, kod.last(3, 2) = 8;
        levels[2].nodes = {{5, 0, 0},  {5, 20, 0}, {5, 0, 0},   {5, 6, 4},  {5, 20, 0},
                           {15, 0, 0}, {15, 4, 5}, {15, 11, 6}, {15, 20, 0}, {25, 0, 0}, {25, 20, 0}};
        kod.first(1, 3) = 4, kod.last(1, 3) = 4;
        kod.first(2, 3) = 7, kod.last(2, 3) = 8;
    }
};

TEST(NodeLinks, LinksOfANodeGrid) {
    const small_grid s;
    std::vector<node_link> l;
    x_links(s.levels, s.kod, l);
    // Level 2: line 2 has no parameters and breaks the chain; level 3: line 1
    // (6) with line 2 (4, 11): |6 - 11| > |4 - 20|? no, so B advances.
    EXPECT_EQ(l, (std::vector<node_link>{{4, 5}, {4, 6}}));
    l.clear();
    y_links(s.levels, s.kod, l);
    // Line 1, levels 2 and 3: (5, 12) with (6).  The first and last levels
    // hold fixed nodes only.
    EXPECT_EQ(l, (std::vector<node_link>{{1, 4}, {2, 4}}));
    l.clear();
    z_links(s.levels, s.kod, l);
    EXPECT_EQ(l, (std::vector<node_link>{{1, 2}, {5, 6}}));
    EXPECT_NO_THROW(check_parameter_lines(s.kod, s.levels, "kod"));
}

TEST(NodeLinks, ParameterLinesThatDoNotFitAreRefused) {
    struct row {
        const char* name;
        int ix, iy, first, last;
    };
    const row rows[] = {
        {"beyond the level's nodes", 3, 2, 8, 12},
        {"takes in a fixed node", 1, 2, 3, 5},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        small_grid s;
        s.kod.first(c.ix, c.iy) = c.first, s.kod.last(c.ix, c.iy) = c.last;
        EXPECT_THROW(check_parameter_lines(s.kod, s.levels, "kod"), program_end);
    }
}

}  // namespace
