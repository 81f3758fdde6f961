#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "figures/section.hpp"
#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"

namespace {

constexpr float km_tol = 1e-4f;    // km: single-precision products of steps below 1000 km
constexpr float geo_tol = 0.01f;   // km: sfdec/decsf round trips lose a few metres

class Section : public testing::Test {
protected:
    void SetUp() override {
        reset_param_records();
        reset_topo();
    }
    void TearDown() override {
        reset_param_records();
        reset_topo();
    }
};

// Status of a program end thrown by f, 0 when it returns.
template <class F>
int stop_status(F f) {
    try {
        f();
    } catch (const program_end& e) {
        return e.status;
    }
    return 0;
}

}  // namespace

// Column counts and replaced steps: the quotient truncated with a tolerance,
// so whole multiples keep their last point, including lengths that come out
// a rounding short of the multiple; a short line gets its two ends.
TEST_F(Section, SteppedPointsTable) {
    struct row {
        const char* name;
        float length, step;
        int points;
        float new_step;  // km
    };
    const row rows[] = {
        {"whole multiple", 100.0f, 20.0f, 6, 20.0f},
        {"whole multiple a rounding short", 99.99999f, 20.0f, 6, 19.999998f},
        {"whole multiple a rounding long", 100.00001f, 20.0f, 6, 20.000002f},
        {"not a multiple: step grows", 100.0f, 30.0f, 4, 33.333332f},
        {"depth range -5..60 by 2", 65.0f, 2.0f, 33, 2.03125f},
        {"depth range -5..34 by 5", 39.0f, 5.0f, 8, 5.5714283f},
        {"shorter than one step", 7.0f, 10.0f, 2, 7.0f},
        {"exactly one step", 10.0f, 10.0f, 2, 10.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        float step = c.step;
        EXPECT_EQ(stepped_points(c.length, step, "a test line"), c.points);
        EXPECT_NEAR(step, c.new_step, km_tol);
        // The replaced step, carried to the next line of the same length,
        // gives the same count again: no row is lost to rounding.
        float carried = step;
        EXPECT_EQ(stepped_points(c.length, carried, "a test line"), c.points);
        EXPECT_NEAR(static_cast<float>(c.points - 1) * step, c.length, km_tol);
    }
}

TEST_F(Section, SteppedPointsRefusals) {
    struct row {
        const char* name;
        float length, step;
    };
    const row rows[] = {
        {"zero step", 10.0f, 0.0f},          {"negative step", 10.0f, -1.0f},
        {"zero length", 0.0f, 1.0f},         {"negative length", -5.0f, 1.0f},
        {"step far too small", 1.0e4f, 1.0e-4f}, {"not a number", NAN, 1.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        float step = c.step;
        EXPECT_EQ(stop_status([&] { stepped_points(c.length, step, "a test line"); }), exit_stop);
    }
}

// A grid is refused beyond most_grid_points nodes, a count that is not a
// number or has no end included, before anything is allocated for it.
TEST_F(Section, GridPointsBound) {
    struct row {
        double n1, n2;
        bool refused;
    };
    const row rows[] = {
        {2000, 2000, false}, {2000, 2001, true},    {4000000, 1, false}, {4000001, 1, true},
        {1, 1, false},       {NAN, 1, true},        {1, INFINITY, true}, {1e300, 1e300, true},
    };
    for (row c : rows) {
        SCOPED_TRACE(std::to_string(c.n1) + " x " + std::to_string(c.n2));
        EXPECT_EQ(stop_status([&] { check_grid_points(c.n1, c.n2, "test grid", " step= 1"); }),
                  c.refused ? exit_stop : 0);
    }
}

// A section in km: columns end on B, the step carries to the next section,
// rows run from zminsec to zmaxsec.
TEST_F(Section, GridColumnsEndOnBAndStepsCarry) {
    const section_geometry g1 = make_section(0.0f, 0.0f, 60.0f, 80.0f, false);  // 100 km
    ASSERT_FLOAT_EQ(g1.dist, 100.0f);
    float dxsec = 30.0f, dzsec = 5.0f;
    const section_grid s1 = make_section_grid(g1, dxsec, -5.0f, 34.0f, dzsec, false);
    EXPECT_EQ(s1.nxsec, 4);
    EXPECT_EQ(s1.nzsec, 8);
    EXPECT_NEAR(s1.x.back(), 60.0f, km_tol);
    EXPECT_NEAR(s1.y.back(), 80.0f, km_tol);
    EXPECT_NEAR(s1.fi[1], 0.6f * 33.333332f, km_tol);  // km frame: map coordinates are x and y
    EXPECT_NEAR(s1.z(s1.nzsec), 34.0f, km_tol);
    EXPECT_FLOAT_EQ(s1.z(1), -5.0f);
    // The second section starts from the replaced step of 33.33 km.
    const section_geometry g2 = make_section(0.0f, 0.0f, 0.0f, 150.0f, false);
    const section_grid s2 = make_section_grid(g2, dxsec, -5.0f, 34.0f, dzsec, false);
    EXPECT_EQ(s2.nxsec, 5);  // 150 / 33.33 = 4.5
    EXPECT_NEAR(dxsec, 37.5f, km_tol);
    EXPECT_EQ(s2.nzsec, 8);
}

// Geographic ends: the columns' map positions are the longitude and latitude
// of the points on the line, B included.
TEST_F(Section, GeographicColumnsReachB) {
    center.fi0 = 20.0f;
    center.tet0 = 45.0f;
    const section_geometry g = make_section(19.5f, 44.8f, 20.6f, 45.3f, true);
    float dxsec = 7.0f, dzsec = 10.0f;
    const section_grid s = make_section_grid(g, dxsec, 0.0f, 40.0f, dzsec, true);
    float x, y, z;
    sfdec(s.fi.back(), s.tet.back(), 0.0f, x, y, z, center.fi0, center.tet0);
    EXPECT_NEAR(x, g.xb, geo_tol);
    EXPECT_NEAR(y, g.yb, geo_tol);
    float s_b, q_b;
    profile_position(g, x, y, s_b, q_b);
    EXPECT_NEAR(s_b, g.dist, geo_tol);
    EXPECT_NEAR(q_b, 0.0f, geo_tol);
}

// Marks: below the end for the result profiles, through the end for the
// test-model profiles, then B; a mark within rounding of B is B.
TEST_F(Section, TraceMarksTable) {
    struct row {
        const char* name;
        float length, dsmark;
        marks_upto upto;
        std::vector<float> regular;  // distances of the regular marks (km)
    };
    const row rows[] = {
        {"95 km by 20, below", 95.0f, 20.0f, marks_upto::below_end, {0, 20, 40, 60, 80}},
        {"95 km by 20, through", 95.0f, 20.0f, marks_upto::through_end, {0, 20, 40, 60, 80}},
        {"100 km by 20, below", 100.0f, 20.0f, marks_upto::below_end, {0, 20, 40, 60, 80}},
        {"100 km by 20, through", 100.0f, 20.0f, marks_upto::through_end, {0, 20, 40, 60, 80, 100}},
        {"a rounding beyond 100, below", 100.00001f, 20.0f, marks_upto::below_end, {0, 20, 40, 60, 80}},
        {"a rounding short of 100, through", 99.99999f, 20.0f, marks_upto::through_end, {0, 20, 40, 60, 80, 100}},
        {"shorter than one mark step", 7.0f, 10.0f, marks_upto::below_end, {0}},
        {"more than twenty marks", 250.0f, 10.0f, marks_upto::below_end, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const section_geometry g = make_section(0.0f, 0.0f, c.length, 0.0f, false);
        const std::vector<section_mark> m = trace_marks(g, c.length, 0.0f, c.dsmark, c.upto, false);
        std::vector<float> want = c.regular;
        if (want.empty())
            for (int k = 0; k < 25; ++k) want.push_back(10.0f * static_cast<float>(k));
        ASSERT_EQ(regular_mark_count(m), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_NEAR(m[k].s, want[k], km_tol);
            EXPECT_NEAR(m[k].fi, want[k], km_tol);
            EXPECT_FLOAT_EQ(m[k].tet, 0.0f);
        }
        EXPECT_FLOAT_EQ(m.back().s, g.dist);
        EXPECT_FLOAT_EQ(m.back().fi, c.length);
    }
    // Texts: the point list leaves B out, the polyline holds it.
    const section_geometry g = make_section(0.0f, 0.0f, 0.0f, 25.0f, false);
    const std::vector<section_mark> m = trace_marks(g, 0.0f, 25.0f, 10.0f, marks_upto::below_end, false);
    EXPECT_EQ(marks_point_text(m), " 0 0 0\n 0 10 10\n 0 20 20\n");
    EXPECT_EQ(trace_bln_text(m), " 4\n 0 0\n 0 10\n 0 20\n 0 25\n");
    EXPECT_EQ(stop_status([&] { trace_marks(g, 0.0f, 25.0f, 0.0f, marks_upto::below_end, false); }), exit_stop);
    EXPECT_EQ(stop_status([&] { trace_marks(g, 0.0f, 25.0f, 1.0e-6f, marks_upto::below_end, false); }), exit_stop);
}

// The surface line runs from one section length before A to one beyond B;
// depths of implausible magnitude are drawn at 0; with the curvature
// correction the frame z of a point at sea level off the centre is below 0.
TEST_F(Section, SurfaceLineTable) {
    // Topography 1 km high up to x = 0, rising to an implausible height at x = 100.
    topo.nfi = 3;
    topo.ntet = 2;
    topo.fmin = -100.0f, topo.fmax = 100.0f, topo.tmin = -100.0f, topo.tmax = 100.0f;
    topo.h = {1.0f, 1.0f, 1.0e6f, 1.0f, 1.0f, 1.0e6f};
    const section_geometry g = make_section(-10.0f, 0.0f, 10.0f, 0.0f, false);  // 20 km along x
    const std::vector<surface_point> line = surface_along(g, -g.dist, 2.0f * g.dist, 4.0f, false, 1);
    ASSERT_EQ(line.size(), 16u);  // 60 / 4 + 1
    EXPECT_FLOAT_EQ(line.front().s, -20.0f);
    EXPECT_NEAR(line.back().s, 40.0f, km_tol);
    struct row {
        const char* name;
        size_t k;
        float depth;  // km
    };
    const row rows[] = {
        {"before A, flat part", 0, -1.0f},
        {"at A", 5, -1.0f},
        {"beyond B: a height of 3e5 km, drawn at 0", 15, 0.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(line[c.k].depth, c.depth, km_tol);
        EXPECT_FLOAT_EQ(line[c.k].frame_z, line[c.k].depth);  // no curvature correction
    }
    reset_topo();
    const std::vector<surface_point> curved = surface_along(g, 0.0f, g.dist, 10.0f, false, 2);
    ASSERT_EQ(curved.size(), 3u);
    EXPECT_NEAR(curved[0].frame_z, earth_radius - std::sqrt(earth_radius * earth_radius - 100.0f), 1e-3f);
    EXPECT_EQ(surface_bln_text(curved, false), " 3\n 0 0\n 10 0\n 20 0\n");
}
