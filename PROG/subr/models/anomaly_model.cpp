// Readers of the synthetic anomaly model and of the initial model.  Outlines
// are fitted into their body's box by a linear map of their extent; the
// optional scaling file then rotates all outlines of a model about the
// origin and maps their joint extent onto target ranges; map-view outlines
// in degrees are converted to the local frame last.
#include "models/anomaly_model.hpp"

#include <cmath>

#include "models/anomalies.hpp"
#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "io/paths.hpp"

namespace {
constexpr float outline_seed = 10000.0f;  // km; starting extents of one outline (its points lie within +-10000)
constexpr float scaling_seed = 99999.0f;  // km; starting extents of all outlines together in the joint scaling
constexpr float lowest_percent = -100.0f; // a synthetic anomaly at or below it leaves no positive velocity
constexpr float board_amp_limit = 100.0f; // percent; cells of both signs appear, so |amp| must stay below it
constexpr size_t fig_width = 5;           // characters of an outline name in its file name

std::string anomaly_path(const std::string& ar, const std::string& md) { return anomaly_file(ar, md); }

void check_count(const std::string& path, const char* what, int n, int nmax) {
    if (n < 0 || n > nmax) stop_program(list_line(path + ": " + what, n, " must be 0 to", nmax));
}

// A synthetic anomaly the velocity (1 + a/100) v_ref cannot take.
void check_synthetic_value(const std::string& path, const char* what, int ian, const char* phase, float val) {
    if (!(val > lowest_percent))
        stop_program(list_line(path + ": " + what, ian, std::string(" ") + phase + " anomaly", val,
                               " percent would give a velocity of zero or less"));
}

void check_board_amp(const std::string& path, const char* what, int i, float amp) {
    if (!(std::fabs(amp) < board_amp_limit))
        stop_program(list_line(path + ": " + what, i, " amplitude", amp,
                               " percent would give cells of zero or negative velocity"));
}

// One axis of a checkerboard: a positive, finite period, and an extent
// whose end is not below its start.
void check_board_axis(const std::string& path, const std::string& what, float s1, float s2, float d1, float d2) {
    const float d = d1 + d2;
    if (!(d > 0.0f) || !std::isfinite(d))
        stop_program(list_line(path + ": " + what + " period (cell + gap)", d, " km must be positive"));
    if (!(s2 >= s1)) stop_program(list_line(path + ": " + what + " extent from", s1, " to", s2, " ends below its start"));
}

std::string read_fig(text_file& f) { return fit_width(f.read_token(fig_width), fig_width); }

struct scaling {
    bool applies = false;
    float w1 = 0.0f, w2 = 0.0f;  // target range of the first coordinate
    float h1 = 0.0f, h2 = 0.0f;  // target range of the second coordinate
    float rotate = 0.0f;         // degrees
};

// forms/scaling.dat: a missing or empty file means no scaling (and is not
// created); once record 1 is there, records 2 and 3 must be.
scaling read_scaling(const std::string& ar, const std::string& md) {
    text_file f = text_file::load(forms_scaling_file(ar, md));
    scaling s;
    switch (f.try_read(s.w1, s.w2)) {
        case text_file::read_status::end_of_file: return s;
        case text_file::read_status::bad_value: f.read(s.w1, s.w2); break;  // reports the value
        default: break;
    }
    f.read(s.h1, s.h2);
    f.read(s.rotate);
    s.applies = true;
    return s;
}

// Rotates every vertex of bodies 1..nform by the scaling's angle about the
// origin, then maps the joint extent of all of them onto the target ranges.
template <class Bodies>
void scale_jointly(Bodies& r, int nform, const scaling& s, const std::string& path) {
    const float rot = trigon.per * s.rotate;
    const float cr = std::cos(rot), sr = std::sin(rot);
    float amin = scaling_seed, amax = -scaling_seed, bmin = scaling_seed, bmax = -scaling_seed;
    for (int ian = 1; ian <= nform; ++ian) {
        for (int k = 1; k <= r.nnod(ian); ++k) {
            const float a = r.anom(ian, k, 1), b = r.anom(ian, k, 2);
            const float a1 = a * cr - b * sr;
            const float b1 = a * sr + b * cr;
            r.anom(ian, k, 1) = a1;
            r.anom(ian, k, 2) = b1;
            if (a1 < amin) amin = a1;
            if (a1 > amax) amax = a1;
            if (b1 < bmin) bmin = b1;
            if (b1 > bmax) bmax = b1;
        }
    }
    if (nform <= 0) return;
    // A joint extent of zero cannot be stretched onto a range.
    if (!(amax > amin) || !(bmax > bmin))
        stop_program(list_line(path + ": the outlines together have no extent to scale"));
    const float fa = (s.w2 - s.w1) / (amax - amin);
    const float fb = (s.h2 - s.h1) / (bmax - bmin);
    for (int ian = 1; ian <= nform; ++ian) {
        for (int k = 1; k <= r.nnod(ian); ++k) {
            r.anom(ian, k, 1) = s.w1 + fa * (r.anom(ian, k, 1) - amin);
            r.anom(ian, k, 2) = s.h1 + fb * (r.anom(ian, k, 2) - bmin);
        }
    }
}

// The section body group of nform bodies into free_vert_an: ends in degrees
// (converted about the centre) or in km, outline fitted into its box.
void read_section_bodies(text_file& f, const std::string& ar, const std::string& md, int nform, bool ends_in_degrees,
                         bool synthetic) {
    free_vert_an_t& h = free_vert_an;
    for (int ian = 1; ian <= nform; ++ian) {
        f.skip();
        float fia = 0.0f, teta = 0.0f, fib = 0.0f, tetb = 0.0f;
        f.read(fia, teta, fib, tetb);
        const std::string fig = read_fig(f);
        outline_box box;
        f.read(box.xpmin, box.xpmax, box.pmin, box.pmax);
        f.read(h.val_p(ian), h.val_s(ian));
        f.read(h.yan1(ian), h.yan2(ian));
        if (synthetic) {
            // Values beyond 900 in magnitude mean no anomaly for the phase.
            if (!(std::fabs(h.val_p(ian)) > free_vert_an_t::no_value))
                check_synthetic_value(f.path(), "body", ian, "P", h.val_p(ian));
            if (!(std::fabs(h.val_s(ian)) > free_vert_an_t::no_value))
                check_synthetic_value(f.path(), "body", ian, "S", h.val_s(ian));
        }
        if (ends_in_degrees) {
            float z = 0.0f;
            sfdec(fia, teta, 0.0f, h.xa0(ian), h.ya0(ian), z, center.fi0, center.tet0);
            sfdec(fib, tetb, 0.0f, h.xb0(ian), h.yb0(ian), z, center.fi0, center.tet0);
        } else {
            h.xa0(ian) = fia;
            h.ya0(ian) = teta;
            h.xb0(ian) = fib;
            h.yb0(ian) = tetb;
        }
        // A section without length has no direction to measure along.
        if (h.xa0(ian) == h.xb0(ian) && h.ya0(ian) == h.yb0(ian))
            stop_program(list_line(f.path() + ": body", ian, ": the section's ends A and B coincide"));
        read_outline(outline_path(ar, md, fig), box, true, &h.anom(ian, 1, 1), &h.anom(ian, 1, 2),
                     free_vert_an_t::nnodmax, h.nnod(ian));
    }
}
}  // namespace

