#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "geometry/frame.hpp"
#include "location_area.hpp"
#include "io/params.hpp"
#include "io/record_io.hpp"
#include "rays/reftable.hpp"
#include "io/text_io.hpp"

namespace {

const std::string data_dir = "DATA/AREA_LOC/MODEL_01/data/";

struct located {
    float x, y, z;
    int nk;
    std::string date;
    std::vector<pick> picks;
    std::vector<float> tref;
};

// Reads an event ray file in its layout: header, date line, pick lines.
std::vector<located> read_rays(const std::string& path) {
    text_file f = text_file::open_required(path);
    std::vector<located> out;
    while (true) {
        located e{};
        if (!f.read_optional(e.x, e.y, e.z, e.nk)) break;
        e.date = f.next_record();
        for (int k = 0; k < e.nk; ++k) {
            pick p;
            float tr;
            f.read(p.ips, p.ist, p.tobs, tr);
            e.picks.push_back(p);
            e.tref.push_back(tr);
        }
        out.push_back(e);
    }
    return out;
}

TEST(SeedByLookup, FindsEventsWithExactPicksWithinTheLastStep) {
    for (bool dated : {true, false}) {
        SCOPED_TRACE(dated ? "with date lines" : "without date lines");
        work_tree t;
        location_area a = location_area::standard();
        a.lay_out(t, dated);
        run_result r = t.run("ray_sweep_1d");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "Computing the reference table:")) << r.out;
        r = t.run("seed_by_lookup");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(has_line(r.out, "Change the format: k_format= 2"), !dated) << r.out;
        EXPECT_TRUE(has_line(r.out, "nztgood= 6")) << r.out;
        const std::string data = "DATA/AREA_LOC/MODEL_01/data/";
        std::vector<located> ev = read_rays(t.path(data + "rays0.dat"));
        ASSERT_EQ(ev.size(), a.sources.size());
        const float last_step = 0.5f;  // km, the last stage's grid spacing
        for (size_t i = 0; i < ev.size(); ++i) {
            SCOPED_TRACE(i);
            const true_source& s = a.sources[i];
            EXPECT_NEAR(ev[i].x, s.x, last_step);
            EXPECT_NEAR(ev[i].y, s.y, last_step);
            EXPECT_NEAR(ev[i].z, s.z, last_step);
            EXPECT_EQ(ev[i].nk, 32);
            // Observed times count from the estimated origin time.
            for (size_t k = 0; k < ev[i].picks.size(); ++k)
                EXPECT_NEAR(ev[i].picks[k].tobs - ev[i].tref[k], 0.0f, 0.15f);
            EXPECT_EQ(ev[i].date, dated ? format_date_line(a.catalogue_events()[i].date)
                                        : std::string(" 9999 99 99 99 99 100.000 10.0"));
        }
        // Stations in the local frame, one record per listed station.
        text_file st = text_file::open_required(t.path(data + "stat_xy.dat"));
        EXPECT_EQ(st.nrecords(), a.stations.size());
        // Starting positions: the catalogue's, in the order of rays0.dat.
        text_file so = text_file::open_required(t.path(data + "srce_old.dat"));
        std::vector<catalogue_event> cat = a.catalogue_events();
        for (size_t i = 0; i < cat.size(); ++i) {
            float fi, tet, z;
            so.read(fi, tet, z);
            EXPECT_EQ(fi, cat[i].fi);
            EXPECT_EQ(tet, cat[i].tet);
            EXPECT_EQ(z, cat[i].z);
        }
        EXPECT_TRUE(t.exists("TMP_files/rays/dt_dist_p0.dat"));
        EXPECT_TRUE(t.exists("TMP_files/rays/rays_s0.bln"));
        EXPECT_TRUE(t.exists(data + "srce0.dat"));
    }
}

