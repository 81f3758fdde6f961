#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "geometry/frame.hpp"
#include "location_area.hpp"
#include "io/text_io.hpp"

namespace {

const std::string data = "DATA/AREA_LOC/MODEL_01/data/";
const float last_step = 0.5f;  // km, the last stage's grid spacing

// Parameter edits: two sections through the area centre (west to east and
// south to north, 100 km), a 20 km event band and marks every 30 km.
std::vector<std::pair<std::string, std::string>> section_edits(const location_area& a) {
    auto ends = [&](float xa, float ya, float xb, float yb) {
        float f1, t1, f2, t2, h;
        decsf(xa, ya, 0.0f, a.fi0, a.tet0, f1, t1, h);
        decsf(xb, yb, 0.0f, a.fi0, a.tet0, f2, t2, h);
        char buf[160];
        std::snprintf(buf, sizeof buf, " %.6f %.6f %.6f %.6f", double(f1), double(t1), double(f2), double(t2));
        return std::string(buf);
    };
    return {{"  26.500  37.800  28.500  38.700", ends(-50, 0, 50, 0)},
            {"  26.500  38.700  28.500  37.800", ends(0, -50, 0, 50)},
            {" 15.      Distance from profile", " 20.      Distance from profile"},
            {"  50.      Marks", "  30.      Marks"}};
}

std::vector<std::pair<std::string, std::string>> operator+(std::vector<std::pair<std::string, std::string>> a,
                                                           const std::vector<std::pair<std::string, std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Synthetic mode, with a synthetic block (events from the catalogue, noise
// settings that this program does not use).
const std::vector<std::pair<std::string, std::string>> synthetic_mode{
    {" 1        KEY 1: REAL", " 2        KEY 1: REAL"},
    {"AREA_CENTER :", "SYNTHETIC\ninidata \n 0\n 1\n skip\n 0.1 0.2\n 10\n 2.5\n\nAREA_CENTER :"}};

bool is_png(const work_tree& t, const std::string& rel) {
    if (!t.exists(rel)) return false;
    const std::string s = t.read(rel);
    constexpr size_t smallest_picture = 2000;  // bytes; an empty frame with axes is larger
    return s.size() > smallest_picture && s.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

TEST(SeedByChords, FindsEventsWithExactStraightRayPicks) {
    for (bool dated : {true, false}) {
        SCOPED_TRACE(dated ? "with date lines" : "without date lines");
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        a.lay_out(t, dated, section_edits(a));
        run_result r = t.run("seed_by_chords");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "Preliminary location of sources using straight lines in the starting model"));
        EXPECT_TRUE(has_line(r.out, "REAL DATA INVERSION")) << r.out;
        EXPECT_EQ(has_line(r.out, "Change the format: k_format= 2"), !dated) << r.out;
        EXPECT_TRUE(has_line(r.out, "nst= 16")) << r.out;
        EXPECT_TRUE(has_line(r.out, "nztgood= 6 nray= 192")) << r.out;
        EXPECT_TRUE(has_line(r.out, "Events dropped at the limit of search points: 0")) << r.out;
        std::vector<ray_event> ev = event_rays_of(t.path(data + "rays0.dat"));
        ASSERT_EQ(ev.size(), a.sources.size());
        std::vector<catalogue_event> cat = a.catalogue_events();
        for (size_t i = 0; i < ev.size(); ++i) {
            SCOPED_TRACE(i);
            const true_source& s = a.sources[i];
            EXPECT_NEAR(ev[i].x, s.x, last_step);
            EXPECT_NEAR(ev[i].y, s.y, last_step);
            EXPECT_NEAR(ev[i].depth, s.z, last_step);
            ASSERT_EQ(ev[i].picks.size(), 32u);
            // At the true source the straight times are the picks' own, less
            // the origin time: 1 ms holds only within metres of the truth.
            for (const ray_pick& p : ev[i].picks) EXPECT_NEAR(p.tobs - p.tref, 0.0f, 1e-3f);
            if (dated) EXPECT_EQ(ev[i].date.day, cat[i].date.day);
            else EXPECT_EQ(ev[i].date.year, 9999);
        }
        // Residuals: the same headers, one residual per kept pick.
        std::vector<std::vector<float>> res = number_rows(t.read(data + "resid0.dat"));
        ASSERT_EQ(res.size(), ev.size() * 33);
        EXPECT_EQ(res[0], (std::vector<float>{ev[0].x, ev[0].y, ev[0].depth, 32}));
        EXPECT_NEAR(res[1][2], ev[0].picks[0].tobs - ev[0].picks[0].tref, 1e-6f);
        // Starting positions: catalogue epicentres and depths (none above
        // the surface); located positions: the events' epicentres.
        std::vector<std::vector<float>> old = number_rows(t.read(data + "srce_old.dat"));
        std::vector<std::vector<float>> loc = number_rows(t.read(data + "srce_0.dat"));
        ASSERT_EQ(old.size(), cat.size());
        ASSERT_EQ(loc.size(), cat.size());
        for (size_t i = 0; i < cat.size(); ++i) {
            EXPECT_EQ(old[i], (std::vector<float>{cat[i].fi, cat[i].tet, cat[i].z}));
            float x, y, z;
            sfdec(loc[i][0], loc[i][1], 0.0f, x, y, z, a.fi0, a.tet0);
            EXPECT_NEAR(x, ev[i].x, 0.01f);
            EXPECT_NEAR(y, ev[i].y, 0.01f);
            EXPECT_EQ(loc[i][2], ev[i].depth);
        }
        EXPECT_EQ(t.read(data + "event_rays_numbers.dat"),
                  "  nztgood= 6 nray= 192\n  nrp= 96 nrs= 96\n  Removed P: 0, 0%\n  Removed S: 0, 0%\n");
        EXPECT_EQ(number_rows(t.read(data + "stat_xy.dat")).size(), a.stations.size());
    }
}

TEST(SeedByChords, AgreesWithSeedByLookup) {
    work_tree t;
    location_area a = location_area::standard();  // picks from chords through the sphere
    a.lay_out(t, true);
    ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
    run_result r = t.run("seed_by_lookup");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<ray_event> table = event_rays_of(t.path(data + "rays0.dat"));
    const std::string stat_table = t.read(data + "stat_xy.dat");
    r = t.run("seed_by_chords");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<ray_event> lines = event_rays_of(t.path(data + "rays0.dat"));
    EXPECT_EQ(t.read(data + "stat_xy.dat"), stat_table);
    ASSERT_EQ(lines.size(), table.size());
    ASSERT_EQ(lines.size(), a.sources.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(lines[i].x, table[i].x, last_step);
        EXPECT_NEAR(lines[i].y, table[i].y, last_step);
        EXPECT_NEAR(lines[i].depth, table[i].depth, last_step);
        EXPECT_EQ(lines[i].picks.size(), table[i].picks.size());
    }
}

TEST(SeedByChords, PicturesAndLayersInSyntheticMode) {
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    a.lay_out(t, true, section_edits(a) + synthetic_mode);
    // The synthetic picks are read from the model's data folder; the
    // catalogue positions there are the starting positions.
    t.write(data + "rays_syn.dat", catalogue_text(a.catalogue_events(), true));
    std::remove(t.path("DATA/AREA_LOC/inidata/rays.dat").c_str());
    run_result r = t.run("seed_by_chords");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "SYNTHETIC DATA INVERSION")) << r.out;
    // Every start lies (3, -2, 4) km from its located (true) position.
    const float shift = std::sqrt(a.off_x * a.off_x + a.off_y * a.off_y + a.off_z * a.off_z);
    float err = -1;
    for (const std::string& l : trimmed_lines(r.out))
        if (l.rfind("Error of source location =", 0) == 0) err = std::stof(l.substr(26));
    EXPECT_NEAR(err, shift, 0.05f) << r.out;

