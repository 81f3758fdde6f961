#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "catalogue/catalogue_stats.hpp"
#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/run_list.hpp"
#include "work_tree.hpp"
#include "unwritable.hpp"

namespace {

const std::string md = "MODEL_XX";
const std::string set_set = "20   nstep\n5    pmarge\n50   nsmap\n10   nspar\n10   percmin\n6    nkrmin\n";

// A catalogue made for a test: stations and events scattered by a seeded
// generator over a square about a centre, every station picking P and S of
// every event with straight-line times in a constant medium.
struct synthetic_area {
    std::string ar;
    float lon0, lat0;  // centre (degrees)
    float half_km;     // half-size of the square (km)
    int nst = 12, nev = 15;
    bool dated = true;
    unsigned seed = 7;

    synthetic_area(std::string a, float lon, float lat, float half) : ar(std::move(a)), lon0(lon), lat0(lat), half_km(half) {}

    std::vector<station> stations;
    std::vector<catalogue_event> events;

    void make() {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> u(-half_km, half_km), zd(0.2f * half_km, 0.6f * half_km);
        auto place = [&](float x, float y, float& fi, float& tet) {
            float h;
            decsf(x, y, 0.0f, lon0, lat0, fi, tet, h);
            fi = into_pm180(fi);
        };
        stations.assign(static_cast<size_t>(nst), station{});
        for (station& s : stations) place(u(gen), u(gen), s.fi, s.tet);
        events.assign(static_cast<size_t>(nev), catalogue_event{});
        int n = 0;
        for (catalogue_event& ev : events) {
            place(u(gen), u(gen), ev.fi, ev.tet);
            ev.z = std::fmin(zd(gen), 30.0f);
            ev.date.year = 2021, ev.date.month = 5, ev.date.day = 1 + n++ % 28, ev.date.hour = 3, ev.date.minute = 7;
            ev.date.sec = 12.5f, ev.date.mag = 2.1f;
            for (int ist = 1; ist <= nst; ++ist) {
                const station& s = stations[static_cast<size_t>(ist - 1)];
                float d = epic_dist(ev.fi, ev.tet, s.fi, s.tet) * trigon.per * trigon.rz;
                float r = std::sqrt(d * d + ev.z * ev.z);
                ev.picks.push_back({1, ist, r / 6.0f});
                ev.picks.push_back({2, ist, r / 6.0f * 1.75f});
            }
        }
    }

    void lay_out(const work_tree& t) const {
        std::string st;
        for (const station& s : stations) st += free_line(s.fi, s.tet, s.z) + "\n";
        t.write("DATA/" + ar + "/inidata/stat_ft.dat", st);
        t.write("DATA/" + ar + "/inidata/rays.dat", catalogue_text(events, dated));
        t.write("PROG/_exe_files/SET.SET", set_set);
        t.set_context(ar, "MODEL_01");
    }

