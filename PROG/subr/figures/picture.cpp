// Short forms of the figure calls and the section-trace layers of a map.
#include "figures/picture.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "core/parallel.hpp"
#include "figures/figure.hpp"
#include "figures/plotting_programs.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "platform/threads.hpp"

namespace {
// The picture begun for a set: its temporary and its final name.
std::string picture_tmp, picture_path;

// A picture held by the open batch.
struct held_picture {
    std::string description;  // its own description file
    std::string tmp, path;    // the picture's temporary and final names
    std::string shown;        // the picture as its description names it
    size_t console_at = 0;    // where its plotting program's console goes among the held lines
    std::string output;       // the plotting program's console
    int status = 0;
};

struct open_batch {
    output_set* out = nullptr;
    std::ostringstream held;  // the console while the batch is open
    std::streambuf* console = nullptr;  // standard output's own buffer
    std::vector<held_picture> pictures;
};
open_batch* batch = nullptr;

void hold_picture(open_batch& b) {
    ensure_working_copy();
    held_picture p;
    p.description = "config." + std::to_string(b.pictures.size() + 1) + ".txt";
    remove_on_termination(p.description);
    std::error_code ec;
    std::filesystem::rename(figure_description, p.description, ec);
    if (ec) stop_program(" cannot write " + p.description);
    p.tmp = picture_tmp;
    p.path = picture_path;
    p.shown = described_picture();
    p.console_at = b.held.str().size();
    b.pictures.push_back(std::move(p));
}

// Runs the plotting program on every held picture, work_threads() at once,
// and calls take(i) for each in order as soon as it and the earlier ones
// are drawn (plotting_programs.hpp).
void run_held(std::vector<held_picture>& pictures, const std::function<void(size_t)>& take) {
    const figure_commands& c = figure_commands_for(oper_system());
    // The cores are shared among the pictures drawn at once: each plotting
    // program draws its bands on its share of the cores among the pictures
    // still to be drawn, so that the last pictures get more (a picture is
    // the same on any number of threads).
    const unsigned cores = work_threads();
    run_plotting_jobs(
        pictures.size(), cores,
        [&](size_t i) {
            held_picture& p = pictures[i];
            const unsigned share =
                std::max(1u, cores / static_cast<unsigned>(std::min<size_t>(cores, pictures.size() - i)));
            figure_step start{figure_step::action::start, "", c.start, c.start + " " + p.description, p.description,
                              &p.output, share};
            p.status = figure_runner(start);
            return p.status;
        },
        take);
}
}  // namespace

void begin_picture(const std::string& path, const std::string& title, int key_1hor_2ver) {
    picture_param_t& p = picture_param;
    p.figfile_path = path;
    p.plot_title = title;
    p.key_1hor_2ver = key_1hor_2ver;
    initialize_figure(p.figfile_path, p.plot_title, key_1hor_2ver);
}

namespace {
void begin_set_picture(const std::string& path) {
    picture_tmp = part_path_keeping_ending(path);
    picture_path = path;
    // A picture left under the temporary name by a killed run is not this
    // run's picture.
    remove_file(picture_tmp);
    remove_on_termination(picture_tmp);
}
}  // namespace

void begin_picture(output_set&, const std::string& path, const std::string& title, int key_1hor_2ver) {
    begin_set_picture(path);
    begin_picture(picture_tmp, title, key_1hor_2ver);
}

void begin_picture(output_set&, const std::string& path, const std::string& title, int key_1hor_2ver,
                   const frame_centre& centre) {
    begin_set_picture(path);
    picture_param_t& p = picture_param;
    p.figfile_path = picture_tmp;
    p.plot_title = title;
    p.key_1hor_2ver = key_1hor_2ver;
    initialize_figure(p.figfile_path, p.plot_title, key_1hor_2ver, centre);
}

int draw_picture(output_set& out) {
    if (batch) {
        hold_picture(*batch);
        picture_tmp.clear();
        picture_path.clear();
        return 0;
    }
    const int status = create_figure();
    if (status == 0 && file_exists(picture_tmp))
        out.adopt_file(picture_tmp, picture_path);
    else
        remove_file(picture_tmp);
    picture_tmp.clear();
    picture_path.clear();
    return status;
}

picture_batch::picture_batch(output_set& out) {
    if (batch) stop_program(" a batch of pictures is already open");
    batch = new open_batch;
    batch->out = &out;
    batch->console = std::cout.rdbuf(batch->held.rdbuf());
}

picture_batch::~picture_batch() {
    if (!batch) return;
    std::cout.rdbuf(batch->console);
    std::cout << batch->held.str();
    for (const held_picture& p : batch->pictures) {
        remove_file(p.description);
        remove_file(p.tmp);
    }
    delete batch;
    batch = nullptr;
}

void picture_batch::draw() {
    if (!batch) return;
    std::cout.rdbuf(batch->console);
    const std::string held = batch->held.str();
    batch->held.str("");
    std::vector<held_picture>& pictures = batch->pictures;
    size_t shown = 0;  // held text printed so far
    run_held(pictures, [&](size_t i) {
        held_picture& p = pictures[i];
        std::cout << held.substr(shown, p.console_at - shown) << p.output;
        shown = p.console_at;
        if (p.status != 0) report_failed_picture(p.shown, p.status);
        if (p.status == 0 && file_exists(p.tmp))
            batch->out->adopt_file(p.tmp, p.path);
        else
            remove_file(p.tmp);
        remove_file(p.description);
        std::cout.flush();
    });
    std::cout << held.substr(shown);
    delete batch;
    batch = nullptr;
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
