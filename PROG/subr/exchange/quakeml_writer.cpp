/*
 * Turns an event catalogue into QuakeML 1.2 text in two passes over the same records. The first
 * checks identifiers, texts and numbers and stops the program at the first fault, so the second
 * starts only on a catalogue that passed. The second builds a pugixml tree, event by event, and
 * saves it to a string. Identifiers of arrivals and magnitudes are not in the records: both passes
 * derive them from the origin's or event's publicID, and the two derivations must stay the same,
 * or the ids tested for duplicates are not the ids written.
 */
#include "exchange/quakeml_writer.hpp"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "exchange/exchange_text.hpp"
#include "io/console.hpp"
#include "io/program_end.hpp"

namespace {

bool authority_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("-.*()_~'", c) != nullptr;
}

bool resource_char(char c) { return authority_char(c) || std::strchr("+?=,;#/&", c) != nullptr; }

// The checks of a catalogue before it is written: the first fault stops.
class write_check {
public:
    explicit write_check(std::string where) : where_(std::move(where)) {}
    // Names the element that later refusals are reported under; call it before the checks of each
    // event. The ids seen so far are kept, since a publicID must be unique across events too.
    void at(std::string where) { where_ = std::move(where); }
    // An identifier referred to.
    void reference(const char* what, const std::string& id) const {
        if (!quakeml_resource_id(id))
            refuse(std::string(what) + " \"" + shown(id) +
                   "\" is not a QuakeML resource identifier (smi:<authority>/<resource>)");
    }
    // A publicID: a resource identifier that no other element has.
    void public_id(const char* what, const std::string& id) {
        // Form comes first, so a malformed identifier is reported as such even when it is also a
        // duplicate. insert() then gives false in .second when the id is already in the set.
        reference(what, id);
        if (!ids_.insert(id).second) refuse(std::string(what) + " \"" + id + "\" is given to a second element");
    }
    void text(const char* what, const std::string& t) const {
        const std::string why = text_fault(t);
        if (!why.empty()) refuse(std::string(what) + " \"" + shown(t) + "\" cannot stand in XML: " + why);
    }
    void finite(const char* what, double v) const {
        if (!std::isfinite(v)) refuse(std::string(what) + " is not a finite number");
    }

private:
    // The text with bytes that cannot be shown written as \xHH.
    static std::string shown(const std::string& t) {
        std::string out;
        // unsigned char keeps a byte of 0x80 or more positive; as a negative char it would be
        // widened and print as FFFFFFC3. The letter é, bytes C3 A9, comes out as \xC3\xA9.
        for (unsigned char c : t) {
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", c);
                out += b;
            }
        }
        return out;
    }
    [[noreturn]] void refuse(const std::string& what) const {
        stop_program(" QuakeML not written: " + where_ + ": " + what +
                     "; a file that is not valid QuakeML 1.2 is not written");
    }
    std::string where_;
    std::set<std::string> ids_;
};

// Visits the elements in the same nesting as quakeml_text, which calls it before building
// anything. A new element or value written there needs its check added here.
void check_catalogue(const quakeml_catalogue& c, const quakeml_write_info& info) {
    write_check w("the event parameters");
    w.public_id("publicID", info.parameters_id);
    w.reference("methodID", info.method_id);
    w.text("author", info.creator);
    w.text("version", info.version);
    for (size_t i = 0; i < c.events.size(); ++i) {
        const quakeml_event& e = c.events[i];
        w.at("event " + std::to_string(i + 1));
        w.public_id("publicID", e.public_id);
        if (i < info.event_comments.size()) w.text("comment", info.event_comments[i]);
        if (e.has_origin) {
            const quakeml_origin& o = e.origin;
            w.public_id("origin publicID", o.public_id);
            w.finite("origin time", o.time);
            w.finite("latitude", o.latitude);
            w.finite("longitude", o.longitude);
            if (o.has_depth) w.finite("depth", o.depth);
            for (size_t k = 0; k < o.arrivals.size(); ++k) {
                const quakeml_arrival& a = o.arrivals[k];
                // Derived as in quakeml_text: the first arrival of smi:local/o1 becomes
                // smi:local/o1/arrival/1. Entering it in the set catches a clash with an
                // identifier given elsewhere.
                w.public_id("arrival publicID", o.public_id + "/arrival/" + std::to_string(k + 1));
                // Only a reference: put through public_id, it would clash with the pick that owns
                // it.
                w.reference("arrival pickID", a.pick_id);
                w.text("arrival phase", a.phase);
                if (a.has_time_residual) w.finite("time residual", a.time_residual);
                if (a.has_time_weight) w.finite("time weight", a.time_weight);
            }
        }
        if (e.has_magnitude) {
            w.public_id("magnitude publicID", (e.has_origin ? e.origin.public_id : e.public_id) + "/magnitude");
            w.finite("magnitude", e.magnitude);
            w.text("magnitude type", e.magnitude_type);
        }
        for (const quakeml_pick& p : e.picks) {
            w.public_id("pick publicID", p.public_id);
            w.finite("pick time", p.time);
            for (const std::string* t : {&p.network, &p.station, &p.location, &p.channel, &p.phase_hint})
                w.text("waveform code or phase hint", *t);
        }
    }
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// <name><value>text</value></name>
void add_value(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).append_child("value").text().set(text.c_str());
}

void add_text(pugi::xml_node parent, const char* name, const std::string& text) {
    // pugixml copies the text into its tree and escapes characters such as & and < on saving, so
    // callers pass it unescaped.
    parent.append_child(name).text().set(text.c_str());
}

}  // namespace

