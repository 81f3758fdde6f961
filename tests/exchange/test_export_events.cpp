// export_events as a user runs it after the chain: a catalogue located by
// the preliminary location and relocated once by refine_sources_3d, in
// areas of every hemisphere; its QuakeML file read back with the reader of
// import_picks and every event and pick of rays<it>.dat and srces<it>.dat
// found there to the written precision; imported catalogues lead back to
// their source events; after whole chains of several iterations (the
// example area, its synthetic board, areas imported in every hemisphere)
// every exported pick is the observed pick and every origin the relocated
// one; refused inputs leave no file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "exchange/quakeml.hpp"
#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "location/handover.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"

namespace {

constexpr double time_tol = 0.0005 + 1e-5;  // s: times are written to the millisecond; float seconds of the date line
constexpr double residual_tol = 0.00005 + 1e-6;  // s: residuals are written to 0.1 ms
constexpr double depth_tol = 0.0005;             // m: depths are written to the millimetre
constexpr double magnitude_tol = 0.0005;         // magnitudes are written to 0.001
constexpr float true_position_tol = 3.0f;        // km: a relocated event lies this near its true source
// s: the pick noise of the made catalogues (within 0.08 s)
constexpr double pick_noise = 0.08;
// s: the exported times, each to the millisecond, against a sum of single
// precision times of the chain's files
constexpr double sum_tol = 2 * time_tol + 1e-4;

const std::string data = "DATA/AREA_LOC/MODEL_01/data/";
const std::string xml = data + "events1.xml";

// Settings: straight rays for the preliminary location, two grids.
const std::vector<std::pair<std::string, std::string>> edits = {
    {" 1        1: table (large areas); 2: lines", " 2        1: table (large areas); 2: lines"},
    {" 0.5     Min step for shifting event", "0.01     Min step for shifting event"},
    {" 4               number of grids", " 2               number of grids"},
};

// Station code of station ist (1-based) in the lists the tests write: odd
// stations have one, even ones none.
std::string code_of(int ist) { return ist % 2 == 1 ? "S" + std::to_string(ist) : ""; }

// An area of 4 x 4 stations and 14 scattered events about (lon, lat), its
// catalogue with noisy picks and outliers (one event with too few picks,
// left out by the location), laid out with its parameters and station
// list.  Returns the catalogue.
std::vector<catalogue_event> locate_area_inputs(const work_tree& t, location_area& a, float lon, float lat) {
    a.fi0 = lon;
    a.tet0 = lat;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            station s;
            float h;
            decsf(-45.0f + 30.0f * static_cast<float>(i) + 1.7f * static_cast<float>(j),
                  -45.0f + 30.0f * static_cast<float>(j) - 1.3f * static_cast<float>(i), 0.0f, a.fi0, a.tet0, s.fi, s.tet,
                  h);
            a.stations.push_back(s);
        }
    const std::vector<catalogue_event> evs = scattered_noisy_events(a, 11, 14);
    a.lay_out(t, true, edits);
    t.write("DATA/" + a.ar + "/inidata/rays.dat", catalogue_text(evs, true));
    std::string st;
    for (size_t i = 0; i < a.stations.size(); ++i)
        st += free_line(a.stations[i].fi, a.stations[i].tet, a.stations[i].z) + " " + code_of(static_cast<int>(i) + 1) + "\n";
    t.write("DATA/" + a.ar + "/inidata/stat_ft.dat", st);
    return evs;
}

// The same area located and relocated once.
std::vector<catalogue_event> locate_area(const work_tree& t, location_area& a, float lon, float lat) {
    const std::vector<catalogue_event> evs = locate_area_inputs(t, a, lon, lat);
    const run_result pre = t.run("seed_by_chords");
    EXPECT_EQ(pre.status, 0) << pre.out;
    t.set_context(a.ar, a.md, 1);
    const run_result reloc = t.run("refine_sources_3d");
    EXPECT_EQ(reloc.status, 0) << reloc.out;
    return evs;
}

// s: how far a relocated origin time may lie from the true one: a source
// moved by distance (km) moves no travel time by more than distance / Vs,
// and the picks carry their noise.
double true_origin_tol(const location_area& a, float distance) {
    return double(distance) * double(a.vpvs) / double(a.vp) + pick_noise;
}

