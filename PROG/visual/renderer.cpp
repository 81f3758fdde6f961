#include "renderer.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "colour_scale.hpp"
#include "layer_files.hpp"
#include "text_records.hpp"

namespace visual {

namespace {

// Side of a picture whose header gives no usable size (pixels).
constexpr int default_picture_side = 800;
// Largest picture side (pixels): guards against giant allocations.
constexpr int max_picture_side = 10000;
// Smallest picture side (pixels) that still makes a readable picture.
constexpr int min_picture_side = 16;
// Most ticks drawn on one axis; a finer spacing draws none.
constexpr long max_ticks = 1000;
// Font size of tick labels relative to the smaller picture side, and its
// bounds in pixels.
constexpr double font_fraction = 1.0 / 40.0;
constexpr double min_font_px = 9.0;
constexpr double max_font_px = 16.0;
// Largest symbol size and line thickness (pixels).
constexpr int max_mark_px = 99;

// ---------------------------------------------------------------- helpers

struct cairo_deleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using context_ptr = std::unique_ptr<cairo_t, cairo_deleter>;
using surface_ptr = std::unique_ptr<cairo_surface_t, cairo_deleter>;

// Cairo takes UTF-8 only, and an invalid sequence puts the whole context into
// an error state.  A byte that does not start a valid sequence is taken as
// Latin-1, the usual coding of older text files; control characters become
// '?' and a tab a blank.
std::string valid_utf8(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size() && !(n == 2 && c < 0xC2);
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && c >= 0x20 && c != 0x7F) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        if (c >= 0xA0) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(c == '\t' ? ' ' : '?');
        }
        ++i;
    }
    return out;
}

double text_width(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

void set_font(cairo_t* cr, const char* family, bool bold, double px) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, px);
}

