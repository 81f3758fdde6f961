// The pick files of the exchange formats: QuakeML and the phase format read
// as import_picks reads them, the import's rules applied, and the pick
// catalogue it would write read back by the chain's own reader; a QuakeML
// catalogue written by the QuakeML writer and read back; the event
// identifier list.
//
// Input: a selector byte (low two bits: 0 the pick file and the rules, 1 the
// same keeping picks of weight 0, 2 QuakeML through the writer and back, 3
// the event identifier list), then the file.  What must hold after a read
// that succeeds: positions, depths, dates and times finite and within the
// fields of the catalogue; every identifier without blank or control
// character; the catalogue and station list of an import accepted by the
// chain's readers as the same events and picks; a written QuakeML file read
// back as the same events, identifiers, positions (in single precision) and
// times (to the millisecond); the identifier list written and read back the
// same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "catalogue/catalogue.hpp"
#include "exchange/pick_import.hpp"
#include "exchange/quakeml.hpp"
#include "exchange/quakeml_writer.hpp"
#include "fuzz_support.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

constexpr double time_tol = 0.0005 + 1e-6;  // s: times are written to the millisecond

void check_source(const source_picks& sp) {
    for (const source_event& e : sp.events) {
        const std::string at = " (" + e.where + ")";
        fuzz::check(identifier_fault(e.id).empty(), "an event identifier that is no identifier was accepted" + at);
        if (!e.has_origin) continue;
        fuzz::check(std::fabs(e.lat) <= 90.0f && std::fabs(e.lon) <= 360.0f,
                    "a position out of range was accepted" + at);
        fuzz::check_finite(e.depth, "a depth" + at);
        fuzz::check_finite(e.time, "an origin time" + at);
        fuzz::check(e.date.month >= 1 && e.date.month <= 12 && e.date.day >= 1 &&
                        e.date.day <= days_in_month(e.date.year, e.date.month) && e.date.hour >= 0 &&
                        e.date.hour <= 23 && e.date.minute >= 0 && e.date.minute <= 59,
                    "a date out of the calendar was accepted" + at);
        fuzz::check(e.date.sec >= 0.0f && e.date.sec < 61.0f, "seconds outside 0..61 were accepted" + at);
        if (e.date.sec >= 60.0f)
            fuzz::check(is_leap_minute(e.date.year, e.date.month, e.date.day, e.date.hour, e.date.minute),
                        "second 60 outside a leap second was accepted" + at);
        for (const source_pick& p : e.picks) {
            fuzz::check_finite(p.tt, "a travel time (" + p.where + ")");
            fuzz::check_finite(p.weight, "a weight (" + p.where + ")");
        }
    }
}

// The rules, with every station code of the picks in a station file, and
// the outputs of the import read back by the chain's readers.
void check_import(const source_picks& sp, bool keep_zero) {
    exchange_station_file sf;
    sf.format = station_format::station_list;
    std::set<std::string> codes;
    for (const source_event& e : sp.events)
        for (const source_pick& p : e.picks) codes.insert(p.station);
    for (const std::string& c : codes) {
        exchange_station s;
        s.code = c;
        s.latitude = -33.5 + 0.01 * static_cast<double>(sf.stations.size() % 50);
        s.longitude = -70.5;
        s.elevation = 1200.0;
        s.line = static_cast<long>(sf.stations.size()) + 1;
        sf.stations.push_back(s);
    }
    import_settings settings;
    settings.keep_zero_weight = keep_zero;
    const import_result r = import_picks(sp, sf, "stations", settings);
    import_report(r, "picks", sp.format, "stations", sf.format);
    const std::string list = station_list_text(r.stations, true);
    const std::string cat = catalogue_text(r.events, true);
    std::vector<station> st;
    catalogue back;
    try {
        st = read_station_list(text_file::from_text("stat_ft.dat", list), true);
        back = read_catalogue(text_file::from_text("rays.dat", cat), catalogue_mode::full, static_cast<int>(st.size()));
    } catch (const program_end& e) {
        fuzz::fail(std::string("the chain's readers refuse what the import writes: ") + e.what());
    }
    fuzz::check(st.size() == r.stations.size(), "the station count changed through the station list");
    fuzz::check(back.events.size() == r.events.size(), "the event count changed through the catalogue");
    fuzz::check(r.event_ids.size() == r.events.size(), "an identifier per event");
    for (size_t i = 0; i < back.events.size(); ++i) {
        fuzz::check(back.events[i].picks.size() == r.events[i].picks.size(), "a pick count changed");
        for (size_t k = 0; k < back.events[i].picks.size(); ++k) {
            const pick &a = r.events[i].picks[k], &b = back.events[i].picks[k];
            fuzz::check(a.tobs > 0.0f, "a travel time of 0 s or less was imported");
            fuzz::check(a.ips == b.ips && a.ist == b.ist, "a pick changed through the catalogue");
        }
    }
    const std::string ids = event_ids_text(r.event_ids);
    fuzz::put_file(fuzz::inidata_path("event_ids.dat"), ids);
    if (!r.event_ids.empty()) {
        try {
            fuzz::check(read_event_ids(fuzz::inidata_path("event_ids.dat")) == r.event_ids,
                        "the event identifiers changed through event_ids.dat");
        } catch (const program_end& e) {
            fuzz::fail(std::string("event_ids.dat as the import writes it is refused: ") + e.what());
        }
    }
}

