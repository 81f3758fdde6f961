// QuakeML 1.2 (Basic Event Description) text of an event catalogue, built
// with the pugixml DOM: the writer beside the reader of exchange/quakeml,
// over the same records, so that a file written here reads back through
// read_quakeml into the records it was made from (to the written precision:
// times to the millisecond, the rest as given below).
//
// Per event: its publicID, preferredOriginID and preferredMagnitudeID (the
// magnitude's identifier is the origin's with "/magnitude" added), type
// "earthquake", an optional comment, its one origin (time, latitude,
// longitude, depth in m, methodID, the arrivals), its magnitude when it has
// one, and its picks (time, waveformID with network and station code,
// phaseHint).  Latitude and longitude are written in the shortest text that
// reads back as the same single-precision value, depth to the millimetre,
// magnitude to 0.001, residuals to 0.1 ms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/quakeml.hpp"

struct quakeml_write_info {
    std::string parameters_id;  // publicID of <eventParameters>
    std::string method_id;      // methodID of every origin
    std::string creator;        // creationInfo author of every origin
    std::string version;        // creationInfo version of every origin
    // One comment per event (the same order), "" for none; may be empty.
    std::vector<std::string> event_comments;
};

// The whole file text.  A catalogue that would not give a well-formed
// QuakeML 1.2 document valid against its schema is refused before any text
// is made (a stop, status 1, naming the event and the value): every
// publicID and every identifier referred to must be a resource identifier
// (see quakeml_resource_id) and no publicID may be given twice; every text
// must be valid UTF-8 without control characters; times, positions and
// numbers must be finite.
std::string quakeml_text(const quakeml_catalogue& c, const quakeml_write_info& info);

// True when the text is a QuakeML resource identifier of the form
// smi:<authority>/<resource> or quakeml:<authority>/<resource>, in the
// ASCII characters the schema's pattern allows: the authority a letter or
// digit and two or more of A-Z a-z 0-9 - . * ( ) _ ~ ', the resource one
// of those and then any of them or of + ? = , ; # / &.
bool quakeml_resource_id(std::string_view id);
