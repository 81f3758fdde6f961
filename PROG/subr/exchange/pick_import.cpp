/*
 * Turns the text of a pick file into an area's events, stations and numbered picks, and tells what
 * was dropped on the way. The text is first brought into one neutral form, whichever of the two
 * formats it has, so that the import rules are written once and know little of the source. The
 * import then filters event by event, marks the station entries that surviving picks use, and
 * numbers the stations only after the last event. Malformed text stops the reading with an error,
 * whereas well-formed data that breaks a rule is left out and counted by reason. The report prints
 * those counts and a few examples.
 */
#include "exchange/pick_import.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

#include "exchange/exchange_text.hpp"
#include "exchange/quakeml.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

// Depths (km) that the pick catalogue holds: from 10 km above sea level
// down to 1000 km, as its readers check.
constexpr float depth_top = -10.0f, depth_bottom = 1000.0f;
// Magnitudes that the date line holds.
constexpr float mag_lo = -9.9f, mag_hi = 99.9f;
constexpr size_t code_width = 5;  // characters of a station code in the station list
// The years of the calendar read: the four digits of an ISO 8601 year, as
// QuakeML gives them.
constexpr int max_year = 9999;

std::string at_line(const std::string& file, long line) { return file + ", line " + std::to_string(line); }

// Splits at any run of blanks or tabs, so columns need not be aligned; a blank record gives an
// empty vector.
std::vector<std::string> words(const std::string& rec) {
    std::istringstream is(rec);
    std::vector<std::string> v;
    for (std::string w; is >> w;) v.push_back(w);
    return v;
}

