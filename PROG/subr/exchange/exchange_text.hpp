// The pieces every reader of the exchange formats shares: the file read
// whole (regular files only), the strict number reader, the checks of
// text and identifiers, and the calendar of UTC with its leap seconds.
//
// Times are held as seconds elapsed since 1970-01-01 00:00:00 UTC, every
// leap second counted (the count of the C library's time_t plus the leap
// seconds inserted before the moment), so that the difference of two times
// is the time that passed between them, also across the end of a day that
// had a 61st second (30 June or 31 December, 27 times from 1972 to 2016).
// A second 60 is a date-time only in the last minute of such a day.
//
// These routines are built into the library tomo_exchange, linked only by
// the programs that read or write the exchange formats.
#pragma once

#include <string>
#include <string_view>

// A file's content whole.  A missing file stops with " file <path> does not
// exist" (status 1).  Anything but a regular file (a directory, a named
// pipe, a device, a socket) is refused at once, before a byte is read
// (status 2, saying what the name is): a device such as /dev/zero never
// ends and a named pipe may block for ever.
std::string read_exchange_file(const std::string& path);

// The text without a leading UTF-8 byte-order mark (EF BB BF).
std::string_view without_byte_order_mark(std::string_view text);

// A decimal number as a whole: an optional sign, digits with an optional
// decimal point, an optional exponent (e or E); nothing else (no blank, no
// hexadecimal, no inf or nan, no locale's decimal comma).  False also when
// the value is not finite in double precision.
bool parse_exchange_number(std::string_view s, double& v);

// "" when the text is valid UTF-8 without control characters (tab, line
// feed and carriage return allowed), else what is wrong with it
// ("invalid UTF-8 at byte 3", "control character U+0001 at byte 5").
std::string text_fault(std::string_view s);
// "" when the text can stand as an identifier of the import (an event's
// identifier in inidata/event_ids.dat, a publicID): not empty, valid UTF-8,
// no blank and no control character; else what is wrong with it.
std::string identifier_fault(std::string_view s);

// The proleptic Gregorian calendar.
int days_in_month(int year, int month);
// True when the minute hh:mm of the day (UTC) is the last minute of a day
// that ended with a leap second, so that it has a second 60.
bool is_leap_minute(int year, int month, int day, int hour, int minute);

// A date-time of the ISO 8601 form 2024-01-14T14:22:57.074Z (a zone offset
// +hh:mm or -hh:mm is taken into account, no zone is UTC): the time as
// above, split into whole seconds and the fraction of the second
// (0 <= frac < 1), so that a difference of two times is exact to the
// decimals written (a travel time of 10.418 s is 10.418 to 1e-15 s, where
// the difference of two doubles near 1.7e9 s is off by up to 2.4e-7).
// False when the text is not such a date-time or a field is out of range;
// why (when given) then says what is wrong.
bool parse_iso_time(const std::string& text, long long& whole, double& frac, std::string* why = nullptr);
bool parse_iso_time(const std::string& text, double& epoch);

// The calendar fields of a time (UTC), seconds of the minute rounded to
// whole milliseconds first (so that 59.9996 s carries into the minute); in
// a leap second the seconds are 60 and more.
struct utc_fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
    double sec = 0.0;  // seconds of the minute, a whole number of milliseconds
};
utc_fields utc_of(double epoch);
utc_fields utc_of(long long whole, double frac);
// The time of the calendar fields (UTC): the start of the minute and the
// seconds after it (any number of them, the 61st second of a leap minute
// counted); the inverse of utc_of.
double epoch_of(const utc_fields& f);
void split_time_of(const utc_fields& f, long long& whole, double& frac);
// The ISO 8601 text of a time, with 3 decimals and a Z (for writers).
std::string iso_time_text(double epoch);