std::string outline_path(const std::string& ar, const std::string& md, const std::string& fig) {
    return form_outline_file(ar, md, fit_width(fig, fig_width));
}

void read_outline(const std::string& path, const outline_box& box, bool negate_without_box, float* pv, float* qv,
                  int capacity, int& n) {
    text_file f = text_file::open_required(path);
    int ncurve = 0;
    f.read(ncurve);
    if (ncurve < 1 || ncurve > capacity - 1)
        stop_program(list_line(path + ": number of points", ncurve, " must be 1 to", capacity - 1));
    float amin = outline_seed, amax = -outline_seed, bmin = outline_seed, bmax = -outline_seed;
    float a = 0.0f, b = 0.0f;  // a slash leaves the previous point's values
    for (int i = 0; i < ncurve; ++i) {
        f.read(a, b);
        pv[i] = a;
        qv[i] = b;
        if (a < amin) amin = a;
        if (a > amax) amax = a;
        if (b < bmin) bmin = b;
        if (b > bmax) bmax = b;
    }
    if (std::fabs(box.xpmin - box.xpmax) < outline_box::no_box_km) {
        if (negate_without_box)
            for (int i = 0; i < ncurve; ++i) qv[i] = -qv[i];
    } else {
        // The map divides by the outline's extents.
        if (!(amax > amin) || !(bmax > bmin))
            stop_program(list_line(path + ": the outline has no extent to fit into its box"));
        const float fa = (box.xpmax - box.xpmin) / (amax - amin);
        const float fb = (box.pmax - box.pmin) / (bmax - bmin);
        for (int i = 0; i < ncurve; ++i) {
            pv[i] = box.xpmin + (pv[i] - amin) * fa;
            qv[i] = box.pmin + (qv[i] - bmin) * fb;
        }
    }
    pv[ncurve] = pv[0];
    qv[ncurve] = qv[0];
    n = ncurve + 1;
}