// Locates the prefix, then the first slash after it, and tests the two parts separately. For
// smi:local/ev1, i is 4 and slash 9, giving the authority local and the resource ev1. smi:ab/x
// fails because its authority has two characters.
bool quakeml_resource_id(std::string_view id) {
    size_t i = 0;
    if (id.substr(0, 4) == "smi:")
        i = 4;
    else if (id.substr(0, 8) == "quakeml:")
        i = 8;
    else
        return false;
    // Only the first slash divides; later ones belong to the resource, where resource_char allows
    // them. The length test also makes id[i] below a valid index.
    const size_t slash = id.find('/', i);
    if (slash == std::string_view::npos || slash - i < 3) return false;
    const char first = id[i];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9')))
        return false;
    for (size_t k = i; k < slash; ++k)
        if (!authority_char(id[k])) return false;
    // The resource may not be empty, and its first character comes from the narrower set, so
    // smi:local//x is refused.
    if (slash + 1 >= id.size() || !authority_char(id[slash + 1])) return false;
    for (size_t k = slash + 2; k < id.size(); ++k)
        if (!resource_char(id[k])) return false;
    return true;
}

std::string quakeml_text(const quakeml_catalogue& c, const quakeml_write_info& info) {
    check_catalogue(c, info);
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("q:quakeml");
    // Only the root carries the q prefix. The elements below it have none and so fall in the
    // default namespace declared by xmlns.
    root.append_attribute("xmlns:q") = "http://quakeml.org/xmlns/quakeml/1.2";
    root.append_attribute("xmlns") = "http://quakeml.org/xmlns/bed/1.2";
    pugi::xml_node params = root.append_child("eventParameters");
    params.append_attribute("publicID") = info.parameters_id.c_str();

    for (size_t i = 0; i < c.events.size(); ++i) {
        const quakeml_event& e = c.events[i];
        pugi::xml_node ev = params.append_child("event");
        ev.append_attribute("publicID") = e.public_id.c_str();
        // Made from the origin's identifier: the event's may be a source
        // catalogue's, whose name space is not ours to add to.
        const std::string magnitude_id = (e.has_origin ? e.origin.public_id : e.public_id) + "/magnitude";
        if (e.has_origin) add_text(ev, "preferredOriginID", e.origin.public_id);
        if (e.has_magnitude) add_text(ev, "preferredMagnitudeID", magnitude_id);
        add_text(ev, "type", "earthquake");
        if (i < info.event_comments.size() && !info.event_comments[i].empty())
            add_text(ev.append_child("comment"), "text", info.event_comments[i]);

        if (e.has_origin) {
            const quakeml_origin& o = e.origin;
            pugi::xml_node org = ev.append_child("origin");
            org.append_attribute("publicID") = o.public_id.c_str();
            // Written from time alone; time_whole and time_frac are not used, so whoever fills the
            // record must set time.
            add_value(org, "time", iso_time_text(o.time));
            // Between 32 and 64 degrees neighbouring floats are 2^-18, about 0.000004 degrees,
            // apart; finer digits of the double are lost here.
            add_value(org, "latitude", free_real(static_cast<float>(o.latitude)));
            add_value(org, "longitude", free_real(static_cast<float>(o.longitude)));
            // Left out when unknown, since a written 0 would read back as a depth at sea level.
            if (o.has_depth) add_value(org, "depth", fixed(o.depth, 3));
            add_text(org, "methodID", info.method_id);
            pugi::xml_node quality = org.append_child("quality");
            add_text(quality, "associatedPhaseCount", std::to_string(o.arrivals.size()));
            add_text(quality, "usedPhaseCount", std::to_string(o.arrivals.size()));
            add_text(org, "evaluationMode", "automatic");
            pugi::xml_node created = org.append_child("creationInfo");
            add_text(created, "author", info.creator);
            add_text(created, "version", info.version);
            for (size_t k = 0; k < o.arrivals.size(); ++k) {
                const quakeml_arrival& a = o.arrivals[k];
                pugi::xml_node arr = org.append_child("arrival");
                arr.append_attribute("publicID") = (o.public_id + "/arrival/" + std::to_string(k + 1)).c_str();
                add_text(arr, "pickID", a.pick_id);
                add_text(arr, "phase", a.phase);
                // The flag, not the value, decides: a residual of exactly zero is written as
                // 0.0000, a missing one not at all.
                if (a.has_time_residual) add_text(arr, "timeResidual", fixed(a.time_residual, 4));
                if (a.has_time_weight) add_text(arr, "timeWeight", fixed(a.time_weight, 4));
            }
        }
        if (e.has_magnitude) {
            pugi::xml_node mag = ev.append_child("magnitude");
            mag.append_attribute("publicID") = magnitude_id.c_str();
            add_value(mag, "mag", fixed(e.magnitude, 3));
            if (!e.magnitude_type.empty()) add_text(mag, "type", e.magnitude_type);
            if (e.has_origin) add_text(mag, "originID", e.origin.public_id);
        }
        for (const quakeml_pick& p : e.picks) {
            pugi::xml_node pk = ev.append_child("pick");
            pk.append_attribute("publicID") = p.public_id.c_str();
            add_value(pk, "time", iso_time_text(p.time));
            pugi::xml_node wf = pk.append_child("waveformID");
            // Network and station codes are written even when empty, because the schema requires
            // both attributes; the other two are optional.
            wf.append_attribute("networkCode") = p.network.c_str();
            wf.append_attribute("stationCode") = p.station.c_str();
            if (!p.location.empty()) wf.append_attribute("locationCode") = p.location.c_str();
            if (!p.channel.empty()) wf.append_attribute("channelCode") = p.channel.c_str();
            if (!p.phase_hint.empty()) add_text(pk, "phaseHint", p.phase_hint);
        }
    }
    std::ostringstream os;
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    return os.str();
}