// The catalogue event (0-based) whose true source lies nearest to a located
// position (longitude, latitude, depth).
size_t nearest_source(const location_area& a, const source_position& p, float& distance) {
    float x, y, z;
    sfdec(p.fi, p.tet, 0.0f, x, y, z, a.fi0, a.tet0);
    size_t best = 0;
    distance = 1e30f;
    for (size_t k = 0; k < a.sources.size(); ++k) {
        const true_source& s = a.sources[k];
        const float d = std::sqrt((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) + (p.z - s.z) * (p.z - s.z));
        if (d < distance) distance = d, best = k;
    }
    return best;
}

// The time (s since 1970) of a date line.
double time_of(const event_date& d) {
    return epoch_of(utc_fields{d.year, d.month, d.day, d.hour, d.minute, double(d.sec)});
}

// The travel time of the catalogue's pick of a phase at a station: the
// first with a time above 0; -1 when there is none.
double catalogue_tt(const catalogue_event& c, int ips, int ist) {
    for (const pick& q : c.picks)
        if (q.ips == ips && q.ist == ist && q.tobs > 0.0f) return double(q.tobs);
    return -1.0;
}

}  // namespace

// Every located event: its origin (longitude, latitude and depth of
// srces1.dat; the catalogue's origin time moved to the true one),
// magnitude, picks (station code or number, phase hint, the catalogue's
// pick time, which lies the observed time of rays1.dat after the origin)
// and arrivals (residual observed - computed); identifiers from area, model
// and numbers, the same in a second run.  With inidata/event_ids.dat each event names the source
// event of the catalogue event it was located from (the true source nearest
// to it): as its identifier where that is a QuakeML identifier, else in its
// comment.
TEST(ExportEvents, EveryLocatedEventAndPickInEveryHemisphere) {
    struct row {
        const char* name;
        float lon, lat;
        bool imported;
    };
    const row rows[] = {
        {"north-east", 20.0f, 45.0f, false},
        {"south-west, imported", -70.5f, -33.2f, true},
        {"north-west, imported", -122.3f, 47.6f, true},
        {"south-east", 151.2f, -33.9f, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a;
        const std::vector<catalogue_event> cat = locate_area(t, a, c.lon, c.lat);
        std::vector<std::string> ids;
        for (size_t k = 0; k < cat.size(); ++k)
            ids.push_back(k % 2 == 0 ? "smi:agency.example/event/" + std::to_string(1000 + k)
                                     : "phase-file-event-" + std::to_string(k + 1));
        if (c.imported) t.write("DATA/AREA_LOC/inidata/event_ids.dat", event_ids_text(ids));

        const run_result r = t.run("export_events");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = t.read(xml);
        const quakeml_catalogue q = read_quakeml(t.path(xml));
        const std::vector<ray_event> rays = event_rays_of(t.path(data + "rays1.dat"));
        const std::vector<source_position> src = read_source_list(t.path(data + "srces1.dat"));
        ASSERT_EQ(src.size(), rays.size());
        ASSERT_EQ(q.events.size(), rays.size());
        EXPECT_LT(rays.size(), cat.size());  // the event with too few picks was left out
        EXPECT_TRUE(has_line(r.out, "events: " + std::to_string(rays.size()) + " picks: " +
                                        std::to_string([&] {
                                            size_t n = 0;
                                            for (const ray_event& e : rays) n += e.picks.size();
                                            return n;
                                        }()) +
                                        (c.imported ? " with the identifiers of inidata/event_ids.dat" : "")))
            << r.out;

        for (size_t i = 0; i < rays.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i + 1));
            const ray_event& e = rays[i];
            const quakeml_event& qe = q.events[i];
            const std::string own = "smi:local/AREA_LOC/MODEL_01/event/" + std::to_string(i + 1);
            float dist = 0.0f;
            const size_t k = nearest_source(a, src[i], dist);
            EXPECT_LT(dist, true_position_tol);
            if (!c.imported) {
                EXPECT_EQ(qe.public_id, own);
            } else if (k % 2 == 0) {
                EXPECT_EQ(qe.public_id, ids[k]);
            } else {
                EXPECT_EQ(qe.public_id, own);
                const size_t at = text.find("publicID=\"" + own + "\"");
                ASSERT_NE(at, std::string::npos);
                // The comment of this event, not of a later one.
                const size_t comment = text.find("<text>source event: " + ids[k] + "; relocated as " + own + "</text>", at);
                EXPECT_LT(comment, text.find("</event>", at));
            }
            ASSERT_TRUE(qe.has_origin);
            EXPECT_EQ(static_cast<float>(qe.origin.latitude), src[i].tet);
            EXPECT_EQ(static_cast<float>(qe.origin.longitude), src[i].fi);
            ASSERT_TRUE(qe.origin.has_depth);
            EXPECT_NEAR(qe.origin.depth, 1000.0 * double(src[i].z), depth_tol);
            EXPECT_NEAR(double(e.depth), double(src[i].z), 1e-6);
            // The catalogue's picks were made with the true origin time
            // a.sources[k].dt after the catalogue's.
            const double catalogue_origin = time_of(cat[k].date);
            EXPECT_NEAR(qe.origin.time - catalogue_origin, double(a.sources[k].dt), true_origin_tol(a, dist));
            ASSERT_TRUE(qe.has_magnitude);
            EXPECT_NEAR(qe.magnitude, double(e.date.mag), magnitude_tol);
            ASSERT_EQ(qe.picks.size(), e.picks.size());
            ASSERT_EQ(qe.origin.arrivals.size(), e.picks.size());
            for (size_t j = 0; j < e.picks.size(); ++j) {
                SCOPED_TRACE("pick " + std::to_string(j + 1));
                const ray_pick& p = e.picks[j];
                const quakeml_pick& qp = qe.picks[j];
                const quakeml_arrival& qa = qe.origin.arrivals[j];
                EXPECT_EQ(qp.public_id, own + "/pick/" + std::to_string(j + 1));
                EXPECT_EQ(qp.station, code_of(p.ist).empty() ? std::to_string(p.ist) : code_of(p.ist));
                EXPECT_EQ(qp.phase_hint, p.ips == 1 ? "P" : "S");
                EXPECT_EQ(qp.network, "");
                const double tt = catalogue_tt(cat[k], p.ips, p.ist);
                ASSERT_GT(tt, 0.0);
                EXPECT_NEAR(qp.time, catalogue_origin + tt, time_tol);
                EXPECT_NEAR(qp.time - qe.origin.time, double(p.tobs), 2 * time_tol);
                EXPECT_EQ(qa.pick_id, qp.public_id);
                EXPECT_EQ(qa.phase, qp.phase_hint);
                ASSERT_TRUE(qa.has_time_residual);
                EXPECT_NEAR(qa.time_residual, double(p.tobs) - double(p.tref), residual_tol);
            }
        }
        // A second run writes the same file.
        ASSERT_EQ(t.run("export_events").status, 0);
        EXPECT_EQ(t.read(xml), text);
    }
}