void read_anom(const std::string& ar, const std::string& md) {
    {
        text_file f = text_file::open_required(anomaly_path(ar, md));
        f.read(code_anomaly.n_anomaly);
    }
    const int kind = code_anomaly.n_anomaly;
    say(" ar=", ar, "   kod of anom.=", kind);
    switch (kind) {
        case 1:
            say(" n_anomaly=1, : CHECKERBOARD");
            prep_board_dv(ar, md);
            break;
        case 2:
            say(" n_anomaly=2, : FREE HORIZONTAL ANOMALIES");
            read_hor_an(ar, md);
            break;
        case 3:
            say(" n_anomaly=3, : FREE VERTICAL ANOMALIES");
            read_vert_an(ar, md);
            break;
        case 4:
            say(" n_anomaly=4, : VERTICAL CHECKERBOARD");
            read_vert_brd(ar, md);
            break;
        default: break;
    }
}

void prep_board_dv(const std::string& ar, const std::string& md) {
    text_file f = text_file::open_required(anomaly_path(ar, md));
    f.skip();
    f.skip();
    hor_checkerboard_t b{};
    for (int ips = 1; ips <= 2; ++ips) {
        f.read(b.amp(ips));
        f.read(b.xbr1(ips), b.xbr2(ips), b.dxbr1(ips), b.dxbr2(ips));
        f.read(b.ybr1(ips), b.ybr2(ips), b.dybr1(ips), b.dybr2(ips));
        f.read(b.zbr1(ips), b.zbr2(ips), b.dzbr1(ips), b.dzbr2(ips));
    }
    for (int ips = 1; ips <= 2; ++ips) {
        const std::string ph = ips == 1 ? "P" : "S";
        check_board_amp(f.path(), "phase", ips, b.amp(ips));
        check_board_axis(f.path(), ph + " x", b.xbr1(ips), b.xbr2(ips), b.dxbr1(ips), b.dxbr2(ips));
        check_board_axis(f.path(), ph + " y", b.ybr1(ips), b.ybr2(ips), b.dybr1(ips), b.dybr2(ips));
        check_board_axis(f.path(), ph + " z", b.zbr1(ips), b.zbr2(ips), b.dzbr1(ips), b.dzbr2(ips));
    }
    hor_checkerboard = b;
    say(" amp1=", b.amp(1), " amp2=", b.amp(2));
}