    const std::string pics = "PICS/AREA_LOC/MODEL_01/LOC/";
    for (const char* p : {"loc_ver0 1.png", "loc_ver0 2.png", "loc_hor0.png"}) EXPECT_TRUE(is_png(t, pics + p)) << p;
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));

    // Section 1 runs west to east through the centre from x = -50 km: the
    // sources within 20 km of y = 0 (true y 0, -7, 15) at s = x + 50, with
    // segments from their starting positions.
    const std::string loc = "TMP_files/loc/";
    std::vector<std::vector<float>> src = number_rows(t.read(loc + "srces_ver0 1.dat"));
    const size_t in_band[] = {0, 1, 2};
    ASSERT_EQ(src.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const true_source& s = a.sources[in_band[k]];
        EXPECT_NEAR(src[k][0], s.x + 50.0f, last_step);
        EXPECT_NEAR(src[k][1], -s.z, last_step);
    }
    std::vector<std::vector<float>> seg = number_rows(t.read(loc + "ver_shift0 1.bln"));
    ASSERT_EQ(seg.size(), 9u);
    EXPECT_EQ(seg[0], std::vector<float>{2});
    EXPECT_NEAR(seg[1][0], a.sources[0].x + a.off_x + 50.0f, 0.05f);
    EXPECT_NEAR(seg[1][1], -(a.sources[0].z + a.off_z), 1e-4f);
    // Stations of the 4 x 4 grid within 20 km of the line: the two middle rows.
    EXPECT_EQ(number_rows(t.read(loc + "stat_ver 1.dat")).size(), 8u);
    // Marks at 0, 30, 60, 90 km and B.
    EXPECT_EQ(number_rows(t.read(loc + "mark_ 1.dat")).size(), 4u);
    EXPECT_EQ(number_rows(t.read(loc + "mark_ 1.bln"))[0], std::vector<float>{5});
    // Surface line: int(dist / 1 km) + 1 points from A to B (dist about 100 km).
    std::vector<std::vector<float>> topo = number_rows(t.read(loc + "topo_ 2.bln"));
    const float dist = topo.back()[0];
    EXPECT_NEAR(dist, 100.0f, 0.05f);
    EXPECT_EQ(topo[0][0], static_cast<float>(static_cast<int>(dist / 1.0f) + 1));
    EXPECT_EQ(topo.size(), static_cast<size_t>(topo[0][0]) + 1);
    EXPECT_EQ(number_rows(t.read(loc + "stat_hor.dat")).size(), 16u);
    EXPECT_EQ(number_rows(t.read(loc + "srces_hor0.dat")).size(), 6u);
    EXPECT_EQ(number_rows(t.read(loc + "shift_hor0.bln")).size(), 18u);
}

