/*
 * Turns the two ends of a section into a local-frame line and derives from it the distance marks
 * and the surface polyline of a drawing. make_section comes first: its origin, direction and
 * length are what the other geometry functions work from. Marks and surface points are both found
 * by walking s km from A along cosa and sina, then converted to map coordinates with decsf where
 * needed. The area centre and key_flat1 are read from shared parameters, which must be set before
 * these calls.
 */
#include "figures/sections.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"

section_geometry make_section(float fia, float teta, float fib, float tetb, bool geographic) {
    section_geometry g;
    if (geographic) {
        float z;
        sfdec(fia, teta, 0.0f, g.xa, g.ya, z, center.fi0, center.tet0);
        sfdec(fib, tetb, 0.0f, g.xb, g.yb, z, center.fi0, center.tet0);
    } else {
        g.xa = fia, g.ya = teta, g.xb = fib, g.yb = tetb;
    }
    g.dist = std::sqrt((g.xb - g.xa) * (g.xb - g.xa) + (g.yb - g.ya) * (g.yb - g.ya));
    // Without a length the direction stays 0, 0, so that walking any distance along it stays on A.
    if (g.has_length()) {
        g.sina = (g.yb - g.ya) / g.dist;
        g.cosa = (g.xb - g.xa) / g.dist;
    }
    return g;
}

void profile_position(const section_geometry& g, float x, float y, float& s, float& q) {
    s = (x - g.xa) * g.cosa + (y - g.ya) * g.sina;
    q = (y - g.ya) * g.cosa - (x - g.xa) * g.sina;
}

std::vector<section_mark> section_marks(const section_geometry& g, float fib, float tetb, float dsmark,
                                        bool geographic) {
    if (!(dsmark > 0.0f)) stop_program(list_line(" dsmark must be positive:", dsmark));
    std::vector<section_mark> marks;
    for (int k = 0;; ++k) {
        const float s = static_cast<float>(k) * dsmark;
        // The end is included without a tolerance: dist 12 and dsmark 5 give 0, 5, 10 and then B
        // at 12, while dist 10 gives 0, 5, 10 and B at 10 again. A zero dist gives one mark on A,
        // then B.
        if (!(s <= g.dist)) break;
        section_mark m;
        m.fi = g.xa + s * g.cosa;
        m.tet = g.ya + s * g.sina;
        if (geographic) {
            float h;
            decsf(m.fi, m.tet, 0.0f, center.fi0, center.tet0, m.fi, m.tet, h);
        }
        m.s = s;
        marks.push_back(m);
    }
    marks.push_back({fib, tetb, g.dist});
    return marks;
}

std::string section_digits(int v) { return fixed_int(v, 2); }

std::string surface_line_text(const section_geometry& g, float dxsec, bool frame_z) {
    // A section shorter than one step still gets its two ends.
    int n = 2;
    // A step that is not positive skips the count and leaves the two ends.
    if (dxsec > 0.0f) {
        const float q = g.dist / dxsec;
        constexpr float most_points = 1.0e6f;  // points of one surface line; beyond is a setting error
        if (!(q < most_points)) stop_program(list_line(" dxsec too small for a section of", g.dist, " km:", dxsec));
        // 10 km at dxsec 3 give q = 3.33 and n = 4, hence points at 0, 3.33, 6.67 and 10. The
        // limit on q above keeps the cast within int.
        n = std::max(2, static_cast<int>(q) + 1);
    }
    std::string out = free_line(n) + "\n";
    for (int i = 1; i <= n; ++i) {
        // Spread by dist / (n - 1) rather than by dxsec, so the last point falls on B; n of at
        // least 2 keeps the divisor above 0.
        const float s = static_cast<float>(i - 1) * g.dist / static_cast<float>(n - 1);
        const float x = g.xa + s * g.cosa, y = g.ya + s * g.sina;
        float fi, tet, h;
        decsf(x, y, 0.0f, center.fi0, center.tet0, fi, tet, h);
        float depth = h_lim(fi, tet);
        if (frame_z) depth = flat_sph(general.key_flat1, x, y, depth);
        out += free_line(s, -depth) + "\n";
    }
    return out;
}
