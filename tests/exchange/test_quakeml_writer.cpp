// The QuakeML writer: catalogues written and read back through the reader
// of import_picks give the records they were made from, to the written
// precision; catalogues that would give a file that is not valid QuakeML
// are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/quakeml.hpp"
#include "exchange/quakeml_writer.hpp"
#include "io/program_end.hpp"

namespace {

constexpr double time_tol = 0.0005 + 1e-6;       // s: times are written to the millisecond
constexpr double residual_tol = 0.00005 + 1e-9;  // s: residuals to 0.1 ms
constexpr double depth_tol = 0.0005;             // m: depths to the millimetre
constexpr double magnitude_tol = 0.0005;         // magnitudes to 0.001

quakeml_event make_event(const std::string& id, double t, double lat, double lon, double depth_m, bool with_mag) {
    quakeml_event e;
    e.public_id = id;
    e.has_origin = true;
    e.origin.public_id = id + "/origin";
    e.origin.time = t;
    e.origin.latitude = double(static_cast<float>(lat));
    e.origin.longitude = double(static_cast<float>(lon));
    e.origin.has_depth = true;
    e.origin.depth = depth_m;
    e.has_magnitude = with_mag;
    e.magnitude = 3.14159;
    e.magnitude_type = with_mag ? "ML" : "";
    for (int k = 0; k < 3; ++k) {
        quakeml_pick p;
        p.public_id = id + "/pick/" + std::to_string(k + 1);
        p.time = t + 1.23456 * (k + 1);
        p.network = k == 0 ? "XX" : "";
        p.station = "ST" + std::to_string(k);
        p.location = k == 2 ? "00" : "";
        p.channel = k == 2 ? "HHZ" : "";
        p.phase_hint = k == 1 ? "S" : "P";
        quakeml_arrival a;
        a.pick_id = p.public_id;
        a.phase = p.phase_hint;
        a.has_time_residual = k != 0;
        a.time_residual = -0.012345 * (k + 1);
        e.origin.arrivals.push_back(a);
        e.picks.push_back(p);
    }
    return e;
}

}  // namespace

// Rows by hard case: every hemisphere and the 180th meridian, a depth above
// sea level, an event without magnitude, times on both sides of 1970 and
// across a leap day.
TEST(QuakemlWriter, WrittenCataloguesReadBack) {
    struct row {
        const char* name;
        double time, lat, lon, depth_m;
        bool with_mag;
    };
    const row rows[] = {
        {"north-east", 1709208000.5004, 38.2, 27.5, 12345.678, true},
        {"south-west, above sea level", 1709251199.9996, -33.45, -70.66, -1500.0, true},
        {"north-west, no magnitude", 86399.999, 47.6, -122.3, 0.0, false},
        {"south-east at the 180th meridian", -86400.25, -41.3, 179.99, 600000.0, true},
    };
    quakeml_catalogue c;
    for (const row& r : rows)
        c.events.push_back(make_event("smi:local/T/" + std::to_string(c.events.size()), r.time, r.lat, r.lon, r.depth_m,
                                      r.with_mag));
    quakeml_write_info info{"smi:local/T/events", "smi:local/method", "tester", "9.9", {"a comment", "", "", ""}};
    const quakeml_catalogue back = read_quakeml_text("written.xml", quakeml_text(c, info));
    ASSERT_EQ(back.events.size(), c.events.size());
    for (size_t i = 0; i < c.events.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const quakeml_event& w = c.events[i];
        const quakeml_event& r = back.events[i];
        EXPECT_EQ(r.public_id, w.public_id);
        ASSERT_TRUE(r.has_origin);
        EXPECT_EQ(r.origin.public_id, w.origin.public_id);
        EXPECT_NEAR(r.origin.time, w.origin.time, time_tol);
        EXPECT_EQ(static_cast<float>(r.origin.latitude), static_cast<float>(w.origin.latitude));
        EXPECT_EQ(static_cast<float>(r.origin.longitude), static_cast<float>(w.origin.longitude));
        ASSERT_TRUE(r.origin.has_depth);
        EXPECT_NEAR(r.origin.depth, w.origin.depth, depth_tol);
        EXPECT_EQ(r.has_magnitude, w.has_magnitude);
        if (w.has_magnitude) {
            EXPECT_NEAR(r.magnitude, w.magnitude, magnitude_tol);
            EXPECT_EQ(r.magnitude_type, "ML");
        }
        ASSERT_EQ(r.picks.size(), w.picks.size());
        ASSERT_EQ(r.origin.arrivals.size(), w.origin.arrivals.size());
        for (size_t k = 0; k < w.picks.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(r.picks[k].public_id, w.picks[k].public_id);
            EXPECT_NEAR(r.picks[k].time, w.picks[k].time, time_tol);
            EXPECT_EQ(r.picks[k].network, w.picks[k].network);
            EXPECT_EQ(r.picks[k].station, w.picks[k].station);
            EXPECT_EQ(r.picks[k].location, w.picks[k].location);
            EXPECT_EQ(r.picks[k].channel, w.picks[k].channel);
            EXPECT_EQ(r.picks[k].phase_hint, w.picks[k].phase_hint);
            const quakeml_arrival& a = r.origin.arrivals[k];
            EXPECT_EQ(a.pick_id, w.origin.arrivals[k].pick_id);
            EXPECT_EQ(a.phase, w.origin.arrivals[k].phase);
            EXPECT_EQ(a.has_time_residual, w.origin.arrivals[k].has_time_residual);
            if (a.has_time_residual) {
                EXPECT_NEAR(a.time_residual, w.origin.arrivals[k].time_residual, residual_tol);
            }
        }
    }
}