// Reads record by record: a header opens a new event, and each pick line is attached to the event
// opened last. Only form and ranges are checked here; depth, magnitude, the sign of the weight and
// the phase label are judged later by import_picks, which leaves data out instead of stopping.
source_picks read_phase_list(const std::string& file, const std::vector<std::string>& recs) {
    source_picks r;
    r.format = pick_format::phase_list;
    // Kept only to refuse a second use of an identifier and to name the line of the first.
    std::map<std::string, long> id_line;  // the line of each event identifier
    for (size_t i = 0; i < recs.size(); ++i) {
        const long line = static_cast<long>(i) + 1;
        std::string rec = recs[i];
        const size_t b = rec.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        if (rec[b] == '#') {
            // The split starts after the "#", so "#2016 12 31 ..." and "# 2016 12 31 ..." give the
            // same 14 values.
            const std::vector<std::string> v = words(rec.substr(b + 1));
            if (v.size() != 14)
                read_error(file, line,
                           "an event header \"# yr mo dy hr mn sc lat lon dep mag eh ez rms id\" of 14 values was "
                           "expected, found " +
                               std::to_string(v.size()));
            // In the order of the header's first 13 values, so that names[k] names v[k] in the
            // messages; the 14th, the identifier, is text and is checked separately.
            const char* names[] = {"year",      "month", "day",       "hour", "minute", "seconds", "latitude",
                                   "longitude", "depth", "magnitude", "eh",   "ez",     "rms"};
            int iv[5];
            for (size_t k = 0; k < 5; ++k)
                if (!parse_int_token(v[k], iv[k]))
                    read_error(file, line, std::string(names[k]) + " \"" + v[k] + "\" is not an integer");
            float fv[8];
            // Values 5 to 12 go to fv[0] to fv[7]. The last three (eh, ez, rms) must be numbers
            // like the others but are not kept, so fv[5] to fv[7] are not read again.
            for (size_t k = 5; k < 13; ++k)
                if (!parse_real_token(v[k], fv[k - 5]))
                    read_error(file, line, std::string(names[k]) + " \"" + v[k] + "\" is not a number");
            // The flags for origin, depth and magnitude keep their default of true, since a header
            // of 14 values has given all three.
            source_event e;
            e.date.year = iv[0];
            e.date.month = iv[1];
            e.date.day = iv[2];
            e.date.hour = iv[3];
            e.date.minute = iv[4];
            e.date.sec = fv[0];
            e.lat = fv[1];
            e.lon = fv[2];
            e.depth = fv[3];
            e.date.mag = fv[4];
            const std::string origin_text =
                "the origin time " + v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + " " + v[5];
            // The month is tested before days_in_month is called with it, so that function sees
            // only months 1 to 12. Seconds up to just under 61 pass here, and the next test
            // narrows 60 and more to the leap minutes. 30 February 2016, for example, fails
            // because that month has 29 days.
            if (e.date.year < 0 || e.date.year > max_year || e.date.month < 1 || e.date.month > 12 || e.date.day < 1 ||
                e.date.day > days_in_month(e.date.year, e.date.month) || e.date.hour < 0 || e.date.hour > 23 ||
                e.date.minute < 0 || e.date.minute > 59 || !(e.date.sec >= 0.0f && e.date.sec < 61.0f))
                read_error(file, line, origin_text + " is not a date and time of the calendar");
            // Second 60 exists only in the minute that ended with a leap second.
            if (e.date.sec >= 60.0f &&
                !is_leap_minute(e.date.year, e.date.month, e.date.day, e.date.hour, e.date.minute))
                read_error(file, line,
                           origin_text +
                               " has second 60 where no leap second was inserted (they end 30 June or 31 "
                               "December 23:59 UTC of the years that had one)");
            // This time only selects the station epoch in import_picks; the travel times of this
            // format are taken from the pick lines as they stand.
            e.time = epoch_of(
                {e.date.year, e.date.month, e.date.day, e.date.hour, e.date.minute, static_cast<double>(e.date.sec)});
            // Written as a negated "within" so that a value that compares false with everything
            // (NaN) is refused too; the longitude test does the same.
            if (!(std::fabs(e.lat) <= 90.0f)) read_error(file, line, "latitude " + v[6] + " outside -90..90 degrees");
            if (!(std::fabs(e.lon) <= 360.0f))
                read_error(file, line, "longitude " + v[7] + " outside -360..360 degrees");
            e.id = v[13];
            const std::string why = identifier_fault(e.id);
            if (!why.empty()) read_error(file, line, "the event identifier is no identifier: " + why);
            // emplace leaves an existing entry alone, so on a duplicate "at" still points to the
            // line where the identifier was first given.
            const auto [at, fresh] = id_line.emplace(e.id, line);
            if (!fresh)
                read_error(
                    file, line,
                    "the event identifier " + e.id + " was given at line " + std::to_string(at->second) + " already");
            e.where = "event " + e.id + " (" + at_line(file, line) + ")";
            r.events.push_back(e);
            continue;
        }
        // Without an event there is nothing to attach the pick to, and the back() at the end of
        // the loop needs a non-empty list.
        if (r.events.empty()) read_error(file, line, "a pick line before the first event header (\"# yr mo dy ...\")");
        const std::vector<std::string> v = words(rec);
        if (v.size() != 4)
            read_error(file, line,
                       "a pick line \"sta tt wght pha\" of 4 values was expected, found " + std::to_string(v.size()));
        source_pick p;
        p.station = v[0];
        // A looser check than that of the event identifier is enough: splitting into words has
        // already ruled out an empty code and one with blanks.
        const std::string why = text_fault(p.station);
        if (!why.empty()) read_error(file, line, "the station code cannot be taken: " + why);
        if (!parse_real_token(v[1], p.tt)) read_error(file, line, "travel time \"" + v[1] + "\" is not a number");
        if (!parse_exchange_number(v[2], p.weight)) read_error(file, line, "weight \"" + v[2] + "\" is not a number");
        p.label = v[3];
        p.where = at_line(file, line);
        r.events.back().picks.push_back(p);
    }
    return r;
}