void set_rgb(cairo_t* cr, const rgb_colour& c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Fewest decimals that show a tick spacing exactly (at most 6).
int decimals_for(double step) {
    // A scaled spacing this close to a whole number (relative, at least
    // absolute) is whole: the decimal spacing is not exact in binary.
    constexpr double whole_tolerance = 1e-6;
    for (int d = 0; d < 6; ++d) {
        const double s = std::fabs(step) * std::pow(10.0, d);
        if (std::fabs(s - std::round(s)) < whole_tolerance * std::max(1.0, s)) return d;
    }
    return 6;
}

std::string format_value(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0"
    return s;
}

// Multiples of step within [lo, hi]; empty for a spacing that is not positive
// or would give more than max_ticks.
std::vector<double> tick_values(double lo, double hi, double step) {
    std::vector<double> v;
    if (!(step > 0) || !((hi - lo) / step <= static_cast<double>(max_ticks))) return v;
    // Tick indices must convert to integers exactly.
    constexpr double max_index = 1e15;
    if (!(std::fabs(lo / step) < max_index && std::fabs(hi / step) < max_index)) return v;
    // A tick within a millionth of a spacing of an end belongs to the axis:
    // frame values carry three decimals and may miss a multiple by rounding.
    constexpr double eps = 1e-6;  // spacings
    const long k0 = static_cast<long>(std::ceil(lo / step - eps));
    const long k1 = static_cast<long>(std::floor(hi / step + eps));
    for (long k = k0; k <= k1; ++k) v.push_back(static_cast<double>(k) * step);
    return v;
}

// A round spacing (1, 2, 2.5 or 5 times a power of ten) that gives about
// `count` intervals over `range`.
double nice_step(double range, int count) {
    const double raw = range / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / mag;
    const double f = n < 1.5 ? 1.0 : n < 2.25 ? 2.0 : n < 3.5 ? 2.5 : n < 7.5 ? 5.0 : 10.0;
    return f * mag;
}

// ---------------------------------------------------------------- layers

struct loaded_grid {
    surfer_grid grid;
    colour_scale scale;
    double vmin = 0.0, vmax = 0.0;
};
struct loaded_lines {
    std::vector<std::vector<frame_point>> lines;
    const line_layer* style = nullptr;
};
struct loaded_dots {
    std::vector<frame_point> points;
    const dots_layer* style = nullptr;
};
using loaded_layer = std::variant<loaded_grid, loaded_lines, loaded_dots, const label_layer*>;

std::vector<loaded_layer> load_layers(const figure_description& d, std::ostream& log) {
    std::vector<loaded_layer> out;
    for (const layer& l : d.layers) {
        try {
            if (const auto* g = std::get_if<grid_layer>(&l)) {
                loaded_grid lg{read_surfer_grid(g->grid_path), colour_scale::grey_ramp(), g->scale_min, g->scale_max};
                std::string problem;
                lg.scale = read_colour_scale(g->scale_path, problem);
                if (!problem.empty()) log << problem << '\n';
                log << " grid " << shown_name(g->grid_path) << ": " << lg.grid.nx << " x " << lg.grid.ny << " nodes\n";
                out.emplace_back(std::move(lg));
            } else if (const auto* ln = std::get_if<line_layer>(&l)) {
                loaded_lines ll{read_bln(ln->path), ln};
                log << " polylines " << shown_name(ln->path) << ": " << ll.lines.size() << '\n';
                out.emplace_back(std::move(ll));
            } else if (const auto* dt = std::get_if<dots_layer>(&l)) {
                loaded_dots ld{read_point_list(dt->path), dt};
                log << " points " << shown_name(dt->path) << ": " << ld.points.size() << '\n';
                out.emplace_back(std::move(ld));
            } else {
                out.emplace_back(&std::get<label_layer>(l));
            }
        } catch (const visual_error& e) {
            log << e.what() << "; the layer is left out\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------- geometry

// Picture size: the header's, or derived from the frame's aspect when a side
// is missing, and kept within bounds.
void picture_size(const figure_description& d, int& w, int& h, std::ostream& log) {
    const double aspect = (d.xmax - d.xmin) / (d.ymax - d.ymin);  // width over height
    w = d.npx;
    h = d.npy;
    if (w <= 0 && h <= 0) {
        if (aspect >= 1.0) {
            w = default_picture_side;
            h = static_cast<int>(std::clamp(default_picture_side / aspect, 1.0, double(max_picture_side)));
        } else {
            h = default_picture_side;
            w = static_cast<int>(std::clamp(default_picture_side * aspect, 1.0, double(max_picture_side)));
        }
    } else if (w <= 0) {
        w = static_cast<int>(std::clamp(h * aspect, 1.0, double(max_picture_side)));
    } else if (h <= 0) {
        h = static_cast<int>(std::clamp(w / aspect, 1.0, double(max_picture_side)));
    }
    w = std::clamp(w, min_picture_side, max_picture_side);
    h = std::clamp(h, min_picture_side, max_picture_side);
    if (w != d.npx || h != d.npy)
        log << " picture size " << d.npx << " x " << d.npy << " in the header; " << w << " x " << h
            << " pixels are drawn\n";
}

struct axis_labels {
    std::vector<double> xt, yt;  // tick positions (frame)
    std::vector<std::string> xs, ys;  // their texts
};

axis_labels make_axis_labels(const figure_description& d) {
    axis_labels a;
    a.xt = tick_values(d.xmin, d.xmax, d.tick_x);
    a.yt = tick_values(d.ymin, d.ymax, d.tick_y);
    const int dx = decimals_for(d.tick_x), dy = decimals_for(d.tick_y);
    for (double v : a.xt) a.xs.push_back(format_value(v, dx));
    // A section's Y is negative depth: its labels show the depth.
    for (double v : a.yt) a.ys.push_back(format_value(d.is_section() ? -v : v, dy));
    return a;
}

struct bar_ticks {
    std::vector<double> values;
    std::vector<std::string> texts;
};

bar_ticks make_bar_ticks(double vmin, double vmax) {
    bar_ticks b;
    const double lo = std::min(vmin, vmax), hi = std::max(vmin, vmax);
    if (!(hi > lo)) {
        b.values = {lo};
    } else {
        const double step = nice_step(hi - lo, 5);
        b.values = tick_values(lo, hi, step);
        for (double v : b.values) b.texts.push_back(format_value(v, decimals_for(step)));
        return b;
    }
    b.texts = {format_value(lo, 2)};
    return b;
}

plot_geometry lay_out(cairo_t* cr, const figure_description& d, int w, int h, const axis_labels& ax,
                      const bar_ticks* bar) {
    plot_geometry g;
    g.width = w;
    g.height = h;
    g.x0 = d.xmin;
    g.x1 = d.xmax;
    g.y0 = d.ymin;
    g.y1 = d.ymax;
    g.fs = std::clamp(std::min(w, h) * font_fraction, min_font_px, max_font_px);
    const double fs = g.fs;
    const double tick = 0.45 * fs;

    set_font(cr, "sans-serif", false, fs);
    double ylab = 0.0;
    for (const std::string& s : ax.ys) ylab = std::max(ylab, text_width(cr, s));
    double barlab = 0.0;
    if (bar)
        for (const std::string& s : bar->texts) barlab = std::max(barlab, text_width(cr, s));
    double xlab_last = ax.xs.empty() ? 0.0 : text_width(cr, ax.xs.back());

    const bool section = d.is_section();
    double top = trim(d.title).empty() ? fs : 2.2 * fs;
    double bottom = tick + 0.3 * fs + fs + 0.6 * fs + (section ? 1.5 * fs : 0.0);
    double left = tick + 0.3 * fs + ylab + 0.6 * fs + (section ? 1.5 * fs : 0.0);
    double right = std::max(0.6 * fs, 0.5 * xlab_last + 0.2 * fs);
    if (bar) right = fs + 0.9 * fs + 0.3 * fs + tick * 0.6 + barlab + 0.6 * fs;

    double aw = w - left - right, ah = h - top - bottom;
    if (aw < 4 * fs || ah < 4 * fs) {
        // Too small for axes: the plot fills the picture.
        g.decorated = false;
        left = top = 0.0;
        aw = w;
        ah = h;
    }
    const double aspect = static_cast<double>(w) / h;
    double pw = aw, ph = ah;
    if (aw / ah > aspect)
        pw = ah * aspect;
    else
        ph = aw / aspect;
    g.pw = std::max(1, static_cast<int>(std::lround(pw)));
    g.ph = std::max(1, static_cast<int>(std::lround(ph)));
    g.left = static_cast<int>(std::lround(left + 0.5 * (aw - pw)));
    g.top = static_cast<int>(std::lround(top + 0.5 * (ah - ph)));
    return g;
}

// ---------------------------------------------------------------- drawing

void clip_to_plot(cairo_t* cr, const plot_geometry& g) {
    cairo_rectangle(cr, g.left, g.top, g.pw, g.ph);
    cairo_clip(cr);
}

// Fractional node index of coordinate v along one grid axis; false outside
// the grid.  A single node spans the whole frame along its axis.
bool node_index(double v, double lo, double hi, int n, double& f) {
    if (n == 1 || hi == lo) {
        f = 0.0;
        return true;
    }
    const double u = (v - lo) / (hi - lo);
    if (!(u >= 0.0 && u <= 1.0)) return false;
    f = u * (n - 1);
    return true;
}

// Value of the grid at a frame point: bilinear in the cell around it.  Where
// some corners have no data, the valid corners are averaged with their
// bilinear weights, provided the nearest corner is valid; otherwise there is
// no value, so a data gap keeps its shape to within half a cell.
std::optional<double> grid_value(const surfer_grid& gr, double x, double y) {
    double fx = 0.0, fy = 0.0;
    if (!node_index(x, gr.xmin, gr.xmax, gr.nx, fx) || !node_index(y, gr.ymin, gr.ymax, gr.ny, fy)) return std::nullopt;
    const int i0 = std::min(static_cast<int>(fx), std::max(gr.nx - 2, 0));
    const int j0 = std::min(static_cast<int>(fy), std::max(gr.ny - 2, 0));
    const int i1 = std::min(i0 + 1, gr.nx - 1), j1 = std::min(j0 + 1, gr.ny - 1);
    const double u = fx - i0, v = fy - j0;
    const double w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
    const float z[4] = {gr.at(i0, j0), gr.at(i1, j0), gr.at(i0, j1), gr.at(i1, j1)};
    int nearest = 0;
    for (int k = 1; k < 4; ++k)
        if (w[k] > w[nearest]) nearest = k;
    if (!is_data(z[nearest])) return std::nullopt;
    double sw = 0.0, sz = 0.0;
    for (int k = 0; k < 4; ++k)
        if (is_data(z[k])) {
            sw += w[k];
            sz += w[k] * static_cast<double>(z[k]);
        }
    return sz / sw;
}

void draw_grid(cairo_t* cr, const plot_geometry& g, const loaded_grid& lg) {
    surface_ptr img(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.pw, g.ph));
    if (cairo_surface_status(img.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(img.get());
    unsigned char* data = cairo_image_surface_get_data(img.get());
    const int stride = cairo_image_surface_get_stride(img.get());
    for (int j = 0; j < g.ph; ++j) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(j) * stride);
        // Each pixel takes the value at its centre.
        const double y = g.y1 - (j + 0.5) / g.ph * (g.y1 - g.y0);
        for (int i = 0; i < g.pw; ++i) {
            const double x = g.x0 + (i + 0.5) / g.pw * (g.x1 - g.x0);
            std::optional<double> v = grid_value(lg.grid, x, y);
            if (!v) {
                row[i] = 0;  // transparent
                continue;
            }
            const scale_colour c = lg.scale.at(scale_position(*v, lg.vmin, lg.vmax));
            row[i] = 0xFF000000u | uint32_t(to_byte(c.r)) << 16 | uint32_t(to_byte(c.g)) << 8 | to_byte(c.b);
        }
    }
    cairo_surface_mark_dirty(img.get());
    cairo_save(cr);
    clip_to_plot(cr, g);
    cairo_set_source_surface(cr, img.get(), g.left, g.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Liang-Barsky clipping of segment a-b to a rectangle; false when nothing
// of it lies inside.
bool clip_segment(double& ax, double& ay, double& bx, double& by, double xl, double yt, double xr, double yb) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - xl, xr - ax, ay - yt, yb - ay};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    const double nax = ax + t0 * dx, nay = ay + t0 * dy;
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax = nax;
    ay = nay;
    return true;
}

// The pieces of a line layer in pixels, cut to the plot area widened by the
// line width, so their ends and joins at the frame are drawn as the clip
// leaves them.  Pieces of one polyline follow each other; a piece starts
// where `move` is set.
struct pixel_polyline {
    size_t first = 0, end = 0;  // its points in pixel_lines::points
    double ymin = 0.0, ymax = 0.0;  // rows it reaches (pixels)
};
struct pixel_point {
    double x, y;
    bool move;
};
struct pixel_lines {
    std::vector<pixel_point> points;
    std::vector<pixel_polyline> lines;
};

pixel_lines to_pixels(const plot_geometry& g, const std::vector<std::vector<frame_point>>& lines, double width) {
    const double m = width + 2.0;
    const double xl = g.left - m, xr = g.left + g.pw + m, yt = g.top - m, yb = g.top + g.ph + m;
    pixel_lines out;
    for (const std::vector<frame_point>& line : lines) {
        const size_t first = out.points.size();
        if (line.size() == 1) {
            const double x = g.px(line[0].x), y = g.py(line[0].y);
            if (x >= xl && x <= xr && y >= yt && y <= yb) {  // a dot: round cap of a zero-length stroke
                out.points.push_back({x, y, true});
                out.points.push_back({x, y, false});
            }
        }
        bool pen_down = false;
        double lx = 0.0, ly = 0.0;  // where the current piece ends
        for (size_t k = 1; k < line.size(); ++k) {
            double ax = g.px(line[k - 1].x), ay = g.py(line[k - 1].y);
            double bx = g.px(line[k].x), by = g.py(line[k].y);
            if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) ||
                !clip_segment(ax, ay, bx, by, xl, yt, xr, yb)) {
                pen_down = false;
                continue;
            }
            if (!pen_down || ax != lx || ay != ly) out.points.push_back({ax, ay, true});
            out.points.push_back({bx, by, false});
            pen_down = true;
            lx = bx;
            ly = by;
        }
        if (out.points.size() == first) continue;
        pixel_polyline pl{first, out.points.size(), out.points[first].y, out.points[first].y};
        for (size_t k = first; k < pl.end; ++k) {
            pl.ymin = std::min(pl.ymin, out.points[k].y);
            pl.ymax = std::max(pl.ymax, out.points[k].y);
        }
        out.lines.push_back(pl);
    }
    return out;
}

// Strokes the polylines that reach rows [row0, row1) of the picture onto a
// context whose device row 0 is picture row `row0`; the context is clipped
// to the plot area.  Each polyline is stroked on its own: cairo's cost of
// one stroke grows much faster than its length when thousands of crossing
// polylines share a path, while short paths stay cheap.  The lines are
// opaque, so only antialiased edge pixels where two polylines overlap can
// differ from one stroke of all of them.
void stroke_rows(cairo_t* cr, const plot_geometry& g, const pixel_lines& pl, const line_layer& style, double width,
                 int row0, int row1) {
    // A polyline reaches rows within half its width and a pixel of
    // antialiasing of its points.
    const double reach = width / 2.0 + 1.0;
    cairo_rectangle(cr, g.left, g.top - row0, g.pw, g.ph);
    cairo_clip(cr);
    set_rgb(cr, style.colour);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(cr);
    for (const pixel_polyline& line : pl.lines) {
        if (line.ymax + reach < row0 || line.ymin - reach > row1) continue;
        // Only the segments that reach the rows are stroked: what the others
        // draw, their joins and the caps where the polyline is cut lie
        // farther than `reach` from the rows.  Rows move by whole pixels,
        // which cairo's fixed-point coordinates carry exactly, so the rows
        // come out as from the whole polyline on the whole picture.
        bool open = false;  // the path ends at point k - 1
        for (size_t k = line.first + 1; k < line.end; ++k) {
            const pixel_point& a = pl.points[k - 1];
            const pixel_point& b = pl.points[k];
            if (b.move || std::max(a.y, b.y) + reach < row0 || std::min(a.y, b.y) - reach > row1) {
                open = false;
                continue;
            }
            if (!open) cairo_move_to(cr, a.x, a.y - row0);
            cairo_line_to(cr, b.x, b.y - row0);
            open = true;
        }
        if (cairo_has_current_point(cr)) cairo_stroke(cr);
    }
}

// Rows of the plot area per band of the parallel drawing: enough that
// polylines reaching into several bands are stroked only a few times, few
// enough that bands of many and few lines even out over the threads.  The
// bands depend on the picture alone, never on the number of threads, so that
// a picture comes out the same on any machine.
constexpr int band_rows = 64;

}  // namespace

