// Picks of the field's exchange formats made into an area's pick catalogue
// and station list.  The pick files: QuakeML 1.2 (exchange/quakeml.hpp) and
// the phase format of the double-difference location tools (per event a
// header "# yr mo dy hr mn sc lat lon dep mag eh ez rms id", then one line
// "sta tt wght pha" per pick, tt the travel time in s).  The format is
// recognised from the content: "<" first is QuakeML, "#" first the phase
// format.
//
// The rules, in the order they are applied to each pick of an event:
//  1. phase class: the label (in QuakeML the phase of the origin's arrival
//     that refers to the pick, else the pick's phaseHint) is P when it is one
//     of the P labels, S when one of the S labels (exact, case-sensitive
//     match; defaults P Pg Pn Pb p pg pn pb and S Sg Sn Sb s sg sn sb); any
//     other label, an empty one included, leaves the pick out;
//  2. weight (the phase format's wght, QuakeML's arrival timeWeight, else 1):
//     a pick of weight 0 is left out unless zero weights are kept; a
//     negative weight leaves the pick out;
//  3. station: the pick's station code (and network, where both the pick
//     and the station file give one) must name a station of the station
//     file; a code without network that names stations of two networks
//     leaves the pick out; of a station listed with epochs, the epoch that
//     holds the event's origin time places it, and a pick that no epoch
//     holds (or two epochs at different places) is left out;
//  4. travel time (pick time less the origin time as the date line gives
//     it, to the millisecond) of 0 s or less leaves the pick out;
//  5. one pick per event, station and class: the one of the highest
//     weight, on a tie the earliest, on a tie the first in the file.
// An event is left out when it has no origin (QuakeML), no depth, a depth
// above 10 km above sea level or below 1000 km, a magnitude outside
// -9.9..99.9, no pick left, or more picks than an event may hold (500).
// An event above sea level (negative depth, down to -10 km) is kept with its
// negative depth.  A station entry that repeats the network, code and
// epoch of an earlier one is passed over (the first is taken), reported
// with the position it gave.  The stations written are those that an
// imported pick uses, numbered in the order of the station file, with
// their codes, one number per station and place: the epochs of a station
// at one place are one station, and a station that moved between two
// epochs in use is written once for each place, under one code.  A
// station's depth is its elevation (m, up) as km down: -elevation / 1000.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "exchange/station_formats.hpp"

enum class pick_format { quakeml, phase_list };
const char* pick_format_name(pick_format f);

// A pick as read, before the rules.
struct source_pick {
    std::string network;  // "" where the format has none
    std::string station;
    std::string label;  // phase label
    float tt = 0.0f;    // travel time from the origin time (s)
    double weight = 1.0;
    std::string where;  // file and line, or the QuakeML resource identifier
};

// An event as read, before the rules.
struct source_event {
    std::string id;  // the source's identifier of the event
    std::string where;
    bool has_origin = true;
    bool has_depth = true;
    float lon = 0.0f, lat = 0.0f;  // degrees
    float depth = 0.0f;            // km, positive down
    event_date date;
    double time = 0.0;  // origin time of the date line (s elapsed since 1970 UTC, exchange/exchange_text.hpp)
    bool has_magnitude = true;
    std::vector<source_pick> picks;
};

struct source_picks {
    pick_format format = pick_format::quakeml;
    std::vector<source_event> events;
};

// Reads a pick file of either format.  Malformed content is a read error
// naming the file and the line (see read_quakeml; in the phase format a
// header of other than 14 values, a value that is not a number, a date out
// of the calendar (second 60 only at a leap second), an event identifier
// with a control character or given twice, a pick line of other than 4
// values or before the first header, a file whose first non-blank character
// is neither "<" nor "#").  A UTF-8 byte-order mark before the content is
// passed over.  A missing file stops with " file <path> does not exist"; a
// name that is not a regular file is refused (exchange/exchange_text.hpp).
source_picks read_pick_file(const std::string& path);
source_picks read_pick_text(const std::string& name, std::string_view text);

struct import_settings {
    std::set<std::string> p_labels = {"P", "Pg", "Pn", "Pb", "p", "pg", "pn", "pb"};
    std::set<std::string> s_labels = {"S", "Sg", "Sn", "Sb", "s", "sg", "sn", "sb"};
    bool keep_zero_weight = false;
};

// What was left out, by reason, with the first examples of each.
struct left_out {
    static constexpr size_t examples_kept = 5;  // examples shown per reason in the report
    std::vector<std::string> reasons;           // in the order first met
    std::map<std::string, long> count;
    std::map<std::string, std::vector<std::string>> examples;
    void add(const std::string& reason, const std::string& where, long n = 1);
    long total() const;
};

struct import_result {
    std::vector<catalogue_event> events;  // with date lines
    std::vector<station> stations;        // with codes
    std::vector<std::string> networks;    // one per station: its network, "" where the station file gives none
    std::vector<std::string> event_ids;   // one per event
    long events_read = 0, picks_read = 0, stations_read = 0;
    long picks_taken = 0;
    left_out events_left, picks_left, stations_passed;
    long events_without_magnitude = 0;    // written with magnitude 0.0
    long stations_without_elevation = 0;  // taken at sea level
    long codes_cut = 0;                   // codes longer than 5 characters, written cut to 5
};

// Applies the rules above.
// stations_file names the station file in the examples of the report.
import_result import_picks(const source_picks& picks, const exchange_station_file& stations,
                           const std::string& stations_file, const import_settings& settings);

// The report of an import: the files, the counts read, taken and left out,
// and each reason with its count and first examples.
std::string import_report(const import_result& r, const std::string& picks_file, pick_format pf,
                          const std::string& stations_file, station_format sf);