TEST(SeedByChords, StationListsWithCodesAndInKilometres) {
    location_area a = location_area::standard();
    a.flat = true;
    // Reference run: geographic stations without codes.
    work_tree ref;
    a.lay_out(ref, true);
    ASSERT_EQ(ref.run("seed_by_chords").status, 0);
    const std::string want_stat = ref.read(data + "stat_xy.dat");
    const std::string want_rays = ref.read(data + "rays0.dat");

    struct row {
        const char* name;
        bool km;
    };
    for (row c : {row{"codes on some lines, with the marker file", false}, row{"stations in km", true}}) {
        SCOPED_TRACE(c.name);
        work_tree t;
        std::vector<std::pair<std::string, std::string>> edits;
        if (c.km) edits.push_back({" 1        1: Velocity, 2: Slowness inversion\n", " 1        1: Velocity, 2: Slowness inversion\n 2\n"});
        a.lay_out(t, true, edits);
        std::string list;
        char buf[160];
        int n = 0;
        for (const std::vector<float>& v : number_rows(want_stat)) {
            if (c.km) {
                // The local-frame values written by the reference run.
                std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g\n", double(v[0]), double(v[1]), double(v[2]));
            } else {
                const station& s = a.stations[static_cast<size_t>(n)];
                std::snprintf(buf, sizeof buf, "%.6f %.6f %.3f%s\n", double(s.fi), double(s.tet), double(s.z),
                              n % 3 == 0 ? "  ST" : (n % 3 == 1 ? "" : " CODE9"));
            }
            list += buf;
            ++n;
        }
        if (c.km) {
            t.write("DATA/AREA_LOC/inidata/stat_xy.dat", list);
            std::remove(t.path("DATA/AREA_LOC/inidata/stat_ft.dat").c_str());
        } else {
            t.write("DATA/AREA_LOC/inidata/stat_ft.dat", list);
            t.write("DATA/AREA_LOC/inidata/event_info.dat", "any content\n");
        }
        run_result r = t.run("seed_by_chords");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "nst= 16")) << r.out;
        EXPECT_EQ(t.read(data + "stat_xy.dat"), want_stat);
        EXPECT_EQ(t.read(data + "rays0.dat"), want_rays);
    }
}

