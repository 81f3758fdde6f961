#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "io/console.hpp"
#include "work_tree.hpp"
#include "unwritable.hpp"

namespace {

const std::string ar = "INSPECT1";
const std::string ini = "DATA/INSPECT1/inidata/";

// Four stations, the last never picked; three events with 4, 0 and 2 picks.
// The first event lies on the meridian of station 1, 0.1 degree south of it.
std::vector<catalogue_event> three_events() {
    std::vector<catalogue_event> ev(3);
    ev[0].fi = 20.0f, ev[0].tet = 40.0f, ev[0].z = 10.0f;
    ev[0].picks = {{1, 2, 6.0f}, {2, 2, 10.5f}, {1, 1, 2.5f}, {1, 3, 8.0f}};
    ev[1].fi = 21.0f, ev[1].tet = 40.5f, ev[1].z = 5.0f;
    ev[2].fi = 22.0f, ev[2].tet = 39.5f, ev[2].z = 20.0f;
    ev[2].picks = {{2, 1, 30.0f}, {1, 3, 7.0f}};
    for (catalogue_event& e : ev) e.date = {2010, 1, 15, 10, 23, 45.23f, 3.5f};
    return ev;
}
const std::string stations = "20.0 40.1 0.0\n\n21.5 40.2 -1.2\n20.5 39.6 0.3\n30.0 50.0 0.0\n";

void lay_out(const work_tree& t, const std::string& rays) {
    t.write(ini + "stat_ft.dat", stations);
    t.write(ini + "rays.dat", rays);
    t.write("DATA/" + ar + "/map/coastal_line.bln", "5\n20 39.5\n20 40.5\n22 40.5\n22 39.5\n20 39.5\n");
    t.set_context(ar, "MODEL_01");
}

std::vector<std::vector<float>> rows_of(const std::string& text) {
    std::vector<std::vector<float>> out;
    std::istringstream is(text);
    std::string l;
    while (std::getline(is, l)) {
        std::istringstream ls(l);
        std::vector<float> v;
        float x;
        while (ls >> x) v.push_back(x);
        out.push_back(v);
    }
    return out;
}

TEST(InspectCatalogue, ReportsPointListsAndMapWithAndWithoutDateLines) {
    for (bool dated : {true, false}) {
        SCOPED_TRACE(dated ? "with date lines" : "without date lines");
        work_tree t;
        lay_out(t, catalogue_text(three_events(), dated));
        run_result r = t.run("inspect_catalogue");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(has_line(r.out, "Change the format: k_format= 2"), !dated) << r.out;
        std::vector<std::string> info = trimmed_lines(t.read(ini + "data_info.txt"));
        ASSERT_EQ(info.size(), 10u);
        EXPECT_EQ(info[0], "Total number of stations in the list: 4");  // the blank line takes no number
        EXPECT_EQ(info[1], "File rays.dat contains lines:  9");          // 6 picks and 3 headers
        EXPECT_EQ(info[2], "Number of events: 3");
        EXPECT_EQ(info[3], "Number of picks: 6");
        EXPECT_EQ(info[4], "including P-data: 4 and S-data: 2");
        EXPECT_EQ(info[5], "Number of stations involved: 3");
        for (const std::string& l : info) EXPECT_TRUE(has_line(r.out, l)) << l;
        // Stations in order of first use; the unused one is in no list and
        // takes no part in the centre or the extent.
        std::vector<std::vector<float>> sa = rows_of(t.read(ini + "stat_actual.dat"));
        ASSERT_EQ(sa.size(), 3u);
        EXPECT_EQ(sa[0], (std::vector<float>{21.5f, 40.2f, -1.2f}));
        EXPECT_EQ(sa[1], (std::vector<float>{20.0f, 40.1f, 0.0f}));
        EXPECT_EQ(sa[2], (std::vector<float>{20.5f, 39.6f, 0.3f}));
        EXPECT_EQ(info[6], "center of the station network: fi= " + free_real((21.5f + 20.0f + 20.5f) / 3.0f) +
                               " tet= " + free_real((40.2f + 40.1f + 39.6f) / 3.0f));
        EXPECT_EQ(info[7], "fmin= 20 fmax= 22");
        EXPECT_EQ(info[8], "tmin= 39.5 tmax= 40.5");
        EXPECT_EQ(rows_of(t.read(ini + "sources_ini.dat")).size(), 3u);
        // Distances: 0.1 degree of a meridian is 11.119 km; each P pick once.
        std::vector<std::vector<float>> tp = rows_of(t.read(ini + "dist_tp.dat"));
        std::vector<std::vector<float>> ts = rows_of(t.read(ini + "dist_ts.dat"));
        ASSERT_EQ(tp.size(), 4u);
        ASSERT_EQ(ts.size(), 2u);
        EXPECT_NEAR(tp[1][0], 6371.0f * 0.1f * 0.017453292f, 2e-3f);
        EXPECT_EQ(tp[1][1], 2.5f);
        // The map is drawn, and the description and the working copy of the
        // plotting program are gone.
        EXPECT_TRUE(t.exists("PICS/" + ar + "/ini_data.png")) << r.out;
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
        EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
    }
}

TEST(InspectCatalogue, FaultyCataloguesStopWithTheirMessageAndWriteNothing) {
    struct row {
        const char* name;
        std::string rays;
        std::vector<std::string> lines;
        int status = 1;
    };
    std::vector<catalogue_event> bad_station = three_events();
    bad_station[2].picks[1].ist = 9;
    std::vector<catalogue_event> phase3 = three_events();
    phase3[2].picks[0].ips = 3;
    for (const row& c : std::vector<row>{
             {"station outside the list", catalogue_text(bad_station, true),
              {"Problem in file rays.dat around line: 12", "ips= 1 ist= 9",
               "../../DATA/" + ar + "/inidata/rays.dat, line 12: station 9 is not in the station list (4 stations)"}},
             // Reported at its own line, once: not first as the date line
             // that a reading without date lines stumbles on.
             {"phase 3 with date lines", catalogue_text(phase3, true),
              {"Problem in file rays.dat around line: 11", "ips= 3 ist= 1",
               "../../DATA/" + ar + "/inidata/rays.dat, line 11: phase 3 is not 1 (P) or 2 (S)"}},
             // A line that cannot be read is a read error at its line.
             {"a number 3.8.61", replace_once(catalogue_text(three_events(), true), " 2 1 30", " 2 1 3.8.61"),
              {"Problem in file rays.dat around line: 11",
               "read error in file ../../DATA/" + ar + "/inidata/rays.dat, line 11: a pick line (phase, station, time) "
               "was expected, found \" 2 1 3.8.61\" (pick 1 of the 2 that the event at line 9 announces)"},
              2},
             {"empty catalogue", "", {}},
             {"one latitude", "20 40 5 1\n1 1 2.0\n21 40 5 1\n1 1 3.0\n", {}},
         }) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, c.rays);
        if (std::string(c.name) == "one latitude") t.write(ini + "stat_ft.dat", "20.5 40.0 0\n");
        run_result r = t.run("inspect_catalogue");
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(r.out, l)) << r.out;
        // The faulty catalogues have date lines: no layout change is announced.
        if (!c.lines.empty()) {
            EXPECT_FALSE(has_line(r.out, "Change the format: k_format= 2")) << r.out;
        }
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
        for (const char* f : {"data_info.txt", "sources_ini.dat", "stat_actual.dat", "dist_tp.dat", "dist_ts.dat"})
            EXPECT_FALSE(t.exists(ini + f)) << f;
        EXPECT_FALSE(t.exists("PICS/" + ar + "/ini_data.png"));
    }
}