namespace {

// An area to import: stations (network, code) and a catalogue made from
// true sources, written in the exchange formats that import_picks reads.
struct made_station {
    std::string network, code;
    const station* at;
};

// The network of the made station of index i (0-based): most of them CI,
// every fourth AZ.
std::string network_of(size_t i) { return i % 4 == 3 ? "AZ" : "CI"; }

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// ISO 8601 text of a time given in whole milliseconds since 1970, through
// the C library's calendar.
std::string iso_ms(long long ms) {
    const std::time_t sec = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&sec, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
    return buf;
}

// Whole milliseconds since 1970 of a date line (its seconds to the ms).
long long ms_of(const event_date& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    return 1000LL * static_cast<long long>(timegm(&tm)) + std::llround(1000.0 * double(d.sec));
}

enum class pick_file { quakeml, phase };
enum class station_file { stationxml, fdsn_text, list };

// The pick file of the catalogue: every pick at the origin time plus its
// travel time, both in whole milliseconds.
std::string pick_text(pick_file kind, const std::vector<catalogue_event>& cat, const std::vector<made_station>& st) {
    std::string x;
    if (kind == pick_file::quakeml)
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" "
            "xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n<eventParameters publicID=\"smi:made/ep\">\n";
    for (size_t k = 0; k < cat.size(); ++k) {
        const catalogue_event& e = cat[k];
        const long long t0 = ms_of(e.date);
        const std::string id = "smi:made/event/" + std::to_string(k + 1);
        if (kind == pick_file::quakeml) {
            x += "<event publicID=\"" + id + "\"><origin publicID=\"" + id + "/o\"><time><value>" + iso_ms(t0) +
                 "</value></time><latitude><value>" + fixed(e.tet, 6) + "</value></latitude><longitude><value>" +
                 fixed(e.fi, 6) + "</value></longitude><depth><value>" + fixed(1000.0 * e.z, 0) +
                 "</value></depth></origin><magnitude publicID=\"" + id + "/m\"><mag><value>" + fixed(e.date.mag, 1) +
                 "</value></mag></magnitude>\n";
            for (size_t j = 0; j < e.picks.size(); ++j) {
                const pick& p = e.picks[j];
                const made_station& s = st[static_cast<size_t>(p.ist - 1)];
                x += "<pick publicID=\"" + id + "/p" + std::to_string(j) + "\"><time><value>" +
                     iso_ms(t0 + std::llround(1000.0 * double(p.tobs))) + "</value></time><waveformID networkCode=\"" +
                     s.network + "\" stationCode=\"" + s.code + "\" channelCode=\"HHZ\"/><phaseHint>" +
                     (p.ips == 1 ? "P" : "S") + "</phaseHint></pick>\n";
            }
            x += "</event>\n";
        } else {
            x += "# " + std::to_string(e.date.year) + " " + std::to_string(e.date.month) + " " +
                 std::to_string(e.date.day) + " " + std::to_string(e.date.hour) + " " + std::to_string(e.date.minute) +
                 " " + fixed(e.date.sec, 3) + " " + fixed(e.tet, 6) + " " + fixed(e.fi, 6) + " " + fixed(e.z, 3) + " " +
                 fixed(e.date.mag, 1) + " 0.1 0.2 0.05 " + std::to_string(k + 1) + "\n";
            for (const pick& p : e.picks)
                x += st[static_cast<size_t>(p.ist - 1)].code + " " +
                     fixed(double(std::llround(1000.0 * double(p.tobs))) / 1000.0, 3) + " 1.0 " +
                     (p.ips == 1 ? "P" : "S") + "\n";
        }
    }
    if (kind == pick_file::quakeml) x += "</eventParameters>\n</q:quakeml>\n";
    return x;
}

std::string station_text(station_file kind, const std::vector<made_station>& st) {
    std::string x;
    if (kind == station_file::stationxml) {
        x = "<?xml version=\"1.0\"?>\n<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" "
            "schemaVersion=\"1.1\">\n<Source>made</Source>\n";
        // One <Network> element per run of stations of one network.
        for (size_t i = 0; i < st.size(); ++i) {
            if (i == 0 || st[i].network != st[i - 1].network) x += "<Network code=\"" + st[i].network + "\">\n";
            x += "<Station code=\"" + st[i].code + "\"><Latitude>" + fixed(st[i].at->tet, 6) +
                 "</Latitude><Longitude>" + fixed(st[i].at->fi, 6) + "</Longitude><Elevation>" +
                 fixed(0.0 - 1000.0 * double(st[i].at->z), 0) + "</Elevation></Station>\n";
            if (i + 1 == st.size() || st[i + 1].network != st[i].network) x += "</Network>\n";
        }
        return x + "</FDSNStationXML>\n";
    }
    if (kind == station_file::fdsn_text) x = "#Network|Station|Latitude|Longitude|Elevation|SiteName\n";
    for (const made_station& s : st)
        x += kind == station_file::fdsn_text
                 ? s.network + "|" + s.code + "|" + fixed(s.at->tet, 6) + "|" + fixed(s.at->fi, 6) + "|" +
                       fixed(0.0 - 1000.0 * double(s.at->z), 0) + "|made\n"
                 : s.code + " " + fixed(s.at->tet, 6) + " " + fixed(s.at->fi, 6) + " " +
                       fixed(0.0 - 1000.0 * double(s.at->z), 0) + "\n";
    return x;
}

// The station corrections that the relocations up to iteration it took out
// of the times, per phase (0 P, 1 S) and station: the sum over the
// iterations before it of the mean over the orientations of
// data/stcor_<p|s>_<iteration><orientation>.dat.
std::vector<std::vector<double>> corrections_before(const work_tree& t, const std::string& data_dir, int it,
                                                    size_t nst) {
    std::vector<std::vector<double>> sum(2, std::vector<double>(nst, 0.0));
    for (int j = 1; j < it; ++j)
        for (int ph = 0; ph < 2; ++ph) {
            std::vector<double> part(nst, 0.0);
            int n = 0;
            for (int g = 1; t.exists(data_dir + "stcor_" + (ph == 0 ? "p_" : "s_") + std::to_string(j) +
                                     std::to_string(g) + ".dat");
                 ++g, ++n) {
                const std::vector<std::vector<float>> v = number_rows(t.read(
                    data_dir + "stcor_" + (ph == 0 ? "p_" : "s_") + std::to_string(j) + std::to_string(g) + ".dat"));
                for (size_t i = 0; i < nst && i < v.size(); ++i) part[i] += double(v[i][0]);
            }
            for (size_t i = 0; i < nst; ++i) sum[static_cast<size_t>(ph)][i] += n > 0 ? part[i] / n : 0.0;
        }
    return sum;
}

// Every publicID attribute of a file, which must be one well-formed XML
// document.
std::vector<std::string> public_ids(const std::string& path) {
    pugi::xml_document doc;
    const pugi::xml_parse_result res = doc.load_file(path.c_str());
    EXPECT_TRUE(res) << path << ": " << res.description();
    std::vector<std::string> ids;
    struct walker : pugi::xml_tree_walker {
        std::vector<std::string>* ids;
        bool for_each(pugi::xml_node& n) override {
            if (pugi::xml_attribute a = n.attribute("publicID")) ids->push_back(a.value());
            return true;
        }
    } w;
    w.ids = &ids;
    doc.traverse(w);
    return ids;
}

// An area imported by import_picks from made files and run through the
// chain by the driver for two iterations; returns the made stations.
std::vector<made_station> import_and_run_area(const work_tree& t, location_area& a, float lon, float lat, pick_file pf,
                                              station_file sf, std::vector<catalogue_event>& cat) {
    cat = locate_area_inputs(t, a, lon, lat);
    std::vector<made_station> st;
    for (size_t i = 0; i < a.stations.size(); ++i)
        st.push_back({network_of(i), "ST" + std::to_string(10 + i), &a.stations[i]});
    t.write("in/picks", pick_text(pf, cat, st));
    t.write("in/stations", station_text(sf, st));
    const run_result imp =
        t.run("import_picks", {"--area", a.ar, "--picks", "../../in/picks", "--stations", "../../in/stations"});
    EXPECT_EQ(imp.status, 0) << imp.out;
    t.write("all_areas.dat", "1\n2\n3\n****\n" + a.ar + " " + a.md + " 2\n");
    const run_result r = t.run("start");
    EXPECT_EQ(r.status, 0) << r.out;
    return st;
}

}  // namespace

