// Goal functions of the preliminary location, with the times of the
// reference table (goal_new) or of straight rays (goal_fun_lin).  The origin
// time is the mean of the absolute residuals after the largest outliers
// beyond res_loc2 are trimmed one by one; the goal is the weighted share of
// small residuals, with a linear taper between res_loc1 and res_loc2.
#include "location/location.hpp"

#include <cmath>
#include <cstdio>

#include "rays/bending.hpp"
#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "rays/reftable.hpp"
#include "geometry/topo.hpp"

station_coord_t station_coord;

namespace {
// A source closer than this to the station (km) is taken at it: time 0 and a
// ray angle of 90 degrees, without a table lookup.
constexpr float at_station_km = 0.1f;

// Origin time aver (s): the mean of the residuals in use (ngood 1, not
// differential), the one farthest from it beyond r2 dropped (ngood 0) at a
// time.  The trimming stops when min_left or fewer are left in use; returns
// how many are.
int trimmed_origin_time(const arr1<float, locate_t::nkrmax>& dtk, float r2, int min_left, float& aver) {
    one_event_record_t& e = one_event_record;
    const int n = e.nkrat;
    while (true) {
        float sum = 0.0f;
        int cnt = 0;
        for (int k = 1; k <= n; ++k)
            if (e.ngood(k) == 1 && e.ipskr(k) != 3) sum += dtk(k), ++cnt;
        aver = cnt > 0 ? sum / static_cast<float>(cnt) : 0.0f;
        if (cnt <= min_left) return cnt;
        float worst = -1.0f;
        int kworst = 0;
        for (int k = 1; k <= n; ++k) {
            if (e.ngood(k) != 1 || e.ipskr(k) == 3) continue;
            const float d = std::fabs(dtk(k) - aver);
            if (d > worst) worst = d, kworst = k;
        }
        if (kworst == 0 || !(worst > r2)) return cnt;
        e.ngood(kworst) = 0;
    }
}
}  // namespace

void dispers(const arr1<float, locate_t::nkrmax>& dtk, float& disp, float& aver, int& nk, float& goal) {
    one_event_record_t& e = one_event_record;
    const int n = e.nkrat;
    const float r1 = goal_limits.res_loc1, r2 = goal_limits.res_loc2;
    for (int k = 1; k <= n; ++k) e.ngood(k) = 1;
    // Trimmed mean over the absolute residuals.
    trimmed_origin_time(dtk, r2, 0, aver);
    // Goal over all picks, the rejected ones included.  A deviation at both
    // limits when they are equal gets 0, not 0/0.
    float sum_w = 0.0f, sum_tw = 0.0f, sum_d = 0.0f;
    nk = 0;
    for (int k = 1; k <= n; ++k) {
        bool diff = e.ipskr(k) == 3;
        float d = diff ? std::fabs(dtk(k)) : std::fabs(dtk(k) - aver);
        float taper = d > r2 ? 0.0f : (d < r1 ? 1.0f : (r1 != r2 ? (d - r2) / (r1 - r2) : 0.0f));
        float w = diff ? locate_t::w_p_s_diff : 1.0f;
        sum_tw += taper * w;
        sum_w += w;
        if (e.ngood(k) == 1) sum_d += d, ++nk;
    }
    goal = sum_w > 0.0f ? sum_tw / sum_w : 0.0f;
    disp = nk > 0 ? sum_d / static_cast<float>(nk) : 0.0f;
}

void mark_differential(arr1<float, locate_t::nkrmax>& dtk) {
    one_event_record_t& e = one_event_record;
    // First P pick of each station, found in one pass over the picks.
    static thread_local std::vector<int> first_p;
    for (int k = 1; k <= e.nkrat; ++k) {
        size_t ist = static_cast<size_t>(e.istkr(k));
        if (ist >= first_p.size()) first_p.resize(ist + 1, 0);
        if (e.ipskr(k) == 1 && first_p[ist] == 0) first_p[ist] = k;
    }
    for (int k = 1; k <= e.nkrat; ++k) {
        if (e.ipskr(k) != 2) continue;
        int j = first_p[static_cast<size_t>(e.istkr(k))];
        if (j == 0) continue;
        e.ipskr(k) = 3;
        dtk(k) = dtk(k) - dtk(j);
    }
    for (int k = 1; k <= e.nkrat; ++k) first_p[static_cast<size_t>(e.istkr(k))] = 0;
}

void unmark_differential() {
    one_event_record_t& e = one_event_record;
    for (int k = 1; k <= e.nkrat; ++k)
        if (e.ipskr(k) == 3) e.ipskr(k) = 2;
}