TEST(InspectCatalogue, MissingInputsAreNamed) {
    work_tree t;
    t.set_context(ar, "MODEL_01");
    run_result r = t.run("inspect_catalogue");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("stat_ft.dat does not exist"), std::string::npos) << r.out;
    t.write(ini + "stat_ft.dat", stations);
    r = t.run("inspect_catalogue");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("rays.dat does not exist"), std::string::npos) << r.out;
}

// A report that cannot be written (a stale temporary file of it that no
// process may replace) after a complete run and a change of the catalogue
// stops with the system's reason, and every report and the map
// stand as the earlier run left them: never reports of two catalogues side
// by side.
TEST(InspectCatalogue, AFailedWriteLeavesTheWholeEarlierReport) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file that no process may remove";
    for (const char* full : {"data_info.txt", "dist_ts.dat", "stat_actual.dat"}) {
        SCOPED_TRACE(full);
        work_tree t;
        lay_out(t, catalogue_text(three_events(), true));
        ASSERT_EQ(t.run("inspect_catalogue").status, 0);
        std::vector<catalogue_event> fewer = three_events();
        fewer.pop_back();
        t.write(ini + "rays.dat", catalogue_text(fewer, true));
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count("PICS/" + ar + "/ini_data.png"));
        t.write(ini + full + ".part", "");
        auto stale = std::make_unique<unwritable>(t.path(ini + full + ".part"));
        if (!stale->made()) GTEST_SKIP() << "the file system has no immutable attribute";
        const std::string reason = stale->reason();
        const run_result r = t.run("inspect_catalogue");
        stale.reset();
        std::filesystem::remove(t.path(ini + full + ".part"));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(" cannot create file ../../" + ini + full + ": " + reason + "\n"), std::string::npos)
            << r.out;
        EXPECT_TRUE(output_files(t) == before);
    }
}

