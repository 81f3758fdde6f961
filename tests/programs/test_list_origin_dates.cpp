#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "catalogue/origin_dates.hpp"
#include "io/text_io.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

const std::string loc = "TMP_files/loc/";
const std::string vert = "TMP_files/vert/";

struct dated_event {
    float x, y, z;  // km, local frame
    event_date d;
    int npicks;
};

event_date at(int y, int mo, int d, int h, int mi, float s, float mag) {
    event_date e;
    e.year = y, e.month = mo, e.day = d, e.hour = h, e.minute = mi, e.sec = s, e.mag = mag;
    return e;
}

void write_events(const work_tree& t, const result_area& a, const std::vector<dated_event>& evs) {
    std::string text;
    for (const dated_event& e : evs) {
        if (a.key_true1 == 1) append_true_position(text, 99.0f, 99.0f, 99.0f);
        append_event_header(text, e.x, e.y, e.z, e.npicks, e.d);
        for (int k = 1; k <= e.npicks; ++k) append_ray_pick(text, 1 + k % 2, k, 3.0f, 3.1f);
    }
    t.write(a.data_rel() + "rays1.dat", text);
}

void write_set(const work_tree& t, const std::vector<calendar_date>& bounds) {
    period_settings s;
    s.reference = {2019, 1, 1, 11, 11};
    s.bounds = bounds;
    t.write("PROG/_exe_files/SET.dat", period_settings_text(s));
}

// Four events of a km area (sections x from -10 to 10 at y = 0, and y from
// -10 to 10 at x = 0, half-width 15 km), one boundary 2019/6/1: day numbers
// counted by hand from 2019/1/1, the event on the boundary in the earlier
// period, the leap day on 1 March, an event of 2016 that widens the axis to
// 2016..2020, and the section bands (the event beyond B kept, the one 20 km
// off the line left out).  Read with true-position lines (key_true1 = 1).
TEST(ListOriginDates, DaysPeriodsAndSections) {
    work_tree t;
    result_area a;
    a.key_true1 = 1;
    a.lay_out(t);
    write_set(t, {{2019, 6, 1, 18, 0}});
    write_events(t, a, {{0, 0, 5, at(2019, 1, 2, 12, 0, 0.0f, 1.5f), 2},
                        {3, 20, 10, at(2019, 6, 1, 23, 59, 0.0f, 2.0f), 3},
                        {-5, 1, 7, at(2020, 2, 29, 6, 0, 0.0f, 3.0f), 0},
                        {30, 2, 12, at(2016, 12, 31, 0, 0, 0.0f, 4.0f), 1}});
    const run_result r = t.run("list_origin_dates");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "nzt= 4 nray= 6")) << r.out;
    EXPECT_TRUE(has_line(r.out, "sel= 1 n_srce(i_sel)= 3")) << r.out;
    EXPECT_TRUE(has_line(r.out, "sel= 2 n_srce(i_sel)= 1")) << r.out;

    // Day number, minus the depth, magnitude.
    const std::vector<std::string> day_z = trimmed_lines(t.read(loc + "event_day_z.dat"));
    const std::vector<std::string> want = {"1.5 -5 1.5", "151.99930555555557 -10 2", "424.25 -7 3", "-731 -12 4"};
    EXPECT_EQ(day_z, want);
    // The listing in columns: x, y and depth of an area in km.
    EXPECT_EQ(t.read(a.data_rel() + "_event_all_info1.dat").substr(0, 56),
              "  0.00000  0.00000  5.00000 2019  1  2 12  0  0.000 1.5\n");
    EXPECT_EQ(trimmed_lines(t.read(loc + "event_sel_ 1.dat")).size(), 3u);
    EXPECT_EQ(trimmed_lines(t.read(loc + "event_sel_ 2.dat")).size(), 1u);
    // The axis follows the 2016 event: 60 months from January 2016.
    const std::vector<std::string> months = split_records(t.read(loc + "mark_year.dat"));
    ASSERT_EQ(months.size(), 60u);
    EXPECT_EQ(months[0], "-1096.00000 1.0  1-16");
    EXPECT_EQ(split_records(t.read(loc + "mark_days.dat")).size(), 5u * 365u);

    // Section 1 (along x): along distance from A at x = -10, minus depth, magnitude.
    EXPECT_EQ(trimmed_lines(t.read(vert + "event_sel_ver 1 1.dat")), (std::vector<std::string>{"10 -5 1.5", "40 -12 4"}));
    EXPECT_EQ(trimmed_lines(t.read(vert + "event_sel_ver 2 1.dat")), std::vector<std::string>{"5 -7 3"});
    // Section 2 (along y): the event at x = 30 lies 30 km off.
    EXPECT_EQ(trimmed_lines(t.read(vert + "event_sel_ver 1 2.dat")), (std::vector<std::string>{"10 -5 1.5", "30 -10 2"}));
}

