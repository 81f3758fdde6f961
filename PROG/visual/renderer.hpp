// Drawing of a figure description with cairo.
//
// The picture has the pixel size of the description's header.  Inside it the
// plot area keeps the header's width-to-height ratio (which already holds the
// map's shortening of longitude, or the section's equal km scales) and is
// centred in the room left by the margins: the title above, tick labels and,
// for a section, axis titles below and to the left, and the colour bar of the
// first grid layer to the right.  Frame coordinates map linearly onto the plot
// area with Y upward, so the depth of a section (Y = -depth) grows downward.
// Layers are painted in the order listed; the frame, ticks and title last.
#pragma once

#include <cairo.h>

#include <ostream>
#include <vector>

#include "figure_description.hpp"
#include "layer_files.hpp"

namespace visual {

// Where the frame lies in the picture.
struct plot_geometry {
    int width = 0, height = 0;  // picture (pixels)
    int left = 0, top = 0, pw = 0, ph = 0;  // plot area (pixels)
    double fs = 10.0;  // font size of tick labels (pixels)
    bool decorated = true;  // room for axes, labels and title
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // frame

    double px(double x) const { return left + (x - x0) / (x1 - x0) * pw; }
    double py(double y) const { return top + (y1 - y) / (y1 - y0) * ph; }
};

// Strokes the polylines of a line layer (frame coordinates) in the layer's
// thickness and colour with round caps and joins, clipped to the plot area;
// a polyline of one point is a round dot.  On a picture in memory, bands of
// rows (fixed by the picture's size) are drawn by up to `threads` threads (0:
// one per core): the same picture for any number of threads, and the picture
// of one context stroking every line to within one unit of a colour channel.
void draw_lines(cairo_t* cr, const plot_geometry& g, const std::vector<std::vector<frame_point>>& lines,
                const line_layer& style, int threads);

// Draws the figure and writes the picture (PNG, or PDF or SVG when the path
// ends so).  Progress and every layer that is left out go to `log`; throws
// visual_error when the picture cannot be written.
void render_figure(const figure_description& d, std::ostream& log);

}  // namespace visual
