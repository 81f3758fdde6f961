// export_events as a user runs it after the chain: a catalogue located by
// the preliminary location and relocated once by refine_sources_3d, in
// areas of every hemisphere; its QuakeML file read back with the reader of
// import_picks and every event and pick of rays<it>.dat and srces<it>.dat
// found there to the written precision; imported catalogues lead back to
// their source events; refused inputs leave no file.
#include <gtest/gtest.h>

#include <cmath>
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
// left out by the location), located and relocated once.  Returns the
// catalogue.
std::vector<catalogue_event> locate_area(const work_tree& t, location_area& a, float lon, float lat) {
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
    const run_result pre = t.run("seed_by_chords");
    EXPECT_EQ(pre.status, 0) << pre.out;
    t.set_context(a.ar, a.md, 1);
    const run_result reloc = t.run("refine_sources_3d");
    EXPECT_EQ(reloc.status, 0) << reloc.out;
    return evs;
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

}  // namespace

// Every located event: its origin (time of its date line, longitude,
// latitude and depth of srces1.dat), magnitude, picks (station code or
// number, phase hint, origin time + observed time) and arrivals (residual
// observed - computed); identifiers from area, model and numbers, the same
// in a second run.  With inidata/event_ids.dat each event names the source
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
            const utc_fields f = utc_of(qe.origin.time);
            EXPECT_EQ(f.year, e.date.year);
            EXPECT_EQ(f.month, e.date.month);
            EXPECT_EQ(f.day, e.date.day);
            EXPECT_EQ(f.hour, e.date.hour);
            EXPECT_EQ(f.minute, e.date.minute);
            EXPECT_NEAR(f.sec, double(e.date.sec), time_tol);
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

// Inputs that cannot make the file stop before it is written: an area in
// km, a source list of another run, an iteration not run, an identifier list
// of another catalogue, a catalogue changed since the run.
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