void goal_new(float xzt, float yzt, float zzt, float& disp, float& aver, int& nk, float& ank) {
    one_event_record_t& e = one_event_record;
    const float per = trigon.per;
    const float stat_level = reftable_param.stat_level;
    float vzt[2] = {vrefmod(zzt, 1), vrefmod(zzt, 2)};
    float vst[2] = {vrefmod(stat_level, 1), vrefmod(stat_level, 2)};
    arr1<float, locate_t::nkrmax> dtk;
    float tall[max_arrivals], hall[max_arrivals], aall[max_arrivals];
    for (int k = 1; k <= e.nkrat; ++k) {
        const int ips = e.ipskr(k), ist = e.istkr(k);
        const float xs = station_coord.x(ist), ys = station_coord.y(ist), zs = station_coord.z(ist);
        float dist = std::sqrt((xs - xzt) * (xs - xzt) + (ys - yzt) * (ys - yzt));
        e.diskr(k) = std::sqrt(dist * dist + zzt * zzt);
        float t, a;
        if (e.diskr(k) < at_station_km) {
            t = 0.0f;
            a = 90.0f;
        } else {
            int nall = 0;
            refmod_all(dist, zzt, ips, nall, tall, hall, aall);
            if (nall == 0) {
                say(" dist=", dist, " zzt=", zzt, " ips=", ips);
                say("imin=", 0);
                wait_for_enter();
                stop_program("");
            }
            int imin = 0;
            for (int i = 1; i < nall; ++i)
                if (tall[i] <= tall[imin]) imin = i;
            t = tall[imin];
            a = aall[imin];
        }
        // Stations off the station level: the vertical slowness of the ray
        // at the station level times the height difference.
        // (A station on the level gets no correction: adding a signed zero
        // leaves the time as it is.)
        float dzstat = zs - stat_level;
        if (dzstat != 0.0f) {
            float px = std::sin(a * per) / vzt[ips - 1];
            float sqr = (1.0f / vst[ips - 1]) * (1.0f / vst[ips - 1]) - px * px;
            float dtstat = sqr > 0.0f ? -std::sqrt(sqr) * dzstat : 0.0f;
            t = t + dtstat;
        }
        e.trfkr(k) = t;
        e.alkr(k) = a;
        dtk(k) = e.tobkr(k) - t;
    }
    mark_differential(dtk);
    dispers(dtk, disp, aver, nk, ank);
    unmark_differential();
}

float clamp_depth(float z, float fi, float tet) {
    float zl = z_lim(fi, tet);
    if (z >= zl) z = zl - 1.0f;
    float hl = h_lim(fi, tet);
    if (hl >= z) z = hl;
    return z;
}

void goal_fun_lin(float xzt, float yzt, float zzt, float& aver, float& goal) {
    one_event_record_t& e = one_event_record;
    const int n = e.nkrat;
    const float r1 = goal_limits.res_loc1, r2 = goal_limits.res_loc2;
    arr1<float, locate_t::nkrmax> dtk;
    // The picks of one station follow each other: its straight path is
    // traced once for them.
    static thread_local straight_path path;
    int path_station = 0;
    for (int k = 1; k <= n; ++k) {
        const int ist = e.istkr(k);
        if (ist != path_station) {
            trace_straight_path(xzt, yzt, zzt, station_coord.x(ist), station_coord.y(ist), station_coord.z(ist), path);
            path_station = ist;
        }
        const float t = straight_path_time(path, e.ipskr(k));
        e.trfkr(k) = t;
        dtk(k) = e.tobkr(k) - t;
    }
    mark_differential(dtk);
    for (int k = 1; k <= n; ++k) e.ngood(k) = 1;
    // Origin time: mean of the absolute residuals in use, the farthest one
    // beyond res_loc2 dropped at a time.  With two or fewer left the mean
    // says nothing about the fit and the point gets goal 0.
    goal = 0.0f;
    constexpr int too_few_left = 2;  // residuals in use with which the mean says nothing
    if (trimmed_origin_time(dtk, r2, too_few_left, aver) <= too_few_left) {
        unmark_differential();
        return;
    }
    // Weighted share of fitting residuals over all picks.  A deviation at
    // both limits when they are equal gets 0, not 0/0.
    float sum_w = 0.0f, sum_aw = 0.0f;
    for (int k = 1; k <= n; ++k) {
        const bool diff = e.ipskr(k) == 3;
        const float d = diff ? std::fabs(dtk(k)) : std::fabs(dtk(k) - aver);
        float a;
        if (d > r2)
            a = 0.0f;
        else if (d < r1)
            a = 1.0f;
        else
            a = r2 > r1 ? (r2 - d) / (r2 - r1) : 0.0f;
        const float w = diff ? locate_t::w_p_s_diff : 1.0f;
        sum_aw += a * w;
        sum_w += w;
    }
    goal = sum_aw / sum_w;
    unmark_differential();
}

void say_data_banner(int key_1real_2syn) {
    say(" ******************************************");
    say(key_1real_2syn == 1 ? " REAL DATA INVERSION" : " SYNTHETIC DATA INVERSION");
}

void say_progress_lines(int nzt, float xold, float yold, float zold, float aold, int nztgood, float x, float y,
                        float z, float ank) {
    auto f2 = [](float v, int w) { return fixed_real(v, w, 2); };
    std::printf("%s Old: x=%s y=%s z=%s ank=%s\n", fixed_int(nzt, 6).c_str(), f2(xold, 8).c_str(), f2(yold, 8).c_str(),
                f2(zold, 8).c_str(), f2(aold, 7).c_str());
    std::printf("%s New: x=%s y=%s z=%s ank=%s\n", fixed_int(nztgood, 6).c_str(), f2(x, 8).c_str(), f2(y, 8).c_str(),
                f2(z, 8).c_str(), f2(ank, 7).c_str());
    std::fflush(stdout);
}

void say_left_out_beyond_source(int n, const char* measured) {
    if (n == 0) return;
    say(" Events left out, farther than", locate.dist_source,
        std::string(" km ") + measured + " (Distance for source selection in MAJOR_PARAM.DAT):", n);
}
