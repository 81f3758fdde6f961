// Event ray files (data/rays<it>.dat): per event a header of x, y (local
// frame, km), depth (km) and pick count, the date line in the catalogue's
// columns, then one line per pick with phase, station, observed time counted
// from the origin time and computed time (s).  The one reader and writer of
// the layout.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

struct ray_pick {
    int ips = 0;        // 1 P, 2 S
    int ist = 0;        // station number (record of data/stat_xy.dat)
    float tobs = 0.0f;  // observed time from the origin time (s)
    float tref = 0.0f;  // computed time (s)
};

struct ray_event {
    float x = 0.0f, y = 0.0f;  // local frame (km)
    float depth = 0.0f;        // km below the sphere
    event_date date;
    std::vector<ray_pick> picks;
    long line = 0;  // file line of the header
};

// Reads a whole event ray file; the end of the file is allowed only where a
// header would begin.  A phase other than 1 or 2, a station number outside
// 1..nst (the stations of data/stat_xy.dat) and a date line out of range are
// refused with the file and the line.  A missing file stops the program
// with " file <path> does not exist" when must_exist, else reads as empty.
std::vector<ray_event> read_event_rays(const std::string& path, int nst, bool must_exist);

// Appends an event's header and date line, and a pick line, in the layout.
void append_event_header(std::string& out, float x, float y, float depth, int npicks, const event_date& date);
void append_ray_pick(std::string& out, int ips, int ist, float tobs, float tref);