// After whole chains of several iterations, with the station corrections
// of every inversion taken out of the relocated times: every exported pick
// is the observed pick of the catalogue the chain located (to the
// millisecond; for imported areas the pick of the file imported), every
// origin the relocated one (pick time minus origin time is the travel time
// the relocation fitted plus the station corrections taken out), every
// residual the iteration's; the file is well-formed with unique
// publicIDs; stations imported with a network carry it.  The example area
// (real data, not imported), its synthetic board (the synthetic picks are
// the catalogue), and areas imported in every hemisphere.  (The origins of
// the made areas are not held to their true times here: their few events
// leave a common shift of the origin times and the station corrections
// free, which the inversions take up.)
TEST(ExportEvents, ExportedPicksAreTheObservedPicksAfterTheChain) {
    enum class area_kind { example, made };
    struct row {
        const char* name;
        area_kind kind;
        const char* md;
        int it;
        float lon, lat;
        pick_file pf;
        station_file sf;
        const char* first_pick;  // the time written for the first pick of the first event ("" unchecked)
    };
    const row rows[] = {
        {"example area, iteration 3", area_kind::example, "MODEL_01", 3, 0, 0, pick_file::phase, station_file::list,
         "<value>2024-01-10T09:02:09.683Z</value>"},
        {"example board (synthetic), iteration 2", area_kind::example, "BOARD_01", 2, 0, 0, pick_file::phase,
         station_file::list, ""},
        {"south-west, QuakeML and StationXML", area_kind::made, "MODEL_01", 2, -70.5f, -33.2f, pick_file::quakeml,
         station_file::stationxml, ""},
        {"north-west, QuakeML and FDSN text", area_kind::made, "MODEL_01", 2, -118.2f, 34.1f, pick_file::quakeml,
         station_file::fdsn_text, ""},
        {"south-east, phase format and FDSN text", area_kind::made, "MODEL_01", 2, 151.2f, -33.9f, pick_file::phase,
         station_file::fdsn_text, ""},
        {"north-east, phase format and station list", area_kind::made, "MODEL_01", 2, 20.0f, 45.0f, pick_file::phase,
         station_file::list, ""},
    };
    namespace fs = std::filesystem;
    std::unique_ptr<work_tree> example;  // one chain for both data sets of the example
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<work_tree> made;
        location_area a;
        std::vector<catalogue_event> made_cat;
        std::vector<made_station> made_st;
        std::string ar = "EXAMPLE1";
        if (c.kind == area_kind::example) {
            if (!example) {
                example = std::make_unique<work_tree>();
                fs::copy(fs::path(TOMO_SOURCE_DIR) / "DATA" / "EXAMPLE1", example->path("DATA/EXAMPLE1"),
                         fs::copy_options::recursive);
                for (const char* md : {"MODEL_01", "BOARD_01"})
                    fs::remove_all(example->path("DATA/EXAMPLE1/" + std::string(md) + "/data"));
                example->write("all_areas.dat", "1\n2\n3\n****\nEXAMPLE1 MODEL_01 3\nEXAMPLE1 BOARD_01 2\n");
                const run_result r = example->run("start");
                ASSERT_EQ(r.status, 0) << r.out;
            }
        } else {
            made = std::make_unique<work_tree>();
            made_st = import_and_run_area(*made, a, c.lon, c.lat, c.pf, c.sf, made_cat);
            ar = a.ar;
        }
        const work_tree& t = made ? *made : *example;
        const std::string dir = "DATA/" + ar + "/" + c.md + "/data/";
        const std::string out = dir + "events" + std::to_string(c.it) + ".xml";
        t.set_context(ar, c.md, c.it);
        const run_result r = t.run("export_events");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = t.read(out);
        if (*c.first_pick) {
            const size_t at = text.find("<pick publicID=\"smi:local/" + ar + "/" + c.md + "/event/1/pick/1\">");
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(text.find(c.first_pick, at), text.find("<value>", at)) << text.substr(at, 200);
        }
        const std::vector<std::string> ids = public_ids(t.path(out));
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

        const quakeml_catalogue q = read_quakeml(t.path(out));
        const std::vector<ray_event> rays = event_rays_of(t.path(dir + "rays" + std::to_string(c.it) + ".dat"));
        const std::vector<station> coded = read_station_list(t.path("DATA/" + ar + "/inidata/stat_ft.dat"), true);
        const catalogue cat = read_catalogue(
            t.path(std::string(c.md) == "BOARD_01" ? dir + "rays_syn.dat" : "DATA/" + ar + "/inidata/rays.dat"),
            catalogue_mode::full, static_cast<int>(coded.size()));
        const std::vector<std::vector<double>> cor = corrections_before(t, dir, c.it, coded.size());
        double largest_cor = 0.0;
        for (const std::vector<double>& v : cor)
            for (double x : v) largest_cor = std::max(largest_cor, std::fabs(x));
        EXPECT_GT(largest_cor, 1e-3);  // the station corrections were taken out
        ASSERT_EQ(q.events.size(), rays.size());
        size_t next = 0;             // the catalogue event after the one matched before
        double largest_shift = 0.0;  // s, of an origin from the catalogue's
        long picks = 0;
        for (size_t i = 0; i < rays.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i + 1));
            const ray_event& e = rays[i];
            const quakeml_event& qe = q.events[i];
            while (next < cat.events.size() &&
                   !(cat.events[next].date.day == e.date.day && cat.events[next].date.month == e.date.month &&
                     cat.events[next].date.year == e.date.year && cat.events[next].date.hour == e.date.hour &&
                     cat.events[next].date.minute == e.date.minute &&
                     std::fabs(cat.events[next].date.sec - e.date.sec) < 0.0006f))
                ++next;
            ASSERT_LT(next, cat.events.size());
            const size_t k = next++;
            const catalogue_event& ce = cat.events[k];
            const double catalogue_origin = time_of(ce.date);
            largest_shift = std::max(largest_shift, std::fabs(qe.origin.time - catalogue_origin));
            ASSERT_EQ(qe.picks.size(), e.picks.size());
            ASSERT_EQ(qe.origin.arrivals.size(), e.picks.size());
            for (size_t j = 0; j < e.picks.size(); ++j) {
                SCOPED_TRACE("pick " + std::to_string(j + 1));
                const ray_pick& p = e.picks[j];
                const quakeml_pick& qp = qe.picks[j];
                const double tt = catalogue_tt(ce, p.ips, p.ist);
                ASSERT_GT(tt, 0.0);
                EXPECT_NEAR(qp.time, catalogue_origin + tt, time_tol);
                if (c.kind == area_kind::made) {
                    // The pick of the file imported, in whole milliseconds.
                    const catalogue_event& m = made_cat[k];
                    const size_t is = static_cast<size_t>(p.ist - 1);
                    const std::string code = coded[is].code.substr(0, coded[is].code.find(' '));
                    size_t ms = 0;
                    while (ms < made_st.size() && made_st[ms].code != code) ++ms;
                    ASSERT_LT(ms, made_st.size());
                    const double made_tt = catalogue_tt(m, p.ips, static_cast<int>(ms) + 1);
                    EXPECT_NEAR(qp.time, time_of(m.date) + 1e-3 * double(std::llround(1000.0 * made_tt)), time_tol);
                    EXPECT_EQ(qp.station, code);
                    EXPECT_EQ(qp.network, c.sf == station_file::list ? "" : made_st[ms].network);
                } else {
                    EXPECT_EQ(qp.network, "");
                }
                EXPECT_NEAR(qp.time - qe.origin.time,
                            double(p.tobs) + cor[static_cast<size_t>(p.ips - 1)][static_cast<size_t>(p.ist - 1)],
                            sum_tol);
                ASSERT_TRUE(qe.origin.arrivals[j].has_time_residual);
                EXPECT_NEAR(qe.origin.arrivals[j].time_residual, double(p.tobs) - double(p.tref), residual_tol);
                ++picks;
            }
        }
        EXPECT_GT(largest_shift, 0.01);  // origins moved from the catalogue's
        EXPECT_TRUE(
            has_line(r.out, "events: " + std::to_string(rays.size()) + " picks: " + std::to_string(picks) +
                                (c.kind == area_kind::made ? " with the identifiers of inidata/event_ids.dat" : "")))
            << r.out;
    }
}

