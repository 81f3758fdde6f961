/*
 * Relocates a list of events in parallel while keeping every output in file order. For each event
 * a job slot is filled with a start point and corrected times, relocate_event works on that slot
 * alone, and the last stage appends the records and updates the running sums. Only the first and
 * last stages touch data shared between events, so the middle one needs no locking for the slots.
 * Pick station numbers serve as indices without a test here, so check_pick_stations has to pass
 * first.
 */
#include "location/relocation_run.hpp"

#include <cmath>
#include <iostream>

#include "core/parallel.hpp"
#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "location/handover.hpp"
#include "location/residuals.hpp"
#include "rays/ray_paths.hpp"

namespace {
// Events relocated together: the job slots (with their ray buffers) are
// reused from block to block.
constexpr size_t events_per_block = 64;

// A slot still holds its previous event when reused, so the first stage must set every input and
// the second every result that the last stage reads.
struct relocation_job {
    float xini = 0, yini = 0, zini = 0;  // input position, frame z (km)
    float xzt = 0, yzt = 0, zzt = 0;     // start point (km)
    std::vector<float> dtold;            // input residuals (s)
    reloc_event ev;
    float in_depth = 0;  // depth of the input position (km)
    float depth = 0;     // depth of the best point (km)
};
}  // namespace

reloc_stations relocation_stations(const std::vector<station>& stat_xy) {
    const int key_flat1 = general.key_flat1;
    reloc_stations st;
    // The order of the list is kept because picks refer to it: station number 1 is element 0. Here
    // fi and tet already hold x and y of the local frame.
    for (const station& s : stat_xy) {
        st.x.push_back(s.fi);
        st.y.push_back(s.tet);
        st.z.push_back(flat_sph(key_flat1, s.fi, s.tet, s.z));
    }
    return st;
}

// Stops at the first pick whose station is outside 1 to nst. With 40 stations, 0 and 41 are both
// refused; a 0 would otherwise become a huge unsigned index after the subtraction of 1.
void check_pick_stations(const std::vector<ray_event>& events, int nst, const std::string& rays_path,
                         const std::string& stations_path) {
    for (const ray_event& e : events)
        for (const ray_pick& p : e.picks)
            if (p.ist < 1 || p.ist > nst)
                stop_program(list_line(" station", p.ist, " of the event at line", e.line, " of ", rays_path,
                                       " is not in ", stations_path, " (", nst, " stations)"));
}

