// Speed of the plotting program's line layer on a picture of many ray pieces
// (polylines of 30 points, 2 pixels wide, round caps and joins), against the
// least cairo work for the same lines: each polyline stroked on its own on a
// bare context, in pixel coordinates computed beforehand.  The line layer
// runs on one thread and on one per core; times are wall-clock times.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "renderer.hpp"

namespace {

constexpr int picture_w = 1200, picture_h = 1000;  // pixels
constexpr int points_per_line = 30;
constexpr double step_px = 4.0;  // distance between neighbouring points of a line (pixels)
constexpr int line_px = 2;  // line thickness (pixels)

using polylines = std::vector<std::vector<visual::frame_point>>;

// The frame is the picture itself, in pixels with Y upward.
visual::plot_geometry picture_frame() {
    visual::plot_geometry g;
    g.width = g.pw = picture_w;
    g.height = g.ph = picture_h;
    g.x1 = picture_w;
    g.y1 = picture_h;
    return g;
}

// Gently bending lines from random starts in random directions, as ray
// pieces of a depth layer look on a map; some run over the frame.
const polylines& ray_pieces(int count) {
    static std::vector<std::pair<int, polylines>> made;
    for (const auto& [n, lines] : made)
        if (n == count) return lines;
    std::mt19937 gen(20261217u);
    std::uniform_real_distribution<double> ux(0.0, picture_w), uy(0.0, picture_h), ua(0.0, 2.0 * std::numbers::pi);
    std::normal_distribution<double> turn(0.0, 0.02);  // radians per step
    polylines lines(static_cast<size_t>(count));
    for (std::vector<visual::frame_point>& line : lines) {
        double x = ux(gen), y = uy(gen), a = ua(gen);
        for (int k = 0; k < points_per_line; ++k) {
            line.push_back({x, y});
            a += turn(gen);
            x += step_px * std::cos(a);
            y += step_px * std::sin(a);
        }
    }
    made.emplace_back(count, std::move(lines));
    return made.back().second;
}

struct canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture_w, picture_h);
    cairo_t* cr = cairo_create(surface);
    ~canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void clear() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
};

// Arguments: the number of polylines and of threads (0: one per core).
void BM_line_layer(benchmark::State& state) {
    const polylines& lines = ray_pieces(static_cast<int>(state.range(0)));
    const visual::plot_geometry g = picture_frame();
    const visual::line_layer style{"", line_px, {180, 180, 180}};
    canvas c;
    for (auto _ : state) {
        c.clear();
        visual::draw_lines(c.cr, g, lines, style, static_cast<int>(state.range(1)));
        cairo_surface_flush(c.surface);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * points_per_line);
}

// The ray pieces' colour and width, with round caps and joins, as the line
// layer draws them.
void set_ray_style(cairo_t* cr) {
    cairo_set_source_rgb(cr, 180 / 255.0, 180 / 255.0, 180 / 255.0);
    cairo_set_line_width(cr, line_px);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void BM_cairo_each_line(benchmark::State& state) {
    const polylines& lines = ray_pieces(static_cast<int>(state.range(0)));
    const visual::plot_geometry g = picture_frame();
    polylines px = lines;
    for (std::vector<visual::frame_point>& line : px)
        for (visual::frame_point& p : line) p = {g.px(p.x), g.py(p.y)};
    canvas c;
    for (auto _ : state) {
        c.clear();
        set_ray_style(c.cr);
        for (const std::vector<visual::frame_point>& line : px) {
            cairo_move_to(c.cr, line[0].x, line[0].y);
            for (size_t k = 1; k < line.size(); ++k) cairo_line_to(c.cr, line[k].x, line[k].y);
            cairo_stroke(c.cr);
        }
        cairo_surface_flush(c.surface);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * points_per_line);
}

// The same lines as one path stroked once: what a line layer cost when it
// was drawn so.
void BM_cairo_one_path(benchmark::State& state) {
    const polylines& lines = ray_pieces(static_cast<int>(state.range(0)));
    const visual::plot_geometry g = picture_frame();
    canvas c;
    for (auto _ : state) {
        c.clear();
        set_ray_style(c.cr);
        for (const std::vector<visual::frame_point>& line : lines) {
            cairo_move_to(c.cr, g.px(line[0].x), g.py(line[0].y));
            for (size_t k = 1; k < line.size(); ++k) cairo_line_to(c.cr, g.px(line[k].x), g.py(line[k].y));
        }
        cairo_stroke(c.cr);
        cairo_surface_flush(c.surface);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * points_per_line);
}

}  // namespace

BENCHMARK(BM_line_layer)
    ->Args({1000, 1})
    ->Args({17000, 1})
    ->Args({1000, 0})
    ->Args({17000, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cairo_each_line)->Arg(1000)->Arg(17000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cairo_one_path)->Arg(1000)->Arg(17000)->UseRealTime()->Unit(benchmark::kMillisecond);
