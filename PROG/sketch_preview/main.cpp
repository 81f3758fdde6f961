// sketch_preview: a preview map of the located sources of one iteration,
// prepared and not drawn: one figure description config.txt in the working
// directory with the sources, the stations, the political boundaries, one
// map grid of the S anomaly and a label.  No plotting program is started
// and config.txt stays in place.
//
// The program has its own figure routines, which write the layout of the
// figure description writer with a few differences of their own: the frame
// is always a map, the layer-count record is always "1", the contour block
// names the colour scale by its bare 20-character name, and label
// coordinates take 6 columns with 1 decimal.  Numbers too wide for their
// columns are written wider after a blank.
#include <cmath>
#include <fstream>
#include <string>

#include "platform/arrays.hpp"
#include "figures/figure.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace preview {

const char* const stars = "********************************************";
const char* const key_line = "_______ Key of the layer (1: contour, 2: line, 3:dots)";
const char* const key_line_label = "_______ Key of the layer (1: contour, 2: line, 3:dots, 5:label)";

void append(const std::string& text) { write_description_records(false, text); }

std::string colour(const arr1<int, 3>& rgb) {
    return fixed_int(rgb(1), 3) + " " + fixed_int(rgb(2), 3) + " " + fixed_int(rgb(3), 3);
}

// A picture dimension derived from the other one; a window of no extent
// gives no finite size and is written as 0.
int derived_size(float v) {
    if (!(std::fabs(v) < 2.0e9f)) return 0;
    return static_cast<int>(v);
}

// Starts config.txt with the header of a map frame (the switch is forced to
// 1 whatever the caller passed).
void inicialize_figure(std::string& figfile_path, const std::string& plot_title, int& key_1hor_2ver) {
    norm_path(figfile_path);
    key_1hor_2ver = 1;
    const visual_param_t& vp = visual_param;
    const float c = std::cos(center.tet0 * trigon.per);
    const int nx = vp.npix_f != 0 ? vp.npix_f
                                  : derived_size(static_cast<float>(vp.npix_t) * (vp.fmap2 - vp.fmap1) / (vp.tmap2 - vp.tmap1) * c);
    const int ny = vp.npix_t != 0 ? vp.npix_t
                                  : derived_size(static_cast<float>(vp.npix_f) * (vp.tmap2 - vp.tmap1) / (vp.fmap2 - vp.fmap1) / c);
    std::string h;
    h += join_fields({fixed_int(nx, 5), fixed_int(ny, 5)}) + "\n_______ Size of the picture in pixels (nx,ny)\n";
    h += fixed_real(center.fi0 + vp.fmap1, 8, 3) + " " + fixed_real(center.fi0 + vp.fmap2, 8, 3) +
         "\n_______ Physical coordinates along X (xmin,xmax)\n";
    h += fixed_real(center.tet0 + vp.tmap1, 8, 3) + " " + fixed_real(center.tet0 + vp.tmap2, 8, 3) +
         "\n_______ Physical coordinates along Y (ymin,ymax)\n";
    h += fixed_real(vp.tick_f, 7, 3) + " " + fixed_real(vp.tick_t, 7, 3) + "\n_______ Spacing of ticks on axes (dx,dy)\n";
    h += rtrim(figfile_path) + "\n_______ Path of the output picture\n";
    h += rtrim(plot_title) + "\n_______ Title of the plot on the upper axe\n";
    h += "1\n_______ Number of layers\n";
    write_description_records(true, h);
}

void add_point_layer(std::string& datfile_path, int symb_type, int symb_size, const arr1<int, 3>& rgb) {
    if (!file_exists(rtrim(datfile_path))) return;
    norm_path(datfile_path);
    append(std::string(stars) + "\n3\n" + key_line + "\n" + rtrim(datfile_path) + "\n_______ Location of the DAT file\n" +
           fixed_int(symb_type, 1) + "\n_______ Symbol (1: circle, 2: square)\n" + fixed_int(symb_size, 2) +
           "\n_______ Size of dots in pixels\n" + colour(rgb) + "\n _______ RGB color\n");
}

