// QuakeML 1.2 event files (the exchange format of seismic catalogues),
// read with the pugixml DOM parser, and the event identifier list
// inidata/event_ids.dat that leads the events of a pick catalogue back to
// the events they were imported from.
//
// Only what a travel-time catalogue needs is read: per event its origin
// (the preferred one, else the first), its magnitude (the preferred one,
// else the first) and its picks and the origin's arrivals.  Element names
// are matched by their local name, whatever namespace prefix they carry.
// Times are ISO 8601 date-times (2024-01-14T14:22:57.074Z; a zone offset
// +hh:mm or -hh:mm is taken into account, no zone is UTC), held as seconds
// since 1970-01-01 00:00:00 UTC in double precision (a resolution of about
// 0.3 microseconds today).
//
// These routines are built into the library tomo_exchange, linked only by
// the programs that read or write the exchange formats; the chain programs
// keep to the standard library.
#pragma once

#include <string>
#include <vector>

// Shared by the readers of the exchange formats: a text that is a finite
// number as a whole (no sign of anything after it), and a file's content
// whole (a missing file stops with " file <path> does not exist").
bool parse_exchange_number(const std::string& s, double& v);
std::string read_exchange_file(const std::string& path);

// A date-time of the ISO 8601 form above: seconds since 1970-01-01 UTC.
// False when the text is not such a date-time or a field is out of range.
bool parse_iso_time(const std::string& text, double& epoch);
// The same time split into whole seconds since 1970 and the fraction of the
// second (0 <= frac < 1), so that a difference of two times is exact to
// the decimals written (a travel time of 10.418 s is 10.418 to 1e-15 s,
// where the difference of two doubles near 1.7e9 s is off by up to 2.4e-7).
bool parse_iso_time(const std::string& text, long long& whole, double& frac);
// The calendar fields of a time (UTC), seconds of the minute rounded to
// whole milliseconds first (so that 59.9996 s carries into the minute).
struct utc_fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
    double sec = 0.0;  // seconds of the minute, a whole number of milliseconds
};
utc_fields utc_of(double epoch);
utc_fields utc_of(long long whole, double frac);
// The time of the calendar fields (UTC); the inverse of utc_of.
double epoch_of(const utc_fields& f);
void split_time_of(const utc_fields& f, long long& whole, double& frac);
// The ISO 8601 text of a time, with 3 decimals and a Z (for writers).
std::string iso_time_text(double epoch);

struct quakeml_pick {
    std::string public_id;
    double time = 0.0;                                // pick time (s since 1970 UTC)
    long long time_whole = 0;                         // the same time split: whole seconds since 1970
    double time_frac = 0.0;                           // and the fraction of the second
    std::string network, station, location, channel;  // waveformID codes ("" when absent)
    std::string phase_hint;                           // "" when absent
    long line = 0;                                    // file line of the <pick> element
};

struct quakeml_arrival {
    std::string pick_id;  // publicID of the pick it refers to
    std::string phase;    // the phase the origin explains the pick by
    bool has_time_residual = false;
    double time_residual = 0.0;  // observed minus computed (s)
    bool has_time_weight = false;
    double time_weight = 1.0;  // weight of the pick time in the origin
    long line = 0;
};

struct quakeml_origin {
    std::string public_id;
    double time = 0.0;                       // origin time (s since 1970 UTC)
    long long time_whole = 0;                // the same time split: whole seconds since 1970
    double time_frac = 0.0;                  // and the fraction of the second
    double latitude = 0.0, longitude = 0.0;  // degrees
    bool has_depth = false;
    double depth = 0.0;  // m below sea level (QuakeML's unit; negative above)
    std::vector<quakeml_arrival> arrivals;
    long line = 0;
};

struct quakeml_event {
    std::string public_id;
    long line = 0;  // file line of the <event> element
    bool has_origin = false;
    quakeml_origin origin;  // the preferred origin, else the first
    bool has_magnitude = false;
    double magnitude = 0.0;      // the preferred magnitude, else the first
    std::string magnitude_type;  // "" when absent
    std::vector<quakeml_pick> picks;
};

struct quakeml_catalogue {
    std::vector<quakeml_event> events;
};

// Reads a QuakeML file whole.  A file that is not well-formed XML, whose root
// element is not <quakeml>, or that holds an element the catalogue needs in
// a form it cannot be read in (an origin without time, latitude or
// longitude, a pick without time or waveformID, an arrival without pickID
// or phase, a value that is not a number or a date-time, an event, origin,
// pick or magnitude without publicID) is a read error naming the file and
// the line.  A preferredOriginID or preferredMagnitudeID that names no
// element of its event is a read error too.  A missing file stops with
// " file <path> does not exist".
quakeml_catalogue read_quakeml(const std::string& path);
// The same from text in memory; name is used in messages.
quakeml_catalogue read_quakeml_text(const std::string& name, const std::string& text);

// inidata/event_ids.dat: one line per event of the area's pick catalogue, in
// its order, "<event number from 1> <identifier of the source event>" (the
// QuakeML event publicID, or the id of the event's header line in the phase
// format).  Identifiers hold no blanks.
std::string event_ids_text(const std::vector<std::string>& ids);
// Reads the list: the numbers must run 1, 2, 3, ... and each line hold one
// identifier; anything else is a read error naming the file and the line.
// A missing file stops with " file <path> does not exist".
std::vector<std::string> read_event_ids(const std::string& path);