    // Sum of the plane lengths (degrees) of all event-station lines of at
    // least ds0, longitudes wrapped about the first event.
    float line_length_sum(float ds0) const {
        float sum = 0.0f;
        const float ref = events.front().fi;
        for (const catalogue_event& ev : events)
            for (const pick& p : ev.picks) {
                const station& s = stations[static_cast<size_t>(p.ist - 1)];
                float df = wrap_longitude(ev.fi, ref) - wrap_longitude(s.fi, ref), dt = ev.tet - s.tet;
                float d = std::sqrt(df * df + dt * dt);
                if (d >= ds0) sum += d;
            }
        return sum;
    }
};

// The numbers of the console line that starts with the given label text.
std::vector<float> numbers_after(const std::string& out, const std::string& start) {
    for (const std::string& l : trimmed_lines(out))
        if (l.rfind(start, 0) == 0) {
            std::vector<float> v;
            std::istringstream is(l);
            std::string tok;
            while (is >> tok) {
                char* end = nullptr;
                float x = std::strtof(tok.c_str(), &end);
                if (end && *end == '\0') v.push_back(x);
            }
            return v;
        }
    return {};
}

run_result read_back(const work_tree& t, const std::string& ar) {
    reset_param_records();
    return run_in(t.exe_dir(), [&] { read_param(ar, md); });
}

TEST(ProposeDefaults, ProposalsForAreasOfEverySizeAndPlaceReadBackAndLocate) {
    struct row {
        const char* name;
        std::string ar;
        float lon0, lat0, half_km;
    };
    for (const row& c : std::vector<row>{
             {"example area", "EXAMPLE1", 30.0f, 40.0f, 50.0f},
             {"western hemisphere", "WEST_121", -121.5f, 37.0f, 60.0f},
             {"across the 180th meridian", "DATELINE", 179.9f, -17.5f, 60.0f},
             {"10 km", "SMALL_10", 25.0f, 45.0f, 5.0f},
             {"1000 km", "LARGE_1K", 10.0f, 45.0f, 500.0f},
         }) {
        SCOPED_TRACE(c.name);
        work_tree t;
        synthetic_area a(c.ar, c.lon0, c.lat0, c.half_km);
        a.make();
        a.lay_out(t);
        run_result r = t.run("propose_defaults");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mdir = "DATA/" + c.ar + "/" + md + "/";

        // Coverage: the total of the grid is the length of all lines.
        std::vector<float> cell = numbers_after(r.out, "dfpl=");
        std::vector<float> tot = numbers_after(r.out, "pmax=");
        ASSERT_EQ(cell.size(), 2u) << r.out;
        ASSERT_EQ(tot.size(), 2u) << r.out;
        float want = a.line_length_sum((cell[0] + cell[1]) / 20.0f);
        EXPECT_NEAR(tot[1], want, 1e-4f * want);

        // The parameter file reads back, about the right centre, with a
        // window no wider than the catalogue.
        run_result rb = read_back(t, c.ar);
        ASSERT_EQ(rb.status, 0) << rb.out << t.read(mdir + "MAJOR_PARAM.DAT");
        const float width_deg = 2.0f * c.half_km / (trigon.rz * trigon.per) / std::cos(c.lat0 * trigon.per);
        EXPECT_LT(std::fabs(into_pm180(center.fi0 - c.lon0)), 0.5f * width_deg + 0.01f);
        EXPECT_LT(std::fabs(center.tet0 - c.lat0), 0.5f * width_deg);
        EXPECT_LE(visual_param.fmap2 - visual_param.fmap1, width_deg * 1.01f);
        EXPECT_GT(visual_param.fmap2 - visual_param.fmap1, 0.0f);
        EXPECT_GT(locate.ds_part_min, 0.0f);
        EXPECT_GT(locate.bend_min0, 0.0f);
        EXPECT_GT(visual_param.dxsec, 0.0f);
        EXPECT_GT(visual_param.tick_x, 0.0f);
        reset_param_records();

        // The starting model and the run list.
        EXPECT_EQ(t.read(mdir + "ref_start.dat"), t.read("COMMON/various/ref_start.dat"));
        std::vector<run_list_entry> sets = read_run_list(t.path("all_areas.dat"));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].ar, c.ar);
        EXPECT_EQ(sets[0].md, md);
        EXPECT_EQ(sets[0].niter, 3);
        for (const char* f : {"data_info.txt", "sources_ini.dat", "stat_actual.dat", "histo.bln"})
            EXPECT_TRUE(t.exists("DATA/" + c.ar + "/inidata/" + f)) << f;
        EXPECT_TRUE(t.exists("TMP_files/rays/area.bln"));
        EXPECT_TRUE(t.exists("TMP_files/rays/area2.bln"));

        // The preliminary location runs with the proposal, as the driver
        // would run it: the starting model copied into data/, then the
        // reference table and the table location.
        t.write(mdir + "data/refmod.dat", t.read(mdir + "ref_start.dat"));
        t.set_context(c.ar, md);
        r = t.run("ray_sweep_1d");
        ASSERT_EQ(r.status, 0) << r.out;
        r = t.run("seed_by_lookup");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(t.exists(mdir + "data/rays0.dat"));
    }
}

