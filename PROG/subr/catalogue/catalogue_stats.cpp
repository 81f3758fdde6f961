/*
 * Reduces a pick catalogue and its station list to summary figures and pick faults, and turns
 * figures of the same kind into the text of a parameter file. A coverage grid is made first, then
 * filled line by line, and after that cut to its core area by running sums from each side. The
 * template is derived in one step and written in another, so the writer makes no choice of its own
 * beyond field widths and fixed rows. Longitudes are worked on along one unbroken axis around a
 * reference longitude, and centres are brought back to -180..180 for output. Data passes through
 * arguments and results; the functions here keep no state between calls.
 */
#include "catalogue/catalogue_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/constants.hpp"
#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/text_io.hpp"
#include "catalogue/left_out.hpp"

namespace {

// Smallest bending or integration length written (km): below a metre no
// catalogue position means anything, and a zero would stop the ray tracer.
constexpr float min_length_km = 0.001f;
// Smallest grid spacing and half-size (km): the last band of the size rules.
constexpr float min_grid_step = 0.2f;
constexpr float min_grid_half = 1.0f;
// Map picture: fixed width, height a multiple of 50 between one step and ten
// widths (pixels).
constexpr int map_width = 600;
constexpr int map_height_step = 50;
constexpr int max_map_height = 6000;
// Decimals added at most to keep a small positive value from reading as 0.
constexpr int max_extra_decimals = 6;

// std::fmin and std::fmax return the other operand when one is NaN, so a NaN coordinate leaves the
// limits as they were.
void widen(catalogue_summary& s, float f, float t) {
    s.fmin = std::fmin(s.fmin, f);
    s.fmax = std::fmax(s.fmax, f);
    s.tmin = std::fmin(s.tmin, t);
    s.tmax = std::fmax(s.tmax, t);
}

// Step of the first band whose bound the value exceeds (bounds exclusive).
struct band {
    // Tables of bands must run from the largest bound to the smallest, because band_step takes the
    // first one that is exceeded.
    float bound, step;
};
// A value equal to a bound falls to the next band: with bounds 300, 100, 50 and 20, a value of 100
// takes the step of the 50 band. NaN exceeds no bound and takes `last`.
template <size_t N>
float band_step(float v, const band (&bands)[N], float last) {
    for (const band& b : bands)
        if (v > b.bound) return b.step;
    return last;
}

// v rounded to a multiple of s, or v itself where the rounding leaves
// nothing (less than half a step: zero up to the rounding error) of a length
// that must stay positive.
float round_positive(float v, float s) {
    // A true multiple is either about 0 or at least s, so half a step tells the two apart despite
    // rounding error. With s = 5, 7.3 gives 5, while 2 would round to 0 and is therefore returned
    // as 2.
    float r = round_to_step(v, s);
    return r >= s / 2.0f ? r : std::fmax(v, min_length_km);
}
template <size_t N>
float round_by_band_positive(float v, const band (&bands)[N], float last) {
    return round_positive(v, band_step(v, bands, last));
}

// A real in a fixed field; with no decimals it ends in a point (Fw.0).
std::string real_field(float v, int width, int decimals) {
    // The point takes one of the width's columns, so the number itself is formatted one column
    // narrower.
    if (decimals > 0) return fixed_real(v, width, decimals);
    return fixed_real(v, width - 1, 0) + ".";
}

// Column index (1..nstep) of the first closed interval lo + (i-1)*d ..
// lo + i*d holding v, or 0: the estimate from the division is corrected by
// the same border comparisons that a search from the first cell would make.
int first_cell(float v, float lo, float d, int nstep) {
    float q = std::floor((v - lo) / d);
    // Tested before the cast because converting an out-of-range float to int is undefined. The
    // negated form also refuses NaN, which a zero cell size can produce. The limits are wider than
    // 0..nstep so that a quotient just off the grid through rounding still reaches the exact
    // comparisons below.
    if (!(q > -2.0f && q < static_cast<float>(nstep) + 1.0f)) return 0;
    int i0 = static_cast<int>(q) + 1;
    // Going upwards gives a value on a shared border to the lower cell: with lo = 0, d = 1 and v =
    // 2 the estimate is cell 3, but cell 2 is tried first and closes at 2.
    for (int i = std::max(1, i0 - 1); i <= std::min(nstep, i0 + 1); ++i)
        if (v >= lo + static_cast<float>(i - 1) * d && v <= lo + static_cast<float>(i) * d) return i;
    return 0;
}

}  // namespace

// Writes one record per station that has picks, in the order of kodst2, so a record's position
// here is its place in that list and not its number in the station list. Longitudes stay on the
// axis of s.fref and may pass 180.
std::string stations_in_use_text(const catalogue_summary& s, const std::vector<station>& st) {
    std::string t;
    for (int k : s.kodst2) {
        const station& x = st[static_cast<size_t>(k - 1)];
        t += free_line(wrap_longitude(x.fi, s.fref), x.tet, x.z) + "\n";
    }
    return t;
}

// Puts f on the axis on which ref lies, by at most one turn: with ref = 179, -179 becomes 181. A
// difference of exactly 180 is left alone.
float wrap_longitude(float f, float ref) {
    if (f - ref > 180.0f) return f - 360.0f;
    if (f - ref < -180.0f) return f + 360.0f;
    return f;
}

