// Short forms of the figure calls for the drawing programs: each fills the
// members of picture_param that the call takes, as the programs have always
// passed them, and calls the figure description writer (figure.hpp).  Also
// the layers of the section traces on a map, shared by the result and the
// test-model profiles.
#pragma once

#include <string>
#include <vector>

#include "platform/arrays.hpp"
#include "figures/figure.hpp"
#include "figures/section.hpp"

class output_set;

// initialize_figure with the picture path, title and frame kind.
void begin_picture(const std::string& path, const std::string& title, int key_1hor_2ver);
// A picture that belongs to the outputs of a run: begin_picture on the
// temporary name of path (its ending kept, so that the plotting program
// writes the same format); draw_picture then runs the plotting program as
// create_figure does and takes the drawn picture into the set as path.  A
// picture the plotting program did not make is left out of the set, so the
// picture of an earlier run stays as it was.
void begin_picture(output_set& out, const std::string& path, const std::string& title, int key_1hor_2ver);
// The same with the map frame about the given centre (initialize_figure).
void begin_picture(output_set& out, const std::string& path, const std::string& title, int key_1hor_2ver,
                   const frame_centre& centre);
int draw_picture(output_set& out);

// Pictures of a set drawn several at once.  While a batch is open,
// draw_picture(out) does not start the plotting program: it gives the
// picture's description a file of its own (config.<n>.txt), holds it and
// returns 0, and the console lines of the program are held too.  draw()
// then runs the plotting program on every held picture, up to
// work_threads() at once, and in the order the pictures were begun prints
// the held console lines with each plotting program's console at its place,
// reports a picture not made (create_figure) and takes each drawn picture
// into the set: the console and the set are those of drawing the pictures
// one after the other, whatever the number of threads.  A batch ended
// without draw() (a stop) prints the held lines and removes the held
// descriptions and pictures.
class picture_batch {
public:
    explicit picture_batch(output_set& out);
    ~picture_batch();
    picture_batch(const picture_batch&) = delete;
    picture_batch& operator=(const picture_batch&) = delete;
    void draw();
};
// The layers; each returns whether its file was there and the layer written.
bool contour_layer(const std::string& grd, const std::string& scale, float scale_min, float scale_max);
bool line_layer(const std::string& bln, int thick, const arr1<int, 3>& rgb);
bool dots_layer(const std::string& dat, int symbol, int size, const arr1<int, 3>& rgb,
                missing_point_file missing = missing_point_file::silent);
// A label in font 1 (Arial).
void text_label(const std::string& text, float x, float y, int size, const arr1<int, 3>& rgb);

// The section traces on a map, per section v = 1.. (marks[v-1], empty for a
// section left out): the trace polyline mark_<ver>.bln (thickness 2, black),
// the mark dots mark_<ver>.dat (circle, 6, black), the labels "<ver> - A" at
// the first mark and "<ver> - B" at the last (size 12), and the distance of
// marks 2 to (count - 2), truncated, in 4 columns (size 10); every label
// shifted by (fshift, tshift) from its mark.
// The trace files are read under the names `out` gives them before its
// commit.
void add_section_traces(const std::vector<std::vector<section_mark>>& marks, float fshift, float tshift,
                        const output_set& out);

// The title of a section picture: head, the section number, "A - ", the
// section number, "B" (" P anomalies, section=3A - 3B").
std::string section_title(const std::string& head, int ver);
