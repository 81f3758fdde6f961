// Vertical sections: ends, profile frame, stepped columns and rows, marks and
// the surface line.  Distances along a section are products k * step from A,
// never running sums, so that no rounding accumulates along the line.
#include "figures/section.hpp"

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
    // Coincident ends would divide 0 by 0 here. sina and cosa keep their 0 instead, and
    // profile_position then gives s = 0 and q = 0 for any point.
    if (g.has_length()) {
        g.sina = (g.yb - g.ya) / g.dist;
        g.cosa = (g.xb - g.xa) / g.dist;
    }
    return g;
}

// Rotates the offset from A into the direction of the section. For A (0, 0) and B (3, 4), cosa is
// 0.6 and sina 0.8: B itself gets s = 5 and q = 0, while (-4, 3), to the left of the line, gets s
// = 0 and q = 5.
void profile_position(const section_geometry& g, float x, float y, float& s, float& q) {
    s = (x - g.xa) * g.cosa + (y - g.ya) * g.sina;
    q = (y - g.ya) * g.cosa - (x - g.xa) * g.sina;
}

// The section must have a length, since dist is the divisor. trace_marks tests has_length() first,
// and make_section_grid relies on stepped_points refusing a zero dist.
void section_point(const section_geometry& g, float d, float& x, float& y) {
    x = g.xa + (g.xb - g.xa) / g.dist * d;
    y = g.ya + (g.yb - g.ya) / g.dist * d;
}

void map_position(float x, float y, bool geographic, float& fi, float& tet) {
    if (geographic) {
        float h;
        decsf(x, y, 0.0f, center.fi0, center.tet0, fi, tet, h);
    } else {
        fi = x;
        tet = y;
    }
}

// The counts are doubles so that their product cannot overflow an integer: two lines of 1000000
// points give 1e12. Exactly most_grid_points nodes still pass.
void check_grid_points(double n1, double n2, const std::string& what, const std::string& steps) {
    // Written so that a NaN count fails the test.
    if (n1 * n2 <= static_cast<double>(most_grid_points)) return;
    // A count beyond the integers (an endless window) is shown as it is.
    const auto shown = [](double n) {
        // llround gives no usable result outside the range of long long, hence the bound. NaN
        // fails the comparison as well and goes to free_line.
        return std::fabs(n) < 1e15 ? " " + std::to_string(std::llround(n)) : free_line(n);
    };
    stop_program(" the " + what + " would have" + shown(n1) + " x" + shown(n2) + " nodes, more than " +
                 std::to_string(most_grid_points) + ":" + steps);
}

int stepped_points(float length, float& step, const std::string& what) {
    if (!(step > 0.0f)) stop_program(list_line(" the step of", what, " must be positive:", step));
    if (!(length > 0.0f)) stop_program(list_line(" the length of", what, " must be positive:", length));
    const float q = length / step + step_count_tol;
    // Tested before the cast below, because converting a float beyond the range of int is
    // undefined. The negated form also stops on NaN.
    if (!(q < static_cast<float>(most_steps)))
        stop_program(list_line(" the step of", what, step, " km is too small for", length, " km"));
    int n = static_cast<int>(q) + 1;
    if (n < 2) n = 2;  // shorter than one step: its two ends
    // 10 km at a step of 3 give q = 3.3334, n = 4 and a new step of 3.3333; 2 km at a step of 5
    // give n = 1, raised to 2, and a step of 2. With n at least 2 the divisor is never 0.
    step = length / static_cast<float>(n - 1);
    return n;
}

section_grid make_section_grid(const section_geometry& g, float& dxsec, float zminsec, float zmaxsec, float& dzsec,
                               bool geographic) {
    section_grid sg;
    // Copied first because stepped_points overwrites both steps, and the message of
    // check_grid_points has to show the values as they came in.
    const float dx_given = dxsec, dz_given = dzsec;
    sg.nxsec = stepped_points(g.dist, dxsec, "a section");
    sg.nzsec = stepped_points(zmaxsec - zminsec, dzsec, "the section depths");
    // Each count alone is within most_steps by now, but their product can still be far too large,
    // so this stays ahead of the resize calls.
    check_grid_points(sg.nxsec, sg.nzsec, "section grid", list_line("dxsec=", dx_given, " dzsec=", dz_given));
    // The replaced steps, not the given ones: s and z(iz) need them for the last column to land on
    // B and the last row on zmaxsec.
    sg.dxsec = dxsec;
    sg.dzsec = dzsec;
    sg.zminsec = zminsec;
    const size_t n = static_cast<size_t>(sg.nxsec);
    sg.s.resize(n), sg.x.resize(n), sg.y.resize(n), sg.fi.resize(n), sg.tet.resize(n);
    for (size_t i = 0; i < n; ++i) {
        sg.s[i] = static_cast<float>(i) * dxsec;
        section_point(g, sg.s[i], sg.x[i], sg.y[i]);
        map_position(sg.x[i], sg.y[i], geographic, sg.fi[i], sg.tet[i]);
    }
    return sg;
}

