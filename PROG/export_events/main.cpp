// export_events: the located events of one iteration as a QuakeML 1.2 file
// (Basic Event Description), data/events<it>.xml, for outside catalogue
// tools.  Per event of data/rays<it>.dat: its origin of the iteration
// (origin time of its date line; longitude, latitude and depth of
// data/srces<it>.dat), the catalogue's magnitude, one pick per pick line
// (origin time + observed time; station code of inidata/stat_ft.dat, else
// the station number; phase hint P or S) and one arrival per pick with the
// residual of the iteration (observed - computed time).  Identifiers are
// made from the area, model, event and pick numbers, so that every run on
// the same data gives the same file.  Where the catalogue was imported
// (inidata/event_ids.dat), each event carries the identifier of the event
// it came from.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "exchange/quakeml.hpp"
#include "exchange/quakeml_writer.hpp"
#include "core/version.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "location/handover.hpp"

namespace {

// How far the seconds and the magnitude of a located event's date line may
// lie from those of its catalogue event: the date line is copied through
// the chain in its columns (seconds to 0.001 s, magnitude to 0.1), while the
// catalogue may give more decimals in blank-separated form.
constexpr float same_second_tolerance = 0.0006f;    // s
constexpr float same_magnitude_tolerance = 0.051f;  // magnitude units
// Placeholder year of an event without a date line.
constexpr int no_date_year = 9999;

const char* const method_id = "smi:local/refine_sources_3d/bent-ray-relocation-3d";

bool same_date(const event_date& a, const event_date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           std::fabs(a.sec - b.sec) <= same_second_tolerance && std::fabs(a.mag - b.mag) <= same_magnitude_tolerance;
}

// The phase and station of every pick, sorted: the picks that the location
// keeps are a part of its catalogue event's.
std::vector<std::pair<int, int>> pick_keys(const std::vector<ray_pick>& picks) {
    std::vector<std::pair<int, int>> k;
    for (const ray_pick& p : picks) k.push_back({p.ips, p.ist});
    std::sort(k.begin(), k.end());
    return k;
}
std::vector<std::pair<int, int>> pick_keys(const std::vector<pick>& picks) {
    std::vector<std::pair<int, int>> k;
    for (const pick& p : picks) k.push_back({p.ips, p.ist});
    std::sort(k.begin(), k.end());
    return k;
}

// The catalogue event (0-based) of every located event.  The preliminary
// location keeps the catalogue's order and leaves events and picks out, and
// every later step keeps each event's date line: each located event is the
// next catalogue event with its date whose picks hold all of its picks.  A
// located event without one stops the program (a catalogue changed after
// the run).
std::vector<size_t> catalogue_events_of(const std::vector<ray_event>& located, const catalogue& cat,
                                        const std::string& rays_path, const std::string& cat_path) {
    std::vector<size_t> out;
    size_t next = 0;
    for (const ray_event& e : located) {
        const std::vector<std::pair<int, int>> want = pick_keys(e.picks);
        size_t k = next;
        for (; k < cat.events.size(); ++k) {
            const catalogue_event& c = cat.events[k];
            if (!same_date(e.date, c.date)) continue;
            const std::vector<std::pair<int, int>> have = pick_keys(c.picks);
            if (std::includes(have.begin(), have.end(), want.begin(), want.end())) break;
        }
        if (k == cat.events.size())
            refused_value(rays_path, e.line,
                          "the event matches no event of " + cat_path +
                              " after the one before it (its date line and picks): the catalogue has changed since "
                              "the run; run the data set again");
        out.push_back(k);
        next = k + 1;
    }
    return out;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') + 1 - a);
}

// A source identifier that is a QuakeML resource identifier stands as the
// event's own identifier.
bool is_resource_id(const std::string& id) { return quakeml_resource_id(id); }

void export_events() {
    // (1) run context and parameters
    const run_context rc = start_up({.records = 3, .opening = [](const run_context& c) {
                                         say(" AREA : ", c.ar, " model:", c.md, " iter=", c.it);
                                     }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    const int it = rc.it;
    if (general.key_ft1_xy2 == 2)
        stop_program(" export_events: the area is given in km (key_ft1_xy2 = 2): QuakeML needs longitude and "
                     "latitude, areas in km are not supported by it");
    const std::string rays_path = rays_file(ar, md, it);
    const std::string srces_path = srces_file(ar, md, it);
    require_iteration(rc, {.program = "export_events", .lowest = 1, .files = {{it, rays_path}, {it, srces_path}}});

    // (2) the located events, their positions, the stations' codes, and
    // the catalogue with the source identifiers where there are any
    const std::vector<station> stations = read_station_list(stat_xy_file(ar, md));
    const std::vector<ray_event> located =
        read_event_rays(rays_path, static_cast<int>(stations.size()), true, general.key_true1 == 1);
    const std::vector<source_position> positions = read_source_list(srces_path);
    if (positions.size() != located.size())
        refused_value(srces_path, 0,
                      "the file holds " + std::to_string(positions.size()) + " sources where " + rays_path +
                          " holds " + std::to_string(located.size()) + " events: run iteration " + std::to_string(it) +
                          " again");
    const std::string stat_ft_path = catalogue_stations_file(ar);
    const std::vector<station> coded = read_station_list(stat_ft_path, true, false);
    for (const ray_event& e : located)
        if (e.date.year == no_date_year)
            refused_value(rays_path, e.line + 1,
                          "the event has no date line: QuakeML needs the origin time of every event");

    const std::string ids_path = inidata_file(ar, "event_ids.dat");
    std::vector<std::string> source_ids(located.size());
    const bool imported = general.key_1real_2syn == 1 && file_exists(ids_path);
    if (imported) {
        const std::string cat_path = catalogue_rays_file(ar);
        const catalogue cat = read_catalogue(cat_path, catalogue_mode::full, static_cast<int>(stations.size()));
        const std::vector<std::string> ids = read_event_ids(ids_path);
        if (ids.size() != cat.events.size())
            refused_value(ids_path, 0,
                          "the file names " + std::to_string(ids.size()) + " events where " + cat_path + " holds " +
                              std::to_string(cat.events.size()) + ": it belongs to another catalogue");
        const std::vector<size_t> k = catalogue_events_of(located, cat, rays_path, cat_path);
        for (size_t i = 0; i < located.size(); ++i) source_ids[i] = ids[k[i]];
    }

    // (3) the catalogue of the iteration
    const std::string base = "smi:local/" + ar + "/" + md;
    quakeml_catalogue out;
    quakeml_write_info info;
    info.parameters_id = base + "/events" + std::to_string(it);
    info.method_id = method_id;
    info.creator = "export_events";
    info.version = suite_version;
    int npicks = 0;
    for (size_t i = 0; i < located.size(); ++i) {
        const ray_event& e = located[i];
        const std::string own_id = base + "/event/" + std::to_string(i + 1);
        quakeml_event q;
        q.public_id = own_id;
        std::string comment;
        if (!source_ids[i].empty()) {
            if (is_resource_id(source_ids[i]))
                q.public_id = source_ids[i];
            comment = "source event: " + source_ids[i] + "; relocated as " + own_id;
        }
        info.event_comments.push_back(comment);
        const utc_fields f{e.date.year, e.date.month, e.date.day, e.date.hour, e.date.minute, double(e.date.sec)};
        const double origin_time = epoch_of(f);
        q.has_origin = true;
        q.origin.public_id = own_id + "/origin/it" + std::to_string(it);
        q.origin.time = origin_time;
        q.origin.longitude = double(positions[i].fi);
        q.origin.latitude = double(positions[i].tet);
        q.origin.has_depth = true;
        q.origin.depth = 1000.0 * double(positions[i].z);
        q.has_magnitude = true;
        q.magnitude = double(e.date.mag);
        for (size_t k = 0; k < e.picks.size(); ++k) {
            const ray_pick& p = e.picks[k];
            quakeml_pick qp;
            qp.public_id = own_id + "/pick/" + std::to_string(k + 1);
            qp.time = origin_time + double(p.tobs);
            const size_t is = static_cast<size_t>(p.ist - 1);
            const std::string code = is < coded.size() ? trimmed(coded[is].code) : "";
            qp.station = code.empty() ? std::to_string(p.ist) : code;
            qp.phase_hint = p.ips == 1 ? "P" : "S";
            quakeml_arrival a;
            a.pick_id = qp.public_id;
            a.phase = qp.phase_hint;
            a.has_time_residual = true;
            a.time_residual = double(p.tobs) - double(p.tref);
            q.origin.arrivals.push_back(a);
            q.picks.push_back(qp);
            ++npicks;
        }
        out.events.push_back(std::move(q));
    }

    // (4) the file and the closing lines
    output_set files;
    const std::string xml_path = events_quakeml_file(ar, md, it);
    files.write_text(xml_path, quakeml_text(out, info));
    files.commit();
    say(" events:", static_cast<int>(located.size()), " picks:", npicks,
        imported ? " with the identifiers of inidata/event_ids.dat" : "");
    say(" written: ", xml_path);
}

}  // namespace

int main() { return run_main(export_events); }
