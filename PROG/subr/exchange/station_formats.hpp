// Station lists of the field's exchange formats, read into one record per
// station entry: FDSN StationXML (with the pugixml DOM parser), the FDSN
// text station format (a header line "#Network|Station|Latitude|Longitude|
// Elevation|..." naming the columns, then one "|"-separated line per
// station; the columns are found by their header names, so channel-level
// lists read too) and the station lists of the double-difference location
// tools ("sta lat lon elev", blank-separated, elevation in m; a line of
// three values has no elevation).  The format is recognised from the
// content: a file whose first non-blank character is "<" is StationXML, one
// whose first non-blank line holds a "|" is FDSN text, and any other is a
// station list.  A UTF-8 byte-order mark before the content is passed over.
//
// A station may be listed with epochs: StationXML's startDate and endDate
// of a <Station>, the FDSN text format's StartTime and EndTime columns
// (where its header names them; an empty value leaves that end open).  An
// epoch holds the times from its start up to, not including, its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class station_format { stationxml, fdsn_text, station_list };
// The name of a format for messages and the import report.
const char* station_format_name(station_format f);

struct exchange_station {
    std::string network;                     // network code ("" where the format has none)
    std::string code;                        // station code
    double latitude = 0.0, longitude = 0.0;  // degrees
    bool has_elevation = true;
    double elevation = 0.0;  // m above sea level (0 when the entry has none)
    long line = 0;           // file line of the entry
    // The epoch, in s elapsed since 1970 UTC (exchange/exchange_text.hpp);
    // an end not given is open.
    bool has_start = false, has_end = false;
    double start = 0.0, end = 0.0;
    // The epoch holds the time t (s elapsed since 1970 UTC).
    bool holds(double t) const;
};

// The depths (km, positive down) that a station list holds, as its readers
// check them.
constexpr float station_depth_top = -10.0f, station_depth_bottom = 1000.0f;
// The depth of a station in the station list: its elevation (m, up) as km
// down, -elevation / 1000, in single precision.
float station_depth_km(const exchange_station& s);

struct exchange_station_file {
    station_format format = station_format::station_list;
    std::vector<exchange_station> stations;  // in the order of the file
};

// Reads a station file of any of the three formats.  Malformed content (not
// well-formed XML, another root than <FDSNStationXML>, a <Station> without
// code, <Latitude>, <Longitude> or <Elevation>, a text line with fewer
// columns than the header or a value that is not a number, a header
// without one of the five columns, a list line of other than three or four
// values, a latitude outside -90..90, a longitude outside -360..360, a file
// without any station, a network or station code with a blank, a control
// character or invalid UTF-8, an elevation whose depth -elevation / 1000 lies
// outside -10..1000 km, a start or end of an epoch that is not a date-time,
// an epoch that ends before it starts) is a read error naming the file and
// the line.  Numbers are decimal (exchange/exchange_text.hpp).  A missing
// file stops with " file <path> does not exist"; a name that is not a
// regular file is refused.
exchange_station_file read_station_file(const std::string& path);
exchange_station_file read_station_text(const std::string& name, std::string_view text);