TEST(SeedByChords, FiguresOfAnAreaGivenInKilometres) {
    // key_ft1_xy2 = 2: stations, section ends and the map window in km of
    // the local frame.  The sections and the map must come out as in the
    // geographic case, only in km.
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    a.lay_out(t, true,
              std::vector<std::pair<std::string, std::string>>{
                  {" 1        1: Velocity, 2: Slowness inversion\n", " 1        1: Velocity, 2: Slowness inversion\n 2\n"},
                  {"  26.500  37.800  28.500  38.700", " -50 0 50 0"},
                  {"  26.500  38.700  28.500  37.800", " 0 -50 0 50"},
                  {" 15.      Distance from profile", " 20.      Distance from profile"},
                  {"  50.      Marks", "  30.      Marks"},
                  {" -1.5  1.5  0.06 -0.8  0.8  0.03      fmap1", " -60 60 5 -60 60 5      fmap1"},
                  {"  0.6  0.6     ticks on axes", " 20 20     ticks on axes"}} +
                  synthetic_mode);
    t.write(data + "rays_syn.dat", catalogue_text(a.catalogue_events(), true));
    std::string list;
    char buf[160];
    for (const station& s : a.stations) {
        float x, y, z;
        sfdec(s.fi, s.tet, 0.0f, x, y, z, a.fi0, a.tet0);
        std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g\n", double(x), double(y), double(s.z));
        list += buf;
    }
    t.write("DATA/AREA_LOC/inidata/stat_xy.dat", list);
    run_result r = t.run("seed_by_chords");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string pics = "PICS/AREA_LOC/MODEL_01/LOC/";
    for (const char* p : {"loc_ver0 1.png", "loc_ver0 2.png", "loc_hor0.png"}) EXPECT_TRUE(is_png(t, pics + p)) << p;

    const std::string loc = "TMP_files/loc/";
    // Section 1 from (-50, 0) to (50, 0) km: the three sources within 20 km
    // of y = 0, at s = x + 50.
    std::vector<std::vector<float>> src = number_rows(t.read(loc + "srces_ver0 1.dat"));
    ASSERT_EQ(src.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(src[k][0], a.sources[k].x + 50.0f, last_step);
        EXPECT_NEAR(src[k][1], -a.sources[k].z, last_step);
    }
    std::vector<std::vector<float>> seg = number_rows(t.read(loc + "ver_shift0 1.bln"));
    ASSERT_EQ(seg.size(), 9u);
    EXPECT_NEAR(seg[1][0], a.sources[0].x + a.off_x + 50.0f, 0.05f);
    EXPECT_EQ(number_rows(t.read(loc + "stat_ver 1.dat")).size(), 8u);
    std::vector<std::vector<float>> topo = number_rows(t.read(loc + "topo_ 1.bln"));
    EXPECT_EQ(topo.back()[0], 100.0f);
    // Marks every 30 km along section 2 (x = 0, y from -50), then B.
    std::vector<std::vector<float>> marks = number_rows(t.read(loc + "mark_ 2.bln"));
    ASSERT_EQ(marks.size(), 6u);
    for (size_t k = 1; k < 5; ++k) {
        EXPECT_NEAR(marks[k][0], 0.0f, 1e-4f);
        EXPECT_NEAR(marks[k][1], -50.0f + 30.0f * static_cast<float>(k - 1), 1e-4f);
    }
    EXPECT_EQ(marks[5], (std::vector<float>{0.0f, 50.0f}));
    // The map in km: the stations handed over, the sources at their x, y.
    std::vector<std::vector<float>> sth = number_rows(t.read(loc + "stat_hor.dat"));
    std::vector<std::vector<float>> stx = number_rows(t.read(data + "stat_xy.dat"));
    ASSERT_EQ(sth.size(), a.stations.size());
    for (size_t k = 0; k < sth.size(); ++k) {
        EXPECT_EQ(sth[k][0], stx[k][0]);
        EXPECT_EQ(sth[k][1], stx[k][1]);
    }
    std::vector<std::vector<float>> hor = number_rows(t.read(loc + "srces_hor0.dat"));
    std::vector<std::vector<float>> shift = number_rows(t.read(loc + "shift_hor0.bln"));
    ASSERT_EQ(hor.size(), a.sources.size());
    ASSERT_EQ(shift.size(), 3 * a.sources.size());
    for (size_t k = 0; k < hor.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(hor[k][0], a.sources[k].x, last_step);
        EXPECT_NEAR(hor[k][1], a.sources[k].y, last_step);
        EXPECT_NEAR(shift[3 * k + 1][0], a.sources[k].x + a.off_x, 0.05f);
        EXPECT_NEAR(shift[3 * k + 1][1], a.sources[k].y + a.off_y, 0.05f);
    }

    // The relocation holds a centre at 0 in such an area, while the
    // starting positions stay about the area centre: its figures and its
    // mean location error must still measure from the catalogue positions.
    t.set_context(a.ar, a.md, 1);
    r = t.run("refine_sources_3d");
    ASSERT_EQ(r.status, 0) << r.out;
    const float shift_km = std::sqrt(a.off_x * a.off_x + a.off_y * a.off_y + a.off_z * a.off_z);
    float misfit = -1;
    for (const std::string& l : trimmed_lines(r.out))
        if (l.rfind("AVERAGE MISFIT of source location =", 0) == 0) misfit = std::stof(l.substr(35));
    EXPECT_NEAR(misfit, shift_km, last_step) << r.out;
    for (const char* p : {"loc_ver1 1.png", "loc_hor1.png"}) EXPECT_TRUE(is_png(t, pics + p)) << p;
    hor = number_rows(t.read(loc + "srces_hor1.dat"));
    shift = number_rows(t.read(loc + "shift_hor1.bln"));
    ASSERT_EQ(hor.size(), a.sources.size());
    ASSERT_EQ(shift.size(), 3 * a.sources.size());
    for (size_t k = 0; k < hor.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(hor[k][0], a.sources[k].x, last_step);
        EXPECT_NEAR(hor[k][1], a.sources[k].y, last_step);
        EXPECT_NEAR(shift[3 * k + 1][0], a.sources[k].x + a.off_x, 0.05f);
        EXPECT_NEAR(shift[3 * k + 1][1], a.sources[k].y + a.off_y, 0.05f);
    }
    seg = number_rows(t.read(loc + "shift_ver1 1.bln"));
    ASSERT_EQ(seg.size(), 9u);
    EXPECT_NEAR(seg[1][0], a.sources[0].x + a.off_x + 50.0f, 0.05f);
}