// A missing or unusable run-context file stops the program with what the
// file must hold, and the outputs of an earlier run stay as they were.
TEST(InspectCatalogue, RunContextFaultsSayWhatTheFileHoldsAndKeepEarlierOutputs) {
    struct row {
        const char* name;
        bool present;           // model.dat written with `text`
        std::string text;
        int status;
        std::vector<std::string> lines;
    };
    const std::vector<row> rows = {
        {"missing model.dat", false, "", 1,
         {"file model.dat does not exist",
          "model.dat, in the root of the work tree (../../model.dat from PROG/_exe_files), names the data set:",
          "line 1: the area name, exactly 8 characters of A-Z a-z 0-9 _ . - (the folder DATA/<area>)",
          "line 2: the model name, 8 characters of the same kind (the folder DATA/<area>/<model>)",
          "line 3: the iteration, one digit", "line 4: the grid orientation, one digit",
          "The driver start writes it for each stage it runs; for a program started on its own, write it by hand.",
          "This program reads line 1 only: the area."}},
        {"empty model.dat", true, "", 2,
         {"read error in file ../../model.dat, line 1: end of file, a record was expected",
          "This program reads line 1 only: the area."}},
        {"area of 7 characters", true, "INSPECT\n", 1,
         {"area name \"INSPECT \" in ../../model.dat is not 8 characters of A-Z a-z 0-9 _ . -"}},
    };
    const std::vector<std::string> outputs = {ini + "data_info.txt", ini + "sources_ini.dat", ini + "stat_actual.dat",
                                              ini + "dist_tp.dat",   ini + "dist_ts.dat",     "PICS/" + ar + "/ini_data.png"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, catalogue_text(three_events(), true));
        ASSERT_EQ(t.run("inspect_catalogue").status, 0);
        const std::vector<std::string> before = t.read_all(outputs);
        std::filesystem::remove(t.path("model.dat"));
        if (c.present) t.write("model.dat", c.text);
        run_result r = t.run("inspect_catalogue");
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
        expect_same_files(outputs, before, t.read_all(outputs));
    }
}