TEST(SeedByLookup, RejectionRules) {
    work_tree t;
    location_area a = location_area::standard();
    a.sources = {{0.0f, 0.0f, 10.0f}};
    std::vector<catalogue_event> base = a.catalogue_events();
    // Only the P picks of the first ten stations: ten picks an event.
    base[0].picks.resize(0);
    for (int ist = 1; ist <= 10; ++ist) base[0].picks.push_back({1, ist, a.exact_time(a.sources[0], ist, 1)});
    struct row {
        const char* name;
        int nbad;      // picks spoiled by +5 s
        int npicks;    // picks kept of the ten
        bool accepted;
        int nk;
    };
    const row rows[] = {
        {"exact", 0, 10, true, 10},
        {"two of ten beyond the limit", 2, 10, true, 8},
        {"three of ten: exactly 30 percent in single precision is above 30", 3, 10, false, 0},
        {"fewer picks than krat_min", 0, 7, false, 0},
    };
    std::vector<catalogue_event> evs;
    for (const row& c : rows) {
        catalogue_event ev = base[0];
        ev.picks.resize(static_cast<size_t>(c.npicks));
        for (int k = 0; k < c.nbad; ++k) ev.picks[static_cast<size_t>(k)].tobs += 5.0f;
        evs.push_back(ev);
    }
    a.lay_out(t, true);
    t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
    ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
    run_result r = t.run("seed_by_lookup");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<located> ev = read_rays(t.path("DATA/AREA_LOC/MODEL_01/data/rays0.dat"));
    size_t k = 0;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        if (!c.accepted) continue;
        ASSERT_LT(k, ev.size());
        EXPECT_EQ(ev[k].nk, c.nk);
        for (const pick& p : ev[k].picks) EXPECT_GT(p.ist, c.nbad);  // the spoiled picks are gone
        ++k;
    }
    EXPECT_EQ(k, ev.size());
}

// Every event and pick that the preliminary location leaves out is counted
// by reason, with its first catalogue lines, on the console and in
// data/left_out0.dat, and the counts add up to what went in and came out.
// One event per reason, each built to fail one test and pass the others:
// ten exact P picks an event at the first ten stations; "Minimal number of
// records" 8, residual limit 2 s, source selection 25 km.
TEST(SeedByLookup, LeftOutEventsAndPicksAreCountedByReason) {
    struct centre {
        const char* name;
        float fi0, tet0;
    };
    const centre centres[] = {{"20 E 45 N", 20.0f, 45.0f}, {"71.3 W 33.4 S", -71.3f, -33.4f}};
    for (const centre& g : centres) {
        SCOPED_TRACE(g.name);
        work_tree t;
        location_area a = location_area::standard();
        a.fi0 = g.fi0, a.tet0 = g.tet0;
        for (station& st : a.stations) {  // the same network about the centre
            float x, y, z;
            sfdec(st.fi, st.tet, 0.0f, x, y, z, 20.0f, 45.0f);
            decsf(x, y, 0.0f, a.fi0, a.tet0, st.fi, st.tet, z);
            st.z = 0.0f;
        }
        a.sources = {{0.0f, 0.0f, 10.0f}, {5.0f, -5.0f, 8.0f}, {-6.0f, 4.0f, 12.0f}, {8.0f, 8.0f, 9.0f},
                     {-8.0f, -4.0f, 11.0f}, {3.0f, 6.0f, 7.0f}, {40.0f, 0.0f, 10.0f}};
        std::vector<catalogue_event> ev = a.catalogue_events();
        for (size_t e = 0; e < ev.size(); ++e) {
            ev[e].picks.clear();
            for (int ist = 1; ist <= 10; ++ist) ev[e].picks.push_back({1, ist, a.exact_time(a.sources[e], ist, 1)});
        }
        ev[1].picks.clear();                                 // no picks
        ev[2].picks.push_back(ev[2].picks[3]);               // a second pick: the 11th
        ev[2].picks.push_back({1, 11, -1.0f});               // a time below 0: the 12th
        ev[3].picks.resize(7);                               // too few picks
        for (int k = 0; k < 2; ++k) ev[4].picks[static_cast<size_t>(k)].tobs += 5.0f;  // 2 of 10 beyond 2 s
        for (int k = 0; k < 3; ++k) ev[5].picks[static_cast<size_t>(k)].tobs += 5.0f;  // 3 of 10: the event goes
        // ev[6]: 40 km from the centre, beyond the source selection.
        auto header = [&](size_t e) {
            long l = 1;
            for (size_t i = 0; i < e; ++i) l += 2 + static_cast<long>(ev[i].picks.size());
            return l;
        };
        auto pick_line = [&](size_t e, int k) { return header(e) + 1 + k; };
        const std::string record = "         Distance for source selection";
        a.lay_out(t, true, {{" 100" + record, " 25" + record}});
        t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(ev, true));
        ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
        const run_result r = t.run("seed_by_lookup");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "nztgood= 3")) << r.out;
        int picks_in = 0;
        for (const catalogue_event& e : ev) picks_in += static_cast<int>(e.picks.size());
        // Out: events 1, 3 and 5 with 10, 10 and 8 picks.
        const std::string rays = " of ../../DATA/AREA_LOC/inidata/rays.dat:";
        const std::vector<std::string> want = {
            "Preliminary location (seed_by_lookup): events in 7, out 3, left out 4; picks in " +
                std::to_string(picks_in) + ", out 28, left out " + std::to_string(picks_in - 28),
            "left out, event without picks: events 1, picks 0; first at lines" + rays + " " + std::to_string(header(1)),
            "left out, second pick of one phase at one station in the event (the first is kept): events 0, picks 1; "
            "first at lines" + rays + " " + std::to_string(pick_line(2, 11)),
            "left out, pick with a travel time of 0 or less: events 0, picks 1; first at lines" + rays + " " +
                std::to_string(pick_line(2, 12)),
            "left out, fewer picks than \"Minimal number of records\" (LIN_LOC_PARAM): events 1, picks 7; first at "
            "lines" + rays + " " + std::to_string(header(3)),
            "left out, catalogue or located epicentre farther than \"Distance for source selection\" from the area "
            "centre: events 1, picks 10; first at lines" + rays + " " + std::to_string(header(6)),
            "left out, more than 30 % of the picks at or beyond \"maximal residual in sec\": events 1, picks 10; first "
            "at lines" + rays + " " + std::to_string(header(5)),
            "left out, pick residual at or beyond \"maximal residual in sec\" (S: 1.7 times): events 0, picks 2; first "
            "at lines" + rays + " " + std::to_string(pick_line(4, 1)) + " " + std::to_string(pick_line(4, 2)),
            "left out, nearest station farther than \"Distance for station selection\": events 0, picks 0",
        };
        const std::string file = t.read(data_dir + "left_out0.dat");
        for (const std::string& l : want) {
            EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
            EXPECT_TRUE(has_line(file, l)) << l << "\n" << file;
        }
        EXPECT_EQ(read_rays(t.path(data_dir + "rays0.dat")).size(), 3u);
    }
}