void draw_lines(cairo_t* cr, const plot_geometry& g, const std::vector<std::vector<frame_point>>& lines,
                const line_layer& style, int threads) {
    const double width = std::clamp(style.thickness, 1, max_mark_px);
    const pixel_lines pl = to_pixels(g, lines, width);
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    cairo_surface_t* target = cairo_get_target(cr);
    const bool image = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                       cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32;
    const int bands = g.ph / band_rows;
    if (!image || !cairo_image_surface_get_data(target) || bands < 2 || pl.lines.empty()) {
        cairo_save(cr);
        stroke_rows(cr, g, pl, style, width, 0, g.height);
        cairo_restore(cr);
        return;
    }
    // Bands of rows of the plot area are drawn side by side, each on an
    // image surface of its own that holds a copy of its rows and `pad_rows`
    // more on either side, and then copied back.  Every band strokes its
    // polylines in layer order, so its rows are those of one context (a rare
    // pixel may differ by one unit of a colour channel, from cairo's
    // rounding): cairo cuts a polygon at the edges of the surface and
    // computes the rows at a cut by a few units differently, and those rows
    // are not kept.
    //
    // A band's pad rows are rows of its neighbours, which write them back
    // while it draws: the pads are therefore copied from a snapshot of the
    // picture's rows around every band boundary, taken before any band is
    // drawn, and each band reads and writes only its own rows of the picture.
    // A pixel's new value depends on its old value and its own coverage
    // alone, so the pads' contents never reach a band's own rows.
    constexpr int pad_rows = 2;
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    auto band_row = [&](int b) { return std::clamp(g.top + static_cast<int>(static_cast<long>(g.ph) * b / bands), 0, h); };
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    // Rows [band_row(b) - pad_rows, band_row(b) + pad_rows) of boundary b
    // (0 .. bands), clamped to the picture; rows outside it stay unused.
    const size_t boundary_bytes = 2 * pad_rows * row_bytes;
    std::vector<unsigned char> boundaries(static_cast<size_t>(bands + 1) * boundary_bytes);
    auto boundary_row = [&](int b, int r) {  // where picture row r near boundary b is kept
        return boundaries.data() + static_cast<size_t>(b) * boundary_bytes +
               static_cast<size_t>(r - (band_row(b) - pad_rows)) * row_bytes;
    };
    for (int b = 0; b <= bands; ++b)
        for (int r = std::max(0, band_row(b) - pad_rows); r < std::min(h, band_row(b) + pad_rows); ++r)
            std::memcpy(boundary_row(b, r), data + static_cast<ptrdiff_t>(r) * stride, row_bytes);
    std::vector<char> undrawn(static_cast<size_t>(bands), 0);  // bands whose surface could not be made
    std::atomic<int> next{0};
    auto work = [&] {
        for (int b = next++; b < bands; b = next++) {
            const int row0 = band_row(b), row1 = band_row(b + 1);
            if (row1 <= row0) continue;
            const int top = std::max(0, row0 - pad_rows), bottom = std::min(h, row1 + pad_rows);
            surface_ptr band(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, bottom - top));
            if (cairo_surface_status(band.get()) != CAIRO_STATUS_SUCCESS) {
                undrawn[static_cast<size_t>(b)] = 1;
                continue;
            }
            unsigned char* copy = cairo_image_surface_get_data(band.get());
            const int copy_stride = cairo_image_surface_get_stride(band.get());
            for (int r = top; r < bottom; ++r) {
                const unsigned char* from = r < row0    ? boundary_row(b, r)
                                            : r >= row1 ? boundary_row(b + 1, r)
                                                        : data + static_cast<ptrdiff_t>(r) * stride;
                std::memcpy(copy + static_cast<ptrdiff_t>(r - top) * copy_stride, from, row_bytes);
            }
            cairo_surface_mark_dirty(band.get());
            context_ptr bc(cairo_create(band.get()));
            stroke_rows(bc.get(), g, pl, style, width, top, bottom);
            bc.reset();
            cairo_surface_flush(band.get());
            for (int r = row0; r < row1; ++r)
                std::memcpy(data + static_cast<ptrdiff_t>(r) * stride, copy + static_cast<ptrdiff_t>(r - top) * copy_stride,
                            row_bytes);
        }
    };
    std::vector<std::thread> pool;
    const int helpers = std::min(threads, bands) - 1;
    for (int t = 0; t < helpers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the running ones take the other bands
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    cairo_surface_mark_dirty(target);
    for (int b = 0; b < bands; ++b) {
        if (!undrawn[static_cast<size_t>(b)]) continue;
        cairo_save(cr);
        cairo_rectangle(cr, 0, band_row(b), w, band_row(b + 1) - band_row(b));
        cairo_clip(cr);
        stroke_rows(cr, g, pl, style, width, 0, g.height);
        cairo_restore(cr);
    }
}

