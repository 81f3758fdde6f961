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

#include "figures/sections.hpp"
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

// Writes the layer files and draws the section pictures, then the map.  The
// caller ends its figures with finish_figures() (figure.hpp).  Sets
// visual_param.dist to each section's length before its picture.
void draw_location_figures(const location_figure_job& job);
