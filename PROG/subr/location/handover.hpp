// Location hand-over files beside the event ray files (event_rays.hpp): the
// stations in the local frame (data/stat_xy.dat: x, y, depth per station, in
// the order of the input station list, so the record number is the station
// number) and the source lists (longitude, latitude, depth per event:
// data/srce_old.dat, the located positions of the preliminary location, the
// relocated sources of each iteration).  Free-format records read back to
// the same single-precision values.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

// Fills station_coord (location.hpp) from a station list, in list order:
// geographic stations (longitude, latitude) through sfdec at depth 0 about
// the area centre, stations given in km taken unchanged; the depth is
// stored as listed.
void set_station_coord(const std::vector<station>& list, bool geographic);

// The text of data/stat_xy.dat for the stations of station_coord.
std::string stat_xy_text();

// One record of a source list.
struct source_position {
    float fi = 0.0f, tet = 0.0f;  // longitude, latitude (degrees)
    float z = 0.0f;               // depth or frame z, as the writer put it (km)
};

// Appends one source-list record.
void append_source(std::string& out, float fi, float tet, float z);

// Reads a source list whole: three values per record up to the end of the
// file.  A missing file reads as an empty list (it is not created).
std::vector<source_position> read_source_list(const std::string& path);
