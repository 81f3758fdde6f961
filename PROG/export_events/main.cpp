// export_events: the located events of one iteration as a QuakeML 1.2 file
// (Basic Event Description), data/events<it>.xml, for outside catalogue
// tools.  Per event of data/rays<it>.dat: its origin of the iteration
// (longitude, latitude and depth of data/srces<it>.dat; the time of its
// catalogue event shifted by the whole origin-time change of the location
// up to this iteration), the catalogue's magnitude, one pick per pick line
// (the observed pick: the catalogue event's origin time + the catalogue's
// travel time; station code of inidata/stat_ft.dat, else the station
// number; network code of inidata/networks.dat where the import knew it;
// phase hint P or S) and one arrival per pick with the residual of the
// iteration (observed - computed time).  Identifiers are made from the
// area, model, event and pick numbers, so that every run on the same data
// gives the same file.  Where the catalogue was imported
// (inidata/event_ids.dat), each event carries the identifier of the event
// it came from.
//
// The location keeps every pick's time as a travel time from its own
// origin time: the preliminary location and each relocation move the origin
// by a shift common to the event's picks, and from the second iteration on
// the relocation also takes each station's correction of the inversion
// before out of that station's times.  So the catalogue's travel time of a
// pick, less its time in data/rays<it>.dat and less the station corrections
// of the iterations before (data/stcor_*), is the same for every pick of an
// event: the event's whole origin-time shift.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "catalogue/station_networks.hpp"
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
#include "inversion/corrections.hpp"
#include "location/handover.hpp"