// Started on their own before the driver has copied the starting model, the
// reference table and the preliminary location name the file they need and
// the copy to make, and write nothing; with the copy made as they say, they
// run.
TEST(SeedByLookup, StartedOnTheirOwnTheyNameTheStartingModelToCopy) {
    work_tree t;
    location_area a = location_area::standard();
    a.lay_out(t, true);
    const std::string md = "DATA/AREA_LOC/MODEL_01/";
    const std::string model = t.read(md + "data/refmod.dat");
    std::filesystem::remove_all(t.path(md + "data"));
    t.write(md + "ref_start.dat", model);
    for (const char* program : {"ray_sweep_1d", "seed_by_lookup"}) {
        SCOPED_TRACE(program);
        const run_result r = t.run(program);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, "file ../../" + md + "data/refmod.dat does not exist: the driver start copies ../../" +
                                        md + "ref_start.dat there before its first stage; to run " + program +
                                        " on its own, make the folder ../../" + md + "data/ and copy the model there first"))
            << r.out;
        EXPECT_FALSE(t.exists(md + "data"));
    }
    t.write(md + "data/refmod.dat", t.read(md + "ref_start.dat"));
    EXPECT_EQ(t.run("ray_sweep_1d").status, 0);
    const run_result r = t.run("seed_by_lookup");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(t.exists("TMP_files/rays/dt_dist_p0.dat"));
}

TEST(SeedByLookup, MissingTableOrPicksStopWithAMessage) {
    work_tree t;
    location_area a = location_area::standard();
    a.lay_out(t, true);
    run_result r = t.run("seed_by_lookup");  // no table yet
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("table.dat does not exist"), std::string::npos) << r.out;
    ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
    std::remove(t.path("DATA/AREA_LOC/inidata/rays.dat").c_str());
    r = t.run("seed_by_lookup");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("rays.dat does not exist"), std::string::npos) << r.out;
    EXPECT_FALSE(t.exists("DATA/AREA_LOC/MODEL_01/data/rays0.dat"));
}

