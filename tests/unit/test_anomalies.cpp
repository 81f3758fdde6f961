/*
 * Checks the synthetic anomaly patterns point by point: 3-D and vertical checkerboards, free
 * bodies in map view and in sections, the section frame, and the dispatch by kind. The pattern
 * tests fill global records directly, without input files, then call the evaluators and mostly
 * compare for exact equality. Because the records are shared, such a test begins with fresh() and
 * then sets its own pattern. The checkerboard lookups are also held against plain scanning forms
 * written here, on random points and on cell borders, where rounding decides the cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "models/anomalies.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"

namespace {

// The axis rule written out as a forward scan of the periods.
int plain_board_cell(float u, float s1, float d, float d1, int kmax) {
    float u1 = 0.0f;
    int k = 1;
    bool found = false;
    // Periods count from 1, and a point on a shared border goes to the earlier one. With s1 = 0, d
    // = 25 and d1 = 20, u = 30 falls in period 2 (25 to 50) and inside its cell, which ends at 45;
    // u = 25 is found in period 1 and lies in its gap.
    for (k = 1; k <= kmax; ++k) {
        u1 = s1 + static_cast<float>(k - 1) * d;
        const float u2 = s1 + static_cast<float>(k) * d;
        if ((u - u1) * (u - u2) <= 0.0f) {
            found = true;
            break;
        }
    }
    // Reached for a point outside the periods and for NaN. u1 then still holds the start of the
    // last period scanned, which the gap test below relies on.
    if (!found) k = kmax;
    // The cell's end belongs to the gap, so 0 means no cell and a positive number is the cell's
    // index.
    if (u >= u1 + d1) return 0;
    return k;
}

// The vertical checkerboard with the scan above and the ends converted on
// every call.
float plain_vert_brd(float xx, float yy, float zzz, int ips) {
    const ver_checkerboard_t& b = ver_checkerboard;
    float result = 0.0f;
    // The loop runs through all sections without stopping, so a later section that holds the point
    // in a cell overwrites the value of an earlier one.
    for (int ipr = 1; ipr <= b.nprof; ++ipr) {
        float xa, ya, xb, yb, z;
        sfdec(b.fia(ipr), b.teta(ipr), 0.0f, xa, ya, z, center.fi0, center.tet0);
        sfdec(b.fib(ipr), b.tetb(ipr), 0.0f, xb, yb, z, center.fi0, center.tet0);
        const float len = std::sqrt((xb - xa) * (xb - xa) + (yb - ya) * (yb - ya));
        const float c = (xb - xa) / len, s = (yb - ya) / len;
        // Rotation into the section's frame: along is the distance from A towards B, and across is
        // positive to the left of that direction.
        const float along = (xx - xa) * c + (yy - ya) * s;
        const float across = (yy - ya) * c - (xx - xa) * s;
        if ((across - b.ybr1(ipr)) * (across - b.ybr2(ipr)) > 0.0f) continue;
        if ((along - b.xbr1(ipr, ips)) * (along - b.xbr2(ipr, ips)) > 0.0f) continue;
        if ((zzz - b.zbr1(ipr, ips)) * (zzz - b.zbr2(ipr, ips)) > 0.0f) continue;
        const float dx = b.dxbr1(ipr, ips) + b.dxbr2(ipr, ips), dz = b.dzbr1(ipr, ips) + b.dzbr2(ipr, ips);
        // The cast drops a part period, and the maximum keeps at least one: an extent of 110 with
        // period 25 gives 4 periods, an extent of 15 gives 0 and so 1.
        const int nx = std::max(1, static_cast<int>((b.xbr2(ipr, ips) - b.xbr1(ipr, ips)) / dx));
        const int nz = std::max(1, static_cast<int>((b.zbr2(ipr, ips) - b.zbr1(ipr, ips)) / dz));
        const int ix = plain_board_cell(along, b.xbr1(ipr, ips), dx, b.dxbr1(ipr, ips), nx);
        const int iz = plain_board_cell(zzz, b.zbr1(ipr, ips), dz, b.dzbr1(ipr, ips), nz);
        if (ix == 0 || iz == 0) continue;
        // The sign alternates with the sum of the indices. The first cell, 1 + 1 = 2, is even and
        // gets +amp; its neighbour along or in depth gives 3 and gets -amp.
        result = b.amp(ipr, ips) * ((ix + iz) % 2 == 0 ? 1.0f : -1.0f);
    }
    return result;
}

// The records are global and outlive a test, so without this a pattern set by one test would still
// act in the next.
void fresh() {
    reset_param_records();
    reset_anomaly_records();
}

// A 3-D checkerboard of phase ips: the same extent, cell and gap on x, y, z.
void set_board(int ips, float amp, float s1, float s2, float d1, float d2) {
    hor_checkerboard_t& b = hor_checkerboard;
    b.amp(ips) = amp;
    // All three axes start alike; a test that needs another range or cell on one axis overwrites
    // that field after the call.
    b.xbr1(ips) = b.ybr1(ips) = b.zbr1(ips) = s1;
    b.xbr2(ips) = b.ybr2(ips) = b.zbr2(ips) = s2;
    b.dxbr1(ips) = b.dybr1(ips) = b.dzbr1(ips) = d1;
    b.dxbr2(ips) = b.dybr2(ips) = b.dzbr2(ips) = d2;
}

// Holds the direct lookup of the cell index against the scan, on axes chosen for awkward rounding
// and for extreme counts.
TEST(Checkerboard, AxisRuleEqualsTheScanOfPeriods) {
    struct axis {
        float s1, d, d1;
        int kmax;
    };
    // Steps such as 0.3 and 13.3 have no exact float form, so borders computed from them are
    // rounded. The third axis has no gap, as its cell fills the period, and the last has a single
    // period.
    const axis axes[] = {{0.0f, 25.0f, 20.0f, 1000}, {-37.5f, 0.3f, 0.1f, 1000}, {3.7f, 7.1f, 7.1f, 4},
                         {-1000.0f, 13.3f, 6.0f, 200}, {0.0f, 1e-3f, 5e-4f, 1000}, {12.0f, 5.0f, 2.0f, 1}};
    std::mt19937 gen(17);
    for (axis a : axes) {
        SCOPED_TRACE(std::to_string(a.s1) + " " + std::to_string(a.d));
        // Points run from one period before the start to three past the last, so both ends of the
        // index range are exercised.
        const float span = a.d * static_cast<float>(a.kmax + 3);
        std::uniform_real_distribution<float> u(a.s1 - a.d, a.s1 + span);
        std::vector<float> pts;
        for (int i = 0; i < 20000; ++i) pts.push_back(u(gen));
        // Period borders, cell ends and their float neighbours.
        for (int k = 1; k <= std::min(a.kmax + 2, 400); ++k) {
            // The same float expression as in the scan, so that the point lies exactly on the
            // border the scan compares with and not merely near it.
            const float b = a.s1 + static_cast<float>(k - 1) * a.d;
            for (float v : {b, b + a.d1}) {
                pts.push_back(v);
                // One float step to either side is where a lookup by division is most likely to
                // choose a different period from the scan.
                pts.push_back(std::nextafter(v, -1e30f));
                pts.push_back(std::nextafter(v, 1e30f));
            }
        }
        // NaN fails every comparison, so the scan returns kmax and the direct lookup has to do the
        // same.
        pts.push_back(std::nanf(""));
        for (float v : pts)
            ASSERT_EQ(board_cell(v, a.s1, a.d, a.d1, a.kmax), plain_board_cell(v, a.s1, a.d, a.d1, a.kmax)) << v;
    }
}

// y and z are both in cell 1, so the sum of the three indices is ix + 2. Cell 1 along x gives 3,
// odd, hence -amp; cell 2 gives 4, hence +amp. With the extent raised to 110, x = 105 lies in
// period 5, whose sum 7 gives -amp again.
TEST(Checkerboard, CellsAndGapsAlongX) {
    // Extent 0..100, cell 20, gap 5 along x; y and z inside the first cell.
    struct row {
        const char* name;
        float xbr2, x, want;
    };
    const float amp = 4.0f;
    const row rows[] = {
        {"start of cell 1", 100, 0.0f, -amp},         {"inside cell 1", 100, 19.9f, -amp},
        {"end of cell 1", 100, 20.0f, 0.0f},          {"gap 1", 100, 22.0f, 0.0f},
        {"border of periods 1 and 2", 100, 25.0f, 0.0f}, {"cell 2", 100, 25.1f, amp},
        {"border of period 4 and the end", 100, 100.0f, 0.0f}, {"beyond the extent", 100, 100.5f, 0.0f},
        {"last, shorter period", 110, 105.0f, -amp},  {"before the extent", 100, -0.1f, 0.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        fresh();
        set_board(1, amp, 0.0f, 100.0f, 20.0f, 5.0f);
        // Only the end of the x extent varies between rows; y and z keep 0 to 100.
        hor_checkerboard.xbr2(1) = c.xbr2;
        EXPECT_EQ(dv_board(c.x, 10.0f, 10.0f, 1), c.want);
        EXPECT_EQ(dv_board(c.x, 10.0f, 10.0f, 2), 0.0f);  // no S board
    }
}

// Compares the board with a floor-based formula in double precision that shares nothing with the
// scan, so an error common to both scanning and lookup would still show.
TEST(Checkerboard, ClosedFormAwayFromBorders) {
    fresh();
    const float amp = 3.0f, s1 = -40.0f, s2 = 60.0f, d1 = 7.0f, d2 = 3.0f, d = d1 + d2;
    set_board(2, amp, s1, s2, d1, d2);
    hor_checkerboard.zbr1(2) = 0.0f;  // depth bands from 0 to 60
    std::mt19937 gen(5);
    // The range goes 5 km past the x and y extent on each side, so points outside the board are
    // drawn too.
    std::uniform_real_distribution<float> u(-45.0f, 65.0f);
    int cells = 0, gaps = 0;
    for (int i = 0; i < 20000; ++i) {
        const float p[3] = {u(gen), u(gen), u(gen)};
        const float lo[3] = {s1, s1, 0.0f};
        double want = amp;
        bool near_border = false;
        int sum = 0;
        for (int j = 0; j < 3; ++j) {
            const double off = static_cast<double>(p[j]) - lo[j];
            const double k = std::floor(off / d);
            const double in = off - k * d;
            // Within 1e-3 km of a border, float and double arithmetic may fall on different sides,
            // so such points are left out. A remainder close to d is the next period's start seen
            // from below.
            if (std::fabs(in) < 1e-3 || std::fabs(in - d1) < 1e-3 || std::fabs(in - d) < 1e-3 ||
                std::fabs(p[j] - s2) < 1e-3)
                near_border = true;
            if (off < 0 || p[j] > s2 || in >= d1) want = 0;
            // floor counts periods from 0 and the board from 1, hence the added 1 per axis; over
            // three axes this decides the parity and so the sign.
            sum += static_cast<int>(k) + 1;
        }
        if (near_border) continue;
        if (want != 0) want *= sum % 2 == 0 ? 1 : -1;
        (want == 0 ? gaps : cells)++;
        ASSERT_EQ(dv_board(p[0], p[1], p[2], 2), static_cast<float>(want)) << p[0] << " " << p[1] << " " << p[2];
    }
    // Guards against a loop that passes because nearly all points were skipped or fell in gaps.
    EXPECT_GT(cells, 1000);
    EXPECT_GT(gaps, 1000);
    // Depth bands: at one (x, y) the sign flips from band to band in depth.
    const float depths[] = {1.0f, 11.0f, 21.0f, 31.0f, 8.0f, -1.0f, 61.0f};
    // x = y = -39 is in cell 1 on both axes. Depth 1 is in band 1, sum 3, so -amp; depth 11 is in
    // band 2, sum 4, so +amp. Depth 8 lies in the gap from 7 to 10, and the last two lie outside 0
    // to 60.
    const float want[] = {-amp, amp, -amp, amp, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(dv_board(-39.0f, -39.0f, depths[i], 2), want[i]) << depths[i];
}

// A vertical checkerboard of one section from (0, 0) to (1, 0) degrees about
// the centre (0, 0): the section runs along the x axis (along = x, across = y).
void set_section_board(int ipr, float amp) {
    ver_checkerboard_t& b = ver_checkerboard;
    // Grows the count but never lowers it, so sections can be set one after another in any order.
    b.nprof = std::max(b.nprof, ipr);
    b.fia(ipr) = 0.0f;
    b.teta(ipr) = 0.0f;
    b.fib(ipr) = 1.0f;
    b.tetb(ipr) = 0.0f;
    b.ybr1(ipr) = -5.0f;
    b.ybr2(ipr) = 5.0f;
    for (int ips = 1; ips <= 2; ++ips) {
        // The phases get opposite signs so that reading the wrong phase's amplitude changes the
        // result.
        b.amp(ipr, ips) = ips == 1 ? amp : -amp;
        b.xbr1(ipr, ips) = 0.0f;
        b.xbr2(ipr, ips) = 110.0f;
        b.dxbr1(ipr, ips) = 20.0f;
        b.dxbr2(ipr, ips) = 5.0f;
        b.zbr1(ipr, ips) = 0.0f;
        b.zbr2(ipr, ips) = 30.0f;
        b.dzbr1(ipr, ips) = 10.0f;
        b.dzbr2(ipr, ips) = 0.0f;
    }
}

TEST(VerticalCheckerboard, CellsOfOneSection) {
    fresh();
    set_section_board(1, 2.0f);
    // Set beside the section to show where the two kinds differ: the 3-D board has a third index
    // and keeps a part period at its end.
    set_board(1, 2.0f, 0.0f, 110.0f, 20.0f, 5.0f);  // the 3-D board with the same along axis
    hor_checkerboard.ybr1(1) = -5.0f;
    hor_checkerboard.zbr2(1) = 30.0f;
    hor_checkerboard.dzbr1(1) = 10.0f;
    hor_checkerboard.dzbr2(1) = 0.0f;
    struct row {
        const char* name;
        float x, y, z;
        int ips;
        float want;
    };
    const row rows[] = {
        {"first cell is +amp", 5, 0, 5, 1, 2.0f},
        {"S amplitude of its own", 5, 0, 5, 2, -2.0f},
        {"second period along", 30, 0, 5, 1, -2.0f},
        {"second band in depth", 5, 0, 15, 1, -2.0f},
        {"gap along", 22, 0, 5, 1, 0.0f},
        {"within the band, left of the line", 5, 4.9f, 5, 1, 2.0f},
        {"outside the band", 5, 5.1f, 5, 1, 0.0f},
        {"below the depth extent", 5, 0, 30.5f, 1, 0.0f},
        {"before A", -1, 0, 5, 1, 0.0f},
        {"beyond the whole periods", 105, 0, 5, 1, 0.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vert_brd(c.x, c.y, c.z, c.ips), c.want);
        // The plain form is checked against the literal value too, since the random comparison in
        // the next test rests on it.
        EXPECT_EQ(plain_vert_brd(c.x, c.y, c.z, c.ips), c.want);
    }
    // Only whole periods carry cells in a section; the 3-D board keeps its
    // last, shorter period.
    EXPECT_EQ(dv_board(105.0f, 1.0f, 5.0f, 1), -2.0f);
    // An extent shorter than one period: one period from the start, its
    // cell cut by the extent.
    ver_checkerboard.xbr2(1, 1) = 15.0f;
    EXPECT_EQ(vert_brd(14.0f, 0.0f, 5.0f, 1), 2.0f);
    EXPECT_EQ(vert_brd(16.0f, 0.0f, 5.0f, 1), 0.0f);
}

// Sections are taken in order and the last one with a cell at the point wins; a gap leaves the
// earlier value. At x = 52 the second section is 22 km past its start, beyond its 20 km cell, so
// the first section's cell 3 gives +2.
TEST(VerticalCheckerboard, LastSectionHoldingThePointDecidesAndEndsFollowTheCentre) {
    fresh();
    set_section_board(1, 2.0f);
    set_section_board(2, 3.0f);
    ver_checkerboard.xbr1(2, 1) = 30.0f;  // the second section's P cells start 30 km from A
    EXPECT_EQ(vert_brd(5.0f, 0.0f, 5.0f, 1), 2.0f);   // before the second's extent: the first's cell 1
    EXPECT_EQ(vert_brd(35.0f, 0.0f, 5.0f, 1), 3.0f);  // in cells of both: the later section
    EXPECT_EQ(vert_brd(52.0f, 0.0f, 5.0f, 1), 2.0f);  // in the second's gap: the first's cell 3 stays
    // Against the plain form while the centre moves: the ends are converted
    // about the centre held at each call.
    std::mt19937 gen(8);
    std::uniform_real_distribution<float> ux(-20.0f, 130.0f), uy(-8.0f, 8.0f), uz(-2.0f, 35.0f);
    // The last centre repeats the first, so converted ends left over from another centre would
    // show up on the way back as well.
    for (float fi0 : {0.0f, 0.25f, -0.4f, 0.0f}) {
        center.fi0 = fi0;
        center.tet0 = fi0 / 2.0f;
        for (int i = 0; i < 3000; ++i) {
            const float x = ux(gen), y = uy(gen), z = uz(gen);
            for (int ips = 1; ips <= 2; ++ips)
                ASSERT_EQ(vert_brd(x, y, z, ips), plain_vert_brd(x, y, z, ips)) << fi0 << " " << x << " " << y;
        }
    }
    // Coinciding ends give no section, whatever the point.
    ver_checkerboard.fib(1) = 0.0f;
    ver_checkerboard.fib(2) = 0.0f;
    EXPECT_EQ(vert_brd(0.0f, 0.0f, 5.0f, 1), 0.0f);
}

TEST(ProfileFrame, AlongAndAcross) {
    struct row {
        const char* name;
        float x, y, xa, ya, xb, yb, along, across;
    };
    // For the point behind A, the section from (4, 5) to (7, 9) has unit direction (0.6, 0.8), and
    // the offset (-3, -4) gives along = -1.8 - 3.2 = -5 and across = 0.
    const row rows[] = {
        {"east-going section, point north", 3, 2, 0, 0, 10, 0, 3, 2},
        {"north-going section, point west is left", -1, 5, 0, 0, 0, 10, 5, 1},
        {"diagonal section", 1, 1, 1, 1, 4, 5, 0, 0},
        {"behind A", 1, 1, 4, 5, 7, 9, -5, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        // A start value no row expects, so outputs left unset cannot pass.
        float along = 99, across = 99;
        ASSERT_TRUE(profile_frame(c.x, c.y, c.xa, c.ya, c.xb, c.yb, along, across));
        EXPECT_NEAR(along, c.along, 1e-6f);
        EXPECT_NEAR(across, c.across, 1e-6f);
    }
    float along = 99, across = 99;
    EXPECT_FALSE(profile_frame(1, 1, 2, 2, 2, 2, along, across));
}

// A rectangular body outline from (a1, b1) to (a2, b2), drawn from its
// corner (a1, b1) and closed.
template <class T>
void set_rectangle(T& rec, int ian, float a1, float b1, float a2, float b2) {
    const float a[] = {a1, a2, a2, a1, a1}, b[] = {b1, b1, b2, b2, b1};
    for (int k = 1; k <= 5; ++k) {
        rec.anom(ian, k, 1) = a[k - 1];
        rec.anom(ian, k, 2) = b[k - 1];
    }
    // Five nodes, as the first corner is repeated at the end. The member nan is the number of
    // bodies, raised here when needed.
    rec.nnod(ian) = 5;
    rec.nan = std::max(rec.nan, ian);
}

TEST(FreeBodies, MapViewBodies) {
    fresh();
    code_anomaly.n_anomaly = 2;
    free_hor_an_t& h = free_hor_an;
    // The two squares overlap from 5 to 10 on both axes, so the rows can tell the first body, the
    // second and the choice between them apart.
    set_rectangle(h, 1, 0, 0, 10, 10);
    h.val_p(1) = 5;
    h.val_s(1) = -3;
    h.zan1(1) = 20;
    h.zan2(1) = 5;  // either order
    set_rectangle(h, 2, 5, 5, 15, 15);
    h.val_p(2) = 999;  // no magnitude test in map view
    h.val_s(2) = 2;
    h.zan1(2) = 0;
    h.zan2(2) = 30;
    struct row {
        const char* name;
        float x, y, z;
        float p, s;
    };
    const row rows[] = {
        {"inside the first only", 2, 2, 10, 5, -3},
        {"in both: the later decides", 7, 7, 10, 999, 2},
        {"in both depth-wise, only the second below 20", 7, 7, 25, 999, 2},
        {"first body below its depth range", 2, 2, 25, 0, 0},
        {"on the top of the depth range", 2, 2, 5, 5, -3},
        {"on the bottom of the depth range", 2, 2, 20, 5, -3},
        {"on the northern edge", 3, 10, 10, 5, -3},
        {"on the southern edge", 3, 0, 10, 0, 0},
        {"on the western side", 0, 3, 10, 0, 0},
        {"on the eastern side", 10, 3, 10, 0, 0},
        {"first vertex, as the crossing rules give", 0, 0, 10, 5, -3},
        {"south of the first vertex", 0, -50, 10, 0, 0},
        {"outside both", 20, 20, 10, 0, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hor_anom(c.x, c.y, c.z, 1), c.p);
        EXPECT_EQ(hor_anom(c.x, c.y, c.z, 2), c.s);
        // With kind 2 set above, the dispatcher has to hand back the map-view value unchanged.
        EXPECT_EQ(anomaly(c.x, c.y, c.z, 1), c.p);
    }
}

TEST(FreeBodies, SectionBodiesAndTheNoValueRule) {
    fresh();
    free_vert_an_t& h = free_vert_an;
    // Both sections run north from (100, 0) to (100, 50): along = y, across = 100 - x.
    for (int ian = 1; ian <= 3; ++ian) {
        h.xa0(ian) = 100;
        h.ya0(ian) = 0;
        h.xb0(ian) = 100;
        h.yb0(ian) = 50;
        // The band's limits are given in falling order; the rows expect both sides of the line to
        // be covered all the same, with the edge itself included.
        h.yan1(ian) = 2;
        h.yan2(ian) = -2;
    }
    set_rectangle(h, 1, 10, 5, 30, 25);  // along 10..30, depth 5..25
    h.val_p(1) = 4;
    h.val_s(1) = 6;
    set_rectangle(h, 2, 20, 10, 40, 20);
    h.val_p(2) = 999;  // no P anomaly
    h.val_s(2) = 3;
    set_rectangle(h, 3, 35, 10, 45, 20);
    // The pair 900 and -901 pins the limit of the rule: a magnitude above 900 means no value for
    // that phase, and an earlier body's value then stands, as the row for both bodies shows.
    h.val_p(3) = 900;  // an ordinary value
    h.val_s(3) = -901;
    struct row {
        const char* name;
        float x, y, z;
        float p, s;
    };
    const row rows[] = {
        {"first body", 100, 15, 8, 4, 6},
        {"both: P of the first, S of the second", 100, 25, 15, 4, 3},
        {"second only, which has no P", 100, 35, 12, 0, 3},
        {"third: 900 counts, -901 does not", 101, 42, 15, 900, 0},
        {"on the band's edge", 98, 15, 8, 4, 6},
        {"beyond the band", 97.9f, 15, 8, 0, 0},
        {"on the deeper edge", 100, 15, 25, 4, 6},
        {"on the shallower edge", 100, 15, 5, 0, 0},
        {"on the side at along 30", 100, 30, 8, 0, 0},
        {"above the first vertex", 100, 10, 1, 0, 0},
        {"before A", 100, -5, 10, 0, 0},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vert_anom(c.x, c.y, c.z, 1), c.p);
        EXPECT_EQ(vert_anom(c.x, c.y, c.z, 2), c.s);
    }
    code_anomaly.n_anomaly = 3;
    EXPECT_EQ(anomaly(100, 15, 8, 1), 4.0f);
    // A section whose ends coincide holds nothing (no NaN frame counting edges).
    h.xb0(1) = 100;
    h.yb0(1) = 0;
    EXPECT_EQ(vert_anom(100, 15, 8, 1), 0.0f);
}

TEST(Dispatch, KindsWithoutAPatternGiveZero) {
    fresh();
    // A board and a map-view body both cover the tested point, so a zero for another kind shows
    // that the kind alone selects the pattern. At 1 km each axis is in cell 11, sum 33, hence -5.
    set_board(1, 5.0f, -100.0f, 100.0f, 10.0f, 0.0f);
    set_rectangle(free_hor_an, 1, -10, -10, 10, 10);
    free_hor_an.zan2(1) = 100;
    free_hor_an.val_p(1) = 7;
    struct row {
        int kind;
        float want;
    };
    const row rows[] = {{0, 0.0f}, {5, 0.0f}, {-1, 0.0f}, {1, -5.0f}, {2, 7.0f}, {3, 0.0f}, {4, 0.0f}};
    for (row c : rows) {
        SCOPED_TRACE(c.kind);
        code_anomaly.n_anomaly = c.kind;
        EXPECT_EQ(anomaly(1.0f, 1.0f, 1.0f, 1), c.want);
    }
}

}  // namespace
