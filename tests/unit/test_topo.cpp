/*
 * Checks three lookups by position: terrain height from a gridded map, the odd-even crossing count
 * that tells whether a point lies inside an outline, and the depth limit set by polygons. The
 * terrain and limit tests write an input file into a work tree, run the reader through run_in,
 * then query the global records it filled, so a reset and a load come before the queries. Tables
 * pair refused inputs with an exit status and a piece of the message. The crossing count is held
 * against hand-set boundary cases and an independently computed winding number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/crossing.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "geometry/topo.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_TOP", md = "MODEL_01";
constexpr float height_tol_km = 2e-6f;  // float rounding of heights of a few km

// A plane of heights in metres, which bilinear interpolation reproduces.
float plane_m(float fi, float tet) { return 800.0f + 300.0f * (fi - 10.0f) - 450.0f * (tet - 40.0f); }

// A Surfer grid of the plane, each row split over two lines.
std::string plane_grid(int nfi, int ntet, float fmin, float fmax, float tmin, float tmax) {
    std::ostringstream s;
    // After the DSAA mark come the node counts, the fi range, the tet range and the height range.
    // The heights 0 to 9999 are just a wide bracket: over 10 to 12 by 40 to 41.5 the plane runs
    // from 125 to 1400 m.
    s << "DSAA\n" << nfi << " " << ntet << "\n" << fmin << " " << fmax << "\n" << tmin << " " << tmax << "\n0 9999\n";
    // Dividing by the number of intervals needs at least two nodes each way. Nine nodes from 10 to
    // 12 give a step of 0.25, and so do seven from 40 to 41.5.
    const float df = (fmax - fmin) / static_cast<float>(nfi - 1), dt = (tmax - tmin) / static_cast<float>(ntet - 1);
    // Nine significant digits bring a float back unchanged from text, so writing the heights adds
    // no error to the comparison. The header is already out with the default six digits, enough
    // for limits such as 41.5.
    s.precision(9);
    for (int j = 0; j < ntet; ++j) {
        for (int i = 0; i < nfi; ++i) {
            s << " " << plane_m(fmin + static_cast<float>(i) * df, tmin + static_cast<float>(j) * dt);
            // With nine nodes the break falls after the fifth value and leaves four for the next
            // line, so the reader has to gather a row by counting values, not by taking one line
            // per row.
            if (i == nfi / 2) s << "\n";
        }
        s << "\n";
    }
    return s.str();
}

run_result load_topo(work_tree& t, const std::string& text) {
    // The grid lives in a global record, so it is cleared first; otherwise a refused file could
    // leave the previous test's heights to be queried. Callers check the returned status before
    // they trust h_lim.
    reset_topo();
    t.write("DATA/" + ar + "/inidata/topo.grd", text);
    return run_in(t.exe_dir(), [] { read_topo(ar); });
}

TEST(Topo, BilinearReproducesAPlane) {
    work_tree t;
    ASSERT_EQ(load_topo(t, plane_grid(9, 7, 10.0f, 12.0f, 40.0f, 41.5f)).status, exit_ok);
    ASSERT_EQ(topo.nfi, 9);
    ASSERT_EQ(topo.ntet, 7);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> fd(10.0f, 12.0f), td(40.0f, 41.5f);
    for (int i = 0; i < 2000; ++i) {
        float fi = fd(gen), tet = td(gen);
        // Heights in metres upwards become kilometres downwards, hence the minus sign and the
        // division: 800 m at (10, 40) is expected as -0.8. The plane is linear in each coordinate,
        // so interpolation adds no error beyond rounding, for which five tolerances (1e-5 km, or 1
        // cm) are allowed.
        ASSERT_NEAR(h_lim(fi, tet), -plane_m(fi, tet) / 1000.0f, 5 * height_tol_km) << fi << " " << tet;
    }
    struct row {
        const char* name;
        float fi, tet, h;
    };
    // The borders belong to the grid, while a point 0.001 outside already gets 0, the same value
    // as sea level. As a worked case, (12, 41.5) has 800 + 600 - 675 = 725 m and so -0.725 km.
    const row rows[] = {
        {"south-west corner node", 10.0f, 40.0f, -plane_m(10.0f, 40.0f) / 1000.0f},
        {"north-east corner node", 12.0f, 41.5f, -plane_m(12.0f, 41.5f) / 1000.0f},
        {"inner node", 10.5f, 40.5f, -plane_m(10.5f, 40.5f) / 1000.0f},
        {"western border", 10.0f, 40.77f, -plane_m(10.0f, 40.77f) / 1000.0f},
        {"northern border", 11.1f, 41.5f, -plane_m(11.1f, 41.5f) / 1000.0f},
        {"just west of the grid", 9.999f, 40.5f, 0.0f},
        {"just north of the grid", 11.0f, 41.501f, 0.0f},
        {"far away", -70.0f, -30.0f, 0.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(h_lim(c.fi, c.tet), c.h, 5 * height_tol_km);
    }
}

TEST(Topo, NodeHeightInKmBelowTheSurface) {
    work_tree t;
    // Only the node at (1, 1) is raised, to 1500 m. In the middle of the cell each node weighs a
    // quarter, which gives 375 m or -0.375 km.
    ASSERT_EQ(load_topo(t, "DSAA\n2 2\n0 1\n0 1\n0 1500\n0 0\n0 1500\n").status, exit_ok);
    EXPECT_EQ(h_lim(1.0f, 1.0f), -1.5f);
    EXPECT_EQ(h_lim(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(h_lim(0.5f, 0.5f), -0.375f, height_tol_km);
}

TEST(Topo, PointBeyondTheLastComputedNodeTakesTheLastCell) {
    // Find a grid whose last computed node falls short of fmax in float.
    float fmin = 0, fmax = 0;
    // Zero means that no grid has been found yet. It ends the two outer loops and, tested again
    // inside the innermost one, keeps the first match from being overwritten by a later span.
    int nfi = 0;
    for (int n = 3; n < 200 && nfi == 0; ++n)
        for (float a = -30.0f; a < 50.0f && nfi == 0; a += 0.37f)
            for (float span : {1.7f, 0.3f, 2.9f}) {
                float b = a + span;
                float df = (b - a) / static_cast<float>(n - 1);
                // Repeats in float the sum of start and steps that places the last node. When it
                // rounds to below b, the point b is inside the stated extent but past the computed
                // node, which is the case wanted here.
                if (nfi == 0 && a + static_cast<float>(n - 1) * df < b) fmin = a, fmax = b, nfi = n;
            }
    ASSERT_GT(nfi, 0);
    work_tree t;
    std::ostringstream s;
    s << "DSAA\n" << nfi << " 2\n";
    // The limits must come back as exactly the floats found above. With six digits the tiny gap
    // between the last computed node and fmax could vanish or change sign in the text.
    s.precision(9);
    s << fmin << " " << fmax << "\n0 1\n0 0\n";
    for (int j = 0; j < 2; ++j) {
        // Only the last column is 2000 m high, so the answer at fmax tells which cell was used: -2
        // km from the end of the last cell, -1 km from an earlier one and 0 if the point counted
        // as outside.
        for (int i = 0; i < nfi; ++i) s << (i == nfi - 1 ? 2000 : 1000) << " ";
        s << "\n";
    }
    ASSERT_EQ(load_topo(t, s.str()).status, exit_ok);
    EXPECT_NEAR(h_lim(fmax, 0.5f), -2.0f, 1e-4f);
}

TEST(Topo, MissingAndRefusedGrids) {
    work_tree t;
    // No file is written before this read. A missing grid is a normal case: the run ends well, the
    // node count stays 0 and h_lim gives 0 everywhere it is asked, so the record must not hold an
    // earlier grid.
    reset_topo();
    run_result r = run_in(t.exe_dir(), [] { read_topo(ar); });
    EXPECT_EQ(r.status, exit_ok);
    EXPECT_EQ(topo.nfi, 0);
    EXPECT_EQ(h_lim(10.0f, 40.0f), 0.0f);
    EXPECT_FALSE(t.exists("DATA/" + ar + "/inidata/topo.grd"));
    struct row {
        const char* name;
        std::string text;
        int status;
        const char* says;
    };
    const row rows[] = {
        {"single column", "DSAA\n1 2\n0 0\n0 1\n0 1\n5\n5\n", exit_stop, "node counts"},
        {"too many nodes", "DSAA\n1501 2\n0 1\n0 1\n0 1\n", exit_stop, "node counts"},
        {"reversed extent", "DSAA\n2 2\n1 0\n0 1\n0 1\n1 2\n3 4\n", exit_stop, "must increase"},
        {"ends early", "DSAA\n2 2\n0 1\n0 1\n0 1\n1 2\n3\n", exit_read_error, "topo.grd"},
        {"unreadable height", "DSAA\n2 2\n0 1\n0 1\n0 1\n1 x\n3 4\n", exit_read_error, "line 6"},
        {"a height that is not a number", "DSAA\n2 2\n0 1\n0 1\n0 1\n1 2\n3 nan\n", exit_read_error, "topo.grd, line 7"},
        {"an infinite height", "DSAA\n2 2\n0 1\n0 1\n0 1\n-inf 2\n3 4\n", exit_read_error, "topo.grd, line 6"},
        {"1500 x 1500 nodes announced, two rows there", "DSAA\n1500 1500\n0 1\n0 1\n0 1\n1 2\n3 4\n", exit_read_error,
         "topo.grd"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        r = load_topo(t, c.text);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// Crossing test on outlines given as (p, q) lists.
struct outline {
    // Both lists have the same length and repeat the first vertex at the end, since the edges are
    // taken between neighbours and nothing else closes the outline.
    std::vector<float> p, q;
};
int crossings(const outline& o, float p, float q) {
    // The counter asks for vertices by numbers starting at 1, the vectors start at 0, hence k - 1.
    // The size passed includes the repeated closing vertex.
    return crossing_count(p, q, static_cast<int>(o.p.size()), [&](int k) { return o.p[k - 1]; },
                          [&](int k) { return o.q[k - 1]; });
}

TEST(Crossing, BoundaryRules) {
    const outline square{{0, 1, 1, 0, 0}, {0, 0, 1, 1, 0}};
    const outline rect{{2, 6, 6, 2, 2}, {1, 1, 3, 3, 1}};
    const outline triangle{{0, 2, 1, 0}, {0, 0, 2, 0}};         // apex (1, 2) where the outline crosses p = 1
    const outline diamond{{0, 1, 0, -1, 0}, {0, 1, 2, 1, 0}};  // vertices where the outline touches p = ±1
    // The outline runs along p = 0 from (0, 1) to (0, 0) and crosses that line.
    const outline notch{{0, 1, 1, -1, -1, 0, 0}, {0, 0, 2, 2, 1, 1, 0}};
    // A run along p = 0 through the closing vertex, touching the line.
    const outline run{{0, 0, 1, 1, 0, 0}, {0, 1, 1, -1, -1, 0}};
    // The same run crossing the line: (0, 1) (0, 0) (0, -1) between p > 0 and p < 0.
    const outline wide_run{{0, 0, 1, 1, -1, -1, 0, 0}, {0, 1, 1, 3, 3, -1, -1, 0}};
    struct row {
        const char* name;
        const outline* o;
        float p, q;
        bool inside;
    };
    // For points on the outline of rect, the edge of greater q is inside, while the edge of
    // smaller q and both sides of constant p are outside. With such a half-open rule, a point on
    // an edge shared by two stacked areas falls in one of them.
    const row rows[] = {
        {"square corner (0,0)", &square, 0, 0, true},
        {"square corner (1,0)", &square, 1, 0, false},
        {"square corner (1,1)", &square, 1, 1, false},
        {"square corner (0,1)", &square, 0, 1, false},
        // The stand-in vertex (0, 1) of the first edge lies on the line p = 0
        // too: the vertex itself counts the first edge, points below it do
        // not (the outline only touches the line there).
        {"due south of the first vertex", &square, 0, -5, false},
        {"just south of the first vertex", &square, 0, -1e-3f, false},
        {"due south of the first vertex, crossing run", &notch, 0, -5, false},
        {"on the crossing run's line inside", &notch, 0, 1.5f, true},
        {"due south of a run through the closing vertex", &run, 0, -3, false},
        {"within a run through the closing vertex", &run, 0, 0.5f, false},
        {"inside, on the line of a crossing run", &wide_run, 0, 2, true},
        {"due south of a crossing run through the closing vertex", &wide_run, 0, -3, false},
        {"within the edge of greater q", &rect, 4, 3, true},
        {"within the edge of smaller q", &rect, 4, 1, false},
        {"within the side at p = 2", &rect, 2, 2, false},
        {"within the side at p = 6", &rect, 6, 2, false},
        {"inside", &rect, 3, 2, true},
        {"beyond the span of p", &rect, 7, 2, false},
        {"below, within the span", &rect, 4, 0, false},
        {"line through a crossing vertex", &triangle, 1, 1, true},
        {"line through a crossing vertex, point above", &triangle, 1, 2.5f, false},
        {"line through a touching vertex", &diamond, 1, 0.5f, false},
        {"line through the other touching vertex", &diamond, -1, 0, false},
        {"line through two crossing vertices", &diamond, 0, 1, true},
        {"below both crossing vertices", &diamond, 0, -1, false},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        // An odd number of crossings means inside; the count itself is not compared, as a touching
        // vertex may add two or none. The next check runs the same row through the array version,
        // so that both entries keep the same boundary rules.
        EXPECT_EQ(crossings(*c.o, c.p, c.q) % 2 == 1, c.inside);
        EXPECT_EQ(crossing_inside(c.p, c.q, static_cast<int>(c.o->p.size()), c.o->p.data(), c.o->q.data()), c.inside);
    }
}

// Winding number in double precision: an independent inside test away from
// the outline.
bool winding_inside(const outline& o, double p, double q) {
    double total = 0;
    for (size_t k = 1; k < o.p.size(); ++k) {
        // Directions from the point to both ends of an edge. At a vertex the direction is
        // undefined, so callers leave out points close to the outline.
        double a = std::atan2(o.q[k - 1] - q, o.p[k - 1] - p), b = std::atan2(o.q[k] - q, o.p[k] - p);
        // The turn is brought into the range from -pi to pi, because atan2 jumps there: going from
        // 3.0 to -3.0 gives -6.0, which becomes the true small turn of about 0.28.
        double d = b - a;
        while (d > M_PI) d -= 2 * M_PI;
        while (d < -M_PI) d += 2 * M_PI;
        total += d;
    }
    // The turns add up to about 2 pi either way round when the point is inside and to about 0 when
    // it is outside, so pi is halfway between and leaves ample room for rounding.
    return std::fabs(total) > M_PI;
}

double dist_to_outline(const outline& o, double p, double q) {
    double best = 1e30;
    for (size_t k = 1; k < o.p.size(); ++k) {
        double ax = o.p[k - 1], ay = o.q[k - 1], bx = o.p[k], by = o.q[k];
        double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        // The foot of the perpendicular as a fraction of the edge, held to its ends. For the edge
        // (0,0) to (2,0) and the point (3,1), 6/4 = 1.5 becomes 1 and the distance is about 1.41.
        // Equal neighbouring vertices, which rounding can produce, give l2 = 0 and would otherwise
        // divide by zero.
        double s = l2 > 0 ? std::clamp(((p - ax) * dx + (q - ay) * dy) / l2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(p - (ax + s * dx), q - (ay + s * dy)));
    }
    return best;
}

TEST(Crossing, AgreesWithTheWindingNumberOnRandomOutlines) {
    std::mt19937 gen(99);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int tested = 0;
    for (int poly = 0; poly < 60; ++poly) {
        // A star-shaped outline about (5, 5), vertices on a rounded grid so
        // that some share their first coordinate.
        int n = 4 + poly % 12;
        outline o;
        for (int k = 0; k < n; ++k) {
            // The random shift stays below one whole slot, so the angles increase with k and the
            // outline does not fold back before rounding. Radii from 1 to 4 keep the vertices
            // within the 0 to 10 square from which points are drawn.
            float ang = (static_cast<float>(k) + 0.8f * u(gen)) * 6.2831853f / static_cast<float>(n);
            float r = 1.0f + 3.0f * u(gen);
            o.p.push_back(std::round((5.0f + r * std::cos(ang)) * 4.0f) / 4.0f);
            o.q.push_back(std::round((5.0f + r * std::sin(ang)) * 4.0f) / 4.0f);
        }
        o.p.push_back(o.p[0]);
        o.q.push_back(o.q[0]);
        for (int i = 0; i < 400; ++i) {
            // Points on the vertices' lines p = const as well as anywhere.
            float p = i % 3 == 0 ? o.p[static_cast<size_t>(i) % o.p.size()] : 10.0f * u(gen);
            float q = 10.0f * u(gen);
            // On the outline the crossing rule picks a side by convention and the winding number
            // is not defined, so points within 0.001 of it are not compared.
            if (dist_to_outline(o, p, q) < 1e-3) continue;
            ++tested;
            ASSERT_EQ(crossings(o, p, q) % 2 == 1, winding_inside(o, p, q)) << "outline " << poly << " point " << p << " " << q;
        }
    }
    // Of 24000 points drawn, more than 10000 must survive the distance filter; otherwise the test
    // could pass having compared hardly anything.
    EXPECT_GT(tested, 10000);
}

// A main parameter file with only the text given (read_z_lim needs no other block).
run_result load_z_lim(work_tree& t, const std::string& text, float zztmax_before = 50.0f) {
    reset_param_records();
    reset_zlimit();
    // Set after the resets, so that the starting value is the caller's whatever they leave behind.
    // A value of 50 that is still there after the read shows that the reader kept it.
    reftable_param.zztmax = zztmax_before;
    t.write("DATA/" + ar + "/" + md + "/MAJOR_PARAM.DAT", text);
    return run_in(t.exe_dir(), [] { read_z_lim(ar, md); });
}

TEST(ZLim, BlocksAndPolygons) {
    const std::string polys =
        "SRCE_LIM\n 70.0  global\n"
        " 5 20.0  first polygon\n 0 0\n 2 0\n 2 2\n 0 2\n 0 0\n"
        " 5 40.0\n 1 1\n 3 1\n 3 3\n 1 3\n 1 1\n";
    struct pt {
        float fi, tet, z;
    };
    struct row {
        const char* name;
        std::string text;
        int nar;
        float zztmax;
        std::vector<pt> points;
    };
    const std::string next_block = "************\nHORIZONTAL SECTIONS\n 3\n";
    // A missing key leaves zztmax alone, but a key without a readable number sets 100000, and the
    // polygon after it is then not read. The same 100000 caps larger values. In the overlap, (1.5,
    // 1.5) gets 20 from the first polygon, and points in neither polygon get the global value.
    const row rows[] = {
        {"no block keeps the earlier value", "GENERAL\n1\n", 0, 50.0f, {{1, 1, 50.0f}}},
        {"global value only", "SRCE_LIM\n25\n", 0, 25.0f, {{1, 1, 25.0f}, {-100, 80, 25.0f}}},
        {"unreadable global value", "SRCE_LIM\nnone\n 5 20.0\n", 0, 100000.0f, {{1, 1, 100000.0f}}},
        {"key right after the end", "SRCE_LIM\n", 0, 100000.0f, {{1, 1, 100000.0f}}},
        {"key with a colon", "notes\nSRCE_LIM: limits\n30\n", 0, 30.0f, {}},
        {"longer key", "SRCE_LIMITS\n30\n", 0, 30.0f, {}},
        {"key in lower case", "srce_lim\n30\n", 0, 50.0f, {}},
        {"overlapping polygons, block at the end of the file", polys, 2, 70.0f,
         {{1.5f, 1.5f, 20.0f}, {2.5f, 2.5f, 40.0f}, {0.5f, 0.5f, 20.0f}, {5, 5, 70.0f},
          {1.0f, 2.0f, 20.0f},    // on the northern edge of the first polygon: inside
          {0.5f, 0.0f, 70.0f},    // on its southern edge: outside
          {1.0f, 0.0f, 70.0f},    // due south of the second's first vertex: outside both
          {3.0f, 2.0f, 70.0f}}},  // on the eastern side of the second: outside
        {"block followed by the next block", polys + next_block, 2, 70.0f, {{2.5f, 2.5f, 40.0f}}},
        {"global value above the default cap", "SRCE_LIM\n200000\n", 0, 100000.0f, {}},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        run_result r = load_z_lim(t, c.text);
        ASSERT_EQ(r.status, exit_ok) << r.out;
        EXPECT_EQ(zlimit.nar, c.nar);
        EXPECT_EQ(reftable_param.zztmax, c.zztmax);
        for (pt p : c.points) {
            SCOPED_TRACE(std::to_string(p.fi) + " " + std::to_string(p.tet));
            EXPECT_EQ(z_lim(p.fi, p.tet), p.z);
        }
    }
    // The polygon listed first wins where both hold the point.
    ASSERT_EQ(load_z_lim(t, "SRCE_LIM\n70\n 5 40.0\n 1 1\n 3 1\n 3 3\n 1 3\n 1 1\n 5 20.0\n 0 0\n 2 0\n 2 2\n 0 2\n 0 0\n")
                  .status,
              exit_ok);
    // The same point gave 20 with the polygons in the other order, so it is the order in the file
    // that decides and not the smaller limit.
    EXPECT_EQ(z_lim(1.5f, 1.5f), 40.0f);
}

TEST(ZLim, RefusedBlocks) {
    std::ostringstream six;
    six << "SRCE_LIM\n70\n";
    for (int i = 0; i < 6; ++i) six << " 2 10\n 0 0\n 1 1\n";
    std::ostringstream big;
    // The header stands alone, with no vertices after it. Getting the vertex count message and not
    // a read error shows that the count is checked before the list is read.
    big << "SRCE_LIM\n70\n 101 10\n";
    struct row {
        const char* name;
        std::string text;
        int status;
        const char* says;
    };
    const row rows[] = {
        {"six polygons", six.str(), exit_stop, "more than 5 polygons"},
        {"101 vertices", big.str(), exit_stop, "vertex count 101"},
        {"unreadable vertex", "SRCE_LIM\n70\n 2 10\n 0 0\n east 1\n", exit_read_error, "MAJOR_PARAM.DAT, line 5"},
        {"vertex list cut by the end of the file", "SRCE_LIM\n70\n 3 10\n 0 0\n", exit_read_error, "MAJOR_PARAM.DAT"},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        run_result r = load_z_lim(t, c.text);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

}  // namespace