// The listing's position fields stay apart in every hemisphere, at the
// area centre: a west longitude of three digits, a south latitude and a
// depth that fill their columns are each set off by one blank, the date
// columns follow, and both listings read back as blank-separated values.
TEST(ListOriginDates, PositionFieldsStayApartInEveryHemisphere) {
    struct row {
        const char* name;
        const char* centre;  // longitude and latitude of the area centre in MAJOR_PARAM.DAT
        float depth;
        event_date date;
        std::string want;  // the listing's record
    };
    const row rows[] = {
        {"120.5 W 35 N", " -120.5 35.0", 5.0f, at(2019, 1, 2, 12, 0, 0.0f, 1.5f),
         " -120.50000 35.00000  5.00000 2019  1  2 12  0  0.000 1.5"},
        {"118 W 33 S", " -117.85318 -33.1332", 17.78992f, at(2022, 3, 2, 7, 41, 3.25f, 2.1f),
         " -117.85318 -33.13320 17.78992 2022  3  2  7 41  3.250 2.1"},
        {"71 W 33 S, deep, negative seconds and magnitude", " -70.85361 -33.13277", 799.9f,
         at(2022, 3, 2, 7, 41, -12.5f, -1.5f), "-70.85361 -33.13277 799.90002 2022  3  2  7 41 -12.500 -1.5"},
        // The map conversion of the centre itself moves it by about 0.001
        // degree this near the pole.
        {"east of 180 E, 89.9 S", " 359.9 -89.9", 100.0f, at(2022, 3, 2, 7, 41, 3.25f, 2.1f),
         "359.89999 -89.89913 100.00000 2022  3  2  7 41  3.250 2.1"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.param_edits = {{"inversion\n 2\n 0\n 1\n", "inversion\n 1\n 0\n 1\n"}, {"   27.5   38.2", c.centre}};
        a.lay_out(t);
        write_set(t, {});
        write_events(t, a, {{0, 0, c.depth, c.date, 0}});
        const run_result r = t.run("list_origin_dates");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const std::string& file : {a.data_rel() + "_event_all_info1.dat", loc + "event_sel_ 1.dat"}) {
            SCOPED_TRACE(file);
            const std::string text = t.read(file);
            EXPECT_EQ(text, c.want + "\n");
            text_file f = text_file::from_text(file, text);
            float fi, tet, z;
            event_date d;
            f.read(fi, tet, z, d.year, d.month, d.day, d.hour, d.minute, d.sec, d.mag);
            EXPECT_EQ(z, c.depth);
            EXPECT_EQ(d.minute, c.date.minute);
            EXPECT_EQ(d.sec, c.date.sec);
            EXPECT_EQ(d.mag, c.date.mag);
        }
    }
}

