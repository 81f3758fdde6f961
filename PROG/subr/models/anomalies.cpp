// Anomaly patterns and bodies.  Checkerboards place a coordinate in its
// period by the axis rule (lower period on a border, cell first and gap
// after it); the period comes from a direct index corrected with the rule's
// own single-precision products, so it equals a forward scan of the periods
// without walking them.  Bodies use the shared crossing test in map view
// (x, y) or in their section's (along, depth) frame.
#include "models/anomalies.hpp"

#include <cmath>

#include "geometry/crossing.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"

code_anomaly_t code_anomaly{};
hor_checkerboard_t hor_checkerboard{};
ver_checkerboard_t ver_checkerboard{};
free_hor_an_t free_hor_an{};
free_vert_an_t free_vert_an{};

void reset_anomaly_records() {
    code_anomaly = code_anomaly_t{};
    hor_checkerboard = hor_checkerboard_t{};
    ver_checkerboard = ver_checkerboard_t{};
    free_hor_an = free_hor_an_t{};
    free_vert_an = free_vert_an_t{};
}

namespace {
constexpr int board_periods = 1000;  // periods carrying cells on each axis of the 3-D checkerboard
// Periods counted along a section axis: the truncated extent / period is
// checked against this before it becomes an integer; beyond 2^24 a float
// no longer tells consecutive period numbers apart.
constexpr int max_section_periods = 1 << 24;

float sign_of_sum(int k) { return k % 2 == 0 ? 1.0f : -1.0f; }  // (-1)^k

// Number of whole periods of an extent, at least 1 (also for an extent
// shorter than a period, a reversed one or values that are not numbers).
int whole_periods(float s1, float s2, float d) {
    const float q = (s2 - s1) / d;
    if (!(q >= 1.0f)) return 1;
    if (q >= static_cast<float>(max_section_periods)) return max_section_periods;
    return static_cast<int>(q);
}
}  // namespace

bool profile_frame(float x, float y, float xa, float ya, float xb, float yb, float& along, float& across) {
    const float dx = xb - xa, dy = yb - ya;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0f)) return false;
    const float c = dx / len, s = dy / len;
    along = (x - xa) * c + (y - ya) * s;
    across = (y - ya) * c - (x - xa) * s;
    return true;
}

int board_cell(float u, float s1, float d, float d1, int kmax) {
    // Period k spans [lo(k), lo(k + 1)]; lo(k + 1) is computed exactly as the
    // rule's u2 of period k, so neighbouring periods share their border.
    auto lo = [s1, d](int k) { return s1 + static_cast<float>(k - 1) * d; };
    auto holds = [&](int k) { return (u - lo(k)) * (u - lo(k + 1)) <= 0.0f; };
    const float g = (u - s1) / d;
    int k = 1;
    if (g > 0.0f) k = g >= static_cast<float>(kmax) ? kmax : static_cast<int>(g) + 1;
    // The smallest k whose upper border is not below u ...
    while (k > 1 && lo(k) >= u) --k;
    while (k < kmax && lo(k + 1) < u) ++k;
    // ... is the first one that holds u, if any does; the product test of
    // the rule has the last word on borders.
    while (k > 1 && holds(k - 1)) --k;
    if (!holds(k)) k = kmax;  // none holds: the rule keeps u1 of period kmax
    if (u >= lo(k) + d1) return 0;
    return k;
}

float dv_board(float xx, float yy, float zz, int ips) {
    const hor_checkerboard_t& b = hor_checkerboard;
    if ((xx - b.xbr1(ips)) * (xx - b.xbr2(ips)) > 0.0f) return 0.0f;
    if ((yy - b.ybr1(ips)) * (yy - b.ybr2(ips)) > 0.0f) return 0.0f;
    if ((zz - b.zbr1(ips)) * (zz - b.zbr2(ips)) > 0.0f) return 0.0f;
    const int ix = board_cell(xx, b.xbr1(ips), b.dxbr1(ips) + b.dxbr2(ips), b.dxbr1(ips), board_periods);
    if (ix == 0) return 0.0f;
    const int iy = board_cell(yy, b.ybr1(ips), b.dybr1(ips) + b.dybr2(ips), b.dybr1(ips), board_periods);
    if (iy == 0) return 0.0f;
    const int iz = board_cell(zz, b.zbr1(ips), b.dzbr1(ips) + b.dzbr2(ips), b.dzbr1(ips), board_periods);
    if (iz == 0) return 0.0f;
    return b.amp(ips) * sign_of_sum(ix + iy + iz);
}

