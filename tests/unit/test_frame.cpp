/*
 * Checks the conversion between geographic coordinates (longitude, latitude, depth) and the local
 * Cartesian frame tangent at a chosen centre, and the curvature correction between depth and frame
 * z. Most tests loop over one table of centres, send points through sfdec, and compare with decsf,
 * with sph_flat and flat_sph, or with an independent double-precision position measured from the
 * Earth's centre. The conversions are called with floats, so the tolerances follow float rounding
 * at Earth-radius scale. The last test also redirects the input that decsf waits on, and has to
 * restore it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

constexpr float pos_tol_km = 2e-3f;    // float rounding at the 6371 km scale is about 5e-4 km per coordinate
constexpr float angle_tol_deg = 2e-5f;  // about 2 m on the ground: a few float steps of a longitude near 180
constexpr double deg = 3.14159265358979323846 / 180.0;

// Earth-centred Cartesian position in double precision (km).
struct vec3 {
    double x, y, z;
};
// Depth h is positive downwards, so it shortens the radius: h = 10 gives r = 6361 km and h = -3,
// above sea level, gives 6374 km.
vec3 earth_centred(double fi, double tet, double h) {
    double r = 6371.0 - h;
    return {r * std::cos(tet * deg) * std::cos(fi * deg), r * std::cos(tet * deg) * std::sin(fi * deg),
            r * std::sin(tet * deg)};
}
double dist(const vec3& a, const vec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// Origin of a local frame: longitude fi0 and latitude tet0, in degrees.
struct centre_row {
    const char* name;
    float fi0, tet0;
};
// The tests step at most 3 degrees from a centre, so the highest latitude reached is 73 and no
// point crosses a pole. A new row nearer a pole would break that.
const centre_row centres[] = {
    {"mid latitude", 10.5f, 45.2f},
    {"southern hemisphere", 151.2f, -33.9f},
    {"high latitude", 25.0f, 70.0f},
    {"across the 180th meridian", -179.8f, 51.0f},
    {"equator at longitude 0", 0.0f, 0.0f},
};

// The longitude that decsf gives back: within 180 degrees of the centre.
float near_centre(float fi, float fi0) {
    while (fi - fi0 > 180.0f) fi -= 360.0f;
    while (fi - fi0 < -180.0f) fi += 360.0f;
    // The result may leave -180..180 on purpose: 179.5 with a centre at -179.8 differs by 359.3,
    // so one turn is taken off and -180.5 comes back.
    return fi;
}

// On the frame's axis there is no curvature offset, so z must equal the depth itself, also for -3
// km above sea level.
TEST(Frame, CentreMapsToTheFrameAxis) {
    for (const centre_row& c : centres) {
        for (float d : {-3.0f, 0.0f, 7.0f, 250.0f}) {
            SCOPED_TRACE(std::string(c.name) + " depth " + std::to_string(d));
            float x, y, z;
            sfdec(c.fi0, c.tet0, d, x, y, z, c.fi0, c.tet0);
            EXPECT_NEAR(x, 0.0f, pos_tol_km);
            EXPECT_NEAR(y, 0.0f, pos_tol_km);
            EXPECT_NEAR(z, d, pos_tol_km);
        }
    }
}

TEST(Frame, DecsfUndoesSfdecForTheSameDepth) {
    for (const centre_row& c : centres) {
        for (float dfi : {-2.5f, -0.7f, 0.0f, 0.3f, 2.5f}) {
            for (float dtet : {-2.0f, 0.0f, 1.1f, 2.0f}) {
                for (float h : {-3.0f, 0.0f, 15.0f, 600.0f}) {
                    float fi = c.fi0 + dfi, tet = c.tet0 + dtet;
                    if (fi > 180.0f) fi -= 360.0f;  // the dateline row gives points like 179.5
                    SCOPED_TRACE(std::string(c.name) + " fi " + std::to_string(fi) + " tet " + std::to_string(tet) +
                                 " h " + std::to_string(h));
                    float x, y, z, fi2, tet2, h2;
                    sfdec(fi, tet, h, x, y, z, c.fi0, c.tet0);
                    // The third argument is the depth h, not the frame z from sfdec. Away from the
                    // centre the two differ by the sagitta of the sphere, so passing z here would
                    // shift the recovered point.
                    decsf(x, y, h, c.fi0, c.tet0, fi2, tet2, h2);
                    EXPECT_NEAR(fi2, near_centre(fi, c.fi0), angle_tol_deg);
                    EXPECT_NEAR(tet2, tet, angle_tol_deg);
                    EXPECT_NEAR(h2, h, pos_tol_km);
                }
            }
        }
    }
}

TEST(Frame, LongitudeStaysContinuousAcrossThe180thMeridian) {
    float x, y, z, fi, tet, h;
    sfdec(179.5f, 51.0f, 10.0f, x, y, z, -179.8f, 51.0f);
    EXPECT_LT(x, 0.0f);  // west of the centre
    // 179.5 lies 0.7 degrees west of -179.8, and decsf must answer -180.5 rather than 179.5, so
    // that longitudes near the centre stay free of a 360 degree jump.
    decsf(x, y, 10.0f, -179.8f, 51.0f, fi, tet, h);
    EXPECT_NEAR(fi, -180.5f, angle_tol_deg);
    EXPECT_NEAR(tet, 51.0f, angle_tol_deg);
}

TEST(Frame, LocalDistancesEqualEarthCentredChords) {
    // The fixed seed gives the same points on every run with the same library, so a failure can be
    // repeated.
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> off(-3.0f, 3.0f), dep(-4.0f, 300.0f);
    for (const centre_row& c : centres) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 200; ++i) {
            float fa = c.fi0 + off(gen), ta = c.tet0 + off(gen), ha = dep(gen);
            float fb = c.fi0 + off(gen), tb = c.tet0 + off(gen), hb = dep(gen);
            float xa, ya, za, xb, yb, zb;
            sfdec(fa, ta, ha, xa, ya, za, c.fi0, c.tet0);
            sfdec(fb, tb, hb, xb, yb, zb, c.fi0, c.tet0);
            // sfdec only rotates and shifts, so the straight distance between two points must
            // survive it. The products are taken in double to keep the check's own rounding small.
            double local = std::sqrt(double(xa - xb) * (xa - xb) + double(ya - yb) * (ya - yb) + double(za - zb) * (za - zb));
            double chord = dist(earth_centred(fa, ta, ha), earth_centred(fb, tb, hb));
            ASSERT_NEAR(local, chord, 3.0 * pos_tol_km);
            // Each point keeps its distance from the Earth's centre.
            double rr = std::sqrt(double(xa) * xa + double(ya) * ya + (6371.0 - za) * (6371.0 - za));
            // In the local frame the Earth's centre sits at (0, 0, 6371), so a point at depth 300
            // km must lie 6071 km from it wherever it is horizontally.
            ASSERT_NEAR(rr, 6371.0 - ha, 2.0 * pos_tol_km);
        }
    }
}

TEST(Frame, DecsfSpecialLongitudes) {
    struct row {
        const char* name;
        float x, y, zz, fi0, tet0;
        float fi, tet;
    };
    // In the first row the radius at depth 5 is 6366 km, and 150 / 6366 rad is about 1.35 degrees,
    // so the latitude is near 41.35. That is an arc-length estimate. It differs from the exact
    // arcsine by about 1e-4 degrees, which the 1e-3 tolerance on latitude absorbs. The second row
    // goes a full radius east from the equator, hence 10 + 90 = 100.
    const row rows[] = {
        {"x = 0 takes the centre's longitude", 0.0f, 150.0f, 5.0f, 23.0f, 40.0f, 23.0f, 40.0f + 150.0f / 6366.0f / 0.017453292f},
        {"y1 = 0 with x > 0 lies 90 degrees east", 6371.0f, 0.0f, 0.0f, 10.0f, 0.0f, 100.0f, 0.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        float fi, tet, h;
        decsf(c.x, c.y, c.zz, c.fi0, c.tet0, fi, tet, h);
        // Longitude is compared exactly: both rows expect a value that must come back without
        // rounding.
        EXPECT_EQ(fi, c.fi);
        EXPECT_NEAR(tet, c.tet, 1e-3f);
    }
}

TEST(Frame, CurvatureCorrection) {
    struct row {
        const char* name;
        int key;
        float x, y, v;
    };
    const row rows[] = {
        {"key 1 is the identity", 1, 300.0f, -200.0f, 12.5f},
        {"key 0 is the identity", 0, 50.0f, 50.0f, -2.0f},
        {"key 2 at the centre", 2, 0.0f, 0.0f, 33.0f},
        {"key 2 at 100 km", 2, 100.0f, 0.0f, 10.0f},
        {"key 2 at 300 km, above sea level", 2, -180.0f, 240.0f, -2.5f},
        {"key 2 deep", 2, 120.0f, 90.0f, 410.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        float z = flat_sph(c.key, c.x, c.y, c.v);
        if (c.key != 2) {
            EXPECT_EQ(z, c.v);
            EXPECT_EQ(sph_flat(c.key, c.x, c.y, c.v), c.v);
        } else {
            // The frame z lies below the depth by the sagitta of the sphere.
            double r = 6371.0 - c.v, s = double(c.x) * c.x + double(c.y) * c.y;
            // Worked case, 300 km row: s = 180² + 240² = 90000 and r = 6373.5, so the sagitta is
            // about 7.06 km and a depth of -2.5 becomes z of about 4.56.
            EXPECT_NEAR(z, 6371.0 - std::sqrt(r * r - s), pos_tol_km);
            EXPECT_NEAR(sph_flat(2, c.x, c.y, z), c.v, pos_tol_km);
        }
    }
    EXPECT_EQ(flat_sph(2, 0.0f, 0.0f, 10.0f), 10.0f);
    // A number worked out by hand, independent of the formula above: 100² / (2 * 6361) is about
    // 0.786 km below the depth of 10.
    EXPECT_NEAR(flat_sph(2, 100.0f, 0.0f, 10.0f), 10.786f, 1e-3f);
}

TEST(Frame, SphFlatOfSfdecGivesTheDepth) {
    for (const centre_row& c : centres) {
        SCOPED_TRACE(c.name);
        for (float h : {-2.0f, 10.0f, 120.0f}) {
            float x, y, z;
            sfdec(c.fi0 + 1.5f, c.tet0 - 1.2f, h, x, y, z, c.fi0, c.tet0);
            // Off the centre the sphere curves away below the tangent plane, so z must exceed the
            // depth. sph_flat has to take exactly that excess off again.
            EXPECT_GT(z, h);
            EXPECT_NEAR(sph_flat(2, x, y, z), h, pos_tol_km);
            EXPECT_NEAR(flat_sph(2, x, y, h), z, pos_tol_km);
        }
    }
}

TEST(Frame, DecsfOnAnImpossiblePointWaitsForALine) {
    work_tree t;
    struct row {
        const char* name;
        std::string input;
        int status;
    };
    const row rows[] = {{"one line given", "\n", exit_ok}, {"end of input", "", exit_read_error}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        set_wait_input(&in);
        float fi = 0, tet = 0, h = 0;
        // x = 7000 km is longer than the 6371 km radius, so no point on the sphere matches. decsf
        // reports it and waits for a line: with one it returns, at end of input the run ends with
        // exit_read_error.
        run_result r = run_in(t.root(), [&] { decsf(7000.0f, 0.0f, 0.0f, 10.0f, 20.0f, fi, tet, h); });
        // The stream is local to this loop pass, so the global pointer must be cleared before it
        // is destroyed.
        set_wait_input(nullptr);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(has_line(r.out, "problem in DECSF:")) << r.out;
        EXPECT_NE(r.out.find("x="), std::string::npos);
        if (c.status == exit_ok) {
            EXPECT_TRUE(std::isfinite(fi) && std::isfinite(tet) && std::isfinite(h));
        }
    }
    // Here 7000² exceeds 6371², so the plain sagitta formula would take the root of a negative
    // number. The result must still be a number.
    EXPECT_FALSE(std::isnan(flat_sph(2, 7000.0f, 0.0f, 0.0f)));
}

}  // namespace
