// The QuakeML reader, the event identifier list and the pieces every
// exchange reader shares: made documents read to the values written into
// them, time texts against day counts worked by hand and the published
// leap seconds, numbers and texts against their rules, and each malformed
// document a read error at its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/quakeml.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

// Limit for comparing times held in one double. It sits a little above that resolution, so
// rounding in a sum passes while an error of one millisecond, a thousand times larger, fails.
constexpr double time_tol = 1e-6;  // s: the double resolution of a present-day time is 0.3 microseconds

// Seconds elapsed since 1970 of a date at midnight, from day counts (365
// days a year, 366 in leap years: 1972, 1976, ..., 2000 a leap year of the
// 400 rule) and the leap seconds inserted before it, which the published
// difference TAI - UTC gives: 10 s at the start of 1972, one more for each.
double midnight(int year, int day_of_year, int tai_minus_utc = 10) {
    // Whole days are summed in integers and turned into a double only at the end, so the expected
    // value picks up no rounding on the way.
    long long days = 0;
    // The loop stops before the year asked for, so a 29 February in that year must already be
    // counted in day_of_year: 1 March 2000 is day 61, not 60.
    for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    // day_of_year counts from 1, hence the minus one. For midnight(2000, 61, 32) the years give
    // 10957 days, plus 60 makes 11017, times 86400 is 951868800, and the 22 leap seconds make it
    // 951868822. The default of 10 adds none.
    return static_cast<double>((days + day_of_year - 1) * 86400LL + tai_minus_utc - 10);
}

// The expected seconds come from midnight() and not from the library, so an error in the reader's
// calendar cannot cancel itself out. Near a leap second they are counted back from the next
// midnight: 23:59:59 on 31 December 2016 lies 2 s before it, because second 60 still follows.
TEST(QuakemlTime, IsoTextsGiveTheSecondsOfTheirDayCounts) {
    // A text is paired with whether it is accepted and, if so, its seconds. In refused rows epoch
    // is a filler that is not compared.
    struct row {
        const char* text;
        bool ok;
        double epoch;
    };
    // TAI - UTC: 32 s through 2000, 37 s since 2017; 35 s in the first half
    // of 2015, 36 s from July 2015 through 2016.
    const row rows[] = {
        {"1970-01-01T00:00:00Z", true, 0.0},
        {"2000-01-01T00:00:00Z", true, midnight(2000, 1, 32)},
        {"2000-03-01T00:00:00Z", true, midnight(2000, 61, 32)},  // 31 + 29 days before March
        {"2024-01-14T14:22:57.074Z", true, midnight(2024, 14, 37) + 14 * 3600 + 22 * 60 + 57.074},
        {"2024-01-14T14:22:57.074", true, midnight(2024, 14, 37) + 14 * 3600 + 22 * 60 + 57.074},  // no zone: UTC
        {"2024-01-14T16:22:57.074+02:00", true, midnight(2024, 14, 37) + 14 * 3600 + 22 * 60 + 57.074},
        {"2024-01-14T09:52:57.074-04:30", true, midnight(2024, 14, 37) + 14 * 3600 + 22 * 60 + 57.074},
        {"1969-12-31T23:59:59.5Z", true, -0.5},
        {"2023-02-29T00:00:00Z", false, 0.0},  // no 29 February in 2023
        {"2024-13-01T00:00:00Z", false, 0.0},
        {"2024-01-14 14:22:57Z", false, 0.0},
        {"2024-01-14T14:22:57.Z", false, 0.0},
        {"2024-01-14T14:22:57ZZ", false, 0.0},
        {"", false, 0.0},
        // Leap seconds: the 61st second of the last minute of 31 December
        // 2016 and of 30 June 2015 (day 181), in UTC and in a zone ahead
        // of it; second 60 of any other minute is no time.
        {"2016-12-31T23:59:60.500Z", true, midnight(2017, 1, 37) - 0.5},
        {"2017-01-01T08:59:60.500+09:00", true, midnight(2017, 1, 37) - 0.5},
        {"2016-12-31T23:59:59.000Z", true, midnight(2017, 1, 37) - 2.0},
        {"2015-06-30T23:59:60Z", true, midnight(2015, 182, 36) - 1.0},
        {"2016-12-31T12:30:60Z", false, 0.0},
        {"2015-12-31T23:59:60Z", false, 0.0},  // the end of 2015 had none
        {"2016-12-31T22:59:60Z", false, 0.0},
        {"2024-06-30T23:59:60Z", false, 0.0},
        {"2016-12-31T23:59:61Z", false, 0.0},
    };
    // The rows share one test body, and a failed ASSERT leaves that body, so the rows after the
    // failing one are not run. A failed EXPECT lets the loop go on.
    for (const row& c : rows) {
        // Names the row in each failure message of this pass; without it a failure would show only
        // the line of the check, which is the same for the whole table.
        SCOPED_TRACE(c.text);
        double t = 0.0;
        ASSERT_EQ(parse_iso_time(c.text, t), c.ok);
        // A refused text is judged by the return value alone; what t holds afterwards is not
        // tested here.
        if (c.ok) {
            EXPECT_NEAR(t, c.epoch, time_tol);
        }
    }
}