TEST(ProposeDefaults, ProposalForTheBundledExampleAreaLocates) {
    // The bundled example area as a user receives it: the proposal reads
    // back, and the reference table and the table location run with it.
    work_tree t;
    std::filesystem::copy(std::filesystem::path(TOMO_SOURCE_DIR) / "DATA" / "EXAMPLE1", t.path("DATA/EXAMPLE1"),
                          std::filesystem::copy_options::recursive);
    t.write("PROG/_exe_files/SET.SET", set_set);
    t.set_context("EXAMPLE1", "MODEL_01");
    run_result r = t.run("propose_defaults");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mdir = "DATA/EXAMPLE1/" + md + "/";
    run_result rb = read_back(t, "EXAMPLE1");
    ASSERT_EQ(rb.status, 0) << rb.out << t.read(mdir + "MAJOR_PARAM.DAT");
    // The study area lies within the catalogue's extent and holds its centre.
    EXPECT_GT(center.fi0, 29.2f);
    EXPECT_LT(center.fi0, 30.8f);
    EXPECT_GT(center.tet0, 39.4f);
    EXPECT_LT(center.tet0, 40.6f);
    reset_param_records();
    t.write(mdir + "data/refmod.dat", t.read(mdir + "ref_start.dat"));
    t.set_context("EXAMPLE1", md);
    r = t.run("ray_sweep_1d");
    ASSERT_EQ(r.status, 0) << r.out;
    r = t.run("seed_by_lookup");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<float> good = numbers_after(r.out, "nztgood=");
    ASSERT_EQ(good.size(), 1u) << r.out;
    EXPECT_GT(good[0], 100.0f);  // most of the 400 events are located
}

TEST(ProposeDefaults, MinimumPickCountOfTheWorkedExample) {
    // 3 events of 4 picks, 5 of 10 and 2 of 20: 102 picks; with percmin 15
    // and nkrmin 4 the count 10 is the first whose events pass 15.3 picks.
    work_tree t;
    synthetic_area a("PICKS_AR", 20.0f, 40.0f, 40.0f);
    a.nst = 10;
    a.nev = 10;
    a.make();
    for (size_t k = 0; k < a.events.size(); ++k) a.events[k].picks.resize(k < 3 ? 4 : k < 8 ? 10 : 20);
    a.lay_out(t);
    t.write("PROG/_exe_files/SET.SET", "20\n5\n50\n10\n15   percmin\n4    nkrmin\n");
    run_result r = t.run("propose_defaults");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "histot= 102 nkrmax= 20")) << r.out;
    EXPECT_TRUE(has_line(r.out, "i= 9 hcur= 12 15.3")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nkr_lim= 10")) << r.out;
    EXPECT_EQ(trimmed_lines(r.out).back().rfind("tick=", 0), 0u) << r.out;
    std::string par = t.read("DATA/PICKS_AR/MODEL_XX/MAJOR_PARAM.DAT");
    EXPECT_NE(par.find("\n10         Minimal number of records\n"), std::string::npos) << par;
    // The histogram: 20 records after the count, 3 events of 4 picks.
    std::vector<std::string> h = trimmed_lines(t.read("DATA/PICKS_AR/inidata/histo.bln"));
    ASSERT_EQ(h.size(), 21u);
    EXPECT_EQ(h[0], "20");
    EXPECT_EQ(h[4], "4 3");
}

TEST(ProposeDefaults, ReplacedFilesAreKeptAsBackups) {
    work_tree t;
    synthetic_area a("BACKUP_A", 20.0f, 40.0f, 40.0f);
    a.make();
    a.lay_out(t);
    const std::string old_list = " 1\n 2\n 3\n ****\nAREA_ONE MODEL_01 2\nAREA_TWO MODEL_02 1\n";
    t.write("all_areas.dat", old_list);
    t.write("DATA/BACKUP_A/MODEL_XX/ref_start.dat", "1.8\n0 5 3\n");
    ASSERT_EQ(t.run("propose_defaults").status, 0);
    const std::string par = "DATA/BACKUP_A/MODEL_XX/MAJOR_PARAM.DAT";
    std::string first = t.read(par);
    EXPECT_EQ(t.read("all_areas.dat.bak"), old_list);
    EXPECT_EQ(t.read("DATA/BACKUP_A/MODEL_XX/ref_start.dat.bak"), "1.8\n0 5 3\n");
    EXPECT_FALSE(t.exists(par + ".bak"));
    t.write(par, first + "edited by the user\n");
    ASSERT_EQ(t.run("propose_defaults").status, 0);
    EXPECT_EQ(t.read(par + ".bak"), first + "edited by the user\n");
    EXPECT_EQ(t.read(par), first);
    EXPECT_EQ(read_run_list(t.path("all_areas.dat")).size(), 1u);
}

