#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "geometry/grid_cell.hpp"
#include "core/parallel.hpp"
#include "inversion/coverage.hpp"

namespace {

// A box of 4 x 4 x 4 cells of 5 km: x from -10 to 10, y bands centred on
// -5, 0, 5 and 10 (accepted y from -7.5 to 7.5), depth from 0 to zlim2.
grid_param_t box_params(float zlim2 = 20.0f) {
    grid_param_t g{};
    g.nxpl = 4, g.nypl = 4, g.nzpl = 4;
    g.xlim1 = -10.0f, g.dxpl = 5.0f, g.xlim2 = 10.0f;
    g.ylim1 = -10.0f, g.dypl = 5.0f, g.ylim2 = 10.0f;
    g.zlim1 = 0.0f, g.dzpl = 5.0f, g.zlim2 = zlim2;
    return g;
}

// A straight ray from a to b cut into n equal segments.
std::vector<ray_node> straight_ray(const float a[3], const float b[3], int n) {
    std::vector<ray_node> nodes;
    for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        ray_node p;
        for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(a[i] + t * (b[i] - a[i]));
        nodes.push_back(p);
    }
    return nodes;
}

float total(const ray_coverage& c) {
    double s = 0.0;
    for (float v : c.km) s += v;
    return static_cast<float>(s);
}

TEST(Coverage, StraightRayAddsItsLengthInsideTheBox) {
    const coverage_box box(box_params(), 0.0f);
    // Along x at y = 1, depth 12, from -20 to 20 km in steps of 0.5 km: the
    // 40 midpoints from -9.75 to 9.75 km fall inside, 5 km to each x cell.
    const float a[3] = {-20.0f, 1.0f, 12.0f}, b[3] = {20.0f, 1.0f, 12.0f};
    const std::vector<ray_node> ray = straight_ray(a, b, 80);
    ray_coverage c(4, 4, 4);
    add_ray_coverage(box, ray.data(), 81, c);
    for (int ix = 1; ix <= 4; ++ix) EXPECT_EQ(c.at(ix, 2, 3), 5.0f) << ix;
    EXPECT_EQ(total(c), 20.0f);
    // A path of one node has no segment.
    ray_coverage one(4, 4, 4);
    add_ray_coverage(box, ray.data(), 1, one);
    EXPECT_EQ(total(one), 0.0f);
}

// The coverage of a ray set does not change when rays and grid are turned
// together: a ray turned by the orientation angle and counted in the turned
// grid gives the cells of the ray counted in the unturned grid.
TEST(Coverage, TurningRaysAndGridTogetherChangesNothing) {
    constexpr float tol_km = 2e-3f;  // float rounding of ~1000 segment lengths per cell
    const grid_param_t g = box_params();
    const float a[3] = {-8.3f, -6.1f, 1.3f}, b[3] = {8.7f, 6.9f, 18.1f};
    const float a2[3] = {9.1f, -7.2f, 0.4f}, b2[3] = {-9.6f, 7.3f, 19.7f};
    const std::vector<ray_node> rays[2] = {straight_ray(a, b, 997), straight_ray(a2, b2, 1013)};
    ray_coverage ref(4, 4, 4);
    for (const std::vector<ray_node>& r : rays)
        add_ray_coverage(coverage_box(g, 0.0f), r.data(), static_cast<int>(r.size()), ref);
    ASSERT_GT(total(ref), 30.0f);
    for (float angle : {22.0f, 45.0f, 67.0f, 90.0f, -30.0f, 180.0f}) {
        SCOPED_TRACE(angle);
        const double rad = static_cast<double>(angle) * 0.017453292519943295;
        ray_coverage c(4, 4, 4);
        for (const std::vector<ray_node>& r : rays) {
            std::vector<ray_node> turned(r);
            for (size_t k = 0; k < r.size(); ++k) {
                turned[k][0] = static_cast<float>(r[k][0] * std::cos(rad) - r[k][1] * std::sin(rad));
                turned[k][1] = static_cast<float>(r[k][0] * std::sin(rad) + r[k][1] * std::cos(rad));
            }
            add_ray_coverage(coverage_box(g, angle), turned.data(), static_cast<int>(r.size()), c);
        }
        for (size_t k = 0; k < c.km.size(); ++k) EXPECT_NEAR(c.km[k], ref.km[k], tol_km) << k;
    }
}