TEST(SeedByChords, RejectionRulesAndTheSearchMemory) {
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    a.sources = {{0.0f, 0.0f, 10.0f}};
    catalogue_event base = a.catalogue_events()[0];
    base.picks.clear();
    for (int ist = 1; ist <= 10; ++ist) base.picks.push_back({1, ist, a.exact_time(a.sources[0], ist, 1)});
    struct row {
        const char* name;
        int nbad;     // picks spoiled by +5 s
        int npicks;   // picks of the ten
        bool accepted;
    };
    const row rows[] = {
        {"exact", 0, 10, true},
        {"two of ten beyond the limit", 2, 10, true},
        {"three of ten: 30 percent in single precision is above 30", 3, 10, false},
        {"fewer picks than krat_min", 0, 7, false},
    };
    std::vector<catalogue_event> evs;
    catalogue_event empty = base;
    empty.picks.clear();
    evs.push_back(empty);  // no picks: skipped, not counted
    for (const row& c : rows) {
        catalogue_event ev = base;
        ev.picks.resize(static_cast<size_t>(c.npicks));
        for (int k = 0; k < c.nbad; ++k) ev.picks[static_cast<size_t>(k)].tobs += 5.0f;
        evs.push_back(ev);
    }
    a.lay_out(t, true);
    t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
    run_result r = t.run("seed_by_chords");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<ray_event> ev = event_rays_of(t.path(data + "rays0.dat"));
    size_t k = 0;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        if (!c.accepted) continue;
        ASSERT_LT(k, ev.size());
        EXPECT_EQ(static_cast<int>(ev[k].picks.size()), c.npicks - c.nbad);
        for (const ray_pick& p : ev[k].picks) EXPECT_GT(p.ist, c.nbad);
        ++k;
    }
    EXPECT_EQ(k, ev.size());
    // Removed picks count for accepted events only: 2 of 20 P picks.
    EXPECT_TRUE(has_line(r.out, "Removed P: 2, 10%")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Removed S: 0, 0%")) << r.out;

    // The search memory: fine first-stage steps and a start 60 km from the
    // truth need more than 2000 points in a stage; the event is dropped and
    // counted.  A smooth goal (residual limit 50 s) keeps improving on the way.
    work_tree m;
    location_area far = location_area::standard();
    far.flat = true;
    far.sources = {{0.0f, 0.0f, 10.0f}, {10.0f, 5.0f, 8.0f}};
    far.off_x = 0, far.off_y = 0, far.off_z = 0;
    std::vector<catalogue_event> fe = far.catalogue_events();
    float h;
    decsf(60.0f, 0.0f, 0.0f, far.fi0, far.tet0, fe[0].fi, fe[0].tet, h);
    far.lay_out(m, true,
                {{"   5.0   5.0   5.0     dx,dy,dz", "   0.2   0.2   0.2     dx,dy,dz"},
                 {"  4.0     res_loc1, upper", "  50.0     res_loc1, upper"}});
    m.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(fe, true));
    r = m.run("seed_by_chords");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "Events dropped at the limit of search points: 1")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nztgood= 1 nray= 32")) << r.out;
    ASSERT_EQ(event_rays_of(m.path(data + "rays0.dat")).size(), 1u);
}