// An output that cannot be written (a stale temporary file of it that no
// process may replace), after a complete run and a change of the
// catalogue, stops with the system's reason: the reports, the parameter
// file, the reference model, the run list and their backups all stand as
// the earlier run left them, never some of the new proposal beside the old.
TEST(ProposeDefaults, AFailedWriteLeavesTheWholeEarlierProposal) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file that no process may remove";
    const std::vector<std::string> root_files = {"all_areas.dat", "all_areas.dat.bak"};
    const std::string rows[] = {"DATA/BACKUP_A/inidata/data_info.txt", "DATA/BACKUP_A/MODEL_XX/ref_start.dat",
                                "all_areas.dat"};
    for (const std::string& full : rows) {
        SCOPED_TRACE(full);
        work_tree t;
        synthetic_area a("BACKUP_A", 20.0f, 40.0f, 40.0f);
        a.make();
        a.lay_out(t);
        t.write("all_areas.dat", " 1\n 2\n 3\n ****\nAREA_ONE MODEL_01 2\n");
        ASSERT_EQ(t.run("propose_defaults").status, 0);
        ASSERT_EQ(t.run("propose_defaults").status, 0);  // every backup made
        synthetic_area fewer("BACKUP_A", 20.0f, 40.0f, 40.0f);
        fewer.nev = a.nev - 1;
        fewer.make();
        fewer.lay_out(t);
        const std::map<std::string, std::string> before = output_files(t);
        const std::vector<std::string> root_before = t.read_all(root_files);
        t.write(full + ".part", "");
        auto stale = std::make_unique<unwritable>(t.path(full + ".part"));
        if (!stale->made()) GTEST_SKIP() << "the file system has no immutable attribute";
        const std::string reason = stale->reason();
        const run_result r = t.run("propose_defaults");
        stale.reset();
        std::filesystem::remove(t.path(full + ".part"));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(" cannot create file ../../" + full + ": " + reason + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(output_files(t) == before);
        EXPECT_EQ(t.read_all(root_files), root_before);
        EXPECT_FALSE(t.exists(full + ".part"));
    }
}

TEST(ProposeDefaults, CatalogueWithoutDateLinesGivesTheSameProposal) {
    std::string with, without;
    for (bool dated : {true, false}) {
        work_tree t;
        synthetic_area a("NODATES_", 20.0f, 40.0f, 40.0f);
        a.dated = dated;
        a.make();
        a.lay_out(t);
        run_result r = t.run("propose_defaults");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(has_line(r.out, "Change the format: k_format= 2"), !dated) << r.out;
        (dated ? with : without) = t.read("DATA/NODATES_/MODEL_XX/MAJOR_PARAM.DAT");
        std::vector<std::string> info = trimmed_lines(t.read("DATA/NODATES_/inidata/data_info.txt"));
        ASSERT_EQ(info.size(), 10u);
        EXPECT_EQ(info[0], "Total number of stations in the list: 12");
        EXPECT_EQ(info[2], "Number of events: 15");
        EXPECT_EQ(trimmed_lines(t.read("DATA/NODATES_/inidata/sources_ini.dat")).size(), 15u);
    }
    EXPECT_EQ(with, without);
}

