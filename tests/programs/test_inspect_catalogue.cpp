#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "io/console.hpp"
#include "work_tree.hpp"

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

// A full disk at one of its reports (the report's temporary name a link to
// /dev/full, which takes no byte) after a complete run and a change of the
// catalogue stops with the system's reason, and every report and the map
// stand as the earlier run left them: never reports of two catalogues side
// by side.
TEST(InspectCatalogue, AFullDiskLeavesTheWholeEarlierReport) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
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
        std::filesystem::create_symlink("/dev/full", t.path(ini + full + ".part"));
        const run_result r = t.run("inspect_catalogue");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(" cannot write file ../../" + ini + full + ": " + std::strerror(ENOSPC) + "\n"),
                  std::string::npos)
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

}  // namespace