void read_vert_brd(const std::string& ar, const std::string& md) {
    text_file f = text_file::open_required(anomaly_path(ar, md));
    f.skip();
    f.skip();
    ver_checkerboard_t b{};
    int nprof = 0;
    f.read(nprof);
    check_count(f.path(), "number of sections", nprof, ver_checkerboard_t::nprofmax);
    for (int ipr = 1; ipr <= nprof; ++ipr) {
        f.skip();
        f.read(b.fia(ipr), b.teta(ipr), b.fib(ipr), b.tetb(ipr));
        f.read(b.ybr1(ipr), b.ybr2(ipr));
        for (int ips = 1; ips <= 2; ++ips) {
            f.read(b.amp(ipr, ips));
            f.read(b.xbr1(ipr, ips), b.xbr2(ipr, ips), b.dxbr1(ipr, ips), b.dxbr2(ipr, ips));
            f.read(b.zbr1(ipr, ips), b.zbr2(ipr, ips), b.dzbr1(ipr, ips), b.dzbr2(ipr, ips));
        }
        if (b.fia(ipr) == b.fib(ipr) && b.teta(ipr) == b.tetb(ipr))
            stop_program(list_line(f.path() + ": section", ipr, ": its ends A and B coincide"));
        for (int ips = 1; ips <= 2; ++ips) {
            const std::string what = list_line("section", ipr, ips == 1 ? " P" : " S").substr(1);
            check_board_amp(f.path(), "section", ipr, b.amp(ipr, ips));
            check_board_axis(f.path(), what + " along", b.xbr1(ipr, ips), b.xbr2(ipr, ips), b.dxbr1(ipr, ips),
                             b.dxbr2(ipr, ips));
            check_board_axis(f.path(), what + " depth", b.zbr1(ipr, ips), b.zbr2(ipr, ips), b.dzbr1(ipr, ips),
                             b.dzbr2(ipr, ips));
        }
    }
    b.nprof = nprof;
    ver_checkerboard = b;
}

void read_hor_an(const std::string& ar, const std::string& md) {
    const scaling s = read_scaling(ar, md);
    text_file f = text_file::open_required(anomaly_path(ar, md));
    f.skip();
    f.skip();
    int nform = 0;
    f.read(nform);
    check_count(f.path(), "number of bodies", nform, free_hor_an_t::nanmax);
    free_hor_an_t& h = free_hor_an;
    h.nan = 0;
    for (int ian = 1; ian <= nform; ++ian) {
        f.skip();
        const std::string fig = read_fig(f);
        outline_box box;
        f.read(box.xpmin, box.xpmax, box.pmin, box.pmax);
        f.read(h.val_p(ian), h.val_s(ian));
        check_synthetic_value(f.path(), "body", ian, "P", h.val_p(ian));
        check_synthetic_value(f.path(), "body", ian, "S", h.val_s(ian));
        f.read(h.zan1(ian), h.zan2(ian));
        read_outline(outline_path(ar, md, fig), box, false, &h.anom(ian, 1, 1), &h.anom(ian, 1, 2),
                     free_hor_an_t::nnodmax, h.nnod(ian));
    }
    if (s.applies) scale_jointly(h, nform, s, forms_scaling_file(ar, md));
    if (general.key_ft1_xy2 == 1) {
        for (int ian = 1; ian <= nform; ++ian) {
            for (int k = 1; k <= h.nnod(ian); ++k) {
                float x = 0.0f, y = 0.0f, z = 0.0f;
                sfdec(h.anom(ian, k, 1), h.anom(ian, k, 2), 0.0f, x, y, z, center.fi0, center.tet0);
                h.anom(ian, k, 1) = x;
                h.anom(ian, k, 2) = y;
            }
        }
    }
    h.nan = nform;
}

void read_vert_an(const std::string& ar, const std::string& md) {
    const scaling s = read_scaling(ar, md);
    text_file f = text_file::open_required(anomaly_path(ar, md));
    free_vert_an.nan = 0;
    int nform = 0;
    if (!f.at_end()) {
        f.skip();
        f.skip();
        f.read(nform);
        check_count(f.path(), "number of bodies", nform, free_vert_an_t::nanmax);
        read_section_bodies(f, ar, md, nform, general.key_ft1_xy2 == 1, true);
    }
    if (s.applies) scale_jointly(free_vert_an, nform, s, forms_scaling_file(ar, md));
    free_vert_an.nan = nform;
}

void read_ini_model(const std::string& ar, const std::string& md) {
    text_file f = text_file::load(ini_model_file(ar, md));
    free_vert_an.nan = 0;
    int nform = 0;
    if (f.exists() && !f.at_end()) {
        f.skip();
        f.skip();
        f.read(nform);
        check_count(f.path(), "number of bodies", nform, free_vert_an_t::nanmax);
        read_section_bodies(f, ar, md, nform, true, false);
    }
    free_vert_an.nan = nform;
}