// A missing SET.dat or event ray file stops the program with its message
// before any output is written.
TEST(ListOriginDates, MissingInputsStopBeforeAnyOutput) {
    struct row {
        const char* name;
        bool set, rays;
        std::string message;
    };
    const row rows[] = {
        {"no SET.dat", false, true, "file SET.dat does not exist"},
        {"no event ray file", true, false,
         "refused value in file ../../model.dat, line 3: iteration 1: file ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat "
         "does not exist: iteration 1 of AREA_ONE MODEL_01 has not been run (list_origin_dates reads it)"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        if (c.set) write_set(t, {});
        if (c.rays) write_events(t, a, {{0, 0, 5, at(2019, 1, 2, 12, 0, 0.0f, 1.5f), 0}});
        const run_result r = t.run("list_origin_dates");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
        // A missing SET.dat also says what it holds and where it comes from.
        if (!c.set) {
            EXPECT_TRUE(has_line(r.out, "(cmake --install build --prefix .) puts the defaults there from COMMON/various/SET.dat;"))
                << r.out;
        }
        for (const char* f : {"mark_year.dat", "mark_days.dat", "event_day_z.dat", "event_sel_ 1.dat"})
            EXPECT_FALSE(t.exists(loc + f)) << f;
        EXPECT_FALSE(t.exists(a.data_rel() + "_event_all_info1.dat"));
        EXPECT_FALSE(t.exists("PROG/_exe_files/SET.dat") && !c.set);
        EXPECT_FALSE(t.exists(a.data_rel() + "rays1.dat") && !c.rays);
    }
}

// The outputs of a run of the two-period, two-section area.
std::vector<std::string> outputs(const result_area& a) {
    std::vector<std::string> out = {loc + "mark_year.dat", loc + "mark_days.dat", loc + "event_day_z.dat",
                                    a.data_rel() + "_event_all_info1.dat"};
    for (const char* sel : {" 1", " 2"}) {
        out.push_back(loc + "event_sel_" + sel + ".dat");
        for (const char* ver : {" 1", " 2"}) out.push_back(vert + "event_sel_ver" + sel + ver + ".dat");
    }
    return out;
}

// Impossible calendar values in SET.dat or in an event's date line, and
// boundary dates out of order, are refused with the file and the line;
// the outputs of the run before stay as they were, byte for byte.
TEST(ListOriginDates, RefusedDatesLeaveEarlierOutputs) {
    struct row {
        const char* name;
        std::string set;         // SET.dat text ("" the good one)
        event_date event;        // the date of the second event
        std::string message;
    };
    const std::string good_set = " 2019 1 1 11 11\n 1\n 2019 6 1 18 0\n";
    const event_date good = at(2019, 7, 1, 23, 59, 0.0f, 2.0f);
    const std::string rays = "refused value in file ../../DATA/AREA_ONE/MODEL_01/data/rays1.dat, line 6: date ";
    const row rows[] = {
        {"reference month 13", " 2019 13 1 11 11\n 0\n", good,
         "refused value in file SET.dat, line 1: date 2019 13 1 11 11: month 13 is outside 0..12"},
        {"31 April", " 2019 1 1 0 0\n 1\n 2019 4 31 0 0\n", good,
         "refused value in file SET.dat, line 3: date 2019 4 31 0 0: day 31 is outside 0..30 in month 4"},
        {"day 1 of month 0", " 2019 0 1 0 0\n 0\n", good,
         "refused value in file SET.dat, line 1: date 2019 0 1 0 0: day 1 is outside 0..0 in month 0"},
        {"hour 24", " 2019 1 1 0 0\n 1\n\n 2019 6 1 24 0\n", good,
         "refused value in file SET.dat, line 4: date 2019 6 1 24 0: hour 24 is outside 0..23"},
        {"minute -1", " 2019 1 1 0 0\n 1\n 2019 6 1 0 -1\n", good,
         "refused value in file SET.dat, line 3: date 2019 6 1 0 -1: minute -1 is outside 0..59"},
        {"boundaries out of order", " 2019 1 1 0 0\n 2\n 2019 6 1 0 0\n 2019 3 1 0 0\n", good,
         "refused value in file SET.dat, line 4: boundary date 2019 3 1 is before 2019 6 1, the boundary date before it"},
        {"a boundary before 1900", " 2019 1 1 0 0\n 1\n 1899 12 30 0 0\n", good,
         "refused value in file SET.dat, line 3: boundary date 1899 12 30 is before 1900 0 0, the start of the first period"},
        {"a boundary after 2099", " 2019 1 1 0 0\n 1\n 2099 1 1 0 0\n", good,
         "refused value in file SET.dat, line 3: boundary date 2099 1 1 is after 2099 0 0, the end of the last period"},
        {"event month 14 day 40", "", at(2019, 14, 40, 0, 0, 0.0f, 2.0f), rays + "2019 14 40 0 0: month 14 is outside 0..12"},
        {"event 30 February", "", at(2019, 2, 30, 0, 0, 0.0f, 2.0f), rays + "2019 2 30 0 0: day 30 is outside 0..29 in month 2"},
        {"event hour 25", "", at(2019, 6, 1, 25, 0, 0.0f, 2.0f), rays + "2019 6 1 25 0: hour 25 is outside 0..23"},
        {"event minute 60", "", at(2019, 6, 1, 3, 60, 0.0f, 2.0f), rays + "2019 6 1 3 60: minute 60 is outside 0..59"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        a.lay_out(t);
        t.write("PROG/_exe_files/SET.dat", good_set);
        write_events(t, a, {{0, 0, 5, at(2019, 1, 2, 12, 0, 0.0f, 1.5f), 2}, {3, 2, 10, good, 1}});
        ASSERT_EQ(t.run("list_origin_dates").status, 0);
        const std::vector<std::string> before = t.read_all(outputs(a));
        if (!c.set.empty()) t.write("PROG/_exe_files/SET.dat", c.set);
        write_events(t, a, {{0, 0, 5, at(2019, 1, 2, 12, 0, 0.0f, 1.5f), 2}, {3, 2, 10, c.event, 1}});
        const run_result r = t.run("list_origin_dates");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
        expect_same_files(outputs(a), before, t.read_all(outputs(a)));
    }
}

// A run that cannot write its last output leaves every output of the run
// before as it was: the outputs are committed together.
TEST(ListOriginDates, OutputsAreCommittedTogether) {
    work_tree t;
    result_area a;
    a.lay_out(t);
    write_set(t, {{2019, 6, 1, 18, 0}});
    write_events(t, a, {{0, 0, 5, at(2019, 1, 2, 12, 0, 0.0f, 1.5f), 2}, {3, 2, 10, at(2019, 7, 1, 0, 0, 0.0f, 2.0f), 1}});
    ASSERT_EQ(t.run("list_origin_dates").status, 0);
    const std::vector<std::string> before = t.read_all(outputs(a));
    // Another reference date and boundary: new day numbers, axis marks and
    // periods.
    t.write("PROG/_exe_files/SET.dat", " 2018 1 1 0 0\n 1\n 2019 8 1 0 0\n");
    std::filesystem::remove(t.path(vert + "event_sel_ver 2 2.dat"));
    std::filesystem::create_directory(t.path(vert + "event_sel_ver 2 2.dat"));
    const run_result r = t.run("list_origin_dates");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, "cannot write file ../../TMP_files/vert/event_sel_ver 2 2.dat: Is a directory"))
        << r.out;
    std::vector<std::string> names = outputs(a), kept = before;
    names.pop_back();
    kept.pop_back();
    expect_same_files(names, kept, t.read_all(names));
}

}  // namespace
