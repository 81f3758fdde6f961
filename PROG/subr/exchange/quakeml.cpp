/*
 * Reads events with their origin, magnitude and picks from QuakeML text, and writes and reads the
 * numbered list of event identifiers. The XML is parsed once into a document, and a small reader
 * walks its nodes and copies what is needed into plain structures. The identifiers are checked
 * over the whole file before any event is built, because preferred origins and magnitudes are
 * found by them. Content that is required and absent, or present and malformed, stops the reading
 * at the element concerned; optional content that is absent is recorded by a flag or left empty.
 */
#include "exchange/quakeml.hpp"

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "exchange/xml_document.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

// Holds only a reference to the document, so it must not outlive it. The nodes handed to its
// methods must belong to that document, since line and fail look up their place there.
struct reader {
    const xml_document& doc;

    long line(const pugi::xml_node& n) const { return doc.line(n); }

    // Does not return, which lets the methods below use a value right after its check without
    // another branch.
    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) const { doc.fail(n, what); }

    // A missing attribute reads as an empty string in pugixml, so it fails the same test as an
    // empty or blank one.
    std::string public_id(const pugi::xml_node& n) const {
        const std::string id = trimmed_value(n.attribute("publicID").value());
        if (id.empty()) fail(n, std::string("<") + local_name(n) + "> without publicID");
        const std::string why = identifier_fault(id);
        if (!why.empty()) fail(n, std::string("the publicID of <") + local_name(n) + "> is no identifier: " + why);
        return id;
    }

    // Every publicID of an event, origin, magnitude and pick names one
    // element of the file: an arrival's pickID or a preferred identifier
    // could not say which of two it means.
    void check_unique_ids(const pugi::xml_node& root) const {
        // One map for all kinds of element, so a pick that has the identifier of an origin is
        // refused as well.
        std::map<std::string, long> seen;
        auto take = [&](const pugi::xml_node& n) {
            const std::string id = public_id(n);
            const auto [it, fresh] = seen.emplace(id, line(n));
            if (!fresh)
                fail(n, std::string("the publicID \"") + id + "\" of <" + local_name(n) + "> was given at line " +
                            std::to_string(it->second) + " already");
        };
        for (const pugi::xml_node& ep : children(root, "eventParameters"))
            for (const pugi::xml_node& e : children(ep, "event")) {
                take(e);
                // Every origin and magnitude is visited, also those that event() will not choose,
                // so a missing or repeated identifier in one of them stops the reading.
                for (const char* kind : {"origin", "magnitude", "pick"})
                    for (const pugi::xml_node& n : children(e, kind)) take(n);
            }
    }

    // The text of a simple element, or of the <value> of a quantity
    // (<latitude><value>..</value></latitude>).
    bool text_of(const pugi::xml_node& parent, const char* name, bool quantity, std::string& s,
                 pugi::xml_node& where) const {
        // Returns false, with s and where untouched, when the element is absent. An element that
        // is there but empty gives true and an empty s, so callers that need content test for that
        // too.
        pugi::xml_node n = child_named(parent, name);
        if (!n) return false;
        where = n;
        // A quantity without its <value> is an error even when the quantity itself is optional.
        // From here "where" is the inner element, so messages point at the value.
        if (quantity) {
            pugi::xml_node v = child_named(n, "value");
            if (!v) fail(n, std::string("<") + name + "> without <value>");
            where = v;
            n = v;
        }
        s = trimmed_value(n.child_value());
        return true;
    }

    // Absence is an error only when required, and otherwise leaves v at the caller's default. Text
    // that is present but no number always stops, so a misspelt optional depth is not mistaken for
    // a missing one.
    bool number(const pugi::xml_node& parent, const char* name, bool quantity, double& v, bool required) const {
        std::string s;
        pugi::xml_node where;
        if (!text_of(parent, name, quantity, s, where)) {
            if (required) fail(parent, std::string("<") + local_name(parent) + "> without <" + name + ">");
            return false;
        }
        if (!parse_exchange_number(s, v)) fail(where, std::string("<") + name + "> \"" + s + "\" is not a number");
        return true;
    }

    // Gives the time twice: the returned double for ordinary use, and the whole seconds and
    // fraction for differences that must keep the written decimals.
    double time(const pugi::xml_node& parent, long long& whole, double& frac) const {
        std::string s;
        pugi::xml_node where;
        if (!text_of(parent, "time", true, s, where))
            fail(parent, std::string("<") + local_name(parent) + "> without <time>");
        std::string why;
        if (!parse_iso_time(s, whole, frac, &why)) fail(where, "time \"" + s + "\" " + why);
        return static_cast<double>(whole) + frac;
    }

    // Called only for the origin that event() has chosen, so the times, coordinates and arrivals
    // of the others are not examined.
    quakeml_origin origin(const pugi::xml_node& o) const {
        quakeml_origin r;
        r.public_id = public_id(o);
        r.line = line(o);
        r.time = time(o, r.time_whole, r.time_frac);
        number(o, "latitude", true, r.latitude, true);
        number(o, "longitude", true, r.longitude, true);
        if (!(std::fabs(r.latitude) <= 90.0)) fail(o, "latitude outside -90..90 degrees");
        if (!(std::fabs(r.longitude) <= 360.0)) fail(o, "longitude outside -360..360 degrees");
        r.has_depth = number(o, "depth", true, r.depth, false);
        for (const pugi::xml_node& a : children(o, "arrival")) {
            quakeml_arrival x;
            x.line = line(a);
            pugi::xml_node where;
            // An absent element and an empty one are treated alike: an arrival that names no pick
            // cannot be joined to one.
            if (!text_of(a, "pickID", false, x.pick_id, where) || x.pick_id.empty())
                fail(a, "<arrival> without <pickID>");
            if (!text_of(a, "phase", false, x.phase, where) || x.phase.empty()) fail(a, "<arrival> without <phase>");
            x.has_time_residual = number(a, "timeResidual", false, x.time_residual, false);
            // The flag keeps a missing weight apart from a given weight of 0; from_quakeml relies
            // on it to use 1 for the first and 0 for the second.
            x.has_time_weight = number(a, "timeWeight", false, x.time_weight, false);
            r.arrivals.push_back(x);
        }
        return r;
    }

    quakeml_pick pick(const pugi::xml_node& p) const {
        quakeml_pick r;
        r.public_id = public_id(p);
        r.line = line(p);
        r.time = time(p, r.time_whole, r.time_frac);
        const pugi::xml_node w = child_named(p, "waveformID");
        if (!w) fail(p, "<pick> without <waveformID>");
        // Attributes that are absent become empty strings. Only the station code is required,
        // because without it the pick could not be placed.
        r.network = trimmed_value(w.attribute("networkCode").value());
        r.station = trimmed_value(w.attribute("stationCode").value());
        r.location = trimmed_value(w.attribute("locationCode").value());
        r.channel = trimmed_value(w.attribute("channelCode").value());
        if (r.station.empty()) fail(w, "<waveformID> without stationCode");
        pugi::xml_node where;
        // The result is not tested: the hint is optional, and without it phase_hint stays as it
        // was set up.
        text_of(p, "phaseHint", false, r.phase_hint, where);
        return r;
    }

    // Chooses one origin and one magnitude, the preferred one if named, else the first in the
    // file, and takes all picks. An event with neither is still returned, with the flags telling
    // so.
    quakeml_event event(const pugi::xml_node& e) const {
        quakeml_event r;
        r.public_id = public_id(e);
        r.line = line(e);
        const std::vector<pugi::xml_node> origins = children(e, "origin");
        std::string pref;
        pugi::xml_node where;
        // An empty preferredOriginID counts as none given and falls to the first origin. One that
        // names no origin of this event is an error, since taking another silently would change
        // the location.
        if (text_of(e, "preferredOriginID", false, pref, where) && !pref.empty()) {
            pugi::xml_node chosen;
            // At most one origin can match, because check_unique_ids has run before.
            for (const pugi::xml_node& o : origins)
                if (public_id(o) == pref) chosen = o;
            if (!chosen) fail(where, "preferredOriginID \"" + pref + "\" names no origin of the event");
            r.origin = origin(chosen);
            r.has_origin = true;
        } else if (!origins.empty()) {
            r.origin = origin(origins.front());
            r.has_origin = true;
        }
        const std::vector<pugi::xml_node> mags = children(e, "magnitude");
        pugi::xml_node mag;
        // pref may still hold the origin's identifier here, but it is read only after text_of has
        // returned true and so overwritten it.
        if (text_of(e, "preferredMagnitudeID", false, pref, where) && !pref.empty()) {
            for (const pugi::xml_node& m : mags)
                if (public_id(m) == pref) mag = m;
            if (!mag) fail(where, "preferredMagnitudeID \"" + pref + "\" names no magnitude of the event");
        } else if (!mags.empty()) {
            mag = mags.front();
        }
        if (mag) {
            public_id(mag);
            number(mag, "mag", true, r.magnitude, true);
            r.has_magnitude = true;
            text_of(mag, "type", false, r.magnitude_type, where);
        }
        for (const pugi::xml_node& p : children(e, "pick")) r.picks.push_back(pick(p));
        return r;
    }
};

}  // namespace

