// Origin dates on a day axis in the 365-day calendar.
#include "catalogue/origin_dates.hpp"

#include <algorithm>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

// February stays at 28 in any year, so the table sums to 365, the length of a year that day_count
// uses. It is indexed with month - 1, so a month must be known to lie in 1 to 12 before it is
// looked up.
const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// Days of the months before month (1..12; 0 and below count none).
int days_before(int month) {
    // The bound m <= 12 keeps the index inside month_days for the month 99 of a placeholder date,
    // which then counts all 365 days. March gives 31 + 28 = 59.
    int n = 0;
    for (int m = 1; m < month && m <= 12; ++m) n += month_days[m - 1];
    return n;
}

constexpr double seconds_per_day = 86400.0;

// Years of events that count for the axis: placeholder dates of events
// without a date line (year 9999) lie outside the periods' range.
constexpr int first_dated_year = 1900, last_dated_year = 2099;

}  // namespace

// The last day of a year reaches the next whole number: 2019/12/31 gives 2019 + (31 + 334) / 365 =
// 2020.0, the same value as 2020/0/0.
double year_conv(int year, int month, int day) {
    return static_cast<double>(year) + static_cast<double>(day + days_before(month)) / 365.0;
}

// The count runs on without a gap over a year's end: 2019/12/31 gives 736935 + 334 + 31 = 737300
// and 2020/1/1 gives 737301.
long day_count(int year, int month, int day) {
    return 365L * static_cast<long>(year) + static_cast<long>(days_before(month)) + static_cast<long>(day);
}

double day_number(const event_date& d, const calendar_date& ref) {
    // The subtraction is done in whole numbers, so the day is exact before the time is added as a
    // fraction. An event at 18:00 on the day before the reference date gets -1 + 64800 / 86400 =
    // -0.25.
    const long days = day_count(d.year, d.month, d.day) - day_count(ref.year, ref.month, ref.day);
    const double time_of_day =
        (static_cast<double>(d.hour) * 3600.0 + static_cast<double>(d.minute) * 60.0 + static_cast<double>(d.sec)) /
        seconds_per_day;
    return static_cast<double>(days) + time_of_day;
}

double day_number(int year, int month, int day, const calendar_date& ref) {
    return static_cast<double>(day_count(year, month, day) - day_count(ref.year, ref.month, ref.day));
}

std::vector<calendar_date> period_bounds(const std::vector<calendar_date>& set_dates) {
    std::vector<calendar_date> b;
    b.push_back({1900, 0, 0, 0, 0});
    b.insert(b.end(), set_dates.begin(), set_dates.end());
    // This is the start of 2099, so an event on 1 January 2099 or later falls in no period,
    // although axis_years still counts its year.
    b.push_back({2099, 0, 0, 0, 0});
    return b;
}

