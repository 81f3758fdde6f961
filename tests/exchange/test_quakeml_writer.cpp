// The QuakeML writer: catalogues written and read back through the reader
// of import_picks give the records they were made from, to the written
// precision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/quakeml.hpp"
#include "exchange/quakeml_writer.hpp"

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
