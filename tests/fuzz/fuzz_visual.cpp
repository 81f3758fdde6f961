// The plotting program's readers: the figure description config.txt and the
// files its layers name (Surfer grids, BLN polylines, point lists, colour
// scales).
//
// Input: a selector byte, then the file.  Selector mod 5: 0 figure
// description, 1 Surfer grid, 2 BLN file, 3 point list, 4 colour scale.  A
// visual_error (file and line named) is the clean refusal.  What must hold
// after a read that succeeds: every number held is finite, a grid holds as
// many values as its nodes, a scale runs from 0 to 1 with rising positions
// and colours within 0..255, and the colour at any position is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "colour_scale.hpp"
#include "figure_description.hpp"
#include "fuzz_support.hpp"
#include "layer_files.hpp"
#include "text_records.hpp"

namespace {

const std::string file = "../../TMP_files/tmp/fuzz_input.txt";

void description() {
    const visual::figure_description d = visual::read_figure_description(file);
    for (double v : {d.xmin, d.xmax, d.ymin, d.ymax, d.tick_x, d.tick_y}) fuzz::check_finite(v, "a frame value");
    for (const visual::layer& l : d.layers) {
        if (const auto* g = std::get_if<visual::grid_layer>(&l)) {
            fuzz::check_finite(g->scale_min, "a scale minimum");
            fuzz::check_finite(g->scale_max, "a scale maximum");
        } else if (const auto* t = std::get_if<visual::label_layer>(&l)) {
            fuzz::check_finite(t->x, "a label position");
            fuzz::check_finite(t->y, "a label position");
        }
    }
}

void surfer_grid() {
    const visual::surfer_grid g = visual::read_surfer_grid(file);
    fuzz::check(g.nx > 0 && g.ny > 0, "a grid without nodes");
    fuzz::check(g.z.size() == static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny), "grid values of the wrong count");
    for (double v : {g.xmin, g.xmax, g.ymin, g.ymax}) fuzz::check_finite(v, "a grid extent");
    for (size_t i = 0; i < g.z.size(); ++i) fuzz::check_finite(g.z[i], "grid value " + std::to_string(i + 1));
}

void bln() {
    for (const auto& line : visual::read_bln(file))
        for (const visual::frame_point& p : line) {
            fuzz::check_finite(p.x, "a polyline point");
            fuzz::check_finite(p.y, "a polyline point");
        }
}

void point_list() {
    for (const visual::frame_point& p : visual::read_point_list(file)) {
        fuzz::check_finite(p.x, "a point");
        fuzz::check_finite(p.y, "a point");
    }
}

void colour_scale() {
    std::string problem;
    const visual::colour_scale s = visual::read_colour_scale(file, problem);
    const auto& stops = s.stops();
    fuzz::check(stops.size() >= 2, "a scale of fewer than two colours");
    fuzz::check(stops.front().t == 0.0 && stops.back().t == 1.0, "a scale that does not run from 0 to 1");
    for (size_t i = 0; i < stops.size(); ++i) {
        const visual::colour_stop& c = stops[i];
        if (i > 0) fuzz::check(c.t >= stops[i - 1].t, "scale positions that fall");
        for (double v : {c.r, c.g, c.b}) fuzz::check(v >= 0.0 && v <= 255.0, "a colour outside 0..255");
    }
    for (double t : {-1.0, 0.0, 0.1, 0.5, 0.99, 1.0, 2.0, std::nan("")}) {
        const visual::scale_colour c = s.at(t);
        for (double v : {c.r, c.g, c.b}) fuzz::check(v >= 0.0 && v <= 255.0, "an interpolated colour outside 0..255");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    fuzz::put_file(file, in.rest);
    try {
        switch (in.selector % 5) {
            case 0: description(); break;
            case 1: surfer_grid(); break;
            case 2: bln(); break;
            case 3: point_list(); break;
            default: colour_scale(); break;
        }
    } catch (const visual::visual_error&) {
    }
    return 0;
}
