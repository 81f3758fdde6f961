/*
 * Writes ray paths through a record_writer and reads them back with ray_path_reader, then checks
 * that running out of paths, a path with too few points and a missing file all end in program_end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "rays/ray_paths.hpp"
#include "work_tree.hpp"

namespace {

TEST(RayPaths, WriteThenReadIsIdentity) {
    const std::vector<std::vector<float>> paths = {
        {1.5f, -2.25f, 3.0f, 4.0f, 5.0f, -0.125f, 7.0f, 8.0f, 9.5f}, {}, {0.1f, 0.2f, 0.3f}};
    work_tree t;
    {
        record_writer w(t.path("ray_paths_1.dat"));
        // Three floats make a point: the sizes 9, 0 and 3 are written as 3, 0 and 1 points.
        for (const std::vector<float>& p : paths) write_ray_path(w, static_cast<int>(p.size() / 3), p.data());
        w.close();
    }
    ray_path_reader r(t.path("ray_paths_1.dat"));
    std::vector<float> xyz;
    for (const std::vector<float>& p : paths) {
        EXPECT_EQ(r.next(xyz), static_cast<int>(p.size() / 3));
        // The same vector serves every call, so the empty second path also shows that next() drops
        // the three points left by the first.
        EXPECT_EQ(xyz, p);
    }
    // Asked for one path more than the file holds: a read error naming it.
    try {
        r.next(xyz);
        FAIL() << "read past the end";
    } catch (const program_end& e) {
        EXPECT_EQ(e.status, exit_read_error);
        EXPECT_NE(std::string(e.what()).find("ray_paths_1.dat"), std::string::npos);
    }
}

TEST(RayPaths, PathCutShortIsAReadError) {
    work_tree t;
    {
        record_writer w(t.path("p.dat"));
        // The count promises 3 points, nine floats, but the record after it holds only one point.
        w.write_values(int32_t{3});
        w.write_values(1.0f, 2.0f, 3.0f);
        w.close();
    }
    ray_path_reader r(t.path("p.dat"));
    std::vector<float> xyz;
    EXPECT_THROW(r.next(xyz), program_end);
    EXPECT_THROW(ray_path_reader(t.path("missing.dat")), program_end);
    EXPECT_FALSE(t.exists("missing.dat"));
}

}  // namespace
