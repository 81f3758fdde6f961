// Short forms of the figure calls and the section-trace layers of a map.
#include "figures/picture.hpp"

#include "figures/figure.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"

namespace {
// The picture begun for a set: its temporary and its final name.
std::string picture_tmp, picture_path;
}  // namespace

void begin_picture(const std::string& path, const std::string& title, int key_1hor_2ver) {
    picture_param_t& p = picture_param;
    p.figfile_path = path;
    p.plot_title = title;
    p.key_1hor_2ver = key_1hor_2ver;
    initialize_figure(p.figfile_path, p.plot_title, key_1hor_2ver);
}

void begin_picture(output_set&, const std::string& path, const std::string& title, int key_1hor_2ver) {
    picture_tmp = part_path_keeping_ending(path);
    picture_path = path;
    // A picture left under the temporary name by a killed run is not this
    // run's picture.
    remove_file(picture_tmp);
    remove_on_termination(picture_tmp);
    begin_picture(picture_tmp, title, key_1hor_2ver);
}

int draw_picture(output_set& out) {
    const int status = create_figure();
    if (status == 0 && file_exists(picture_tmp))
        out.adopt_file(picture_tmp, picture_path);
    else
        remove_file(picture_tmp);
    picture_tmp.clear();
    picture_path.clear();
    return status;
}

bool contour_layer(const std::string& grd, const std::string& scale, float scale_min, float scale_max) {
    picture_param.grdfile_path = grd;
    picture_param.scale_name = scale;
    return add_grd_layer(picture_param.grdfile_path, picture_param.scale_name, scale_min, scale_max);
}

bool line_layer(const std::string& bln, int thick, const arr1<int, 3>& rgb) {
    picture_param.linefile_path = bln;
    picture_param.line_thick = thick;
    picture_param.rgb = rgb;
    return add_line_layer(picture_param.linefile_path, thick, rgb);
}

bool dots_layer(const std::string& dat, int symbol, int size, const arr1<int, 3>& rgb, missing_point_file missing) {
    picture_param.datfile_path = dat;
    picture_param.symb_type = symbol;
    picture_param.symb_size = size;
    picture_param.rgb = rgb;
    return add_point_layer(picture_param.datfile_path, symbol, size, rgb, missing);
}

void text_label(const std::string& text, float x, float y, int size, const arr1<int, 3>& rgb) {
    picture_param_t& p = picture_param;
    p.label_name = text;
    p.lab_pos(1) = x;
    p.lab_pos(2) = y;
    p.lab_font = 1;
    p.lab_size = size;
    p.rgb = rgb;
    add_label_layer(p.label_name, p.lab_pos, 1, size, rgb);
}

void add_section_traces(const std::vector<std::vector<section_mark>>& marks, float fshift, float tshift,
                        const output_set& out) {
    const arr1<int, 3> black = rgb_colour(0, 0, 0);
    for (size_t v = 1; v <= marks.size(); ++v) {
        const std::vector<section_mark>& m = marks[v - 1];
        if (m.empty()) continue;
        const int ver = static_cast<int>(v);
        line_layer(out.staged_path(mark_line_file(ver)), 2, black);
        dots_layer(out.staged_path(mark_points_file(ver)), 1, 6, black);
        text_label(two_digits(ver) + " - A", m.front().fi + fshift, m.front().tet + tshift, 12, black);
        text_label(two_digits(ver) + " - B", m.back().fi + fshift, m.back().tet + tshift, 12, black);
        // The inner marks from the second to the third last: the last
        // regular mark may lie next to B.
        for (size_t k = 1; k + 2 < m.size(); ++k)
            text_label(fixed_int(static_cast<long long>(m[k].s), 4), m[k].fi + fshift, m[k].tet + tshift, 10, black);
    }
}

std::string section_title(const std::string& head, int ver) {
    const std::string n = std::to_string(ver);
    return head + n + "A - " + n + "B";
}