namespace {

// A symbol stands for a point of the frame: it is drawn whole when its
// centre lies in the plot area, also where it reaches over the frame (points
// on the edge of a window fitted to the data), and not at all otherwise.
void draw_dots(cairo_t* cr, const plot_geometry& g, const loaded_dots& ld) {
    const double size = std::clamp(ld.style->size, 1, max_mark_px);
    const bool square = ld.style->symbol == 2;
    constexpr double edge_px = 0.5;  // a centre this close outside the plot area is on its edge (rounding)
    cairo_save(cr);
    cairo_new_path(cr);
    for (const frame_point& p : ld.points) {
        const double x = g.px(p.x), y = g.py(p.y);
        if (!(x >= g.left - edge_px && x <= g.left + g.pw + edge_px && y >= g.top - edge_px &&
              y <= g.top + g.ph + edge_px))
            continue;
        if (square) {
            cairo_rectangle(cr, x - size / 2, y - size / 2, size, size);
        } else {
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, size / 2, 0.0, 2.0 * std::numbers::pi);
        }
        cairo_close_path(cr);
    }
    set_rgb(cr, ld.style->colour);
    // Each symbol is filled whole even where two overlap.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A label anchored in the plot area is drawn whole: one that would run over
// the right edge of the picture (the name of a section end on the frame) is
// moved left until it fits.  A label anchored outside the plot area is not
// drawn.
void draw_label(cairo_t* cr, const plot_geometry& g, const label_layer& lb) {
    double x = g.px(lb.x);
    const double y = g.py(lb.y);
    constexpr double edge_px = 0.5;  // as for symbols
    if (!(x >= g.left - edge_px && x <= g.left + g.pw + edge_px && y >= g.top - edge_px &&
          y <= g.top + g.ph + edge_px))
        return;
    // Sizes are points; the picture has 96 pixels to the inch.
    const double px_size = std::clamp(lb.size * 96.0 / 72.0, 4.0, 400.0);
    const std::string text = valid_utf8(lb.text);
    cairo_save(cr);
    set_font(cr, lb.font == 2 ? "serif" : "sans-serif", false, px_size);
    set_rgb(cr, lb.colour);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text.c_str(), &te);
    constexpr double picture_margin_px = 2.0;  // room kept between a moved label and the picture edge
    const double overrun = x + te.x_bearing + te.width - (g.width - picture_margin_px);
    if (overrun > 0.0) x = std::max(0.0, x - overrun);
    cairo_move_to(cr, x, y);  // left end of the baseline
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

// Whether the tick at `value` gets a label: labels go on every m-th multiple
// of the spacing, with m the least that keeps them `room` pixels apart.
bool labelled(double value, double step, double px_per_step, double room) {
    long m = 1;
    while (m * px_per_step < room && m < max_ticks) ++m;
    const long k = std::lround(value / step);
    return k % m == 0;
}

void draw_axes(cairo_t* cr, const plot_geometry& g, const figure_description& d, const axis_labels& ax) {
    const double fs = g.fs, tick = 0.45 * fs;
    const double lw = std::max(1.0, std::round(fs / 10.0));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    const double off = lw / 2.0;  // the frame lies just outside the plot area
    cairo_rectangle(cr, g.left - off, g.top - off, g.pw + lw, g.ph + lw);
    cairo_stroke(cr);
    if (!g.decorated) return;

    set_font(cr, "sans-serif", false, fs);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t digit;
    cairo_text_extents(cr, "0", &digit);
    const double bottom = g.top + g.ph + lw, left = g.left - lw, right = g.left + g.pw + lw, top = g.top - lw;

    double xroom = 0.0;
    for (const std::string& s : ax.xs) xroom = std::max(xroom, text_width(cr, s));
    const double xpx_step = d.tick_x / (g.x1 - g.x0) * g.pw;
    for (size_t k = 0; k < ax.xt.size(); ++k) {
        const double x = std::floor(g.px(ax.xt[k])) + 0.5;
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x, bottom + tick);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, top + 0.6 * tick);
        cairo_stroke(cr);
        if (!labelled(ax.xt[k], d.tick_x, xpx_step, xroom + 0.8 * fs)) continue;
        cairo_move_to(cr, x - text_width(cr, ax.xs[k]) / 2, bottom + tick + 0.2 * fs + fe.ascent);
        cairo_show_text(cr, ax.xs[k].c_str());
    }
    const double ypx_step = d.tick_y / (g.y1 - g.y0) * g.ph;
    for (size_t k = 0; k < ax.yt.size(); ++k) {
        const double y = std::floor(g.py(ax.yt[k])) + 0.5;
        cairo_move_to(cr, left, y);
        cairo_line_to(cr, left - tick, y);
        cairo_move_to(cr, right, y);
        cairo_line_to(cr, right - 0.6 * tick, y);
        cairo_stroke(cr);
        if (!labelled(ax.yt[k], d.tick_y, ypx_step, 1.4 * fs)) continue;
        cairo_move_to(cr, left - tick - 0.3 * fs - text_width(cr, ax.ys[k]), y + digit.height / 2);
        cairo_show_text(cr, ax.ys[k].c_str());
    }
    if (d.is_section()) {
        const std::string xt = "Distance along the section, km", yt = "Depth, km";
        cairo_move_to(cr, g.left + g.pw / 2.0 - text_width(cr, xt) / 2,
                      bottom + tick + 0.2 * fs + fe.ascent + fe.height + 0.2 * fs);
        cairo_show_text(cr, xt.c_str());
        double ylab = 0.0;
        for (const std::string& s : ax.ys) ylab = std::max(ylab, text_width(cr, s));
        cairo_save(cr);
        cairo_move_to(cr, left - tick - 0.3 * fs - ylab - 0.5 * fs, g.top + g.ph / 2.0 + text_width(cr, yt) / 2);
        cairo_rotate(cr, -std::numbers::pi / 2);
        cairo_show_text(cr, yt.c_str());
        cairo_restore(cr);
    }
}