// Brings a longitude from the unbroken axis back for output, again by at most one turn: 181
// becomes -179, while 180 and -180 stay as they are.
float into_pm180(float f) {
    if (f > 180.0f) return f - 360.0f;
    if (f < -180.0f) return f + 360.0f;
    return f;
}

// Events are taken first, since they settle which stations are in use; the stations are then
// averaged from that list. Both passes widen the same limits, so the area covers sources and used
// stations together. Stations without picks have no influence on it.
catalogue_summary summarise_catalogue(const catalogue& c, const std::vector<station>& st) {
    catalogue_summary s;
    s.nst = static_cast<int>(st.size());
    s.nline = c.nline;
    // The first event fixes the axis for all longitudes. Events at 179 and -179 become 179 and 181
    // and average to 180; unwrapped they would average to 0, on the other side of the globe.
    if (!c.events.empty()) s.fref = c.events.front().fi;
    // One slot more than there are stations, so that station numbers counted from 1 index it
    // directly.
    std::vector<char> in_use(st.size() + 1, 0);
    float fsum = 0.0f, tsum = 0.0f;
    for (const catalogue_event& ev : c.events) {
        ++s.nsrc;
        float f = wrap_longitude(ev.fi, s.fref);
        fsum += f;
        tsum += ev.tet;
        widen(s, f, ev.tet);
        for (const pick& p : ev.picks) {
            ++s.nray;
            if (p.ips == 1) ++s.np;
            if (p.ips == 2) ++s.ns;
            // The reader has checked 1 <= ist <= nst.
            if (!in_use[static_cast<size_t>(p.ist)]) {
                // Marked on its first pick, so kodst2 holds a station once, in order of first
                // appearance.
                in_use[static_cast<size_t>(p.ist)] = 1;
                s.kodst2.push_back(p.ist);
            }
        }
    }
    float fst = 0.0f, tst = 0.0f;
    // A station weighs the same in the network centre however many picks it has.
    for (int k : s.kodst2) {
        const station& x = st[static_cast<size_t>(k - 1)];
        float f = wrap_longitude(x.fi, s.fref);
        fst += f;
        tst += x.tet;
        widen(s, f, x.tet);
    }
    // Guards the division: without stations in use the centre keeps its starting values.
    if (!s.kodst2.empty()) {
        float n = static_cast<float>(s.kodst2.size());
        // faver_w stays on the axis of fmin and fmax and can be compared with them; faver is the
        // same centre within -180..180.
        s.faver_w = fst / n;
        s.faver = into_pm180(s.faver_w);
        s.taver = tst / n;
    }
    if (s.nsrc > 0) {
        s.fztav = into_pm180(fsum / static_cast<float>(s.nsrc));
        s.tztav = tsum / static_cast<float>(s.nsrc);
    }
    return s;
}

// The limits are printed on the unbroken axis and the centres within -180..180, so near the date
// line fmax can read 181 beside a centre of -179.5.
std::vector<std::string> report_lines(const catalogue_summary& s) {
    return {list_line(" Total number of stations in the list:", s.nst),
            list_line(" File rays.dat contains lines: ", s.nline),
            list_line(" Number of events:", s.nsrc),
            list_line(" Number of picks:", s.nray),
            list_line(" including P-data:", s.np, " and S-data:", s.ns),
            list_line(" Number of stations involved:", static_cast<int>(s.kodst2.size())),
            list_line(" center of the station network: fi=", s.faver, " tet=", s.taver),
            list_line(" fmin=", s.fmin, " fmax=", s.fmax),
            list_line(" tmin=", s.tmin, " tmax=", s.tmax),
            list_line(" average source point: fi=", s.fztav, " tet=", s.tztav)};
}

// Returns the fault that makes pick k unusable, or pick_fault_kinds, the number of kinds, as the
// sign that there is none.
pick_fault_kind unusable_pick(const catalogue_event& ev, size_t k) {
    const pick& p = ev.picks[k];
    // Negated so that a NaN time counts as a fault too.
    if (!(p.tobs > 0.0f)) return non_positive_time;
    // An earlier pick with a bad time does not claim the phase and station. For times 0, 4.1 and
    // 4.3 of one phase at one station, the first is non-positive, the second is kept and the third
    // is the second pick.
    for (size_t m = 0; m < k; ++m)
        if (ev.picks[m].ips == p.ips && ev.picks[m].ist == p.ist && ev.picks[m].tobs > 0.0f) return second_pick;
    return pick_fault_kinds;
}