// Brings the parsed catalogue into the same form as read_phase_list does, with metres made km and
// absolute pick times made travel times. Events without an origin are passed on with has_origin
// false, so that import_picks can count and report them.
source_picks from_quakeml(const std::string& file, const quakeml_catalogue& q) {
    source_picks r;
    r.format = pick_format::quakeml;
    for (const quakeml_event& qe : q.events) {
        source_event e;
        e.id = qe.public_id;
        e.where = "event " + qe.public_id + " (" + at_line(file, qe.line) + ")";
        e.has_origin = qe.has_origin;
        e.has_magnitude = qe.has_magnitude;
        // Both stay 0 for an event without origin. The travel times below then mean nothing, but
        // import_picks drops such an event before it looks at its picks.
        long long t0_whole = 0;
        double t0_frac = 0.0;
        if (qe.has_origin) {
            const quakeml_origin& o = qe.origin;
            e.lat = static_cast<float>(o.latitude);
            e.lon = static_cast<float>(o.longitude);
            e.has_depth = o.has_depth;
            // Metres to km: 12500 m becomes 12.5. Without a depth in the origin the value is not
            // to be used; has_depth tells.
            e.depth = static_cast<float>(o.depth / 1000.0);
            // The travel times count from the origin time as the date line
            // gives it, so that origin plus travel time is the pick time.
            const utc_fields f = utc_of(o.time_whole, o.time_frac);
            // The initialisers follow the field order of event_date. The 0 for a missing magnitude
            // is a filler, told from a real 0.0 by has_magnitude.
            e.date = {f.year,
                      f.month,
                      f.day,
                      f.hour,
                      f.minute,
                      static_cast<float>(f.sec),
                      qe.has_magnitude ? static_cast<float>(qe.magnitude) : 0.0f};
            // Takes the time back from the rounded fields rather than from the origin. With an
            // origin at 10.1234 s the date line gives 10.123 s, so a pick at 15.500 s gets 5.377 s
            // and not 5.3766 s.
            split_time_of(f, t0_whole, t0_frac);
            e.time = static_cast<double>(t0_whole) + t0_frac;
        }
        // Points into the arrivals of q, which outlives the map. When two arrivals refer to one
        // pick, emplace keeps the first; without an origin the map is empty.
        std::map<std::string, const quakeml_arrival*> by_pick;
        for (const quakeml_arrival& a : qe.origin.arrivals) by_pick.emplace(a.pick_id, &a);
        for (const quakeml_pick& qp : qe.picks) {
            source_pick p;
            p.network = qp.network;
            p.station = qp.station;
            auto a = by_pick.find(qp.public_id);
            // The arrival's phase wins over the hint even where they differ, because it is what
            // the chosen origin was located with. An absent timeWeight leaves the default weight
            // of 1, which differs from a given 0.
            p.label = a != by_pick.end() ? a->second->phase : qp.phase_hint;
            if (a != by_pick.end() && a->second->has_time_weight) p.weight = a->second->time_weight;
            // Whole seconds and fractions are subtracted apart, so the large epoch count cancels
            // exactly before anything is rounded. With origin 100 + 0.950 and pick 111 + 0.074
            // this is 11 + (-0.876) = 10.124 s. The difference may be negative, which import_picks
            // sorts out.
            p.tt = static_cast<float>(static_cast<double>(qp.time_whole - t0_whole) + (qp.time_frac - t0_frac));
            p.where = "pick " + qp.public_id + " (" + at_line(file, qp.line) + ")";
            e.picks.push_back(p);
        }
        r.events.push_back(e);
    }
    return r;
}

}  // namespace

const char* pick_format_name(pick_format f) {
    return f == pick_format::quakeml ? "QuakeML" : "phase format (# yr mo dy hr mn sc lat lon dep mag eh ez rms id)";
}

// The mark is removed first, since it would otherwise hide the "<" or "#" that decides the format.
// The name serves the messages only; no file is opened here.
source_picks read_pick_text(const std::string& name, std::string_view whole) {
    const std::string_view text = without_byte_order_mark(whole);
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b != std::string::npos && text[b] == '<') return from_quakeml(name, read_quakeml_text(name, std::string(text)));
    const std::vector<std::string> recs = split_records(text);
    // The phase format: any record that begins with "#" (a pick line
    // before the first header is then reported at its line).
    bool headers = false;
    for (const std::string& rec : recs) {
        const size_t f = rec.find_first_not_of(" \t");
        if (f != std::string::npos && rec[f] == '#') headers = true;
    }
    if (!headers) {
        // Finds the first record that is not blank, so that the message points at the text that
        // was not recognised; a text blank throughout is reported with 0 instead of a line.
        long line = 1;
        for (size_t i = 0; i < recs.size(); ++i)
            if (recs[i].find_first_not_of(" \t") != std::string::npos) {
                line = static_cast<long>(i) + 1;
                break;
            }
        read_error(name, b == std::string::npos ? 0 : line,
                   "neither QuakeML (\"<\" first) nor the phase format (\"#\" event headers) was found");
    }
    return read_phase_list(name, recs);
}

source_picks read_pick_file(const std::string& path) { return read_pick_text(path, read_exchange_file(path)); }

// Adds n to the reason's count but at most one example per call: an event left out with 40 picks
// raises the count by 40 and is named once. With n of 0 nothing is entered, so an event without
// picks creates no empty reason.
void left_out::add(const std::string& reason, const std::string& where, long n) {
    if (n <= 0) return;
    auto [it, fresh] = count.emplace(reason, 0);
    if (fresh) reasons.push_back(reason);
    it->second += n;
    // Creates the entry even where no example is added later, so each name in reasons has an entry
    // in both maps, as import_report expects.
    std::vector<std::string>& ex = examples[reason];
    if (ex.size() < examples_kept) ex.push_back(where);
}

