// The figure description writer.  A drawing program makes each picture in
// three steps: initialize_figure() rewrites config.txt in the working
// directory with the picture header (size, frame, ticks, output path, title),
// the layer routines append one block each in drawing order, and
// create_figure() runs our plotting program `visual` on the description.  At
// its end the program calls finish_figures(), which deletes config.txt and the
// working copy of the plotting program.
//
// config.txt is read by position: numbers stand right-justified in fixed
// fields; a value too wide for its field is written with one leading blank in
// the width it needs (never as asterisks), and a value that rounds to zero is
// written without a minus sign.
#pragma once

#include <string>

#include "platform/arrays.hpp"
#include "geometry/frame.hpp"

// The arguments of the figure calls.  The drawing programs fill it and pass
// its members; the routines below never name it.
struct picture_param_t {
    int key_1hor_2ver;          // 1 map view, any other value vertical section
    std::string datfile_path;   // text 256: point file of a dots layer
    std::string figfile_path;   // text 256: output picture (PNG; PDF or SVG by its ending)
    std::string grdfile_path;   // text 256: Surfer ASCII grid of a contour layer
    std::string linefile_path;  // text 256: BLN polyline file of a line layer
    std::string label_name;     // text 256: text of a label layer
    std::string plot_title;     // text 256: title above the frame
    std::string scale_name;     // text 20: colour-scale file in ../../COMMON/scales_scl/
    int symb_size;              // dot size (pixels)
    int symb_type;              // dot symbol: 1 circle, 2 square
    int line_thick;             // line thickness (pixels)
    arr1<int, 3> rgb;           // colour: red, green, blue (0..255)
    int lab_font;               // label font: 1 Arial, 2 Times New Roman
    int lab_size;               // label size
    arr1<float, 2> lab_pos;     // label X and Y in the picture frame
};

extern picture_param_t picture_param;

// Puts picture_param back to its starting state (zeros, blank texts).
void reset_picture_param();

// Name of the figure description in the working directory.
inline constexpr const char* figure_description = "config.txt";

// Normalises figfile_path in place (norm_path) and rewrites config.txt with
// the picture header.  The size and frame come from the shared records: for a
// map (key_1hor_2ver = 1) center and the map window of visual_param, for a
// section visual_param's section settings with `dist` set by the caller to
// the length of the section in hand.  A derived size that is not a finite
// number in the integer range (a window of zero height, a centre at a pole,
// zmaxsec = zminsec) is written as 0, which the plotting program refuses
// with a message.
void initialize_figure(std::string& figfile_path, const std::string& plot_title, int key_1hor_2ver);
// The same with the map frame about the given centre instead of `center`
// (a map in km of the local frame is drawn about a centre at 0); the shared
// record is not touched.
void initialize_figure(std::string& figfile_path, const std::string& plot_title, int key_1hor_2ver,
                       const frame_centre& centre);

// Writes records to config.txt: fresh (a header) creates the description
// afresh, after removing the one in its place (never writing through a
// link standing there); otherwise the records are appended to it.  A
// failure stops the program with " cannot write config.txt: <the system's
// reason>".
void write_description_records(bool fresh, const std::string& text);

// A colour of the layer calls: red, green, blue (0..255).
arr1<int, 3> rgb_colour(int r, int g, int b);

// Each appends a layer block to config.txt when its file exists (tested by
// the path as given, trailing blanks removed, before normalisation), and then
// normalises the path argument in place.  Returns true when the block was
// written; a missing file leaves the description and the path unchanged.
bool add_grd_layer(std::string& grdfile_path, const std::string& scale_name, float scale_min, float scale_max);
bool add_line_layer(std::string& linefile_path, int line_thick, const arr1<int, 3>& rgb);

// How add_point_layer treats a missing point file: `silent` leaves the layer
// out; `report` (draw_trace_bundles) also prints " CANNOT FIND datfile_path="
// and the path as given, padded with blanks to 256 characters.
enum class missing_point_file { silent, report };
bool add_point_layer(std::string& datfile_path, int symb_type, int symb_size, const arr1<int, 3>& rgb,
                     missing_point_file missing = missing_point_file::silent);

// Appends a label block, always; the text is written as given, without its
// trailing blanks.
void add_label_layer(const std::string& label_name, const arr1<float, 2>& lab_pos, int lab_font, int lab_size,
                     const arr1<int, 3>& rgb);

// One step of create_figure as data: the copy of the installed plotting
// program into the working directory, or the start of that copy.
struct figure_step {
    enum class action { copy, start };
    action what;
    std::string from;  // copy: the installed plotting program
    std::string to;    // copy: the working copy; start: the program started
    std::string text;  // the step in the command form of the operating system
    // start: the description the plotting program reads (empty: config.txt),
    // where its console goes (nullptr: standard output), and its threads
    // (0: as the caller's; else TOMO_THREADS in its environment).
    std::string description;
    std::string* output = nullptr;
    unsigned threads = 0;
};

// Carries out one step and returns its status: for a copy 0 when the whole
// copy is in place (made under the name with ".new" added and renamed),
// for a start the exit status of the plotting program.  The
// default, run_figure_step, copies with std::filesystem and starts the copy
// through the owner of the plotting programs (plotting_programs.hpp: no
// shell, ended with the drawing program); tests put their own runner in figure_runner
// and restore run_figure_step afterwards.
using figure_step_runner = int (*)(const figure_step&);
int run_figure_step(const figure_step& step);
extern figure_step_runner figure_runner;

// The command forms of the plotting program for one operating system.
struct figure_commands {
    std::string installed;  // the installed plotting program, from the working directory
    std::string copy_name;  // its working copy
    std::string copy_text;  // the copy in command form
    std::string start;      // how the working copy is started
};
// "Wind" gives the Windows forms, anything else the Unix forms.
const figure_commands& figure_commands_for(const std::string& os);

// Makes sure that the working copy of the plotting program is whole: a copy
// that is missing, or differs from the installed program in size or content
// (a copy cut short by a full disk, a copy of another build), is copied anew
// under a temporary name and renamed into place.  A copy that fails stops
// the program (the plotting program cannot be started).  The working copy is
// removed when the program ends, also after a stop or a termination signal.
void ensure_working_copy();

// Makes the working copy whole (ensure_working_copy), then runs the copy on
// config.txt and waits for it;
// a non-zero exit status of the plotting program is reported on the console
// with the picture path, counted as a failed picture and returned.
int create_figure();

// The output path of the picture whose description is in hand (as written
// in its header).
const std::string& described_picture();
// Counts a picture that the plotting program did not make and reports it on
// the console as create_figure does.
void report_failed_picture(const std::string& picture, int status);

// The end of a drawing program's figures: deletes config.txt and the working
// copy of the plotting program.  When any picture of the program failed, it
// then stops the program (status 1) with a line that counts them.
void finish_figures();
