// Origin dates on a day axis in the 365-day calendar.
#include "catalogue/origin_dates.hpp"

#include <algorithm>

#include "io/console.hpp"
#include "io/text_io.hpp"

const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// Days of the months before month (1..12; 0 and below count none).
int days_before(int month) {
    int n = 0;
    for (int m = 1; m < month && m <= 12; ++m) n += month_days[m - 1];
    return n;
}

constexpr double seconds_per_day = 86400.0;

// Years of events that count for the axis: placeholder dates of events
// without a date line (year 9999) lie outside the periods' range.
constexpr int first_dated_year = 1900, last_dated_year = 2099;

}  // namespace

double year_conv(int year, int month, int day) {
    return static_cast<double>(year) + static_cast<double>(day + days_before(month)) / 365.0;
}

long day_count(int year, int month, int day) {
    return 365L * static_cast<long>(year) + static_cast<long>(days_before(month)) + static_cast<long>(day);
}

double day_number(const event_date& d, const calendar_date& ref) {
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
    b.push_back({2099, 0, 0, 0, 0});
    return b;
}

int period_of(const event_date& d, const std::vector<calendar_date>& bounds) {
    const long t = day_count(d.year, d.month, d.day);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const long t1 = day_count(bounds[i].year, bounds[i].month, bounds[i].day);
        const long t2 = day_count(bounds[i + 1].year, bounds[i + 1].month, bounds[i + 1].day);
        // (t - t1)(t - t2) <= 0 without the product's overflow.
        if ((t >= t1 && t <= t2) || (t >= t2 && t <= t1)) return static_cast<int>(i) + 1;
    }
    return 0;
}

period_settings read_period_settings(const std::string& path) {
    text_file f = text_file::open_required(path);
    period_settings s;
    calendar_date& r = s.reference;
    f.read(r.year, r.month, r.day, r.hour, r.minute);
    int n = 0;
    const long count_line = f.line();
    f.read(n);
    if (n < 0) f.fail_at(count_line, "a number of boundary dates of at least 0 was expected");
    s.bounds.resize(static_cast<size_t>(n));
    for (calendar_date& b : s.bounds) f.read(b.year, b.month, b.day, b.hour, b.minute);
    return s;
}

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
        if (y < first_dated_year || y > last_dated_year) continue;
        lo = any ? std::min(lo, y) : y;
        hi = any ? std::max(hi, y) : y;
        any = true;
    }
    if (any && (lo < axis_first_year || hi > axis_last_year)) {
        first = lo;
        last = hi;
    }
}

namespace {

// The year in two digits: the year minus 2000 for 2000 to 2099.
int two_digit_year(int y) { return ((y % 100) + 100) % 100; }

std::string mark_line(double day, const std::string& label) {
    return fixed_double(day, 11, 5) + fixed_real(1.0f, 4, 1) + " " + label + "\n";
}

}  // namespace

std::string month_marks_text(int first, int last, const calendar_date& ref) {
    std::string out;
    for (int y = first; y <= last; ++y)
        for (int m = 1; m <= 12; ++m)
            out += mark_line(day_number(y, m, 0, ref), fixed_int(m, 2) + "-" + fixed_int(two_digit_year(y), 2));
    return out;
}

std::string day_marks_text(int first, int last, const calendar_date& ref) {
    std::string out;
    for (int y = first; y <= last; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= month_days[m - 1]; ++d)
                out += mark_line(day_number(y, m, d, ref), fixed_int(d, 2) + "-" + (m < 10 ? fixed_int(m, 1) + " " : fixed_int(m, 2)));
    return out;
}

std::string event_info_line(float fi, float tet, float depth, const event_date& d) {
    return fixed_real(fi, 9, 5) + fixed_real(tet, 9, 5) + fixed_real(depth, 9, 5) + format_date_line(d);
}