// Station numbers must already lie within st, as they index it unchecked. A pick is noted under at
// most one kind.
pick_faults check_picks(const catalogue& c, const std::vector<station>& st) {
    pick_faults f;
    auto note = [&f](pick_fault_kind k, std::string example) {
        // The count goes on after the examples are full, so totals are exact while the list of
        // examples stays short.
        if (f.count[k]++ < pick_check_examples) f.examples[k].push_back(std::move(example));
    };
    for (const catalogue_event& ev : c.events) {
        if (ev.picks.empty()) note(no_picks, free_line("event at line", ev.line));
        for (size_t k = 0; k < ev.picks.size(); ++k) {
            const pick& p = ev.picks[k];
            // Picks are counted from 1 in the file but from 0 here, and k_format tells whether a
            // date line lies between the header and the picks.
            const long line = catalogue_pick_line(ev.line, c.k_format, static_cast<int>(k) + 1);
            const std::string where = free_line("event at line", ev.line, ", pick at line", line);
            // Each pick counts once, as the chain leaves it out: a time of 0
            // or less before a second pick.
            const pick_fault_kind u = unusable_pick(ev, k);
            // Leaving here also keeps a zero time out of the velocity division further down.
            if (u == non_positive_time) {
                note(non_positive_time, where + free_line(" (time", p.tobs, " s)"));
                continue;
            }
            if (u == second_pick) {
                // The loop has no end test: unusable_pick has just found a pick before k that
                // meets this very condition. The two conditions must be changed together.
                size_t m = 0;
                while (!(ev.picks[m].ips == p.ips && ev.picks[m].ist == p.ist && ev.picks[m].tobs > 0.0f)) ++m;
                note(second_pick, where + free_line(" (phase", p.ips, " station", p.ist, ", first at line",
                                                    catalogue_pick_line(ev.line, c.k_format, static_cast<int>(m) + 1),
                                                    ")"));
                continue;
            }
            const station& x = st[static_cast<size_t>(p.ist - 1)];
            const float epi = epic_dist(ev.fi, ev.tet, x.fi, x.tet) * km_per_degree;
            const float dz = ev.z - x.z;
            // Straight-line distance over travel time: 30 km along the surface and 40 km of depth
            // difference in 10 s give 50 / 10 = 5 km/s.
            const float v = std::sqrt(epi * epi + dz * dz) / p.tobs;
            // Written as a negated range so that a NaN velocity is noted as well.
            if (!(v >= apparent_velocity_min && v <= apparent_velocity_max))
                note(odd_velocity, where + free_line(" (phase", p.ips, " station", p.ist, ": distance",
                                                     std::sqrt(epi * epi + dz * dz), " km, time", p.tobs,
                                                     " s, velocity", v, " km/s)"));
        }
    }
    return f;
}

std::vector<std::string> pick_fault_lines(const pick_faults& f, const std::string& rays_name) {
    std::vector<std::string> out;
    out.push_back(" Check of the picks of " + rays_name + ":");
    // Kept apart from the other headings because it is built from the velocity limits, so the text
    // follows a change of those constants.
    const std::string range = " picks whose apparent velocity (hypocentral distance from the catalogue position over "
                              "the travel time) lies outside" + free_line(apparent_velocity_min, " to", apparent_velocity_max) +
                              " km/s (kept: the residual limit of the preliminary location leaves them out when their "
                              "residual is large):";
    // Indexed by pick_fault_kind: the order of the headings must be that of its values, and each
    // must end in a colon, which the loop below cuts off.
    const std::string heads[pick_fault_kinds] = {
        " second picks of one phase at one station in an event (the preliminary location keeps the first and "
        "leaves the others out):",
        " picks with a travel time of 0 or less (the preliminary location leaves them out):",
        " events without picks (the preliminary location leaves them out):", range};
    for (int k = 0; k < pick_fault_kinds; ++k) {
        // The heading's closing colon is replaced by the one list_line writes with the count;
        // substr(1) drops the first character of that line so that the colon follows the text
        // directly.
        out.push_back(heads[k].substr(0, heads[k].size() - 1) + list_line(":", f.count[k]).substr(1));
        for (const std::string& e : f.examples[k]) out.push_back("   " + e);
    }
    return out;
}

// Scales the width to the height, shortening degrees of longitude by the cosine of the latitude.
// An area 2 degrees wide and 1 high at the equator, 300 pixels high, comes out 600 wide.
int map_width_pixels(float fmin, float fmax, float tmin, float tmax, float taver, int height) {
    float w = static_cast<float>(height) * (((fmax - fmin) / (tmax - tmin)) * std::cos(rad_per_degree * taver));
    // Catches NaN from an area of no extent as well as widths below one pixel. The next test takes
    // the infinite width of an area without height, so the cast gets a value in range.
    if (!(w >= 1.0f)) return 1;
    if (!(w < static_cast<float>(max_map_width))) return max_map_width;
    return static_cast<int>(w);
}

// nstep must be positive, since it divides both extents. Cells are measured in degrees of
// longitude and latitude.
coverage_grid make_coverage_grid(int nstep, float fmin, float fmax, float tmin, float tmax) {
    coverage_grid g;
    g.nstep = nstep;
    g.fmin = fmin;
    g.tmin = tmin;
    g.dfpl = (fmax - fmin) / static_cast<float>(nstep);
    g.dtpl = (tmax - tmin) / static_cast<float>(nstep);
    // A tenth of the mean cell side, so a line is sampled several times in a cell of ordinary
    // shape: cells of 0.05 by 0.03 give 0.004.
    g.ds0 = (g.dfpl + g.dtpl) / 20.0f;
    g.cell.assign(static_cast<size_t>(nstep) * static_cast<size_t>(nstep), 0.0f);
    return g;
}

