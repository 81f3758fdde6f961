// Stations in the local frame and source lists of the location hand-over.
#include "location/handover.hpp"

#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "location/location.hpp"
#include "io/params.hpp"
#include "io/text_io.hpp"

// Replaces the whole shared station_coord, so numbering restarts at 1; with geographic set, center
// must already hold the area centre.
void set_station_coord(const std::vector<station>& list, bool geographic) {
    station_coord.clear();
    for (const station& s : list) {
        float x = s.fi, y = s.tet;
        if (geographic) {
            float z;
            sfdec(s.fi, s.tet, 0.0f, x, y, z, center.fi0, center.tet0);
        }
        // The z that sfdec returns is dropped, so a station's height does not enter its x and y.
        station_coord.add(x, y, s.z);
    }
}

// Counts from 1 because the accessors subtract 1 themselves; no stations give an empty text.
std::string stat_xy_text() {
    std::string out;
    for (int i = 1; i <= station_coord.nstat; ++i) {
        out += free_line(station_coord.x(i), station_coord.y(i), station_coord.z(i));
        out += '\n';
    }
    return out;
}

void append_source(std::string& out, float fi, float tet, float z) {
    out += free_line(fi, tet, z);
    out += '\n';
}

// Tests for remaining blanks before each record, so blank lines at the end add no zero-filled
// source.
std::vector<source_position> read_source_list(const std::string& path) {
    text_file f = text_file::load(path);
    std::vector<source_position> list;
    while (!f.only_blank_left()) {
        source_position p;
        f.read(p.fi, p.tet, p.z);
        list.push_back(p);
    }
    return list;
}