// Every event and pick that the straight-ray location leaves out is counted
// by reason with its first catalogue lines, on the console and in
// data/left_out0.dat.  One event per reason, ten exact P picks an event,
// about a centre at 71.3 W 33.4 S; "Minimal number of records" 8, residual
// limit 2 s.
TEST(SeedByChords, LeftOutEventsAndPicksAreCountedByReason) {
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    a.fi0 = -71.3f, a.tet0 = -33.4f;
    for (station& st : a.stations) {  // the same network about the centre
        float x, y, z;
        sfdec(st.fi, st.tet, 0.0f, x, y, z, 20.0f, 45.0f);
        decsf(x, y, 0.0f, a.fi0, a.tet0, st.fi, st.tet, z);
        st.z = 0.0f;
    }
    a.sources = {{0.0f, 0.0f, 10.0f}, {5.0f, -5.0f, 8.0f}, {-6.0f, 4.0f, 12.0f},
                 {8.0f, 8.0f, 9.0f},  {-8.0f, -4.0f, 11.0f}, {3.0f, 6.0f, 7.0f}};
    std::vector<catalogue_event> ev = a.catalogue_events();
    for (size_t e = 0; e < ev.size(); ++e) {
        ev[e].picks.clear();
        for (int ist = 1; ist <= 10; ++ist) ev[e].picks.push_back({1, ist, a.exact_time(a.sources[e], ist, 1)});
    }
    ev[1].picks.clear();                    // no picks
    ev[2].picks.push_back(ev[2].picks[3]);  // a second pick: the 11th
    ev[2].picks.push_back({1, 11, 0.0f});   // a time of 0: the 12th
    ev[3].picks.resize(7);                  // too few picks
    for (int k = 0; k < 2; ++k) ev[4].picks[static_cast<size_t>(k)].tobs += 5.0f;  // 2 of 10 beyond 2 s
    for (int k = 0; k < 3; ++k) ev[5].picks[static_cast<size_t>(k)].tobs += 5.0f;  // 3 of 10: the event goes
    auto header = [&](size_t e) {
        long l = 1;
        for (size_t i = 0; i < e; ++i) l += 2 + static_cast<long>(ev[i].picks.size());
        return l;
    };
    a.lay_out(t, true);
    t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(ev, true));
    const run_result r = t.run("seed_by_chords");
    ASSERT_EQ(r.status, 0) << r.out;
    int picks_in = 0;
    for (const catalogue_event& e : ev) picks_in += static_cast<int>(e.picks.size());
    const std::string rays = " of ../../DATA/AREA_LOC/inidata/rays.dat: ";
    const std::vector<std::string> want = {
        "Preliminary location (seed_by_chords): events in 6, out 3, left out 3; picks in " + std::to_string(picks_in) +
            ", out 28, left out " + std::to_string(picks_in - 28),
        "left out, event without picks: events 1, picks 0; first at lines" + rays + std::to_string(header(1)),
        "left out, second pick of one phase at one station in the event (the first is kept): events 0, picks 1; "
        "first at lines" + rays + std::to_string(header(2) + 1 + 11),
        "left out, pick with a travel time of 0 or less: events 0, picks 1; first at lines" + rays +
            std::to_string(header(2) + 1 + 12),
        "left out, fewer picks than \"Minimal number of records\" (LIN_LOC_PARAM): events 1, picks 7; first at lines" +
            rays + std::to_string(header(3)),
        "left out, more than 30 % of the picks at or beyond \"maximal residual in sec\": events 1, picks 10; first at "
        "lines" + rays + std::to_string(header(5)),
        "left out, pick residual at or beyond \"maximal residual in sec\" (S: 1.7 times): events 0, picks 2; first at "
        "lines" + rays + std::to_string(header(4) + 2) + " " + std::to_string(header(4) + 3),
        "left out, search beyond the limit of search points: events 0, picks 0",
    };
    const std::string file = t.read(data + "left_out0.dat");
    for (const std::string& l : want) {
        EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
        EXPECT_TRUE(has_line(file, l)) << l << "\n" << file;
    }
    EXPECT_EQ(event_rays_of(t.path(data + "rays0.dat")).size(), 3u);
}