// Events whose catalogue epicentre lies farther from the area centre than
// the distance for source selection are left out, and one line says how
// many and why; nothing is said when none is.  Sources 0, 11 and 14 km from
// the centre and one 40 km from it (catalogue positions 3.6 km off).
TEST(SeedByLookup, EventsBeyondTheSourceDistanceAreCountedOnTheConsole) {
    struct row {
        const char* name;
        float fi0, tet0;  // area centre (degrees)
        const char* dist;  // "Distance for source selection" (km)
        int nztgood;
        const char* says;  // the line, or nullptr: no such line
    };
    const row rows[] = {
        {"100 km: none left out", 20.0f, 45.0f, "100", 4, nullptr},
        {"25 km: the far source left out", 20.0f, 45.0f, "25", 3,
         "Events left out, farther than 25 km from the area centre (Distance for source selection in "
         "MAJOR_PARAM.DAT): 1"},
        {"25 km, 71.3 W 33.4 S", -71.3f, -33.4f, "25", 3,
         "Events left out, farther than 25 km from the area centre (Distance for source selection in "
         "MAJOR_PARAM.DAT): 1"},
        {"8 km: three left out", -71.3f, -33.4f, "8", 1,
         "Events left out, farther than 8 km from the area centre (Distance for source selection in "
         "MAJOR_PARAM.DAT): 3"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.fi0 = c.fi0, a.tet0 = c.tet0;
        a.stations = location_area::standard().stations;
        for (station& st : a.stations) {  // the same network about the new centre
            float x, y, z;
            sfdec(st.fi, st.tet, 0.0f, x, y, z, 20.0f, 45.0f);
            decsf(x, y, 0.0f, a.fi0, a.tet0, st.fi, st.tet, z);
            st.z = 0.0f;
        }
        a.sources = {{0.0f, 0.0f, 10.0f}, {10.0f, 5.0f, 8.0f}, {-12.0f, -7.0f, 15.0f}, {40.0f, 0.0f, 10.0f}};
        const std::string record = "         Distance for source selection";
        a.lay_out(t, true, {{" 100" + record, std::string(" ") + c.dist + record}});
        ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
        const run_result r = t.run("seed_by_lookup");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "nztgood= " + std::to_string(c.nztgood))) << r.out;
        EXPECT_EQ(read_rays(t.path(data_dir + "rays0.dat")).size(), static_cast<size_t>(c.nztgood));
        if (c.says) {
            EXPECT_TRUE(has_line(r.out, c.says)) << r.out;
        } else {
            EXPECT_EQ(r.out.find("Events left out"), std::string::npos) << r.out;
        }
    }
}

// Settings edits: progress lines for every accepted event, and the
// odd/even switch.
std::vector<std::pair<std::string, std::string>> console_edits(int koe) {
    return {{"   50     Frequency for output printing", "    1     Frequency for output printing"},
            {" 0        KEY 0: all data", " " + std::to_string(koe) + "        KEY 0: all data"}};
}

