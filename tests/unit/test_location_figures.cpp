#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "figures/figure.hpp"
#include "geometry/frame.hpp"
#include "location/location_figures.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "geometry/topo.hpp"
#include "work_tree.hpp"

namespace {

constexpr float fi0 = 20.0f, tet0 = 45.0f;  // area centre (degrees)
constexpr float km_tol = 0.01f;  // km; single-precision sfdec/decsf round trips lose a few metres

void geo(float x, float y, float& fi, float& tet) {
    float h;
    decsf(x, y, 0.0f, fi0, tet0, fi, tet, h);
}

class LocationFigures : public testing::Test {
protected:
    void SetUp() override {
        reset_param_records();
        reset_picture_param();
        reset_topo();
        center.fi0 = fi0;
        center.tet0 = tet0;
    }
    void TearDown() override {
        figure_runner = run_figure_step;
        reset_param_records();
        reset_picture_param();
    }
};

TEST_F(LocationFigures, ProfileFrameOfPointsAroundASection) {
    // Section from (-10, 5) to (30, 35) km: length 50, direction (0.8, 0.6).
    float fia, teta, fib, tetb;
    geo(-10.0f, 5.0f, fia, teta);
    geo(30.0f, 35.0f, fib, tetb);
    section_geometry g = make_section(fia, teta, fib, tetb);
    ASSERT_TRUE(g.has_length());
    EXPECT_NEAR(g.dist, 50.0f, km_tol);
    struct row {
        const char* name;
        float along, left;  // position in the section's own frame (km)
    };
    const row rows[] = {
        {"at A", 0.0f, 0.0f},          {"at B", 50.0f, 0.0f},          {"left of the middle", 25.0f, 7.0f},
        {"right of the middle", 25.0f, -7.0f}, {"before A", -12.0f, 3.0f}, {"beyond B", 61.0f, -4.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        // Left of the direction (0.8, 0.6) is (-0.6, 0.8).
        const float x = -10.0f + 0.8f * c.along - 0.6f * c.left;
        const float y = 5.0f + 0.6f * c.along + 0.8f * c.left;
        float s, q;
        profile_position(g, x, y, s, q);
        EXPECT_NEAR(s, c.along, km_tol);
        EXPECT_NEAR(q, c.left, km_tol);
    }
}

TEST_F(LocationFigures, MarksEveryStepThenB) {
    struct row {
        const char* name;
        float length, dsmark;
        std::vector<float> regular;  // distances of the regular marks (km)
    };
    const row rows[] = {
        {"55 km, every 10", 55.0f, 10.0f, {0, 10, 20, 30, 40, 50}},
        {"shorter than one step", 7.0f, 10.0f, {0}},
        {"more than twenty marks", 250.0f, 10.0f, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        float fia, teta, fib, tetb;
        geo(-c.length / 2, 0.0f, fia, teta);
        geo(c.length / 2, 0.0f, fib, tetb);
        section_geometry g = make_section(fia, teta, fib, tetb);
        std::vector<section_mark> m = section_marks(g, fib, tetb, c.dsmark);
        std::vector<float> want = c.regular;
        if (want.empty())
            for (int k = 0; k * c.dsmark <= g.dist; ++k) want.push_back(static_cast<float>(k) * c.dsmark);
        ASSERT_EQ(m.size(), want.size() + 1);
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_FLOAT_EQ(m[k].s, want[k]);
            float x, y, z;
            sfdec(m[k].fi, m[k].tet, 0.0f, x, y, z, fi0, tet0);
            EXPECT_NEAR(x, -c.length / 2 + want[k], km_tol);
            EXPECT_NEAR(y, 0.0f, km_tol);
        }
        EXPECT_EQ(m.back().fi, fib);
        EXPECT_EQ(m.back().tet, tetb);
        EXPECT_EQ(m.back().s, g.dist);
    }
}

TEST_F(LocationFigures, SectionDigitsAndSurfaceLine) {
    EXPECT_EQ(section_digits(3), " 3");
    EXPECT_EQ(section_digits(12), "12");
    float fia, teta, fib, tetb;
    geo(0.0f, 0.0f, fia, teta);
    geo(0.0f, 20.0f, fib, tetb);
    section_geometry g = make_section(fia, teta, fib, tetb);
    struct row {
        float dxsec;
        int points;
    };
    // int(dist / dxsec) + 1 points, at least the two ends.
    for (row c : {row{1.0f, 20}, row{3.0f, 7}, row{50.0f, 2}}) {
        SCOPED_TRACE(c.dxsec);
        std::istringstream in(surface_line_text(g, c.dxsec, false));
        int n = 0;
        in >> n;
        int expected = c.points;
        if (c.dxsec == 1.0f) expected = static_cast<int>(g.dist / 1.0f) + 1;
        EXPECT_EQ(n, expected);
        float s = 0, h = 1, last = -1;
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(in >> s >> h);
            EXPECT_EQ(h, 0.0f);  // no topography: the surface at depth 0
            last = s;
        }
        EXPECT_NEAR(last, g.dist, km_tol);
    }
}

// Descriptions handed to the plotting program, captured at each start.
std::vector<std::string> descriptions;
int capture_runner(const figure_step& step) {
    if (step.what == figure_step::action::start) descriptions.push_back(slurp("config.txt"));
    return 0;
}

TEST_F(LocationFigures, LayersTitlesAndLabelsOfASectionAndTheMap) {
    work_tree t;
    const std::string ar = "AREA_FIG", md = "MODEL_01";
    // Section 1: 55 km west to east through the centre, marks every 10 km.
    visual_param.nver = 1;
    geo(-27.5f, 0.0f, visual_param.fia0(1), visual_param.teta0(1));
    geo(27.5f, 0.0f, visual_param.fib0(1), visual_param.tetb0(1));
    visual_param.dist_from_sec_event = 5.0f;
    visual_param.dxsec = 5.0f;
    visual_param.dsmark = 10.0f;
    visual_param.fshift_mark = 0.01f;
    visual_param.tshift_mark = 0.02f;
    visual_param.npix_z = 300;
    visual_param.zminsec = 0.0f;
    visual_param.zmaxsec = 50.0f;
    visual_param.fmap1 = -1, visual_param.fmap2 = 1, visual_param.tmap1 = -1, visual_param.tmap2 = 1;
    visual_param.npix_f = 400, visual_param.npix_t = 400;
    // Two sources: one 2 km north of the line, one 8 km south (outside the band).
    float f1, t1, f2, t2, f0, t0;
    geo(10.0f, 2.0f, f1, t1);
    geo(-5.0f, -8.0f, f2, t2);
    geo(9.0f, 1.0f, f0, t0);
    std::ostringstream located, start;
    located.precision(9), start.precision(9);
    located << f1 << ' ' << t1 << " 12\n" << f2 << ' ' << t2 << " 7\n";
    start << f0 << ' ' << t0 << " 15\n" << f0 << ' ' << t0 << " 15\n";
    const std::string data = "DATA/" + ar + "/" + md + "/data/";
    t.write(data + "srce_0.dat", located.str());
    t.write(data + "srce_old.dat", start.str() + start.str());  // a longer list: pairs end with the shorter
    t.write(data + "stat_xy.dat", "0 4.9 -1.5\n0 5.05 0\n30 -4 0.5\n");
    t.write("DATA/" + ar + "/inidata/stat_ft.dat", "20.1 45.1 0\n19.9 44.9 0\n");
    t.write("TMP_files/loc/.keep", "");
    t.write("PICS/" + ar + "/" + md + "/LOC/.keep", "");

    struct row {
        bool synthetic;
        std::string section_title, map_title;
        size_t section_layers, map_layers;
    };
    const row rows[] = {
        {false, " Source preliminary locations, vertical section 1", " Source preliminary locations, map view", 3, 10},
        {true, "  Preliminary locations, section 1  (err=   1.23 km",
         " Source preliminary locations, map view (err=   1.23 km", 4, 11},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.synthetic ? "synthetic" : "real");
        descriptions.clear();
        figure_runner = capture_runner;
        location_figure_job job;
        job.ar = ar, job.md = md, job.it = '0';
        job.located_path = "../../" + data + "srce_0.dat";
        job.start_path = "../../" + data + "srce_old.dat";
        job.section_shift_stem = "ver_shift0";
        job.synthetic = c.synthetic;
        if (c.synthetic) {
            job.section_title_head = "  Preliminary locations, section";
            job.section_title_tail = "  (err=   1.23 km";
            job.map_title = " Source preliminary locations, map view (err=   1.23 km";
        } else {
            job.section_title_head = " Source preliminary locations, vertical section";
            job.map_title = " Source preliminary locations, map view ";
        }
        run_result r = run_in(t.exe_dir(), [&] {
            output_set out;
            draw_location_figures(job, out);
            out.commit();
        });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "nst= 2")) << r.out;
        ASSERT_EQ(descriptions.size(), 2u);
        EXPECT_NEAR(visual_param.dist, 55.0f, km_tol);

        auto blocks = [](const std::string& d) {
            std::vector<std::vector<std::string>> out;
            std::istringstream in(d);
            std::string l;
            while (std::getline(in, l)) {
                if (l == std::string(44, '*'))
                    out.emplace_back();
                else if (!out.empty())
                    out.back().push_back(l);
            }
            return out;
        };
        const std::string& sec = descriptions[0];
        // Drawn under a temporary name with the picture's ending, from the
        // layer files as the set holds them before the commit.
        EXPECT_NE(sec.find("../../PICS/" + ar + "/" + md + "/LOC/loc_ver0 1.part.png\n"), std::string::npos);
        EXPECT_NE(sec.find("\n" + c.section_title + "\n"), std::string::npos) << sec;
        auto sb = blocks(sec);
        ASSERT_EQ(sb.size(), c.section_layers);
        EXPECT_EQ(sb[0][2], "../../TMP_files/loc/srces_ver0 1.dat.part");
        EXPECT_EQ(sb[1][2], "../../TMP_files/loc/stat_ver 1.dat.part");
        EXPECT_EQ(sb[2][2], "../../TMP_files/loc/topo_ 1.bln.part");
        if (c.synthetic) {
            EXPECT_EQ(sb[3][2], "../../TMP_files/loc/ver_shift0 1.bln.part");
        }

        const std::string& map = descriptions[1];
        EXPECT_NE(map.find("\n" + c.map_title + "\n"), std::string::npos) << map;
        auto mb = blocks(map);
        ASSERT_EQ(mb.size(), c.map_layers);
        // Labels: the ends and the marks at 10, 20, 30 and 40 km, not 0 and 50.
        std::vector<std::string> labels;
        for (const auto& b : mb)
            if (b[0] == "5") labels.push_back(b[2]);
        EXPECT_EQ(labels, (std::vector<std::string>{" 1 - A", " 1 - B", "  10", "  20", "  30", "  40"}));
    }
    // Layer files: the band keeps the source 2 km off the line and the
    // stations within 5 km (q = 4.9 in, q = 5.05 out, s beyond B in).
    std::istringstream srces(t.read("TMP_files/loc/srces_ver0 1.dat"));
    float s, mz;
    ASSERT_TRUE(srces >> s >> mz);
    EXPECT_NEAR(s, 37.5f, km_tol);
    EXPECT_EQ(mz, -12.0f);
    EXPECT_FALSE(srces >> s);
    std::istringstream stat(t.read("TMP_files/loc/stat_ver 1.dat"));
    std::vector<float> st_s;
    float q;
    while (stat >> s >> mz >> q) {
        st_s.push_back(s);
        EXPECT_NEAR(std::fabs(q), std::fabs(mz) > 1 ? 4.9f : 4.0f, km_tol);
    }
    ASSERT_EQ(st_s.size(), 2u);
    EXPECT_NEAR(st_s[0], 27.5f, km_tol);
    EXPECT_NEAR(st_s[1], 57.5f, km_tol);
    EXPECT_EQ(t.read("TMP_files/loc/ver_shift0 1.bln").substr(0, 3), " 2\n");
    EXPECT_EQ(t.read("TMP_files/loc/mark_ 1.bln").substr(0, 3), " 7\n");
    std::istringstream hor(t.read("TMP_files/loc/shift_hor0.bln"));
    int count = 0, segments = 0;
    float a, b2;
    while (hor >> count >> a >> b2 >> a >> b2) ++segments;
    EXPECT_EQ(segments, 2);  // one per pair, the longer start list cut
}