long left_out::total() const {
    long n = 0;
    for (const auto& [r, c] : count) n += c;
    return n;
}

// Works in three passes: index the station entries, filter each event and its picks, then number
// the stations in use and write the picks. Each pick read ends up in exactly one count, so
// picks_read equals picks_taken plus picks_left.total(); a new way to drop a pick must keep to
// this.
import_result import_picks(const source_picks& picks, const exchange_station_file& stations,
                           const std::string& stations_file, const import_settings& settings) {
    import_result r;
    const std::vector<exchange_station>& st = stations.stations;
    r.stations_read = static_cast<long>(st.size());

    // The station entries: per network and code, the entries of distinct
    // epochs; an entry that repeats the network, code and epoch of an
    // earlier one is passed over (the first is taken).
    auto same_epoch = [](const exchange_station& a, const exchange_station& b) {
        // An open start or end equals only another open one; the times are compared only where
        // both entries have them, since otherwise the field holds no epoch.
        return a.has_start == b.has_start && a.has_end == b.has_end && (!a.has_start || a.start == b.start) &&
               (!a.has_end || a.end == b.end);
    };
    std::map<std::string, std::vector<size_t>> by_key;  // "network|code": the entries taken
    // The way in for picks that give only a code. More than one key under a code means that the
    // code alone does not tell the station.
    std::map<std::string, std::set<std::string>> keys_of_code;
    for (size_t i = 0; i < st.size(); ++i) {
        const std::string key = st[i].network + "|" + st[i].code;
        std::vector<size_t>& entries = by_key[key];
        // Compared with the entries already taken, not only with the previous one, so a repeat is
        // found wherever it stands in the file.
        if (std::any_of(entries.begin(), entries.end(), [&](size_t j) { return same_epoch(st[j], st[i]); })) {
            r.stations_passed.add("station listed again (the first entry is taken)",
                                  at_line(stations_file, st[i].line) + ": " +
                                      (st[i].network.empty() ? "" : st[i].network + ".") + st[i].code);
            continue;
        }
        entries.push_back(i);
        keys_of_code[st[i].code].insert(key);
    }
    // The place a station entry gives in the station list: entries of one
    // station at one place are one station there, whatever their epochs.
    auto place = [&](size_t i) {
        // Built from the same float values that are written to the station list, so two positions
        // that differ only beyond float precision count as one place. The network and code are
        // included, so two stations at one spot stay apart.
        return std::make_tuple(st[i].network + "|" + st[i].code, static_cast<float>(st[i].longitude),
                               static_cast<float>(st[i].latitude), station_depth_km(st[i]));
    };
    // Where this is false a network given by the pick is disregarded, and the code alone finds the
    // station.
    const bool networks = stations.format != station_format::station_list;

    struct taken {
        size_t entry;  // station entry
        int ips;
        float tt;
        double weight;
        size_t order;  // place in the event's picks
    };
    // Indexed like st, by station entry.
    std::vector<bool> used(st.size(), false);
    // Runs parallel to r.events: kept[k] holds the picks of r.events[k], so both must be appended
    // together.
    std::vector<std::vector<taken>> kept;  // per imported event, entries not yet numbered
    for (const source_event& e : picks.events) {
        ++r.events_read;
        const long np = static_cast<long>(e.picks.size());
        r.picks_read += np;
        // The first reason that applies is the one counted, so an event is counted once. The order
        // also matters because depth is compared only when there is one. Both limits are included:
        // -10 km and 1000 km pass.
        std::string reason;
        if (!e.has_origin)
            reason = "no origin";
        else if (!e.has_depth)
            reason = "origin without depth";
        else if (!(e.depth >= depth_top && e.depth <= depth_bottom))
            reason = "depth outside -10..1000 km (more than 10 km above sea level, or deeper than 1000 km)";
        else if (e.has_magnitude && !(e.date.mag >= mag_lo && e.date.mag <= mag_hi))
            reason = "magnitude outside -9.9..99.9";
        if (!reason.empty()) {
            r.events_left.add(reason, e.where);
            // The event's picks are counted as well, all np of them under one example.
            r.picks_left.add("in an event left out", e.where, np);
            continue;
        }
        std::vector<taken> cand;
        for (size_t k = 0; k < e.picks.size(); ++k) {
            const source_pick& p = e.picks[k];
            // A label that the settings list in both sets counts as P, because that set is asked
            // first.
            const int ips = settings.p_labels.count(p.label) ? 1 : settings.s_labels.count(p.label) ? 2 : 0;
            if (ips == 0) {
                r.picks_left.add("phase label not taken (\"" + p.label + "\")", p.where);
                continue;
            }
            if (!(p.weight >= 0.0)) {
                r.picks_left.add("negative weight", p.where);
                continue;
            }
            if (p.weight == 0.0 && !settings.keep_zero_weight) {
                r.picks_left.add("weight 0", p.where);
                continue;
            }
            std::string key;
            // A pick with a network must match network and code together. If that pair is absent
            // the key stays empty and the pick is left out; it does not fall back to a station of
            // the same code in another network.
            if (networks && !p.network.empty()) {
                if (by_key.count(p.network + "|" + p.station)) key = p.network + "|" + p.station;
            } else {
                auto it = keys_of_code.find(p.station);
                if (it != keys_of_code.end()) {
                    if (it->second.size() > 1) {
                        r.picks_left.add("station code in several networks of the station file, the pick names none",
                                         p.where);
                        continue;
                    }
                    key = *it->second.begin();
                }
            }
            if (key.empty()) {
                r.picks_left.add("station not in the station file",
                                 p.where + ": " + (p.network.empty() ? "" : p.network + ".") + p.station);
                continue;
            }
            // The epoch of the station that holds the event's time places it.
            size_t entry = st.size();
            bool places_differ = false;
            // st.size() stands for "none found yet". The first entry that holds the time is taken,
            // and a later one that holds it too matters only if its place differs; overlapping
            // epochs at one place are therefore no obstacle.
            for (size_t j : by_key[key])
                if (st[j].holds(e.time)) {
                    if (entry == st.size())
                        entry = j;
                    else if (place(j) != place(entry))
                        places_differ = true;
                }
            if (entry == st.size()) {
                r.picks_left.add("no epoch of the station in the station file holds the event's time",
                                 p.where + ": " + (p.network.empty() ? "" : p.network + ".") + p.station);
                continue;
            }
            if (places_differ) {
                r.picks_left.add("epochs of the station at different places both hold the event's time",
                                 p.where + ": " + (p.network.empty() ? "" : p.network + ".") + p.station);
                continue;
            }
            if (!(p.tt > 0.0f)) {
                r.picks_left.add("travel time 0 s or less", p.where);
                continue;
            }
            // k records the position in the file, needed to undo the sort below.
            cand.push_back({entry, ips, p.tt, p.weight, k});
        }
        // One pick per station and class: the highest weight, then the
        // earliest, then the first in the file.
        std::vector<taken> order = cand;
        // The sort must be stable: candidates are in file order, and on equal weight and time that
        // order decides. Of weight 0.5 at 3.2 s, 1.0 at 3.4 s and 1.0 at 3.3 s, the last comes
        // first and is taken.
        std::stable_sort(order.begin(), order.end(), [](const taken& a, const taken& b) {
            if (a.entry != b.entry) return a.entry < b.entry;
            if (a.ips != b.ips) return a.ips < b.ips;
            if (a.weight != b.weight) return a.weight > b.weight;
            return a.tt < b.tt;
        });
        std::vector<taken> chosen;
        for (size_t k = 0; k < order.size(); ++k) {
            // Comparing with the neighbour is enough because the sort puts picks of one entry and
            // class side by side, the best one first.
            if (k > 0 && order[k].entry == order[k - 1].entry && order[k].ips == order[k - 1].ips) {
                r.picks_left.add("another pick of the same class at the station was taken",
                                 e.picks[order[k].order].where);
                continue;
            }
            chosen.push_back(order[k]);
        }
        // Back to the order of the file; the values of order are distinct, so a plain sort gives
        // one result.
        std::sort(chosen.begin(), chosen.end(), [](const taken& a, const taken& b) { return a.order < b.order; });
        // Picks are not counted here, since each was counted under its own reason above, or the
        // event had none.
        if (chosen.empty()) {
            r.events_left.add("no pick left", e.where);
            continue;
        }
        // Tested after the choice of one pick per station and class, so an event with more raw
        // picks can still fit. Only the chosen ones are counted here, the others having been
        // counted already.
        if (chosen.size() > static_cast<size_t>(locate_t::nkrmax)) {
            r.events_left.add("more than 500 picks left", e.where);
            r.picks_left.add("in an event left out", e.where, static_cast<long>(chosen.size()));
            continue;
        }
        catalogue_event ce;
        ce.fi = e.lon;
        ce.tet = e.lat;
        ce.z = e.depth;
        ce.date = e.date;
        if (!e.has_magnitude) {
            ce.date.mag = 0.0f;
            ++r.events_without_magnitude;
        }
        // Done only once the event is certain to be imported, so a station used only by events
        // left out does not reach the station list.
        for (const taken& t : chosen) used[t.entry] = true;
        r.events.push_back(ce);
        r.event_ids.push_back(e.id);
        kept.push_back(chosen);
    }

    // Stations in use, numbered in the order of the station file: one number
    // per station and place (a station moved between two epochs, both in
    // use, has a number for each place).
    std::vector<int> number(st.size(), 0);
    std::map<std::tuple<std::string, float, float, float>, int> number_of_place;
    for (size_t i = 0; i < st.size(); ++i) {
        if (!used[i]) continue;
        // Tries the next free number, counted from 1. If the place is known, emplace returns the
        // number it has. With entries 0, 3 and 7 in use and 3 at the place of 0, the numbers are
        // 1, 1 and 2, and two stations are written.
        const auto [at, fresh] = number_of_place.emplace(place(i), static_cast<int>(r.stations.size()) + 1);
        number[i] = at->second;
        if (!fresh) continue;
        station s;
        s.fi = static_cast<float>(st[i].longitude);
        s.tet = static_cast<float>(st[i].latitude);
        s.z = station_depth_km(st[i]);
        // Counts stations written, not entries: an entry that shares its place with an earlier one
        // has left the loop before this.
        if (st[i].code.size() > code_width) ++r.codes_cut;
        s.code = fit_width(st[i].code, code_width);
        if (!st[i].has_elevation) ++r.stations_without_elevation;
        r.stations.push_back(s);
        r.networks.push_back(st[i].network);
    }
    // A separate pass, because the numbers follow the station file and are known only when the
    // stations used by all events are.
    for (size_t k = 0; k < kept.size(); ++k)
        for (const taken& t : kept[k]) {
            r.events[k].picks.push_back({t.ips, number[t.entry], t.tt});
            ++r.picks_taken;
        }
    return r;
}

