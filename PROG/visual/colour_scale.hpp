// Colour scales: colours at positions 0..1 with linear interpolation in
// red, green and blue between them.  The file format is described in
// COMMON/scales_scl/README.
#pragma once

#include <string>
#include <vector>

namespace visual {

struct colour_stop {
    double t = 0.0;  // position on the scale, 0 low end, 1 high end
    double r = 0.0, g = 0.0, b = 0.0;  // 0..255
};

struct scale_colour {
    double r = 0.0, g = 0.0, b = 0.0;  // 0..255, not rounded
};

class colour_scale {
public:
    explicit colour_scale(std::vector<colour_stop> stops) : stops_(std::move(stops)) {}

    // Black to white: used when a scale file cannot be used.
    static colour_scale grey_ramp();

    // Colour at position t; t outside 0..1 takes the colour of the nearer end,
    // and a non-finite t the colour of the middle.
    scale_colour at(double t) const;

    const std::vector<colour_stop>& stops() const { return stops_; }

private:
    std::vector<colour_stop> stops_;  // ascending t, first 0, last 1
};

// Reads a scale file.  When the file is missing, its name breaks the naming
// rule or a record is faulty, `problem` receives the message (file and line
// named) and the grey ramp is returned.
colour_scale read_colour_scale(const std::string& path, std::string& problem);

// Position of value v on a scale that runs from vmin to vmax; the middle
// when the range is empty.
double scale_position(double v, double vmin, double vmax);

}  // namespace visual