int period_of(const event_date& d, const std::vector<calendar_date>& bounds) {
    const long t = day_count(d.year, d.month, d.day);
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty list; with fewer
    // than two boundaries the result is 0.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const long t1 = day_count(bounds[i].year, bounds[i].month, bounds[i].day);
        const long t2 = day_count(bounds[i + 1].year, bounds[i + 1].month, bounds[i + 1].day);
        // (t - t1)(t - t2) <= 0 without the product's overflow.
        if ((t >= t1 && t <= t2) || (t >= t2 && t <= t1)) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string date_fault(int year, int month, int day, int hour, int minute) {
    const std::string date = list_line(year, month, day, hour, minute).substr(2);
    auto fault = [&](const char* what, int v, int lo, int hi) {
        return "date " + date + ": " + list_line(what, v, " is outside", lo).substr(1) + ".." + std::to_string(hi);
    };
    // The month is tested first because the day's limit below is looked up in month_days with it.
    if (month < 0 || month > 12) return fault("month", month, 0, 12);
    // 29 February is a date of leap years; the 365-day count puts it on 1 March.
    const int last_day = month == 0 ? 0 : month == 2 ? 29 : month_days[month - 1];
    // The month is named as well because the limit depends on it: day 31 in month 4 is reported as
    // outside 0..30.
    if (day < 0 || day > last_day) return fault("day", day, 0, last_day) + list_line(" in month", month).substr(1);
    if (hour < 0 || hour > 23) return fault("hour", hour, 0, 23);
    if (minute < 0 || minute > 59) return fault("minute", minute, 0, 59);
    return "";
}

bool is_placeholder_date(const event_date& d) {
    // A default-constructed event_date holds the placeholder values, so the comparison follows its
    // defaults; the seconds are not compared.
    const event_date none;
    return d.year == none.year && d.month == none.month && d.day == none.day && d.hour == none.hour &&
           d.minute == none.minute;
}

void check_event_date(const std::string& path, long line, const event_date& d) {
    // The placeholder has to leave here, since date_fault would refuse its month 99.
    if (is_placeholder_date(d)) return;
    const std::string why = date_fault(d.year, d.month, d.day, d.hour, d.minute);
    if (!why.empty()) refused_value(path, line, why);
}

namespace {

// Reads a date record of SET.dat and refuses an impossible date on its line.
long read_set_date(text_file& f, calendar_date& d) {
    f.read(d.year, d.month, d.day, d.hour, d.minute);
    // Reading the record has moved the file on to the next line, hence the minus one.
    const long line = f.line() - 1;
    const std::string why = date_fault(d.year, d.month, d.day, d.hour, d.minute);
    if (!why.empty()) refused_value(f.path(), line, why);
    return line;
}

std::string ymd(const calendar_date& d) { return list_line(d.year, d.month, d.day).substr(2); }

}  // namespace

period_settings read_period_settings(const std::string& path) {
    text_file f = text_file::open_required(path);
    period_settings s;
    read_set_date(f, s.reference);
    int n = 0;
    // Taken before the read, while the file still stands at the count's record.
    const long count_line = f.line();
    f.read(n);
    if (n < 0) f.fail_at(count_line, "a number of boundary dates of at least 0 was expected");
    // The dates grow as their records are read: the count alone never sizes
    // an allocation.
    const std::vector<calendar_date> ends = period_bounds({});
    // Starting from 1900/0/0 lets the first date go through the same order test as the later ones.
    calendar_date before = ends.front();
    for (int k = 0; k < n; ++k) {
        calendar_date b;
        const long line = read_set_date(f, b);
        auto days = [](const calendar_date& d) { return day_count(d.year, d.month, d.day); };
        // Equal dates pass. The period between two equal boundaries then gets no events, because
        // period_of returns the earlier period that ends on that date.
        if (days(b) < days(before))
            refused_value(path, line,
                          "boundary date " + ymd(b) + " is before " + ymd(before) +
                              (k == 0 ? ", the start of the first period" : ", the boundary date before it"));
        if (days(b) > days(ends.back()))
            refused_value(path, line, "boundary date " + ymd(b) + " is after " + ymd(ends.back()) + ", the end of the last period");
        s.bounds.push_back(b);
        before = b;
    }
    return s;
}

// Writes the records in the order read_period_settings expects; the count is taken from the list
// itself, so the two agree.
std::string period_settings_text(const period_settings& s) {
    const calendar_date& r = s.reference;
    std::string out = free_line(r.year, r.month, r.day, r.hour, r.minute) + "\n";
    out += free_line(static_cast<int>(s.bounds.size())) + "\n";
    for (const calendar_date& b : s.bounds) out += free_line(b.year, b.month, b.day, b.hour, b.minute) + "\n";
    return out;
}

void axis_years(const std::vector<int>& event_years, int& first, int& last) {
    first = axis_first_year;
    last = axis_last_year;
    int lo = 0, hi = 0;
    bool any = false;
    for (int y : event_years) {
        // Without this a single undated event would stretch the axis to year 9999.
        if (y < first_dated_year || y > last_dated_year) continue;
        lo = any ? std::min(lo, y) : y;
        hi = any ? std::max(hi, y) : y;
        any = true;
    }
    // The events' range replaces the default one whole instead of widening it: years 2015 and 2019
    // give 2015 to 2019, not 2015 to 2021.
    if (any && (lo < axis_first_year || hi > axis_last_year)) {
        first = lo;
        last = hi;
    }
}

namespace {

// The year in two digits: the year minus 2000 for 2000 to 2099.
int two_digit_year(int y) { return ((y % 100) + 100) % 100; }

std::string mark_line(double day, const std::string& label) {
    return join_fields({fixed_double(day, 11, 5), fixed_real(1.0f, 4, 1)}) + " " + label + "\n";
}

}  // namespace

// Day 0 puts a mark at the month's start as period boundaries count it: with reference 2019/0/0,
// January 2019 lies at 0 and February at 31.
std::string month_marks_text(int first, int last, const calendar_date& ref) {
    std::string out;
    for (int y = first; y <= last; ++y)
        for (int m = 1; m <= 12; ++m)
            out += mark_line(day_number(y, m, 0, ref), fixed_int(m, 2) + "-" + fixed_int(two_digit_year(y), 2));
    return out;
}

// Gives 365 records a year, with no mark labelled 29 February; a first year after the last gives
// an empty text.
std::string day_marks_text(int first, int last, const calendar_date& ref) {
    std::string out;
    for (int y = first; y <= last; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= month_days[m - 1]; ++d)
                out += mark_line(day_number(y, m, d, ref), fixed_int(d, 2) + "-" + (m < 10 ? fixed_int(m, 1) + " " : fixed_int(m, 2)));
    return out;
}

std::string event_info_line(float fi, float tet, float depth, const event_date& d) {
    return join_fields({fixed_real(fi, 9, 5), fixed_real(tet, 9, 5), fixed_real(depth, 9, 5), format_date_line(d)});
}