// Goes from text to seconds to calendar fields, then back by two routes, epoch_of and
// iso_time_text. Both must land on the time rounded to the millisecond, so that the fields and the
// written text of one time cannot disagree.
TEST(QuakemlTime, CalendarFieldsRoundToTheMillisecondAndCarry) {
    // Holds the fields expected after rounding, which may belong to another minute, day or year
    // than the text. sec can reach 60 and more inside a leap second.
    struct row {
        const char* text;
        int year, month, day, hour, minute;
        double sec;
    };
    // Rounding has to carry through every field: 59.9996 s rounds to 60.000, which on an ordinary
    // 31 December is second 0 of the next year, but at the end of 2016 is second 60 of the same
    // minute. There only 60.9996 carries over into 2017.
    const row rows[] = {
        {"2024-01-14T14:22:57.0744Z", 2024, 1, 14, 14, 22, 57.074},
        {"2024-12-31T23:59:59.9996Z", 2025, 1, 1, 0, 0, 0.0},  // rounds into the next year
        {"1969-12-31T23:59:59.5Z", 1969, 12, 31, 23, 59, 59.5},
        {"2000-02-29T06:07:08.009Z", 2000, 2, 29, 6, 7, 8.009},
        {"2016-12-31T23:59:60.500Z", 2016, 12, 31, 23, 59, 60.5},   // in a leap second
        {"2016-12-31T23:59:59.9996Z", 2016, 12, 31, 23, 59, 60.0},  // rounds into the leap second
        {"2016-12-31T23:59:60.9996Z", 2017, 1, 1, 0, 0, 0.0},       // and out of it
        {"1972-06-30T23:59:60.25Z", 1972, 6, 30, 23, 59, 60.25},    // the first one
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.text);
        double t = 0.0;
        ASSERT_TRUE(parse_iso_time(c.text, t));
        const utc_fields f = utc_of(t);
        EXPECT_EQ(f.year, c.year);
        EXPECT_EQ(f.month, c.month);
        EXPECT_EQ(f.day, c.day);
        EXPECT_EQ(f.hour, c.hour);
        EXPECT_EQ(f.minute, c.minute);
        EXPECT_NEAR(f.sec, c.sec, time_tol);
        // The fields are compared with t rounded to the millisecond, not with t itself: 57.0744 s
        // comes back as 57.074, and the lost 0.0004 s is far more than time_tol. A time in
        // milliseconds near 1.7e12 is small enough for a double to hold its whole part exactly.
        EXPECT_NEAR(epoch_of(f), std::round(t * 1000.0) / 1000.0, time_tol);
        double back = 0.0;
        // The written text is parsed again instead of being compared letter by letter, so this
        // fixes the time it stands for and leaves its exact layout open.
        ASSERT_TRUE(parse_iso_time(iso_time_text(t), back));
        EXPECT_NEAR(back, epoch_of(f), time_tol);
    }
}