void round_trip(const quakeml_catalogue& c) {
    quakeml_write_info info{"smi:local/FUZZAREA/events", "smi:local/fuzz/method", "fuzz", "1", {}};
    std::string text;
    try {
        text = quakeml_text(c, info);
    } catch (const program_end&) {
        return;  // a catalogue that would not give valid QuakeML is refused
    }
    quakeml_catalogue back;
    try {
        back = read_quakeml_text("written.xml", text);
    } catch (const program_end& e) {
        fuzz::fail(std::string("a file the QuakeML writer wrote is refused: ") + e.what());
    }
    fuzz::check(back.events.size() == c.events.size(), "the event count changed through the QuakeML writer");
    for (size_t i = 0; i < c.events.size(); ++i) {
        const quakeml_event &w = c.events[i], &r = back.events[i];
        const std::string ev = " (event " + std::to_string(i + 1) + " through the QuakeML writer)";
        fuzz::check(w.public_id == r.public_id, "an event identifier changed" + ev);
        fuzz::check(w.has_origin == r.has_origin, "an origin came or went" + ev);
        if (w.has_origin) {
            fuzz::check(w.origin.public_id == r.origin.public_id, "an origin identifier changed" + ev);
            fuzz::check(std::fabs(w.origin.time - r.origin.time) <= time_tol, "an origin time changed" + ev);
            fuzz::check(static_cast<float>(w.origin.latitude) == static_cast<float>(r.origin.latitude) &&
                            static_cast<float>(w.origin.longitude) == static_cast<float>(r.origin.longitude),
                        "a position changed" + ev);
            fuzz::check(w.origin.arrivals.size() == r.origin.arrivals.size(), "an arrival count changed" + ev);
        }
        fuzz::check(w.picks.size() == r.picks.size(), "a pick count changed" + ev);
        for (size_t k = 0; k < w.picks.size() && k < r.picks.size(); ++k) {
            fuzz::check(w.picks[k].public_id == r.picks[k].public_id, "a pick identifier changed" + ev);
            fuzz::check(std::fabs(w.picks[k].time - r.picks[k].time) <= time_tol, "a pick time changed" + ev);
            fuzz::check(w.picks[k].station == r.picks[k].station, "a station code changed" + ev);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    const unsigned what = in.selector & 3;
    const std::string path = fuzz::inidata_path(what == 3 ? "event_ids.dat" : "picks.in");
    fuzz::put_file(path, in.rest);
    try {
        if (what == 3) {
            const std::vector<std::string> ids = read_event_ids(path);
            for (const std::string& id : ids)
                fuzz::check(identifier_fault(id).empty(), "an identifier with a blank or a control character");
            fuzz::put_file(path, event_ids_text(ids));
            fuzz::check(read_event_ids(path) == ids, "the event identifiers changed through a write and read");
        } else if (what == 2) {
            round_trip(read_quakeml(path));
        } else {
            const source_picks sp = read_pick_file(path);
            check_source(sp);
            check_import(sp, what == 1);
        }
    } catch (const program_end&) {
        return 0;
    }
    return 0;
}