// A run without its run-context file or its settings says what is missing
// and what to do, and leaves the outputs of an earlier run as they were.
TEST(ProposeDefaults, MissingContextOrSettingsSayWhatToDoAndKeepEarlierOutputs) {
    struct row {
        const char* name;
        const char* remove;  // input removed before the second run
        std::string model_dat;  // written in its place when not empty
        int status;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> context_lines = {
        "model.dat, in the root of the work tree (../../model.dat from PROG/_exe_files), names the data set:",
        "line 1: the area name, exactly 8 characters of A-Z a-z 0-9 _ . - (the folder DATA/<area>)",
        "line 2: the model name, 8 characters of the same kind (the folder DATA/<area>/<model>)",
        "line 3: the iteration, one digit",
        "line 4: the grid orientation, one digit",
        "The driver start writes it for each stage it runs; for a program started on its own, write it by hand.",
        "This program reads line 1 only: the area."};
    auto with = [](std::string first, std::vector<std::string> rest) {
        rest.insert(rest.begin(), std::move(first));
        return rest;
    };
    const std::vector<row> rows = {
        {"missing model.dat", "model.dat", "", 1, with("file model.dat does not exist", context_lines)},
        {"empty model.dat", "model.dat", "\n", 1, {"area name \"        \" in ../../model.dat is not 8 characters of A-Z a-z 0-9 _ . -"}},
        {"missing SET.SET", "PROG/_exe_files/SET.SET", "", 1,
         {"file SET.SET does not exist",
          "SET.SET holds the six settings of propose_defaults, in its working directory PROG/_exe_files.",
          "The install step (cmake --install build --prefix .) puts the defaults there from",
          "COMMON/various/SET.SET; or copy that file to PROG/_exe_files/SET.SET."}},
    };
    const std::vector<std::string> outputs = {
        "DATA/CONTEXT_/MODEL_XX/MAJOR_PARAM.DAT", "DATA/CONTEXT_/MODEL_XX/ref_start.dat", "all_areas.dat",
        "DATA/CONTEXT_/inidata/data_info.txt",    "DATA/CONTEXT_/inidata/sources_ini.dat",
        "DATA/CONTEXT_/inidata/histo.bln",        "TMP_files/rays/area.bln"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        synthetic_area a("CONTEXT_", 20.0f, 40.0f, 40.0f);
        a.make();
        a.lay_out(t);
        ASSERT_EQ(t.run("propose_defaults").status, 0);
        const std::vector<std::string> before = t.read_all(outputs);
        std::filesystem::remove(t.path(c.remove));
        if (!c.model_dat.empty()) t.write(c.remove, c.model_dat);
        run_result r = t.run("propose_defaults");
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
        expect_same_files(outputs, before, t.read_all(outputs));
        EXPECT_FALSE(t.exists("DATA/CONTEXT_/MODEL_XX/MAJOR_PARAM.DAT.bak"));
    }
}

TEST(ProposeDefaults, CataloguesThatCannotGiveAProposalAreRefused) {
    struct row {
        const char* name;
        int nev;                   // events kept
        bool flat;                 // everything on one latitude
        std::string bad_pick;      // a pick line put in place of the first one
        std::string set;           // SET.SET
        int status;
        std::vector<std::string> lines;
        std::string bad_lon = {};  // a longitude put in place of the first event's
        // A change of the catalogue's records (header, date line and 24
        // picks per event: the second event's header is line 27), the
        // centre of the area, and parts of the message that hold text of
        // the area's own records.
        std::function<void(std::vector<std::string>&)> edit = {};
        float lon0 = 20.0f, lat0 = 40.0f;
        std::vector<std::string> parts = {};
    };
    const std::string rays_path = "../../DATA/REFUSED_/inidata/rays.dat";
    for (const row& c : std::vector<row>{
             {"empty catalogue", 0, false, "", set_set, 1, {}},
             {"single event", 1, false, "", set_set, 1, {}},
             {"one latitude", 6, true, "", set_set, 1, {}},
             {"phase 3", 6, false, "3 2 5.0", set_set, 1, {"Problem in file rays.dat around line: 3", "ips= 3 ist= 2"}},
             {"station outside the list", 6, false, "1 13 5.0", set_set, 1,
              {"Problem in file rays.dat around line: 3", "ips= 1 ist= 13",
               "../../DATA/REFUSED_/inidata/rays.dat, line 3: station 13 is not in the station list (12 stations)"}},
             {"longitude 1e30", 6, false, "", set_set, 1,
              {"refused value in file ../../DATA/REFUSED_/inidata/rays.dat, line 1: longitude 1e+30 is outside -360..360"},
              "1e30"},
             {"pmarge above 50", 6, false, "", "20\n60\n50\n10\n10\n6\n", 1, {"SET.SET: pmarge= 60 must be 0 to 50 (percent)"}},
             {"short settings file", 6, false, "", "20\n5\n", 2, {}},
             // Faults of a line of the catalogue are read errors at the line's
             // own number, in an area at 71.3 W, 33.4 S.
             {"a number 3.8.61",
              6, false, "", set_set, 2,
              {"Problem in file rays.dat around line: 30",
               "read error in file " + rays_path + ", line 30: a pick line (phase, station, time) was expected, found "
               "\" 1 2 3.8.61\" (pick 2 of the 24 that the event at line 27 announces)"},
              "", [](std::vector<std::string>& recs) { recs[29] = " 1 2 3.8.61"; }, -71.3f, -33.4f},
             {"a pick line missing",
              6, false, "", set_set, 2, {"Problem in file rays.dat around line: 52"},
              "", [](std::vector<std::string>& recs) { recs.erase(recs.begin() + 29); }, -71.3f, -33.4f,
              {"read error in file " + rays_path + ", line 52: a pick line (phase, station, time) was expected, found",
               "(pick 24 of the 24 that the event at line 27 announces)"}},
             {"a tab in a date line",
              6, false, "", set_set, 2, {"Problem in file rays.dat around line: 28"},
              "", [](std::vector<std::string>& recs) { recs[27] = "\t" + recs[27].substr(1); }, -71.3f, -33.4f,
              {"read error in file " + rays_path +
               ", line 28: event 2: a date line was expected after its header, found \"\t2021  5  2  3  7 12.500 2.1\": "
               "a tab has no column in a date line"}},
         }) {
        SCOPED_TRACE(c.name);
        work_tree t;
        synthetic_area a("REFUSED_", c.lon0, c.lat0, 40.0f);
        a.make();
        a.events.resize(static_cast<size_t>(c.nev));
        if (c.flat) {
            for (station& s : a.stations) s.tet = 40.0f;
            for (catalogue_event& ev : a.events) ev.tet = 40.0f;
        }
        a.lay_out(t);
        if (!c.bad_lon.empty()) {
            std::vector<std::string> recs = split_records(t.read("DATA/REFUSED_/inidata/rays.dat"));
            recs[0] = " " + c.bad_lon + recs[0].substr(recs[0].find(' ', 1));
            std::string s;
            for (const std::string& l : recs) s += l + "\n";
            t.write("DATA/REFUSED_/inidata/rays.dat", s);
        }
        if (!c.bad_pick.empty()) {
            std::string rays = t.read("DATA/REFUSED_/inidata/rays.dat");
            std::vector<std::string> recs = split_records(rays);
            recs[2] = c.bad_pick;  // header, date line, first pick
            std::string s;
            for (const std::string& l : recs) s += l + "\n";
            t.write("DATA/REFUSED_/inidata/rays.dat", s);
        }
        if (c.edit) {
            std::vector<std::string> recs = split_records(t.read("DATA/REFUSED_/inidata/rays.dat"));
            c.edit(recs);
            std::string s;
            for (const std::string& l : recs) s += l + "\n";
            t.write("DATA/REFUSED_/inidata/rays.dat", s);
        }
        t.write("PROG/_exe_files/SET.SET", c.set);
        run_result r = t.run("propose_defaults");
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(r.out, l)) << r.out;
        for (const std::string& part : c.parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
        EXPECT_FALSE(has_line(r.out, "Change the format: k_format= 2")) << r.out;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
        // Nothing is written.
        EXPECT_FALSE(t.exists("DATA/REFUSED_/MODEL_XX/MAJOR_PARAM.DAT"));
        EXPECT_FALSE(t.exists("DATA/REFUSED_/inidata/data_info.txt"));
        EXPECT_FALSE(t.exists("all_areas.dat"));
    }
}

// A reference model linked into the model's folder from outside the tree is
// replaced, never written through: the outside file stays byte for byte
// (and a dangling link's target is not made), and the model's folder holds
// the generic model.  An area west of Greenwich and south of the equator.
TEST(ProposeDefaults, ALinkedReferenceModelIsReplacedNotWrittenThrough) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        work_tree t;
        synthetic_area a("LINKS_SW", -70.5f, -33.4f, 40.0f);
        a.make();
        a.lay_out(t);
        const std::filesystem::path top = std::filesystem::canonical(t.root());
        const std::string outside = (top.parent_path() / (top.filename().string() + "_outside")).string();
        std::filesystem::create_directories(outside);
        std::ofstream(outside + "/master_model.dat") << "1.73\n0 6.0 3.5\n";
        const std::string ref = "DATA/LINKS_SW/MODEL_XX/ref_start.dat";
        std::filesystem::create_directories(t.path("DATA/LINKS_SW/MODEL_XX"));
        std::filesystem::create_symlink(outside + (dangling ? "/created.dat" : "/master_model.dat"), t.path(ref));
        const run_result r = t.run("propose_defaults");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(slurp(outside + "/master_model.dat"), "1.73\n0 6.0 3.5\n");
        EXPECT_FALSE(std::filesystem::exists(outside + "/created.dat"));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(t.path(ref))));
        EXPECT_EQ(t.read(ref), t.read("COMMON/various/ref_start.dat"));
        std::filesystem::remove_all(outside);
    }
}

}  // namespace
