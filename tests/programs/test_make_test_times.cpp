/*
 * Runs make_test_times in temporary work trees and compares the synthetic picks it writes with
 * times computed from formulas. A test lays out an area whose parameter edits select synthetic
 * mode, adds the velocity model, then replaces the catalogue, the located model or the noise
 * histogram where its case needs it. These replacements come after lay_out, so that they stand in
 * place of what the layout put there. After the run, the picks are read back as a dated catalogue
 * and checked against exact_time, against a second run, or, when the input is refused, against a
 * marker text that must have survived.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "geometry/frame.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"

namespace {

using edits = std::vector<std::pair<std::string, std::string>>;

// Both paths start at the root of the work tree. The program runs two folders below it, so its
// messages, and the reading in read_output, put ../../ in front.
const std::string syn_out = "DATA/AREA_LOC/MODEL_01/data/rays_syn.dat";
const std::string located_rays = "DATA/AREA_LOC/MODEL_LO/data/rays0.dat";
constexpr float time_rel_tol = 1e-4f;       // relative: float sums along straight rays of some 10 km
constexpr float gradient_rel_tol = 1e-3f;   // relative: the bender's accuracy in a linear gradient
constexpr float noise_rel_tol = 4e-6f;      // relative to the time: the noise sum and the written values in float
constexpr float round_trip_tol = 2e-3f;     // km: decsf then sfdec in single precision, some 10 km from the centre

// Synthetic mode with the given SYNTHETIC block after the general block.
edits synthetic_block(const std::string& block, bool true_lines = false) {
    // The first edit turns the leading 1 of the KEY 1 line into 2. Without it the program stops
    // with "runs in synthetic mode only: key_1real_2syn= 1", which the refusal test provokes by
    // passing no edits. The second edit puts the block in front of the AREA_CENTER heading and
    // keeps that heading.
    edits e{{" 1        KEY 1: REAL", " 2        KEY 1: REAL"},
            {"AREA_CENTER :", "SYNTHETIC\n" + block + "\nAREA_CENTER :"}};
    // These keys must agree with the true_lines argument of lay_located: key_true1 = 1 announces
    // the extra position line ahead of each event header in rays0.dat.
    if (true_lines)
        e.push_back({" 1        1: Velocity, 2: Slowness inversion",
                     " 1        1: Velocity, 2: Slowness inversion\n 1   key_ft1_xy2\n 1   key_true1"});
    return e;
}
// The first line selects the source of the events: inidata takes the catalogue of the area, a
// model name takes that model's located rays. The fifth line holds the P and S amplitudes, and the
// last two the outlier settings, so the noisy block is reported as "outliers: 10 2.5".
const std::string catalogue_no_noise = "inidata \n 0\n 1\n skip\n 0 0\n 0\n 1\n";
const std::string catalogue_noise = "inidata \n 0\n 1\n skip\n 0.1 0.2\n 10\n 2.5\n";
// Here the fifth line holds factors for the located model's residuals, P then S, in place of
// amplitudes in seconds. A factor of 0 gives the traced times alone.
std::string located_noise(float red_p, float red_s) {
    return "MODEL_LO\n 0\n 2\n skip\n " + std::to_string(red_p) + " " + std::to_string(red_s) + "\n";
}

// The test model: ref_syn.dat of the area's velocities (linear when grad is
// not 0, from 10 km above sea level to 200 km) and no anomaly pattern.
void lay_test_model(const work_tree& t, const location_area& a) {
    // The two depth rows lie on the line vp + grad * depth, the same law exact_time uses, so
    // interpolating between them brings in no error of its own beyond the printed digits. With
    // grad = 0.04 they are vp - 0.4 at -10 km and vp + 8 at 200 km. With grad = 0 both are vp.
    const std::string mdir = "DATA/" + a.ar + "/" + a.md + "/";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.4f\n-10 %.6f 0\n200 %.6f 0\n", double(a.vpvs), double(a.vp - 10.0f * a.grad),
                  double(a.vp + 200.0f * a.grad));
    // The model folder and its data folder get the same text, so the reference model is the same
    // from either place.
    t.write(mdir + "ref_syn.dat", buf);
    t.write(mdir + "data/ref_syn.dat", buf);
    t.write(mdir + "anomaly.dat", " 0   no anomaly\n");
}

// A standard area whose stations stand at heights of 0 to 1.5 km.
location_area area_with_heights() {
    location_area a = location_area::standard();
    // Depth counts downward, so a height is a negative z: the first four stations get 0, -0.5, -1
    // and -1.5 km, and the pattern then repeats.
    for (size_t i = 0; i < a.stations.size(); ++i) a.stations[i].z = -0.5f * static_cast<float>(i % 4);
    return a;
}

struct point {
    float x, y, z;
};
// Station numbers start at 1, as in the pick lines, so ist must lie between 1 and the number of
// stations. The position is converted at depth 0 for x and y only; z is then overwritten with the
// station's own value, which keeps its height in the distance.
point station_point(const location_area& a, int ist) {
    const station& s = a.stations[static_cast<size_t>(ist - 1)];
    point p;
    sfdec(s.fi, s.tet, 0.0f, p.x, p.y, p.z, a.fi0, a.tet0);
    p.z = s.z;
    return p;
}

// Straight-ray or linear-gradient time from (x, y, depth) to a station.
double exact_time(const location_area& a, float x, float y, float depth, int ist, int ips) {
    const point s = station_point(a, ist);
    // S velocities are the P velocities divided by vpvs. The factor scales the gradient as well as
    // both end velocities, so it cancels in u below and the S time comes out as vpvs times the P
    // time.
    const double k = ips == 1 ? 1.0 : 1.0 / a.vpvs;
    const double r = std::sqrt(double(s.x - x) * (s.x - x) + double(s.y - y) * (s.y - y) +
                               double(s.z - depth) * (s.z - depth));
    // A zero gradient needs its own branch, because the formula below divides by g.
    if (a.grad == 0.0f) return r / (a.vp * k);
    // The time along the circular ray of a linear gradient is arccosh(1 + u) / g, with v1 and v2
    // the velocities at the source and at the station. Writing arccosh(1 + u) as log1p(u + sqrt(u
    // (u + 2))) keeps the digits that forming 1 + u would lose when u is small, as for short rays
    // or a weak gradient.
    const double g = k * a.grad, v1 = k * (a.vp + a.grad * depth), v2 = k * (a.vp + a.grad * s.z);
    const double u = g * g * r * r / (2.0 * v1 * v2);
    return std::log1p(u + std::sqrt(u * (u + 2.0))) / g;
}

// Reads the picks from the program's own folder, since the path is relative to it. A non-void
// function cannot use ASSERT, so a refused file is recorded as a failure and the caller goes on
// with whatever the catalogue holds; callers therefore check the event count before indexing where
// they compare event by event.
catalogue read_output(const work_tree& t, int nst) {
    catalogue c;
    run_result r = run_in(t.exe_dir(), [&] { c = read_catalogue("../../" + syn_out, catalogue_mode::dated, nst); });
    EXPECT_EQ(r.status, 0) << r.out;
    return c;
}

// Counts the lines that begin with the text once blanks at the ends are trimmed; the same text
// further along a line does not count. For example "nzt=" matches both the progress lines and the
// closing line.
int count_lines_with(const std::string& out, const std::string& part) {
    int n = 0;
    for (const std::string& l : trimmed_lines(out)) n += l.rfind(part, 0) == 0;
    return n;
}

TEST(MakeTestTimes, AnalyticTimesInConstantAndGradientModels) {
    struct row {
        const char* name;
        float grad;    // P velocity gradient (1/s)
        float tol;     // relative
        bool heights;  // stations above sea level (constant model only: the gradient's formula needs one medium)
    };
    for (row c : {row{"constant, stations at heights", 0.0f, time_rel_tol, true},
                  row{"linear gradient", 0.04f, gradient_rel_tol, false}}) {
        // Flat stations are kept for the gradient row, while the constant row also tests rays that
        // end above sea level.
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = c.heights ? area_with_heights() : location_area::standard();
        a.grad = c.grad;
        a.lay_out(t, true, synthetic_block(catalogue_no_noise));
        lay_test_model(t, a);
        // Event 1 with its S picks first, event 2 without picks.
        std::vector<catalogue_event> evs = a.catalogue_events();
        // The swap puts an S pick ahead of its P pick, so a program that sorted picks by phase
        // would fail the pick-by-pick comparison. The check that the first output pick has phase 2
        // confirms that the swap really produced this case.
        std::swap(evs[0].picks[0], evs[0].picks[1]);
        evs[1].picks.clear();
        t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
        run_result r = t.run("make_test_times");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "Forward modeling: ar=AREA_LOC md=MODEL_01")) << r.out;
        const catalogue out = read_output(t, static_cast<int>(a.stations.size()));
        ASSERT_EQ(out.events.size(), evs.size());
        EXPECT_EQ(t.read("DATA/AREA_LOC/inidata/rays.dat").size() > 0, true);
        int npicks = 0;
        for (size_t i = 0; i < evs.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i + 1));
            const catalogue_event &in = evs[i], &o = out.events[i];
            EXPECT_EQ(o.fi, in.fi);
            EXPECT_EQ(o.tet, in.tet);
            EXPECT_EQ(o.z, in.z);
            // Dates are compared as printed lines, so that the rounding of the file format applies
            // to both sides.
            EXPECT_EQ(format_date_line(o.date), format_date_line(in.date));
            ASSERT_EQ(o.picks.size(), in.picks.size());
            float x, y, zdum;
            // Only x and y are wanted from the conversion. The depth goes to exact_time directly
            // from the catalogue.
            sfdec(in.fi, in.tet, 0.0f, x, y, zdum, a.fi0, a.tet0);
            for (size_t k = 0; k < in.picks.size(); ++k) {
                EXPECT_EQ(o.picks[k].ips, in.picks[k].ips);
                EXPECT_EQ(o.picks[k].ist, in.picks[k].ist);
                // The tolerance is relative: for a time of 5 s it allows 0.0005 s in the constant
                // model and 0.005 s in the gradient model.
                const double want = exact_time(a, x, y, in.z, in.picks[k].ist, in.picks[k].ips);
                EXPECT_NEAR(o.picks[k].tobs, want, c.tol * want) << "pick " << k + 1;
                ++npicks;
            }
        }
        EXPECT_EQ(out.events[0].picks[0].ips, 2);
        // The event without picks still counts in nzt. P and S are each half of the total because
        // the events carry them in pairs and the cleared event lost both phases.
        EXPECT_TRUE(has_line(r.out, "nzt= 6 nray= " + std::to_string(npicks) + " np= " + std::to_string(npicks / 2) +
                                        " ns= " + std::to_string(npicks / 2)))
            << r.out;
    }
}

// A located model MODEL_LO of the area: the area's sources with residuals
// drawn from a seeded generator (every fifth pick without one), one event
// with the placeholder date, optionally with true-position lines.
std::vector<ray_event> lay_located(const work_tree& t, const location_area& a, bool true_lines) {
    // The fixed seed gives the same reference times and residuals at each call, which the residual
    // test needs: its two runs must differ in the noise factors alone.
    std::mt19937 gen(11u);
    std::uniform_real_distribution<float> res(-0.5f, 0.5f), tref(2.0f, 20.0f);
    std::vector<ray_event> evs;
    std::string text;
    int n = 0;
    for (const true_source& s : a.sources) {
        ray_event e;
        e.x = s.x, e.y = s.y, e.depth = s.z;
        // The comma chain makes the whole date depend on the condition, so the third event keeps
        // its default date.
        if (n != 2) e.date.year = 2021, e.date.month = 6, e.date.day = 1 + n % 28, e.date.hour = 3, e.date.minute = 4,
                    e.date.sec = 5.5f, e.date.mag = 1.5f;
        for (int ist = 1; ist <= static_cast<int>(a.stations.size()); ++ist)
            for (int ips = 1; ips <= 2; ++ips) {
                // The residual is drawn even when the pick will not use it, so the choice of picks
                // without one does not shift the random sequence.
                const float tr = tref(gen), d = res(gen);
                // The observed time is the reference plus a residual of up to 0.5 s, or exactly
                // the reference when the sum divides by 5: station 1, phase 1 of the fourth event
                // (n = 3) gives 5 and so a residual of 0.
                e.picks.push_back({ips, ist, (ist + ips + n) % 5 == 0 ? tr : tr + d, tr});
            }
        // The true position is set off by 1, -1 and 0.5 km from the event. A program that took
        // this line for the source position would miss the position checks by far more than
        // round_trip_tol.
        if (true_lines) append_true_position(text, s.x + 1.0f, s.y - 1.0f, s.z + 0.5f);
        append_event_header(text, e.x, e.y, e.depth, static_cast<int>(e.picks.size()), e.date);
        for (const ray_pick& p : e.picks) append_ray_pick(text, p.ips, p.ist, p.tobs, p.tref);
        evs.push_back(e);
        ++n;
    }
    t.write(located_rays, text);
    return evs;
}

TEST(MakeTestTimes, ResidualNoiseOfALocatedModel) {
    // The synthetic time is the traced time plus red_ps times the located
    // model's residual: the run with red_ps of 0 gives the traced times.
    const float red_p = 0.5f, red_s = 2.0f;
    for (bool true_lines : {false, true}) {
        SCOPED_TRACE(true_lines ? "with true-position lines" : "without true-position lines");
        std::vector<catalogue> outs;
        std::vector<ray_event> located;
        location_area a = area_with_heights();
        // The order of the scales fixes the meaning of the results: outs[0] holds the traced times
        // and outs[1] the times with noise. The area and the located events are the same in both,
        // so a difference between them is the noise.
        for (float scale : {0.0f, 1.0f}) {
            work_tree t;
            a.lay_out(t, true, synthetic_block(located_noise(scale * red_p, scale * red_s), true_lines));
            lay_test_model(t, a);
            located = lay_located(t, a, true_lines);
            run_result r = t.run("make_test_times");
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(has_line(r.out, "ar_ini=AREA_LOC md_ini=MODEL_LO it_ini=0")) << r.out;
            outs.push_back(read_output(t, static_cast<int>(a.stations.size())));
        }
        ASSERT_EQ(outs[1].events.size(), located.size());
        for (size_t i = 0; i < located.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i + 1));
            const ray_event& e = located[i];
            const catalogue_event& o = outs[1].events[i];
            float x, y, zdum;
            // The output holds longitude and latitude while the located events are in km, so the
            // position is converted back before it is compared.
            sfdec(o.fi, o.tet, 0.0f, x, y, zdum, a.fi0, a.tet0);
            EXPECT_NEAR(x, e.x, round_trip_tol);
            EXPECT_NEAR(y, e.y, round_trip_tol);
            EXPECT_EQ(o.z, e.depth);
            EXPECT_EQ(format_date_line(o.date), format_date_line(e.date));
            for (size_t k = 0; k < e.picks.size(); ++k) {
                const ray_pick& p = e.picks[k];
                const float traced = outs[0].events[i].picks[k].tobs;
                EXPECT_NEAR(traced, exact_time(a, e.x, e.y, e.depth, p.ist, p.ips), time_rel_tol * traced);
                // The expected noise is the factor of the phase times observed minus reference: a
                // residual of 0.2 s gives 0.1 s for P and 0.4 s for S.
                const float noise = (p.ips == 1 ? red_p : red_s) * (p.tobs - p.tref);
                if (p.tobs == p.tref) {
                    // A residual of exactly 0 adds nothing, so the two runs must agree to the last
                    // bit and no tolerance is given.
                    EXPECT_EQ(o.picks[k].tobs, traced) << "pick " << k + 1;
                } else {
                    // The allowance grows with the time because both values are rounded in float:
                    // at 10 s it is 4e-6 * 11, or 4.4e-5 s. The added 1 keeps it from vanishing
                    // for very short times.
                    EXPECT_NEAR(o.picks[k].tobs - traced, noise, noise_rel_tol * (traced + 1.0f)) << "pick " << k + 1;
                }
            }
        }
    }
}

TEST(MakeTestTimes, HistogramNoiseDrawnAfreshInEveryRun) {
    // Amplitudes 0.1 s (P) and 0.2 s (S), every tenth pick an outlier of 2.5
    // times: the noise is bounded by the histogram's ends (8 a_rand a_out),
    // not zero, and differs between two runs.
    location_area a = location_area::standard();
    std::vector<std::string> texts;
    // Both runs get identical inputs in fresh trees, so the random draw is what makes the two
    // texts differ at the end.
    for (int run = 0; run < 2; ++run) {
        work_tree t;
        a.lay_out(t, true, synthetic_block(catalogue_noise));
        lay_test_model(t, a);
        run_result r = t.run("make_test_times");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "outliers: 10 2.5")) << r.out;
        EXPECT_EQ(count_lines_with(r.out, "disp P="), 1);
        const catalogue out = read_output(t, static_cast<int>(a.stations.size()));
        double sum_abs = 0.0;
        int n = 0;
        for (size_t i = 0; i < out.events.size(); ++i) {
            float x, y, zdum;
            sfdec(out.events[i].fi, out.events[i].tet, 0.0f, x, y, zdum, a.fi0, a.tet0);
            for (const pick& p : out.events[i].picks) {
                const double noise = p.tobs - exact_time(a, x, y, out.events[i].z, p.ist, p.ips);
                // The bound supposes the largest draw on an outlier: 8 * 0.1 / 1.578966 * 2.5 is
                // about 1.27 s for P, and twice that for S. The extra 1e-3 s below leaves room for
                // the error of the traced time, which is part of the difference.
                const double bound = 8.0 * (p.ips == 1 ? 0.1 : 0.2) / 1.578966 * 2.5;
                EXPECT_LE(std::fabs(noise), bound + 1e-3);
                // Dividing by the amplitude of the phase lets P and S share one mean. If ordinary
                // picks average 1 and one in ten is 2.5 times larger, the mean is 0.9 + 0.25 =
                // 1.15, inside the limits checked below.
                sum_abs += std::fabs(noise) / (p.ips == 1 ? 0.1 : 0.2);
                ++n;
            }
        }
        // The mean absolute noise over the amplitude is about 1 (a few
        // hundred picks, outliers included).
        EXPECT_GT(sum_abs / n, 0.7);
        EXPECT_LT(sum_abs / n, 1.6);
        texts.push_back(t.read(syn_out));
    }
    EXPECT_NE(texts[0], texts[1]);
}

// The noise histogram is read only when noise is drawn from it: with both
// amplitudes 0, or the located model's residuals as noise, a missing or
// faulty histogram changes nothing, and the picks are byte for byte those of
// a run with the shipped histogram.  An area at 71.3 W, 33.4 S.
TEST(MakeTestTimes, HistogramReadOnlyWhenNoiseIsDrawn) {
    location_area a = location_area::standard();
    // The shift is applied to the stations before lay_out writes them. It carries a point at 20,
    // 45 to -71.3, -33.4, the centre set on the next line.
    for (station& s : a.stations) s.fi -= 91.3f, s.tet -= 78.4f;
    a.fi0 = -71.3f, a.tet0 = -33.4f;
    struct row {
        const char* name;
        std::string block;
        std::string histogram;  // "": the shipped one; "none": no file; else its text
        int status;
        const char* says;
    };
    const std::string faulty = " 10\n 0\n -1 1\n 1 1\n";  // ds of 0
    const row rows[] = {
        {"amplitudes 0, shipped histogram", catalogue_no_noise, "", 0, "is not read"},
        {"amplitudes 0, no histogram", catalogue_no_noise, "none", 0, "is not read"},
        {"amplitudes 0, histogram with ds 0", catalogue_no_noise, faulty, 0, "is not read"},
        {"residual noise, histogram with ds 0", located_noise(0.5f, 2.0f), faulty, 0, "is not read"},
        {"noise drawn, histogram with ds 0", catalogue_noise, faulty, 1,
         " ../../COMMON/noise_histo.dat: ds= 0 must be positive"},
    };
    // Filled by the first row, which uses the shipped histogram, and compared with the later rows
    // of amplitude 0. That row must therefore stay ahead of them.
    std::string no_noise_picks;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        a.lay_out(t, true, synthetic_block(c.block));
        lay_test_model(t, a);
        const bool located = c.block.rfind("MODEL_LO", 0) == 0;
        if (located) lay_located(t, a, false);
        if (c.histogram == "none") std::remove(t.path("COMMON/noise_histo.dat").c_str());
        else if (!c.histogram.empty()) t.write("COMMON/noise_histo.dat", c.histogram);
        // The marker shows whether the output was replaced: it must survive a refused run, and a
        // successful run must overwrite it.
        t.write(syn_out, "earlier synthetic picks\n");
        const run_result r = t.run("make_test_times");
        ASSERT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        if (c.status != 0) {
            EXPECT_EQ(t.read(syn_out), "earlier synthetic picks\n");
            EXPECT_EQ(count_lines_with(r.out, "disp P="), 0);
            continue;
        }
        EXPECT_EQ(count_lines_with(r.out, "nconvert="), 0) << r.out;
        if (located) continue;  // other events: the located model's
        if (!no_noise_picks.empty()) {
            EXPECT_EQ(t.read(syn_out), no_noise_picks);
            continue;
        }
        // No noise: every time is the straight-ray time of the constant model.
        no_noise_picks = t.read(syn_out);
        const catalogue out = read_output(t, static_cast<int>(a.stations.size()));
        ASSERT_EQ(out.events.size(), a.sources.size());
        for (const catalogue_event& e : out.events) {
            float x, y, zdum;
            sfdec(e.fi, e.tet, 0.0f, x, y, zdum, a.fi0, a.tet0);
            for (const pick& p : e.picks) {
                const float exact = static_cast<float>(exact_time(a, x, y, e.z, p.ist, p.ips));
                EXPECT_NEAR(p.tobs, exact, time_rel_tol * exact);
            }
        }
    }
    // Guards the comparison itself: were the reference picks still empty, the rows above would
    // have compared nothing.
    EXPECT_FALSE(no_noise_picks.empty());
}

TEST(MakeTestTimes, ProgressLinesEveryTenthEvent) {
    // 23 events: progress after events 10 and 20 only.
    work_tree t;
    location_area a = location_area::standard(2);
    scattered_noisy_events(a, 3u, 23);
    a.lay_out(t, true, synthetic_block(catalogue_no_noise));
    lay_test_model(t, a);
    run_result r = t.run("make_test_times");
    ASSERT_EQ(r.status, 0) << r.out;
    // Each event has 4 P and 4 S picks, so 10 events give 40 of each, 20 give 80, and all 23 give
    // 92 of each and 184 in total.
    EXPECT_EQ(count_lines_with(r.out, "nzt= 10 np= 40 ns= 40 er= 0"), 1) << r.out;
    EXPECT_EQ(count_lines_with(r.out, "nzt= 20 np= 80 ns= 80 er= 0"), 1) << r.out;
    EXPECT_EQ(count_lines_with(r.out, "nzt="), 3) << r.out;  // two progress lines and the closing one
    EXPECT_TRUE(has_line(r.out, "nzt= 23 nray= 184 np= 92 ns= 92")) << r.out;
}

TEST(MakeTestTimes, SameOutputOnAnyThreadCount) {
    // Only cases with repeatable output are compared. Noise drawn from the histogram changes from
    // run to run and would differ on a single thread too.
    for (const std::string& block : {catalogue_no_noise, located_noise(0.5f, 1.5f)}) {
        SCOPED_TRACE(block);
        // The callback lays out every input, whichever block is in use. Its fixed seeds make the
        // trees equal, so a difference in the output can come only from the thread count.
        expect_same_on_any_thread_count("make_test_times", {syn_out}, [&](const work_tree& t) {
            location_area a = area_with_heights();
            const std::vector<catalogue_event> evs = scattered_noisy_events(a, 5u, 40);
            a.lay_out(t, true, synthetic_block(block));
            t.write("DATA/AREA_LOC/inidata/rays.dat", catalogue_text(evs, true));
            lay_test_model(t, a);
            lay_located(t, a, false);
        });
    }
}

TEST(MakeTestTimes, RefusedInputsLeaveTheOutputUntouched) {
    const std::string good_date = " 2010  1 15 10 23 45.230 3.5";
    struct row {
        const char* name;
        std::string block;
        std::string catalogue;  // "none": no catalogue; "" the area's own
        std::string histogram;  // "": the shipped one; "none": no file; else its text
        int status;
        const char* says;
    };
    const std::string one_event = " 20.0 45.0 10.0 2\n" + good_date + "\n";
    // The altered histograms are made from the shipped text by changing one value each, so the
    // refusal can be put down to that value.
    const std::string histo = slurp(std::string(TOMO_SOURCE_DIR) + "/COMMON/noise_histo.dat");
    const row rows[] = {
        {"no catalogue", catalogue_no_noise, "none", "", 1,
         "file ../../DATA/AREA_LOC/inidata/rays.dat does not exist"},
        {"no located model", located_noise(1, 1), "", "", 1,
         "Cannot find file ../../DATA/AREA_LOC/MODEL_LO/data/rays0.dat"},
        {"no noise histogram, noise drawn", catalogue_noise, "", "none", 1, "noise_histo.dat does not exist"},
        {"catalogue without date lines", catalogue_no_noise, " 20.0 45.0 10.0 1\n 1 2 3.5\n", "", 2,
         "line 2: event 1: a date line was expected after its header, found \" 1 2 3.5\""},
        {"pick line in the columns of a date line", catalogue_no_noise, " 20.0 45.0 10.0 1\n    1   12   5.1234\n",
         "", 2, "event 1: a date line was expected"},
        {"phase 3", catalogue_no_noise, one_event + " 1 1 3.5\n 3 2 4.5\n", "", 1,
         "../../DATA/AREA_LOC/inidata/rays.dat, line 4: phase 3 is not 1 (P) or 2 (S)"},
        {"station beyond the list", catalogue_no_noise, one_event + " 1 17 3.5\n 2 2 4.5\n", "", 1,
         "station 17 is not in the station list (1 to 16)"},
        {"real-data model", "", "", "", 1, "make_test_times runs in synthetic mode only: key_1real_2syn= 1"},
        // Histograms whose quantile table single precision cannot build
        // faithfully, and one whose table is off the amplitudes' scale.
        {"histogram sub-step of 1e-8", catalogue_noise, "", replace_once(histo, " 0.0001 ", " 1e-8 "), 1,
         "refused value in file ../../COMMON/noise_histo.dat, line 4: ds= 1e-08 is too small for the abscissae -8 to -7.8"},
        {"histogram ending at 1e30", catalogue_noise, "", replace_once(histo, "  8.00    2.5242", " 1e30 2.5242"), 1,
         "refused value in file ../../COMMON/noise_histo.dat, line 83: the abscissa 1e+30 is beyond +- 1000"},
        {"histogram of coarse sub-steps", catalogue_noise, "", replace_once(histo, " 0.0001 ", " 0.001 "), 1,
         "refused value in file ../../COMMON/noise_histo.dat: the quantile table of nconvert= 200 and ds= 0.001 gives a mean absolute value of 1.69"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        // An empty block leaves the parameter file in real-data mode, the case in which the
        // program must decline to run.
        a.lay_out(t, true, c.block.empty() ? edits{} : synthetic_block(c.block));
        lay_test_model(t, a);
        if (c.catalogue == "none") std::remove(t.path("DATA/AREA_LOC/inidata/rays.dat").c_str());
        else if (!c.catalogue.empty()) t.write("DATA/AREA_LOC/inidata/rays.dat", c.catalogue);
        if (c.histogram == "none") std::remove(t.path("COMMON/noise_histo.dat").c_str());
        else if (!c.histogram.empty()) t.write("COMMON/noise_histo.dat", c.histogram);
        t.write(syn_out, "earlier synthetic picks\n");
        run_result r = t.run("make_test_times");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(t.read(syn_out), "earlier synthetic picks\n");
    }
    // A located model with a station number beyond the list.
    work_tree t;
    location_area a = location_area::standard();
    a.lay_out(t, true, synthetic_block(located_noise(1, 1)));
    lay_test_model(t, a);
    t.write(located_rays, " 1 2 10 1\n" + good_date + "\n 1 40 3.5 3.4\n");
    run_result r = t.run("make_test_times");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("refused value in file ../../DATA/AREA_LOC/MODEL_LO/data/rays0.dat, line 3: "
                         "station 40 is not in the station list (16 stations)"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(t.exists(syn_out));
}

}  // namespace
