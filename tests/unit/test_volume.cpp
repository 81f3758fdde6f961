// Orientation averaging onto the regular grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records.hpp"
#include "inversion/volume.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "models/model3d.hpp"
#include "work_tree.hpp"

namespace {

TEST(Volume, WeightedMeanOverOrientations) {
    struct row {
        const char* name;
        std::vector<float> dv, w;
        float want;
    };
    // The mean is taken only when the weights sum to more than 0.2; at or below that the result is
    // 0. In the last row (0.3 * 1 + 0.6 * 0.5) / 1.5 = 0.4. Adding 0.1f to itself is exact in
    // float, so the second row sits right on the limit.
    const row rows[] = {
        {"no orientation reaches the point", {0.3f, 0.6f}, {0.0f, 0.0f}, 0.0f},
        {"summed weight exactly 0.2", {0.3f, 0.6f}, {0.1f, 0.1f}, 0.0f},
        {"one orientation with weight 0.5", {0.3f, 0.0f}, {0.5f, 0.0f}, 0.3f},
        {"weights 1 and 0.5", {0.3f, 0.6f}, {1.0f, 0.5f}, 0.4f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(weighted_mean(c.dv.data(), c.w.data(), static_cast<int>(c.dv.size())), c.want);
    }
}

// A node model of the orientation angle_deg with every node a parameter of
// anomaly value: levels every 10 km of y' from -45 to 45, columns every
// 10 km of x', nodes every 5 km from 0 to 40 km deep.
grid_t constant_model(float angle_deg, float value) {
    grid_t g;
    const double a = angle_deg * 3.14159265358979 / 180.0;
    g.sinal = static_cast<float>(std::sin(a));
    g.cosal = static_cast<float>(std::cos(a));
    int p = 0;
    for (int iy = 0; iy < 10; ++iy) {
        g.ylev.push_back(-45.0f + 10.0f * static_cast<float>(iy));
        g.xtop.emplace_back();
        g.ztop.emplace_back();
        g.n_pop.emplace_back();
        for (int ix = 0; ix < 10; ++ix)
            for (int iz = 0; iz <= 8; ++iz) {
                g.xtop.back().push_back(-45.0f + 10.0f * static_cast<float>(ix));
                g.ztop.back().push_back(5.0f * static_cast<float>(iz));
                // Parameters are numbered from 1 across all levels, with depth running fastest
                // within a column. Ten levels of ten columns with nine nodes give 900, which then
                // sizes the value arrays.
                g.n_pop.back().push_back(++p);
            }
        g.ntop.push_back(static_cast<int>(g.xtop.back().size()));
    }
    g.nlevgr = 10;
    g.nobr = p;
    g.dv_mod.assign(static_cast<size_t>(p), value);
    g.vab_mod.assign(static_cast<size_t>(p), 6.0f);
    // Comes last, once the levels, nodes and counts are complete, so that the index covers the
    // whole model.
    index_node_model(g);
    return g;
}

TEST(Volume, ConstantNodeFieldGivesTheConstantAndReadsBackThroughTheModelReader) {
    const float c = 0.25f;
    const std::vector<grid_t> models = {constant_model(0.0f, c), constant_model(30.0f, c), constant_model(60.0f, c)};
    // The counts passed are intervals: 20 steps of 5 km from -50 make 21 nodes up to 50, and 8
    // steps downwards make 9 levels.
    const dv_volume v = average_volume(models, -50.0f, 20, 5.0f, -50.0f, 20, 5.0f, 0.0f, 8, 5.0f, 20.0f);
    ASSERT_EQ(v.nx, 21);
    ASSERT_EQ(v.nz, 9);
    EXPECT_EQ(v.x1 + static_cast<float>(v.nx - 1) * v.dx, 50.0f);  // the last node on xlim2
    int inner = 0;
    // The top and bottom levels are left out. A circle is used below because it looks the same
    // from every orientation: within 25 km of the centre, a point is well inside the columns at 45
    // km whatever the angle.
    for (int iz = 1; iz < v.nz - 1; ++iz)
        for (int iy = 0; iy < v.ny; ++iy)
            for (int ix = 0; ix < v.nx; ++ix) {
                const float x = v.x1 + static_cast<float>(ix) * v.dx, y = v.y1 + static_cast<float>(iy) * v.dy;
                const float val = v.at(ix, iy, iz);
                // Inside the inner columns of every orientation: the constant.
                if (std::sqrt(x * x + y * y) < 25.0f) {
                    EXPECT_NEAR(val, c, 1e-6f) << x << " " << y;
                    ++inner;
                }
                // Nowhere more than the constant, or negative.
                EXPECT_GE(val, 0.0f);
                EXPECT_LE(val, c * (1.0f + 1e-6f));
            }
    // There are 69 nodes in the circle on each of 7 levels, 483 in all, so the check on the
    // constant cannot pass by having met no nodes.
    EXPECT_GT(inner, 100);

    // Write, read back with the next iteration's reader, evaluate at nodes.
    work_tree t;
    const std::string ar = "AREA_VOL", md = "MODEL_01";
    make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
    run_result r = run_in(t.exe_dir(), [&] {
        write_3d_mod_v(dv_model_file(ar, md, 1, 4), v);
        write_3d_mod_v_absent(dv_model_file(ar, md, 2, 4));
        // Clears the model in memory, so that what is evaluated afterwards can come only from the
        // two files just written.
        reset_mod_3d();
        read_3d_mod_v(ar, md, 4);
        ASSERT_EQ(mod_3d.nxx, v.nx);
        // Border nodes are skipped, since the model adds nothing on its outer faces. Phase 1 must
        // return the written values and phase 2, written as absent, zero.
        for (int iz = 1; iz < v.nz - 1; ++iz)
            for (int iy = 1; iy < v.ny - 1; ++iy)
                for (int ix = 1; ix < v.nx - 1; ++ix) {
                    const float x = v.x1 + static_cast<float>(ix) * v.dx, y = v.y1 + static_cast<float>(iy) * v.dy;
                    const float z = v.z1 + static_cast<float>(iz) * v.dz;
                    ASSERT_FLOAT_EQ(anom_3d_xyz_lin_v(x, y, z, 1), v.at(ix, iy, iz));
                    ASSERT_EQ(anom_3d_xyz_lin_v(x, y, z, 2), 0.0f);
                }
    });
    EXPECT_EQ(r.status, exit_ok) << r.out;
    // The model is global and would otherwise stay in place for the tests that follow.
    reset_mod_3d();
}

TEST(Volume, TextCopyAndLevelGrid) {
    dv_volume v;
    v.x1 = -1, v.nx = 3, v.dx = 1, v.y1 = 2, v.ny = 2, v.dy = 0.5f, v.z1 = 0, v.nz = 2, v.dz = 4;
    // Twelve values for 3 x 2 x 2 nodes, x running fastest, then y, then z. The second level is
    // negative, so a mix-up of levels shows in the text.
    v.dv = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6.5f};
    work_tree t;
    write_volume_text(t.path("copy.dat"), v);
    EXPECT_EQ(t.read("copy.dat"), " -1 3 1\n 2 2 0.5\n 0 2 4\n 1 2 3 4 5 6\n -1 -2 -3 -4 -5 -6.5\n");
    write_volume_level_grid(t.path("level.grd"), v, 1);
    // Level 1 is the second one, as levels count from 0. The header gives the ends of both axes, 2
    // + 0.5 = 2.5 for y, and the range of this level alone, -6.5 to -1; the text copy above gives
    // start, count and step instead.
    EXPECT_EQ(t.read("level.grd"), "DSAA\n 3 2\n -1 1\n 2 2.5\n -6.5 -1\n -1 -2 -3\n -4 -5 -6.5\n");
}

}  // namespace
