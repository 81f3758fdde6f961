// Surfer ASCII grid writer and reader.
#include "figures/surfer_grid.hpp"

#include "io/console.hpp"
#include "io/text_io.hpp"

namespace {
// A range value: whole numbers as integers (the section grids' "0"), others
// in their shortest form.
std::string range_item(float v) {
    if (v == 0.0f) return " 0";
    return free_line(v);
}
}  // namespace

std::string surfer_grid_text(const surfer_grid& g) {
    std::string out = "DSAA\n" + free_line(g.nx, g.ny) + "\n";
    out += range_item(g.xmin) + range_item(g.xmax) + "\n";
    out += range_item(g.ymin) + range_item(g.ymax) + "\n";
    out += free_line(g.vlow, g.vhigh) + "\n";
    for (int iy = 0; iy < g.ny; ++iy) {
        std::string row;
        for (int ix = 0; ix < g.nx; ++ix) row += free_line(g.v[static_cast<size_t>(iy) * g.nx + ix]);
        out += row + "\n";
    }
    return out;
}

void write_surfer_grid(const std::string& path, const surfer_grid& g) { write_text_file(path, surfer_grid_text(g)); }

surfer_grid read_surfer_grid(const std::string& path) {
    text_file f = text_file::open_required(path);
    surfer_grid g;
    std::string tag = f.read_token(4);
    if (tag != "DSAA") f.fail_at(1, "the tag DSAA was expected");
    f.read(g.nx, g.ny);
    if (g.nx < 0 || g.ny < 0) f.fail_at(2, "node counts of at least 0 were expected");
    f.read(g.xmin, g.xmax);
    f.read(g.ymin, g.ymax);
    f.read(g.vlow, g.vhigh);
    g.v.resize(static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny));
    // One read per row: a row may run over several lines, and the next row
    // starts on a record of its own.
    for (int iy = 0; iy < g.ny; ++iy) {
        std::vector<value_ref> row;
        for (int ix = 0; ix < g.nx; ++ix) row.emplace_back(g.v[static_cast<size_t>(iy) * g.nx + ix]);
        if (!row.empty()) f.read_values(row);
    }
    return g;
}