TEST(SeedByLookup, OddEvenSelectionAndTheOldNewLines) {
    struct row {
        int koe;
        std::vector<size_t> located;  // sources located, in order
    };
    const row rows[] = {{0, {0, 1, 2, 3, 4, 5}}, {1, {0, 2, 4}}, {2, {1, 3, 5}}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.koe);
        work_tree t;
        location_area a = location_area::standard();
        a.lay_out(t, true, console_edits(c.koe));
        // An event whose picks all lie beyond distmax (200 km) comes first:
        // it is not counted, so it does not shift the parity.
        std::vector<catalogue_event> evs = a.catalogue_events();
        catalogue_event far = evs[0];
        far.fi = a.fi0 + 4.0f;
        evs.insert(evs.begin(), far);
        t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
        ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
        run_result r = t.run("seed_by_lookup");
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<located> ev = read_rays(t.path("DATA/AREA_LOC/MODEL_01/data/rays0.dat"));
        ASSERT_EQ(ev.size(), c.located.size());
        std::vector<std::string> lines;
        {
            std::istringstream is(r.out);
            std::string line;
            while (std::getline(is, line)) lines.push_back(line);
        }
        size_t next = 0;  // line after the last progress block found
        for (size_t i = 0; i < c.located.size(); ++i) {
            SCOPED_TRACE(i);
            const size_t src = c.located[i];
            const catalogue_event& cat = evs[src + 1];
            // izt counts the events with kept picks: the source number + 1.
            float xold, yold, zdum;
            sfdec(cat.fi, cat.tet, 0.0f, xold, yold, zdum, a.fi0, a.tet0);
            char want_old[128], want_new[128];
            std::snprintf(want_old, sizeof want_old, "%6d Old: x=%8.2f y=%8.2f z=%8.2f ank=", static_cast<int>(src) + 1,
                          double(xold), double(yold), double(cat.z));
            std::snprintf(want_new, sizeof want_new, "%6d New: x=%8.2f y=%8.2f z=%8.2f ank=", static_cast<int>(i) + 1,
                          double(ev[i].x), double(ev[i].y), double(ev[i].z));
            size_t k = next;
            while (k < lines.size() && lines[k].find(" Old: x=") == std::string::npos) ++k;
            ASSERT_LT(k + 3, lines.size()) << r.out;
            const std::string& o = lines[k];
            const std::string& n = lines[k + 1];
            ASSERT_EQ(o.substr(0, std::strlen(want_old)), want_old) << o;
            ASSERT_EQ(n.substr(0, std::strlen(want_new)), want_new) << n;
            // The goals, in 7 columns with 2 decimals; exact picks fit well at
            // the located point.
            for (const std::string* l : {&o, &n}) {
                std::string g = l->substr(std::strlen(want_old));
                ASSERT_EQ(g.size(), 7u) << *l;
                EXPECT_EQ(g[4], '.') << *l;
                float v = std::stof(g);
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
            }
            EXPECT_GE(std::stof(n.substr(std::strlen(want_new))), 0.8f) << n;
            std::string counts = " nkrat= 32 nk= 32 ntot= " + std::to_string(32 * (i + 1));
            EXPECT_EQ(trimmed_lines(lines[k + 2])[0], counts.substr(1)) << lines[k + 2];
            EXPECT_EQ(lines[k + 3], "");
            next = k + 4;
        }
        EXPECT_TRUE(has_line(r.out, "nztgood= " + std::to_string(c.located.size()))) << r.out;
    }
}

// The lookup of the table as the reading of it describes: levels found by
// a scan from the top, branches by a scan over all ray pairs of a level,
// the pairs of branches chosen by the closest deepest depths.
struct plain_table {
    std::vector<float> z[2];
    std::vector<std::vector<table_ray>> rays[2];

    explicit plain_table(const std::string& path) {
        record_reader rd(path);
        record rec;
        for (bool done = false; !done;)
            for (int k = 0; k < 2 && !done; ++k) {
                if (!rd.next(rec)) {
                    done = true;
                    break;
                }
                z[k].push_back(rec.get_float());
                std::vector<table_ray> rs(static_cast<size_t>(rec.get_int()));
                for (table_ray& r : rs) {
                    rd.next_required(rec);
                    r.dist = rec.get_float(), r.time = rec.get_float(), r.alfa = rec.get_float(), r.hmax = rec.get_float();
                }
                rays[k].push_back(rs);
            }
        const size_t n = std::min(z[0].size(), z[1].size());
        for (int k = 0; k < 2; ++k) z[k].resize(n), rays[k].resize(n);
    }

    struct branch {
        float a, t, h;
    };
    static std::vector<branch> branches(const std::vector<table_ray>& d, float dist) {
        auto at = [&](size_t j) {
            const table_ray &p = d[j], &q = d[j + 1];
            const float f = dist - p.dist, dd = q.dist - p.dist;
            return branch{p.alfa + f * (q.alfa - p.alfa) / dd, p.time + f * (q.time - p.time) / dd,
                          p.hmax + f * (q.hmax - p.hmax) / dd};
        };
        std::vector<branch> b;
        const size_t n = d.size();
        if (dist > d[n - 1].dist) return {at(n - 2)};
        for (size_t j = 0; j + 1 < n && b.size() < 20; ++j)
            if ((dist - d[j].dist) * (dist - d[j + 1].dist) <= 0.0f) b.push_back(at(j));
        return b;
    }

