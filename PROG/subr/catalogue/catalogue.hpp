// The pick catalogue (inidata/rays.dat, and data/rays_syn.dat in the same
// layout) and the station list (inidata/stat_ft.dat, inidata/stat_xy.dat):
// the one reader and writer that every program uses.
//
// Catalogue, per event: a header of blank-separated values (longitude,
// latitude, depth in km, number of picks); a date line in fixed columns, in
// every event or in none; then one pick line per pick (phase 1 P / 2 S,
// station number, travel time in s).  Whether the date lines are there is
// found by reading with them first (k_format 1) and, when that fails, once
// more without them (k_format 2), announced by the console line
// " Change the format: k_format= 2" when the catalogue is taken without
// them.  When neither reading gets through, the catalogue is taken in the
// layout whose reading got further, and the fault of that reading is the
// one reported, at its line in the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/text_io.hpp"

// Date and magnitude of an event; the starting values are the placeholders
// that a catalogue without date lines gives every event.
struct event_date {
    int year = 9999;
    int month = 99, day = 99, hour = 99, minute = 99;
    float sec = 99.9999f;  // seconds of the origin time
    float mag = 9.9999f;   // magnitude
};

struct pick {
    int ips = 0;       // phase: 1 P, 2 S
    int ist = 0;       // station number: record number in the station list
    float tobs = 0.0f; // travel time from the origin time (s)
};

struct catalogue_event {
    float fi = 0.0f, tet = 0.0f;  // epicentre: longitude, latitude (degrees), or x, y (km)
    float z = 0.0f;               // depth (km, positive down)
    event_date date;
    std::vector<pick> picks;
    long line = 0;                // file line of the event header
};

struct catalogue {
    int k_format = 1;  // 1 date lines, 2 none
    std::vector<catalogue_event> events;
    long nline = 0;    // header and pick lines counted (date lines not)
};

// How a reader checks the layout, after the programs that read that way.
// Every fault is reported with the number of its line in the file.  The
// readers that report faults of pick and date lines with " Problem in file
// <name> around line:" give that line number after it, then " ips= .. ist=
// .." when the pick's phase or station is the fault, then a line naming the
// file, the line and the fault.  A record that cannot be read as the layout
// says (not a number, not a date line, the end of the file inside an event)
// is a read error (status 2); a phase other than 1 or 2 or a station
// outside the list is the program's own stop (status 1).
enum class catalogue_mode {
    // inspect_catalogue, seed_by_lookup, seed_by_chords, draw_first_network:
    // a record that is not a date line (or the end of the file where one is
    // due), a pick line that cannot be read as two integers and a real, or a
    // phase other than 1 or 2 makes the reading with date lines fail; a
    // catalogue that fits neither layout is reported with the " Problem in
    // file" message.  nline counts each pick line as it is read and each
    // header after its picks.
    full,
    // tabulate_hodograph: a record that is not a date line makes the layout
    // wrong (the " Problem in file" message when neither layout fits); an
    // unreadable pick line is a plain read error; a phase other than 1 or 2
    // stops with the " Problem in file" message.
    date_only,
    // propose_defaults: like date_only, but an unreadable pick line, the end
    // of the file inside an event, a phase other than 1 or 2 or a station
    // outside the list stops with the " Problem in file" message; nline
    // counts each header before its picks and each pick line before it is
    // read.
    date_only_checked,
    // make_test_times: a date line in every event is required (read_date_line),
    // no second try; anything unreadable is a read error naming the event;
    // a phase other than 1 or 2 or a station outside 1..nst stops with a
    // message naming the event, the file and the line; the picks per event
    // are not limited.
    dated,
};