namespace {

// How far the seconds and the magnitude of a located event's date line may
// lie from those of its catalogue event: the date line is copied through
// the chain in its columns (seconds to 0.001 s, magnitude to 0.1), while the
// catalogue may give more decimals in blank-separated form.
constexpr float same_second_tolerance = 0.0006f;    // s
constexpr float same_magnitude_tolerance = 0.051f;  // magnitude units
// How far the origin-time shifts that the picks of one event give may lie
// from their mean: each is a difference of single-precision times (a few
// hundred seconds at most, spaced 3e-5 s) that went through a few additions
// per iteration.  Picks further apart were changed since the run.
constexpr double same_shift_tolerance = 0.005;  // s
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

// The station corrections that the relocations up to iteration it took out
// of the observed times: the sum over the iterations before it of each
// inversion's mean correction, per phase (0 P, 1 S) and station.
std::array<std::vector<float>, 2> corrections_taken_out(const std::string& ar, const std::string& md, int it, int nst) {
    std::array<std::vector<float>, 2> sum;
    for (int ips = 1; ips <= 2; ++ips) {
        std::vector<float>& s = sum[static_cast<size_t>(ips - 1)];
        s.assign(static_cast<size_t>(nst), 0.0f);
        for (int j = 1; j < it; ++j) {
            const std::vector<float> c = read_mean_station_corrections(ar, md, j, grid_param.nornt, nst, ips);
            for (size_t i = 0; i < s.size(); ++i) s[i] += c[i];
        }
    }
    return sum;
}

// The catalogue pick of a located one: the first of its phase and station
// with a time above 0, as the preliminary location takes them.
const pick* catalogue_pick_of(const catalogue_event& c, const ray_pick& p) {
    for (const pick& q : c.picks)
        if (q.ips == p.ips && q.ist == p.ist && q.tobs > 0.0f) return &q;
    return nullptr;
}

// The whole origin-time shift of a located event (s, added to the
// catalogue's origin time): the mean over its picks of the catalogue's
// travel time less the located one and the station corrections taken out.
// A pick without its catalogue pick, or picks that disagree, stop the
// program (a catalogue changed after the run).
double origin_shift(const ray_event& e, const catalogue_event& c, const std::array<std::vector<float>, 2>& taken_out,
                    const std::string& rays_path, const std::string& cat_path) {
    std::vector<double> d;
    for (const ray_pick& p : e.picks) {
        const pick* q = catalogue_pick_of(c, p);
        if (q == nullptr)
            refused_value(rays_path, e.line,
                          "a pick of the event (phase " + std::to_string(p.ips) + ", station " + std::to_string(p.ist) +
                              ") has no pick in its event of " + cat_path +
                              ": the catalogue has changed since the run; run the data set again");
        const float cor = taken_out[static_cast<size_t>(p.ips - 1)][static_cast<size_t>(p.ist - 1)];
        d.push_back(double(q->tobs) - double(p.tobs) - double(cor));
    }
    if (d.empty()) return 0.0;
    double mean = 0.0;
    for (double x : d) mean += x;
    mean /= static_cast<double>(d.size());
    for (double x : d)
        if (!(std::fabs(x - mean) <= same_shift_tolerance))
            refused_value(rays_path, e.line,
                          "the picks of the event give origin-time shifts from " + cat_path +
                              " that differ by more than " +
                              std::to_string(std::lround(1000.0 * same_shift_tolerance)) +
                              " ms: the catalogue or the station corrections have changed since the run; run the "
                              "data set again");
    return mean;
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

    // (2) the located events, their positions, the stations' codes and
    // networks, the catalogue event of every located event (the picks the
    // location read: the area's catalogue, or the synthetic picks of the
    // model in synthetic mode) with the source identifiers where there are
    // any, and the station corrections taken out of the times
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

    const std::string networks_path = inidata_file(ar, "networks.dat");
    std::vector<std::string> networks(coded.size());
    if (file_exists(networks_path)) {
        networks = read_station_networks(networks_path);
        if (networks.size() != coded.size())
            refused_value(networks_path, 0,
                          "the file names " + std::to_string(networks.size()) + " stations where " + stat_ft_path +
                              " holds " + std::to_string(coded.size()) + ": it belongs to another station list");
    }

    const std::string cat_path = general.key_1real_2syn == 2 ? rays_syn_file(ar, md) : catalogue_rays_file(ar);
    const catalogue cat = read_catalogue(cat_path, catalogue_mode::full, static_cast<int>(stations.size()));
    const std::vector<size_t> of = catalogue_events_of(located, cat, rays_path, cat_path);
    const std::array<std::vector<float>, 2> taken_out =
        corrections_taken_out(ar, md, it, static_cast<int>(stations.size()));
    const std::string ids_path = inidata_file(ar, "event_ids.dat");
    std::vector<std::string> source_ids(located.size());
    const bool imported = general.key_1real_2syn == 1 && file_exists(ids_path);
    if (imported) {
        const std::vector<std::string> ids = read_event_ids(ids_path);
        if (ids.size() != cat.events.size())
            refused_value(ids_path, 0,
                          "the file names " + std::to_string(ids.size()) + " events where " + cat_path + " holds " +
                              std::to_string(cat.events.size()) + ": it belongs to another catalogue");
        for (size_t i = 0; i < located.size(); ++i) source_ids[i] = ids[of[i]];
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
        const catalogue_event& c = cat.events[of[i]];
        const utc_fields f{c.date.year, c.date.month, c.date.day, c.date.hour, c.date.minute, double(c.date.sec)};
        const double catalogue_origin = epoch_of(f);
        q.has_origin = true;
        q.origin.public_id = own_id + "/origin/it" + std::to_string(it);
        q.origin.time = catalogue_origin + origin_shift(e, c, taken_out, rays_path, cat_path);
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
            qp.time = catalogue_origin + double(catalogue_pick_of(c, p)->tobs);
            const size_t is = static_cast<size_t>(p.ist - 1);
            const std::string code = is < coded.size() ? trimmed(coded[is].code) : "";
            qp.station = code.empty() ? std::to_string(p.ist) : code;
            if (is < networks.size()) qp.network = networks[is];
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