// Spreads the length of a line over the cells it crosses by cutting it into equal pieces and
// giving each piece's whole length to the cell of its midpoint. Lengths are plain differences in
// degrees, so both ends must lie on the longitude axis of the grid.
void add_straight_line(coverage_grid& g, float f1, float t1, float f2, float t2) {
    float d = std::sqrt((f1 - f2) * (f1 - f2) + (t1 - t2) * (t1 - t2));
    float q = d / g.ds0;
    if (!(q >= 1.0f)) return;  // shorter than one step (or an undefined step): nothing to add
    // Cutting the quotient down makes the pieces slightly longer than ds0 but lets them fill the
    // line exactly: d = 1 with ds0 = 0.3 gives 3 pieces of 0.333.
    int n = static_cast<int>(q);
    float step = d / static_cast<float>(n);
    for (int s = 1; s <= n; ++s) {
        // Fraction of the way to the middle of piece s: with four pieces 0.125, 0.375, 0.625 and
        // 0.875.
        float along = (static_cast<float>(s) - 0.5f) * step / d;
        float fs = f1 + (f2 - f1) * along;
        float ts = t1 + (t2 - t1) * along;
        int i = first_cell(fs, g.fmin, g.dfpl, g.nstep);
        int j = first_cell(ts, g.tmin, g.dtpl, g.nstep);
        // Pieces outside the grid are dropped, so the cells may sum to less than the length of the
        // lines.
        if (i > 0 && j > 0) g.at(i, j) += step;
    }
}

// histo[k] is weighted by k, so the share is one of picks and not of events; it needs nkrmax + 1
// entries. With histo[3] = 2, histo[5] = 2, histo[10] = 4 and percmin = 20, there are 56 picks and
// the threshold is 11.2; the sum is 6 at k = 3 and 16 at k = 5, so 5 is returned.
int min_pick_count(const std::vector<int>& histo, int nkrmax, float percmin, int nkrmin) {
    int histot = 0;
    for (int k = 1; k <= nkrmax; ++k) histot += k * histo[static_cast<size_t>(k)];
    float threshold = percmin * static_cast<float>(histot) / 100.0f;
    int hcur = 0;
    for (int k = 1; k <= nkrmax; ++k) {
        hcur += k * histo[static_cast<size_t>(k)];
        // Smaller counts are added to the sum before this test, so they still use up part of the
        // percentage although they cannot be the answer.
        if (k < nkrmin) continue;
        say(" i=", k, " hcur=", hcur, threshold);
        if (static_cast<float>(hcur) > threshold) return k;
    }
    // Reached when the sum never exceeds the threshold, as with an empty histogram, where 0 > 0 is
    // false.
    return nkrmax + 1;
}

// Trims each side until the trimmed strips hold a summed line length of porog. Take columns 0, 1,
// 4, 2 with porog = 3, fmin = 10 and dfpl = 0.5: both searches stop at column 3, which gives the
// edges 11 and 11.5. The arguments fmax and tmax serve the console lines alone.
area_edges cut_area(const coverage_grid& g, float porog, float fmax, float tmax) {
    const int n = g.nstep;
    auto column = [&](int i) {
        float s = 0.0f;
        for (int j = 1; j <= n; ++j) s += g.at(i, j);
        return s;
    };
    auto row = [&](int j) {
        float s = 0.0f;
        for (int i = 1; i <= n; ++i) s += g.at(i, j);
        return s;
    };
    // First index from one side at which the running sum reaches porog; the
    // far end when rounding keeps the sum just below it.
    auto search = [&](auto line_sum, bool upward) {
        float sum = 0.0f;
        for (int k = 1; k <= n; ++k) {
            // The same loop runs from either end; k counts the lines taken and idx is the line's
            // real index.
            int idx = upward ? k : n + 1 - k;
            sum += line_sum(idx);
            if (sum >= porog) return idx;
        }
        return upward ? n : 1;
    };
    area_edges a;
    // Minus 1 gives the lower border of the column found; the upper edges below leave it out to
    // take the far border, so the found line stays inside the area.
    a.fmin1 = g.fmin + static_cast<float>(search(column, true) - 1) * g.dfpl;
    say(" fmin=", g.fmin, " fmin1=", a.fmin1);
    a.fmax1 = g.fmin + static_cast<float>(search(column, false)) * g.dfpl;
    say(" fmax=", fmax, " fmax1=", a.fmax1);
    a.tmin1 = g.tmin + static_cast<float>(search(row, true) - 1) * g.dtpl;
    say(" tmin=", g.tmin, " tmin1=", a.tmin1);
    a.tmax1 = g.tmin + static_cast<float>(search(row, false)) * g.dtpl;
    say(" tmax=", tmax, " tmax1=", a.tmax1);
    return a;
}

// Halves go up: 7.5 with s = 5 gives 10. x + s/2 must not be negative, as fmod takes the sign of
// its first operand, and s must not be 0.
float round_to_step(float x, float s) {
    float r = std::fmod(x + s / 2.0f, s);
    return x - r + s / 2.0f;
}

