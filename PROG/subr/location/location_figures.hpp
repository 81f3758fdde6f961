// Location figures: one vertical-section picture per profile of the VERTICAL
// block and one map picture of the located sources, the stations and the
// section marks.  Layer files go to ../../TMP_files/loc/, pictures to
// ../../PICS/<ar>/<md>/LOC/.  A point (x, y) of the local frame has, on the
// section from A to B, the along-section distance s from A and the offset q,
// positive to the left of the direction A to B (km); it lies in the section
// band when |q| < dist_from_sec_event.
#pragma once

#include <string>
#include <vector>

#include "figures/section.hpp"

class output_set;

// Marks every dsmark km from A (s = 0, dsmark, 2 dsmark, ... while s <= dist)
// at their geographic positions (with geographic false, at their x and y),
// then B (fib, tetb) at dist as the last mark.  dsmark must be positive
// (read_param refuses anything else).
std::vector<section_mark> section_marks(const section_geometry& g, float fib, float tetb, float dsmark,
                                        bool geographic = true);

// Two-character section number of file names and labels: " 3", "12".
std::string section_digits(int v);

// Surface line of a section as a BLN polyline text: int(dist / dxsec) + 1
// points evenly spread from A to B (at least two), each s and the negated
// surface depth h_lim there; with frame_z the surface depth is first turned
// into frame z (flat_sph with key_flat1).
std::string surface_line_text(const section_geometry& g, float dxsec, bool frame_z);
#include "geometry/frame.hpp"

// What the program drawing the figures supplies.
struct location_figure_job {
    std::string ar, md;              // area and model (8 characters each)
    char it = '0';                   // iteration digit of the names
    std::string located_path;        // source list of the located positions
    std::string start_path;          // source list of the starting positions
    std::string section_shift_stem;  // name of the section segment files before <ver>
    bool depths_to_frame_z = false;  // depths of sources, stations, surface turned into frame z
    bool synthetic = false;          // segments from start to located positions drawn
    // Area given in km (key_ft1_xy2 = 2): the section ends are x and y of the
    // local frame, and the marks and the whole map are drawn in km about a
    // centre at 0 (stations from data/stat_xy.dat).  Otherwise the ends and
    // the map are longitude and latitude.
    bool km_frame = false;
    // Both source lists hold longitude and latitude, taken into the local
    // frame about `center`; a start list written about another centre (the
    // area centre, where the program has set `center` to 0) names it here.
    bool start_centre_given = false;
    frame_centre start_centre;
    // Titles: a section's is head + <ver> + tail.
    std::string section_title_head, section_title_tail, map_title;
    // Prints " Vertical:" with the section and its picture size before each
    // section picture.
    bool print_section_line = false;
};

// Writes the layer files into out and draws the section pictures, then the
// map, each under a temporary name taken into out once drawn; a picture the
// plotting program did not make stays out.  The source lists and the station
// files are read as out holds them (outputs of this run not yet committed).
// The caller commits out, then ends its figures with finish_figures()
// (figure.hpp).  Sets visual_param.dist to each section's length before its
// picture.
void draw_location_figures(const location_figure_job& job, output_set& out);

// The map layer of the location pictures that draw_coverage names as a
// layer of its own pictures: TMP_files/loc/stat_hor.dat, one line per
// station (longitude, latitude of inidata/stat_ft.dat, or x, y of
// data/stat_xy.dat for an area in km).  TMP_files is shared by every data
// set of the work tree, so a program checks that a layer it names is its
// data set's before it draws anything: the same number of points, each where the data set's
// point lies within map_layer_tolerance.  A missing layer is left to the
// drawing, as before; one that does not belong is refused
// (refuse_foreign_scratch) naming the location stage that remakes it.
//
// The layers are written in the shortest text that reads back as the same
// single-precision value, so the points agree exactly; 1e-4 degree (about
// 10 m) or 1e-4 km only forgives a rounding, while another data set's
// stations lie elsewhere.
constexpr float map_layer_tolerance = 1.0e-4f;  // degrees, or km for an area in km
struct run_context;
void require_own_station_layer(const run_context& rc, bool geographic);
