#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/origin_dates.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "work_tree.hpp"

namespace {

event_date date_of(int y, int mo, int d, int h = 0, int mi = 0, float s = 0.0f) {
    event_date e;
    e.year = y, e.month = mo, e.day = d, e.hour = h, e.minute = mi, e.sec = s;
    e.mag = 2.5f;
    return e;
}

// Decimal years and day numbers of the 365-day calendar, counted by hand.
TEST(OriginDates, YearConvAndDayNumbers) {
    struct row {
        const char* name;
        event_date d;
        double day;  // day number from the reference 2019/1/1 (its hour and minute not used)
    };
    const calendar_date ref{2019, 1, 1, 17, 45};
    constexpr double day_tol = 1e-9;  // days: sums of whole days and one quotient in double
    const row rows[] = {
        {"the reference day at noon", date_of(2019, 1, 1, 12), 0.5},
        {"the next day 12:00", date_of(2019, 1, 2, 12), 1.5},
        {"31 December 23:59:30", date_of(2019, 12, 31, 23, 59, 30.0f), 364.0 + 86370.0 / 86400.0},
        {"day 0 of March", date_of(2019, 3, 0), 58.0},
        {"a year later", date_of(2020, 1, 1), 365.0},
        {"leap day falls on 1 March", date_of(2020, 2, 29), 365.0 + 59.0},
        {"1 March 2020", date_of(2020, 3, 1), 365.0 + 59.0},
        {"before the reference, 23:59", date_of(2018, 12, 31, 23, 59), -1.0 + 1439.0 / 1440.0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(day_number(c.d, ref), c.day, day_tol);
        // The day number keeps the calendar day: its whole part is the day.
        EXPECT_NEAR(365.0 * (year_conv(c.d.year, c.d.month, c.d.day) - year_conv(2019, 1, 1)),
                    c.day - (c.d.hour * 3600.0 + c.d.minute * 60.0 + c.d.sec) / 86400.0, 1e-6);
    }
    EXPECT_EQ(year_conv(2019, 0, 0), 2019.0);
    EXPECT_EQ(year_conv(2019, 1, 1), 2019.0 + 1.0 / 365.0);
    EXPECT_EQ(year_conv(2019, 3, 0), 2019.0 + 59.0 / 365.0);
}

// Possible and impossible calendar values at the edges of each field;
// the placeholder date of an event without a date line passes.
TEST(OriginDates, ImpossibleDates) {
    struct row {
        int y, mo, d, h, mi;
        const char* fault;  // "" for a possible date
    };
    const row rows[] = {
        {2019, 1, 31, 23, 59, ""},
        {2020, 2, 29, 0, 0, ""},  // falls on 1 March in the 365-day count
        {2019, 3, 0, 0, 0, ""},   // the day before 1 March
        {2019, 0, 0, 0, 0, ""},   // the start of the year
        {2019, 12, 31, 0, 0, ""},
        {2019, 13, 1, 0, 0, "date 2019 13 1 0 0: month 13 is outside 0..12"},
        {2019, -1, 1, 0, 0, "date 2019 -1 1 0 0: month -1 is outside 0..12"},
        {2019, 1, 32, 0, 0, "date 2019 1 32 0 0: day 32 is outside 0..31 in month 1"},
        {2019, 2, 30, 0, 0, "date 2019 2 30 0 0: day 30 is outside 0..29 in month 2"},
        {2019, 11, 31, 0, 0, "date 2019 11 31 0 0: day 31 is outside 0..30 in month 11"},
        {2019, 5, -1, 0, 0, "date 2019 5 -1 0 0: day -1 is outside 0..31 in month 5"},
        {2019, 0, 1, 0, 0, "date 2019 0 1 0 0: day 1 is outside 0..0 in month 0"},
        {2019, 5, 5, 24, 0, "date 2019 5 5 24 0: hour 24 is outside 0..23"},
        {2019, 5, 5, -1, 0, "date 2019 5 5 -1 0: hour -1 is outside 0..23"},
        {2019, 5, 5, 0, 60, "date 2019 5 5 0 60: minute 60 is outside 0..59"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(date_fault(c.y, c.mo, c.d, c.h, c.mi));
        EXPECT_EQ(date_fault(c.y, c.mo, c.d, c.h, c.mi), c.fault);
        run_result r = run_in(".", [&] { check_event_date("rays1.dat", 7, date_of(c.y, c.mo, c.d, c.h, c.mi)); });
        if (*c.fault == 0) {
            EXPECT_EQ(r.status, 0) << r.out;
        } else {
            EXPECT_EQ(r.status, exit_stop);
            EXPECT_TRUE(has_line(r.out, "refused value in file rays1.dat, line 7: " + std::string(c.fault))) << r.out;
        }
    }
    EXPECT_TRUE(is_placeholder_date(event_date{}));
    run_result r = run_in(".", [] { check_event_date("rays1.dat", 7, event_date{}); });
    EXPECT_EQ(r.status, 0) << r.out;
}

// Periods: boundaries 1900, the dates given, 2099; a date on a boundary
// goes to the earlier period; boundaries out of order still enclose, the
// first period that encloses a date taking it; a date
// outside every period goes nowhere.
TEST(OriginDates, Periods) {
    const std::vector<calendar_date> none = period_bounds({});
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(period_of(date_of(2019, 5, 5), none), 1);
    struct row {
        const char* name;
        event_date d;
        int period;
    };
    const std::vector<calendar_date> b = period_bounds({{2018, 1, 1, 5, 5}, {2019, 6, 1, 0, 0}, {2019, 3, 1, 0, 0}});
    const row rows[] = {
        {"before the first date", date_of(2017, 5, 1), 1},
        {"on the first date, late in the day", date_of(2018, 1, 1, 23, 0), 1},
        {"the day after", date_of(2018, 1, 2), 2},
        // Period 3 runs backwards from 2019/6/1 to 2019/3/1; period 2 already
        // encloses its dates, and the first period that does takes them.
        {"between dates out of order", date_of(2019, 4, 1), 2},
        {"on the first of them", date_of(2019, 6, 1), 2},
        {"after the last date", date_of(2020, 1, 1), 4},
        {"on 1900/0/0, which is 31 December 1899", date_of(1899, 12, 31), 1},
        {"before 1900", date_of(1899, 12, 30), 0},
        {"placeholder date of a catalogue without dates", event_date{}, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(period_of(c.d, b), c.period);
    }
}

// The axis years: the fixed years unless an event's year falls outside
// them; placeholder years do not count.
TEST(OriginDates, AxisYears) {
    struct row {
        const char* name;
        std::vector<int> years;
        int first, last;
    };
    const row rows[] = {
        {"no events", {}, 2017, 2021},
        {"inside", {2018, 2020}, 2017, 2021},
        {"one before", {2015, 2018}, 2015, 2018},
        {"one after", {2023}, 2023, 2023},
        {"placeholders only", {9999}, 2017, 2021},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        int f = 0, l = 0;
        axis_years(c.years, f, l);
        EXPECT_EQ(f, c.first);
        EXPECT_EQ(l, c.last);
    }
}

// Label files: one record per month and per day, labels and columns as
// written by hand.
TEST(OriginDates, MarkFiles) {
    const calendar_date ref{2017, 1, 1, 0, 0};
    const std::vector<std::string> months = split_records(month_marks_text(2017, 2021, ref));
    const std::vector<std::string> days = split_records(day_marks_text(2017, 2021, ref));
    ASSERT_EQ(months.size(), 60u);
    ASSERT_EQ(days.size(), 5u * 365u);
    EXPECT_EQ(months[0], "   -1.00000 1.0  1-17");
    EXPECT_EQ(months[13], "  395.00000 1.0  2-18");  // day 0 of February 2018: 365 + 31 - 1
    EXPECT_EQ(days[0], "    0.00000 1.0  1-1 ");
    EXPECT_EQ(days[31], "   31.00000 1.0  1-2 ");   // February has its marks after January's 31
    EXPECT_EQ(days[31 + 28], "   59.00000 1.0  1-3 ");  // and only 28 of them
    EXPECT_EQ(days[364], "  364.00000 1.0 31-12");
    EXPECT_EQ(days[365 + 287], "  652.00000 1.0 15-10");
}

// A western longitude keeps a separating blank; the date columns follow.
TEST(OriginDates, EventInfoLine) {
    EXPECT_EQ(event_info_line(-120.12345f, 35.5f, 7.25f, date_of(2019, 2, 3, 4, 5, 6.789f)),
              " -120.12345 35.50000  7.25000 2019  2  3  4  5  6.789 2.5");
}

// SET.dat: write-then-read identity, a missing file stops.
TEST(OriginDates, PeriodSettingsFile) {
    work_tree t;
    period_settings s;
    s.reference = {2019, 1, 1, 0, 0};
    s.bounds = {{2019, 6, 1, 0, 0}, {2020, 1, 15, 12, 30}};
    t.write("SET.dat", period_settings_text(s));
    const period_settings back = read_period_settings(t.path("SET.dat"));
    EXPECT_EQ(back.reference.year, 2019);
    ASSERT_EQ(back.bounds.size(), 2u);
    EXPECT_EQ(back.bounds[1].day, 15);
    EXPECT_EQ(back.bounds[1].minute, 30);
    try {
        read_period_settings(t.path("none.dat"));
        FAIL() << "accepted";
    } catch (const program_end& e) {
        EXPECT_EQ(e.status, exit_stop);
    }
}

}  // namespace
