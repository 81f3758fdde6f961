#include <gtest/gtest.h>

#include <string>

#include "figures/surfer_grid.hpp"
#include "work_tree.hpp"

// Write-then-read identity of a map grid and a section grid, and the layout
// of the header records.
TEST(SurferGrid, WriteThenRead) {
    work_tree t;
    surfer_grid g;
    g.nx = 3, g.ny = 2;
    g.xmin = 0.0f, g.xmax = 12.5f, g.ymin = -40.0f, g.ymax = 5.0f;
    g.vlow = -9999, g.vhigh = 999;
    g.v = {1.5f, -999.0f, 0.1f, 2.0f, 3.25f, 1.7320508f};
    EXPECT_EQ(surfer_grid_text(g), "DSAA\n 3 2\n 0 12.5\n -40 5\n -9999 999\n 1.5 -999 0.1\n 2 3.25 1.7320508\n");
    const std::string path = t.path("TMP_files/vert/grid.grd");
    write_surfer_grid(path, g);
    const surfer_grid r = read_surfer_grid(path);
    EXPECT_EQ(r.nx, g.nx);
    EXPECT_EQ(r.ny, g.ny);
    EXPECT_EQ(r.xmax, g.xmax);
    EXPECT_EQ(r.ymin, g.ymin);
    EXPECT_EQ(r.vlow, g.vlow);
    EXPECT_EQ(r.v, g.v);
}
