// Origin dates on a day axis: the decimal year of a date in a year of 365
// days (year_conv), day numbers counted from a reference date, the time
// periods between boundary dates, and the label files of a day axis.
//
// Years have no leap days: February has 28 days, and 29 February falls on
// the same day as 1 March.  Day 0 of a month is the day before its first
// day; month 0 counts no month, so year/0/0 is the start of the year.
//
// Day numbers are counted in whole days from the date fields (365 per year
// plus the days of the months before plus the day) and the time of day is
// added as a fraction, in double precision: the decimal year in single
// precision resolves only about two hours near the year 2000, which would
// move an event close to midnight to a neighbouring day.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

// Days of each month (January first) in the 365-day year.
extern const int month_days[12];

// Decimal year: year + (day + days of the months before month) / 365.
double year_conv(int year, int month, int day);

// Whole days of a date counted from year 0 in the 365-day calendar:
// 365 year + days of the months before month + day.
long day_count(int year, int month, int day);

// A date of SET.dat: year, month, day, hour, minute.
struct calendar_date {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// Day number of an origin date and time counted from the reference date
// (whose hour and minute are not used): whole days between the dates plus
// (hour 3600 + minute 60 + seconds) / 86400.
double day_number(const event_date& d, const calendar_date& ref);
// Day number of 0:00 of year/month/day.
double day_number(int year, int month, int day, const calendar_date& ref);

// Time periods: the boundaries are 1900/0/0, the given dates in their order
// and 2099/0/0; period i (1-based) lies between boundaries i and i+1.  Only
// the dates count, not the hours.
std::vector<calendar_date> period_bounds(const std::vector<calendar_date>& set_dates);
// The first period whose two boundary dates enclose the event's date (ends
// included, so a date on a boundary goes to the earlier period; boundaries
// may be given in either order); 0 when none does.
int period_of(const event_date& d, const std::vector<calendar_date>& bounds);

// What makes a date impossible, or "" for a possible one: month outside
// 0..12, day outside 0 to the days of its month (29 for February, which
// falls on 1 March; month 0 takes only day 0, the start of the year), hour
// outside 0..23, minute outside 0..59.
std::string date_fault(int year, int month, int day, int hour, int minute);
// True for the placeholder date of an event without a date line (year 9999,
// month, day, hour and minute 99): it lies outside every period.
bool is_placeholder_date(const event_date& d);
// Refuses, with the file and the line of its date line, an event date that
// date_fault finds impossible (the placeholder date passes).
void check_event_date(const std::string& path, long line, const event_date& d);

// SET.dat in the working directory: the reference date, the number of
// boundary dates, then the boundary dates, one record each.
struct period_settings {
    calendar_date reference;
    std::vector<calendar_date> bounds;  // the dates of the file only
};
// A missing file stops the program with " file <path> does not exist"; a
// negative count or an unreadable record is a read error.  An impossible
// date (date_fault), and a boundary date before the one before it (the
// first compared with 1900/0/0, the last with 2099/0/0; only the dates
// count), are refused with the file and the line.
period_settings read_period_settings(const std::string& path);
std::string period_settings_text(const period_settings& s);

// Years of the day axis: 2017 to 2021, or, when an event's year falls
// outside them, the first to the last year of the events.
constexpr int axis_first_year = 2017, axis_last_year = 2021;
void axis_years(const std::vector<int>& event_years, int& first, int& last);

// Label files of the day axis for the years first..last: one record per
// month (day 0 of the month, label "MM-YY") and one per day (label "DD-M "
// or "DD-MM"), each the day number in 11 columns with 5 decimals, 1.0 in 4
// columns with 1 decimal, a blank and the 5-character label.
std::string month_marks_text(int first, int last, const calendar_date& ref);
std::string day_marks_text(int first, int last, const calendar_date& ref);

// A located event in the listing layout: longitude, latitude and depth in
// 9 columns with 5 decimals each (a longitude west of 100 degrees takes a
// wider field after a blank), then the date line's columns.
std::string event_info_line(float fi, float tet, float depth, const event_date& d);
