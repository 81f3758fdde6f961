// Preliminary location by grid search: the records of the stations and of
// the event in hand, the robust goal (share of picks with small residuals
// after a trimmed-mean origin time, differential S-P residuals counted
// twice), the staged 5 x 5 x 5 window search, and the pick rejection that
// follows it.
#pragma once

#include <cmath>
#include <unordered_set>
#include <vector>

#include "platform/arrays.hpp"
#include "io/params.hpp"

// Stations in the local frame (km), numbered from 1 as in the station list.
struct station_coord_t {
    int nstat = 0;
    std::vector<float> xstat, ystat;  // x east, y north at depth 0 (km)
    std::vector<float> zstat;         // depth as listed, negative above sea level (km)
    float x(int i) const { return xstat[static_cast<size_t>(i - 1)]; }
    float y(int i) const { return ystat[static_cast<size_t>(i - 1)]; }
    float z(int i) const { return zstat[static_cast<size_t>(i - 1)]; }
    void clear() {
        nstat = 0;
        xstat.clear();
        ystat.clear();
        zstat.clear();
    }
    void add(float xs, float ys, float zs) {
        ++nstat;
        xstat.push_back(xs);
        ystat.push_back(ys);
        zstat.push_back(zs);
    }
};
extern station_coord_t station_coord;

// The picks of the event in hand, positions 1..nkrat.
struct one_event_record_t {
    int nkrat;
    arr1<int, locate_t::nkrmax> istkr;    // station number
    arr1<float, locate_t::nkrmax> tobkr;  // observed time (s)
    arr1<int, locate_t::nkrmax> ipskr;    // 1 P, 2 S; 3 marks a differential S-P residual inside the goal
    arr1<float, locate_t::nkrmax> qualkr; // weight, 1
    arr1<float, locate_t::nkrmax> trfkr;  // predicted time for the last trial source (s)
    arr1<int, locate_t::nkrmax> ngood;    // 1 in use, 0 rejected
    arr1<float, locate_t::nkrmax> alkr;   // take-off angle (degrees)
    arr1<float, locate_t::nkrmax> diskr;  // distance from the trial source to the station's surface point (km)
};
// Each thread's, defined here so that every file that uses it sees how it
// starts (zeros, with no code run on the thread's first use).
inline thread_local one_event_record_t one_event_record;

// Residual limits of the goal functions (s): those of the search stage in
// hand.  Each thread keeps its own, so that events are located side by side
// with the limits of their own stage; locate.res_loc1/res_loc2 stay the
// values read with the parameters.
struct goal_limits_t {
    float res_loc1 = 0.0f;  // below: full weight
    float res_loc2 = 0.0f;  // above: no weight, and trimmed from the origin time
};
inline thread_local goal_limits_t goal_limits;

// Origin time (trimmed mean) and goal of the residuals dtk(1..nkrat).
void dispers(const arr1<float, locate_t::nkrmax>& dtk, float& disp, float& aver, int& nk, float& goal);

// Goal of a trial source at (xzt, yzt) and depth zzt (km) with the times of
// the reference table.
void goal_new(float xzt, float yzt, float zzt, float& disp, float& aver, int& nk, float& ank);

// Marks S picks that have a P pick at the same station (first in pick order)
// with 3 and turns their residuals into differences; returns nothing.
void mark_differential(arr1<float, locate_t::nkrmax>& dtk);
// Turns the marks 3 back into 2.
void unmark_differential();

// The source depth kept between the surface h_lim and the depth limit z_lim
// at a geographic position.
float clamp_depth(float z, float fi, float tet);

// Offsets already evaluated in one stage of the search.
class evaluated_offsets {
public:
    void reset() {
        seen_.clear();
        seen_.insert(key(0, 0, 0));
    }
    bool contains(int ix, int iy, int iz) const { return seen_.count(key(ix, iy, iz)) != 0; }
    void add(int ix, int iy, int iz) { seen_.insert(key(ix, iy, iz)); }
    // Entries held, the stage's centre included.
    int size() const { return static_cast<int>(seen_.size()); }

private:
    static long long key(int ix, int iy, int iz) {
        return (static_cast<long long>(ix) + (1 << 20)) << 42 | (static_cast<long long>(iy) + (1 << 20)) << 21 |
               (static_cast<long long>(iz) + (1 << 20));
    }
    std::unordered_set<long long> seen_;
};

// Where the two location programs run the window search differently.  The
// defaults are the table location's rules.
struct search_rules {
    // A better point counts only within dist_source of the area centre.
    bool centre_distance_test = true;
    // The depth limits are looked up once per epicentre (ix, iy), before its
    // depths, rather than per trial point (the same limits, also found for
    // an epicentre whose depths are all evaluated already).
    bool limits_per_epicentre = false;
    // Entries one stage's evaluated-point memory may hold, its centre
    // included; a stage that would hold more ends the search, which then
    // returns false.  0: no limit.
    int max_evaluated = 0;
};

// The staged window search from (xmin, ymin, zmin), which it moves to the
// best point found.  goal(x, y, z) returns the goal value; the stage limits
// goal_limits of the calling thread are set before each stage.  Returns false when the
// evaluated-point memory of a stage overflowed (xmin, ymin, zmin are then
// left at the last stage's centre).
template <class Goal>
bool window_search(Goal&& goal, float& xmin, float& ymin, float& zmin, const search_rules& rules = {});

// Goal of a trial source at (xzt, yzt, zzt) (local frame, frame z, km) with
// straight-ray times through the velocity model: sets trfkr and ngood of
// every pick, returns the origin time aver (mean of the absolute residuals
// left after the trimming, s) and the goal (0..1).  Two or fewer absolute
// residuals left give goal 0.
void goal_fun_lin(float xzt, float yzt, float zzt, float& aver, float& goal);

// Console lines shared by the preliminary locations: the banner naming real
// or synthetic data (key_1real_2syn 1 or 2), and the two progress lines of
// an accepted event: its number nzt among the events read with its start
// (x, y, z in km, goal aold), then its number nztgood among the accepted
// with the located point and goal ank.  Standard output is flushed after
// the progress lines.
void say_data_banner(int key_1real_2syn);
void say_progress_lines(int nzt, float xold, float yold, float zold, float aold, int nztgood, float x, float y,
                        float z, float ank);
// The line that says how many events the distance for source selection
// (dist_source, "Distance for source selection" in MAJOR_PARAM.DAT) left
// out and what was measured against it (`measured`, such as "from the area
// centre"); nothing when it left out none.
void say_left_out_beyond_source(int n, const char* measured);

#include "location/location_search.ipp"