// Travel times from the split times are the float of their written
// decimals, where the difference of two doubles near 1.7e9 s is not.
TEST(QuakemlTime, SplitTimesGiveTravelTimesToTheirDecimals) {
    // The expected difference is kept as text so that it can be turned directly into the nearest
    // float, with no arithmetic that could round first.
    struct row {
        const char* origin;
        const char* pick;
        const char* tt;  // the difference as written
    };
    // The second row has a fraction that shrinks from .999 to .123, so a whole-second difference
    // of 4 must combine with -0.876 to give 3.124. The leap second rows need the whole seconds to
    // count the inserted one: from 23:59:59 to 00:00:01 is 3 s.
    const row rows[] = {
        {"2024-01-14T14:22:57.074Z", "2024-01-14T14:23:07.492Z", "10.418"},
        {"2023-12-31T23:59:59.999Z", "2024-01-01T00:00:03.123Z", "3.124"},
        {"2024-06-30T12:00:00.001Z", "2024-06-30T12:00:00.002Z", "0.001"},
        {"2024-06-30T12:00:00.5Z", "2024-06-30T12:01:30.5Z", "90"},
        // Across a leap second the minute has 61 seconds.
        {"2016-12-31T23:59:60.500Z", "2017-01-01T00:00:04.523Z", "5.023"},
        {"2016-12-31T23:59:59.000Z", "2017-01-01T00:00:01.000Z", "3"},
        {"2015-06-30T23:59:58.250Z", "2015-07-01T00:00:00.250Z", "3"},
        {"2016-12-31T23:58:59.000Z", "2016-12-31T23:59:59.000Z", "60"},  // the minute before: 60 s
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.pick);
        long long w0 = 0, w1 = 0;
        double f0 = 0.0, f1 = 0.0;
        ASSERT_TRUE(parse_iso_time(c.origin, w0, f0));
        ASSERT_TRUE(parse_iso_time(c.pick, w1, f1));
        // The large whole seconds are subtracted as integers, which is exact, and only then are
        // the small fractions added. In the first row this is 10 + (0.492 - 0.074) = 10.418.
        // Joining each time into one double first would lose digits before the subtraction.
        const float tt = static_cast<float>(static_cast<double>(w1 - w0) + (f1 - f0));
        // Compared without a tolerance. For the 0.001 s row, floats lie about 1e-10 apart while
        // doubles near 1.7e9 lie about 2.4e-7 apart, so a difference of two joined times would
        // miss the expected float.
        EXPECT_EQ(tt, std::strtof(c.tt, nullptr));
        long long w2 = 0;
        double f2 = 0.0;
        // Checks the way back from calendar fields to split time. The origins have at most three
        // decimals, so rounding to the millisecond changes nothing and the whole seconds must
        // agree exactly, even for 59.999.
        split_time_of(utc_of(w0, f0), w2, f2);
        EXPECT_EQ(w2, w0);
        EXPECT_NEAR(f2, f0, time_tol);
    }
}

// The number reader of the exchange formats: decimals as a whole, in any
// locale; the value that of the decimal text (the nearest double).
TEST(ExchangeText, NumbersAreDecimalAndFinite) {
    struct row {
        const char* text;
        bool ok;
        double value;
    };
    // The accepted rows show how little a number needs: digits on one side of the point are
    // enough, and a sign or exponent may be added. 1e308 still fits a double, whose largest value
    // is about 1.8e308, while 1e309 would become infinite and is refused. Blanks at either end are
    // refused, not skipped.
    const row rows[] = {
        {"12.5", true, 12.5},      {"-0.125", true, -0.125}, {"+3", true, 3.0},
        {".5", true, 0.5},         {"5.", true, 5.0},        {"1e3", true, 1000.0},
        {"-2.5E-2", true, -0.025}, {"1e308", true, 1e308},  // finite: its uses check what follows from it
        {"0x1p3", false, 0.0},     {"0X10", false, 0.0},     {"inf", false, 0.0},
        {"-Infinity", false, 0.0}, {"nan", false, 0.0},      {"1e309", false, 0.0},
        {"-1e999", false, 0.0},    {"12,5", false, 0.0},     {" 12.5", false, 0.0},
        {"12.5 ", false, 0.0},     {"1d3", false, 0.0},      {"", false, 0.0},
        {"-", false, 0.0},         {".", false, 0.0},        {"e5", false, 0.0},
        {"1e", false, 0.0},        {"1e+", false, 0.0},      {"++1", false, 0.0},
        {"1.2.3", false, 0.0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.text);
        // A start value that no row expects, so that a write to v by a refused text shows up
        // below.
        double v = -7.0;
        ASSERT_EQ(parse_exchange_number(c.text, v), c.ok);
        // Exact equality holds the reader to the nearest double, since the compiler turns the same
        // decimals in the table into that value.
        EXPECT_EQ(v, c.ok ? c.value : -7.0);  // unchanged when refused
    }
}