// The straight-ray location leaves out an event whose nearest station
// (among those of its picks) lies farther than the distance for source
// selection from its located epicentre, and says how many it left out.  A
// source under a station (0 km) and one at the centre, 18 km from the
// nearest station of the network (the oracle computes it).
TEST(SeedByChords, EventsFarFromTheirStationsAreCountedOnTheConsole) {
    struct row {
        const char* name;
        const char* dist;  // "Distance for source selection" (km)
        int nztgood;
    };
    const row rows[] = {{"100 km: none left out", "100", 2}, {"10 km: the event at the centre left out", "10", 1}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        a.fi0 = -71.3f, a.tet0 = -33.4f;
        std::vector<std::array<float, 2>> st_xy;
        for (station& st : a.stations) {  // the standard network about the new centre
            float x, y, z;
            sfdec(st.fi, st.tet, 0.0f, x, y, z, 20.0f, 45.0f);
            decsf(x, y, 0.0f, a.fi0, a.tet0, st.fi, st.tet, z);
            st_xy.push_back({x, y});
        }
        a.sources = {{st_xy[5][0], st_xy[5][1], 10.0f}, {0.0f, 0.0f, 10.0f}};
        float dnear = 1e9f;
        for (const auto& p : st_xy) dnear = std::fmin(dnear, std::hypot(p[0], p[1]));
        ASSERT_GT(dnear, 12.0f);  // well beyond 10 km, whatever the location's last step
        const std::string record = "         Distance for source selection";
        a.lay_out(t, true, {{" 100" + record, std::string(" ") + c.dist + record}});
        const run_result r = t.run("seed_by_chords");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "nztgood= " + std::to_string(c.nztgood) + " nray= " +
                                        std::to_string(32 * c.nztgood)))
            << r.out;
        const int left = 2 - c.nztgood;
        if (left > 0) {
            EXPECT_TRUE(has_line(r.out, "Events left out, farther than " + std::string(c.dist) +
                                            " km from the nearest station of their picks (Distance for source "
                                            "selection in MAJOR_PARAM.DAT): " + std::to_string(left)))
                << r.out;
        } else {
            EXPECT_EQ(r.out.find("Events left out"), std::string::npos) << r.out;
        }
    }
}

TEST(SeedByChords, RefusedKeysAndMissingPicksWriteNothing) {
    struct row {
        const char* name;
        std::pair<std::string, std::string> edit;
        bool remove_picks;
        const char* message;
    };
    const row rows[] = {
        {"key_ft1_xy2 = 3", {" 1        1: Velocity, 2: Slowness inversion\n", " 1        1: Velocity, 2: Slowness inversion\n 3\n"},
         false, "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_ft1_xy2= 3 must be 1 or 2"},
        {"key_1real_2syn = 3", {" 1        KEY 1: REAL", " 3        KEY 1: REAL"}, false,
         "Synthetic key in MAJOR_PARAM is not defined correctly: key_1real_2syn= 3"},
        {"no pick file", {"", ""}, true, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        std::vector<std::pair<std::string, std::string>> edits;
        if (!c.edit.first.empty()) edits.push_back(c.edit);
        a.lay_out(t, true, edits);
        if (c.remove_picks) std::remove(t.path("DATA/AREA_LOC/inidata/rays.dat").c_str());
        run_result r = t.run("seed_by_chords");
        EXPECT_EQ(r.status, 1) << r.out;
        if (c.remove_picks) {
            EXPECT_NE(r.out.find("rays.dat does not exist"), std::string::npos) << r.out;
        } else {
            EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
            EXPECT_FALSE(t.exists(data + "stat_xy.dat"));
        }
        EXPECT_FALSE(t.exists(data + "rays0.dat"));
    }
}

// The data files, the figures' layer files and the pictures of a run are
// committed together: a run stopped at its figures or at the commit leaves
// every output of the last run as it was, and no temporary file.
TEST(SeedByChords, AStoppedRunLeavesTheOutputsOfTheLastRunWhole) {
    const std::string loc = "TMP_files/loc/", pics = "PICS/AREA_LOC/MODEL_01/LOC/";
    struct row {
        const char* name;
        std::string folder_at;  // a folder laid where the run writes a file
        std::string message;
    };
    const row rows[] = {
        {"a layer file cannot be written", loc + "srces_hor0.dat.part",
         " cannot create file ../../TMP_files/loc/srces_hor0.dat: Is a directory"},
        {"a section picture cannot be taken in", pics + "loc_ver0 2.png",
         " cannot write file ../../PICS/AREA_LOC/MODEL_01/LOC/loc_ver0 2.png: Is a directory"},
        {"the map picture cannot be taken in", pics + "loc_hor0.png",
         " cannot write file ../../PICS/AREA_LOC/MODEL_01/LOC/loc_hor0.png: Is a directory"},
    };
    const std::vector<std::string> outputs = {
        data + "rays0.dat",          data + "resid0.dat",    data + "srce_0.dat",  data + "srce_old.dat",
        data + "stat_xy.dat",        data + "event_rays_numbers.dat", loc + "srces_ver0 1.dat",
        loc + "ver_shift0 1.bln",    loc + "shift_hor0.bln", pics + "loc_ver0 1.png"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        a.lay_out(t, true, section_edits(a) + synthetic_mode);
        std::vector<catalogue_event> evs = a.catalogue_events();
        t.write(data + "rays_syn.dat", catalogue_text(evs, true));
        run_result r = t.run("seed_by_chords");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> before = t.read_all(outputs);
        // The next run starts deeper: its starting positions, errors and
        // segments would differ.
        for (catalogue_event& e : evs) e.z += 1.0f;
        t.write(data + "rays_syn.dat", catalogue_text(evs, true));
        std::filesystem::remove(t.path(c.folder_at));
        std::filesystem::create_directories(t.path(c.folder_at));
        r = t.run("seed_by_chords");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, trimmed_lines(c.message)[0])) << r.out;
        expect_same_files(outputs, before, t.read_all(outputs));
        for (const std::string& d : {data, loc, pics}) {
            for (const auto& e : std::filesystem::directory_iterator(t.path(d))) {
                if (!e.is_regular_file()) continue;  // a folder laid as the fault
                EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
            }
        }
    }
}

