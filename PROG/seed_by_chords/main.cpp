// seed_by_chords: preliminary location of every event of the pick catalogue
// in the starting one-dimensional model by the staged grid search, with
// travel times along straight lines from the trial source to the station.
// Rejects outlying picks, drops poorly constrained events, writes the
// hand-over files of iteration 0 with its residual, source and count
// reports, and draws the location figures.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/catalogue_stats.hpp"
#include "io/console.hpp"
#include "catalogue/event_rays.hpp"
#include "catalogue/left_out.hpp"
#include "figures/figure.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "location/location.hpp"
#include "location/location_figures.hpp"
#include "location/residuals.hpp"
#include "core/parallel.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "io/run_context.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "geometry/topo.hpp"

namespace {

// Entries of one stage's evaluated-point memory, its centre included; an
// event whose search would need more is dropped (bounds the work per stage).
constexpr int max_search_points = 2000;
// A catalogue source above the surface starts this far below it (km).
constexpr float below_surface = 0.01f;

float goal_at(float x, float y, float z, float& aver) {
    float goal;
    goal_fun_lin(x, y, z, aver, goal);
    return goal;
}

// Events located together: enough per thread to even out their costs, few
// enough to show progress as the run goes.
constexpr size_t events_per_block = 256;

// Why an event or a pick is left out, in the order of the tests.
enum chords_reason {
    no_picks,       // the event holds no pick
    second,         // second pick of one phase at one station
    bad_time,       // travel time of 0 or less
    odd_even,       // not of the odd or even events that the selection key takes
    few_picks,      // fewer picks than the minimal number of records
    memory_full,    // its search needed more points than a stage holds
    many_bad,       // too large a share of picks beyond the residual limit
    few_good,       // too few picks within the residual limit
    beyond_source,  // nearest station of its picks beyond the source selection distance
    residual,       // pick at or beyond the residual limit
};
std::vector<std::string> chords_reasons() {
    return {"event without picks",
            "second pick of one phase at one station in the event (the first is kept)",
            "pick with a travel time of 0 or less",
            "not of the events that KEY 1: odd / KEY 2: even takes (GENERAL INFORMATION)",
            "fewer picks than \"Minimal number of records\" (LIN_LOC_PARAM)",
            "search beyond the limit of search points",
            "more than 30 % of the picks at or beyond \"maximal residual in sec\"",
            "fewer picks within \"maximal residual in sec\" than \"Minimal number of records\"",
            "nearest station of its picks farther than \"Distance for source selection\"",
            "pick residual at or beyond \"maximal residual in sec\" (S: 1.7 times)"};
}

// One event: its start (filled in catalogue order), then the result of its
// location with the lines it adds to each output.
struct event_job {
    const catalogue_event* ev = nullptr;
    std::vector<pick> picks;   // the usable picks, in catalogue order
    std::vector<long> lines;   // catalogue line of each
    float xold = 0.0f, yold = 0.0f, zold = 0.0f;  // start point (km)
    int nzt = 0;                                  // number among the events with picks
    // results
    bool memory_full = false;  // dropped at the limit of search points
    bool accepted = false;
    bool beyond_source = false;  // nearest station of its picks farther than dist_source
    int dropped = -1;            // chords_reason of an event left out
    std::vector<int> bad;        // picks (from 1) beyond the residual limit
    float xzt = 0.0f, yzt = 0.0f, zzt = 0.0f;  // located point (km)
    float aold = 0.0f, ank = 0.0f;             // goal at the start and at the located point
    float err = 0.0f;                          // distance from the start (km)
    int nbad_p = 0, nbad_s = 0, nrp = 0, nrs = 0;  // picks removed and kept per phase
    std::string rays0, resid0, srce_0, srce_old;
};

// Locates one event with the work records of the calling thread; writes
// only the job.
void locate_event(event_job& j) {
    const locate_t& l = locate;
    const float fi0 = center.fi0, tet0 = center.tet0;
    const search_rules rules{false, true, max_search_points};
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
    float xzt = xold, yzt = yold, zzt = zold;
    if (!window_search([](float x, float y, float z) {
            float a;
            return goal_at(x, y, z, a);
        }, xzt, yzt, zzt, rules)) {
        j.memory_full = true;
        j.dropped = memory_full;
        return;
    }
    float aver = 0.0f;
    j.aold = goal_at(xold, yold, zold, aver);
    j.ank = goal_at(xzt, yzt, zzt, aver);
    j.xzt = xzt, j.yzt = yzt, j.zzt = zzt;

    // Origin time, then the picks beyond the residual limits.
    int nbad_p = 0, nbad_s = 0;
    float dnear = -1.0f;
    for (int k = 1; k <= e.nkrat; ++k) {
        e.tobkr(k) = e.tobkr(k) - aver;
        const float dx = station_coord.x(e.istkr(k)) - xzt, dy = station_coord.y(e.istkr(k)) - yzt;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (dnear < 0.0f || d < dnear) dnear = d;
        const float lim = e.ipskr(k) == 1 ? l.max_res : l.max_res * locate_t::wgs;
        const float r = e.tobkr(k) - e.trfkr(k);
        e.ngood(k) = std::fabs(r) >= lim ? 0 : 1;
        if (e.ngood(k) == 0) {
            ++(e.ipskr(k) == 1 ? nbad_p : nbad_s);
            j.bad.push_back(k);
        }
    }
    const int nbad = nbad_p + nbad_s;
    const int nk = e.nkrat - nbad;
    j.dropped = many_bad;
    if (100.0f * (static_cast<float>(nbad) / static_cast<float>(e.nkrat)) > locate_t::bad_max) return;
    j.dropped = few_good;
    if (nk < l.krat_min) return;
    j.dropped = beyond_source;
    if (dnear > l.dist_source) {
        j.beyond_source = true;
        return;
    }

    // Accepted.
    j.dropped = -1;
    j.accepted = true;
    j.nbad_p = nbad_p, j.nbad_s = nbad_s;
    float flon, ftet, fh;
    decsf(xzt, yzt, 0.0f, fi0, tet0, flon, ftet, fh);
    append_source(j.srce_0, flon, ftet, zzt);
    append_source(j.srce_old, j.ev->fi, j.ev->tet, zold);
    j.err = std::sqrt((xzt - xold) * (xzt - xold) + (yzt - yold) * (yzt - yold) + (zzt - zold) * (zzt - zold));
    append_event_header(j.rays0, xzt, yzt, zzt, nk, j.ev->date);
    append_residual_header(j.resid0, xzt, yzt, zzt, nk);
    for (int k = 1; k <= e.nkrat; ++k) {
        if (e.ngood(k) == 0) continue;
        append_ray_pick(j.rays0, e.ipskr(k), e.istkr(k), e.tobkr(k), e.trfkr(k));
        append_residual(j.resid0, e.ipskr(k), e.istkr(k), e.tobkr(k) - e.trfkr(k));
        ++(e.ipskr(k) == 1 ? j.nrp : j.nrs);
    }
}

// Share of removed picks in percent; 0 for a phase without picks.
float removed_percent(int removed, int kept) {
    const int all = removed + kept;
    return all > 0 ? 100.0f * static_cast<float>(removed) / static_cast<float>(all) : 0.0f;
}

void locate_all() {
    // (1) start-up
    const run_context rc = start_up({.records = 2, .opening = [](const run_context& c) {
                                         say(" Preliminary location of sources using straight lines in the starting model");
                                         say(" ar=", c.ar, " md=", c.md);
                                     }});
    const int koe = general.key_1odd_2even;
    read_z_lim(rc.ar, rc.md);
    read_vref(rc.ar, rc.md);
    read_topo(rc.ar);
    make_dirs(tmp_dir("loc"));
    make_dirs(pics_dir(rc.ar, rc.md, "LOC"));
    const bool marker = file_exists(event_info_file(rc.ar));
    // Both keys are checked before any output is written, so that a refused
    // key leaves no new file beside those of an earlier run.
    if (general.key_ft1_xy2 != 1 && general.key_ft1_xy2 != 2)
        stop_program(list_line(" key_ft1_xy2=", general.key_ft1_xy2));
    if (general.key_1real_2syn != 1 && general.key_1real_2syn != 2)
        stop_program(list_line(" Synthetic key in MAJOR_PARAM is not defined correctly: key_1real_2syn=",
                               general.key_1real_2syn));
    const float fi0 = center.fi0, tet0 = center.tet0;
    const locate_t& l = locate;

    // (2) stations
    if (general.key_ft1_xy2 == 2)
        set_station_coord(read_station_list(catalogue_stations_xy_file(rc.ar)), false);
    else
        set_station_coord(read_station_list(catalogue_stations_file(rc.ar), marker), true);
    say(" nst=", station_coord.nstat);

    // (3) the picks, read whole: a layout change starts the pass again
    // before anything of it is written.
    const std::string picks_path =
        general.key_1real_2syn == 1 ? catalogue_rays_file(rc.ar) : rays_syn_file(rc.ar, rc.md);
    say_data_banner(general.key_1real_2syn);
    const catalogue cat = read_catalogue(picks_path, catalogue_mode::full, station_coord.nstat);
    if (cat.k_format == 2) say_data_banner(general.key_1real_2syn);
    check_writable_folders({data_dir(rc.ar, rc.md), tmp_dir("loc")});

    // (4) every event.  A sequential pass makes the decisions that depend on
    // the order of the events (the counter nzt of the odd/even selection);
    // the events are then located on all cores, and their records, counters
    // and progress lines are taken in catalogue order.
    std::vector<event_job> jobs;
    left_out_tally tally("Preliminary location (seed_by_chords)", picks_path, chords_reasons());
    int nzt = 0;
    for (const catalogue_event& ev : cat.events) {
        tally.take_in(1, static_cast<int>(ev.picks.size()));
        if (ev.picks.empty()) {
            tally.event_out(no_picks, ev.line, 0);
            continue;
        }
        event_job j;
        for (size_t k = 0; k < ev.picks.size(); ++k) {
            const long line = catalogue_pick_line(ev.line, cat.k_format, static_cast<int>(k) + 1);
            const pick_fault_kind fault = unusable_pick(ev, k);
            if (fault != pick_fault_kinds) {
                tally.pick_out(fault == second_pick ? second : bad_time, line);
                continue;
            }
            j.picks.push_back(ev.picks[k]);
            j.lines.push_back(line);
        }
        const int nkrat = static_cast<int>(j.picks.size());
        ++nzt;
        if ((koe == 1 && nzt % 2 == 0) || (koe == 2 && nzt % 2 == 1)) {
            tally.event_out(odd_even, ev.line, nkrat);
            continue;
        }
        if (nkrat == 0 || nkrat < l.krat_min) {
            tally.event_out(few_picks, ev.line, nkrat);
            continue;
        }

        // Starting position: a source above the surface goes just below it.
        j.ev = &ev;
        j.nzt = nzt;
        j.zold = ev.z;
        const float hsurf = h_lim(ev.fi, ev.tet);
        if (hsurf > j.zold) j.zold = hsurf + below_surface;
        float zdum;
        sfdec(ev.fi, ev.tet, 0.0f, j.xold, j.yold, zdum, fi0, tet0);
        jobs.push_back(std::move(j));
    }
    std::string rays0, resid0, srce_0, srce_old;
    int nztgood = 0, nray = 0, nrp = 0, nrs = 0, np_rmv = 0, ns_rmv = 0, n_memory = 0, n_beyond = 0;
    float err_sum = 0.0f;
    ordered_parallel_loop(jobs, events_per_block, locate_event, [&](const event_job& j) {
        if (j.memory_full) ++n_memory;
        if (j.beyond_source) ++n_beyond;
        const int nkrat = static_cast<int>(j.picks.size());
        if (!j.accepted) {
            tally.event_out(j.dropped, j.ev->line, nkrat);
            return;
        }
        for (int k : j.bad) tally.pick_out(residual, j.lines[static_cast<size_t>(k - 1)]);
        np_rmv += j.nbad_p;
        ns_rmv += j.nbad_s;
        srce_0 += j.srce_0;
        srce_old += j.srce_old;
        err_sum += j.err;
        rays0 += j.rays0;
        resid0 += j.resid0;
        nray += j.nrp + j.nrs;
        nrp += j.nrp;
        nrs += j.nrs;
        ++nztgood;
        if (nztgood % l.ifreq == 0) {
            say_progress_lines(j.nzt, j.xold, j.yold, j.zold, j.aold, nztgood, j.xzt, j.yzt, j.zzt, j.ank);
            say(" nkrat=", static_cast<int>(j.picks.size()), " nk=", j.nrp + j.nrs, " nray=", nray);
            std::cout << "\n";
        }
    });

    // (5) outputs and summary, committed together with the figures
    output_set outputs;
    outputs.write_text(stat_xy_file(rc.ar, rc.md), stat_xy_text());
    outputs.write_text(rays_file(rc.ar, rc.md, 0), rays0);
    outputs.write_text(resid_file(rc.ar, rc.md, 0), resid0);
    outputs.write_text(chords_sources_file(rc.ar, rc.md), srce_0);
    outputs.write_text(srce_old_file(rc.ar, rc.md), srce_old);
    const float err = nztgood > 0 ? err_sum / static_cast<float>(nztgood) : 0.0f;
    const std::string summary = list_line(" nztgood=", nztgood, " nray=", nray) + "\n" +
                                list_line(" nrp=", nrp, " nrs=", nrs) + "\n" +
                                list_line(" Removed P:", np_rmv, ",", removed_percent(np_rmv, nrp), "%") + "\n" +
                                list_line(" Removed S:", ns_rmv, ",", removed_percent(ns_rmv, nrs), "%") + "\n";
    std::cout << summary;
    outputs.write_text(event_rays_numbers_file(rc.ar, rc.md), summary);
    // Events the search memory dropped are never lost without a word.
    say(" Events dropped at the limit of search points:", n_memory);
    say_left_out_beyond_source(n_beyond, "from the nearest station of their picks");
    const std::string left_out = tally.text();
    outputs.write_text(left_out_file(rc.ar, rc.md, 0), left_out);
    const bool synthetic = general.key_1real_2syn == 2;
    if (synthetic) say(" Error of source location =", err, " km");

    // (6) figures, drawn from the outputs in hand and committed with them
    location_figure_job job;
    job.ar = rc.ar;
    job.md = rc.md;
    job.it = '0';
    job.located_path = chords_sources_file(rc.ar, rc.md);
    job.start_path = srce_old_file(rc.ar, rc.md);
    job.section_shift_stem = "ver_shift0";
    job.synthetic = synthetic;
    // An area given in km: section ends, marks and map in km of the local
    // frame; the source lists stay geographic about the area centre.
    job.km_frame = general.key_ft1_xy2 == 2;
    const std::string e72 = fixed_real(err, 7, 2);
    if (synthetic) {
        job.section_title_head = "  Preliminary locations, section";
        job.section_title_tail = "  (err=" + e72 + " km";
        job.map_title = " Source preliminary locations, map view (err=" + e72 + " km";
    } else {
        job.section_title_head = " Source preliminary locations, vertical section";
        job.map_title = " Source preliminary locations, map view ";
    }
    draw_location_figures(job, outputs);
    outputs.commit();
    finish_figures();
    std::cout << left_out;
}

}  // namespace

int main() { return run_main(locate_all); }