relocation_result relocate_events(const reloc_stations& st, const std::vector<ray_event>& events,
                                  const relocation_corrections& cor, ray_path_writer& paths) {
    const int key_flat1 = general.key_flat1;
    const int ifreq = locate.ifreq;
    relocation_result out;
    // These run over all events so far, so the residuals in the progress lines are cumulative
    // means, not those of the event shown.
    int ntot = 0;
    float sum_old = 0.0f, sum_new = 0.0f;
    ordered_parallel_loop<relocation_job>(
        events.size(), events_per_block,
        // The start point and the corrected times, in file order.
        [&](size_t i, relocation_job& j) {
            const ray_event& in = events[i];
            j.xini = in.x, j.yini = in.y;
            j.zini = flat_sph(key_flat1, in.x, in.y, in.depth);
            const source_correction& c = cor.source[i];
            j.xzt = j.xini - c.dx, j.yzt = j.yini - c.dy, j.zzt = j.zini - c.dz;
            float fi, tet, h;
            decsf(j.xzt, j.yzt, j.zzt, center.fi0, center.tet0, fi, tet, h);
            const float surf = h_lim(fi, tet);
            if (j.zzt <= surf) j.zzt = flat_sph(key_flat1, j.xzt, j.yzt, surf);
            const size_t n = in.picks.size();
            reloc_event& ev = j.ev;
            ev.ips.resize(n), ev.ist.resize(n), ev.tobkr.resize(n), ev.trfkr.resize(n);
            j.dtold.resize(n);
            for (size_t k = 0; k < n; ++k) {
                const ray_pick& p = in.picks[k];
                ev.ips[k] = p.ips;
                ev.ist[k] = p.ist;
                // Source and station corrections are both subtracted: 10.00 s observed with 0.10 s
                // and 0.05 s gives 9.85 s. Row 0 holds the P corrections, row 1 those of S.
                ev.tobkr[k] = p.tobs - c.dt - cor.station[p.ips == 1 ? 0 : 1][static_cast<size_t>(p.ist - 1)];
                ev.trfkr[k] = p.tref;
                // The old residual is taken from the uncorrected observed time, so the reported
                // reduction includes the effect of the corrections.
                j.dtold[k] = p.tobs - p.tref;
            }
            j.in_depth = in.depth;
        },
        // The relocation, on all cores.
        [&](relocation_job& j) {
            // relocate_event divides by the number of picks and must not be called without one.
            // The input position is used rather than the start point, so the source correction is
            // not applied to such an event.
            if (j.ev.ips.empty()) {
                // Nothing to locate with: the event is written as it came.
                j.ev.xbest = j.xini, j.ev.ybest = j.yini, j.ev.zbest = j.zini, j.ev.dbest = 0.0f;
                j.ev.zlast = j.in_depth;
                // One closing entry and no rays, as the list has one element more than there are
                // picks.
                j.ev.ray_start.assign(1, 0);
                j.depth = j.in_depth;
            } else {
                relocate_event(st, j.xzt, j.yzt, j.zzt, j.ev);
                j.depth = sph_flat(key_flat1, j.ev.xbest, j.ev.ybest, j.ev.zbest);
            }
        },
        // Records, counters and progress lines, in file order.
        [&](size_t i, const relocation_job& j) {
            const ray_event& in = events[i];
            const reloc_event& ev = j.ev;
            const size_t n = in.picks.size();
            ++out.nzt;
            out.nray += static_cast<int>(n);
            if (n == 0) ++out.nempty;
            const bool show = out.nzt % ifreq == 0;
            if (show) {
                say(j.xzt, j.yzt, j.zzt, static_cast<int>(n));
                say(ev.xbest, ev.ybest, ev.zbest, ev.zlast);
            }
            append_event_header(out.rays, ev.xbest, ev.ybest, j.depth, static_cast<int>(n), in.date);
            append_residual_header(out.resid, ev.xbest, ev.ybest, j.depth, static_cast<int>(n));
            float fi, tet, h;
            decsf(ev.xbest, ev.ybest, 0.0f, center.fi0, center.tet0, fi, tet, h);
            append_source(out.srces, fi, tet, j.depth);
            for (size_t k = 0; k < n; ++k) {
                const int ips = ev.ips[k];
                const size_t is = static_cast<size_t>(ev.ist[k] - 1);
                // The best observed times already contain the origin-time shift found by the
                // search, so this is the final residual.
                const float res = ev.tob_best[k] - ev.trf_best[k];
                const float dx = st.x[is] - j.xzt, dy = st.y[is] - j.yzt;
                (ips == 1 ? out.dt_p : out.dt_s) += free_line(std::sqrt(dx * dx + dy * dy), res) + "\n";
                append_ray_pick(out.rays, ips, ev.ist[k], ev.tob_best[k], ev.trf_best[k]);
                append_residual(out.resid, ips, ev.ist[k], res);
                // A ray without nodes is passed as null with length 0, because node() would form
                // an address from an element that may not exist.
                paths.write_path(ev.nodes(k) > 0 ? ev.node(k, 0) : nullptr, ev.nodes(k));
                if (ips == 1) ++out.counts.p;
                if (ips == 2) ++out.counts.s;
                sum_old += std::fabs(j.dtold[k]);
                sum_new += std::fabs(res);
                ++ntot;
            }
            if (show) {
                // Events without picks leave ntot at 0, hence the guards. Means of 0.40 s before
                // and 0.30 s after give a reduction of 25 percent; a negative value means the
                // residuals grew.
                const float old_r = ntot > 0 ? sum_old / static_cast<float>(ntot) : 0.0f;
                const float new_r = ntot > 0 ? sum_new / static_cast<float>(ntot) : 0.0f;
                const float red = old_r > 0.0f ? 100.0f * (old_r - new_r) / old_r : 0.0f;
                say(" old resid=", old_r, " new_resid=", new_r, " red=", red);
                const float ds = std::sqrt((ev.xbest - j.xini) * (ev.xbest - j.xini) +
                                           (ev.ybest - j.yini) * (ev.ybest - j.yini) +
                                           (ev.zbest - j.zini) * (ev.zbest - j.zini));
                say(out.nzt, ntot, " ds=", ds, " Disp=", ev.dbest);
                say(" ********************************************");
            }
            // Output is flushed once per block, after events 64, 128 and so on, and after the last
            // event when the final block is not full.
            if ((i + 1) % events_per_block == 0 || i + 1 == events.size()) std::cout.flush();
        });
    return out;
}
