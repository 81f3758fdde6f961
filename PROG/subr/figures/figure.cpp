// The figure description writer: config.txt header and layer blocks, and the
// start of the plotting program.  Sizes derived from the map window or the
// section are computed in single precision in the order written and
// truncated toward zero, so that the picture sizes follow from the
// parameters exactly.
#include "figures/figure.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "figures/plotting_programs.hpp"
#include "io/console.hpp"
#include "io/fresh_files.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/paths.hpp"

namespace {

constexpr int long_text = 256;   // characters of the path and text members
const char* const block_start = "********************************************";  // 44 asterisks
const char* const key_caption = "_______ Key of the layer (1: contour, 2: line, 3:dots)";

// Pictures whose plotting program ended with a non-zero status.
int failed_pictures = 0;
// The output path of the picture in hand, for the failure message.
std::string picture_in_hand;

picture_param_t fresh_picture_param() {
    picture_param_t p{};
    const std::string blank(long_text, ' ');
    p.datfile_path = p.figfile_path = p.grdfile_path = p.linefile_path = blank;
    p.label_name = p.plot_title = blank;
    p.scale_name = std::string(scale_name_len, ' ');
    return p;
}

std::string without_trailing_blanks(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Fields as console.hpp writes them (a value too wide for its field keeps
// all its digits after one leading blank; a value that rounds to zero loses
// its minus sign).  A value that is not finite has no place in the
// description and is written as zero.
std::string int_field(int v, int width) { return fixed_int(v, width); }

std::string real_field(float v, int width, int decimals) {
    return fixed_real(std::isfinite(v) ? v : 0.0f, width, decimals);
}

// The two sizes stand in adjoining 5-column fields without a separator.
std::string size_record(int npx, int npy) {
    constexpr int width = 5;
    return join_fields({int_field(npx, width), int_field(npy, width)});
}

std::string rgb_record(const arr1<int, 3>& rgb) {
    return int_field(rgb(1), 3) + " " + int_field(rgb(2), 3) + " " + int_field(rgb(3), 3);
}

// Truncation toward zero of a derived picture size.  Beyond the integer
// range (or for NaN) the conversion is undefined, so such a size becomes 0.
int truncated_size(float v) {
    constexpr float int_range = 2147483520.0f;  // largest float below 2^31
    if (!(std::fabs(v) <= int_range)) return 0;
    return static_cast<int>(v);
}

void write_records(bool fresh, const std::string& text) { write_description_records(fresh, text); }

}  // namespace

// The description is made afresh for each picture and appended to piece by
// piece, never through a link at its name.
void write_description_records(bool fresh, const std::string& text) {
    write_in_place(figure_description, text, !fresh);
}

namespace {

// The existence test of a layer file: the path as the caller gave it.
bool layer_file_exists(const std::string& path) {
    std::string p = without_trailing_blanks(path);
    std::error_code ec;
    if (p.empty() || std::filesystem::is_directory(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    return in.is_open();
}

std::string line(const std::string& s) { return s + "\n"; }

}  // namespace

picture_param_t picture_param = fresh_picture_param();

void reset_picture_param() { picture_param = fresh_picture_param(); }

void initialize_figure(std::string& figfile_path, const std::string& plot_title, int key_1hor_2ver) {
    initialize_figure(figfile_path, plot_title, key_1hor_2ver, frame_centre{center.fi0, center.tet0});
}

arr1<int, 3> rgb_colour(int r, int g, int b) {
    arr1<int, 3> c;
    c(1) = r;
    c(2) = g;
    c(3) = b;
    return c;
}

void initialize_figure(std::string& figfile_path, const std::string& plot_title, int key_1hor_2ver,
                       const frame_centre& centre) {
    norm_path(figfile_path);
    const visual_param_t& vp = visual_param;
    int npx = 0, npy = 0;
    float xmin, xmax, ymin, ymax, dx, dy;
    if (key_1hor_2ver == 1) {
        // One missing size follows from the other by the window's aspect,
        // longitude shortened by the cosine of the centre's latitude.
        float cost = std::cos(trigon.per * centre.tet0);
        if (vp.npix_f != 0) {
            npx = vp.npix_f;
        } else {
            npx = truncated_size(((vp.fmap2 - vp.fmap1) / (vp.tmap2 - vp.tmap1)) * static_cast<float>(vp.npix_t) *
                                 cost);
            npy = vp.npix_t;
        }
        if (vp.npix_t != 0) {
            npy = vp.npix_t;
        } else {
            npy = truncated_size(((vp.tmap2 - vp.tmap1) / (vp.fmap2 - vp.fmap1)) * static_cast<float>(vp.npix_f) /
                                 cost);
            npx = vp.npix_f;
        }
        xmin = centre.fi0 + vp.fmap1;
        xmax = centre.fi0 + vp.fmap2;
        ymin = centre.tet0 + vp.tmap1;
        ymax = centre.tet0 + vp.tmap2;
        dx = vp.tick_f;
        dy = vp.tick_t;
    } else {
        npx = vp.npix_x0 != 0
                  ? vp.npix_x0
                  : truncated_size(vp.dist * static_cast<float>(vp.npix_z) / (vp.zmaxsec - vp.zminsec));
        npy = vp.npix_z;
        xmin = 0.0f;
        xmax = vp.dist;
        ymin = -vp.zmaxsec;
        ymax = -vp.zminsec;
        dx = vp.tick_x;
        dy = vp.tick_z;
    }
    picture_in_hand = without_trailing_blanks(figfile_path);

    std::string t;
    t += line(size_record(npx, npy));
    t += line("_______ Size of the picture in pixels (nx,ny)");
    t += line(real_field(xmin, 8, 3) + " " + real_field(xmax, 8, 3));
    t += line("_______ Physical coordinates along X (xmin,xmax)");
    t += line(real_field(ymin, 8, 3) + " " + real_field(ymax, 8, 3));
    t += line("_______ Physical coordinates along Y (ymin,ymax)");
    t += line(real_field(dx, 7, 3) + " " + real_field(dy, 7, 3));
    t += line("_______ Spacing of ticks on axes (dx,dy)");
    t += line(picture_in_hand);
    t += line("_______ Path of the output picture");
    t += line(without_trailing_blanks(plot_title));
    t += line("_______ Title of the plot on the upper axe");
    // The plotting program reads the blocks to the end of the file; this
    // record stays "1" whatever their number.
    t += line("1");
    t += line("_______ Number of layers");
    write_records(true, t);
}

bool add_grd_layer(std::string& grdfile_path, const std::string& scale_name, float scale_min, float scale_max) {
    if (!layer_file_exists(grdfile_path)) return false;
    norm_path(grdfile_path);
    std::string scale_path = scales_dir() + without_trailing_blanks(scale_name);
    norm_path(scale_path);
    std::string t;
    t += line(block_start);
    t += line("1");
    t += line(key_caption);
    t += line(without_trailing_blanks(grdfile_path));
    t += line("_______ Location of the GRD file");
    t += line(scale_path);
    t += line("_______ Scale for visualization");
    t += line(real_field(scale_min, 6, 2) + " " + real_field(scale_max, 6, 2));
    t += line("_______ scale diapason");
    write_records(false, t);
    return true;
}

bool add_line_layer(std::string& linefile_path, int line_thick, const arr1<int, 3>& rgb) {
    if (!layer_file_exists(linefile_path)) return false;
    norm_path(linefile_path);
    std::string t;
    t += line(block_start);
    t += line("2");
    t += line(key_caption);
    t += line(without_trailing_blanks(linefile_path));
    t += line("_______ Location of the BLN file");
    t += line(int_field(line_thick, 2));
    t += line("_______ Thickness of line in pixels");
    t += line(rgb_record(rgb));
    t += line("_______ RGB color");
    write_records(false, t);
    return true;
}

bool add_point_layer(std::string& datfile_path, int symb_type, int symb_size, const arr1<int, 3>& rgb,
                     missing_point_file missing) {
    if (!layer_file_exists(datfile_path)) {
        if (missing == missing_point_file::report) {
            std::string shown = datfile_path;
            if (shown.size() < static_cast<size_t>(long_text)) shown.resize(long_text, ' ');
            say(" CANNOT FIND datfile_path=", shown);
        }
        return false;
    }
    norm_path(datfile_path);
    std::string t;
    t += line(block_start);
    t += line("3");
    t += line(key_caption);
    t += line(without_trailing_blanks(datfile_path));
    t += line("_______ Location of the DAT file");
    t += line(int_field(symb_type, 1));
    t += line("_______ Symbol (1: circle, 2: square)");
    t += line(int_field(symb_size, 2));
    t += line("_______ Size of dots in pixels");
    t += line(rgb_record(rgb));
    t += line(" _______ RGB color");
    write_records(false, t);
    return true;
}

void add_label_layer(const std::string& label_name, const arr1<float, 2>& lab_pos, int lab_font, int lab_size,
                     const arr1<int, 3>& rgb) {
    std::string t;
    t += line(block_start);
    t += line("5");
    t += line("_______ Key of the layer (1: contour, 2: line, 3:dots, 5:label)");
    t += line(without_trailing_blanks(label_name));
    t += line("_______ Text to output");
    t += line(real_field(lab_pos(1), 8, 3) + " " + real_field(lab_pos(2), 8, 3));
    t += line("_______ Coordinates");
    t += line(int_field(lab_font, 1));
    t += line("_______ Type (1: Arial, 2: Times New Romans)");
    t += line(int_field(lab_size, 3));
    t += line("_______ Size");
    t += line(rgb_record(rgb));
    t += line("_______ RGB color");
    write_records(false, t);
}

const figure_commands& figure_commands_for(const std::string& os) {
    static const figure_commands windows{plotting_program(true), "layers.exe",
                                         "copy " + plotting_program(true) + "  layers.exe", "layers.exe"};
    static const figure_commands unix_forms{plotting_program(false), "layers", "cp " + plotting_program(false) + "  layers",
                                            "./layers"};
    return os == "Wind" ? windows : unix_forms;
}

namespace {

// The temporary name under which the working copy is made.
// Not an output of the run, so not named as the outputs' temporary files.
std::string copy_in_progress(const std::string& copy_name) { return copy_name + ".new"; }

// Removes the working copy (and a copy in progress) when the program ends,
// also after a stop, so that no later run meets a copy of this run.
void remove_working_copy() {
    const std::string copy = figure_commands_for(oper_system()).copy_name;
    remove_file(copy);
    remove_file(copy_in_progress(copy));
}

void remove_working_copy_at_exit() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    const std::string copy = figure_commands_for(oper_system()).copy_name;
    remove_on_termination(copy);
    remove_on_termination(copy_in_progress(copy));
    std::atexit(remove_working_copy);
}

}  // namespace

namespace {
bool same_file_contents(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    const auto size_a = fs::file_size(a, ea), size_b = fs::file_size(b, eb);
    if (ea || eb || size_a != size_b) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    constexpr size_t chunk = 1 << 16;
    std::string ba(chunk, '\0'), bb(chunk, '\0');
    while (fa && fb) {
        fa.read(ba.data(), chunk);
        fb.read(bb.data(), chunk);
        if (fa.gcount() != fb.gcount() || ba.compare(0, static_cast<size_t>(fa.gcount()), bb, 0,
                                                     static_cast<size_t>(fb.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}
}  // namespace

int run_figure_step(const figure_step& step) {
    if (step.what == figure_step::action::start) {
        std::vector<std::string> args;
        if (!step.description.empty()) args.push_back(step.description);
        std::vector<std::string> env;
        if (step.threads > 0) env.push_back("TOMO_THREADS=" + std::to_string(step.threads));
        // A start on a description of its own without a place for its
        // console has its console dropped; the start on config.txt writes
        // on the console.
        std::string ignored;
        std::string* output = step.output ? step.output : step.description.empty() ? nullptr : &ignored;
        return run_plotting_program(step.to, args, env, output);
    }
    // The copy is made under a temporary name and renamed into place only
    // when whole, so that a failed copy (a full disk) never leaves a
    // truncated program under the name that is started.
    const std::string tmp = copy_in_progress(step.to);
    namespace fs = std::filesystem;
    std::error_code ec;
    bool ok = copy_file_over(step.from, tmp);
    // The copy must be executable even if the installed file lost its bits.
    if (ok) fs::permissions(tmp, fs::perms::owner_exec | fs::perms::owner_read, fs::perm_options::add, ec);
    ok = ok && !ec && same_file_contents(step.from, tmp);
    if (ok) fs::rename(tmp, step.to, ec);
    if (!ok || ec) {
        remove_file(tmp);
        return 1;
    }
    return 0;
}

figure_step_runner figure_runner = run_figure_step;

void ensure_working_copy() {
    const figure_commands& c = figure_commands_for(oper_system());
    remove_working_copy_at_exit();
    // A copy left by another run, cut short or of another build, is
    // replaced: only a copy equal to the installed program is started.
    if (!same_file_contents(c.installed, c.copy_name)) {
        figure_step copy{figure_step::action::copy, c.installed, c.copy_name, c.copy_text, "", nullptr, 0};
        if (figure_runner(copy) != 0)
            stop_program(std::string(" cannot copy the plotting program ") + c.installed + " to " + c.copy_name);
    }
}

int create_figure() {
    const figure_commands& c = figure_commands_for(oper_system());
    ensure_working_copy();
    figure_step start{figure_step::action::start, "", c.start, c.start, "", nullptr, 0};
    int status = figure_runner(start);
    if (status != 0) report_failed_picture(picture_in_hand, status);
    return status;
}

const std::string& described_picture() { return picture_in_hand; }

void report_failed_picture(const std::string& picture, int status) {
    ++failed_pictures;
    say(" picture ", picture, " not made: the plotting program ended with status", status);
}

void finish_figures() {
    remove_file(figure_description);
    remove_working_copy();
    int failed = failed_pictures;
    failed_pictures = 0;
    if (failed > 0) stop_program(list_line(" pictures not made:", failed));
}