// Texts that XML and the identifier lists can hold: valid UTF-8 (no
// overlong form, no surrogate, nothing above U+10FFFF), no control
// character but tab and line ends, and identifiers without blanks.
TEST(ExchangeText, TextAndIdentifierFaults) {
    // The text is a std::string because one row contains a NUL, at which a plain C string would
    // end; that row passes its length of 3 for the same reason.
    struct row {
        const char* what;
        std::string text;
        const char* text_says;        // "" valid
        const char* identifier_says;  // "" valid
    };
    // Byte positions count from 1 and point at the start of a faulty sequence, not at the byte
    // where it breaks: "ab" followed by a cut-off character is reported at byte 3. A blank or an
    // empty string is a fault for identifiers only, as text both are valid.
    const row rows[] = {
        {"ASCII", "smi:a/b", "", ""},
        {"two, three and four byte characters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8C\x8B", "", ""},
        {"a blank", "a b", "", "it holds a blank at byte 2"},
        {"a tab", "a\tb", "", "it holds a blank at byte 2"},
        {"empty", "", "", "it is empty"},
        {"U+0001", std::string("a\x01", 2), "control character U+0001 at byte 2", "control character U+0001"},
        {"NUL", std::string("ab\0", 3), "control character U+0000 at byte 3", "control character U+0000"},
        {"DEL", "a\x7F", "control character U+007F at byte 2", "control character U+007F"},
        {"a lone continuation byte", "a\x80", "invalid UTF-8 at byte 2", "invalid UTF-8"},
        {"an overlong slash", "\xC0\xAF", "invalid UTF-8 at byte 1", "invalid UTF-8"},
        {"a surrogate", "\xED\xA0\x80", "invalid UTF-8 at byte 1", "invalid UTF-8"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "invalid UTF-8 at byte 1", "invalid UTF-8"},
        {"cut short", "ab\xE2\x82", "invalid UTF-8 at byte 3", "invalid UTF-8"},
        {"U+FFFF", "\xEF\xBF\xBF", "the non-character U+FFFE or U+FFFF at byte 1", "non-character"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_fault(c.text), c.text_says);
        const std::string id = identifier_fault(c.text);
        // The valid case needs its own exact comparison, because a search for an empty string
        // succeeds in any message and would let every fault pass.
        if (*c.identifier_says == 0) {
            EXPECT_EQ(id, "");
        } else {
            // Only a part of the message is asked for here, while text_fault above must match in
            // full.
            EXPECT_NE(id.find(c.identifier_says), std::string::npos) << id;
        }
    }
}

