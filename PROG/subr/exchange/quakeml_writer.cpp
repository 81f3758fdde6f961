#include "exchange/quakeml_writer.hpp"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>

#include "io/console.hpp"

namespace {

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
    parent.append_child(name).text().set(text.c_str());
}

}  // namespace

std::string quakeml_text(const quakeml_catalogue& c, const quakeml_write_info& info) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("q:quakeml");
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
            add_value(org, "time", iso_time_text(o.time));
            add_value(org, "latitude", free_real(static_cast<float>(o.latitude)));
            add_value(org, "longitude", free_real(static_cast<float>(o.longitude)));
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