TEST(SeedByChords, OutputsDoNotDependOnTheNumberOfThreads) {
    // More selected events than two blocks of the parallel location,
    // scattered sources with noisy picks and outliers, events with too few
    // picks, every second event selected and a progress block for every
    // accepted event: every output and the console must be the same byte for
    // byte whatever the number of threads.
    location_area a = location_area::standard();
    a.flat = true;
    std::vector<catalogue_event> evs = scattered_noisy_events(a, 4712, 560);
    const std::vector<std::pair<std::string, std::string>> edits = {
        {"   50     Frequency for output printing", "    1     Frequency for output printing"},
        {" 0        KEY 0: all data", " 2        KEY 0: all data"}};
    const std::vector<std::string> outputs = {data + "rays0.dat",    data + "resid0.dat",   data + "srce_0.dat",
                                              data + "srce_old.dat", data + "stat_xy.dat",
                                              data + "event_rays_numbers.dat"};
    expect_same_on_any_thread_count(
        "seed_by_chords", outputs,
        [&](const work_tree& t) {
            a.lay_out(t, true, edits);
            t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
        },
        [&](const work_tree& t, const run_result& r) {
            // Most of the selected events are located, some are not.
            const size_t located = event_rays_of(t.path(data + "rays0.dat")).size();
            EXPECT_GT(located, 200u);
            EXPECT_LT(located, 280u);
            EXPECT_TRUE(has_line(r.out, "nztgood= " + std::to_string(located) + " nray= " +
                                            std::to_string(number_rows(t.read(data + "resid0.dat")).size() - located)))
                << r.out;
        });
}

}  // namespace

namespace {

TEST(SeedByChords, BothPreliminaryLocationsCheckEveryInputBeforeWritingTheStationFile) {
    // The station file of the last run stays as it was when the catalogue is
    // missing or damaged: every input is read and checked before any output.
    struct row {
        const char* program;
        const char* damage;
        int status;
        const char* message;
    };
    const row rows[] = {
        {"seed_by_chords", "missing", 1, "rays.dat does not exist"},
        {"seed_by_chords", "damaged", 2, "rays.dat"},
        {"seed_by_lookup", "missing", 1, "rays.dat does not exist"},
        {"seed_by_lookup", "damaged", 2, "rays.dat"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.program) + ", catalogue " + c.damage);
        work_tree t;
        location_area a = location_area::standard();
        a.lay_out(t, true);
        if (std::string(c.program) == "seed_by_lookup") {
            ASSERT_EQ(t.run("ray_sweep_1d").status, 0);
        }
        const std::string cat = "DATA/AREA_LOC/inidata/rays.dat";
        if (std::string(c.damage) == "missing")
            std::remove(t.path(cat).c_str());
        else
            t.write(cat, t.read(cat) + " 30.5 40.2 x 4\n");
        t.write(data + "stat_xy.dat", "the last run's stations\n");
        const run_result r = t.run(c.program);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(t.read(data + "stat_xy.dat"), "the last run's stations\n");
    }
}

}  // namespace