// in.fi0 and the longitude edges must lie on one axis, because they are subtracted and projected
// as they come. Values meant for the file as longitudes go through into_pm180 first.
param_template derive_template(const template_input& in) {
    const float per = trigon.per, rz = trigon.rz;
    param_template p{};
    p.fi0 = into_pm180(in.fi0);
    p.tet0 = in.tet0;
    p.area_width = in.fmax1 - in.fmin1;

    // Grid: from the distance of the core area's north-east corner.
    float x, y, z;
    sfdec(in.fmax11, in.tmax11, 0.0f, x, y, z, in.fi0, in.tet0);
    float size0 = std::sqrt(x * x + y * y);
    // The inner cast cuts the spacing to one decimal, and the half-size is then made from it: 100
    // km gives 33 / 10 = 3.3 and a half-size of 99.
    p.ds_grid = static_cast<float>(static_cast<int>(10.0f * size0 / 30.0f)) / 10.0f;
    p.size1 = 30.0f * p.ds_grid;
    say(" xsize=", x, " ysize=", y, " size1=", p.size1);
    say(" size=", p.size1, " ds_grid=", p.ds_grid);
    static constexpr band size_bands[] = {{300.0f, 50.0f}, {100.0f, 25.0f}, {50.0f, 10.0f}, {20.0f, 5.0f}};
    static constexpr band grid_bands[] = {{300.0f, 5.0f}, {100.0f, 5.0f}, {50.0f, 2.0f}, {20.0f, 1.0f}};
    // Both steps are chosen from the unrounded half-size, before it is changed below. For 99 they
    // are 10 and 2, so the half-size becomes 100 and the spacing 3.3 becomes 4.
    float size_step = band_step(p.size1, size_bands, 1.0f), grid_step = band_step(p.size1, grid_bands, min_grid_step);
    p.size1 = std::fmax(round_to_step(p.size1, size_step), min_grid_half);
    p.ds_grid = std::fmax(round_to_step(p.ds_grid, grid_step), min_grid_step);
    say(" size=", p.size1, " ds_grid=", p.ds_grid);
    p.z_grid = p.size1 / 1.5f;
    p.dz_grid = p.ds_grid / 2.0f;

    p.nkr_lim = in.nkr_lim;
    p.nprint = in.nsrc > 10000 ? 500 : in.nsrc > 4000 ? 200 : in.nsrc > 1000 ? 100 : 50;
    say(" nsrc=", in.nsrc, " nprint=", p.nprint);

    // Location stages, chosen by the mean source-station distance, the same
    // measure that scales the bending settings below.
    const float dchar = in.ray_aver;
    // n must equal the length of both lists: the writer goes through nit_loc stages and takes the
    // last one as its smallest step.
    auto stages = [&](int n, std::initializer_list<float> st, std::initializer_list<float> res) {
        p.nit_loc = n;
        int k = 0;
        for (float v : st) p.steploc[k++] = v;
        k = 0;
        for (float v : res) p.resloc[k++] = v;
    };
    // Steps and residual limits shrink from stage to stage, so the search goes from coarse to
    // fine. The bounds are exclusive: a mean distance of exactly 150 takes the third set.
    if (dchar > 300.0f)
        stages(3, {20.0f, 5.0f, 1.0f}, {8.0f, 4.0f, 2.0f});
    else if (dchar > 150.0f)
        stages(3, {10.0f, 3.0f, 1.0f}, {5.0f, 3.0f, 2.0f});
    else if (dchar > 50.0f)
        stages(3, {5.0f, 2.0f, 0.5f}, {4.0f, 2.0f, 1.0f});
    else
        stages(2, {2.0f, 0.3f}, {2.0f, 1.0f});

    // Bending settings, from the mean distance.
    p.ds_integr = in.ray_aver / 200.0f;
    // Steps of up to 1 km keep their fraction: a mean distance of 100 gives 0.5, while 500 gives
    // 2.5, rounded to 3.
    if (p.ds_integr > 1.0f) p.ds_integr = round_to_step(p.ds_integr, 1.0f);
    p.ds_integr = std::fmax(p.ds_integr, min_length_km);
    say("     Integration step for ray tracing: ds_integr=", p.ds_integr);
    static constexpr band segm_bands[] = {{100.0f, 10.0f}, {20.0f, 5.0f}, {10.0f, 2.0f}};
    // The remaining bending values hang on this one and on ds_integr, so the order matters. A mean
    // distance of 120 gives segm_min 12, bend_min 0.6 / 20 = 0.03 and bend_max 18 rounded to 20.
    p.segm_min = round_by_band_positive(in.ray_aver / 10.0f, segm_bands, 1.0f);
    p.bend_min = p.ds_integr / 20.0f;
    p.bend_max = round_positive(1.5f * p.segm_min, 5.0f);

    // Reference table, from the largest distance and depth.
    p.far_table = in.ray_max > 200.0f;
    if (p.far_table) {
        p.dstep = 1.0f;
        // Above 500 km the tenth added is more than 50 km and rounding takes off at most about 25,
        // so the table still reaches past the largest distance: 600 gives 660, rounded to 650.
        p.ddd = in.ray_max > 500.0f ? round_to_step(1.1f * in.ray_max, 50.0f) : 500.0f;
        p.zzz = in.zzt_max > 500.0f ? round_to_step(1.1f * in.zzt_max, 50.0f) : 500.0f;
    } else {
        p.dstep = 0.5f;
        p.ddd = 200.0f;
        p.zzz = 200.0f;
    }

    // Maps.
    float height = in.tmax1 - in.tmin1;
    p.zmap1 = 10.0f;
    p.zmap2 = 20.0f;
    // The tests are not exclusive and the later one wins: a height of 0.3 degrees passes both and
    // ends with depths 1 and 3.
    if (height < 2.0f) p.zmap1 = 5.0f, p.zmap2 = 10.0f;
    if (height < 0.5f) p.zmap1 = 1.0f, p.zmap2 = 3.0f;
    // Map edges are offsets in degrees from the centre, not longitudes, so they are not wrapped.
    p.fmap1 = in.fmin1 - in.fi0;
    p.fmap2 = in.fmax1 - in.fi0;
    p.dfmap = (in.fmax1 - in.fmin1) / static_cast<float>(in.nsmap);
    p.tmap1 = in.tmin1 - in.tet0;
    p.tmap2 = in.tmax1 - in.tet0;
    p.dtmap = (in.tmax1 - in.tmin1) / static_cast<float>(in.nsmap);
    float ydist = (in.tmax1 - in.tmin1) * rz * per;
    // Twice the height of the area in km divided into nspar parts, to the nearest 5 km and at
    // least 5: 222 km with nspar = 20 gives 22.2, rounded to 20.
    p.dspar = std::fmax(round_to_step(2.0f * ydist / static_cast<float>(in.nspar), 5.0f), 5.0f);

    // Sections: the two diagonals of the core area.
    p.sec_f1 = into_pm180(in.fmin11);
    p.sec_t1 = in.tmin11;
    p.sec_f2 = into_pm180(in.fmax11);
    p.sec_t2 = in.tmax11;
    float xa, ya, xb, yb;
    sfdec(in.fmin11, in.tmin11, 0.0f, xa, ya, z, in.fi0, in.tet0);
    sfdec(in.fmax11, in.tmax11, 0.0f, xb, yb, z, in.fi0, in.tet0);
    // Length of the diagonal in km, measured after projection about the centre; section step,
    // depth, marks and ticks all scale with it.
    float dist_km = std::sqrt((xb - xa) * (xb - xa) + (yb - ya) * (yb - ya));
    say(" dist_km=", dist_km);
    static constexpr band ds_bands[] = {{20.0f, 5.0f}, {10.0f, 2.0f}, {5.0f, 1.0f}, {1.0f, 0.5f}};
    // A diagonal of 300 km gives a step of 1.5 km here and a section depth of 200 km below.
    p.ds = round_by_band_positive(dist_km / 200.0f, ds_bands, 0.1f);
    static constexpr band zver_bands[] = {{500.0f, 50.0f}, {100.0f, 25.0f}, {50.0f, 10.0f}, {20.0f, 5.0f}};
    p.zver = round_by_band_positive(dist_km / 1.5f, zver_bands, 1.0f);
    p.zup = -3.0f;
    p.smark = 100.0f;
    // Each smaller bound overrides the one before, so the order must stay descending: 40 km passes
    // through 50 and 20 and ends at 10.
    if (dist_km < 300.0f) p.smark = 50.0f;
    if (dist_km < 100.0f) p.smark = 20.0f;
    if (dist_km < 50.0f) p.smark = 10.0f;
    if (dist_km < 20.0f) p.smark = 2.0f;
    if (dist_km < 10.0f) p.smark = 1.0f;

    // Picture size and ticks.
    float h = static_cast<float>(map_width) * (in.tmax1 - in.tmin1) / (in.fmax1 - in.fmin1) / std::cos(in.tet0 * per);
    // Infinity and NaN from an area without width end at the largest height, and the next line
    // lifts negatives to 0, so the cast gets a value in range.
    if (!(h < static_cast<float>(max_map_height))) h = static_cast<float>(max_map_height);
    if (!(h > 0.0f)) h = 0.0f;
    int n = static_cast<int>(h);
    // Rounds to the nearest 50 in integers: 430 gives a remainder of 5 and 450 pixels. A height of
    // 10 rounds to 0 and is lifted to 50 by the next line.
    int m = (n + map_height_step / 2) % map_height_step;
    p.npix_t = std::max(n - m + map_height_step / 2, map_height_step);
    p.tick = (in.fmax1 - in.fmin1) / 5.0f;
    say(" tick=", p.tick);
    p.stick = round_positive(dist_km / 10.0f, 10.0f);
    return p;
}

