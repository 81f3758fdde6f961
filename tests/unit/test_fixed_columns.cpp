// The writers of fixed columns, each with the reader of the suite that reads
// its file: values at the ends of their ranges (longitudes -180 and 360,
// latitude -90, a depth near the bottom of a deep model, negative seconds
// and magnitudes, years of five digits) must stay apart from their
// neighbours and read back as written.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "catalogue/origin_dates.hpp"
#include "io/console.hpp"
#include "io/text_io.hpp"
#include "work_tree.hpp"

namespace {

// The blank-separated items of a record.
std::vector<std::string> items_of(const std::string& rec) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < rec.size()) {
        while (pos < rec.size() && rec[pos] == ' ') ++pos;
        size_t end = pos;
        while (end < rec.size() && rec[end] != ' ') ++end;
        if (end > pos) out.push_back(rec.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

struct extreme_event {
    float fi, tet, z;
    event_date date;
};

// Each event puts some of its fields at the ends of their ranges.
const extreme_event extremes[] = {
    {-179.99999f, -89.9f, 799.9f, {2022, 3, 2, 10, 5, -99.999f, -9.9f}},
    {359.9f, 89.9f, 0.0f, {99999, 12, 31, 23, 59, 999.999f, 99.9f}},
    {-117.85318f, -33.1332f, 17.78992f, {2022, 3, 2, 0, 0, -10.5f, -1.5f}},
    {-70.85361f, -33.13277f, -10.0f, {0, 1, 1, 0, 0, 100.0f, 10.0f}},
};

void expect_same_date(const event_date& a, const event_date& b) {
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.sec, b.sec);
    EXPECT_EQ(a.mag, b.mag);
}

// One row per file layout: the writer makes the text of the extreme events,
// `values` is the number of values each of its records must split into,
// and the reader checks what it gives back against the events.
TEST(FixedColumns, ExtremeValuesStayApartAndReadBack) {
    struct row {
        const char* layout;
        std::function<std::string()> write;
        std::function<size_t(const std::string& rec)> values;  // items a record must hold
        std::function<void(const std::string& text)> read_back;
    };
    const row rows[] = {
        {"date line of an event ray file (read_event_rays)",
         [] {
             std::string t;
             int ist = 1;
             for (const extreme_event& e : extremes) {
                 append_event_header(t, e.fi, e.tet, e.z, 1, e.date);
                 append_ray_pick(t, 2, ist++, -0.5f, 123.456f);
             }
             return t;
         },
         [](const std::string& rec) -> size_t { return items_of(rec).size() >= 7 ? 7 : 4; },
         [](const std::string& text) {
             work_tree t;
             t.write("rays1.dat", text);
             const std::vector<ray_event> back = read_event_rays(t.path("rays1.dat"), 99999, true, false, true);
             ASSERT_EQ(back.size(), std::size(extremes));
             for (size_t i = 0; i < back.size(); ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(back[i].x, extremes[i].fi);
                 EXPECT_EQ(back[i].depth, extremes[i].z);
                 expect_same_date(back[i].date, extremes[i].date);
                 ASSERT_EQ(back[i].picks.size(), 1u);
                 EXPECT_EQ(back[i].picks[0].tobs, -0.5f);
             }
         }},
        {"catalogue with date lines (read_catalogue)",
         [] {
             std::vector<catalogue_event> evs;
             int ist = 9997;
             for (const extreme_event& e : extremes) {
                 catalogue_event c;
                 c.fi = e.fi, c.tet = e.tet, c.z = e.z, c.date = e.date;
                 c.picks.push_back({1, ist++, -0.25f});
                 evs.push_back(c);
             }
             return catalogue_text(evs, true);
         },
         [](const std::string& rec) -> size_t {
             const size_t n = items_of(rec).size();
             return n >= 7 ? 7 : n == 4 ? 4 : 3;
         },
         [](const std::string& text) {
             const catalogue c = read_catalogue(text_file::from_text("rays.dat", text), catalogue_mode::dated, 10000);
             ASSERT_EQ(c.events.size(), std::size(extremes));
             EXPECT_EQ(c.k_format, 1);
             for (size_t i = 0; i < c.events.size(); ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(c.events[i].fi, extremes[i].fi);
                 EXPECT_EQ(c.events[i].tet, extremes[i].tet);
                 expect_same_date(c.events[i].date, extremes[i].date);
                 EXPECT_EQ(c.events[i].picks.at(0).ist, 9997 + static_cast<int>(i));
             }
         }},
        {"event listing _event_all_info<it>.dat (blank-separated read)",
         [] {
             std::string t;
             for (const extreme_event& e : extremes) t += event_info_line(e.fi, e.tet, e.z, e.date) + "\n";
             return t;
         },
         [](const std::string&) -> size_t { return 10; },
         [](const std::string& text) {
             text_file f = text_file::from_text("_event_all_info1.dat", text);
             constexpr float fifth_decimal = 0.5e-5f;  // half the last written decimal of F9.5
             for (const extreme_event& e : extremes) {
                 SCOPED_TRACE(e.fi);
                 float fi, tet, z;
                 event_date d;
                 f.read(fi, tet, z, d.year, d.month, d.day, d.hour, d.minute, d.sec, d.mag);
                 // F9.5 of a value near 360 keeps 5 decimals of its float, so
                 // the tolerance is the decimal's half plus the float's step.
                 EXPECT_NEAR(fi, e.fi, fifth_decimal + std::fabs(e.fi) * 1e-7f);
                 EXPECT_NEAR(tet, e.tet, fifth_decimal + std::fabs(e.tet) * 1e-7f);
                 EXPECT_NEAR(z, e.z, fifth_decimal + std::fabs(e.z) * 1e-7f);
                 expect_same_date(d, e.date);
             }
         }},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.layout);
        const std::string text = c.write();
        for (const std::string& rec : split_records(text)) {
            SCOPED_TRACE(rec);
            EXPECT_EQ(items_of(rec).size(), c.values(rec));
            EXPECT_EQ(rec.find('*'), std::string::npos);
        }
        c.read_back(text);
    }
}

// The joining rule itself: fields keep their columns where they begin with
// a blank, and a field that fills its columns is set off by one blank.
TEST(FixedColumns, JoinedFieldsKeepTheirColumnsOrGetOneBlank) {
    struct row {
        const char* name;
        std::string joined, want;
    };
    const row rows[] = {
        {"fields with room keep their columns", join_fields({fixed_real(27.5f, 9, 5), fixed_real(38.2f, 9, 5)}),
         " 27.50000 38.20000"},
        {"a first field that fills its columns stays at column 1",
         join_fields({fixed_real(359.9f, 9, 5), fixed_real(1.0f, 9, 5)}), "359.89999  1.00000"},
        {"a south latitude after a west longitude", join_fields({fixed_real(-117.85318f, 9, 5), fixed_real(-33.1332f, 9, 5)}),
         " -117.85318 -33.13320"},
        {"a depth that fills its columns", join_fields({fixed_real(-33.1332f, 9, 5), fixed_real(799.9f, 9, 5)}),
         "-33.13320 799.90002"},
        {"integers that fill their columns", join_fields({fixed_int(1, 4), fixed_int(9999, 4), fixed_int(-999, 4)}),
         "   1 9999 -999"},
        {"an empty field adds nothing", join_fields({fixed_int(12, 2), "", fixed_int(34, 2)}), "12 34"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.joined, c.want);
    }
}

}  // namespace