// A catalogue that would not give a well-formed, valid QuakeML 1.2 file is
// refused before any text is made; each fault a row.
TEST(QuakemlWriter, CataloguesThatWouldGiveInvalidQuakemlAreRefused) {
    const quakeml_write_info info{"smi:local/T/events", "smi:local/method", "tester", "9.9", {}};
    struct row {
        const char* name;
        void (*spoil)(quakeml_catalogue&, quakeml_write_info&);
        const char* says;
    };
    const row rows[] = {
        {"control character in an event identifier",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[1].public_id = "smi:local/T/e\x01"; },
         "event 2: publicID \"smi:local/T/e\\x01\" is not a QuakeML resource identifier"},
        {"invalid UTF-8 in a comment",
         [](quakeml_catalogue&, quakeml_write_info& i) {
             i.event_comments = {"ok", "source event: \xC3\x28"};
         },
         "event 2: comment \"source event: \\xC3(\" cannot stand in XML: invalid UTF-8 at byte 15"},
        {"control character in a station code",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[0].picks[1].station = "ST\x1b"; },
         "event 1: waveform code or phase hint \"ST\\x1B\" cannot stand in XML: control character U+001B"},
        {"an event identifier given twice",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[1].public_id = c.events[0].public_id; },
         "event 2: publicID \"smi:local/T/0\" is given to a second element"},
        {"a pick identifier given twice",
         [](quakeml_catalogue& c, quakeml_write_info&) {
             c.events[0].picks[2].public_id = c.events[0].picks[0].public_id;
         },
         "event 1: pick publicID \"smi:local/T/0/pick/1\" is given to a second element"},
        {"an identifier without resource",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[0].public_id = "smi:local"; },
         "event 1: publicID \"smi:local\" is not a QuakeML resource identifier"},
        {"an authority of two characters",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[0].public_id = "smi:ab/x"; },
         "event 1: publicID \"smi:ab/x\" is not a QuakeML resource identifier"},
        {"a blank in an identifier",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[0].origin.public_id = "smi:local/T/o 1"; },
         "event 1: origin publicID \"smi:local/T/o 1\" is not a QuakeML resource identifier"},
        {"an arrival naming no resource identifier",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[0].origin.arrivals[0].pick_id = "p1"; },
         "event 1: arrival pickID \"p1\" is not a QuakeML resource identifier"},
        {"a latitude that is not a number",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[1].origin.latitude = std::nan(""); },
         "event 2: latitude is not a finite number"},
        {"an infinite pick time",
         [](quakeml_catalogue& c, quakeml_write_info&) { c.events[1].picks[0].time = HUGE_VAL; },
         "event 2: pick time is not a finite number"},
        {"the parameters' identifier", [](quakeml_catalogue&, quakeml_write_info& i) { i.parameters_id = "events"; },
         "the event parameters: publicID \"events\" is not a QuakeML resource identifier"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        quakeml_catalogue c;
        for (int k = 0; k < 2; ++k)
            c.events.push_back(make_event("smi:local/T/" + std::to_string(k), 1.7e9 + k, -20.0, -60.0, 5000.0, true));
        quakeml_write_info i = info;
        // The catalogue as made is written; the spoiled one is refused.
        EXPECT_NO_THROW(quakeml_text(c, i));
        r.spoil(c, i);
        try {
            quakeml_text(c, i);
            ADD_FAILURE() << "written";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_stop);
            const std::string msg = e.what();
            EXPECT_NE(msg.find(" QuakeML not written: " + std::string(r.says)), std::string::npos) << msg;
        }
    }
}