void add_line_layer(std::string& linefile_path, int line_thick, const arr1<int, 3>& rgb) {
    if (!file_exists(rtrim(linefile_path))) return;
    norm_path(linefile_path);
    append(std::string(stars) + "\n2\n" + key_line + "\n" + rtrim(linefile_path) + "\n_______ Location of the BLN file\n" +
           fixed_int(line_thick, 2) + "\n_______ Thickness of line in pixels\n" + colour(rgb) + "\n_______ RGB color\n");
}

void add_grd_layer(std::string& grdfile_path, const std::string& scale_name, float scale_min, float scale_max) {
    if (!file_exists(rtrim(grdfile_path))) return;
    norm_path(grdfile_path);
    append(std::string(stars) + "\n1\n" + key_line + "\n" + rtrim(grdfile_path) + "\n_______ Location of the GRD file\n" +
           fit_width(scale_name, scale_name_len) + "\n_______ Scale for visualization\n" + fixed_real(scale_min, 6, 2) +
           " " + fixed_real(scale_max, 6, 2) + "\n_______ scale diapason\n");
}

void add_label_layer(const std::string& label_name, const arr1<float, 2>& lab_pos, int lab_font, int lab_size,
                     const arr1<int, 3>& rgb) {
    append(std::string(stars) + "\n5\n" + key_line_label + "\n" + rtrim(label_name) + "\n_______ Text to output\n" +
           fixed_real(lab_pos(1), 6, 1) + " " + fixed_real(lab_pos(2), 6, 1) + "\n_______ Coordinates\n" +
           fixed_int(lab_font, 1) + "\n_______ Type (1: Arial, 2: Times New Romans)\n" + fixed_int(lab_size, 3) +
           "\n_______ Size\n" + colour(rgb) + "\n_______ RGB color\n");
}

}  // namespace preview

namespace {

arr1<int, 3> rgb_of(int r, int g, int b) {
    arr1<int, 3> c;
    c(1) = r, c(2) = g, c(3) = b;
    return c;
}

void sketch_preview() {
    // (1) run context and parameters
    const run_context rc = start_up({.records = 3});
    const visual_param_t& vp = visual_param;
    picture_param_t& p = picture_param;
    // An area given in km has its map window in km about 0.
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;

    // (2) the header.  The title of synthetic runs would add a location
    // error in km that nothing computes: it is left out, in both modes.
    p.figfile_path = preview_picture_file(rc.ar, rc.md, rc.it);
    p.plot_title = " Source locations: iteration=" + digit(rc.it);
    p.key_1hor_2ver = 1;
    preview::inicialize_figure(p.figfile_path, p.plot_title, p.key_1hor_2ver);

    // (3) the layers, in drawing order; the grid is always that of phase 2,
    // iteration 3, level 1
    p.datfile_path = source_map_points_file(rc.it);
    preview::add_point_layer(p.datfile_path, 1, 4, rgb_of(255, 0, 0));
    p.datfile_path = station_map_points_file();
    preview::add_point_layer(p.datfile_path, 2, 5, rgb_of(0, 0, 255));
    p.linefile_path = polit_bound_file(rc.ar);
    preview::add_line_layer(p.linefile_path, 3, rgb_of(100, 0, 0));
    p.grdfile_path = result_map_grid_file(2, 3, 1);
    preview::add_grd_layer(p.grdfile_path, vp.scale_vs, vp.vs_min, vp.vs_max);
    // The label names a section by a number that nothing computes: its two
    // columns are left blank.
    p.label_name = "   - A";
    p.lab_pos(1) = 100.0f, p.lab_pos(2) = 100.0f;
    preview::add_label_layer(p.label_name, p.lab_pos, 1, 12, rgb_of(0, 0, 0));
}

}  // namespace

int main() { return run_main(sketch_preview); }