    // Arrivals (time, deepest depth, angle); false when no level brackets.
    bool lookup(float dist, float dep, int ips, std::vector<std::array<float, 3>>& out) const {
        out.clear();
        const std::vector<float>& zz = z[ips - 1];
        const size_t nz = zz.size();
        size_t iz = nz;
        if (dep > zz[nz - 1]) {
            iz = nz - 2;
        } else {
            for (size_t i = 0; i + 1 < nz; ++i)
                if ((dep - zz[i]) * (dep - zz[i + 1]) <= 0.0f) {
                    iz = i;
                    break;
                }
        }
        if (iz == nz) return false;
        std::vector<branch> b1 = branches(rays[ips - 1][iz], dist), b2 = branches(rays[ips - 1][iz + 1], dist);
        if (b1.empty() || b2.empty()) return true;
        std::vector<bool> u1(b1.size()), u2(b2.size());
        const float z1 = zz[iz], z2 = zz[iz + 1];
        for (size_t m = 0; m < std::min(b1.size(), b2.size()); ++m) {
            float best = 99999.0f;
            size_t i1 = 0, i2 = 0;
            for (size_t i = 0; i < b1.size(); ++i)
                for (size_t j = 0; j < b2.size(); ++j)
                    if (!u1[i] && !u2[j] && std::fabs(b1[i].h - b2[j].h) <= best)
                        best = std::fabs(b1[i].h - b2[j].h), i1 = i, i2 = j;
            u1[i1] = u2[i2] = true;
            const branch &p = b1[i1], &q = b2[i2];
            out.push_back({p.t + (dep - z1) * (q.t - p.t) / (z2 - z1), p.h + (dep - z1) * (q.h - p.h) / (z2 - z1),
                           p.a + (dep - z1) * (q.a - p.a) / (z2 - z1)});
        }
        return true;
    }
};