TEST_F(LocationFigures, AreaGivenInKilometres) {
    // Section ends, marks and the map in km of the local frame; the
    // sources' lists hold longitude and latitude, the start list about the
    // area centre while the program holds a centre at 0 (as the relocation
    // does for such areas).
    work_tree t;
    const std::string ar = "AREA_KM_", md = "MODEL_01";
    const std::string data = "DATA/" + ar + "/" + md + "/data/";
    visual_param.nver = 1;
    visual_param.fia0(1) = -20.0f, visual_param.teta0(1) = 10.0f;  // A (km)
    visual_param.fib0(1) = 20.0f, visual_param.tetb0(1) = 10.0f;   // B: 40 km east
    visual_param.dist_from_sec_event = 5.0f;
    visual_param.dxsec = 5.0f;
    visual_param.dsmark = 15.0f;
    visual_param.npix_z = 300, visual_param.zminsec = 0.0f, visual_param.zmaxsec = 50.0f;
    visual_param.fmap1 = -30, visual_param.fmap2 = 30, visual_param.tmap1 = -20, visual_param.tmap2 = 20;
    visual_param.npix_f = 600, visual_param.npix_t = 400;
    visual_param.tick_f = 10, visual_param.tick_t = 10;
    // The program's centre is 0; the located list was written about it.
    center.fi0 = 0.0f, center.tet0 = 0.0f;
    auto about = [](float x, float y, float cf, float ct, float& fi, float& tet) {
        float h;
        decsf(x, y, 0.0f, cf, ct, fi, tet, h);
    };
    float lf, lt, sf, st;
    about(5.0f, 12.0f, 0.0f, 0.0f, lf, lt);  // located at (5, 12), depth 8
    about(7.0f, 11.0f, fi0, tet0, sf, st);   // started at (7, 11), depth 6
    std::ostringstream located, start;
    located.precision(9), start.precision(9);
    located << lf << ' ' << lt << " 8\n";
    start << sf << ' ' << st << " 6\n";
    t.write(data + "srce_0.dat", located.str());
    t.write(data + "srce_old.dat", start.str());
    t.write(data + "stat_xy.dat", "-10 13 0\n25 -15 0\n");
    t.write("DATA/" + ar + "/inidata/stat_ft.dat", "20.1 45.1 0\n");  // degrees: not for a km map
    t.write("TMP_files/loc/.keep", "");
    t.write("PICS/" + ar + "/" + md + "/LOC/.keep", "");

    descriptions.clear();
    figure_runner = capture_runner;
    location_figure_job job;
    job.ar = ar, job.md = md, job.it = '0';
    job.located_path = "../../" + data + "srce_0.dat";
    job.start_path = "../../" + data + "srce_old.dat";
    job.section_shift_stem = "ver_shift0";
    job.synthetic = true;
    job.km_frame = true;
    job.start_centre_given = true;
    job.start_centre = {fi0, tet0};
    job.section_title_head = "S";
    job.map_title = "M";
    run_result r = run_in(t.exe_dir(), [&] {
        output_set out;
        draw_location_figures(job, out);
        out.commit();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_NEAR(visual_param.dist, 40.0f, 1e-5f);
    EXPECT_EQ(center.fi0, 0.0f);

    const std::string loc = "TMP_files/loc/";
    // The section: the source at s = 25, the start at s = 27; the station
    // 3 km north of the line at s = 10; the other one far off the band.
    auto src = number_rows(t.read(loc + "srces_ver0 1.dat"));
    ASSERT_EQ(src.size(), 1u);
    EXPECT_NEAR(src[0][0], 25.0f, km_tol);
    EXPECT_EQ(src[0][1], -8.0f);
    auto seg = number_rows(t.read(loc + "ver_shift0 1.bln"));
    ASSERT_EQ(seg.size(), 3u);
    EXPECT_NEAR(seg[1][0], 27.0f, km_tol);
    EXPECT_EQ(seg[1][1], -6.0f);
    auto stv = number_rows(t.read(loc + "stat_ver 1.dat"));
    ASSERT_EQ(stv.size(), 1u);
    EXPECT_NEAR(stv[0][0], 10.0f, 1e-5f);
    EXPECT_NEAR(stv[0][2], 3.0f, 1e-5f);
    // Marks at s = 0, 15, 30 in km, then B itself.
    auto marks = number_rows(t.read(loc + "mark_ 1.dat"));
    ASSERT_EQ(marks.size(), 3u);
    for (size_t k = 0; k < marks.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(marks[k][0], -20.0f + 15.0f * static_cast<float>(k), 1e-5f);
        EXPECT_NEAR(marks[k][1], 10.0f, 1e-5f);
    }
    auto mark_line = number_rows(t.read(loc + "mark_ 1.bln"));
    ASSERT_EQ(mark_line.size(), 5u);
    EXPECT_EQ(mark_line.back(), (std::vector<float>{20.0f, 10.0f}));
    // The map in km: stations as handed over, sources and segments at x, y.
    EXPECT_EQ(number_rows(t.read(loc + "stat_hor.dat")), (std::vector<std::vector<float>>{{-10, 13}, {25, -15}}));
    EXPECT_TRUE(has_line(r.out, "nst= 2")) << r.out;
    auto hor = number_rows(t.read(loc + "srces_hor0.dat"));
    ASSERT_EQ(hor.size(), 1u);
    EXPECT_NEAR(hor[0][0], 5.0f, km_tol);
    EXPECT_NEAR(hor[0][1], 12.0f, km_tol);
    auto shift = number_rows(t.read(loc + "shift_hor0.bln"));
    ASSERT_EQ(shift.size(), 3u);
    EXPECT_NEAR(shift[1][0], 7.0f, km_tol);
    EXPECT_NEAR(shift[1][1], 11.0f, km_tol);
    // The map frame is the window itself, and the A label sits at A.
    std::istringstream map(descriptions[1]);
    std::string l, l3, l5;
    for (int i = 1; std::getline(map, l) && i <= 5; ++i) {
        if (i == 3) l3 = l;
        if (i == 5) l5 = l;
    }
    EXPECT_EQ(l3, " -30.000   30.000");
    EXPECT_EQ(l5, " -20.000   20.000");
    EXPECT_NE(descriptions[1].find(" 1 - A\n_______ Text to output\n -20.000   10.000\n"), std::string::npos)
        << descriptions[1];
}

}  // namespace