namespace {
// Section ends of the vertical checkerboard in the local frame, kept per
// thread with the degrees and centre they came from: converted again only
// when one of those differs, so the values are those of a fresh conversion.
struct section_ends {
    float fia, teta, fib, tetb, fi0, tet0;
    bool valid = false;
    float xa, ya, xb, yb;
};
thread_local section_ends brd_ends[ver_checkerboard_t::nprofmax];

const section_ends& ends_of_section(int ipr) {
    const ver_checkerboard_t& b = ver_checkerboard;
    section_ends& e = brd_ends[ipr - 1];
    const float fi0 = center.fi0, tet0 = center.tet0;
    if (!(e.valid && e.fia == b.fia(ipr) && e.teta == b.teta(ipr) && e.fib == b.fib(ipr) && e.tetb == b.tetb(ipr) &&
          e.fi0 == fi0 && e.tet0 == tet0)) {
        float z = 0.0f;
        sfdec(b.fia(ipr), b.teta(ipr), 0.0f, e.xa, e.ya, z, fi0, tet0);
        sfdec(b.fib(ipr), b.tetb(ipr), 0.0f, e.xb, e.yb, z, fi0, tet0);
        e.fia = b.fia(ipr);
        e.teta = b.teta(ipr);
        e.fib = b.fib(ipr);
        e.tetb = b.tetb(ipr);
        e.fi0 = fi0;
        e.tet0 = tet0;
        e.valid = true;
    }
    return e;
}
}  // namespace

float vert_brd(float xx, float yy, float zzz, int ips) {
    const ver_checkerboard_t& b = ver_checkerboard;
    float result = 0.0f;
    for (int ipr = 1; ipr <= b.nprof; ++ipr) {
        const section_ends& e = ends_of_section(ipr);
        float along = 0.0f, across = 0.0f;
        if (!profile_frame(xx, yy, e.xa, e.ya, e.xb, e.yb, along, across)) continue;  // ends coincide: no section
        if ((across - b.ybr1(ipr)) * (across - b.ybr2(ipr)) > 0.0f) continue;
        const float x1 = b.xbr1(ipr, ips), x2 = b.xbr2(ipr, ips);
        const float z1 = b.zbr1(ipr, ips), z2 = b.zbr2(ipr, ips);
        if ((along - x1) * (along - x2) > 0.0f || (zzz - z1) * (zzz - z2) > 0.0f) continue;
        const float dx = b.dxbr1(ipr, ips) + b.dxbr2(ipr, ips);
        const float dz = b.dzbr1(ipr, ips) + b.dzbr2(ipr, ips);
        // Only whole periods carry cells here, unlike the 3-D checkerboard.
        const int ix = board_cell(along, x1, dx, b.dxbr1(ipr, ips), whole_periods(x1, x2, dx));
        if (ix == 0) continue;
        const int iz = board_cell(zzz, z1, dz, b.dzbr1(ipr, ips), whole_periods(z1, z2, dz));
        if (iz == 0) continue;
        result = b.amp(ipr, ips) * sign_of_sum(ix + iz);
    }
    return result;
}

float hor_anom(float xxx, float yyy, float zzz, int ips) {
    const free_hor_an_t& h = free_hor_an;
    float result = 0.0f;
    for (int ian = 1; ian <= h.nan; ++ian) {
        if ((zzz - h.zan1(ian)) * (zzz - h.zan2(ian)) > 0.0f) continue;
        if (crossing_inside(xxx, yyy, h.nnod(ian), h.anom.coord(ian, 1), h.anom.coord(ian, 2)))
            result = ips == 2 ? h.val_s(ian) : h.val_p(ian);
    }
    return result;
}

float vert_anom(float xx, float yy, float zzz, int ips) {
    const free_vert_an_t& h = free_vert_an;
    float result = 0.0f;
    for (int ian = 1; ian <= h.nan; ++ian) {
        if (ips == 1 && std::fabs(h.val_p(ian)) > free_vert_an_t::no_value) continue;
        if (ips == 2 && std::fabs(h.val_s(ian)) > free_vert_an_t::no_value) continue;
        float along = 0.0f, across = 0.0f;
        if (!profile_frame(xx, yy, h.xa0(ian), h.ya0(ian), h.xb0(ian), h.yb0(ian), along, across)) continue;
        if ((across - h.yan1(ian)) * (across - h.yan2(ian)) > 0.0f) continue;
        if (crossing_inside(along, zzz, h.nnod(ian), h.anom.coord(ian, 1), h.anom.coord(ian, 2)))
            result = ips == 2 ? h.val_s(ian) : h.val_p(ian);
    }
    return result;
}

float anomaly(float xxx, float yyy, float zzz, int ips) {
    switch (code_anomaly.n_anomaly) {
        case 1: return dv_board(xxx, yyy, zzz, ips);
        case 2: return hor_anom(xxx, yyy, zzz, ips);
        case 3: return vert_anom(xxx, yyy, zzz, ips);
        case 4: return vert_brd(xxx, yyy, zzz, ips);
        default: return 0.0f;
    }
}