TEST(SeedByLookup, TableLookupAgreesWithAPlainScan) {
    // A table of a model with a low-velocity layer, a velocity jump and a
    // steep gradient below it (triplications: several arrivals at one
    // distance), dense in distance, as ray_sweep_1d writes it.
    work_tree t;
    location_area a = location_area::standard();
    a.lay_out(t, true, {{"   0.5     min step for epicentral distance", "   0.1     min step for epicentral distance"},
                        {" 200.0     max distance to stop computing table", " 300.0     max distance to stop computing table"}});
    t.write("DATA/AREA_LOC/MODEL_01/data/refmod.dat",
            "1.75\n0 5.0 0\n10 6.0 0\n20 5.4 0\n30 6.4 0\n30 6.9 0\n36 7.9 0\n100 8.1 0\n3000 8.1 0\n");
    ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
    run_result r = run_in(t.exe_dir(), [&] { prepare_ref(a.ar, a.md); });
    ASSERT_EQ(r.status, 0) << r.out;
    const plain_table plain(t.path("DATA/AREA_LOC/MODEL_01/data/table.dat"));
    ASSERT_GE(plain.z[0].size(), 2u);

    std::mt19937 gen(77);
    const float ztop = plain.z[0].front(), zbot = plain.z[0].back();
    std::uniform_real_distribution<float> depth(ztop, zbot + 20.0f), dist(0.0f, 330.0f);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    int several = 0, compared = 0;
    std::vector<std::array<float, 3>> want;
    float tall[max_arrivals], hall[max_arrivals], aall[max_arrivals];
    for (int q = 0; q < 3000; ++q) {
        // Depths as the goal function asks: one trial depth for several picks;
        // every fourth depth exactly a level's depth.
        const int ips = 1 + q % 2;
        const std::vector<float>& zz = plain.z[ips - 1];
        const size_t lv = static_cast<size_t>(pick(gen)) % zz.size();
        const float dep = q % 4 == 0 ? zz[lv] : depth(gen);
        for (int rep = 0; rep < 8; ++rep) {
            // Distances at random, and exactly at a stored ray's distance.
            const std::vector<table_ray>& rs = plain.rays[ips - 1][lv];
            const float d = rep % 3 == 0 ? rs[static_cast<size_t>(pick(gen)) % rs.size()].dist : dist(gen);
            SCOPED_TRACE(testing::Message() << "dist " << d << " depth " << dep << " ips " << ips);
            ASSERT_TRUE(plain.lookup(d, dep, ips, want));
            int nall = -1;
            refmod_all(d, dep, ips, nall, tall, hall, aall);
            ASSERT_EQ(nall, static_cast<int>(want.size()));
            for (int i = 0; i < nall; ++i) {
                // bit for bit
                EXPECT_EQ(std::memcmp(&tall[i], &want[static_cast<size_t>(i)][0], sizeof(float)), 0) << tall[i];
                EXPECT_EQ(std::memcmp(&hall[i], &want[static_cast<size_t>(i)][1], sizeof(float)), 0) << hall[i];
                EXPECT_EQ(std::memcmp(&aall[i], &want[static_cast<size_t>(i)][2], sizeof(float)), 0) << aall[i];
            }
            if (nall >= 3) ++several;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 24000);
    EXPECT_GT(several, 100);  // the triplications are met
}

TEST(SeedByLookup, OutputsDoNotDependOnTheNumberOfThreads) {
    // More events than two blocks of the parallel location, scattered
    // sources with noisy picks and outliers, events with too few picks and
    // one out of reach, every second event selected and a progress block
    // for every accepted event: every output and the console must be the
    // same byte for byte whatever the number of threads.
    location_area a = location_area::standard();
    std::vector<catalogue_event> evs = scattered_noisy_events(a, 4711, 560);
    evs[3].fi = a.fi0 + 4.0f;  // every pick beyond distmax: not counted
    const std::vector<std::string> outputs = {data_dir + "rays0.dat",          data_dir + "srce0.dat",
                                              data_dir + "srce_old.dat",       data_dir + "stat_xy.dat",
                                              "TMP_files/rays/srces0.dat",     "TMP_files/rays/dt_dist_p0.dat",
                                              "TMP_files/rays/dt_dist_s0.dat", "TMP_files/rays/rays_p0.bln",
                                              "TMP_files/rays/rays_s0.bln"};
    expect_same_on_any_thread_count(
        "seed_by_lookup", outputs,
        [&](const work_tree& t) {
            a.lay_out(t, true, console_edits(2));
            t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
            ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
        },
        [&](const work_tree& t, const run_result& r) {
            // Most of the selected events are located, some are not.
            const size_t located = read_rays(t.path(data_dir + "rays0.dat")).size();
            EXPECT_GT(located, 200u);
            EXPECT_LT(located, 280u);
            EXPECT_TRUE(has_line(r.out, "nztgood= " + std::to_string(located))) << r.out;
        });
}

// A user's links in the tree are read through, never written through: a
// link standing where an output or its temporary name goes (to a file
// outside the tree, or dangling) is replaced by the output, the outside
// left byte for byte, and the outputs are those of a run without links.
TEST(SeedByLookup, OutputsReplaceLinksAndNeverWriteThroughThem) {
    struct row {
        std::string name;  // the output or temporary name that is a link
        bool dangling;
    };
    const std::string srce0 = data_dir + "srce0.dat", rays0 = data_dir + "rays0.dat";
    const row rows[] = {{srce0 + ".part", false}, {srce0 + ".part", true}, {srce0, false},
                        {rays0 + ".part", false}, {rays0, true},           {"TMP_files/rays/srces0.dat.part", false}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name + (c.dangling ? ", dangling" : ""));
        work_tree t;
        location_area a = location_area::standard();
        a.lay_out(t, true);
        ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
        ASSERT_EQ(t.run("seed_by_lookup").status, 0);
        const std::vector<std::string> outputs = {data_dir + "rays0.dat", data_dir + "srce0.dat",
                                                  "TMP_files/rays/srces0.dat"};
        const std::vector<std::string> calm = t.read_all(outputs);
        const std::filesystem::path top = std::filesystem::canonical(t.root());
        const std::string outside = (top.parent_path() / (top.filename().string() + "_outside")).string();
        std::filesystem::create_directories(outside);
        std::ofstream(outside + "/victim.txt") << "victim\n";
        const std::string link = t.path(c.name);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(outside + (c.dangling ? "/created.txt" : "/victim.txt"), link);
        const run_result r = t.run("seed_by_lookup");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(slurp(outside + "/victim.txt"), "victim\n");
        EXPECT_FALSE(std::filesystem::exists(outside + "/created.txt"));
        EXPECT_EQ(t.read_all(outputs), calm);
        for (const std::string& o : outputs) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(t.path(o)))) << o;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.path(o + ".part")))) << o;
        }
        std::filesystem::remove_all(outside);
    }
}

}  // namespace