// Reads a whole pick catalogue.  Every pick's phase is checked to be 1 or 2
// and its station number to lie in 1..nst; an event with more than
// locate_t::nkrmax picks stops with a message naming the file and the line
// of its header.  Event positions outside longitude -360..360, latitude
// -90..90 (x and y -20000..20000 km when general.key_ft1_xy2 is 2) or depth
// -10..1000 km, and date-line values outside their fields' ranges, are
// refused with the file and the line.  A missing file stops with " file
// <path> does not exist" when must_exist, else reads as an empty catalogue.
// The end of the file is allowed only where an event header would begin; a
// header that cannot be read is a read error.  Whatever stops a reading in
// both layouts is reported once: the fault of the reading that got further
// (on a tie the one with date lines), with the layout change announced only
// when that reading is the one without date lines.
catalogue read_catalogue(const std::string& path, catalogue_mode mode, int nst, bool must_exist = true);
catalogue read_catalogue(text_file f, catalogue_mode mode, int nst);

// Writes a catalogue whole (through a temporary file beside it): headers and
// picks as blank-separated values that read back to the same single
// precision numbers, date lines in their columns when with_dates.
void write_catalogue(const std::string& path, const std::vector<catalogue_event>& events, bool with_dates);
// The text of the same layout, for tests and for writers of other files.
std::string catalogue_text(const std::vector<catalogue_event>& events, bool with_dates);

// The date line in its fixed columns: year columns 1-5, month 6-8, day
// 9-11, hour 12-14, minute 15-17, seconds 18-24 with 3 decimals, magnitude
// 25-28 with 1 decimal.  A written decimal point overrides the implied
// decimals.  A record is a date line by its shape: each of the fields from
// the year to the seconds holds one value, without blanks inside it, in its
// own columns; the magnitude may be blank (0; a short line reads as padded
// with blanks); nothing follows column 28 and no tab is used.  So a header
// or a pick line, whose blank-separated values do not keep to these
// columns, is never taken for one.  A date line whose year lies outside
// 0..99999, seconds outside -99.999..999.999 or magnitude outside -9.9..99.9
// is out of range.  A record that runs past column 28 is also read as a
// date line when it is the widened line of format_date_line: seven values
// separated by blanks, five integers and two numbers taken as written.
enum class date_line_read { ok, not_a_date_line, out_of_range };
// Reads a date line into d; on a fault d is unchanged and `why` says what
// was wrong.
date_line_read read_date_line(std::string_view line, event_date& d, std::string& why);
// True when the record reads as a date line within range.
bool parse_date_line(std::string_view line, event_date& d);
// The text of the read error at a record that is not a date line, naming
// the event (counted from 1) and showing the record.
std::string date_line_expected(long iev, std::string_view rec);
// The date line of d in the same columns (without a line end).  A value
// too wide for its field, or one that fills its field (seconds of 100 or
// more or -10 or less, magnitudes of 10 or more or -1 or less), is set off
// by one blank (join_fields): the line then runs past column 28
// and reads back as a widened date line.
std::string format_date_line(const event_date& d);

// Refuses (stops with the file and the line) a position outside the
// ranges above: degrees unless km.
void check_position(const std::string& path, long line, float fi, float tet, float z, bool km);

// One station of a station list.
struct station {
    float fi = 0.0f, tet = 0.0f;  // longitude, latitude (degrees), or x, y (km)
    float z = 0.0f;               // depth (km, negative above sea level)
    std::string code = "     ";   // up to 5 characters, blanks when not read
};

// Reads a station list: three blank-separated values per record, blank
// lines skipped (they take no station number), and with with_code a station
// code of up to 5 characters as the fourth value of the record (blank when
// the record has none).  Positions are checked as those of the catalogue,
// in km for a list named stat_xy.dat and in degrees otherwise.  A missing file stops with " file <path> does not
// exist" when must_exist, else reads as an empty list.
std::vector<station> read_station_list(const std::string& path, bool with_code = false, bool must_exist = true);
std::vector<station> read_station_list(text_file f, bool with_code = false);
// The text of a station list: longitude, latitude and depth as blank-
// separated values that read back to the same single precision numbers,
// and with with_code the code (blanks trimmed; a code of blanks is left
// out) as the fourth value.  Codes hold no blank, tab, comma or slash.
std::string station_list_text(const std::vector<station>& list, bool with_code);