// A document of two events: the first with a namespace prefix on every
// element, its preferred origin and magnitude the second of each, a pick
// named by an arrival; the second without origin and magnitude.
const std::string two_events = R"(<?xml version="1.0" encoding="UTF-8"?>
<q:quakeml xmlns:q="http://quakeml.org/xmlns/quakeml/1.2">
  <q:eventParameters publicID="smi:test/ep">
    <q:event publicID="smi:test/ev/1">
      <q:preferredOriginID>smi:test/or/1b</q:preferredOriginID>
      <q:preferredMagnitudeID>smi:test/mag/1b</q:preferredMagnitudeID>
      <q:origin publicID="smi:test/or/1a">
        <q:time><q:value>2024-01-14T14:22:50Z</q:value></q:time>
        <q:latitude><q:value>0</q:value></q:latitude>
        <q:longitude><q:value>0</q:value></q:longitude>
      </q:origin>
      <q:origin publicID="smi:test/or/1b">
        <q:time><q:value>2024-01-14T14:22:57.074Z</q:value></q:time>
        <q:latitude><q:value>-33.25</q:value></q:latitude>
        <q:longitude><q:value>-70.5</q:value></q:longitude>
        <q:depth><q:value>-1500</q:value></q:depth>
        <q:arrival publicID="smi:test/arr/1">
          <q:pickID>smi:test/pick/1</q:pickID>
          <q:phase>Pg</q:phase>
          <q:timeResidual>-0.125</q:timeResidual>
          <q:timeWeight>0.5</q:timeWeight>
        </q:arrival>
      </q:origin>
      <q:magnitude publicID="smi:test/mag/1a"><q:mag><q:value>1.0</q:value></q:mag></q:magnitude>
      <q:magnitude publicID="smi:test/mag/1b"><q:mag><q:value>2.7</q:value></q:mag><q:type>ML</q:type></q:magnitude>
      <q:pick publicID="smi:test/pick/1">
        <q:time><q:value>2024-01-14T14:23:01.500Z</q:value></q:time>
        <q:waveformID networkCode="XX" stationCode="ST01" locationCode="00" channelCode="HHZ"/>
        <q:phaseHint>P</q:phaseHint>
      </q:pick>
    </q:event>
    <event publicID="smi:test/ev/2">
      <pick publicID="smi:test/pick/2">
        <time><value>2024-01-15T00:00:00Z</value></time>
        <waveformID stationCode="ST02"/>
      </pick>
    </event>
  </q:eventParameters>
</q:quakeml>
)";

// The two origins and the two magnitudes differ in their values, so taking the first of each
// instead of the preferred one would give latitude 0 and magnitude 1.0 and fail here.
TEST(QuakemlReader, ReadsThePreferredOriginAndMagnitudeAndThePicks) {
    const quakeml_catalogue c = read_quakeml_text("made.xml", two_events);
    // Must stop the test when it fails, since the lines below index into the events; the size
    // checks on arrivals and picks do the same for theirs.
    ASSERT_EQ(c.events.size(), 2u);
    const quakeml_event& e = c.events[0];
    EXPECT_EQ(e.public_id, "smi:test/ev/1");
    EXPECT_EQ(e.line, 4);
    ASSERT_TRUE(e.has_origin);
    EXPECT_EQ(e.origin.public_id, "smi:test/or/1b");
    double t0 = 0.0;
    ASSERT_TRUE(parse_iso_time("2024-01-14T14:22:57.074Z", t0));
    EXPECT_NEAR(e.origin.time, t0, time_tol);
    // Compared exactly: -33.25 and -70.5 have exact binary forms, and the other decimals are
    // rounded in the same way here and in the reader.
    EXPECT_EQ(e.origin.latitude, -33.25);
    EXPECT_EQ(e.origin.longitude, -70.5);
    ASSERT_TRUE(e.origin.has_depth);
    // The sign is kept as written; a negative depth is neither refused nor made positive.
    EXPECT_EQ(e.origin.depth, -1500.0);
    ASSERT_EQ(e.origin.arrivals.size(), 1u);
    EXPECT_EQ(e.origin.arrivals[0].pick_id, "smi:test/pick/1");
    EXPECT_EQ(e.origin.arrivals[0].phase, "Pg");
    EXPECT_TRUE(e.origin.arrivals[0].has_time_residual);
    EXPECT_EQ(e.origin.arrivals[0].time_residual, -0.125);
    EXPECT_EQ(e.origin.arrivals[0].time_weight, 0.5);
    ASSERT_TRUE(e.has_magnitude);
    EXPECT_EQ(e.magnitude, 2.7);
    EXPECT_EQ(e.magnitude_type, "ML");
    ASSERT_EQ(e.picks.size(), 1u);
    const quakeml_pick& p = e.picks[0];
    EXPECT_EQ(p.public_id, "smi:test/pick/1");
    // From 57.074 s to 1.500 s of the next minute is 4.426 s. The tolerance is needed because both
    // times were rounded to a double before this subtraction.
    EXPECT_NEAR(p.time - t0, 4.426, time_tol);
    EXPECT_EQ(p.network, "XX");
    EXPECT_EQ(p.station, "ST01");
    EXPECT_EQ(p.location, "00");
    EXPECT_EQ(p.channel, "HHZ");
    EXPECT_EQ(p.phase_hint, "P");
    EXPECT_EQ(p.line, 26);

    // The elements of this event carry no namespace prefix, so reading it also shows that names
    // are matched with or without one. What the document leaves out is reported by the flags or as
    // empty strings, not as an error.
    const quakeml_event& e2 = c.events[1];
    EXPECT_FALSE(e2.has_origin);
    EXPECT_FALSE(e2.has_magnitude);
    ASSERT_EQ(e2.picks.size(), 1u);
    EXPECT_EQ(e2.picks[0].network, "");
    EXPECT_EQ(e2.picks[0].phase_hint, "");
}

