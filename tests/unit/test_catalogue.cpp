/*
 * Checks the fixed-column date line, the event catalogue and the station list by reading text
 * built in the tests and comparing the values, the exit status and the messages. Most tests are
 * tables: a loop runs the code on one row at a time, under a trace that names the row in a
 * failure. Catalogue readings go through run_in, which turns an early end of the program into a
 * status and captured output; the test of absurd station positions catches program_end itself.
 * Round trips hand the text of a writer to its reader and compare floats exactly, so the writers
 * must print enough digits to restore the same float.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <random>

#include "catalogue/catalogue.hpp"
#include "io/program_end.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

// Result of one reading. When the reading ends early, cat is never assigned and stays as
// constructed, so r.status has to be checked before cat is used.
struct read_outcome {
    run_result r;
    catalogue cat;
};

// Reads a catalogue given as text, with the console captured.
read_outcome read_text(const std::string& text, catalogue_mode mode, int nst) {
    // The lambda below fills o.cat by reference while run_in returns the status and the output, so
    // one object carries both out of the captured run.
    read_outcome o;
    // The path passed to from_text names the text in messages. The tables of expected output quote
    // ../inidata/rays.dat and its last part, so a change of this name breaks them.
    o.r = run_in(std::filesystem::temp_directory_path().string(),
                 [&] { o.cat = read_catalogue(text_file::from_text("../inidata/rays.dat", text), mode, nst); });
    return o;
}

// Replaces the first occurrence of from, which must be present: when find returns npos, replace
// throws std::out_of_range. A test text that no longer holds the searched piece therefore fails
// the test instead of being used unaltered.
std::string replace_once(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

// Compares whole lines, so a longer line that merely contains the message is not counted. The
// wanted text must come without blanks at its ends, or it can never equal a trimmed line.
int count_lines(const std::string& out, const std::string& trimmed) {
    int n = 0;
    for (const std::string& l : trimmed_lines(out))
        if (l == trimmed) ++n;
    return n;
}

// The float that a decimal text reads as.
float dec(const char* s) {
    // Stays 0 when from_chars finds no number. Reading straight into a float rounds once, to the
    // nearest float, and does not depend on the locale, which is what makes exact comparison with
    // the parsed fields possible.
    float v = 0.0f;
    std::from_chars(s, s + std::char_traits<char>::length(s), v);
    return v;
}

// The fields are 5, 3, 3, 3, 3, 7 and 4 characters wide, 28 in all. The glued row shows it: "
// 9999", four times " 99", then "100.000" and "10.0" with no blank between them.
TEST(DateLine, FixedColumns) {
    // ok is the expected return value. The numbers after it are compared when ok is true; refused
    // rows fill them with zeros that are not looked at.
    struct row {
        const char* name;
        const char* line;
        bool ok;
        int year, month, day, hour, minute;
        float sec, mag;
    };
    // A field without a point gets its decimals from its position: "  45230" is 45230 / 1000 =
    // 45.23 and "   5" as a magnitude is 0.5. Header lines fail on the cut of the columns: " 123
    // 45 10 0" splits into " 123 ", "45 ", "10 " and "0", which leaves the minute blank, and " 30
    // 41 12 0" starts with " 30 4", a blank inside the year.
    const row rows[] = {
        {"right-aligned fields with points", " 2010  1 15 10 23 45.230 3.5", true, 2010, 1, 15, 10, 23, dec("45.23"),
         dec("3.5")},
        {"seconds without a point: 3 implied decimals", " 2010  1 15 10 23  45230 3.5", true, 2010, 1, 15, 10, 23,
         dec("45.23"), dec("3.5")},
        {"magnitude without a point: 1 implied decimal", " 2010  1 15 10 23 45.230  35", true, 2010, 1, 15, 10, 23,
         dec("45.23"), dec("3.5")},
        {"fewer digits than implied decimals", " 2010  1 15 10 23      5   5", true, 2010, 1, 15, 10, 23, dec("0.005"),
         dec("0.5")},
        {"a blank magnitude is 0, a short line is padded", " 2010  1 15 10 23 45.230", true, 2010, 1, 15, 10, 23,
         dec("45.23"), 0.0f},
        {"blanks after column 28", " 2010  1 15 10 23 45.230 3.5   ", true, 2010, 1, 15, 10, 23, dec("45.23"),
         dec("3.5")},
        {"left-aligned fields", "2010 1  15 10 23 45.23  3.5 ", true, 2010, 1, 15, 10, 23, dec("45.23"), dec("3.5")},
        {"full fields glued", " 9999 99 99 99 99100.00010.0", true, 9999, 99, 99, 99, 99, 100.0f, 10.0f},
        {"signed fields within range", " 2010 -1 15 10 23-45.230-3.5", true, 2010, -1, 15, 10, 23, dec("-45.23"),
         dec("-3.5")},
        {"blanks inside a field", "2 010  1 15 10 234 5.2 33. 5", false, 0, 0, 0, 0, 0, 0, 0},
        {"a blank date field", " 2010  1 15", false, 0, 0, 0, 0, 0, 0, 0},
        {"empty line", "", false, 0, 0, 0, 0, 0, 0, 0},
        {"something after column 28", " 2010  1 15 10 23 45.230 3.5 xyz", false, 0, 0, 0, 0, 0, 0, 0},
        {"a tab", "\t2010  1 15 10 23 45.230 3.5", false, 0, 0, 0, 0, 0, 0, 0},
        {"point in an integer field", " 2010  1.5 10 23 45.230 3.5", false, 0, 0, 0, 0, 0, 0, 0},
        {"letter in an integer field", " 20a0  1 15 10 23 45.230 3.5", false, 0, 0, 0, 0, 0, 0, 0},
        {"letter in the seconds", " 2010  1 15 10 23 45.2x0 3.5", false, 0, 0, 0, 0, 0, 0, 0},
        {"a pick line with a decimal time", " 1 5 12.345", false, 0, 0, 0, 0, 0, 0, 0},
        {"a pick line with an integer time", "    1    5   12", false, 0, 0, 0, 0, 0, 0, 0},
        {"a header of whole numbers", " 123 45 10 0", false, 0, 0, 0, 0, 0, 0, 0},
        {"a header whose values cross the columns", " 30 41 12 0", false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        event_date d;
        // A marker that no row yields and that differs from the default year 9999, so a refused
        // line that still wrote the year would be noticed.
        d.year = -77;
        bool ok = parse_date_line(c.line, d);
        // A wrong verdict ends the whole test here, because the comparisons below would then look
        // at fields that were never set.
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(d.year, -77);  // unchanged
            continue;
        }
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.hour, c.hour);
        EXPECT_EQ(d.minute, c.minute);
        // Exact equality is meant: "45.230", "45.23" and "  45230" must all give the float nearest
        // to 45.23, the same one that dec returns.
        EXPECT_EQ(d.sec, c.sec);
        EXPECT_EQ(d.mag, c.mag);
    }
}

// Values that the columns cannot take back are out of range, not a
// layout question: the readers refuse them with the file and the line.
TEST(DateLine, ValuesOutsideTheFieldsAreOutOfRange) {
    struct row {
        const char* name;
        const char* line;
        const char* why;  // part of the reason
    };
    // The columns are cut first and the implied decimals applied afterwards. The last 11
    // characters of the first row are "1234567" and " 1.5", so the seconds are 1234567 / 1000 =
    // 1234.567. In the exponent row the magnitude field is "1e30", whose one implied decimal makes
    // it 0.1e30, reported as 1e+29.
    const row rows[] = {
        {"seconds 1234.567 (7 digits, 3 implied decimals)", " 2010  1 15 10 231234567 1.5", "seconds 1234.567"},
        {"seconds below -99.999", " 2010  1 15 10 23-999999 1.5", "seconds -999.999"},
        {"magnitude 999.9", " 2010  1 15 10 23 45.2309999", "magnitude 999.9"},
        {"magnitude by exponent", " 2010  1 15 10 23 45.2301e30", "magnitude 1e+29"},
        {"negative year", "-2010  1 15 10 23 45.230 3.5", "year -2010"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        event_date d;
        std::string why;
        // These lines have the shape of a date line, so the result must be out_of_range and not
        // the one for a line of another kind. Otherwise a layout detection could take a bad value
        // for a catalogue without date lines.
        EXPECT_EQ(read_date_line(c.line, d, why), date_line_read::out_of_range);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // 9999 is the year of a default event_date and none of the rows contains it, so finding it
        // here shows that d was not written.
        EXPECT_EQ(d.year, 9999);  // unchanged
    }
}

TEST(DateLine, WriteThenReadGivesTheValuesToTheirDecimals) {
    // The placeholder of a catalogue without date lines: its seconds and
    // magnitude fill their columns and are set off by blanks.
    EXPECT_EQ(format_date_line(event_date{}), " 9999 99 99 99 99 100.000 10.0");
    // The placeholder text has 30 characters, not 28. Cut by the columns, its seconds would be "
    // 100.00" and its magnitude "0 10", with a blank inside, so the parser has to accept this
    // spelling as well for a written placeholder to read back.
    event_date back;
    ASSERT_TRUE(parse_date_line(format_date_line(event_date{}), back));
    EXPECT_EQ(back.year, 9999);
    EXPECT_EQ(back.minute, 99);
    EXPECT_EQ(back.sec, 100.0f);
    EXPECT_EQ(back.mag, 10.0f);

    // A fixed seed gives the same 200 dates in each run, so a failure can be repeated.
    std::mt19937 gen(20101);
    for (int k = 0; k < 200; ++k) {
        event_date d;
        // The parts are drawn independently, so a day such as 31 February can occur. That does no
        // harm here: the reader checks columns and not the calendar, as the accepted row with
        // month 99 shows.
        d.year = 1900 + static_cast<int>(gen() % 200);
        d.month = 1 + static_cast<int>(gen() % 12);
        d.day = 1 + static_cast<int>(gen() % 31);
        d.hour = static_cast<int>(gen() % 24);
        d.minute = static_cast<int>(gen() % 60);
        // Values with 3 and 1 decimals, as the columns hold them.
        unsigned ms = gen() % 60000;
        // Adding 1000 and dropping the first digit keeps the leading zeros of the milliseconds.
        // For ms = 5007 the parts are "5" and "1007" without its 1, which gives "5.007"; the plain
        // remainder 7 would give "5.7".
        std::string sec = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
        d.sec = dec(sec.c_str());
        // Gives 0.0 to 8.9 in steps of 0.1. Both operands are exact floats, so the quotient is the
        // float nearest to the decimal value, the same one that reading the written digit gives.
        d.mag = static_cast<float>(gen() % 90) / 10.0f;
        std::string line = format_date_line(d);
        SCOPED_TRACE(line);
        // These values are narrow enough for their columns, blank included: seconds have at most 6
        // characters of 7 and magnitudes 3 of 4. A line of another length would mean that the
        // writer shifted a column.
        ASSERT_EQ(line.size(), 28u);
        event_date r;
        ASSERT_TRUE(parse_date_line(line, r));
        EXPECT_EQ(r.year, d.year);
        EXPECT_EQ(r.day, d.day);
        EXPECT_EQ(r.minute, d.minute);
        EXPECT_EQ(r.sec, d.sec);
        EXPECT_EQ(r.mag, d.mag);
    }
}

TEST(DateLine, TooWideValueIsWrittenAfterABlank) {
    // "99999.500" takes 9 characters where the column has 7. The writer must widen the line and
    // keep the digits, instead of filling the field with asterisks as Fortran formatted output
    // does on overflow.
    event_date d{12345, 1, 2, 3, 4, 99999.5f, 99.0f};
    std::string line = format_date_line(d);
    EXPECT_NE(line.find(" 99999.500"), std::string::npos) << line;
    EXPECT_EQ(line.find('*'), std::string::npos) << line;
}

// A seeded random catalogue: times and positions with fractions, so that a
// pick line never passes as a date line.
std::vector<catalogue_event> random_events(int nst, unsigned seed) {
    // The seed fixes the engine, but uniform_real_distribution may give other numbers with another
    // standard library. The tests therefore compare with the returned events and expect no
    // particular values.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<catalogue_event> evs(25);
    for (catalogue_event& ev : evs) {
        // u can return exactly 0; the added 0.001 then keeps the longitude from being the whole
        // number 27. The latitude is treated the same way, and the depth by its 0.25.
        ev.fi = 27.0f + u(gen) + 0.001f;
        ev.tet = 38.0f + u(gen) + 0.001f;
        ev.z = 30.0f * u(gen) + 0.25f;
        // Braced initialisers are evaluated from left to right, so the draws from gen come in a
        // fixed order, which function arguments would not guarantee. Days stop at 28 to exist in
        // any month, and the seconds run from 10.125 to 19.125, which floats and three decimals
        // both hold exactly.
        ev.date = event_date{2000 + static_cast<int>(gen() % 20), 1 + static_cast<int>(gen() % 12),
                             1 + static_cast<int>(gen() % 28), static_cast<int>(gen() % 24),
                             static_cast<int>(gen() % 60), dec(("1" + std::to_string(gen() % 10) + ".125").c_str()),
                             dec("2.5")};
        // Between 0 and 11 picks. Phases are then 1 or 2 and stations 1 to nst, the ranges that
        // the reader accepts, so nst here must not exceed the one given to the reader.
        int n = static_cast<int>(gen() % 12);  // some events have no picks
        for (int k = 0; k < n; ++k)
            ev.picks.push_back(pick{1 + static_cast<int>(gen() % 2), 1 + static_cast<int>(gen() % nst),
                                    0.5f + 40.0f * u(gen)});
    }
    // Added after the picks already drawn, so the first event has 1 to 12 of them. The time 3.75
    // is not whole, in line with the rule above.
    evs[0].picks.push_back(pick{1, 1, 3.75f});  // the first event holds a pick
    return evs;
}

// Compares two lists of events in order. With dates false the wanted date is the default one,
// since text without date lines cannot bring back the dates of want.
void expect_same_events(const std::vector<catalogue_event>& got, const std::vector<catalogue_event>& want,
                        bool dates) {
    // Guards the indexing below. A failed ASSERT leaves this function but not the calling test,
    // which goes on with its next case.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i + 1));
        EXPECT_EQ(got[i].fi, want[i].fi);
        EXPECT_EQ(got[i].tet, want[i].tet);
        EXPECT_EQ(got[i].z, want[i].z);
        // An undated catalogue must give year 9999, seconds 100 and magnitude 10, not leftovers of
        // an attempt to read date lines.
        event_date wd = dates ? want[i].date : event_date{};
        EXPECT_EQ(got[i].date.year, wd.year);
        EXPECT_EQ(got[i].date.hour, wd.hour);
        EXPECT_EQ(got[i].date.sec, wd.sec);
        EXPECT_EQ(got[i].date.mag, wd.mag);
        ASSERT_EQ(got[i].picks.size(), want[i].picks.size());
        for (size_t k = 0; k < want[i].picks.size(); ++k) {
            EXPECT_EQ(got[i].picks[k].ips, want[i].picks[k].ips);
            EXPECT_EQ(got[i].picks[k].ist, want[i].picks[k].ist);
            EXPECT_EQ(got[i].picks[k].tobs, want[i].picks[k].tobs);
        }
    }
}

TEST(Catalogue, BothLayoutsReadToTheSameEvents) {
    constexpr int nst = 9;
    const std::vector<catalogue_event> evs = random_events(nst, 7);
    // The modes that find out the layout by themselves. The dated mode is missing because it takes
    // date lines for granted and ends with a read error on a text without them.
    const catalogue_mode modes[] = {catalogue_mode::full, catalogue_mode::date_only,
                                    catalogue_mode::date_only_checked};
    for (catalogue_mode mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        for (bool dates : {true, false}) {
            SCOPED_TRACE(dates ? "with date lines" : "without date lines");
            read_outcome o = read_text(catalogue_text(evs, dates), mode, nst);
            ASSERT_EQ(o.r.status, 0) << o.r.out;
            // k_format tells which layout was found: 1 with date lines, 2 without. Reading starts
            // from the dated layout, so the message belongs to the change to 2 and must appear
            // exactly once there and not at all for dated text.
            EXPECT_EQ(o.cat.k_format, dates ? 1 : 2);
            EXPECT_EQ(count_lines(o.r.out, "Change the format: k_format= 2"), dates ? 0 : 1) << o.r.out;
            expect_same_events(o.cat.events, evs, dates);
        }
    }
    // The writer's file reads back the same, CRLF line ends too.
    work_tree t;
    const std::string path = t.path("DATA/AREA_ONE/inidata/rays.dat");
    std::filesystem::create_directories(t.path("DATA/AREA_ONE/inidata"));
    catalogue back;
    // Writing and reading share one run, so a failure of either shows in r. The dated mode fits
    // because write_catalogue is told to write date lines.
    run_result r = run_in(t.exe_dir(), [&] {
        write_catalogue(path, evs, true);
        back = read_catalogue(path, catalogue_mode::dated, nst);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    expect_same_events(back.events, evs, true);
    // No file with the added suffix .part may remain beside the finished catalogue.
    EXPECT_FALSE(t.exists("DATA/AREA_ONE/inidata/rays.dat.part"));
    std::string crlf;
    // Both branches build a std::string because the conditional operator needs one common type.
    // Each line feed becomes CR LF and other characters are copied, so the CR must not end up in
    // the last number of a record.
    for (char c : catalogue_text(evs, false)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    read_outcome o = read_text(crlf, catalogue_mode::full, nst);
    ASSERT_EQ(o.r.status, 0) << o.r.out;
    expect_same_events(o.cat.events, evs, false);
}

// Every catalogue the writer writes reads back the same in both layouts,
// whatever the values look like once written: whole numbers (30.0 is
// written "30"), events without picks, a single event, values at the ends
// of their ranges.
TEST(Catalogue, WrittenCataloguesReadBackInBothLayouts) {
    // The default date has seconds and magnitude without a fraction, so rows that give no date of
    // their own also test whole numbers in the date line.
    auto ev = [](float fi, float tet, float z, std::vector<pick> picks, event_date d = {2010, 1, 15, 10, 23, 45.0f, 3.0f}) {
        catalogue_event e;
        e.fi = fi, e.tet = tet, e.z = z, e.date = d, e.picks = std::move(picks);
        return e;
    };
    struct row {
        const char* name;
        std::vector<catalogue_event> events;
    };
    // The last row puts values on the limits themselves: -360 and 360, -90 and 90, -10 and 1000
    // for the position, and for the date the widest numbers that fit, such as 999.999 and -99.999
    // in 7 characters and 99.9 and -9.9 in 4. The limits are thus inclusive, and the rows of
    // refused values in the other tests lie beyond them.
    const row rows[] = {
        {"one event without picks", {ev(30, 40, 10, {})}},
        {"two events without picks", {ev(30, 40, 10, {}), ev(30, 41, 12, {})}},
        {"whole numbers", {ev(30, 40, 10, {{1, 1, 5}, {2, 1, 8}}), ev(123, 45, 10, {}), ev(359, 40, 10, {{1, 3, 12}}),
                           ev(-5, 41, 0, {{2, 2, 100}})}},
        {"ends of the ranges",
         {ev(-360, -90, -10, {{1, 1, 0.001f}}, {0, 1, 1, 0, 0, 999.999f, 99.9f}),
          ev(360, 90, 1000, {{2, 3, 1}}, {99999, 12, 31, 23, 59, -99.999f, -9.9f}), ev(0, 0, 0, {})}},
    };
    const catalogue_mode modes[] = {catalogue_mode::full, catalogue_mode::date_only,
                                    catalogue_mode::date_only_checked};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        for (bool dates : {true, false}) {
            SCOPED_TRACE(dates ? "with date lines" : "without date lines");
            const std::string text = catalogue_text(c.events, dates);
            for (catalogue_mode mode : modes) {
                SCOPED_TRACE(static_cast<int>(mode));
                // The picks of the rows use stations up to 3, so the station count must be at
                // least 3 or the reader would refuse them.
                read_outcome o = read_text(text, mode, 3);
                ASSERT_EQ(o.r.status, 0) << o.r.out << "\n" << text;
                EXPECT_EQ(o.cat.k_format, dates ? 1 : 2) << text;
                expect_same_events(o.cat.events, c.events, dates);
            }
        }
        // The dated mode is tried once per row, outside the loop over layouts, because it can read
        // the text with date lines but not the other one.
        read_outcome o = read_text(catalogue_text(c.events, true), catalogue_mode::dated, 3);
        ASSERT_EQ(o.r.status, 0) << o.r.out;
        expect_same_events(o.cat.events, c.events, true);
    }
}

TEST(Catalogue, LayoutCasesAndFaults) {
    const std::string dated = " 27.5 38.2 10.5 2\n 2010  1 15 10 23 45.230 3.5\n 1 1 5.25\n 2 3 9.5\n"
                              " 27.6 38.3 5.5 0\n 2010  1 16 11  2  3.000 2.0\n"
                              " 27.7 38.1 7.5 1\n 2010  1 17 12  4  5.500 2.1\n 1 2 4.5\n";
    const std::string undated = " 27.5 38.2 10.5 2\n 1 1 5.25\n 2 3 9.5\n 27.6 38.3 5.5 0\n 27.7 38.1 7.5 1\n 1 2 4.5\n";
    // The second event of the dated catalogue with a pick of phase 3.
    const std::string phase3 = " 27.5 38.2 10.5 1\n 2010  1 15 10 23 45.230 3.5\n 1 1 5.25\n"
                               " 27.6 38.3 5.5 1\n 2010  1 16 11  2  3.000 2.0\n 3 2 5.5\n";
    // Faults that users met, each in one line of the dated catalogue.
    const std::string number = replace_once(dated, " 2 3 9.5", " 2 3 3.8.61");
    const std::string missing = replace_once(dated, " 2 3 9.5\n", "");
    const std::string tab = replace_once(dated, " 2010  1 16", "\t2010  1 16");
    // All 501 announced picks are really written, so the reading must stop at the limit of 500 and
    // cannot be stopped by the end of the file instead.
    std::string many = " 27.5 38.2 10.5 501\n 2010  1 15 10 23 45.230 3.5\n";
    for (int k = 0; k < 501; ++k) many += " 1 1 5.25\n";
    using m = catalogue_mode;
    // Status 2 goes with records that cannot be read or are missing, status 1 with readable values
    // that are refused, such as phase 3 or latitude 90.5.
    struct row {
        const char* name;
        std::string text;
        catalogue_mode mode;
        int status;
        int nevents;     // when status is 0
        int changes;     // " Change the format" lines
        // Searched as one piece in the raw output. A text with line breaks therefore also fixes
        // the order of the lines, their leading blanks and that nothing is printed between them.
        const char* says;  // a line or part of the output, or nullptr
    };
    const row rows[] = {
        {"dated", dated, m::full, 0, 3, 0, nullptr},
        {"undated: one restart", undated, m::full, 0, 3, 1, nullptr},
        {"undated, date-only detection", undated, m::date_only, 0, 3, 1, nullptr},
        {"dated, make_test_times reading", dated, m::dated, 0, 3, 0, nullptr},
        {"undated, make_test_times reading: read error", undated, m::dated, 2, 0, 0, "rays.dat, line 2"},
        {"blank lines between events", " \n" + dated + "\n\n", m::full, 0, 3, 0, nullptr},
        {"a first pick with an integer time passes as a date line, the next lines decide",
         " 27.5 38.2 10.5 2\n 1 2 12\n 1 3 13.5\n 27.6 38.3 5.5 1\n 2 1 4.5\n", m::full, 0, 2, 1, nullptr},
        // A catalogue that fits neither layout is reported at the fault of
        // the layout that read further, with its file line, once.
        {"phase 3, full detection: the faulty line, not the date line that a reading without them stumbles on",
         phase3, m::full, 1, 0, 0,
         "Problem in file rays.dat around line: 6\n  ips= 3 ist= 2\n ../inidata/rays.dat, line 6: phase 3 is not 1 (P) "
         "or 2 (S)"},
        {"phase 3, date-only detection: refused with the file and line", phase3, m::date_only, 1, 0, 0,
         "ips= 3 ist= 2\n ../inidata/rays.dat, line 6: phase 3 is not 1 (P) or 2 (S)"},
        {"phase 0, make_test_times reading", replace_once(dated, " 1 2 4.5", " 0 2 4.5"), m::dated, 1, 0, 0,
         "ips= 0 ist= 2\n ../inidata/rays.dat, line 9: phase 0 is not 1 (P) or 2 (S)"},
        {"phase 3, propose_defaults reading: stops at once", phase3, m::date_only_checked, 1, 0, 0,
         "Problem in file rays.dat around line: 6\n  ips= 3 ist= 2"},
        {"unreadable record after the first header: both layouts fail there, the date line is reported",
         " 27.5 38.2 10.5 1\n 1 x 5.25\n", m::full, 2, 0, 0,
         "Problem in file rays.dat around line: 2\n read error in file ../inidata/rays.dat, line 2: event 1: a date line "
         "was expected after its header, found \" 1 x 5.25\""},
        {"unreadable pick, date-only detection: read error", " 27.5 38.2 10.5 1\n 2010  1 15 10 23 45.230 3.5\n 1 x 5\n",
         m::date_only, 2, 0, 0, "rays.dat, line 3"},
        {"unreadable pick, propose_defaults reading", " 27.5 38.2 10.5 1\n 2010  1 15 10 23 45.230 3.5\n 1 x 5\n",
         m::date_only_checked, 2, 0, 0,
         "Problem in file rays.dat around line: 3\n read error in file ../inidata/rays.dat, line 3: a pick line (phase, "
         "station, time) was expected, found \" 1 x 5\" (pick 1 of the 1 that the event at line 1 announces)"},
        {"end of file inside an event", " 27.5 38.2 10.5 3\n 2010  1 15 10 23 45.230 3.5\n 1 1 5.25\n", m::full, 2, 0,
         0,
         "Problem in file rays.dat around line: 4\n read error in file ../inidata/rays.dat, line 4: end of file, 3 pick "
         "lines were announced at line 1"},
        {"header without its date line at the end: fits neither layout", dated + " 27.9 38.0 2.5 0\n", m::full, 2, 0,
         0,
         "Problem in file rays.dat around line: 11\n read error in file ../inidata/rays.dat, line 11: end of file, the "
         "date line of the event at line 10 was expected"},
        {"header that cannot be read", " 27.5 abc 10.5 3\n", m::full, 2, 0, 0, "rays.dat, line 1"},
        {"station above the list", " 27.5 38.2 10.5 2\n 2010  1 15 10 23 45.230 3.5\n 1 1 5.25\n 2 4 9.5\n", m::full, 1,
         0, 0,
         "Problem in file rays.dat around line: 4\n  ips= 2 ist= 4\n ../inidata/rays.dat, line 4: station 4 is not in "
         "the station list (3 stations)"},
        {"station 0, date-only detection", " 27.5 38.2 10.5 1\n 2010  1 15 10 23 45.230 3.5\n 1 0 5.25\n", m::date_only,
         1, 0, 0, "ips= 1 ist= 0"},
        {"more picks than an event can hold", many, m::full, 1, 0, 0, "has 501 picks; at most 500"},
        {"empty file", "", m::full, 0, 0, 0, nullptr},
        // The layout is decided by the shape of the records, the end of the
        // file included.
        {"one event without picks or date lines", " 30 40 10 0\n", m::full, 0, 1, 1, nullptr},
        {"one event without picks or date lines, date-only detection", " 30 40 10 0\n", m::date_only, 0, 1, 1, nullptr},
        {"two events without picks: not one event dated 304-11-20", " 30 40 10 0\n 30 41 12 0\n", m::full, 0, 2, 1,
         nullptr},
        {"two events of whole numbers, propose_defaults reading", " 30 40 10 2\n 1 1 5\n 2 1 8\n 30 41 12 1\n 1 1 6\n",
         m::date_only_checked, 0, 2, 1, nullptr},
        {"tabs around a date line", " 27.5 38.2 10.5 1\n\t 2010  1 15 10 23 45.230 3.5\t\n 1 1 5.25\n", m::full, 2, 0,
         0,
         "Problem in file rays.dat around line: 2\n read error in file ../inidata/rays.dat, line 2: event 1: a date line "
         "was expected after its header, found \"\t 2010  1 15 10 23 45.230 3.5\t\": a tab has no column in a date line"},
        {"an Inf time", " 27.5 38.2 10.5 1\n 2010  1 15 10 23 45.230 3.5\n 1 1 Inf\n", m::full, 2, 0, 0,
         "Problem in file rays.dat around line: 3\n read error in file ../inidata/rays.dat, line 3: a pick line (phase, "
         "station, time) was expected, found \" 1 1 Inf\""},
        // Faults of a line of a catalogue with date lines, in every reader:
        // a read error at the file line of the fault, without a layout change.
        {"a number 3.8.61, full detection", number, m::full, 2, 0, 0,
         "Problem in file rays.dat around line: 4\n read error in file ../inidata/rays.dat, line 4: a pick line (phase, "
         "station, time) was expected, found \" 2 3 3.8.61\" (pick 2 of the 2 that the event at line 1 announces)"},
        {"a number 3.8.61, date-only detection", number, m::date_only, 2, 0, 0,
         " read error in file ../inidata/rays.dat, line 4: a real number was expected, found \"3.8.61\""},
        {"a number 3.8.61, propose_defaults reading", number, m::date_only_checked, 2, 0, 0,
         "Problem in file rays.dat around line: 4\n read error in file ../inidata/rays.dat, line 4: a pick line"},
        {"a number 3.8.61, make_test_times reading", number, m::dated, 2, 0, 0,
         " read error in file ../inidata/rays.dat, line 4: a real number was expected, found \"3.8.61\""},
        {"a pick line missing, full detection: the next header is not a pick", missing, m::full, 2, 0, 0,
         "Problem in file rays.dat around line: 4\n read error in file ../inidata/rays.dat, line 4: a pick line (phase, "
         "station, time) was expected, found \" 27.6 38.3 5.5 0\" (pick 2 of the 2 that the event at line 1 announces)"},
        {"a pick line missing, date-only detection", missing, m::date_only, 2, 0, 0,
         " read error in file ../inidata/rays.dat, line 4: an integer was expected, found \"27.6\""},
        {"a pick line missing, propose_defaults reading", missing, m::date_only_checked, 2, 0, 0,
         "Problem in file rays.dat around line: 4\n read error in file ../inidata/rays.dat, line 4: a pick line"},
        {"a pick line missing, make_test_times reading", missing, m::dated, 2, 0, 0,
         " read error in file ../inidata/rays.dat, line 4: an integer was expected, found \"27.6\""},
        {"a tab in the second date line, full detection", tab, m::full, 2, 0, 0,
         "Problem in file rays.dat around line: 6\n read error in file ../inidata/rays.dat, line 6: event 2: a date line "
         "was expected after its header, found \"\t2010  1 16 11  2  3.000 2.0\": a tab has no column in a date line"},
        {"a tab in the second date line, date-only detection", tab, m::date_only, 2, 0, 0,
         "Problem in file rays.dat around line: 6\n read error in file ../inidata/rays.dat, line 6: event 2: a date line"},
        {"a tab in the second date line, propose_defaults reading", tab, m::date_only_checked, 2, 0, 0,
         "Problem in file rays.dat around line: 6\n read error in file ../inidata/rays.dat, line 6: event 2: a date line"},
        {"a tab in the second date line, make_test_times reading", tab, m::dated, 2, 0, 0,
         " read error in file ../inidata/rays.dat, line 6: event 2: a date line was expected"},
        // Without date lines the layout changes, announced once, and the
        // fault is reported at its own line.
        {"without date lines, a number 3.8.61", replace_once(undated, " 2 3 9.5", " 2 3 3.8.61"), m::full, 2, 0, 1,
         "Problem in file rays.dat around line: 3\n read error in file ../inidata/rays.dat, line 3: a pick line"},
        {"without date lines, phase 3", replace_once(undated, " 1 2 4.5", " 3 2 4.5"), m::date_only, 1, 0, 1,
         "Problem in file rays.dat around line: 6\n  ips= 3 ist= 2\n ../inidata/rays.dat, line 6: phase 3"},
        {"without date lines, a pick line missing before the end", replace_once(undated, " 1 2 4.5\n", ""),
         m::date_only_checked, 2, 0, 1,
         "Problem in file rays.dat around line: 6\n read error in file ../inidata/rays.dat, line 6: end of file, 1 pick "
         "lines were announced at line 5"},
        // Values that cannot be used are refused where they are read.
        {"seconds 1234.567 in the date line", " 27.5 38.2 10.5 1\n 2010  1 15 10 231234567 1.5\n 1 1 5.25\n", m::full, 1,
         0, 0, "refused value in file ../inidata/rays.dat, line 2: seconds 1234.567"},
        {"longitude 1e30", " 1e30 38.2 10.5 1\n 2010  1 15 10 23 45.230 3.5\n 1 1 5.25\n", m::date_only_checked, 1, 0,
         0, "refused value in file ../inidata/rays.dat, line 1: longitude 1e+30 is outside -360..360"},
        {"latitude 90.5", " 27.5 90.5 10.5 0\n", m::full, 1, 0, 0, "line 1: latitude 90.5 is outside -90..90"},
        {"depth 1001 km", dated + " 27.5 38.2 1001 0\n 2010  1 15 10 23 45.230 3.5\n", m::full, 1, 0, 0,
         "line 10: depth 1001 km is outside -10..1000"},
        {"depth -10.5 km", " 27.5 38.2 -10.5 0\n", m::full, 1, 0, 0, "line 1: depth -10.5 km is outside -10..1000"},
    };
    // The test on the heading compares its first and last position in the output. The two are
    // equal when it occurs once and also when it is absent, where both are npos, so successful
    // rows pass too.
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // The station count is 3 for the whole table. This is why station 4 is refused as not in
        // the list, and the message repeats the number.
        read_outcome o = read_text(c.text, c.mode, 3);
        EXPECT_EQ(o.r.status, c.status) << o.r.out;
        EXPECT_EQ(count_lines(o.r.out, "Change the format: k_format= 2"), c.changes) << o.r.out;
        // One fault, reported once.
        EXPECT_EQ(o.r.out.find("Problem in file"), o.r.out.rfind("Problem in file")) << o.r.out;
        // After an early end the catalogue was never assigned, so its number of events means
        // something for status 0 alone.
        if (c.status == 0) {
            EXPECT_EQ(static_cast<int>(o.cat.events.size()), c.nevents);
        }
        if (c.says) {
            EXPECT_NE(o.r.out.find(c.says), std::string::npos) << o.r.out;
        }
    }
}

TEST(Catalogue, EventWithoutPicksAndLineCounts) {
    // 3 events of 4, 0 and 2 picks: 6 pick lines and 3 headers.
    const std::string text = " 27.5 38.2 10.5 4\n 1 1 5.25\n 2 1 9.5\n 1 2 6.5\n 2 2 11.25\n"
                             " 27.6 38.3 5.5 0\n 27.7 38.1 7.5 2\n 1 3 4.5\n 2 3 8.0\n";
    // The text has no date lines, so the reading changes layout on the way. The line numbers
    // checked below must still count from the start of the file and must not add up over two
    // attempts.
    read_outcome o = read_text(text, catalogue_mode::full, 3);
    ASSERT_EQ(o.r.status, 0) << o.r.out;
    ASSERT_EQ(o.cat.events.size(), 3u);
    // An event that announces 0 picks must not take the next header, " 27.7 38.1 7.5 2", as one of
    // its own lines.
    EXPECT_TRUE(o.cat.events[1].picks.empty());
    EXPECT_EQ(o.cat.events[1].z, 5.5f);
    EXPECT_EQ(o.cat.events[1].date.year, 9999);
    EXPECT_EQ(o.cat.events[2].line, 7);
    EXPECT_EQ(o.cat.nline, 9);
    EXPECT_EQ(o.cat.events[2].picks[1].tobs, 8.0f);
}

TEST(StationList, RecordsCodesAndBlankLines) {
    // Stations are recognised by their latitude, one expected value for each station kept, so the
    // length of lat is also the expected number of stations.
    struct row {
        const char* name;
        const char* text;
        bool with_code;
        std::vector<float> lat;        // latitudes of the stations in order
        std::vector<std::string> code;  // codes, when read
    };
    // A code is 5 characters long: "ABC" is filled up to "ABC  ", "LONGCODE" is cut to "LONGC",
    // and a station without a code, or a reading without codes, gives five blanks. A lone CR ends
    // a line just as CR LF does, so the fourth row holds three stations and one blank line.
    const row rows[] = {
        {"blank line between stations takes no number", "27.1 38.1 -0.5\n\n   \n27.2 38.2 0.1\n27.3 38.3 0\n", false,
         {38.1f, 38.2f, 38.3f}, {"     ", "     ", "     "}},
        {"a fourth value is not read without codes", "27.1 38.1 -0.5 ABC\n27.2 38.2 0.1 DEF\n", false,
         {38.1f, 38.2f}, {"     ", "     "}},
        {"codes up to 5 characters", "27.1 38.1 -0.5 ABC\n27.2 38.2 0.1 LONGCODE\n27.3 38.3 0\n", true,
         {38.1f, 38.2f, 38.3f}, {"ABC  ", "LONGC", "     "}},
        {"CR and CRLF line ends", "27.1 38.1 -0.5\r27.2 38.2 0.1\r\n\r\n27.3 38.3 0", false, {38.1f, 38.2f, 38.3f},
         {"     ", "     ", "     "}},
        {"empty list", "\n\n", false, {}, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::vector<station> st = read_station_list(text_file::from_text("stat_ft.dat", c.text), c.with_code);
        ASSERT_EQ(st.size(), c.lat.size());
        for (size_t i = 0; i < st.size(); ++i) {
            EXPECT_EQ(st[i].tet, c.lat[i]);
            EXPECT_EQ(st[i].code, c.code[i]);
        }
    }
    // Fixes the order of the numbers in a record: the first is fi, the second tet and the third z.
    // The table above compares tet alone and would miss a swap of the other two.
    std::vector<station> st = read_station_list(text_file::from_text("stat_ft.dat", "27.1 38.1 -0.5\n"));
    EXPECT_EQ(st[0].fi, 27.1f);
    EXPECT_EQ(st[0].z, -0.5f);
}

// The written list reads back to the same single precision values and
// codes, in every hemisphere and with and without codes.
TEST(StationList, WrittenListReadsBack) {
    // The values need many digits or are very small, such as 0.00001, so a writer with a few fixed
    // decimals would fail. The codes are already filled up to 5 characters because that is how the
    // reader returns them.
    const std::vector<station> list = {
        {-70.123456f, -33.987654f, -2.345f, "ST01 "}, {12.5f, 46.0f, 0.0f, "A    "},
        {179.99999f, 0.00001f, 0.125f, "     "},      {-0.00001f, 89.5f, -0.001f, "XYZ12"},
    };
    for (bool with_code : {true, false}) {
        SCOPED_TRACE(with_code ? "with codes" : "without codes");
        // Writer and reader get the same with_code. With false the codes of the list are lost on
        // purpose, and five blanks are expected in their place.
        const std::vector<station> back =
            read_station_list(text_file::from_text("stat_ft.dat", station_list_text(list, with_code)), with_code);
        ASSERT_EQ(back.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(back[i].fi, list[i].fi);
            EXPECT_EQ(back[i].tet, list[i].tet);
            EXPECT_EQ(back[i].z, list[i].z);
            EXPECT_EQ(back[i].code, with_code ? list[i].code : std::string("     "));
        }
    }
}

// Positions that no station can have are refused with the file and the
// line; a list named stat_xy.dat holds km of the local frame.
TEST(StationList, AbsurdPositionsAreRefused) {
    // says is a part of the message of the refusal. The file name belongs to the row because it
    // decides how the numbers are understood and which limits hold.
    struct row {
        const char* name;
        const char* file;
        const char* text;
        const char* says;  // nullptr: accepted
    };
    const row rows[] = {
        {"longitude 1e30", "stat_ft.dat", "27.1 38.1 -0.5\n\n1e30 38.2 0.1\n", "stat_ft.dat, line 3: longitude 1e+30 is outside -360..360"},
        {"latitude -91", "stat_ft.dat", "27.1 -91 -0.5\n", "line 1: latitude -91 is outside -90..90"},
        {"depth 1200 km", "stat_ft.dat", "27.1 38.1 1200\n", "line 1: depth 1200 km is outside -10..1000"},
        {"11 km above sea level", "stat_ft.dat", "27.1 38.1 -11\n", "line 1: depth -11 km is outside -10..1000"},
        {"ends of the ranges", "stat_ft.dat", "-360 -90 -10\n360 90 1000\n", nullptr},
        {"km: y of 150 km", "stat_xy.dat", "-20.5 150 0.5\n", nullptr},
        {"km: x of 3e4 km", "stat_xy.dat", "3e4 15 0.5\n", "stat_xy.dat, line 1: x 30000 km is outside -20000..20000"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // The reader is called without run_in, so a refusal arrives here as a program_end whose
        // status and text can be examined directly.
        try {
            read_station_list(text_file::from_text(std::string("../inidata/") + c.file, c.text));
            // Reached when nothing was thrown, which is right only for rows that expect no
            // message.
            EXPECT_EQ(c.says, nullptr) << "accepted";
        } catch (const program_end& e) {
            // Has to come before the search below, because find must not be given a null pointer.
            // It also fails a row that should have been accepted, and prints the reason for the
            // refusal.
            ASSERT_NE(c.says, nullptr) << e.what();
            EXPECT_EQ(e.status, exit_stop);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(Catalogue, MissingAndUnreadableStationListsAndCatalogues) {
    // Readers create nothing: a missing required file stops, a missing
    // optional one reads as empty, an unreadable record is a read error
    // naming the file and the line.
    const std::string stations = "DATA/AREA_ONE/inidata/stat_ft.dat", picks = "DATA/AREA_ONE/inidata/rays.dat",
                      syn = "DATA/AREA_ONE/data/rays_syn.dat";
    // required is passed on to the reader and decides what a missing file means: an end with
    // exit_stop, or an empty result with exit_ok.
    struct row {
        const char* name;
        std::string file;  // below the work tree
        const char* text;  // nullptr: no file
        bool required;
        int status;
        const char* what;
    };
    const row rows[] = {
        {"station list missing", stations, nullptr, true, exit_stop, "stat_ft.dat does not exist"},
        {"optional station list missing", stations, nullptr, false, exit_ok, ""},
        {"station list unreadable", stations, "27.1 38.1 -0.5\n27.2 north 0.1\n", true, exit_read_error,
         "stat_ft.dat, line 2"},
        {"catalogue missing", picks, nullptr, true, exit_stop, "rays.dat does not exist"},
        {"optional catalogue missing", syn, nullptr, false, exit_ok, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // A new tree for each row, so a file written for one row cannot stand in for the missing
        // file of the next.
        work_tree t;
        if (c.text) t.write(c.file, c.text);
        // The run takes place in exe_dir, from which two steps up lead to the root of the work
        // tree, where c.file begins.
        const std::string path = "../../" + c.file;
        // A start value other than 0, so that the 0 checked below can come only from a reader that
        // returned an empty result, not from a call that never finished.
        size_t n = 99;
        const run_result r = run_in(t.exe_dir(), [&] {
            // The file of the row selects the reader: the station list for the first three rows,
            // the catalogue for the others. The two results differ in type, so just their size is
            // kept.
            if (c.file == stations)
                n = read_station_list(path, false, c.required).size();
            else
                n = read_catalogue(path, catalogue_mode::full, 5, c.required).events.size();
        });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.what), std::string::npos) << r.out;
        if (c.status == exit_ok) {
            EXPECT_EQ(n, 0u);
        }
        // Holds for the optional files too, where the run succeeds: an empty result must not leave
        // an empty file behind.
        if (!c.text) {
            EXPECT_FALSE(t.exists(c.file));
        }
    }
}

}  // namespace