std::string positive_field(float v, int width, int decimals) {
    std::string s = real_field(v, width, decimals);
    // Reads its own text back and adds one decimal and one column at a time until the value shows:
    // 0.03 with one decimal reads 0.0 and becomes 0.03. A value of 0 or less is written as it is.
    for (int extra = 1; v > 0.0f && extra <= max_extra_decimals && std::strtof(s.c_str(), nullptr) == 0.0f; ++extra)
        s = fixed_real(v, width + extra, decimals + extra);
    return s;
}

// A map-window edge (Fw.d) written with as many more decimals as it takes
// for the window's width to keep two digits, so that a small area does not
// collapse into a window of zero width.
std::string window_field(float v, int width, int decimals, float window) {
    // For a window of 0.05 and one decimal, the tests compare 1, 0.1 and 0.01 with 0.05, so two
    // decimals are added and the width spans 50 units of the last place. A window of zero width
    // stops at the limit.
    int extra = 0;
    while (extra < max_extra_decimals && 10.0f * std::pow(10.0f, -static_cast<float>(decimals + extra)) > window) ++extra;
    return fixed_real(v, width + extra, decimals + extra);
}

// Writes the records in a fixed order from p alone, mixing derived values with constant rows.
// nit_loc must be at least 1, since the first and the last stage are read without a test.
std::string param_template_text(const param_template& p) {
    std::string o;
    auto rec = [&](const std::string& r) { o += r + "\n"; };
    auto text = [&](const std::string& t) { rec(" " + t); };
    auto stars = [&] { text(std::string(56, '*')); };
    auto heading = [&](const std::string& h) { rec(fit_width(h, 100)); };
    auto blank = [&] { rec(" "); };
    auto empty = [&] { rec(""); };
    // r writes a value at the given decimals even if it then reads as 0; rp is used for steps and
    // lengths that must not become 0 in the file.
    auto r = [](float v, int w, int d) { return real_field(v, w, d); };
    auto rp = [](float v, int w, int d) { return positive_field(v, w, d); };
    auto i = [](int v, int w) { return fixed_int(v, w); };

    stars();
    heading("GENERAL INFORMATION :");
    text("1        KEY 1: REAL; KEY 2: SYNTHETIC ");
    text("1        1: table (large areas); 2: lines for location in 1D ");
    text("0        KEY 0: all data, KEY 1: odd events, KEY 2: even events");
    text("1        1: Velocity, 2: Slowness inversion");
    blank();
    blank();

    stars();
    heading("AREA_CENTER :");
    // Smaller areas get a finer centre: the width less 6 is the number of decimals, so an area 3
    // degrees wide is written with width 7 and one decimal.
    int cw = p.area_width > 5.0f ? 6 : p.area_width > 2.0f ? 7 : 8;
    int cd = cw - 6;
    rec(join_fields({r(p.fi0, cw, cd), r(p.tet0, cw, cd)}) + "      Center of conversion to XY, degrees (real)");
    empty();
    empty();

    stars();
    heading("GRID PARAMETERS :");
    text("4               number of grids");
    text("0 22 45 67      orientations");
    rec(join_fields({r(-p.size1, 6, 1), r(p.size1, 6, 1), rp(p.ds_grid, 6, 1)}) +
        "      Limits and spacing for grid construction along X");
    rec(join_fields({r(-p.size1, 6, 1), r(p.size1, 6, 1), rp(p.ds_grid, 6, 1)}) +
        "      Limits and spacing for grid construction along Y");
    rec(join_fields({r(-5.0f, 6, 1), r(p.z_grid, 6, 1), rp(p.dz_grid, 6, 1)}) +
        "      Limits and spacing for grid construction along Z");
    text("0.05 100.0       !plotmin, plotmax= maximal ray density, relative to average");
    empty();
    empty();

    stars();
    heading("INVERSION PARAMETERS :");
    text("100         LSQR iterations, iter_max");
    text("0.6 1.3     HORIZONTAL smoothing (P, S)");
    text("0.6 1.3     VERTICAL smoothing (P, S)");
    text("0.0 0.0     AMPLITUDE damping (P, S)");
    blank();
    text("1.0001   1.0001     weight of the station corrections (P and S)");
    text("5.0     wzt_hor");
    text("5.0     wzt_ver");
    text("2.0     wzt_time");
    empty();
    empty();

    stars();
    text("Parameters for location in 1D model using reference table");
    text("and data selection:");
    stars();
    heading("LIN_LOC_PARAM :");
    rec(i(p.nkr_lim, 2) + "         Minimal number of records");
    text("100         Distance for source selection, km");
    text("100         Distance for station selection, km");
    text("2           maximal residual in sec");
    rec(i(p.nprint, 5) + "     Frequency for output printing");
    rec(i(p.nit_loc, 1) + "     Number of different grids for searching events");
    for (int s = 0; s < p.nit_loc; ++s) {
        text(std::string(55, '_'));
        float st = p.steploc[s];
        rec(join_fields({rp(st, 6, 1), rp(st, 6, 1), rp(st, 6, 1)}) + "     dx,dy,dz, spacing of grid for searching (km)");
        rec(r(0.0f, 5, 1) + "     res_loc1, lower limit for location (for LT residuals, W=1)");
        rec(r(p.resloc[s], 5, 1) + "     res_loc1, upper limit for location (for GT residuals, W=0)");
    }
    empty();
    empty();

    stars();
    text("Parameters for location in 3D model using bending tracing");
    stars();
    heading("LOC_PARAMETERS:");
    text("! Parameters for BENDING:");
    rec(rp(p.ds_integr, 6, 2) + "     Integration step for ray tracing");
    rec(rp(p.segm_min, 6, 2) + "     Min segment for bending");
    rec(rp(p.bend_min, 6, 2) + "     Min value of bending");
    rec(rp(p.bend_max, 6, 2) + "     Max value of bending");
    blank();
    text("! Parameters for location");
    // The bending location takes its largest and smallest shifts from the first and last stages of
    // the search above, so both follow the same distance class.
    rec(rp(p.steploc[0], 4, 1) + "     Max step for shifting event after inversion");
    rec(rp(p.steploc[p.nit_loc - 1], 4, 1) + "     Min step for shifting event");
    blank();
    blank();

    stars();
    text("Parameters for calculation of the reference table:");
    stars();
    heading("REF_PARAM:");
    blank();
    rec(rp(p.dstep, 6, 1) + "     min step for epicentral distance to compute table");
    rec(r(p.zzz, 6, 1) + "     max depth to stop computing table");
    rec(r(p.ddd, 6, 1) + "     max distance to stop computing table");
    text("3       number of depth steps");
    // Each branch must write as many rows as the count in the record above says, three here.
    if (p.far_table) {
        text("-5 1    depth, step");
        text("40 2    depth, step");
        text("200 5   depth, step");
    } else {
        text("-5 0.5  depth, step");
        text("20 1    depth, step");
        text("50 3    depth, step");
    }
    rec(r(p.zzz, 6, 1) + "     lower depth limit for events");
    blank();
    blank();

    stars();
    text("Parameters for results visualization:");
    stars();
    heading("HORIZONTAL:");
    rec(i(2, 2) + "      Number of depth sections for visualization (integer)");
    rec(join_fields({r(p.zmap1, 5, 1), r(p.zmap2, 5, 1)}) + "      Depths of sections (real)");
    // Both edges of a window get the same width argument, so they carry the same number of
    // decimals.
    const float fw = p.fmap2 - p.fmap1, tw = p.tmap2 - p.tmap1;
    rec(join_fields({window_field(p.fmap1, 5, 1, fw), window_field(p.fmap2, 5, 1, fw), rp(p.dfmap, 6, 2),
                window_field(p.tmap1, 5, 1, tw), window_field(p.tmap2, 5, 1, tw), rp(p.dtmap, 6, 2)}) +
        "      fmap1,fmap2,dfmap,tmap1,tmap2,dtmap (real)");
    rec(r(p.dspar, 4, 0) + "      maximal distance to the nearest node (real)");
    blank();
    blank();

    heading("VERTICAL:");
    rec(i(2, 2) + "      Number of vertical sections for visualization (integer)");
    rec(join_fields({r(p.sec_f1, 8, 3), r(p.sec_t1, 8, 3), r(p.sec_f2, 8, 3), r(p.sec_t2, 8, 3)}) +
        "      Ends of the profile (lon,lat, degrees)");
    // The latitudes are exchanged against the record above, which turns the south-west to
    // north-east diagonal into the north-west to south-east one.
    rec(join_fields({r(p.sec_f1, 8, 3), r(p.sec_t2, 8, 3), r(p.sec_f2, 8, 3), r(p.sec_t1, 8, 3)}) +
        "      Ends of the profile (lon,lat, degrees)");
    rec(r(p.dspar, 4, 0) + "      Distance from profile for events,km (real)");
    rec(rp(p.ds, 4, 1) + "      Step along the profile dx, km (real)");
    rec(join_fields({r(p.zup, 7, 1), rp(p.zver, 7, 1), rp(p.ds, 7, 1)}) + "      Depth limits and step dz, km (real)");
    rec(r(p.smark, 5, 0) + "      Marks for indication of position of section");
    blank();
    blank();

    heading("PRELIMINARY PREVIEW");
    text("******* MAP VIEW *********");
    rec(join_fields({i(map_width, 5), i(p.npix_t, 5)}) + "     size in pixels for horizontal section (int)");
    // Tick spacing follows the area width as the centre does: 3 degrees wide gives width 5 and one
    // decimal, and a tick of 0.6.
    int kw = p.area_width > 5.0f ? 4 : p.area_width > 2.0f ? 5 : 6;
    rec(join_fields({rp(p.tick, kw, kw - 4), rp(p.tick, kw, kw - 4)}) +
        "     ticks on axes for horizontal section, deg (real)");
    text("1 2\t\t\thorizontal section and PS to show the location of profiles");
    text("0.01 0.01\t\tdfi,dtet: shift for marks");
    text("******* VERTICAL SECTION *********");
    rec(join_fields({i(0, 5), i(600, 5)}) + " size in pixels for vertical section (int)");
    rec(join_fields({rp(p.stick, 4, 0), rp(p.stick, 4, 0)}) + " ticks on axes for vertical section (int)");
    text("******* SCALES *********");
    text("blue_red.scl    scale for velocity anomalies");
    text("-10 10          diapason for velocity anomalies, %");
    text("blue_brown.scl  scale for Vp/Vs");
    text("1.6 1.9         diapason for Vp/Vs");
    text("rainbow_small.scl   scale for absolute Vp");
    text("4.0 8.5         diapason for absolute Vp");
    text("rainbow_small.scl   scale for absolute Vp");
    text("2.5 5   ");
    text("******* KEYS *********");
    text("1\tCreate preliminary figs, KEY 1: YES; KEY 2: NO");
    return o;
}