// The lines of a text that ends with a line end.
long lines_in(const std::string& text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

// The mark stands before the XML declaration, which is a read error anywhere but at the very
// beginning, so it must be taken off before that rule is applied. It must not move the line
// numbers either.
TEST(QuakemlReader, AByteOrderMarkIsPassedOverAndLinesStay) {
    const quakeml_catalogue plain = read_quakeml_text("made.xml", two_events);
    const quakeml_catalogue marked = read_quakeml_text("made.xml", "\xEF\xBB\xBF" + two_events);
    // Equal sizes are required first because the loop uses one index for both catalogues.
    ASSERT_EQ(marked.events.size(), plain.events.size());
    for (size_t i = 0; i < plain.events.size(); ++i) {
        EXPECT_EQ(marked.events[i].public_id, plain.events[i].public_id);
        EXPECT_EQ(marked.events[i].line, plain.events[i].line);
        EXPECT_EQ(marked.events[i].origin.time, plain.events[i].origin.time);
        ASSERT_EQ(marked.events[i].picks.size(), plain.events[i].picks.size());
    }
}

// Replaces the first occurrence of from in text by to.
std::string with(std::string text, const std::string& from, const std::string& to) {
    // The text was passed by value, so the edit changes a copy and two_events stays whole for the
    // other rows.
    const size_t at = text.find(from);
    // Without this check a pattern that no longer occurs would hand back the unbroken document,
    // and the row would then fail for a misleading reason. It is an EXPECT because the ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_NE(at, std::string::npos) << from;
    // The guard is needed because replace throws std::out_of_range when given npos.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each row breaks two_events in one place, or builds a faulty document of its own, and expects the
// reader to end with a program_end that names the file, the line and the fault.
TEST(QuakemlReader, MalformedDocumentsAreReadErrorsAtTheirLine) {
    // A line of 0 means that the line is not checked. says is a part of the message, not the whole
    // of it.
    struct row {
        const char* what;
        std::string text;
        long line;
        const char* says;
    };
    const row rows[] = {
        {"unclosed element", with(two_events, "</q:origin>\n      <q:origin", "\n      <q:origin"), 0,
         "not well-formed XML"},
        {"another root", "<?xml version=\"1.0\"?>\n<FDSNStationXML/>\n", 2, "where <quakeml> was expected"},
        {"origin time not a date-time", with(two_events, "2024-01-14T14:22:57.074Z", "2024-01-14 14:22"), 13,
         "is not a date-time"},
        {"latitude not a number", with(two_events, "-33.25", "-33,25"), 14, "\"-33,25\" is not a number"},
        {"origin without longitude", with(two_events, "<q:longitude><q:value>-70.5</q:value></q:longitude>", ""), 12,
         "<origin> without <longitude>"},
        {"latitude out of range", with(two_events, "-33.25", "-93.25"), 12, "latitude outside -90..90"},
        {"pick without time", with(two_events, "<time><value>2024-01-15T00:00:00Z</value></time>", ""), 33,
         "<pick> without <time>"},
        {"pick without waveformID", with(two_events, "<waveformID stationCode=\"ST02\"/>", ""), 33,
         "<pick> without <waveformID>"},
        {"waveformID without station", with(two_events, "stationCode=\"ST02\"", ""), 35,
         "<waveformID> without stationCode"},
        {"arrival without phase", with(two_events, "<q:phase>Pg</q:phase>", ""), 17, "<arrival> without <phase>"},
        {"event without publicID", with(two_events, "<event publicID=\"smi:test/ev/2\">", "<event>"), 32,
         "<event> without publicID"},
        {"preferred origin missing",
         with(two_events, "smi:test/or/1b</q:preferredOriginID>", "smi:test/or/9</q:preferredOriginID>"), 5,
         "names no origin of the event"},
        {"preferred magnitude missing",
         with(two_events, "smi:test/mag/1b</q:preferredMagnitudeID>", "x</q:preferredMagnitudeID>"), 6,
         "names no magnitude of the event"},
        {"magnitude not a number", with(two_events, "<q:value>2.7</q:value>", "<q:value>M2.7</q:value>"), 25,
         "is not a number"},
        // Not one well-formed document.
        {"two documents in one file", two_events + two_events, lines_in(two_events) + 1,
         "not well-formed XML: an XML declaration that does not stand at the very beginning"},
        {"a second root element", with(two_events, "</q:quakeml>\n", "</q:quakeml>\n<q:quakeml/>\n"),
         lines_in(two_events) + 1, "not well-formed XML: a second root element <q:quakeml>"},
        {"text after the root element", two_events + "trailing\n", lines_in(two_events),
         "not well-formed XML: text outside the root element"},
        {"bare & in an attribute", with(two_events, "smi:test/ev/2", "smi:test/ev/2&x"), 32,
         "not well-formed XML: in the attribute publicID: a bare \"&\""},
        {"bare < in an attribute", with(two_events, "smi:test/ev/2", "smi:test/ev/<2"), 32,
         "not well-formed XML: in the attribute publicID: a bare \"<\""},
        {"undefined entity", with(two_events, "<q:type>ML</q:type>", "<q:type>&ML;</q:type>"), 25,
         "not well-formed XML: the entity reference &ML; is none of"},
        {"reference to no character", with(two_events, "<q:type>ML</q:type>", "<q:type>M&#0;L</q:type>"), 25,
         "not well-formed XML: the character reference &#0; is not a character of XML"},
        {"an attribute given twice", with(two_events, "stationCode=\"ST02\"", "stationCode=\"ST02\" stationCode=\"X\""),
         35, "not well-formed XML: the attribute stationCode given twice"},
        {"control character in text", with(two_events, "<q:type>ML</q:type>", "<q:type>M\x01L</q:type>"), 25,
         "not well-formed XML: control character U+0001"},
        {"invalid UTF-8 in an identifier", with(two_events, "smi:test/ev/2", "smi:test/ev/\xC3\x28"), 32,
         "not well-formed XML: in the attribute publicID: invalid UTF-8"},
        {"\"--\" in a comment", with(two_events, "<q:eventParameters", "<!-- a -- b -->\n  <q:eventParameters"), 3,
         "not well-formed XML: \"--\" within a comment"},
        // Identifiers: a blank, and one element each of an identifier given twice.
        {"blank in an event identifier", with(two_events, "smi:test/ev/2", "smi:test/ev 2"), 32,
         "the publicID of <event> is no identifier: it holds a blank at byte 12"},
        {"event identifier given twice", with(two_events, "smi:test/ev/2", "smi:test/ev/1"), 32,
         "the publicID \"smi:test/ev/1\" of <event> was given at line 4 already"},
        {"pick identifier given twice", with(two_events, "smi:test/pick/2", "smi:test/pick/1"), 33,
         "the publicID \"smi:test/pick/1\" of <pick> was given at line 26 already"},
        {"origin identifier given twice", with(two_events, "smi:test/or/1a", "smi:test/or/1b"), 12,
         "the publicID \"smi:test/or/1b\" of <origin> was given at line 7 already"},
        // Numbers: decimal and finite only.
        {"hexadecimal latitude", with(two_events, "-33.25", "-0x21.4p0"), 14, "\"-0x21.4p0\" is not a number"},
        {"latitude inf", with(two_events, "-33.25", "-inf"), 14, "\"-inf\" is not a number"},
        {"latitude beyond double", with(two_events, "-33.25", "-1e999"), 14, "\"-1e999\" is not a number"},
        {"decimal comma", with(two_events, "-70.5", "-70,5"), 15, "\"-70,5\" is not a number"},
        {"blank inside a number", with(two_events, "-70.5", "-70 .5"), 15, "\"-70 .5\" is not a number"},
        // Second 60 only where a leap second was inserted.
        {"second 60 on an ordinary day", with(two_events, "2024-01-14T14:22:57.074Z", "2024-01-14T12:30:60Z"), 13,
         "time \"2024-01-14T12:30:60Z\" has second 60 where no leap second was inserted"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        try {
            // The result is dropped, as only the exception matters. The name made.xml is what the
            // message must repeat as the file.
            read_quakeml_text("made.xml", c.text);
            // Reached only when the reader accepts the document; without it such a row would pass
            // unnoticed.
            ADD_FAILURE() << "no read error";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_read_error);
            const std::string msg = e.what();
            EXPECT_NE(msg.find("read error in file made.xml"), std::string::npos) << msg;
            if (c.line > 0) {
                EXPECT_NE(msg.find(", line " + std::to_string(c.line) + ":"), std::string::npos) << msg;
            }
            EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
        }
    }
}

// First writes a list and reads it back unchanged, then feeds faulty lists through a file and
// checks the status, the line and the words of each read error.
TEST(EventIds, WrittenListReadsBackAndFaultsAreNamedAtTheirLine) {
    work_tree t;
    // The last identifier consists of digits alone, so the reader has to tell it from the event
    // number in front of it by its position.
    const std::vector<std::string> ids = {"smi:test/ev/1", "quakeml:xx.org/event/20240114_0001", "1187"};
    t.write("ids.dat", event_ids_text(ids));
    EXPECT_EQ(read_event_ids(t.path("ids.dat")), ids);
    // Empty lines and lines of blanks are accepted after the last event; the table below shows
    // that one between two events is an error.
    t.write("ids_blank_end.dat", event_ids_text(ids) + "\n  \n");
    EXPECT_EQ(read_event_ids(t.path("ids_blank_end.dat")), ids);

    struct row {
        const char* what;
        std::string text;
        long line;
        const char* says;
    };
    const row rows[] = {
        {"number out of order", "1 a\n3 b\n", 2, "event number \"3\" where 2 was expected"},
        {"no identifier", "1 a\n2\n", 2, "event 2 without an identifier"},
        {"two identifiers", "1 a b\n", 1, "more than one identifier"},
        {"blank line between", "1 a\n\n2 b\n", 2, "an empty line"},
        {"control character in an identifier", "1 a\n2 smi:x/\x02y\n", 2,
         "the identifier of event 2 is no identifier: control character U+0002"},
        {"invalid UTF-8 in an identifier", "1 a\n2 b\xFF\n", 2,
         "the identifier of event 2 is no identifier: invalid UTF-8 at byte 2"},
        {"an identifier given twice", "1 smi:x/1\n2 smi:x/2\n3 smi:x/1\n", 3,
         "the identifier smi:x/1 of event 3 was given at line 1 already"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        // Each row writes its list under the same name, so the reader must find the content of
        // this row and not that of the one before.
        t.write("bad.dat", c.text);
        try {
            read_event_ids(t.path("bad.dat"));
            ADD_FAILURE() << "no read error";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_read_error);
            const std::string msg = e.what();
            EXPECT_NE(msg.find(", line " + std::to_string(c.line) + ":"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
        }
    }
}

}  // namespace
