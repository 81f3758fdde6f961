// import_picks run as a user runs it: made areas in every hemisphere written
// by the test in each pick and station format, imported to exactly the
// picks and stations the made area holds; each rule that leaves a pick or
// an event out, and each malformed input, as a row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/station_networks.hpp"
#include "exchange/quakeml.hpp"
#include "work_tree.hpp"

namespace {

// Gives the area's folder relative to the top of the work tree. The closing slash matters, because
// file names such as rays.dat are appended directly to the result.
const std::string ini(const std::string& ar) { return "DATA/" + ar + "/inidata/"; }

// Written precision of the made files: degrees with 5 decimals, depths in
// m (QuakeML) or km with 3 decimals, times in ms; the tolerances are half a
// unit of the last written decimal plus the single precision of the stored
// value.
constexpr double deg_tol = 0.5e-5 + 2e-5;  // degrees (float spacing at 180 degrees is 1.5e-5)
// QuakeML writes a depth in whole metres and the phase format writes km with 3 decimals, so in
// both the last decimal is 1 m and half of it 0.5e-3 km. The made depths stay within 19 km, where
// neighbouring floats are 1.9e-6 apart, so storing one adds less than 1e-6.
constexpr double km_tol = 0.5e-3 + 1e-6;   // km
// Used for the seconds of the origin time and for the travel times of the rule rows. The made
// areas compare travel times exactly instead.
constexpr double tt_tol = 0.5e-3 + 1e-5;   // s (float spacing at 100 s is 7.6e-6)

// The elevation is kept in whole metres, so every station format writes it without rounding. The
// station list read back holds it as km counted downward, so 1500 m becomes -1.5.
struct made_station {
    std::string network, code;
    double lat, lon;
    int elevation;  // m
};
// The station index starts at 0 and follows the order of made_area::stations, while the imported
// catalogue numbers stations from 1 in the order of the station file. The tests translate one to
// the other before they compare.
struct made_pick {
    size_t station;   // index into the stations
    int ips;          // 1 P, 2 S
    long long tt_ms;  // travel time (ms)
};
// The identifier reaches only the QuakeML text. The phase format writes the event's position,
// counted from 1, in its place. Origin times are after 1970, and the phase format writer depends
// on that when it splits off the seconds by plain division.
struct made_event {
    std::string id;
    long long origin_ms;  // ms since 1970 UTC
    double lat, lon, depth_km;
    double mag;
    std::vector<made_pick> picks;
};
// Holds what both files are written from and what the import is compared with. The order of events
// and of picks within an event is part of the expected result, since the catalogue is compared
// position by position.
struct made_area {
    std::vector<made_station> stations;
    std::vector<made_event> events;
};

// A network of 12 stations within 0.4 degree of the centre and 15 events
// with a P pick at most stations and S picks at some; a seeded generator.
made_area make_area(double lon0, double lat0, unsigned seed) {
    // The numbers are drawn in a fixed sequence, so one seed gives one area on a given standard
    // library. A draw added or removed anywhere shifts all the values after it, including which
    // picks exist.
    std::mt19937 rnd(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    made_area a;
    // Stations 0, 3, 6 and 9 belong to YY and the other eight to XX. S100, first in this vector,
    // is therefore not first in a file that lists XX before YY, so an import that numbered
    // stations in any order but that of the file would show up. Elevations come out between 0 and
    // 3000 m.
    for (int i = 0; i < 12; ++i)
        a.stations.push_back({i % 3 == 0 ? "YY" : "XX", "S" + std::to_string(100 + i), lat0 + 0.4 * u(rnd),
                              lon0 + 0.4 * u(rnd), static_cast<int>(std::lround(1500 + 1500 * u(rnd)))});
    // The origins lie an hour and 123 ms apart with a shift of at most 50 s, so they stay in time
    // order and their milliseconds differ.
    for (int k = 0; k < 15; ++k) {
        made_event e;
        e.id = "ev" + std::to_string(1000 + k);
        // The base is 2023-11-14 22:13:20 UTC, so event 2, two hours later, already falls on 15
        // November and the calendar fields are tested across midnight.
        e.origin_ms = 1700000000000LL + k * 3600123LL + static_cast<long long>(std::lround(50000 * u(rnd)));
        e.lat = lat0 + 0.3 * u(rnd);
        e.lon = lon0 + 0.3 * u(rnd);
        // The other events lie between 1 and 19 km. The event above sea level checks that the sign
        // survives: it is written as -1250 in the metres of QuakeML and as -1.250 in the km of the
        // phase format.
        e.depth_km = k == 3 ? -1.25 : 10.0 + 9.0 * u(rnd);  // one event above sea level
        // Rounding to one decimal here, giving 1.0 to 3.0, means that the one decimal written in
        // the files loses nothing.
        e.mag = std::round(20.0 + 10.0 * u(rnd)) / 10.0;
        for (size_t s = 0; s < a.stations.size(); ++s) {
            // The P time lies between 1500 and 9500 ms, well above 0, so no made pick meets the
            // rule that leaves out travel times of 0 s or less.
            const long long tp = 1500 + static_cast<long long>(std::lround(4000 * (1.0 + u(rnd))));
            // Event 0 gets a P pick at every station. The import lists only stations in use, so
            // this is what makes the written list hold all 12 stations, as the test expects. In
            // later events about one P pick in five is missing.
            if (k == 0 || u(rnd) > -0.6) e.picks.push_back({s, 1, tp});
            // The S time is about 1.73 times the P time and is cut to whole milliseconds: 1500
            // gives 2595. It is drawn on its own, so a station can have an S pick without a P
            // pick.
            if (u(rnd) > 0.0) e.picks.push_back({s, 2, tp * 173 / 100});
        }
        a.events.push_back(e);
    }
    return a;
}

// ISO 8601 text of a time in ms, through the C library's calendar.
std::string iso(long long ms) {
    // Rounds down to the whole second before or at the time, so that the remainder printed as
    // milliseconds is never negative. For -1 ms this gives second -1 and 999 ms; plain division
    // would give second 0 and -1 ms.
    const long long sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const std::time_t t = static_cast<std::time_t>(sec);
    std::tm tm{};
    // Unix time has no second 60, so no text made here falls in a leap second. The rows that test
    // leap seconds write their times out by hand.
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms - sec * 1000);
    return buf;
}

// The format must hold exactly one conversion for a double. A result longer than 63 characters
// would be cut, which the short numbers written here do not reach.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// QuakeML: P picks named by their phaseHint, S picks by an arrival of the
// preferred origin (a second, wrong origin comes first).
std::string quakeml_of(const made_area& a) {
    // The root element carries a namespace prefix while the elements inside use the default
    // namespace. The rows of the other tests use a bare quakeml element, so both spellings are
    // read.
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n"
        "<eventParameters publicID=\"smi:made/ep\">\n";
    for (const made_event& e : a.events) {
        const std::string eid = "smi:made/" + e.id;
        // Every publicID begins with the event's own identifier. That keeps the identifiers of
        // events, origins and picks distinct across the document, which the import requires.
        x += "<event publicID=\"" + eid + "\">\n<preferredOriginID>" + eid + "/o2</preferredOriginID>\n";
        // The origin to be passed over is 7 s late, at latitude and longitude 0 and 5 km deep. If
        // the reader took the first origin, the position would be wrong, and the travel times,
        // which are pick time minus origin time, would be 7 s too short.
        x += "<origin publicID=\"" + eid + "/o1\"><time><value>" + iso(e.origin_ms + 7000) +
             "</value></time><latitude><value>0</value></latitude><longitude><value>0</value></longitude>"
             "<depth><value>5000</value></depth></origin>\n";
        x += "<origin publicID=\"" + eid + "/o2\">\n<time><value>" + iso(e.origin_ms) + "</value></time>\n";
        x += "<latitude><value>" + fmt("%.5f", e.lat) + "</value></latitude>\n";
        x += "<longitude><value>" + fmt("%.5f", e.lon) + "</value></longitude>\n";
        // QuakeML depths are in metres, so 12.3456 km is written as 12346, half a metre or less
        // from the made value.
        x += "<depth><value>" + fmt("%.0f", e.depth_km * 1000.0) + "</value></depth>\n";
        // The arrivals name picks that only follow later in the event, so the reader has to
        // resolve the reference after it has seen both. The index k must mean the same pick here
        // and in the loop that writes the picks, or the S phases would attach to the wrong ones.
        for (size_t k = 0; k < e.picks.size(); ++k)
            if (e.picks[k].ips == 2)
                x += "<arrival publicID=\"" + eid + "/a" + std::to_string(k) + "\"><pickID>" + eid + "/p" +
                     std::to_string(k) + "</pickID><phase>Sg</phase></arrival>\n";
        x += "</origin>\n<magnitude publicID=\"" + eid + "/m\"><mag><value>" + fmt("%.1f", e.mag) +
             "</value></mag></magnitude>\n";
        // A pick carries an absolute time, so the import has to subtract the origin time to
        // recover tt_ms. An S pick has no phaseHint, and its arrival is then the only place that
        // tells its phase.
        for (size_t k = 0; k < e.picks.size(); ++k) {
            const made_pick& p = e.picks[k];
            const made_station& s = a.stations[p.station];
            x += "<pick publicID=\"" + eid + "/p" + std::to_string(k) + "\"><time><value>" +
                 iso(e.origin_ms + p.tt_ms) + "</value></time><waveformID networkCode=\"" + s.network +
                 "\" stationCode=\"" + s.code + "\" channelCode=\"HHZ\"/>" +
                 (p.ips == 1 ? "<phaseHint>P</phaseHint>" : "") + "</pick>\n";
        }
        x += "</event>\n";
    }
    return x + "</eventParameters>\n</q:quakeml>\n";
}

// Writes one header line of 14 values after the "#" for each event, followed by its picks as
// station, travel time, weight and phase. The lines name no network. That is enough here because
// the codes S100 to S111 are each used once across the two networks.
std::string phase_list_of(const made_area& a) {
    std::string x;
    for (size_t n = 0; n < a.events.size(); ++n) {
        const made_event& e = a.events[n];
        // Plain division is enough to find the whole second because the made origins lie after
        // 1970; iso also handles times before it.
        const std::time_t t = static_cast<std::time_t>(e.origin_ms / 1000);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[200];
        // Latitude stands before longitude. The seconds carry the milliseconds as a fraction, so
        // 20 s and 123 ms are written as 20.123. The last value is the event's position counted
        // from 1, and this is what event_ids.dat must hold for this format.
        std::snprintf(buf, sizeof buf, "# %d %d %d %d %d %.3f %.5f %.5f %.3f %.1f 0.1 0.2 0.05 %zu\n",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec + static_cast<double>(e.origin_ms % 1000) / 1000.0, e.lat, e.lon, e.depth_km, e.mag,
                      n + 1);
        x += buf;
        // The weight is 1.0 on every line, so the rule about weight 0 leaves out nothing in the
        // made areas.
        for (const made_pick& p : e.picks)
            x += a.stations[p.station].code + " " + fmt("%.3f", static_cast<double>(p.tt_ms) / 1000.0) + " 1.0 " +
                 (p.ips == 1 ? "P" : "S") + "\n";
    }
    return x;
}

// Stations are nested in their network element, so they are grouped by network and no longer stand
// in the order of the vector. The other two station writers follow the same grouping, which lets
// one expected numbering serve all three.
std::string stationxml_of(const made_area& a) {
    std::string x =
        "<?xml version=\"1.0\"?>\n<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" "
        "schemaVersion=\"1.1\">\n<Source>made</Source>\n";
    // This order, XX before YY, decides the station numbers of the import. The test builds its
    // expected order with the same loop, so the two have to change together.
    for (const char* net : {"XX", "YY"}) {
        x += std::string("<Network code=\"") + net + "\">\n";
        for (const made_station& s : a.stations)
            if (s.network == net)
                x += "<Station code=\"" + s.code + "\">\n<Latitude>" + fmt("%.5f", s.lat) + "</Latitude>\n<Longitude>" +
                     fmt("%.5f", s.lon) + "</Longitude>\n<Elevation>" + std::to_string(s.elevation) +
                     "</Elevation>\n<Site><Name>made</Name></Site>\n</Station>\n";
        x += "</Network>\n";
    }
    return x + "</FDSNStationXML>\n";
}

// FDSN text, channel level (the columns are found by their names), in the
// order of the networks as StationXML gives them.
std::string fdsn_text_of(const made_area& a) {
    // The column names stand between blanks while the rows below have none, so the names match
    // only once the blanks are trimmed. Location, Channel and Depth lie among the wanted columns,
    // so a reader counting fixed positions would take wrong values.
    std::string x = "#Network | Station | Location | Channel | Latitude | Longitude | Elevation | Depth | SiteName\n";
    for (const char* net : {"XX", "YY"})
        for (const made_station& s : a.stations)
            if (s.network == net)
                x += s.network + "|" + s.code + "|00|HHZ|" + fmt("%.5f", s.lat) + "|" + fmt("%.5f", s.lon) + "|" +
                     std::to_string(s.elevation) + "|0|made site\n";
    return x;
}

// This format has no place for a network, so the import cannot know it and the network list must
// come back with an empty entry for every station.
std::string station_dat_of(const made_area& a) {
    std::string x;
    for (const char* net : {"XX", "YY"})
        for (const made_station& s : a.stations)
            if (s.network == net)
                x += s.code + " " + fmt("%.5f", s.lat) + " " + fmt("%.5f", s.lon) + " " + std::to_string(s.elevation) +
                     "\n";
    return x;
}

// Runs the import once for each of the 35 pairs of area and format, then reads back the four files
// it wrote and compares them with the made area. The station list is checked first, because the
// catalogue names stations only by their number in it. A failed ASSERT ends the whole test, so the
// pairs after it are not run.
TEST(ImportPicks, MadeAreasInEveryFormatImportToTheirPicks) {
    struct area_row {
        const char* name;
        double lon, lat;
    };
    // The first four rows cover the four combinations of signs of longitude and latitude. The last
    // is centred close to 0 in both with stations up to 0.4 degree away, so coordinates of both
    // signs can occur in one file.
    const area_row areas[] = {
        {"north-east (Alps)", 12.5, 46.0},           {"south-west (Andes)", -70.5, -33.4},
        {"south-east (New Guinea)", 150.2, -5.5},    {"north-west (California)", -122.3, 37.8},
        {"equator and prime meridian", -0.05, 0.02},
    };
    enum class picks_kind { quakeml, phase_list };
    enum class stations_kind { stationxml, fdsn_text, station_dat };
    // Picks and stations have separate kinds because the two files are recognised independently;
    // the phase format, for example, is read with a plain station list and with FDSN text.
    struct format_row {
        const char* name;
        picks_kind pk;
        stations_kind sk;
        bool byte_order_mark = false;  // both files begin with a UTF-8 byte-order mark
    };
    // The three rows with byte-order marks cover both pick formats and all three station formats,
    // so each reader meets a mark at the start of its file.
    const format_row formats[] = {
        {"QuakeML and StationXML", picks_kind::quakeml, stations_kind::stationxml},
        {"QuakeML and FDSN text", picks_kind::quakeml, stations_kind::fdsn_text},
        {"phase format and station list", picks_kind::phase_list, stations_kind::station_dat},
        {"phase format and FDSN text", picks_kind::phase_list, stations_kind::fdsn_text},
        {"QuakeML and StationXML, byte-order marks", picks_kind::quakeml, stations_kind::stationxml, true},
        {"phase format and station list, byte-order marks", picks_kind::phase_list, stations_kind::station_dat, true},
        {"QuakeML and FDSN text, byte-order marks", picks_kind::quakeml, stations_kind::fdsn_text, true},
    };
    unsigned seed = 11;
    for (const area_row& ar : areas)
        for (const format_row& fr : formats) {
            SCOPED_TRACE(std::string(ar.name) + ", " + fr.name);
            // The seed is raised before each use, so the 35 pairs take 12 to 46 and no two share
            // an area. A failure can be repeated from the area and format named in the trace.
            const made_area a = make_area(ar.lon, ar.lat, ++seed);
            work_tree t;
            // These three bytes come before the first "<" or "#". A reader that did not skip them
            // would not recognise the format, or would take them as part of the first value.
            const std::string bom = fr.byte_order_mark ? "\xEF\xBB\xBF" : "";
            t.write("in/picks", bom + (fr.pk == picks_kind::quakeml ? quakeml_of(a) : phase_list_of(a)));
            t.write("in/stations", bom + (fr.sk == stations_kind::stationxml  ? stationxml_of(a)
                                          : fr.sk == stations_kind::fdsn_text ? fdsn_text_of(a)
                                                                              : station_dat_of(a)));
            // The paths go up two levels because the program runs two folders below the top of the
            // work tree, while the test writes the files relative to the top.
            const run_result r = t.run(
                "import_picks", {"--area", "MADE0001", "--picks", "../../in/picks", "--stations", "../../in/stations"});
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(has_line(r.out, "events read: 15, imported: 15, left out: 0")) << r.out;

            // The stations in the order of the station file: network XX, then YY.
            std::vector<size_t> file_order;
            // Collects the station indices in the order in which the station writers list them.
            // With the made networks this gives 1, 2, 4, 5, 7, 8, 10, 11 and then 0, 3, 6, 9.
            for (const char* net : {"XX", "YY"})
                for (size_t i = 0; i < a.stations.size(); ++i)
                    if (a.stations[i].network == net) file_order.push_back(i);
            const std::vector<station> st = read_station_list(t.path(ini("MADE0001") + "stat_ft.dat"), true);
            ASSERT_EQ(st.size(), a.stations.size());
            // The network of every station where the station file gives one.
            const std::vector<std::string> nets = read_station_networks(t.path(ini("MADE0001") + "networks.dat"));
            ASSERT_EQ(nets.size(), st.size());
            // Maps an index into the made stations to the number the import gives that station.
            // Numbers start at 1, so a 0 left here would match no imported pick.
            std::vector<int> number(a.stations.size(), 0);
            for (size_t n = 0; n < file_order.size(); ++n) {
                const made_station& s = a.stations[file_order[n]];
                // S101 has index 1 and is first in the file, so number[1] is 1. S100 has index 0
                // and comes after the eight stations of XX, so number[0] is 9.
                number[file_order[n]] = static_cast<int>(n + 1);
                // The station list holds codes padded with blanks to 5 characters, so "S101" reads
                // back as "S101 ". The made codes must not be longer than 5, since the unsigned
                // difference would wrap around.
                EXPECT_EQ(st[n].code, s.code + std::string(5 - s.code.size(), ' '));
                // In the records read back, fi is the longitude and tet the latitude, the reverse
                // of the order in which the input files give them.
                EXPECT_NEAR(st[n].fi, s.lon, deg_tol);
                EXPECT_NEAR(st[n].tet, s.lat, deg_tol);
                // z counts km downward from sea level, so a station 1500 m high is at -1.5. The
                // depth of an event uses the same direction.
                EXPECT_NEAR(st[n].z, -s.elevation / 1000.0, km_tol);
                EXPECT_EQ(nets[n], fr.sk == stations_kind::station_dat ? "" : s.network);
            }

            // The picks refer to stations by number, so the catalogue is read with the count of
            // the station list just checked.
            const catalogue c =
                read_catalogue(t.path(ini("MADE0001") + "rays.dat"), catalogue_mode::full, static_cast<int>(st.size()));
            EXPECT_EQ(c.k_format, 1);
            ASSERT_EQ(c.events.size(), a.events.size());
            const std::vector<std::string> ids = read_event_ids(t.path(ini("MADE0001") + "event_ids.dat"));
            ASSERT_EQ(ids.size(), a.events.size());
            long picks = 0;
            for (size_t k = 0; k < a.events.size(); ++k) {
                const made_event& e = a.events[k];
                const catalogue_event& got = c.events[k];
                SCOPED_TRACE(e.id);
                // A QuakeML event keeps its full publicID and a phase-format event the last value
                // of its header, so the same made event has two expected names.
                EXPECT_EQ(ids[k], fr.pk == picks_kind::quakeml ? "smi:made/" + e.id : std::to_string(k + 1));
                EXPECT_NEAR(got.fi, e.lon, deg_tol);
                EXPECT_NEAR(got.tet, e.lat, deg_tol);
                EXPECT_NEAR(got.z, e.depth_km, km_tol);
                // The expected calendar fields come from the C library and not from iso, so the
                // check does not rest on the text that was imported. The milliseconds are added to
                // the seconds separately, because the library's calendar stops at whole seconds.
                const std::time_t tt = static_cast<std::time_t>(e.origin_ms / 1000);
                std::tm tm{};
                gmtime_r(&tt, &tm);
                EXPECT_EQ(got.date.year, tm.tm_year + 1900);
                EXPECT_EQ(got.date.month, tm.tm_mon + 1);
                EXPECT_EQ(got.date.day, tm.tm_mday);
                EXPECT_EQ(got.date.hour, tm.tm_hour);
                EXPECT_EQ(got.date.minute, tm.tm_min);
                EXPECT_NEAR(got.date.sec, tm.tm_sec + (e.origin_ms % 1000) / 1000.0, tt_tol);
                EXPECT_NEAR(got.date.mag, e.mag, 0.05);
                // The count has to match before the picks are compared one by one, as the loop
                // below indexes both lists with the same p.
                ASSERT_EQ(got.picks.size(), e.picks.size());
                for (size_t p = 0; p < e.picks.size(); ++p) {
                    EXPECT_EQ(got.picks[p].ips, e.picks[p].ips);
                    // The picks keep the order of the pick file even though the stations were
                    // renumbered, so position p is the same pick on both sides.
                    EXPECT_EQ(got.picks[p].ist, number[e.picks[p].station]);
                    // The float of the written milliseconds, in both formats.
                    const std::string ms = fmt("%.3f", static_cast<double>(e.picks[p].tt_ms) / 1000.0);
                    // The comparison is exact. The phase format gives this text directly, but
                    // QuakeML gives two absolute times, and their difference must still end as the
                    // float nearest to the millisecond value. Subtracting times already rounded to
                    // float would not achieve that.
                    EXPECT_EQ(got.picks[p].tobs, std::strtof(ms.c_str(), nullptr)) << ms;
                }
                picks += static_cast<long>(e.picks.size());
            }
            // The total is summed over the made events, so this line shows that the program's own
            // counts agree with the catalogue and that nothing was left out.
            EXPECT_TRUE(has_line(r.out, "picks read: " + std::to_string(picks) +
                                            ", imported: " + std::to_string(picks) + ", left out: 0"))
                << r.out;
            EXPECT_EQ(t.read(ini("MADE0001") + "import_report.txt").substr(0, 8), " picks: ");
        }
}

// The rules that leave picks and events out, on small phase-format and
// QuakeML files: which picks are taken (phase, station number, time) and the
// reasons the report counts.
TEST(ImportPicks, RulesLeaveOutPicksAndEventsWithTheirReasons) {
    // C3 has no elevation and so must be taken at sea level. B2 lies 50 m below sea level. Which
    // stations get a number depends on the picks of each row, not on this list alone.
    const std::string stations = "A1 -10.0 -75.0 100\nB2 -10.1 -75.1 -50\nC3 -10.2 -75.2\n";
    // The origin is 1.5 s before the end of June, so pick times in the QuakeML rows fall in the
    // next day and month. Its identifier is 7 and that of the second header 8, which the report
    // lines quote.
    const std::string header = "# 2021 6 30 23 59 58.500 -10.05 -75.05 12.0 3.1 0 0 0 7\n";
    const std::string header2 = "# 2021 7 1 0 1 0.000 -10.06 -75.06 15.0 2.1 0 0 0 8\n";
    auto qml_event = [](const std::string& origin, const std::string& picks) {
        return "<?xml version=\"1.0\"?><quakeml><eventParameters><event publicID=\"e1\">" + origin + picks +
               "</event></eventParameters></quakeml>\n";
    };
    // The depth of -1500 m puts the event 1.5 km above sea level, which is still within the
    // accepted range. One row cuts the last 9 characters, the closing tag, to insert an arrival,
    // so the text has to end with exactly that tag.
    const std::string origin =
        "<origin publicID=\"o1\"><time><value>2021-06-30T23:59:58.5Z</value></time>"
        "<latitude><value>-10.05</value></latitude><longitude><value>-75.05</value></longitude>"
        "<depth><value>-1500</value></depth></origin>";
    // An empty net is still written as an empty networkCode attribute, which counts as naming no
    // network. An empty hint leaves the phaseHint element out altogether.
    auto qpick = [](const std::string& id, const std::string& net, const std::string& sta, const std::string& time,
                    const std::string& hint) {
        return "<pick publicID=\"" + id + "\"><time><value>" + time + "</value></time><waveformID networkCode=\"" +
               net + "\" stationCode=\"" + sta + "\"/>" + (hint.empty() ? "" : "<phaseHint>" + hint + "</phaseHint>") +
               "</pick>";
    };
    // A row with no taken picks stands for a file from which nothing can be imported, and it is
    // checked in a different way: its report lines are not looked at.
    struct row {
        const char* name;
        std::string picks, stations;
        std::vector<std::string> args;
        // The values are the phase class (1 P, 2 S), the station number and the travel time in s.
        // Only stations in use are numbered: with picks at C3 and then A1, A1 is 1 and C3 is 2,
        // because A1 stands first in the station file and B2 is not used.
        std::vector<pick> taken;         // the picks of the first event written
        std::vector<std::string> lines;  // report lines expected
    };
    // The travel times of the QuakeML rows are pick time minus origin time. From 23:59:58.5 to
    // 00:00:02.25 is 3.75 s. Across the leap second at the end of 2016 one second more counts:
    // from 23:59:58.5 to 00:00:00.5 is 3.0 s, not 2.0, and to 23:59:60.25 it is 1.75 s.
    const std::vector<row> rows = {
        {"weight 0 left out",
         header + "A1 2.0 1 P\nB2 3.0 0 P\n",
         stations,
         {},
         {{1, 1, 2.0f}},
         {"1  weight 0", "picks read: 2, imported: 1, left out: 1"}},
        {"weight 0 kept when asked",
         header + "A1 2.0 1 P\nB2 3.0 0 P\n",
         stations,
         {"--keep-zero-weight"},
         {{1, 1, 2.0f}, {1, 2, 3.0f}},
         {"picks read: 2, imported: 2, left out: 0"}},
        {"second pick: the higher weight",
         header + "A1 2.0 0.5 P\nA1 2.4 1.0 Pg\nA1 4.0 1 S\n",
         stations,
         {},
         {{1, 1, 2.4f}, {2, 1, 4.0f}},
         {"1  another pick of the same class at the station was taken"}},
        {"second pick of equal weight: the earliest",
         header + "A1 2.4 1 P\nA1 2.0 1 Pn\n",
         stations,
         {},
         {{1, 1, 2.0f}},
         {"1  another pick of the same class at the station was taken"}},
        {"travel time 0 or less",
         header + "A1 0.0 1 P\nB2 -0.5 1 S\nB2 3.0 1 P\n",
         stations,
         {},
         {{1, 1, 3.0f}},
         {"2  travel time 0 s or less"}},
        {"station missing",
         header + "A1 2.0 1 P\nZZ9 3.0 1 P\n",
         stations,
         {},
         {{1, 1, 2.0f}},
         {"1  station not in the station file", "station entries read: 3, stations in use: 1, entries passed over: 0"}},
        {"label not taken by default",
         header + "A1 2.0 1 P\nB2 3.0 1 PmP\n",
         stations,
         {},
         {{1, 1, 2.0f}},
         {"1  phase label not taken (\"PmP\")"}},
        {"labels set by the options",
         header + "A1 2.0 1 P\nB2 3.0 1 PmP\nB2 5.0 1 Sx\n",
         stations,
         {"--p-labels", "PmP", "--s-labels", "Sx"},
         {{1, 1, 3.0f}, {2, 1, 5.0f}},
         {"1  phase label not taken (\"P\")"}},
        {"station without elevation at sea level; stations in file order",
         header + "C3 2.0 1 P\nA1 3.0 1 S\n",
         stations,
         {},
         {{1, 2, 2.0f}, {2, 1, 3.0f}},
         {"stations in use without elevation, taken at sea level: 1"}},
        {"event without picks left",
         header + "A1 2.0 1 P\n" + header2 + "A1 -1 1 P\n",
         stations,
         {},
         {{1, 1, 2.0f}},
         {"1  no pick left", "event 8 (../../in/picks, line 3)", "events read: 2, imported: 1, left out: 1"}},
        {"event above 10 km above sea level",
         header + "A1 2.0 1 P\n" + "# 2021 7 1 0 1 0.000 -10.06 -75.06 -12.0 2.1 0 0 0 8\nA1 2.0 1 P\n",
         stations,
         {},
         {{1, 1, 2.0f}},
         {"1  depth outside -10..1000 km (more than 10 km above sea level, or deeper than 1000 km)",
          "1  in an event left out"}},
        {"station listed twice: the first taken",
         header + "B2 2.0 1 P\n",
         stations + "B2 -11 -76 0\n",
         {},
         {{1, 1, 2.0f}},
         {"1  station listed again (the first entry is taken)", "../../in/stations, line 4: B2"}},
        {"QuakeML: arrival phase over the phase hint, above sea level, no magnitude",
         qml_event(
             origin.substr(0, origin.size() - 9) + "<arrival><pickID>p2</pickID><phase>S</phase></arrival></origin>",
             qpick("p1", "", "A1", "2021-06-30T23:59:59.9Z", "P") +
                 qpick("p2", "", "B2", "2021-07-01T00:00:02.25Z", "P")),
         stations,
         {},
         {{1, 1, 1.4f}, {2, 2, 3.75f}},
         {"events without magnitude, written with magnitude 0.0: 1"}},
        {"phase format: origin in a leap second",
         "# 2016 12 31 23 59 60.500 -10.05 -75.05 12.0 3.1 0 0 0 7\nA1 4.023 1 P\n",
         stations,
         {},
         {{1, 1, 4.023f}},
         {"picks read: 1, imported: 1, left out: 0"}},
        // The last minute of 2016 had 61 seconds: 0.5 s of it after the
        // origin, then 4.523 s of 2017.
        {"QuakeML: origin in a leap second, pick after it",
         qml_event(replace_once(origin, "2021-06-30T23:59:58.5Z", "2016-12-31T23:59:60.500Z"),
                   qpick("p1", "", "A1", "2017-01-01T00:00:04.523Z", "P")),
         stations,
         {},
         {{1, 1, 5.023f}},
         {"picks read: 1, imported: 1, left out: 0"}},
        {"QuakeML: origin before a leap second, pick after it",
         qml_event(replace_once(origin, "2021-06-30T23:59:58.5Z", "2016-12-31T23:59:58.5Z"),
                   qpick("p1", "", "A1", "2017-01-01T00:00:00.5Z", "P") +
                       qpick("p2", "", "B2", "2016-12-31T23:59:60.25Z", "P")),
         stations,
         {},
         {{1, 1, 3.0f}, {1, 2, 1.75f}},
         {"picks read: 2, imported: 2, left out: 0"}},
        {"QuakeML: event without origin",
         qml_event("", qpick("p1", "", "A1", "2021-06-30T23:59:59.9Z", "P")) + "",
         stations,
         {},
         {},
         {}},
        {"QuakeML: a code of two networks, the pick naming none",
         qml_event(origin, qpick("p1", "", "A1", "2021-06-30T23:59:59.9Z", "P") +
                               qpick("p2", "NN", "A1", "2021-06-30T23:59:59.9Z", "S")),
         "#Network|Station|Latitude|Longitude|Elevation\nMM|A1|-10|-75|0\nNN|A1|-10.3|-75.3|0\n",
         {},
         {{2, 1, 1.4f}},
         {"1  station code in several networks of the station file, the pick names none",
          "pick p1 (../../in/picks, line 1)"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("in/picks", c.picks);
        t.write("in/stations", c.stations);
        std::vector<std::string> args = {"--area",         "RULES001",   "--picks",
                                         "../../in/picks", "--stations", "../../in/stations"};
        // The options of the row follow the usual arguments, so a row lists only what it adds.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = t.run("import_picks", args);
        // With nothing to import the program stops with status 1, not with the 2 of a read error,
        // because the input itself was readable. There are no files to read back, so the row ends
        // here.
        if (c.taken.empty()) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_TRUE(has_line(r.out, "import_picks: no event is left to import; nothing is written")) << r.out;
            EXPECT_TRUE(output_files(t).empty());
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out;
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
        // The report file must repeat, byte for byte, the part of the printed output that starts
        // at " picks: " and ends before " written:". The list of written files is printed but does
        // not belong to the report.
        EXPECT_EQ(t.read(ini("RULES001") + "import_report.txt"),
                  r.out.substr(r.out.find(" picks: "), r.out.find(" written:") - r.out.find(" picks: ")));
        const std::vector<station> st = read_station_list(t.path(ini("RULES001") + "stat_ft.dat"), true);
        const catalogue cat =
            read_catalogue(t.path(ini("RULES001") + "rays.dat"), catalogue_mode::full, static_cast<int>(st.size()));
        ASSERT_FALSE(cat.events.empty());
        // Only the first event written is compared. In the rows with two events the second is left
        // out, and the report lines account for it.
        const catalogue_event& e = cat.events[0];
        ASSERT_EQ(e.picks.size(), c.taken.size());
        for (size_t k = 0; k < c.taken.size(); ++k) {
            EXPECT_EQ(e.picks[k].ips, c.taken[k].ips);
            EXPECT_EQ(e.picks[k].ist, c.taken[k].ist);
            EXPECT_NEAR(e.picks[k].tobs, c.taken[k].tobs, tt_tol);
        }
    }
}

// Malformed input: a read error (status 2) naming the file and line, and
// the outputs of an earlier import left as they were; refused arguments
// stop with status 1.
TEST(ImportPicks, MalformedInputIsAReadErrorAndWritesNothing) {
    const std::string good_picks = "# 2021 6 30 23 59 58.5 -10.05 -75.05 12.0 3.1 0 0 0 7\nA1 2.0 1 P\n";
    const std::string good_stations = "A1 -10.0 -75.0 100\n";
    const std::string good_qml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quakeml><eventParameters>\n<event publicID=\"smi:t/e1\">\n"
        "<origin publicID=\"smi:t/o1\"><time><value>2021-06-30T23:59:58.5Z</value></time><latitude><value>-10.05"
        "</value></latitude><longitude><value>-75.05</value></longitude><depth><value>12000</value></depth></origin>\n"
        "<pick publicID=\"smi:t/p1\"><time><value>2021-06-30T23:59:59.9Z</value></time><waveformID "
        "stationCode=\"A1\"/><phaseHint>P</phaseHint></pick>\n</event>\n</eventParameters></quakeml>\n";
    // The text in says is looked for anywhere in the output, so a row may give only the beginning
    // of a longer message. Status 2 stands for a file that cannot be read as what it should be,
    // and 1 for arguments that are refused.
    struct row {
        const char* name;
        std::string picks, stations;
        std::vector<std::string> args;  // empty: the usual three
        int status;
        std::string says;
    };
    // The program names a file as it was given on the command line, so the same strings serve as
    // arguments and inside the expected messages.
    const std::string P = "../../in/picks", S = "../../in/stations";
    // In the row with U+007F the string is split after the escape, because a hexadecimal escape
    // takes in all the hex digits that follow, and the "1" of the code would become part of it.
    // The rows with their own arguments mostly keep the good texts, so the argument is the only
    // thing that differs.
    const std::vector<row> rows = {
        {"header of 13 values",
         good_picks + "# 2021 7 1 0 1 0.0 -10 -75 5 2 0 0 0\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: an event header"},
        {"pick before any header",
         "A1 2.0 1 P\n" + good_picks,
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 1: a pick line before the first event header"},
        {"travel time not a number",
         good_picks + "A1 2.o 1 S\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: travel time \"2.o\" is not a number"},
        {"pick line of 3 values",
         good_picks + "A1 2.0 S\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: a pick line \"sta tt wght pha\" of 4 values was expected, found 3"},
        {"30 February",
         "# 2021 2 30 0 0 0 -10 -75 5 2 0 0 0 1\nA1 2.0 1 P\n",
         good_stations,
         {},
         2,
         "read error in file " + P +
             ", line 1: the origin time 2021 2 30 0 0 0 is not a date and time of the calendar"},
        {"year of five digits",
         "# 12021 2 3 0 0 0 -10 -75 5 2 0 0 0 1\nA1 2.0 1 P\n",
         good_stations,
         {},
         2,
         "read error in file " + P +
             ", line 1: the origin time 12021 2 3 0 0 0 is not a date and time of the calendar"},
        {"neither format",
         "\n  hello\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 2: neither QuakeML"},
        {"QuakeML not well-formed",
         "<?xml version=\"1.0\"?>\n<quakeml>\n<eventParameters>\n</quakeml>\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 4: not well-formed XML"},
        {"QuakeML origin without latitude",
         "<quakeml><eventParameters>\n<event publicID=\"e\">\n<origin publicID=\"o\"><time><value>2021-01-01T00:00:00Z"
         "</value></time><longitude><value>1</value></longitude></origin></event></eventParameters></quakeml>",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: <origin> without <latitude>"},
        {"StationXML station without elevation",
         good_picks,
         "<FDSNStationXML><Network code=\"XX\">\n<Station code=\"A1\"><Latitude>1</Latitude><Longitude>2</Longitude>"
         "</Station></Network></FDSNStationXML>",
         {},
         2,
         "read error in file " + S + ", line 2: <Station> A1 without <Elevation>"},
        {"FDSN text line of too few columns",
         good_picks,
         "#Network|Station|Latitude|Longitude|Elevation|SiteName\nXX|A1|-10|-75|100|x\nXX|B2|-10|-75\n",
         {},
         2,
         "read error in file " + S + ", line 3: 6 columns separated by | were expected, found 4"},
        {"FDSN text header without elevation",
         good_picks,
         "#Network|Station|Latitude|Longitude\nXX|A1|-10|-75\n",
         {},
         2,
         "read error in file " + S + ", line 1: the header line of the FDSN text format"},
        {"station line of 2 values",
         good_picks,
         good_stations + "B2 -10\n",
         {},
         2,
         "read error in file " + S + ", line 2: a station line \"sta lat lon elev\" was expected, found 2 values"},
        {"station latitude out of range",
         good_picks,
         "A1 -91 -75 0\n",
         {},
         2,
         "read error in file " + S + ", line 1: latitude -91 outside -90..90 degrees"},
        // Anything but a regular file is refused at once.
        {"picks: a character device (endless)",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", "/dev/zero", "--stations", S},
         2,
         "read error in file /dev/zero: it is a character device, not a regular file"},
        {"picks: a named pipe (no writer)",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", "../../in/fifo", "--stations", S},
         2,
         "read error in file ../../in/fifo: it is a named pipe, not a regular file"},
        {"picks: a directory",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", "../../in/dir", "--stations", S},
         2,
         "read error in file ../../in/dir: it is a directory, not a regular file"},
        {"stations: a named pipe (no writer)",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", P, "--stations", "../../in/fifo"},
         2,
         "read error in file ../../in/fifo: it is a named pipe, not a regular file"},
        {"stations: a directory",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", P, "--stations", "../../in/dir"},
         2,
         "read error in file ../../in/dir: it is a directory, not a regular file"},
        {"stations: a character device",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", P, "--stations", "/dev/null"},
         2,
         "read error in file /dev/null: it is a character device, not a regular file"},
        // Not one well-formed XML document.
        {"two QuakeML documents in one file",
         good_qml + good_qml,
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 8: not well-formed XML: an XML declaration that does not stand"},
        {"QuakeML: a bare & in an attribute",
         replace_once(good_qml, "smi:t/e1", "smi:t/e1&x"),
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: not well-formed XML: in the attribute publicID: a bare \"&\""},
        {"QuakeML: an undefined entity",
         replace_once(good_qml, ">P<", ">&P;<"),
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 5: not well-formed XML: the entity reference &P; is none of"},
        // Identifiers.
        {"QuakeML: a control character in an event identifier",
         replace_once(good_qml, "smi:t/e1", "smi:t/e\x01"),
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: not well-formed XML: in the attribute publicID: control character"},
        {"QuakeML: a pick identifier given twice (an S pick would turn P)",
         replace_once(replace_once(good_qml, "</event>",
                                   "<pick publicID=\"smi:t/p1\"><time><value>2021-06-30T23:59:59.9Z</value></time>"
                                   "<waveformID stationCode=\"A1\"/></pick>\n</event>"),
                      "</origin>", "<arrival><pickID>smi:t/p1</pickID><phase>S</phase></arrival></origin>"),
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 6: the publicID \"smi:t/p1\" of <pick> was given at line 5 already"},
        {"QuakeML: an event identifier given twice",
         replace_once(good_qml, "</eventParameters>", "<event publicID=\"smi:t/e1\"/>\n</eventParameters>"),
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 7: the publicID \"smi:t/e1\" of <event> was given at line 3 already"},
        {"phase format: a control character in the event identifier",
         "# 2021 6 30 23 59 58.5 -10.05 -75.05 12.0 3.1 0 0 0 7\x02\nA1 2.0 1 P\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 1: the event identifier is no identifier: control character U+0002"},
        {"phase format: an event identifier given twice",
         good_picks + good_picks,
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: the event identifier 7 was given at line 1 already"},
        {"station list: a control character in a code",
         good_picks,
         "A\x7F"
         "1 -10.0 -75.0 100\n",
         {},
         2,
         "read error in file " + S + ", line 1: the station code cannot be taken: control character U+007F"},
        {"FDSN text: a blank inside a station code",
         good_picks,
         "#Network|Station|Latitude|Longitude|Elevation\nXX|A 1|-10|-75|0\n",
         {},
         2,
         "read error in file " + S + ", line 2: the station code cannot be taken: it holds a blank at byte 2"},
        {"phase format: invalid UTF-8 in a station code",
         good_picks + "A\xFF 2.5 1 S\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: the station code cannot be taken: invalid UTF-8 at byte 2"},
        // Numbers: decimal and finite, derived values too.
        {"station elevation 1e308",
         good_picks,
         "A1 -10.0 -75.0 1e308\n",
         {},
         2,
         "read error in file " + S + ", line 1: elevation 1e+308 m gives a depth outside -10..1000 km"},
        {"StationXML elevation 1e308",
         good_picks,
         "<FDSNStationXML><Network code=\"XX\">\n<Station code=\"A1\"><Latitude>-10</Latitude><Longitude>-75"
         "</Longitude><Elevation>1e308</Elevation></Station></Network></FDSNStationXML>",
         {},
         2,
         "read error in file " + S + ", line 2: elevation 1e+308 m gives a depth outside -10..1000 km"},
        {"station elevation in hexadecimal",
         good_picks,
         "A1 -10.0 -75.0 0x1p3\n",
         {},
         2,
         "read error in file " + S + ", line 1: elevation \"0x1p3\" is not a number"},
        {"FDSN text latitude inf",
         good_picks,
         "#Network|Station|Latitude|Longitude|Elevation\nXX|A1|inf|-75|0\n",
         {},
         2,
         "read error in file " + S + ", line 2: latitude \"inf\" is not a number"},
        {"phase format weight in hexadecimal",
         good_picks + "A1 4.0 0x1p0 S\n",
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 3: weight \"0x1p0\" is not a number"},
        // Second 60 only at a leap second.
        {"phase format: second 60 at the end of June 2021 (no leap second)",
         "# 2021 6 30 23 59 60.5 -10.05 -75.05 12.0 3.1 0 0 0 7\nA1 2.0 1 P\n",
         good_stations,
         {},
         2,
         "read error in file " + P +
             ", line 1: the origin time 2021 6 30 23 59 60.5 has second 60 where no leap "
             "second was inserted"},
        {"QuakeML: second 60 at 12:30",
         replace_once(good_qml, "2021-06-30T23:59:58.5Z", "2016-12-31T12:30:60Z"),
         good_stations,
         {},
         2,
         "read error in file " + P + ", line 4: time \"2016-12-31T12:30:60Z\" has second 60 where no leap second"},
        // Station epochs.
        {"FDSN text StartTime that is no date-time",
         good_picks,
         "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\nXX|A1|-10|-75|0|x|2010-13-01T00:00:"
         "00|\n",
         {},
         2,
         "read error in file " + S +
             ", line 2: StartTime \"2010-13-01T00:00:00\" is not a date and time of the calendar"},
        {"StationXML epoch that ends before it starts",
         good_picks,
         "<FDSNStationXML><Network code=\"XX\">\n<Station code=\"A1\" startDate=\"2020-01-01T00:00:00\" "
         "endDate=\"2019-01-01T00:00:00\"><Latitude>-10</Latitude><Longitude>-75</Longitude><Elevation>0</Elevation>"
         "</Station></Network></FDSNStationXML>",
         {},
         2,
         "read error in file " + S + ", line 2: the epoch of station A1 ends before it starts"},
        {"missing picks file",
         "",
         good_stations,
         {"--area", "GOOD0001", "--picks", "../../in/none", "--stations", S},
         1,
         "file ../../in/none does not exist"},
        {"no area",
         good_picks,
         good_stations,
         {"--picks", P, "--stations", S},
         1,
         "import_picks: --area, --picks and --stations are needed (./import_picks --help shows the usage)"},
        {"area name of 7 characters",
         good_picks,
         good_stations,
         {"--area", "GOOD001", "--picks", P, "--stations", S},
         1,
         "import_picks: the area name \"GOOD001\" is not 8 characters of A-Z a-z 0-9 _ . -"},
        {"a label both P and S",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--picks", P, "--stations", S, "--s-labels", "S,P"},
         1,
         "import_picks: the label \"P\" is both a P and an S label"},
        {"unknown argument",
         good_picks,
         good_stations,
         {"--area", "GOOD0001", "--pics", P},
         1,
         "import_picks: unknown argument \"--pics\" (./import_picks --help shows the usage)"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("in/picks", good_picks);
        t.write("in/stations", good_stations);
        // Writing a file below in/dir creates the folder that the directory rows pass in place of
        // a file.
        t.write("in/dir/a_file", "");
        // Nothing ever opens this pipe for writing, so an ordinary open for reading would wait
        // forever. The rows that name it end only if the program looks at the kind of file before
        // it waits for data.
        ASSERT_EQ(mkfifo(t.path("in/fifo").c_str(), 0600), 0);
        const std::vector<std::string> usual = {"--area", "GOOD0001", "--picks", P, "--stations", S};
        // A good import comes first so that the area already holds output files. Without them the
        // later comparison could only show that nothing new appeared, not that existing files were
        // left alone.
        ASSERT_EQ(t.run("import_picks", usual).status, 0);
        // The snapshot has to be taken after the good import and before the inputs are replaced.
        // The refused run mostly aims at the same area, so a file rewritten or removed too early
        // would differ from it.
        const auto before = output_files(t);
        t.write("in/picks", c.picks);
        t.write("in/stations", c.stations);
        // An empty list means the usual arguments. That is why the row without an area still has
        // to give the other two options explicitly.
        const run_result r = t.run("import_picks", c.args.empty() ? usual : c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(output_files(t), before);
    }
    // The help is asked for in a fresh work tree without any input files, so it has to be answered
    // before any of the needed arguments is looked for.
    work_tree t;
    const run_result h = t.run("import_picks", {"--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("usage: ./import_picks --area <AREA> --picks <file> --stations <file>"), std::string::npos);
    EXPECT_TRUE(output_files(t).empty());
}

// An area whose folder leads out of the work tree through a link -- the
// area a link to an empty outside folder, its inidata a link to an outside
// folder, a dangling link -- or into a place no run writes in (COMMON) is
// refused with status 1, saying where it leads, before any folder or file
// is made: outside every file stays byte for byte and no folder appears,
// inside nothing changes.  A link that stays among the places the programs
// write in is followed.  Made areas in every hemisphere.
TEST(ImportPicks, AnAreaLeadingOutOfTheTreeIsRefusedBeforeAnyFolderIsMade) {
    namespace fs = std::filesystem;
    // The position only chooses the hemisphere of the made area. What makes the rows differ is the
    // link that plant puts in place of the area's folder or of a folder below it.
    struct row {
        const char* name;
        const char* area;
        double lon, lat;
        // Called once the outside folders exist and before the snapshots are taken, so the link it
        // makes is part of the state that must stay unchanged.
        std::function<void(const work_tree&, const std::string& outside)> plant;
        int status;
        std::string says;  // {O}: the outside folder
    };
    // The target of a relative link is resolved from the folder that holds the link. "../COMMON"
    // made in DATA therefore means COMMON at the top of the work tree, and the accepted row
    // reaches TMP_files in the same way.
    const row rows[] = {
        {"the area a link to an empty outside folder", "OUTLNK01", -70.5, -33.4,
         [](const work_tree& t, const std::string& o) { fs::create_symlink(o + "/empty", t.path("DATA/OUTLNK01")); }, 1,
         " cannot write in folder ../../DATA/OUTLNK01/inidata/: ../../DATA/OUTLNK01/inidata/ leads out of the work "
         "tree through a link, to {O}/empty/inidata; nothing was made there"},
        {"the area's inidata a link to an outside folder", "OUTLNK02", -122.3, 37.8,
         [](const work_tree& t, const std::string& o) {
             // Here the area's folder is real and only inidata below it is a link, so checking the
             // area's folder alone would not notice where the files would go.
             fs::create_directories(t.path("DATA/OUTLNK02"));
             fs::create_symlink(o + "/kept", t.path("DATA/OUTLNK02/inidata"));
         },
         1, "../../DATA/OUTLNK02/inidata/ leads out of the work tree through a link, to {O}/kept"},
        {"the area a dangling link to an outside name", "OUTLNK03", 150.2, -5.5,
         [](const work_tree& t, const std::string& o) { fs::create_symlink(o + "/none", t.path("DATA/OUTLNK03")); }, 1,
         " cannot write in folder ../../DATA/OUTLNK03/inidata/: ../../DATA/OUTLNK03 cannot be followed: "},
        {"the area a link into COMMON", "OUTLNK04", 12.5, 46.0,
         [](const work_tree& t, const std::string&) { fs::create_symlink("../COMMON", t.path("DATA/OUTLNK04")); }, 1,
         "../../DATA/OUTLNK04/inidata/ leads to ../../COMMON/inidata, which is not the top of the work tree, "
         "PROG/_exe_files or a folder of DATA, TMP_files or PICS"},
        {"the area a link among the places the programs write in", "INLNK005", -0.05, 0.02,
         [](const work_tree& t, const std::string&) {
             // The target is made before the link, since a link to a missing folder is refused, as
             // the dangling row shows.
             fs::create_directories(t.path("TMP_files/areas/INLNK005"));
             fs::create_symlink("../TMP_files/areas/INLNK005", t.path("DATA/INLNK005"));
         },
         0, "events read: 15, imported: 15, left out: 0"},
    };
    unsigned seed = 71;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        // The folder "none" is never made in it, which is what leaves the third row's link
        // dangling.
        const outside_folder o(t);
        fs::create_directories(o.path + "/empty");
        fs::create_directories(o.path + "/kept");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the outside folder is recorded.
        std::ofstream(o.path + "/kept/notes.txt") << "notes\n";
        const made_area a = make_area(c.lon, c.lat, ++seed);
        t.write("in/picks", quakeml_of(a));
        t.write("in/stations", stationxml_of(a));
        // Making a link does not create the folder it stands in, so DATA has to exist before plant
        // runs.
        fs::create_directories(t.path("DATA"));
        c.plant(t, o.path);
        // All three snapshots come after plant. Taken earlier, they would count the link itself as
        // a change made by the program.
        const auto inside_before = output_files(t);
        const auto common_before = everything_below(t.path("COMMON"));
        const auto outside_before = everything_below(o.path);
        const run_result r =
            t.run("import_picks", {"--area", c.area, "--picks", "../../in/picks", "--stations", "../../in/stations"});
        EXPECT_EQ(r.status, c.status) << r.out;
        std::string says = c.says;
        // The outside folder is known only while the test runs, so its path is put in here. A row
        // holds the mark at most once, and the 3 is the length of "{O}".
        if (const size_t at = says.find("{O}"); at != std::string::npos) says.replace(at, 3, o.path);
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
        // Checked for the accepted row too: following a link inside the tree must not touch the
        // outside folder or COMMON either.
        EXPECT_EQ(everything_below(o.path), outside_before);
        EXPECT_EQ(everything_below(t.path("COMMON")), common_before);
        // The files are looked for at the link's target and not through the link. Finding them
        // there shows that the link was followed and not replaced by a new folder. The path is
        // written out because only one row is accepted.
        if (c.status == 0) {
            const std::vector<station> st =
                read_station_list(t.path("TMP_files/areas/INLNK005/inidata/stat_ft.dat"), true);
            EXPECT_EQ(st.size(), a.stations.size());
            EXPECT_TRUE(t.exists("TMP_files/areas/INLNK005/inidata/rays.dat"));
        } else {
            EXPECT_EQ(output_files(t), inside_before);
        }
    }
}

}  // namespace

// The network list beside the station list: what is written reads back
// as it was, for lists with and without networks; a list that is not one
// is a read error naming the file and the line.
TEST(StationNetworks, WriteThenReadAndRefusedLists) {
    // A row either makes a round trip, where the text comes from networks, or gives its own text
    // to be read. An empty text selects the round trip, so an empty file cannot be expressed as a
    // row.
    struct row {
        const char* name;
        std::vector<std::string> networks;  // written, and read back
        std::string text;                   // "" the text of networks; else read as it stands
        int status;
        std::string says;
    };
    // A line with a number alone means a station without network, so "1 CI" and "2" read back as
    // "CI" and "". Blank lines are accepted after the last station but not between two stations.
    const row rows[] = {
        {"networks of every station", {"CI", "CI", "AZ", "IU"}, "", 0, ""},
        {"some stations without network", {"", "CI", "", "", "GE"}, "", 0, ""},
        {"no network known", {"", "", ""}, "", 0, ""},
        {"one station", {"CI"}, "", 0, ""},
        {"blank lines at the end", {"CI", ""}, "1 CI\n2\n\n  \n", 0, ""},
        {"a number out of order", {}, "1 CI\n3 CI\n", 2, "line 2: station number \"3\" where 2 was expected"},
        {"two codes", {}, "1 CI AZ\n", 2, "line 1: more than one network code after station number 1"},
        {"a blank line between stations",
         {},
         "1 CI\n\n2 AZ\n",
         2,
         "line 2: an empty line where a station number and its network were expected"},
        {"no number", {}, "CI\n", 2, "line 1: station number \"CI\" where 1 was expected"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        const std::string text = c.text.empty() ? station_networks_text(c.networks) : c.text;
        t.write("networks.dat", text);
        std::vector<std::string> got;
        // The list is filled through the reference and is compared only when reading succeeded;
        // after a read error its contents mean nothing.
        const run_result r = run_in(t.root(), [&] { got = read_station_networks("networks.dat"); });
        EXPECT_EQ(r.status, c.status) << r.out;
        // The rows that succeed have an empty says, which is found at position 0 of any output, so
        // this check passes for them.
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(got, c.networks);
        }
    }
    // A file that is missing gives status 1, unlike one whose contents cannot be read, which gives
    // 2.
    work_tree t;
    const run_result r = run_in(t.root(), [] { read_station_networks("networks.dat"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("file networks.dat does not exist"), std::string::npos) << r.out;
}

namespace {

// Stations listed with epochs: the epoch that holds an event's origin time
// places the station.  A1 moved at the start of 2015 (a station number for
// each place in use); B2 changed its instrument in 2018 and stayed (one
// number); C3 has two epochs at different places that overlap from 2015 to
// 2020.  Events of 2012 and 2020 are placed; one of 2005 precedes every
// epoch; one of 2016 falls in C3's overlap.  StationXML gives the
// elevations on lines of their own, as pretty-printed files do.
TEST(ImportPicks, StationEpochsPlaceTheStationAtTheEventsTime) {
    struct area_row {
        const char* name;
        double lon, lat;
    };
    const area_row areas[] = {
        {"north-east", 24.1, 38.3},
        {"south-west", -71.2, -30.1},
        {"south-east", 172.6, -43.5},
        {"north-west", -155.3, 19.4},
    };
    // Positions are offsets, so the same table serves all four areas. One entry is one epoch, and
    // a station with several epochs is listed several times under the same code.
    struct epoch {
        const char* code;
        double dlon, dlat;        // degrees from the area's centre
        int elevation;            // m
        const char *start, *end;  // "" open
    };
    const epoch epochs[] = {
        {"A1", 0.10, 0.05, 120, "2010-01-01T00:00:00", "2015-01-01T00:00:00"},
        {"A1", -0.20, 0.15, 340, "2015-01-01T00:00:00", ""},
        {"B2", 0.05, -0.10, -40, "2010-01-01T00:00:00", "2018-03-01T00:00:00"},
        {"B2", 0.05, -0.10, -40, "2018-03-01T00:00:00", ""},
        {"C3", 0.30, 0.30, 10, "2010-01-01T00:00:00", "2020-01-01T00:00:00"},
        {"C3", 0.35, 0.25, 10, "2015-01-01T00:00:00", ""},
    };
    enum class kind { stationxml, fdsn_text };
    // Both formats must lead to the same stations, picks and counts, so everything after the
    // station text is built is shared.
    for (const area_row& ar : areas)
        for (kind k : {kind::stationxml, kind::fdsn_text}) {
            SCOPED_TRACE(std::string(ar.name) + (k == kind::stationxml ? ", StationXML" : ", FDSN text"));
            std::string st;
            // An open end is left out as an attribute in StationXML but stays as an empty last
            // column in FDSN text. Both have to be read as an epoch still running.
            if (k == kind::stationxml) {
                st = "<?xml version=\"1.0\"?>\n<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" "
                     "schemaVersion=\"1.1\">\n<Source>made</Source>\n<Network code=\"XX\">\n";
                for (const epoch& e : epochs)
                    st += std::string("<Station code=\"") + e.code + "\" startDate=\"" + e.start + "\"" +
                          (*e.end ? std::string(" endDate=\"") + e.end + "\"" : "") + ">\n<Latitude>" +
                          fmt("%.5f", ar.lat + e.dlat) + "</Latitude>\n<Longitude>" + fmt("%.5f", ar.lon + e.dlon) +
                          "</Longitude>\n<Elevation>\n    " + std::to_string(e.elevation) + "\n  </Elevation>\n</Station>\n";
                st += "</Network>\n</FDSNStationXML>\n";
            } else {
                st = "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n";
                for (const epoch& e : epochs)
                    st += std::string("XX|") + e.code + "|" + fmt("%.5f", ar.lat + e.dlat) + "|" +
                          fmt("%.5f", ar.lon + e.dlon) + "|" + std::to_string(e.elevation) + "|made|" + e.start + "|" +
                          e.end + "\n";
            }
            // Begins and ends with a blank because it stands between the seconds and the event
            // identifier. With those it completes the 14 values of a header line.
            const std::string hdr = " " + fmt("%.4f", ar.lat) + " " + fmt("%.4f", ar.lon) + " 10.0 2.0 0 0 0 ";
            // The events of 2012 and 2020 keep both picks. The one of 2005 loses both, for want of
            // an epoch, and with them the event. The one of 2016 loses its C3 pick and keeps that
            // of B2. That makes 5 picks imported and 3 left out, and 3 events of 4.
            const std::string picks = "# 2012 5 1 10 0 0.0" + hdr + "1\nA1 3.0 1 P\nB2 4.0 1 P\n" +
                                      "# 2020 5 1 10 0 0.0" + hdr + "2\nA1 3.5 1 P\nB2 4.5 1 S\n" +
                                      "# 2005 5 1 10 0 0.0" + hdr + "3\nA1 3.0 1 P\nB2 4.0 1 P\n" +
                                      "# 2016 5 1 10 0 0.0" + hdr + "4\nC3 2.0 1 P\nB2 4.0 1 P\n";
            work_tree t;
            t.write("in/picks", picks);
            t.write("in/stations", st);
            const run_result r = t.run(
                "import_picks", {"--area", "EPOCH001", "--picks", "../../in/picks", "--stations", "../../in/stations"});
            ASSERT_EQ(r.status, 0) << r.out;
            // The 3 stations in use are A1 at two places and B2 once. C3 is not among them, since
            // its only pick was left out.
            for (const char* l :
                 {"events read: 4, imported: 3, left out: 1", "picks read: 8, imported: 5, left out: 3",
                  "station entries read: 6, stations in use: 3, entries passed over: 0",
                  "2  no epoch of the station in the station file holds the event's time",
                  "1  epochs of the station at different places both hold the event's time", "1  no pick left"})
                EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;

            // One line per station and place in use, in the order of the file:
            // A1 at its first place, A1 at its second, B2.
            const std::vector<station> list = read_station_list(t.path(ini("EPOCH001") + "stat_ft.dat"), true);
            ASSERT_EQ(list.size(), 3u);
            // Both epochs of B2 have the same place, so the first stands for either of them.
            const epoch* placed[] = {&epochs[0], &epochs[1], &epochs[2]};
            for (size_t n = 0; n < 3; ++n) {
                SCOPED_TRACE(n);
                EXPECT_EQ(list[n].code, placed[n]->code + std::string("   "));
                EXPECT_NEAR(list[n].fi, ar.lon + placed[n]->dlon, deg_tol);
                EXPECT_NEAR(list[n].tet, ar.lat + placed[n]->dlat, deg_tol);
                EXPECT_NEAR(list[n].z, -placed[n]->elevation / 1000.0, km_tol);
            }
            const catalogue c = read_catalogue(t.path(ini("EPOCH001") + "rays.dat"), catalogue_mode::full,
                                               static_cast<int>(list.size()));
            ASSERT_EQ(c.events.size(), 3u);
            // A1 is station 1 in 2012 and station 2 in 2020, while B2 is 3 throughout, in its
            // second epoch as well. The third entry is the event of 2016, which moves up because
            // the one of 2005 is left out.
            const std::vector<std::vector<pick>> want = {
                {{1, 1, 3.0f}, {1, 3, 4.0f}}, {{1, 2, 3.5f}, {2, 3, 4.5f}}, {{1, 3, 4.0f}}};
            for (size_t e = 0; e < 3; ++e) {
                SCOPED_TRACE(e);
                ASSERT_EQ(c.events[e].picks.size(), want[e].size());
                for (size_t p = 0; p < want[e].size(); ++p) {
                    EXPECT_EQ(c.events[e].picks[p].ips, want[e][p].ips);
                    EXPECT_EQ(c.events[e].picks[p].ist, want[e][p].ist);
                    // The comparison can be exact because the travel times are multiples of 0.5 s,
                    // which a float holds without rounding.
                    EXPECT_EQ(c.events[e].picks[p].tobs, want[e][p].tobs);
                }
            }
            // An event keeps the identifier from its header. The gap where event 3 was left out
            // remains, so an identifier cannot be taken for a position in the catalogue.
            EXPECT_EQ(read_event_ids(t.path(ini("EPOCH001") + "event_ids.dat")),
                      (std::vector<std::string>{"1", "2", "4"}));
        }
}

}  // namespace
