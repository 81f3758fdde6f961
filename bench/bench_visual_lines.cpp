// Speed of the plotting program's line layer on a picture of many ray pieces
// (polylines of 30 points, 2 pixels wide, round caps and joins), against the
// least cairo work for the same lines: each polyline stroked on its own on a
// bare context, in pixel coordinates computed beforehand.  The line layer
// runs on one thread and on one per core; times are wall-clock times.
//
// Then the ray pictures of a drawing program on the ray layers that the
// example's chain makes (the pieces of the bent rays in the depth layers and
// section bands that draw_trace_bundles writes to TMP_files/rays): one
// core's cairo work for all their polylines, against the pictures drawn one
// after the other with bands on every core (as the program drew them
// before), and several pictures at once with the cores shared among them (as
// the program draws them now).  The layers are read from the folder named by
// TOMO_RAY_LAYERS (made by running the chain on the example area, then
// draw_trace_bundles on BOARD_01, iteration 2; see the README); without it
// these benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/parallel.hpp"
#include "layer_files.hpp"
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

// ---------------------------------------------------------------- ray pictures

// Picture sizes of the ray maps and sections (pixels), as the example's
// parameters give them.
constexpr int map_w = 600, map_h = 650, section_w = 1635, section_h = 532;
constexpr int orientations = 4;  // grid orientations of the example's BOARD_01

struct ray_picture {
    std::string name;
    polylines lines;
    visual::plot_geometry g;
};

// The ray layers of TOMO_RAY_LAYERS: rays_hor*.bln (maps) and rays_ver*.bln
// (sections), each a picture whose plot area is the whole picture and whose
// frame is the box of its points.
const std::vector<ray_picture>& ray_pictures() {
    static std::vector<ray_picture> pics = [] {
        std::vector<ray_picture> out;
        const char* dir = std::getenv("TOMO_RAY_LAYERS");
        if (!dir) return out;
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string n = e.path().filename().string();
            if ((n.starts_with("rays_hor") || n.starts_with("rays_ver")) && n.ends_with(".bln") &&
                n.find("line") == std::string::npos)
                files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            ray_picture p{f.filename().string(), visual::read_bln(f.string()), {}};
            const bool map = p.name.starts_with("rays_hor");
            double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
            for (const auto& line : p.lines)
                for (const visual::frame_point& q : line) {
                    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
                    y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
                }
            if (!(x1 > x0 && y1 > y0)) continue;
            p.g.width = p.g.pw = map ? map_w : section_w;
            p.g.height = p.g.ph = map ? map_h : section_h;
            p.g.x0 = x0, p.g.x1 = x1, p.g.y0 = y0, p.g.y1 = y1;
            out.push_back(std::move(p));
        }
        // The example draws each layer once per grid orientation (the
        // nodes differ, the ray pieces are the same): 40 pictures.
        const size_t layers = out.size();
        for (int o = 1; o < orientations; ++o)
            for (size_t k = 0; k < layers; ++k) out.push_back(out[k]);
        return out;
    }();
    return pics;
}

bool have_ray_pictures(benchmark::State& state) {
    if (!ray_pictures().empty()) return true;
    state.SkipWithError("TOMO_RAY_LAYERS does not name a folder of ray layers (rays_hor*.bln, rays_ver*.bln)");
    return false;
}

void count_ray_points(benchmark::State& state) {
    int64_t points = 0;
    for (const ray_picture& p : ray_pictures())
        for (const auto& line : p.lines) points += static_cast<int64_t>(line.size());
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["pictures"] = static_cast<double>(ray_pictures().size());
}

// One core's cairo work: every polyline of every picture stroked on its own
// on a bare context, pixel coordinates computed beforehand.
void BM_ray_pictures_cairo_one_core(benchmark::State& state) {
    if (!have_ray_pictures(state)) return;
    std::vector<polylines> px;
    for (const ray_picture& p : ray_pictures()) {
        polylines& lines = px.emplace_back(p.lines);
        for (std::vector<visual::frame_point>& line : lines)
            for (visual::frame_point& q : line) q = {p.g.px(q.x), p.g.py(q.y)};
    }
    for (auto _ : state) {
        for (size_t k = 0; k < px.size(); ++k) {
            const visual::plot_geometry& g = ray_pictures()[k].g;
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.width, g.height);
            cairo_t* cr = cairo_create(s);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            set_ray_style(cr);
            for (const std::vector<visual::frame_point>& line : px[k]) {
                cairo_move_to(cr, line[0].x, line[0].y);
                for (size_t i = 1; i < line.size(); ++i) cairo_line_to(cr, line[i].x, line[i].y);
                cairo_stroke(cr);
            }
            cairo_surface_flush(s);
            cairo_destroy(cr);
            cairo_surface_destroy(s);
        }
    }
    count_ray_points(state);
}

// One ray picture's line layer drawn on `threads` threads (0: one per core).
void draw_ray_picture(const ray_picture& p, int threads) {
    const visual::line_layer style{"", line_px, {180, 180, 180}};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.g.width, p.g.height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    visual::draw_lines(cr, p.g, p.lines, style, threads);
    cairo_surface_flush(s);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// The pictures one after the other, their bands on one core: the work that
// the cores share.
void BM_ray_pictures_bands_one_core(benchmark::State& state) {
    if (!have_ray_pictures(state)) return;
    for (auto _ : state)
        for (const ray_picture& p : ray_pictures()) draw_ray_picture(p, 1);
    count_ray_points(state);
}

// The pictures one after the other, each with its bands on every core.
void BM_ray_pictures_one_after_another(benchmark::State& state) {
    if (!have_ray_pictures(state)) return;
    for (auto _ : state)
        for (const ray_picture& p : ray_pictures()) draw_ray_picture(p, 0);
    count_ray_points(state);
}

// The pictures several at once, as the drawing program runs its plotting
// programs: work_threads() pictures at a time, each on its share of the
// cores among the pictures still to be drawn.
void BM_ray_pictures_at_once(benchmark::State& state) {
    if (!have_ray_pictures(state)) return;
    const std::vector<ray_picture>& pics = ray_pictures();
    const unsigned cores = work_threads();
    for (auto _ : state)
        parallel_for(pics.size(), [&](size_t k) {
            const unsigned left = static_cast<unsigned>(std::min<size_t>(cores, pics.size() - k));
            draw_ray_picture(pics[k], static_cast<int>(std::max(1u, cores / left)));
        });
    count_ray_points(state);
}

}  // namespace

BENCHMARK(BM_ray_pictures_cairo_one_core)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ray_pictures_bands_one_core)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ray_pictures_one_after_another)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ray_pictures_at_once)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_line_layer)
    ->Args({1000, 1})
    ->Args({17000, 1})
    ->Args({1000, 0})
    ->Args({17000, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cairo_each_line)->Arg(1000)->Arg(17000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cairo_one_path)->Arg(1000)->Arg(17000)->UseRealTime()->Unit(benchmark::kMillisecond);
