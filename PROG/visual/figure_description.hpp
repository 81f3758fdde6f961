// The figure description config.txt: a picture header of 14 records and
// layer blocks to the end of the file.
//
// The description is read by position, record by record.  Captions (records
// that begin with underscores) are passed over without a check; texts and
// paths are whole records with their trailing blanks removed.  Numbers sit in
// fixed fields, but a value too wide for its field is written wider with a
// separating blank, so numbers are read as separated values; only where two
// fields touch (picture size, two integers of 5 columns with no separator)
// are the columns used when the separated read finds too few values.
//
// A fault in the header stops the picture; a fault in a layer block is
// reported and the layer is left out.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace visual {

struct rgb_colour {
    int r = 0, g = 0, b = 0;  // 0..255 each
};

// Colour-filled grid of a Surfer ASCII file, coloured through a scale.
struct grid_layer {
    std::string grid_path;
    std::string scale_path;
    double scale_min = 0.0;  // value at the low end of the scale
    double scale_max = 0.0;  // value at the high end of the scale
};

// Polylines of a BLN file.
struct line_layer {
    std::string path;
    int thickness = 1;  // pixels
    rgb_colour colour;
};

// Symbols at the points of a point list.
struct dots_layer {
    std::string path;
    int symbol = 1;  // 1 circle, 2 square
    int size = 5;    // diameter or side (pixels)
    rgb_colour colour;
};

// A text at a frame position.
struct label_layer {
    std::string text;  // leading blanks kept
    double x = 0.0, y = 0.0;  // left end of the baseline, frame coordinates
    int font = 1;  // 1 sans-serif, 2 serif
    int size = 10;  // points
    rgb_colour colour;
};

using layer = std::variant<grid_layer, line_layer, dots_layer, label_layer>;

struct figure_description {
    int npx = 0, npy = 0;  // picture size (pixels); 0 or less: derive
    double xmin = 0.0, xmax = 1.0;  // frame along X (degrees or km)
    double ymin = 0.0, ymax = 1.0;  // frame along Y (degrees, km or negative depth in km)
    double tick_x = 0.0, tick_y = 0.0;  // tick spacing; 0 or less: no ticks
    std::string picture_path;
    std::string title;
    std::vector<layer> layers;  // in drawing order
    std::vector<std::string> warnings;  // problems met in layer blocks

    // A vertical section: X is distance from 0 along the section and Y is
    // negative depth, so the frame starts at X = 0 and lies at or below Y = 0.
    // A map frame that starts exactly on X = 0 and lies wholly south of the
    // equator is taken as a section too; only its axis labels differ.
    bool is_section() const { return xmin == 0.0 && ymax <= 0.0; }
};

// Reads a description; throws visual_error (file and line named) when the
// file is missing or its header cannot be read.
figure_description read_figure_description(const std::string& path);

}  // namespace visual
