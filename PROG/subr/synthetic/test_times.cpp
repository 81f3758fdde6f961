/*
 * Turns catalogue or located events into one common event form, traces their picks through the
 * test model and returns the noisy times as catalogue text. Tracing runs in parallel and fills
 * tout of each pick; the noise, the counters and the text are then handled event by event in
 * order. That split matters because the generator and the counters are shared, and their state
 * depends on the pick order.
 */
#include "synthetic/test_times.hpp"

#include <cmath>
#include <iostream>

#include "core/parallel.hpp"
#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "location/location.hpp"
#include "rays/bending.hpp"

namespace {
// Events traced together: enough per block to keep every core busy, few
// enough for the progress lines to come as the run goes.
constexpr size_t events_per_block = 64;
// Progress is shown after every this many events.
constexpr int progress_every = 10;

// Traces the picks of one event (the calling thread's ray records only).
void trace_event(synthetic_event& ev) {
    // Each pick writes only its own tout, so different events can be traced at the same time.
    for (synthetic_pick& p : ev.picks)
        trace_bending(ev.x, ev.y, ev.depth, station_coord.x(p.ist), station_coord.y(p.ist), station_coord.z(p.ist),
                      p.ips, p.tout);
}
}  // namespace

std::vector<synthetic_event> events_from_catalogue(const catalogue& c) {
    std::vector<synthetic_event> out;
    out.reserve(c.events.size());
    for (const catalogue_event& ce : c.events) {
        synthetic_event ev;
        ev.fi = ce.fi;
        ev.tet = ce.tet;
        float zdum;
        sfdec(ce.fi, ce.tet, 0.0f, ev.x, ev.y, zdum, center.fi0, center.tet0);
        ev.depth = ce.z;
        ev.date = ce.date;
        ev.picks.reserve(ce.picks.size());
        // With a residual of 0, noise kind 2 adds nothing to these picks.
        for (const pick& p : ce.picks) ev.picks.push_back({p.ips, p.ist, 0.0f, 0.0f});
        out.push_back(std::move(ev));
    }
    return out;
}

std::vector<synthetic_event> events_from_located(const std::vector<ray_event>& evs, const std::string& path, int nst) {
    std::vector<synthetic_event> out;
    out.reserve(evs.size());
    for (const ray_event& re : evs) {
        synthetic_event ev;
        ev.x = re.x;
        ev.y = re.y;
        ev.depth = re.depth;
        float hdum;
        decsf(re.x, re.y, 0.0f, center.fi0, center.tet0, ev.fi, ev.tet, hdum);
        ev.date = re.date;
        ev.picks.reserve(re.picks.size());
        for (const ray_pick& p : re.picks) {
            // The event is not yet in out, nor the pick in ev.picks, so size plus 1 is the number
            // of each counted from 1.
            const std::string where = list_line(" event", static_cast<int>(out.size()) + 1, " (header at line", re.line,
                                                "), pick", static_cast<int>(ev.picks.size()) + 1, " of " + path + ":");
            // The phase later selects the amplitude or the red_ps factor, and the counting takes
            // whatever is not 1 as S.
            if (p.ips != 1 && p.ips != 2) stop_program(where + " phase " + std::to_string(p.ips) + " is not 1 (P) or 2 (S)");
            if (p.ist < 1 || p.ist > nst)
                stop_program(where + " station " + std::to_string(p.ist) + " is not in the station list (1 to " +
                         std::to_string(nst) + ")");
            ev.picks.push_back({p.ips, p.ist, p.tobs - p.tref, 0.0f});
        }
        out.push_back(std::move(ev));
    }
    return out;
}

std::string synthetic_progress_line(const synthetic_counts& c) {
    const float er = c.nray > 0 ? c.dd / static_cast<float>(c.nray) : 0.0f;
    return list_line(" nzt=", c.nzt, " np=", c.np, " ns=", c.ns, " er=", er);
}

std::string synthetic_catalogue(std::vector<synthetic_event>& evs, int kod_noise, noise_generator& gen,
                                synthetic_counts& counts) {
    std::string out;
    // catalogue_text takes a list of events, so a single element is refilled for each event.
    std::vector<catalogue_event> one(1);
    // The jobs are pointers into evs, so the vector must not be resized while the loop runs.
    ordered_parallel_loop<synthetic_event*>(
        evs.size(), events_per_block, [&](size_t i, synthetic_event*& job) { job = &evs[i]; },
        [](synthetic_event* ev) { trace_event(*ev); },
        [&](size_t, synthetic_event* ev) {
            ++counts.nzt;
            catalogue_event& ce = one[0];
            ce.fi = ev->fi;
            ce.tet = ev->tet;
            ce.z = ev->depth;
            ce.date = ev->date;
            ce.picks.clear();
            for (synthetic_pick& p : ev->picks) {
                // Counted before the draw, so the first pick is number 1. The number runs on
                // across events: with n_perc_out = 5 picks 20, 40, 60 are outliers, whichever
                // event they belong to.
                ++counts.nray;
                float dt_rand = 0.0f;
                if (kod_noise == 1) dt_rand = our_noise(counts.nray, p.ips, gen);
                else if (kod_noise == 2) dt_rand = synth_param.red_ps(p.ips) * p.resid;
                p.tout = p.tout + dt_rand;
                // Absolute values are summed so that errors of opposite sign do not cancel: 0.1
                // and -0.3 give er = 0.2.
                counts.dd = counts.dd + std::fabs(dt_rand);
                ce.picks.push_back({p.ips, p.ist, p.tout});
                ++(p.ips == 1 ? counts.np : counts.ns);
            }
            out += catalogue_text(one, true);
            if (counts.nzt % progress_every == 0) std::cout << synthetic_progress_line(counts) << '\n';
        });
    return out;
}