void draw_title(cairo_t* cr, const plot_geometry& g, const std::string& title) {
    const std::string t = valid_utf8(trim(title));
    if (t.empty() || !g.decorated) return;
    double size = 1.3 * g.fs;
    set_font(cr, "sans-serif", true, size);
    const double room = g.width - g.fs;
    const double w = text_width(cr, t);
    if (w > room) {  // a long title is set smaller to fit the picture
        size *= room / w;
        set_font(cr, "sans-serif", true, size);
    }
    const double tw = text_width(cr, t);
    const double x = std::clamp(g.left + g.pw / 2.0 - tw / 2, g.fs / 2, std::max(g.fs / 2, g.width - g.fs / 2 - tw));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, g.top - 0.7 * g.fs);
    cairo_show_text(cr, t.c_str());
}

void draw_colour_bar(cairo_t* cr, const plot_geometry& g, const loaded_grid& lg, const bar_ticks& bt) {
    if (!g.decorated) return;
    const double fs = g.fs;
    const int bw = std::max(8, static_cast<int>(std::lround(0.9 * fs)));
    const int bx = g.left + g.pw + static_cast<int>(std::lround(fs));
    const int bh = g.ph, by = g.top;
    surface_ptr img(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
    if (cairo_surface_status(img.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(img.get());
    unsigned char* data = cairo_image_surface_get_data(img.get());
    const int stride = cairo_image_surface_get_stride(img.get());
    const double lo = std::min(lg.vmin, lg.vmax), hi = std::max(lg.vmin, lg.vmax);
    for (int j = 0; j < bh; ++j) {
        // The bar runs from the lower range value at the bottom to the upper at the top.
        const double v = hi - (j + 0.5) / bh * (hi - lo);
        const scale_colour c = lg.scale.at(scale_position(v, lg.vmin, lg.vmax));
        const uint32_t px = 0xFF000000u | uint32_t(to_byte(c.r)) << 16 | uint32_t(to_byte(c.g)) << 8 | to_byte(c.b);
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(j) * stride);
        for (int i = 0; i < bw; ++i) row[i] = px;
    }
    cairo_surface_mark_dirty(img.get());
    cairo_set_source_surface(cr, img.get(), bx, by);
    cairo_paint(cr);

    const double lw = std::max(1.0, std::round(fs / 10.0));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, lw);
    cairo_rectangle(cr, bx - lw / 2, by - lw / 2, bw + lw, bh + lw);
    cairo_stroke(cr);
    set_font(cr, "sans-serif", false, fs);
    cairo_text_extents_t digit;
    cairo_text_extents(cr, "0", &digit);
    const double tick = 0.45 * fs * 0.6;
    for (size_t k = 0; k < bt.values.size(); ++k) {
        const double y = hi > lo ? by + (hi - bt.values[k]) / (hi - lo) * bh : by + bh / 2.0;
        const double yy = std::floor(y) + 0.5;
        cairo_move_to(cr, bx + bw + lw / 2, yy);
        cairo_line_to(cr, bx + bw + lw / 2 + tick, yy);
        cairo_stroke(cr);
        cairo_move_to(cr, bx + bw + lw / 2 + tick + 0.3 * fs, y + digit.height / 2);
        cairo_show_text(cr, bt.texts[k].c_str());
    }
}

// Threads of the line layers: TOMO_THREADS when it is a whole number from 1
// to max_drawing_threads (a drawing program that draws several pictures at
// once gives each its share of the cores so), else one per core (0).
int drawing_threads() {
    constexpr long max_drawing_threads = 1024;
    if (const char* s = std::getenv("TOMO_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (end != s && *end == '\0' && n >= 1 && n <= max_drawing_threads) return static_cast<int>(n);
    }
    return 0;
}

// ---------------------------------------------------------------- output

enum class picture_format { png, pdf, svg };

picture_format format_of(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".pdf") return picture_format::pdf;
    if (ext == ".svg") return picture_format::svg;
    return picture_format::png;
}

[[noreturn]] void write_failed(const std::string& path, cairo_status_t st) {
    throw visual_error(" cannot write the picture " + path + ": " + cairo_status_to_string(st));
}

// The picture file, opened by the program itself and written through
// cairo's stream writers: a file left under the name (a stale picture, or a
// link standing in its place) is removed first and the file is created
// exclusively, so that a picture is never written through a link, and a
// failed write is reported with the system's reason.  A picture not
// written whole is removed.
class picture_file {
public:
    explicit picture_file(const std::string& path) : path_(path) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) failed(errno);
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) failed(errno);
    }
    ~picture_file() {
        if (fd_ >= 0) {
            close(fd_);
            unlink(path_.c_str());
        }
    }
    picture_file(const picture_file&) = delete;
    picture_file& operator=(const picture_file&) = delete;

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        picture_file& f = *static_cast<picture_file*>(closure);
        for (unsigned int done = 0; done < length;) {
            const ssize_t n = ::write(f.fd_, data + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (f.error_ == 0) f.error_ = n < 0 ? errno : EIO;
                return CAIRO_STATUS_WRITE_ERROR;
            }
            done += static_cast<unsigned int>(n);
        }
        return CAIRO_STATUS_SUCCESS;
    }

    // A failed cairo status: the system's reason when a write failed.
    [[noreturn]] void failed(cairo_status_t st) {
        if (error_ != 0) failed(error_);
        write_failed(path_, st);
    }
    // Closes the whole picture.
    void close_whole() {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) {
            const int error = errno;
            unlink(path_.c_str());
            failed(error);
        }
    }

