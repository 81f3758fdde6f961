// Surfer ASCII grids ("DSAA") as the drawing programs write them: the tag,
// the node counts, the x range, the y range, a value-range record, then one
// record per row from the lowest y up, each with its values from the lowest
// x.  Records 2 on are blank-separated, each beginning with a blank.  The
// value-range record is not the range of the values: the programs write the
// no-data convention of the plotting program there (-999 999 for maps,
// -9999 999 for sections), as integers.
#pragma once

#include <string>
#include <vector>

struct surfer_grid {
    int nx = 0, ny = 0;
    float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
    int vlow = 0, vhigh = 0;   // the value-range record
    std::vector<float> v;      // row by row from the lowest y: index (iy-1)*nx + ix-1
};

// The text of a grid.  The x and y ranges are written as given, each value
// in its shortest form (an x range from 0 is written as the integer 0).
std::string surfer_grid_text(const surfer_grid& g);
void write_surfer_grid(const std::string& path, const surfer_grid& g);

// Reads a grid written by write_surfer_grid; a missing file stops the
// program as a missing input, anything unreadable is a read error.
surfer_grid read_surfer_grid(const std::string& path);