TEST(QuakemlWriter, ResourceIdentifiersOfTheSchemaPattern) {
    struct row {
        const char* id;
        bool ok;
    };
    const row rows[] = {
        {"smi:local/AREA0001/MODEL_01/event/1", true},
        {"quakeml:eu.emsc/event/20240114_0001", true},
        {"smi:org.gfz-potsdam.de/geofon/gfz2024abcd", true},
        {"smi:abc/x", true},
        {"smi:a_b/r?x=1&y=2;z#w", true},
        {"smi:ab/x", false},    // an authority of at least three characters
        {"smi:-ab/x", false},   // beginning with a letter or digit
        {"smi:abc/", false},    // a resource of at least one character
        {"smi:abc/+x", false},  // not beginning with "+"
        {"smi:abc", false},
        {"abc/x", false},
        {"SMI:abc/x", false},
        {"smi:abc/x y", false},
        {"smi:abc/x\ty", false},
        {"smi:abc/\xC3\xA9", false},  // outside the ASCII characters written
        {"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(quakeml_resource_id(r.id), r.ok);
    }
}

// Pick times written as a date line's origin time plus a travel time: the
// last minute of a day that ended with a leap second has 61 seconds, so the
// written pick is the time that passed after the origin.
TEST(QuakemlWriter, TimesWrittenAcrossALeapSecond) {
    struct row {
        utc_fields origin;  // as a date line holds it
        double tt;          // s
        const char* pick;   // the pick time written
    };
    const row rows[] = {
        {{2016, 12, 31, 23, 59, 60.5}, 5.023, "2017-01-01T00:00:04.523Z"},
        {{2016, 12, 31, 23, 59, 58.5}, 1.75, "2016-12-31T23:59:60.250Z"},
        {{2016, 12, 31, 23, 59, 58.5}, 3.0, "2017-01-01T00:00:00.500Z"},
        {{2015, 6, 30, 23, 59, 30.0}, 45.0, "2015-07-01T00:00:14.000Z"},
        {{2024, 6, 30, 23, 59, 30.0}, 45.0, "2024-07-01T00:00:15.000Z"},  // no leap second in 2024
        {{2016, 12, 31, 23, 58, 75.0}, 0.0, "2016-12-31T23:59:15.000Z"},  // seconds past the minute carry over
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.pick);
        const double pick = epoch_of(c.origin) + c.tt;
        EXPECT_EQ(iso_time_text(pick), c.pick);
        double back = 0.0;
        ASSERT_TRUE(parse_iso_time(c.pick, back));
        EXPECT_NEAR(back - epoch_of(c.origin), c.tt, 1e-6);
    }
}