private:
    [[noreturn]] void failed(int error) {
        throw visual_error(" cannot write the picture " + path_ + ": " + std::strerror(error));
    }

    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

void render_figure(const figure_description& d, std::ostream& log) {
    int w = 0, h = 0;
    picture_size(d, w, h, log);
    log << " picture " << shown_name(d.picture_path) << ": " << w << " x " << h << " pixels\n";

    std::vector<loaded_layer> layers = load_layers(d, log);
    const loaded_grid* first_grid = nullptr;
    for (const loaded_layer& l : layers)
        if (const auto* g = std::get_if<loaded_grid>(&l)) {
            first_grid = g;
            break;
        }

    // The drawing programs make the picture folders; missing ones are made
    // here too, and a failure shows when the picture is written.
    const std::filesystem::path parent = std::filesystem::path(d.picture_path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
    }

    const picture_format fmt = format_of(d.picture_path);
    // A PDF or SVG picture is written as it is drawn, a PNG picture once
    // drawn: its file is opened then.
    std::optional<picture_file> file;
    if (fmt != picture_format::png) file.emplace(d.picture_path);
    surface_ptr surface(
        fmt == picture_format::pdf   ? cairo_pdf_surface_create_for_stream(picture_file::write, &*file, w, h)
        : fmt == picture_format::svg ? cairo_svg_surface_create_for_stream(picture_file::write, &*file, w, h)
                                     : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        if (file) file->failed(cairo_surface_status(surface.get()));
        write_failed(d.picture_path, cairo_surface_status(surface.get()));
    }
    context_ptr ctx(cairo_create(surface.get()));
    cairo_t* cr = ctx.get();

    const axis_labels ax = make_axis_labels(d);
    const bar_ticks bt = first_grid ? make_bar_ticks(first_grid->vmin, first_grid->vmax) : bar_ticks{};
    const plot_geometry g = lay_out(cr, d, w, h, ax, first_grid ? &bt : nullptr);
    log << " plot frame: left " << g.left << ", top " << g.top << ", width " << g.pw << ", height " << g.ph
        << " pixels\n";

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const loaded_layer& l : layers) {
        if (const auto* lg = std::get_if<loaded_grid>(&l))
            draw_grid(cr, g, *lg);
        else if (const auto* ll = std::get_if<loaded_lines>(&l))
            draw_lines(cr, g, ll->lines, *ll->style, drawing_threads());
        else if (const auto* ld = std::get_if<loaded_dots>(&l))
            draw_dots(cr, g, *ld);
        else
            draw_label(cr, g, *std::get<const label_layer*>(l));
    }
    draw_axes(cr, g, d, ax);
    draw_title(cr, g, d.title);
    if (first_grid) draw_colour_bar(cr, g, *first_grid, bt);

    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        if (file) file->failed(cairo_status(cr));
        write_failed(d.picture_path, cairo_status(cr));
    }
    ctx.reset();
    if (fmt == picture_format::png) {
        file.emplace(d.picture_path);
        const cairo_status_t st = cairo_surface_write_to_png_stream(surface.get(), picture_file::write, &*file);
        if (st != CAIRO_STATUS_SUCCESS) file->failed(st);
    } else {
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) file->failed(cairo_surface_status(surface.get()));
    }
    file->close_whole();
}

}  // namespace visual