// Inputs that cannot make the file stop before it is written: an area in
// km, a source list of another run, an iteration not run, an identifier list
// of another catalogue, a catalogue changed since the run (dates; a pick's
// time, which would move the event's origin by another shift than its
// other picks; a located pick without its catalogue pick), a network list
// of another station list or one that is not a network list.
TEST(ExportEvents, RefusedInputsWriteNoFile) {
    struct row {
        const char* name;
        int status;
        std::string message;
    };
    const row rows[] = {
        {"area in km", 1, "areas in km are not supported by it"},
        {"a source less", 1, "refused value in file ../../" + data + "srces1.dat: the file holds"},
        {"iteration 2", 1, "iteration 2: file ../../" + data + "rays2.dat does not exist"},
        {"identifiers of another catalogue", 1,
         "refused value in file ../../DATA/AREA_LOC/inidata/event_ids.dat: the file names 3 events where"},
        {"catalogue changed", 1, "the event matches no event of ../../DATA/AREA_LOC/inidata/rays.dat"},
        {"a pick time changed", 1,
         "the picks of the event give origin-time shifts from ../../DATA/AREA_LOC/inidata/rays.dat that differ by "
         "more than 5 ms: the catalogue or the station corrections have changed since the run"},
        {"a pick without time", 1,
         "(phase 1, station 1) has no pick in its event of ../../DATA/AREA_LOC/inidata/rays.dat: the catalogue has "
         "changed since the run"},
        {"networks of another station list", 1,
         "refused value in file ../../DATA/AREA_LOC/inidata/networks.dat: the file names 3 stations where "
         "../../DATA/AREA_LOC/inidata/stat_ft.dat holds 16: it belongs to another station list"},
        {"not a network list", 2,
         "read error in file ../../DATA/AREA_LOC/inidata/networks.dat, line 2: station number \"3\" where 2 was "
         "expected"},
        // Identifiers that would make a file that is not valid QuakeML.
        {"an event identifier given twice", 2,
         "read error in file ../../DATA/AREA_LOC/inidata/event_ids.dat, line 2: the identifier smi:x/0 of event 2 "
         "was given at line 1 already"},
        {"a network code that is not UTF-8", 1, " QuakeML not written: "},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a;
        std::vector<catalogue_event> cat = locate_area(t, a, -64.0f, -21.0f);
        std::vector<std::string> ids;
        for (size_t k = 0; k < cat.size(); ++k) ids.push_back("smi:x/" + std::to_string(k));
        t.write("DATA/AREA_LOC/inidata/event_ids.dat", event_ids_text(ids));
        const std::string name = c.name;
        if (name == "area in km") {
            const std::string par = "DATA/AREA_LOC/MODEL_01/MAJOR_PARAM.DAT";
            t.write(par, replace_once(t.read(par), " 1        1: Velocity, 2: Slowness inversion\n",
                                      " 1        1: Velocity, 2: Slowness inversion\n 2\n"));
        } else if (name == "a source less") {
            const std::string s = t.read(data + "srces1.dat");
            t.write(data + "srces1.dat", s.substr(0, s.rfind('\n', s.size() - 2) + 1));
        } else if (name == "iteration 2") {
            t.set_context(a.ar, a.md, 2);
        } else if (name == "identifiers of another catalogue") {
            t.write("DATA/AREA_LOC/inidata/event_ids.dat", event_ids_text({"a", "b", "c"}));
        } else if (name == "a pick time changed" || name == "a pick without time") {
            // Station 1's P pick of every event: located in most of them.
            for (catalogue_event& e : cat)
                for (pick& p : e.picks)
                    if (p.ips == 1 && p.ist == 1) p.tobs = name == "a pick without time" ? -1.0f : p.tobs + 0.05f;
            t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(cat, true));
        } else if (name == "networks of another station list") {
            t.write("DATA/AREA_LOC/inidata/networks.dat", "1 CI\n2 CI\n3\n");
        } else if (name == "not a network list") {
            t.write("DATA/AREA_LOC/inidata/networks.dat", "1 CI\n3 CI\n");
        } else if (name == "an event identifier given twice") {
            ids[1] = ids[0];
            t.write("DATA/AREA_LOC/inidata/event_ids.dat", std::string("1 ") + ids[0] + "\n2 " + ids[1] + "\n");
        } else if (name == "a network code that is not UTF-8") {
            std::string networks;
            for (size_t i = 1; i <= read_station_list(t.path("DATA/AREA_LOC/inidata/stat_ft.dat"), true).size(); ++i)
                networks += std::to_string(i) + " C\xFF\n";
            t.write("DATA/AREA_LOC/inidata/networks.dat", networks);
        } else {
            for (catalogue_event& e : cat) e.date.day = 28;
            t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(cat, true));
        }
        const run_result r = t.run("export_events");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_FALSE(t.exists(xml));
        EXPECT_FALSE(t.exists(xml + ".part"));
    }
}