std::vector<section_mark> trace_marks(const section_geometry& g, float fib, float tetb, float dsmark, marks_upto upto,
                                      bool geographic) {
    if (!(dsmark > 0.0f)) stop_program(list_line(" dsmark must be positive:", dsmark));
    const float q = g.dist / dsmark;
    // Bounds the loop below, and keeps k small enough for its conversion to float to be exact.
    if (!(q < static_cast<float>(most_steps)))
        stop_program(list_line(" dsmark of", dsmark, " km is too small for a section of", g.dist, " km"));
    // Regular marks k = 0, 1, ...: below the end while k < q (a mark within
    // the tolerance of B is B itself), through the end while k <= q.
    const float kmax = upto == marks_upto::below_end ? q - step_count_tol : q + step_count_tol;
    // With dist 100 and dsmark 25, q is 4: below_end has kmax 3.9999 and gives 0, 25, 50, 75;
    // through_end has 4.0001 and also gives 100, where B follows as a second mark.
    std::vector<section_mark> marks;
    for (int k = 0; upto == marks_upto::below_end ? static_cast<float>(k) < kmax : static_cast<float>(k) <= kmax;
         ++k) {
        section_mark m;
        m.s = static_cast<float>(k) * dsmark;
        float x, y;
        // A section without length gets here with through_end for k = 0 alone; section_point would
        // divide by its zero dist, so the mark is put on A.
        if (g.has_length()) {
            section_point(g, m.s, x, y);
        } else {
            x = g.xa, y = g.ya;
        }
        map_position(x, y, geographic, m.fi, m.tet);
        marks.push_back(m);
    }
    // B keeps the caller's coordinates rather than a converted local point, and it is added even
    // when no regular mark was, so regular_mark_count can drop the last entry.
    marks.push_back({fib, tetb, g.dist});
    return marks;
}

std::string marks_point_text(const std::vector<section_mark>& m) {
    std::string out;
    for (size_t k = 0; k < regular_mark_count(m); ++k) out += free_line(m[k].fi, m[k].tet, m[k].s) + "\n";
    return out;
}

std::string trace_bln_text(const std::vector<section_mark>& m) {
    std::string out = free_line(static_cast<int>(m.size())) + "\n";
    for (const section_mark& k : m) out += free_line(k.fi, k.tet) + "\n";
    return out;
}

std::vector<surface_point> surface_along(const section_geometry& g, float from, float to, float step, bool geographic,
                                         int key_flat1) {
    const int n = stepped_points(to - from, step, "the surface line");
    std::vector<surface_point> line(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        surface_point& p = line[static_cast<size_t>(k)];
        // stepped_points has already adjusted the local step, so the last k lands on `to`. A
        // negative `from` starts the line before A.
        p.s = from + static_cast<float>(k) * step;
        float x, y, fi, tet;
        section_point(g, p.s, x, y);
        map_position(x, y, geographic, fi, tet);
        p.depth = h_lim(fi, tet);
        // Must come before flat_sph, so that frame_z is derived from the replaced depth as well.
        if (std::fabs(p.depth) > far_surface) p.depth = 0.0f;
        p.frame_z = flat_sph(key_flat1, x, y, p.depth);
    }
    return line;
}

// The sign is turned so that heights point up: a surface 3 km above sea level has depth -3 and is
// written as 3.
std::string surface_bln_text(const std::vector<surface_point>& line, bool frame_z) {
    std::string out = free_line(static_cast<int>(line.size())) + "\n";
    // 0 - v rather than -v: a surface at 0 is written 0, not -0.
    for (const surface_point& p : line) out += free_line(p.s, 0.0f - (frame_z ? p.frame_z : p.depth)) + "\n";
    return out;
}