TEST(InspectCatalogue, CatalogueAcrossTheDateLineIsMappedAtItsTrueWidth) {
    work_tree t;
    std::vector<catalogue_event> ev(2);
    ev[0].fi = 179.8f, ev[0].tet = -17.0f, ev[0].z = 10.0f, ev[0].picks = {{1, 1, 3.0f}};
    ev[1].fi = -179.9f, ev[1].tet = -16.5f, ev[1].z = 12.0f, ev[1].picks = {{1, 2, 4.0f}};
    t.write(ini + "stat_ft.dat", "-179.7 -16.8 0\n179.6 -17.2 0\n");
    t.write(ini + "rays.dat", catalogue_text(ev, false));
    t.set_context(ar, "MODEL_01");
    run_result r = t.run("inspect_catalogue");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> info = trimmed_lines(t.read(ini + "data_info.txt"));
    ASSERT_EQ(info.size(), 10u);
    float fmin = 0, fmax = 0;
    ASSERT_EQ(std::sscanf(info[7].c_str(), "fmin= %f fmax= %f", &fmin, &fmax), 2) << info[7];
    EXPECT_NEAR(fmax - fmin, 0.7f, 1e-4f);
    EXPECT_TRUE(t.exists("PICS/" + ar + "/ini_data.png")) << r.out;
}

