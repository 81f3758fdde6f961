// seed_by_lookup: preliminary location of every event of the pick catalogue
// in the one-dimensional reference model, by grid search with the times of
// the reference travel-time table.  Writes the located events with their
// accepted picks (data/rays0.dat), the stations in the local frame, the
// starting and located positions, residuals against distance and ray lines.
#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/catalogue_stats.hpp"
#include "io/console.hpp"
#include "catalogue/event_rays.hpp"
#include "catalogue/left_out.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "location/location.hpp"
#include "core/parallel.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "rays/reftable.hpp"
#include "io/run_context.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "geometry/topo.hpp"

namespace {

float goal_at(float x, float y, float z, float& aver) {
    float disp, ank;
    int nk;
    goal_new(x, y, z, disp, aver, nk, ank);
    return ank;
}

// Events located together: enough per thread to even out their costs, few
// enough to show progress as the run goes.
constexpr size_t events_per_block = 256;

// One event: its start and the picks within the table's distance (filled in
// catalogue order), then the result of its location with the lines it adds
// to each output.
// Why an event or a pick is left out, in the order of the tests.
enum lookup_reason {
    no_picks,           // the event holds no pick
    second,             // second pick of one phase at one station
    bad_time,           // travel time of 0 or less
    beyond_table,       // pick farther from the event than the table reaches
    none_in_reach,      // no pick of the event within the table's distance
    few_picks,          // fewer picks in reach than the minimal number of records
    odd_even,           // not of the odd or even events that the selection key takes
    beyond_source,      // start or located epicentre beyond the source selection distance
    far_station,        // nearest station beyond the station selection distance
    many_bad,           // too large a share of picks beyond the residual limit
    few_good,           // too few picks within the residual limit
    residual,           // pick at or beyond the residual limit
};
std::vector<std::string> lookup_reasons() {
    return {"event without picks",
            "second pick of one phase at one station in the event (the first is kept)",
            "pick with a travel time of 0 or less",
            "pick farther from the catalogue epicentre than the reference table reaches (REF_PARAM)",
            "no usable pick within the reference table's distance",
            "fewer picks than \"Minimal number of records\" (LIN_LOC_PARAM)",
            "not of the events that KEY 1: odd / KEY 2: even takes (GENERAL INFORMATION)",
            "catalogue or located epicentre farther than \"Distance for source selection\" from the area centre",
            "nearest station farther than \"Distance for station selection\"",
            "more than 30 % of the picks at or beyond \"maximal residual in sec\"",
            "fewer picks within \"maximal residual in sec\" than \"Minimal number of records\"",
            "pick residual at or beyond \"maximal residual in sec\" (S: 1.7 times)"};
}

struct event_job {
    const catalogue_event* ev = nullptr;
    std::vector<pick> picks;
    std::vector<long> lines;                  // catalogue line of each pick
    float lon = 0.0f, lat = 0.0f;             // catalogue epicentre, longitude about the centre's
    float xold = 0.0f, yold = 0.0f, zold = 0.0f;  // start point (km)
    int izt = 0;                              // number among the events with picks in reach
    // results
    bool accepted = false;
    bool beyond_source = false;  // start or located epicentre farther than dist_source from the centre
    int dropped = -1;            // lookup_reason of an event left out
    std::vector<long> bad_lines; // catalogue lines of the picks beyond the residual limit
    float xmin = 0.0f, ymin = 0.0f, zmin = 0.0f;  // located point (km)
    float aold = 0.0f, ank = 0.0f;                // goal at the start and at the located point
    int nk = 0;                                    // picks kept
    std::string dt_p, dt_s, rays0, srce0, srce_old, bln_p, bln_s;
};

// Locates one event with the work records of the calling thread; writes
// only the job.
void locate_event(event_job& j, const std::vector<station>& stations, int koe) {
    const locate_t& l = locate;
    const float fi0 = center.fi0, tet0 = center.tet0;
    one_event_record_t& e = one_event_record;
    e.nkrat = 0;
    for (const pick& p : j.picks) {
        ++e.nkrat;
        e.istkr(e.nkrat) = p.ist;
        e.tobkr(e.nkrat) = p.tobs;
        e.ipskr(e.nkrat) = p.ips;
        e.qualkr(e.nkrat) = 1.0f;
    }
    const float xold = j.xold, yold = j.yold, zold = j.zold;
    goal_limits.res_loc1 = l.res_it1(1);
    goal_limits.res_loc2 = l.res_it2(1);
    float aver = 0.0f;
    goal_at(xold, yold, zold, aver);
    j.dropped = odd_even;
    if (koe == 1 && j.izt % 2 == 0) return;
    if (koe == 2 && j.izt % 2 == 1) return;
    j.dropped = beyond_source;
    if (std::sqrt(xold * xold + yold * yold) > l.dist_source) {
        j.beyond_source = true;
        return;
    }

    float xmin = xold, ymin = yold, zmin = zold;
    {
        float fi, tet, h;
        decsf(xmin, ymin, 0.0f, fi0, tet0, fi, tet, h);
        zmin = clamp_depth(zmin, fi, tet);
    }
    window_search([](float x, float y, float z) {
        float a;
        return goal_at(x, y, z, a);
    }, xmin, ymin, zmin);
    j.aold = goal_at(xold, yold, zold, aver);
    j.ank = goal_at(xmin, ymin, zmin, aver);
    j.xmin = xmin, j.ymin = ymin, j.zmin = zmin;

    // Tests after the search.
    float dnear = -1.0f;
    for (int i = 1; i <= station_coord.nstat; ++i) {
        float dx = station_coord.x(i) - xmin, dy = station_coord.y(i) - ymin;
        float d = std::sqrt(dx * dx + dy * dy);
        if (dnear < 0.0f || d < dnear) dnear = d;
    }
    j.dropped = far_station;
    if (dnear > l.dist_station) return;
    j.dropped = beyond_source;
    if (std::sqrt(xmin * xmin + ymin * ymin) > l.dist_source) {
        j.beyond_source = true;
        return;
    }

    // Origin time, then the picks beyond the residual limits.
    int nbad = 0;
    for (int k = 1; k <= e.nkrat; ++k) {
        e.tobkr(k) = e.tobkr(k) - aver;
        float r = e.tobkr(k) - e.trfkr(k);
        float lim = e.ipskr(k) == 1 ? l.max_res : l.max_res * locate_t::wgs;
        e.ngood(k) = std::fabs(r) >= lim ? 0 : 1;
        if (e.ngood(k) == 0) {
            ++nbad;
            j.bad_lines.push_back(j.lines[static_cast<size_t>(k - 1)]);
        }
        float dx = station_coord.x(e.istkr(k)) - xmin, dy = station_coord.y(e.istkr(k)) - ymin;
        (e.ipskr(k) == 1 ? j.dt_p : j.dt_s) += free_line(std::sqrt(dx * dx + dy * dy), r) + "\n";
    }
    const int nk = e.nkrat - nbad;
    j.dropped = many_bad;
    if (100.0f * (static_cast<float>(nbad) / static_cast<float>(e.nkrat)) > locate_t::bad_max) return;
    j.dropped = few_good;
    if (nk < l.krat_min) return;

    // Accepted: hand-over records.
    j.dropped = -1;
    j.accepted = true;
    j.nk = nk;
    float flon, ftet, fh;
    decsf(xmin, ymin, 0.0f, fi0, tet0, flon, ftet, fh);
    append_event_header(j.rays0, xmin, ymin, zmin, nk, j.ev->date);
    append_source(j.srce0, flon, ftet, zmin);
    append_source(j.srce_old, j.lon, j.lat, j.ev->z);
    for (int k = 1; k <= e.nkrat; ++k) {
        if (e.ngood(k) == 0) continue;
        append_ray_pick(j.rays0, e.ipskr(k), e.istkr(k), e.tobkr(k), e.trfkr(k));
        const station& s = stations[static_cast<size_t>(e.istkr(k) - 1)];
        (e.ipskr(k) == 1 ? j.bln_p : j.bln_s) += " 2\n" + free_line(flon, ftet) + "\n" + free_line(s.fi, s.tet) + "\n";
    }
}

void locate_all() {
    // (1) run context, parameters, models, table
    const run_context rc = start_up({.records = 2, .after_params = [](const run_context& c) {
                                         say(" area=", c.ar, " model=", c.md, " koe=", general.key_1odd_2even,
                                             " key_1real_2syn=", general.key_1real_2syn);
                                     }});
    const int koe = general.key_1odd_2even;
    read_z_lim(rc.ar, rc.md);
    read_vref_of_data_set(rc.ar, rc.md, "seed_by_lookup");
    read_topo(rc.ar);
    prepare_ref(rc.ar, rc.md);
    const float fi0 = center.fi0, tet0 = center.tet0;
    const locate_t& l = locate;

    // (2) stations in the local frame
    std::vector<station> stations = read_station_list(catalogue_stations_file(rc.ar));
    set_station_coord(stations, true);

    // (3) the picks
    std::string picks_path;
    if (general.key_1real_2syn == 1) {
        picks_path = catalogue_rays_file(rc.ar);
    } else if (general.key_1real_2syn == 2) {
        picks_path = rays_syn_file(rc.ar, rc.md);
    } else {
        stop_program(list_line(" key_1real_2syn=", general.key_1real_2syn));
    }
    say_data_banner(general.key_1real_2syn);
    catalogue cat = read_catalogue(picks_path, catalogue_mode::full, station_coord.nstat);
    if (cat.k_format == 2) say_data_banner(general.key_1real_2syn);
    make_dirs(tmp_dir("rays"));
    check_writable_folders({data_dir(rc.ar, rc.md), tmp_dir("rays")});

    // (4) every event.  A sequential pass makes the decisions that depend on
    // the order of the events (the counter izt of the odd/even selection);
    // the events are then located on all cores, and their records, counters
    // and progress lines are taken in catalogue order.
    std::vector<event_job> jobs;
    left_out_tally tally("Preliminary location (seed_by_lookup)", picks_path, lookup_reasons());
    int izt = 0;
    for (const catalogue_event& ev : cat.events) {
        float lon = ev.fi;
        if (std::fabs(lon - 360.0f - fi0) < std::fabs(lon - fi0)) lon = lon - 360.0f;
        if (std::fabs(lon + 360.0f - fi0) < std::fabs(lon - fi0)) lon = lon + 360.0f;
        const float lat = ev.tet;
        const int nkrat = static_cast<int>(ev.picks.size());
        tally.take_in(1, nkrat);
        if (ev.picks.empty()) {
            tally.event_out(no_picks, ev.line, 0);
            continue;
        }
        event_job j;
        std::vector<std::pair<int, long>> unused;  // reason and line of each pick left out
        for (int k = 1; k <= nkrat; ++k) {
            const pick& p = ev.picks[static_cast<size_t>(k - 1)];
            const station& s = stations[static_cast<size_t>(p.ist - 1)];
            const long line = catalogue_pick_line(ev.line, cat.k_format, k);
            const pick_fault_kind fault = unusable_pick(ev, static_cast<size_t>(k - 1));
            if (fault != pick_fault_kinds) {
                unused.emplace_back(fault == second_pick ? second : bad_time, line);
                continue;
            }
            if (epic_dist(lon, lat, s.fi, s.tet) * km_per_degree_table > reftable_param.distmax) {
                unused.emplace_back(beyond_table, line);
                continue;
            }
            j.picks.push_back(p);
            j.lines.push_back(line);
        }
        if (j.picks.empty()) {
            tally.event_out(none_in_reach, ev.line, nkrat);
            continue;
        }
        for (const auto& [why, line] : unused) tally.pick_out(why, line);

        // Start point, kept between the surface and the depth limit.
        float zold = clamp_depth(ev.z, lon, lat);
        float zdum;
        sfdec(lon, lat, 0.0f, j.xold, j.yold, zdum, fi0, tet0);
        if (zold <= 0.0f) zold = 0.0f;
        ++izt;
        if (static_cast<int>(j.picks.size()) < l.krat_min) {
            tally.event_out(few_picks, ev.line, static_cast<int>(j.picks.size()));
            continue;
        }
        j.ev = &ev;
        j.lon = lon, j.lat = lat, j.zold = zold;
        j.izt = izt;
        jobs.push_back(std::move(j));
    }
    std::string rays0, srce0, srce_old, dt_p, dt_s, bln_p, bln_s;
    int nztgood = 0, ntot = 0, n_beyond = 0;
    ordered_parallel_loop(
        jobs, events_per_block, [&](event_job& j) { locate_event(j, stations, koe); },
        [&](event_job& j) {
            dt_p += j.dt_p;
            dt_s += j.dt_s;
            if (j.beyond_source) ++n_beyond;
            if (!j.accepted) {
                tally.event_out(j.dropped, j.ev->line, static_cast<int>(j.picks.size()));
                return;
            }
            for (long line : j.bad_lines) tally.pick_out(residual, line);
            rays0 += j.rays0;
            srce0 += j.srce0;
            srce_old += j.srce_old;
            bln_p += j.bln_p;
            bln_s += j.bln_s;
            ntot += j.nk;
            ++nztgood;
            if (nztgood % l.ifreq == 0) {
                say_progress_lines(j.izt, j.xold, j.yold, j.zold, j.aold, nztgood, j.xmin, j.ymin, j.zmin, j.ank);
                say(" nkrat=", static_cast<int>(j.picks.size()), " nk=", j.nk, " ntot=", ntot);
                std::cout << "\n";
            }
        });

    // (5) outputs, committed together once all are written
    output_set outputs;
    outputs.write_text(stat_xy_file(rc.ar, rc.md), stat_xy_text());
    outputs.write_text(rays_file(rc.ar, rc.md, 0), rays0);
    outputs.write_text(lookup_sources_file(rc.ar, rc.md), srce0);
    outputs.write_text(srce_old_file(rc.ar, rc.md), srce_old);
    outputs.write_text(lookup_sources_copy_file(), srce0);
    outputs.write_text(lookup_dt_dist_file(1), dt_p);
    outputs.write_text(lookup_dt_dist_file(2), dt_s);
    outputs.write_text(lookup_ray_lines_file(1), bln_p);
    outputs.write_text(lookup_ray_lines_file(2), bln_s);
    const std::string left_out = tally.text();
    outputs.write_text(left_out_file(rc.ar, rc.md, 0), left_out);
    outputs.commit();
    say(" nztgood=", nztgood);
    say_left_out_beyond_source(n_beyond, "from the area centre");
    std::cout << left_out;
}
}  // namespace

int main() { return run_main(locate_all); }