// The document is made first and must live until the events are built, as all nodes refer to it.
// The root is checked before the identifiers, so another kind of XML is reported as such. A file
// without events gives an empty catalogue.
quakeml_catalogue read_quakeml_text(const std::string& name, const std::string& text) {
    const xml_document doc(name, text);
    const pugi::xml_node root = doc.root();
    const reader rd{doc};
    if (std::strcmp(local_name(root), "quakeml") != 0)
        rd.fail(root, std::string("root element <") + root.name() + "> where <quakeml> was expected");
    rd.check_unique_ids(root);
    quakeml_catalogue cat;
    for (const pugi::xml_node& ep : children(root, "eventParameters"))
        for (const pugi::xml_node& e : children(ep, "event")) cat.events.push_back(rd.event(e));
    return cat;
}

quakeml_catalogue read_quakeml(const std::string& path) { return read_quakeml_text(path, read_exchange_file(path)); }

// One line per identifier, numbered from 1: the identifiers "a" and "b" give "1 a" and "2 b". This
// is the form that read_event_ids checks.
std::string event_ids_text(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += std::to_string(i + 1) + " " + ids[i] + "\n";
    return out;
}

// Reads the list back strictly, so that position i of the result belongs to event i + 1. A gap, a
// repeat or a wrong number stops the reading, as it would tie the later identifiers to the wrong
// events.
std::vector<std::string> read_event_ids(const std::string& path) {
    text_file f = text_file::open_required(path);
    std::vector<std::string> ids;
    std::map<std::string, long> first_line;
    for (size_t i = 0; i < f.nrecords(); ++i) {
        const long line = static_cast<long>(i) + 1;
        std::istringstream is(f.record(i));
        std::string num, id, extra;
        // Fails only on a record without any word. If the rest is blank as well the list ends
        // here; otherwise the error names the first blank line, not the text after it.
        if (!(is >> num)) {
            // Blank lines may end the file, but never stand between events.
            for (size_t k = i + 1; k < f.nrecords(); ++k)
                if (f.record(k).find_first_not_of(" \t") != std::string::npos)
                    read_error(path, line, "an empty line where an event number and its identifier were expected");
            break;
        }
        const std::string want = std::to_string(ids.size() + 1);
        // Compared as text, so "01" or "1.0" is refused where "1" is expected.
        if (num != want) read_error(path, line, "event number \"" + num + "\" where " + want + " was expected");
        if (!(is >> id)) read_error(path, line, "event " + want + " without an identifier");
        // An identifier holds no blanks, so a further word means that the line is not of this
        // form.
        if (is >> extra) read_error(path, line, "more than one identifier after event number " + want);
        const std::string why = identifier_fault(id);
        if (!why.empty()) read_error(path, line, "the identifier of event " + want + " is no identifier: " + why);
        // emplace keeps the first line on a repeat, which the message then names.
        const auto [at, fresh] = first_line.emplace(id, line);
        if (!fresh)
            read_error(path, line,
                       "the identifier " + id + " of event " + want + " was given at line " +
                           std::to_string(at->second) + " already");
        ids.push_back(id);
    }
    return ids;
}
