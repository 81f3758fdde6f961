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

#include <ostream>

#include "figure_description.hpp"

namespace visual {

// Draws the figure and writes the picture (PNG, or PDF or SVG when the path
// ends so).  Progress and every layer that is left out go to `log`; throws
// visual_error when the picture cannot be written.
void render_figure(const figure_description& d, std::ostream& log);

}  // namespace visual
