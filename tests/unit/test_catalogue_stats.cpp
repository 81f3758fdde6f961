/*
 * Checks how an event catalogue is reduced to summary figures, how line coverage and pick counts
 * lead to a core area and a pick limit, and how such figures become a parameter file that
 * read_param accepts. Many tests loop over a table of inputs and hand-worked results, with a trace
 * naming the row that failed. derive_template prints while it works, so it is called through
 * derive_quietly, which holds stdout for that time. The tests that call read_param inspect global
 * records afterwards, so they reset those records before the read and again at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "catalogue/catalogue_stats.hpp"
#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "work_tree.hpp"

namespace {

// The result follows from rounding x / s to a whole count: 682 / 50 = 13.64 gives 14 steps, hence
// 700, and 135 / 25 = 5.4 gives 5 steps, hence 125. The rows 12.5 and 2.5 with step 5 give counts
// of 2.5 and 0.5; rounding halves to even would turn them into 10 and 0 instead of 15 and 5.
TEST(CatalogueStats, RoundToStepIsTheNearestMultipleWithHalvesUp) {
    struct row {
        float x, s, want;
    };
    for (row c : std::initializer_list<row>{{18.0f, 5.0f, 20.0f},
                                            {135.0f, 25.0f, 125.0f},
                                            {4.5f, 5.0f, 5.0f},
                                            {682.0f, 50.0f, 700.0f},
                                            {12.5f, 5.0f, 15.0f},  // a half goes up
                                            {12.4f, 5.0f, 10.0f},
                                            {0.0f, 1.0f, 0.0f},
                                            {2.5f, 5.0f, 5.0f},
                                            {0.6f, 1.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.x << " to " << c.s);
        // The tolerance is a fraction of the step, so float rounding passes at every step size
        // while a result off by a whole multiple still fails.
        EXPECT_NEAR(round_to_step(c.x, c.s), c.want, 1e-5f * c.s);
    }
    // 0.04 to a multiple of 0.1 is zero up to rounding of the step.
    EXPECT_NEAR(round_to_step(0.04f, 0.1f), 0.0f, 1e-6f);
}

TEST(CatalogueStats, LongitudesWrapOnceAboutTheReference) {
    struct row {
        float f, ref, want;
    };
    for (row c : std::initializer_list<row>{{-179.9f, 179.8f, 180.1f},
                                            {179.6f, -179.7f, -180.4f},
                                            {10.0f, 20.0f, 10.0f},
                                            {-120.0f, -121.0f, -120.0f},
                                            {170.0f, -10.0f, 170.0f},    // exactly 180 apart: kept
                                            {171.0f, -10.0f, -189.0f}}) {
        SCOPED_TRACE(testing::Message() << c.f << " about " << c.ref);
        EXPECT_FLOAT_EQ(wrap_longitude(c.f, c.ref), c.want);
    }
    EXPECT_FLOAT_EQ(into_pm180(180.1f), -179.9f);
    EXPECT_FLOAT_EQ(into_pm180(-180.4f), 179.6f);
    EXPECT_FLOAT_EQ(into_pm180(-120.0f), -120.0f);
}

// Two events and two used stations straddle 180 degrees. Taken about the first event at 179.8, the
// second event becomes 180.1 and the stations 180.3 and 179.6, so plain minimum, maximum and mean
// are meaningful again. Without the wrap the mean of the events would fall near 0.
TEST(CatalogueStats, SummaryOfACatalogueAcrossTheDateLineHasItsTrueWidth) {
    catalogue c;
    // The line count is set by hand and reappears unchanged in the second report line; it is not
    // worked out from the events.
    c.nline = 7;
    catalogue_event a, b;
    a.fi = 179.8f, a.tet = -17.0f, a.z = 10.0f;
    // The first number of a pick is the phase, 1 counted in np and 2 in ns; the second is the
    // station's position in the list, counted from 1. Station 2 comes before station 1 here so
    // that order of use and order in the list differ.
    a.picks = {{1, 2, 5.0f}, {2, 2, 8.0f}, {1, 1, 6.0f}};
    b.fi = -179.9f, b.tet = -16.5f, b.z = 30.0f;
    b.picks = {{1, 1, 4.0f}};
    c.events = {a, b};
    std::vector<station> st(3);
    st[0].fi = -179.7f, st[0].tet = -16.8f;
    st[1].fi = 179.6f, st[1].tet = -17.2f;
    // Its position at 0, 0 would stretch the extent to about 180 degrees of longitude and up to
    // latitude 0 if unused stations were counted, so the limits below also prove that it is
    // skipped.
    st[2].fi = 0.0f, st[2].tet = 0.0f;  // listed, never used
    catalogue_summary s = summarise_catalogue(c, st);
    EXPECT_EQ(s.nsrc, 2);
    EXPECT_EQ(s.nray, 4);
    EXPECT_EQ(s.np, 3);
    EXPECT_EQ(s.ns, 1);
    // Station numbers in order of first use, without repeats: the second pick of station 2 and the
    // later event's pick of station 1 add no entry.
    EXPECT_EQ(s.kodst2, (std::vector<int>{2, 1}));
    EXPECT_NEAR(s.fmax - s.fmin, 0.7f, 1e-4f);  // 179.6 .. 180.3, not about 360
    EXPECT_NEAR(s.fmin, 179.6f, 1e-4f);
    EXPECT_NEAR(s.tmin, -17.2f, 1e-5f);
    EXPECT_NEAR(s.tmax, -16.5f, 1e-5f);
    EXPECT_NEAR(s.faver, 179.95f, 1e-4f);        // mean of 179.6 and 180.3
    EXPECT_NEAR(s.fztav, 179.95f, 1e-4f);        // mean of 179.8 and 180.1
    std::vector<std::string> rep = report_lines(s);
    ASSERT_EQ(rep.size(), 10u);
    EXPECT_EQ(rep[0], "  Total number of stations in the list: 3");
    EXPECT_EQ(rep[1], "  File rays.dat contains lines:  7");
    EXPECT_EQ(rep[5], "  Number of stations involved: 2");
    // Stations in use, in order of first use, longitudes about the first
    // event's: -179.7 becomes 180.3, the unused one is left out.
    st[0].z = -0.5f, st[1].z = 1.25f;
    // The heights were set after the summary was made, so they must come from the station list
    // passed here, while the order comes from the summary. The wrapped longitude is written as the
    // sum -179.7f + 360.0f, not as 180.3f, so that the expected text comes from the same float
    // arithmetic.
    EXPECT_EQ(stations_in_use_text(s, st), free_line(179.6f, -17.2f, 1.25f) + "\n" +
                                                free_line(-179.7f + 360.0f, -16.8f, -0.5f) + "\n");
}

// Width is the height of 700 pixels times the longitude extent, shortened by the cosine of the
// mean latitude, over the latitude extent. The first row gives 700 * 2 * 0.766 = 1072.5, cut to
// 1072. In the last row 700 * 1e-6 is cut to 0 and must be raised to 1, since an image needs at
// least one column.
TEST(CatalogueStats, MapWidthFollowsTheAspectOfTheExtent) {
    struct row {
        float fmin, fmax, tmin, tmax, taver;
        int want;
    };
    for (row c : std::initializer_list<row>{
             {10.0f, 12.0f, 39.5f, 40.5f, 40.0f, 1072},          // int(700 * 2 * cos 40)
             {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 700},
             {0.0f, 1.0f, 0.0f, 1e-6f, 0.0f, max_map_width},     // a line of events: capped
             {0.0f, 1e-6f, 0.0f, 1.0f, 0.0f, 1},                 // at least one pixel
         }) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(map_width_pixels(c.fmin, c.fmax, c.tmin, c.tmax, c.taver, 700), c.want);
    }
}

TEST(CatalogueStats, CoverageTotalIsTheSumOfStraightLineLengths) {
    // A fixed seed makes the same 300 lines on every run, so a failure can be repeated.
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> uf(-3.0f, 4.0f), ut(35.0f, 37.0f);
    coverage_grid g = make_coverage_grid(20, -3.0f, 4.0f, 35.0f, 37.0f);
    float sum = 0.0f;
    for (int k = 0; k < 300; ++k) {
        float f1 = uf(gen), t1 = ut(gen), f2 = uf(gen), t2 = ut(gen);
        float d = std::sqrt((f1 - f2) * (f1 - f2) + (t1 - t2) * (t1 - t2));
        // Lines shorter than ds0 are left out of the expected sum because add_straight_line adds
        // nothing for them. Longer ones count with their full length, so the samples of a line
        // must share all of it, with no remainder lost at its end.
        if (d >= g.ds0) sum += d;
        add_straight_line(g, f1, t1, f2, t2);
    }
    float ptot = 0.0f;
    for (float v : g.cell) ptot += v;
    // The tolerance is relative because both totals are float sums, gathered in a different order:
    // one by line, the other by cell.
    EXPECT_NEAR(ptot, sum, 1e-4f * sum);

    // A line shorter than one step, and an event at its station, add nothing.
    coverage_grid h = make_coverage_grid(4, 0.0f, 4.0f, 0.0f, 4.0f);
    // Half a step long, so the line has no whole step to sample. The next call has zero length,
    // where dividing by the length or by a step count would go wrong.
    add_straight_line(h, 1.0f, 1.0f, 1.0f + 0.5f * h.ds0, 1.0f);
    add_straight_line(h, 2.0f, 2.0f, 2.0f, 2.0f);
    for (float v : h.cell) EXPECT_EQ(v, 0.0f);

    // A line along the middle of row 2 from x = 0 to 4: one unit of length
    // in each cell of the row (2 samples of 0.5 per cell, ds0 = 0.4 -> n = 10
    // steps of 0.4: 2.5 samples per cell, so cells hold 0.8 or 1.2).
    add_straight_line(h, 0.0f, 1.5f, 4.0f, 1.5f);
    float row2 = 0.0f;
    for (int i = 1; i <= 4; ++i) {
        // Single cells may be off by 0.2, depending on how the samples fall between the cell
        // borders; the row total below has to match the line's length closely.
        EXPECT_NEAR(h.at(i, 2), 1.0f, 0.2f + 1e-5f);
        row2 += h.at(i, 2);
        EXPECT_EQ(h.at(i, 1), 0.0f);
        EXPECT_EQ(h.at(i, 3), 0.0f);
    }
    EXPECT_NEAR(row2, 4.0f, 1e-5f);
}

TEST(CatalogueStats, SampleOnACellBorderGoesToTheLowerCell) {
    // Cells of 5 degrees, ds0 = 0.5 (exact in binary).  The line from 4.25
    // to 5.75 has 3 steps of 0.5 with sample centres 4.5, 5.0 and 5.5: the
    // one on the border x = 5 belongs to column 1.
    coverage_grid g = make_coverage_grid(2, 0.0f, 10.0f, 0.0f, 10.0f);
    // The exact comparisons below depend on this step: with 0.5 the sample centres and the summed
    // lengths are exact in binary, and the middle sample falls on the border itself, not next to
    // it.
    ASSERT_EQ(g.ds0, 0.5f);
    add_straight_line(g, 4.25f, 1.0f, 5.75f, 1.0f);
    // Samples 4.5 and 5.0 count 0.5 each in column 1, and sample 5.5 leaves 0.5 in column 2. The
    // second line, at x = 8, adds two samples to cell (2, 1), which goes from 0.5 to 1.5, and one
    // to cell (2, 2).
    EXPECT_EQ(g.at(1, 1), 1.0f);
    EXPECT_EQ(g.at(2, 1), 0.5f);
    // The same on a latitude border, and on the outer edge of the grid.
    add_straight_line(g, 8.0f, 4.25f, 8.0f, 5.75f);
    EXPECT_EQ(g.at(2, 1), 1.5f);
    EXPECT_EQ(g.at(2, 2), 0.5f);
}

// The running sum counts picks, not events: the events hold 4 * 3 + 10 * 5 + 20 * 2 = 102 picks,
// and 15 percent of that is 15.3. The sum is 12 at count 4 and 62 at count 10, the first to exceed
// the threshold, so the answer is 10. At 100 percent the sum only equals the threshold, which is
// not enough, and the result is nkrmax + 1 = 21. Counts below nkrmin still enter the sum: with
// nkrmin 6 and percmin 0 the 12 picks at count 4 make 6 the answer.
TEST(CatalogueStats, MinimumPickCount) {
    struct row {
        const char* name;
        std::vector<std::pair<int, int>> events;  // pick count, number of events
        float percmin;
        int nkrmin, want;
    };
    for (const row& c : std::vector<row>{
             {"worked example", {{4, 3}, {10, 5}, {20, 2}}, 15.0f, 4, 10},
             {"nkrmin above nkrmax", {{4, 3}, {10, 5}, {20, 2}}, 15.0f, 25, 21},
             {"percmin 0: smallest count", {{4, 3}, {10, 5}, {20, 2}}, 0.0f, 1, 4},
             {"percmin 0 with nkrmin", {{4, 3}, {10, 5}, {20, 2}}, 0.0f, 6, 6},
             {"percmin 100: never exceeded", {{4, 3}, {10, 5}, {20, 2}}, 100.0f, 1, 21},
         }) {
        SCOPED_TRACE(c.name);
        int nkrmax = 0;
        for (auto [k, n] : c.events) nkrmax = std::max(nkrmax, k);
        // The histogram is indexed by the pick count itself, so it needs nkrmax + 1 entries, with
        // entry 0 present but empty.
        std::vector<int> histo(static_cast<size_t>(nkrmax) + 1, 0);
        for (auto [k, n] : c.events) histo[static_cast<size_t>(k)] = n;
        testing::internal::CaptureStdout();
        int got = min_pick_count(histo, nkrmax, c.percmin, c.nkrmin);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.want);
        if (std::string(c.name) == "worked example") {
            EXPECT_TRUE(has_line(out, "i= 4 hcur= 12 15.3")) << out;
            EXPECT_TRUE(has_line(out, "i= 10 hcur= 62 15.3")) << out;
        }
    }
}

// The cells are 1 degree by 0.5 and just the southern row is filled, with a total of 100. At a
// threshold of 15 the sum from the west is 10, then 40, so the edge is the west side of column 2,
// at 11; from the east it is 10, then 60, giving 13. From the north three empty rows are passed,
// which leaves 40.5. Reaching the threshold is enough: at 10 the outer columns stop the sum at
// once, and at 0 nothing is cut, not even empty rows.
TEST(CatalogueStats, AreaCutStopsWhereTheRunningSumReachesTheThreshold) {
    coverage_grid g = make_coverage_grid(4, 10.0f, 14.0f, 40.0f, 42.0f);
    const float col[4] = {10.0f, 30.0f, 50.0f, 10.0f};
    for (int i = 1; i <= 4; ++i) g.at(i, 1) = col[i - 1];
    struct row {
        float pmarge, fmin1, fmax1, tmin1, tmax1;
    };
    for (row c : std::initializer_list<row>{{15.0f, 11.0f, 13.0f, 40.0f, 40.5f},
                                            {0.0f, 10.0f, 14.0f, 40.0f, 42.0f},
                                            {10.0f, 10.0f, 14.0f, 40.0f, 40.5f}}) {
        SCOPED_TRACE(c.pmarge);
        testing::internal::CaptureStdout();
        // The second argument is a length, not a percentage: the leading 100 is the total of the
        // filled cells, and pmarge / 100 is the share to cut from each side.
        area_edges a = cut_area(g, 100.0f * c.pmarge / 100.0f, 14.0f, 42.0f);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(a.fmin1, c.fmin1);
        EXPECT_FLOAT_EQ(a.fmax1, c.fmax1);
        EXPECT_FLOAT_EQ(a.tmin1, c.tmin1);
        EXPECT_FLOAT_EQ(a.tmax1, c.tmax1);
        EXPECT_NE(out.find(" fmin= 10 fmin1="), std::string::npos) << out;
    }
}

// Inputs with the core area's north-east corner at a given distance east of
// the centre on the equator.
template_input equator_input(float corner_km) {
    template_input in;
    in.nsmap = 50;
    in.nspar = 10;
    in.nsrc = 500;
    in.nkr_lim = 8;
    in.ray_max = 180.0f;
    in.ray_aver = 120.0f;
    in.zzt_max = 30.0f;
    // rz * per is the length of one degree in km, so this turns the corner distance into degrees.
    float corner = corner_km / (trigon.rz * trigon.per);
    in.fmin1 = -1.5f, in.fmax1 = 1.5f, in.tmin1 = -0.8f, in.tmax1 = 0.8f;
    in.fmin11 = -corner, in.fmax11 = corner, in.tmin11 = 0.0f, in.tmax11 = 0.0f;
    return in;
}

// GoogleTest allows one stdout capture at a time, so this must not be called while another capture
// is open. The printed text is handed over through out when the caller wants it and dropped
// otherwise.
param_template derive_quietly(const template_input& in, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    param_template p = derive_template(in);
    std::string o = testing::internal::GetCapturedStdout();
    if (out) *out = o;
    return p;
}

// Compares whole lines, so column widths, leading blanks and the trailing description must all
// agree.
bool has_record(const std::string& text, const std::string& rec) {
    for (const std::string& l : lines_of(text))
        if (l == rec) return true;
    return false;
}

// The corner at 137 km is first taken as a size of 135 with spacing 4.5, then rounded to 125 and
// 5; both stages are printed and checked. The record along Z ends at 125 / 1.5 = 83.3 and has half
// the horizontal spacing.
TEST(ParamTemplate, GridFromTheCoreCornerWithItsBandRounding) {
    std::string out;
    param_template p = derive_quietly(equator_input(137.0f), &out);
    EXPECT_FLOAT_EQ(p.size1, 125.0f);
    EXPECT_FLOAT_EQ(p.ds_grid, 5.0f);
    EXPECT_TRUE(has_line(out, "size= 135 ds_grid= 4.5")) << out;
    EXPECT_TRUE(has_line(out, "size= 125 ds_grid= 5")) << out;
    std::string t = param_template_text(p);
    EXPECT_TRUE(has_record(t, "-125.0 125.0   5.0      Limits and spacing for grid construction along X")) << t;
    EXPECT_TRUE(has_record(t, "  -5.0  83.3   2.5      Limits and spacing for grid construction along Z")) << t;
}

// In these rows ds_integr, segm_min and bend_min are the mean distance over 200, 10 and 4000: 120
// km gives 0.6, 12 and 0.03, and 400 km gives 2, 40 and 0.1. The greatest distance decides the
// table: 620 km brings the far one, with the coarser dstep and larger limits, although zzt_max
// stays at 30. The event counts 1000 and 1001 lie on both sides of a limit, where nprint goes from
// 50 to 100.
TEST(ParamTemplate, WorkedExamples) {
    struct row {
        const char* name;
        float ray_max, ray_aver;
        int nsrc;
        float dstep, ddd, zzz;
        bool far;
        float ds_integr, segm_min, bend_min, bend_max;
        int nprint;
    };
    for (const row& c : std::vector<row>{
             {"near table, 120 km mean", 180.0f, 120.0f, 1000, 0.5f, 200.0f, 200.0f, false, 0.6f, 12.0f, 0.03f, 20.0f, 50},
             {"far table", 620.0f, 120.0f, 1001, 1.0f, 700.0f, 500.0f, true, 0.6f, 12.0f, 0.03f, 20.0f, 100},
             {"many events", 180.0f, 400.0f, 10001, 0.5f, 200.0f, 200.0f, false, 2.0f, 40.0f, 0.1f, 60.0f, 500},
             {"4001 events", 180.0f, 120.0f, 4001, 0.5f, 200.0f, 200.0f, false, 0.6f, 12.0f, 0.03f, 20.0f, 200},
         }) {
        SCOPED_TRACE(c.name);
        template_input in = equator_input(137.0f);
        in.ray_max = c.ray_max;
        in.ray_aver = c.ray_aver;
        in.nsrc = c.nsrc;
        param_template p = derive_quietly(in);
        EXPECT_FLOAT_EQ(p.dstep, c.dstep);
        EXPECT_FLOAT_EQ(p.ddd, c.ddd);
        EXPECT_FLOAT_EQ(p.zzz, c.zzz);
        EXPECT_EQ(p.far_table, c.far);
        EXPECT_NEAR(p.ds_integr, c.ds_integr, 1e-6f);
        EXPECT_FLOAT_EQ(p.segm_min, c.segm_min);
        EXPECT_NEAR(p.bend_min, c.bend_min, 1e-6f);
        EXPECT_FLOAT_EQ(p.bend_max, c.bend_max);
        EXPECT_EQ(p.nprint, c.nprint);
    }
}

// A mean distance of 60 km still gets three stages, while 50 km gets two with finer steps. The
// last stage in use is entry n - 1, so the checks hold whatever the number of stages.
TEST(ParamTemplate, LocationStagesFollowTheMeanDistance) {
    struct row {
        float ray_aver;
        int n;
        float first, last, res_last;
    };
    for (row c : std::initializer_list<row>{{400.0f, 3, 20.0f, 1.0f, 2.0f},
                                            {200.0f, 3, 10.0f, 1.0f, 2.0f},
                                            {60.0f, 3, 5.0f, 0.5f, 1.0f},
                                            {50.0f, 2, 2.0f, 0.3f, 1.0f}}) {
        SCOPED_TRACE(c.ray_aver);
        template_input in = equator_input(137.0f);
        in.ray_aver = c.ray_aver;
        param_template p = derive_quietly(in);
        EXPECT_EQ(p.nit_loc, c.n);
        EXPECT_FLOAT_EQ(p.steploc[0], c.first);
        EXPECT_FLOAT_EQ(p.steploc[c.n - 1], c.last);
        EXPECT_FLOAT_EQ(p.resloc[c.n - 1], c.res_last);
    }
}

// The height before rounding is 600 * 3 / (4 * cos 40) = 587, the latitude extent scaled to a map
// 600 pixels wide. The tick is a fifth of the 4 degrees of longitude.
TEST(ParamTemplate, MapSizeTicksAndNodeDistance) {
    // A study area 4 x 3 degrees about latitude 40.
    template_input in = equator_input(137.0f);
    in.fmin1 = 20.0f, in.fmax1 = 24.0f, in.tmin1 = 38.5f, in.tmax1 = 41.5f;
    in.fi0 = 22.0f, in.tet0 = 40.0f;
    in.fmin11 = 21.0f, in.fmax11 = 23.0f, in.tmin11 = 39.5f, in.tmax11 = 40.5f;
    param_template p = derive_quietly(in);
    EXPECT_EQ(p.npix_t, 600);  // 587 before rounding to a multiple of 50
    EXPECT_FLOAT_EQ(p.tick, 0.8f);
    // dspar: 2 * 333.6 km / 10 = 66.7 -> 65.
    EXPECT_FLOAT_EQ(p.dspar, 65.0f);
    std::string t = param_template_text(p);
    EXPECT_TRUE(has_record(t, "  0.8  0.8     ticks on axes for horizontal section, deg (real)")) << t;
    EXPECT_TRUE(has_record(t, "  600  600     size in pixels for horizontal section (int)")) << t;
    EXPECT_TRUE(has_record(t, "   22.0   40.0      Center of conversion to XY, degrees (real)")) << t;

    // A very narrow node distance is kept at 5 km.
    in.tmin1 = 40.0f, in.tmax1 = 40.01f;
    // The extent of 0.01 degrees is about 1.1 km, so the formula gives 2 * 1.1 / 10 = 0.2 km,
    // which rounding to a multiple of 5 would turn into 0.
    EXPECT_FLOAT_EQ(derive_quietly(in).dspar, 5.0f);
}

// Rounding to a multiple gives 0 for anything below half a step, and a zero spacing cannot be
// divided by when cells are counted. Tiny areas and a mean distance of 0 therefore have to end at
// some positive value for each of these fields.
TEST(ParamTemplate, SmallAreasKeepEveryStepPositive) {
    struct row {
        float ray_aver, corner_km;
    };
    for (row c : std::initializer_list<row>{{3.0f, 2.0f}, {20.0f, 5.0f}, {0.0f, 0.5f}, {1.0f, 0.05f}}) {
        SCOPED_TRACE(testing::Message() << c.ray_aver << " km, corner " << c.corner_km);
        template_input in = equator_input(c.corner_km);
        in.ray_aver = c.ray_aver;
        float w = 2.0f * c.corner_km / (trigon.rz * trigon.per);
        in.fmin1 = -w, in.fmax1 = w, in.tmin1 = -w, in.tmax1 = w;
        param_template p = derive_quietly(in);
        for (float v : {p.ds_grid, p.dz_grid, p.ds_integr, p.segm_min, p.bend_min, p.bend_max, p.ds, p.zver,
                        p.stick, p.tick, p.dfmap, p.dtmap, p.dspar})
            EXPECT_GT(v, 0.0f);
        EXPECT_GE(p.npix_t, 50);
        // Each value is written with enough decimals to read back positive.
        for (float v : {p.bend_min, p.ds_integr, p.stick, p.dfmap})
            EXPECT_GT(std::strtof(positive_field(v, 6, 2).c_str(), nullptr), 0.0f) << v;
    }
    // bend_min of a 20 km mean distance is 0.005 km: three decimals.
    EXPECT_EQ(positive_field(0.005f, 6, 2), "  0.005");
    EXPECT_EQ(positive_field(0.03f, 6, 2), "  0.03");
}

// The members are filled by hand instead of by derive_template, so a failure here points to the
// layout of the text and not to the derived values. z_grid keeps its unrounded 125 / 1.5, which
// leaves the rounding to the writer.
TEST(ParamTemplate, TextMatchesTheHandMadeTemplate) {
    param_template p{};
    p.fi0 = 27.5f, p.tet0 = 38.25f, p.area_width = 3.0f;
    p.size1 = 125.0f, p.ds_grid = 5.0f, p.z_grid = 125.0f / 1.5f, p.dz_grid = 2.5f;
    p.nkr_lim = 8, p.nprint = 50, p.nit_loc = 3;
    p.steploc[0] = 5.0f, p.steploc[1] = 2.0f, p.steploc[2] = 0.5f;
    p.resloc[0] = 4.0f, p.resloc[1] = 2.0f, p.resloc[2] = 1.0f;
    p.ds_integr = 0.6f, p.segm_min = 12.0f, p.bend_min = 0.03f, p.bend_max = 20.0f;
    p.dstep = 0.5f, p.zzz = 200.0f, p.ddd = 200.0f, p.far_table = false;
    p.zmap1 = 5.0f, p.zmap2 = 10.0f;
    p.fmap1 = -1.5f, p.fmap2 = 1.5f, p.dfmap = 0.06f, p.tmap1 = -0.8f, p.tmap2 = 0.8f, p.dtmap = 0.032f;
    p.dspar = 15.0f;
    p.sec_f1 = 26.5f, p.sec_t1 = 37.8f, p.sec_f2 = 28.5f, p.sec_t2 = 38.7f;
    p.ds = 1.0f, p.zup = -3.0f, p.zver = 125.0f, p.smark = 50.0f;
    p.npix_t = 400, p.tick = 0.6f, p.stick = 20.0f;
    std::vector<std::string> got = lines_of(param_template_text(p));
    std::vector<std::string> want = lines_of(slurp(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT"));
    // The line counts must agree before the loop, which indexes both vectors by the length of the
    // first.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(got[k], want[k]);
    }
}

// The written file read back by read_param, over areas of every size and
// position and over the whole range of distances.
TEST(ParamTemplate, EveryProposalReadsBack) {
    work_tree t;
    const std::string ar = "SWEEP_AR", md = "MODEL_XX";
    int cases = 0;
    // The outer longitudes with the wide areas run past 180 degrees, for example to 194.95.
    // Latitudes stay between -70 and 80, so no area reaches a pole.
    for (float lon : {-179.9f, -120.0f, -100.0f, 0.0f, 27.0f, 179.95f})
        for (float lat : {-60.0f, -10.5f, 0.0f, 45.0f, 70.0f})
            for (float width : {0.02f, 0.1f, 1.0f, 4.0f, 12.0f, 30.0f})
                for (float dist : {2.0f, 5.0f, 60.0f, 300.0f, 2000.0f})
                    for (int nkr : {3, 150}) {
                        SCOPED_TRACE(testing::Message() << lon << " " << lat << " " << width << " " << dist << " "
                                                        << nkr);
                        template_input in;
                        in.nsmap = 50;
                        in.nspar = 10;
                        in.nsrc = 2000;
                        in.nkr_lim = nkr;
                        in.ray_max = 2.0f * dist;
                        in.ray_aver = dist;
                        in.zzt_max = dist;
                        in.fmin1 = lon - width / 2, in.fmax1 = lon + width / 2;
                        in.tmin1 = lat - width / 3, in.tmax1 = lat + width / 3;
                        in.fmin11 = lon - width / 4, in.fmax11 = lon + width / 4;
                        in.tmin11 = lat - width / 5, in.tmax11 = lat + width / 5;
                        in.fi0 = lon, in.tet0 = lat;
                        param_template p = derive_quietly(in);
                        t.write("DATA/" + ar + "/" + md + "/MAJOR_PARAM.DAT", param_template_text(p));
                        // read_param fills global records. Clearing them first keeps values of the
                        // previous case from satisfying the checks below.
                        reset_param_records();
                        run_result r = run_in(t.exe_dir(), [&] { read_param(ar, md); });
                        // Ends the sweep at the first file that cannot be read and shows that
                        // file, since the records mean nothing after a failed read.
                        ASSERT_EQ(r.status, 0) << r.out << param_template_text(p);
                        EXPECT_EQ(locate.krat_min, nkr);
                        EXPECT_GT(locate.ds_part_min, 0.0f);
                        EXPECT_GT(locate.bend_min0, 0.0f);
                        EXPECT_GT(locate.bend_max0, 0.0f);
                        EXPECT_GT(visual_param.dxsec, 0.0f);
                        EXPECT_GT(visual_param.tick_x, 0.0f);
                        EXPECT_GT(visual_param.tick_f, 0.0f);
                        EXPECT_GT(visual_param.dfmap, 0.0f);
                        EXPECT_GT(visual_param.dismax, 0.0f);
                        EXPECT_GT(grid_param.dxpl, 0.0f);
                        // The section ends are compared as longitudes within 180 degrees, because
                        // the input may lie beyond the date line and the reader's values do not.
                        EXPECT_NEAR(visual_param.fia0(1), into_pm180(in.fmin11), 1e-3f);
                        EXPECT_NEAR(visual_param.fib0(1), into_pm180(in.fmax11), 1e-3f);
                        // Map limits are held relative to the centre, hence the subtraction. The
                        // tolerance leaves room for a limit rounded to a tenth of a degree, which
                        // is off by up to 0.05.
                        EXPECT_NEAR(visual_param.tmap1, in.tmin1 - lat, 0.051f);
                        ++cases;
                    }
    // The product of the list lengths above; it has to change with them, and it shows that no
    // combination was skipped.
    EXPECT_EQ(cases, 6 * 5 * 6 * 5 * 2);
    reset_param_records();
}

// The fixed reads of a written file, member by member.
TEST(ParamTemplate, ReadBackGivesTheFixedSettings) {
    work_tree t;
    param_template p = derive_quietly(equator_input(137.0f));
    t.write("DATA/AREA_ONE/MODEL_XX/MAJOR_PARAM.DAT", param_template_text(p));
    reset_param_records();
    run_result r = run_in(t.exe_dir(), [&] { read_param("AREA_ONE", "MODEL_XX"); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(general.key_1real_2syn, 1);
    EXPECT_EQ(general.key_1table_2straight, 1);
    EXPECT_EQ(general.key_1odd_2even, 0);
    EXPECT_EQ(general.key_ft1_xy2, 1);
    EXPECT_EQ(general.key_true1, 0);
    EXPECT_EQ(general.key_flat1, 1);
    EXPECT_EQ(grid_param.nornt, 4);
    EXPECT_FLOAT_EQ(grid_param.ornt(4), 67.0f);
    EXPECT_FLOAT_EQ(grid_param.plotmax, 100.0f);
    EXPECT_EQ(invers.iter_lsqr, 100);
    EXPECT_FLOAT_EQ(invers.wg_st_s, 1.0001f);
    EXPECT_EQ(locate.k_star_po, 0);
    EXPECT_FLOAT_EQ(locate.res_loc1, 0.0f);
    EXPECT_FLOAT_EQ(locate.res_loc2, 1.0f);
    EXPECT_FLOAT_EQ(locate.stepmax, 5.0f);
    EXPECT_FLOAT_EQ(locate.stepmin, 0.5f);
    EXPECT_FLOAT_EQ(reftable_param.zztmax, 200.0f);
    EXPECT_FLOAT_EQ(reftable_param.stat_level, 0.0f);
    EXPECT_EQ(reftable_param.nlay, 3);
    EXPECT_FLOAT_EQ(reftable_param.dzst(3), 3.0f);
    // Compares the 12 characters of the name and ignores whatever follows them in the member.
    EXPECT_EQ(visual_param.scale_dv.substr(0, 12), "blue_red.scl");
    EXPECT_EQ(visual_param.key_preview, 1);
    EXPECT_EQ(grid_param.nxpl, 50);  // 2 * 125 / 5
    reset_param_records();
}

}  // namespace