TEST(Coverage, MidpointsOnBordersAndOutside) {
    struct row {
        const char* name;
        float zlim2, angle, x, y, z;
        int ix, iy, iz;  // 0 0 0: no cell
    };
    const row rows[] = {
        {"inside", 20, 0, 1, 1, 12, 3, 2, 3},
        {"shared borders go to the lower index", 20, 0, -5, 0, 5, 1, 2, 1},
        {"xlim1 and zlim1 count", 20, 0, -10, -5, 0, 1, 1, 1},
        {"xlim2 and zlim2 count", 20, 0, 10, 5, 20, 4, 3, 4},
        {"lower y end counts", 20, 0, 1, -7.5f, 3, 3, 1, 1},
        {"upper y end counts, in band nypl-1", 20, 0, 1, 7.5f, 3, 3, 3, 1},
        {"closer than dypl/2 to ylim1", 20, 0, 0, -9, 3, 0, 0, 0},
        {"closer than dypl/2 to ylim2", 20, 0, 0, 9, 3, 0, 0, 0},
        {"beyond xlim2", 20, 0, 10.01f, 0, 3, 0, 0, 0},
        {"above zlim1", 20, 0, 0, 0, -0.01f, 0, 0, 0},
        {"between the last cell and zlim2", 22, 0, 0, 0, 21, 0, 0, 0},
        {"on the last cell's end below zlim2", 22, 0, 1, 1, 20, 3, 2, 4},
        {"90 degrees: x' = y, y' = -x", 20, 90, -6, 8, 2, 4, 3, 1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const coverage_box box(box_params(c.zlim2), c.angle);
        int ix = 0, iy = 0, iz = 0, sx = 0, sy = 0, sz = 0;
        const bool found = box.locate(c.x, c.y, c.z, ix, iy, iz);
        EXPECT_EQ(found, c.ix != 0);
        if (found) {
            EXPECT_EQ(ix, c.ix);
            EXPECT_EQ(iy, c.iy);
            EXPECT_EQ(iz, c.iz);
        }
        EXPECT_EQ(box.locate_by_scan(c.x, c.y, c.z, sx, sy, sz), found);
    }
}

// The direct-index search gives the forward scan's cell bit for bit, on
// random points, on every cell end and on the floats next to them.
TEST(Coverage, DirectIndexEqualsTheScan) {
    grid_param_t g{};
    g.nxpl = 37, g.nypl = 29, g.nzpl = 23;
    g.xlim1 = -61.3f, g.dxpl = 3.3f, g.xlim2 = g.xlim1 + 37.0f * g.dxpl;
    g.ylim1 = -47.9f, g.dypl = 3.7f, g.ylim2 = g.ylim1 + 29.0f * g.dypl;
    g.zlim1 = -3.0f, g.dzpl = 2.7f, g.zlim2 = 59.0f;
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> u(-80.0f, 80.0f), uz(-5.0f, 65.0f);
    std::vector<std::array<float, 3>> pts;
    for (int k = 0; k < 20000; ++k) pts.push_back({u(gen), u(gen), uz(gen)});
    for (int k = 0; k <= 37; ++k) {
        const float xe = g.xlim1 + static_cast<float>(k) * g.dxpl;
        const float ye = g.ylim1 + (static_cast<float>(k % 30) + 0.5f) * g.dypl;
        const float ze = g.zlim1 + static_cast<float>(k % 24) * g.dzpl;
        for (float d : {-1.0f, 0.0f, 1.0f}) {
            const float x = d == 0.0f ? xe : std::nextafter(xe, d * 1e9f);
            const float y = d == 0.0f ? ye : std::nextafter(ye, d * 1e9f);
            const float z = d == 0.0f ? ze : std::nextafter(ze, d * 1e9f);
            pts.push_back({x, 1.0f, 7.0f});
            pts.push_back({1.0f, y, 7.0f});
            pts.push_back({1.0f, 1.0f, z});
            pts.push_back({x, y, z});
        }
    }
    for (float angle : {0.0f, 22.0f, 90.0f}) {
        const coverage_box box(g, angle);
        // Points given in the grid frame, turned into the local frame.
        const float c = box.cosa, s = box.sina;
        int mismatches = 0;
        for (const std::array<float, 3>& p : pts) {
            const float x = angle == 0.0f ? p[0] : p[0] * c - p[1] * s;
            const float y = angle == 0.0f ? p[1] : p[0] * s + p[1] * c;
            int ix = -1, iy = -1, iz = -1, sx = -1, sy = -1, sz = -1;
            const bool f1 = box.locate(x, y, p[2], ix, iy, iz);
            const bool f2 = box.locate_by_scan(x, y, p[2], sx, sy, sz);
            if (f1 != f2 || (f1 && (ix != sx || iy != sy || iz != sz))) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << angle;
    }
}

}  // namespace

namespace {

// Sets TOMO_THREADS for the life of the object.
struct thread_count {
    explicit thread_count(int n) { setenv("TOMO_THREADS", std::to_string(n).c_str(), 1); }
    ~thread_count() { unsetenv("TOMO_THREADS"); }
};

// The lengths of many rays added part by part, the parts on several threads,
// give every cell the same float sum, bit for bit, as adding the rays one
// after the other in one thread: each cell's sum is made in ray order
// whatever the split.  The rays are random chords of the box (steps in
// every range of cells) with lengths of many magnitudes, so that a change
// of order would change the rounding.
TEST(Coverage, CellPartsAddAsOneThreadDoes) {
    const grid_param_t g = box_params();
    const coverage_box box(g, 0.0f);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> x(-12.0f, 12.0f), y(-9.0f, 9.0f), z(-1.0f, 21.0f);
    std::uniform_int_distribution<int> segments(1, 40);
    std::vector<std::vector<float>> rays(400);
    for (std::vector<float>& r : rays) {
        const float a[3] = {x(gen), y(gen), z(gen)}, b[3] = {x(gen), y(gen), z(gen)};
        for (const ray_node& p : straight_ray(a, b, segments(gen))) r.insert(r.end(), p.begin(), p.end());
    }
    ray_coverage one(g.nxpl, g.nypl, g.nzpl);
    std::vector<coverage_step> steps;
    std::vector<bool> hit(one.km.size(), false);
    for (const std::vector<float>& r : rays) {
        coverage_steps(box, r.data(), static_cast<int>(r.size() / 3), steps);
        for (const coverage_step& s : steps) hit[s.cell] = true;
        add_coverage_steps(steps, one);
    }
    // Every cell of the three accepted y bands (the fourth lies beyond the
    // accepted y) holds steps.
    ASSERT_EQ(std::count(hit.begin(), hit.end(), true), 3 * 16);
    struct row {
        std::size_t parts;
        int threads;
    };
    const row rows[] = {{1, 1}, {2, 2}, {3, 3}, {8, 8}, {5, 3}, {one.km.size(), 8}};
    for (const row& c : rows) {
        SCOPED_TRACE("parts " + std::to_string(c.parts) + ", threads " + std::to_string(c.threads));
        const cell_parts split{one.km.size(), c.parts};
        // Every part a range of whole cells, the ranges in cell order.
        for (std::size_t cell = 1; cell < one.km.size(); ++cell)
            ASSERT_LE(split.part_of(cell) - split.part_of(cell - 1), 1u);
        ASSERT_EQ(split.part_of(one.km.size() - 1), c.parts - 1);
        std::vector<grouped_steps> grouped(rays.size());
        std::vector<coverage_step> scratch;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            coverage_steps(box, rays[i].data(), static_cast<int>(rays[i].size() / 3), grouped[i].steps);
            group_steps(split, grouped[i], scratch);
        }
        thread_count tc(c.threads);
        ray_coverage parts(g.nxpl, g.nypl, g.nzpl);
        parallel_for(c.parts, [&](std::size_t q) {
            for (const grouped_steps& r : grouped) add_coverage_part(r, q, parts);
        });
        for (std::size_t cell = 0; cell < one.km.size(); ++cell) ASSERT_EQ(parts.km[cell], one.km[cell]) << cell;
    }
}

}  // namespace
