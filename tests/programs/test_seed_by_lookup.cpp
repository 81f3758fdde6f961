#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "catalogue.hpp"
#include "location_area.hpp"
#include "text_io.hpp"

namespace {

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
                                        : std::string(" 9999 99 99 99 99100.00010.0"));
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

}  // namespace