// Bad picks are counted by kind with their first lines, on the console and
// in inidata/pick_check.txt, and the program goes on (status 0).  A
// network of four stations 0.2 degree about a centre in each hemisphere,
// three events at 10 km depth with P times at 6 km/s and S times at 3.5
// km/s over the hypocentral distance on the sphere (apparent velocities far
// inside the plausible range); each row spoils them in one way.
TEST(InspectCatalogue, BadPicksAreCountedByKindWithTheirLines) {
    constexpr double earth_km = 6371.0;  // km, the sphere of the catalogue programs
    auto hypocentral = [](double f1, double t1, double z1, double f2, double t2, double z2) {
        const double r = 3.14159265358979 / 180.0;
        const double c = std::sin(t1 * r) * std::sin(t2 * r) + std::cos(t1 * r) * std::cos(t2 * r) * std::cos((f2 - f1) * r);
        const double epi = earth_km * std::acos(std::min(1.0, c));
        return std::sqrt(epi * epi + (z1 - z2) * (z1 - z2));
    };
    struct centre {
        const char* name;
        float fi0, tet0;
    };
    const centre centres[] = {{"20 E 40 N", 20.0f, 40.0f}, {"70.6 W 33.4 S", -70.6f, -33.4f},
                              {"151.2 E 33.9 S", 151.2f, -33.9f}, {"122.3 W 37.8 N", -122.3f, 37.8f}};
    struct row {
        const char* name;
        // Spoils the events; returns the lines the report must hold.
        std::function<std::vector<std::string>(std::vector<catalogue_event>&)> spoil;
        int counts[4];  // second picks, times <= 0, events without picks, odd velocities
    };
    // Line of the header of event e and of its pick k (from 1), dated catalogue.
    auto header = [](const std::vector<catalogue_event>& ev, size_t e) {
        long l = 1;
        for (size_t i = 0; i < e; ++i) l += 2 + static_cast<long>(ev[i].picks.size());
        return l;
    };
    auto at = [&](const std::vector<catalogue_event>& ev, size_t e, int k) {
        return "event at line " + std::to_string(header(ev, e)) + ", pick at line " + std::to_string(header(ev, e) + 1 + k);
    };
    const row rows[] = {
        {"clean", [](std::vector<catalogue_event>&) { return std::vector<std::string>{}; }, {0, 0, 0, 0}},
        {"a second P pick at station 2 in event 2",
         [&](std::vector<catalogue_event>& ev) {
             ev[1].picks.push_back({1, 2, ev[1].picks[1].tobs + 0.1f});
             return std::vector<std::string>{at(ev, 1, 9) + " (phase 1 station 2, first at line " +
                                             std::to_string(header(ev, 1) + 1 + 2) + ")"};
         },
         {1, 0, 0, 0}},
        {"travel times of 0 and -1.5 s",
         [&](std::vector<catalogue_event>& ev) {
             ev[0].picks[3].tobs = 0.0f;
             ev[2].picks[0].tobs = -1.5f;
             return std::vector<std::string>{at(ev, 0, 4) + " (time 0 s)", at(ev, 2, 1) + " (time -1.5 s)"};
         },
         {0, 2, 0, 0}},
        // Counted once, as the chain leaves it out.
        {"a second S pick at station 3 with a time of 0",
         [&](std::vector<catalogue_event>& ev) {
             ev[2].picks.push_back({2, 3, 0.0f});
             return std::vector<std::string>{at(ev, 2, 9) + " (time 0 s)"};
         },
         {0, 1, 0, 0}},
        {"an event without picks between two",
         [&](std::vector<catalogue_event>& ev) {
             catalogue_event e = ev[0];
             e.picks.clear();
             ev.insert(ev.begin() + 1, e);
             return std::vector<std::string>{"event at line " + std::to_string(header(ev, 1))};
         },
         {0, 0, 1, 0}},
        {"apparent velocities of 20 and 0.5 km/s",
         [&](std::vector<catalogue_event>& ev) {
             ev[0].picks[0].tobs /= 20.0f / 6.0f;   // a P pick
             ev[2].picks[5].tobs *= 3.5f / 0.5f;    // an S pick
             return std::vector<std::string>{at(ev, 0, 1), at(ev, 2, 6)};
         },
         {0, 0, 0, 2}},
    };
    for (const centre& g : centres) {
        const std::vector<std::pair<float, float>> off = {{-0.2f, -0.2f}, {0.2f, -0.2f}, {0.2f, 0.2f}, {-0.2f, 0.2f}};
        std::vector<station> st;
        std::string stations_text;
        for (size_t i = 0; i < off.size(); ++i) {
            station s;
            s.fi = g.fi0 + off[i].first, s.tet = g.tet0 + off[i].second, s.z = i % 2 == 0 ? 0.0f : -0.5f;
            st.push_back(s);
            stations_text += free_line(s.fi, s.tet, s.z) + "\n";
        }
        std::vector<catalogue_event> clean(3);
        for (size_t e = 0; e < clean.size(); ++e) {
            catalogue_event& ev = clean[e];
            ev.fi = g.fi0 + 0.05f * static_cast<float>(e), ev.tet = g.tet0 - 0.04f * static_cast<float>(e), ev.z = 10.0f;
            ev.date = {2021, 3, 4, 5, 6, 7.5f, 2.0f};
            for (int ips = 1; ips <= 2; ++ips)
                for (int ist = 1; ist <= 4; ++ist) {
                    const station& s = st[static_cast<size_t>(ist - 1)];
                    const double d = hypocentral(ev.fi, ev.tet, ev.z, s.fi, s.tet, s.z);
                    ev.picks.push_back({ips, ist, static_cast<float>(d / (ips == 1 ? 6.0 : 3.5))});
                }
        }
        for (const row& c : rows) {
            SCOPED_TRACE(std::string(g.name) + ": " + c.name);
            std::vector<catalogue_event> ev = clean;
            const std::vector<std::string> examples = c.spoil(ev);
            work_tree t;
            lay_out(t, catalogue_text(ev, true));
            t.write(ini + "stat_ft.dat", stations_text);
            const run_result r = t.run("inspect_catalogue");
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string heads[4] = {
                "second picks of one phase at one station in an event (the preliminary location keeps the first and "
                "leaves the others out): ",
                "picks with a travel time of 0 or less (the preliminary location leaves them out): ",
                "events without picks (the preliminary location leaves them out): ",
                "picks whose apparent velocity (hypocentral distance from the catalogue position over the travel time) "
                "lies outside 1 to 10 km/s (kept: the residual limit of the preliminary location leaves them out when "
                "their residual is large): "};
            const std::string report = t.read(ini + "pick_check.txt");
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(has_line(r.out, heads[k] + std::to_string(c.counts[k]))) << heads[k] << "\n" << r.out;
                EXPECT_TRUE(has_line(report, heads[k] + std::to_string(c.counts[k]))) << report;
            }
            // Each example is a line of its own, starting with its event and pick lines.
            for (const std::string& x : examples) {
                bool found = false;
                for (const std::string& l : trimmed_lines(r.out)) found = found || l.rfind(x, 0) == 0;
                EXPECT_TRUE(found) << x << "\n" << r.out;
            }
            // The usual report stays as it was.
            EXPECT_EQ(trimmed_lines(t.read(ini + "data_info.txt")).size(), 10u);
        }
    }
}

}  // namespace