// Builds the text and prints nothing itself. The "left out" figures come from the totals of the
// reasons, not from a subtraction, so they agree with the sections listed below them.
std::string import_report(const import_result& r, const std::string& picks_file, pick_format pf,
                          const std::string& stations_file, station_format sf) {
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    line(" picks:    " + picks_file + " (" + pick_format_name(pf) + ")");
    line(" stations: " + stations_file + " (" + station_format_name(sf) + ")");
    line(" events read: " + std::to_string(r.events_read) + ", imported: " + std::to_string(r.events.size()) +
         ", left out: " + std::to_string(r.events_left.total()));
    line(" picks read: " + std::to_string(r.picks_read) + ", imported: " + std::to_string(r.picks_taken) +
         ", left out: " + std::to_string(r.picks_left.total()));
    line(" station entries read: " + std::to_string(r.stations_read) + ", stations in use: " +
         std::to_string(r.stations.size()) + ", entries passed over: " + std::to_string(r.stations_passed.total()));
    // Prints nothing for an empty list. Reasons appear in the order first met, where walking the
    // map would give them alphabetically.
    auto section = [&](const char* title, const left_out& l) {
        if (l.reasons.empty()) return;
        line(std::string(" ") + title + ", by reason:");
        for (const std::string& reason : l.reasons) {
            line(" " + std::to_string(l.count.at(reason)) + "  " + reason);
            for (const std::string& ex : l.examples.at(reason)) line("      " + ex);
        }
    };
    section("events left out", r.events_left);
    section("picks left out", r.picks_left);
    section("station entries passed over", r.stations_passed);
    if (r.events_without_magnitude > 0)
        line(" events without magnitude, written with magnitude 0.0: " + std::to_string(r.events_without_magnitude));
    if (r.stations_without_elevation > 0)
        line(" stations in use without elevation, taken at sea level: " + std::to_string(r.stations_without_elevation));
    if (r.codes_cut > 0)
        line(" station codes longer than 5 characters, written cut to 5: " + std::to_string(r.codes_cut));
    return out;
}
