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
// elapsed since 1970-01-01 00:00:00 UTC, leap seconds counted
// (exchange/exchange_text.hpp), in double precision (a resolution of about
// 0.3 microseconds today).
//
// These routines are built into the library tomo_exchange, linked only by
// the programs that read or write the exchange formats; the chain programs
// keep to the standard library.
#pragma once

#include <string>
#include <vector>

#include "exchange/exchange_text.hpp"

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
// the line.  So are a publicID of an event, origin, magnitude or pick that
// holds a blank or a control character or is given to two of them, and a
// preferredOriginID or preferredMagnitudeID that names no element of its
// event.  A missing file stops with " file <path> does not exist"; a name
// that is not a regular file is refused (exchange/exchange_text.hpp).
quakeml_catalogue read_quakeml(const std::string& path);
// The same from text in memory; name is used in messages.
quakeml_catalogue read_quakeml_text(const std::string& name, const std::string& text);

// inidata/event_ids.dat: one line per event of the area's pick catalogue, in
// its order, "<event number from 1> <identifier of the source event>" (the
// QuakeML event publicID, or the id of the event's header line in the phase
// format).  Identifiers hold no blanks.
std::string event_ids_text(const std::vector<std::string>& ids);
// Reads the list: the numbers must run 1, 2, 3, ... and each line hold one
// identifier (valid UTF-8 without control characters) that no earlier line
// holds; anything else is a read error naming the file and the line.
// A missing file stops with " file <path> does not exist".
std::vector<std::string> read_event_ids(const std::string& path);
