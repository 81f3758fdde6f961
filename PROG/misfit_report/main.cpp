// misfit_report: how far the iterations have reduced the travel-time
// residuals.  For every iteration it reads the event ray file, takes the
// mean absolute residual of the P and of the S rays and its reduction in
// percent relative to the first iteration, and writes the report and the
// per-ray listing of the last iteration into the model's picture folder.
// Rays with an absurd residual in the first iteration are left out of every
// iteration by their position (event number, ray number).
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace {

// Residual limits of the first iteration (s): a larger residual is a
// misassociated pick, left out from then on.
constexpr float alim_p = 1000.0f;
constexpr float alim_s = 1000.0f;

// Mean of a sum over a count; 0 over nothing.
float mean_of(float sum, int n) { return n > 0 ? sum / static_cast<float>(n) : 0.0f; }

// Reduction in percent against the first mean; 0 when the first mean is 0.
float reduction(float first, float now) { return first > 0.0f ? 100.0f * (first - now) / first : 0.0f; }

void misfit_report() {
    // (1) run context and parameters
    const run_context rc = start_up({.records = 3,
                                     .after_params = [](const run_context& c) {
                                         say(" ar=", c.ar, " md=", c.md, " niter=", c.it);
                                     }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    const int niter = rc.it;
    // Record 3 is the number of iterations done: every one is read.
    iteration_need need{.program = "misfit_report", .lowest = 1};
    for (int it = 1; it <= niter; ++it) need.files.push_back({it, rays_file(ar, md, it)});
    require_iteration(rc, need);
    const bool true_lines = general.key_true1 == 1;

    // (2) the event ray files of every iteration, all read before anything
    // is written
    std::vector<std::vector<ray_event>> iterations;
    for (int it = 1; it <= niter; ++it) iterations.push_back(read_event_rays(rays_file(ar, md, it), stations_not_indexed, true, true_lines));

    // (3) the iterations
    std::vector<std::vector<char>> skip;  // per event of iteration 1, per ray: on the skip list
    int nbad = 0;
    float dtot1_p = 0.0f, dtot1_s = 0.0f;
    int nzt = 0, ntot_p = 0, ntot_s = 0;
    std::string report, listing;
    for (int it = 1; it <= niter; ++it) {
        const std::vector<ray_event>& events = iterations[static_cast<size_t>(it - 1)];
        float dtot_p = 0.0f, dtot_s = 0.0f, err_loc = 0.0f;
        nzt = 0, ntot_p = 0, ntot_s = 0;
        listing.clear();
        for (const ray_event& e : events) {
            if (true_lines)
                err_loc += std::sqrt((e.xtrue - e.x) * (e.xtrue - e.x) + (e.ytrue - e.y) * (e.ytrue - e.y) +
                                     (e.ztrue - e.depth) * (e.ztrue - e.depth));
            ++nzt;
            const int nkrat = static_cast<int>(e.picks.size());
            listing += free_line(nzt, e.x, e.y, e.depth, nkrat) + "\n";
            if (it == 1) skip.emplace_back(e.picks.size(), 0);
            const std::vector<char>* skipped = static_cast<size_t>(nzt) <= skip.size() ? &skip[static_cast<size_t>(nzt - 1)] : nullptr;
            float ddd_p = 0.0f, ddd_s = 0.0f;
            int nnn_p = 0, nnn_s = 0;
            for (int k = 1; k <= nkrat; ++k) {
                const ray_pick& p = e.picks[static_cast<size_t>(k - 1)];
                const float dt = p.tobs - p.tref;
                listing += join_fields({fixed_int(p.ips, 4), fixed_int(p.ist, 4), fixed_real(dt, 8, 3)}) + "\n";
                if (it == 1) {
                    // Written so that a residual that is not a number goes
                    // onto the list too.
                    const float alim = p.ips == 2 ? alim_s : alim_p;
                    if (!(std::fabs(dt) <= alim)) {
                        skip[static_cast<size_t>(nzt - 1)][static_cast<size_t>(k - 1)] = 1;
                        ++nbad;
                        continue;
                    }
                } else {
                    if (skipped && static_cast<size_t>(k) <= skipped->size() && (*skipped)[static_cast<size_t>(k - 1)])
                        continue;
                    if (!std::isfinite(dt)) continue;
                }
                if (p.ips == 1) {
                    ddd_p += std::fabs(dt);
                    ++nnn_p;
                } else {
                    ddd_s += std::fabs(dt);
                    ++nnn_s;
                }
            }
            listing += list_line(" dcur_p=", mean_of(ddd_p, nnn_p), " dcur_s=", mean_of(ddd_s, nnn_s)) + "\n";
            dtot_p += ddd_p;
            ntot_p += nnn_p;
            dtot_s += ddd_s;
            ntot_s += nnn_s;
        }
        dtot_p = mean_of(dtot_p, ntot_p);
        dtot_s = mean_of(dtot_s, ntot_s);
        if (it == 1) {
            say(" nbad=", nbad);
            dtot1_p = dtot_p;
            dtot1_s = dtot_s;
        }
        std::vector<std::string> lines = {list_line(" iter=", it, " dtot_p=", dtot_p, " red=", reduction(dtot1_p, dtot_p)),
                                          list_line(" iter=", it, " dtot_s=", dtot_s, " red=", reduction(dtot1_s, dtot_s))};
        if (true_lines) lines.push_back(list_line(" Source mislocation:", mean_of(err_loc, nzt)));
        lines.push_back(" " + std::string(51, '_'));
        for (const std::string& l : lines) {
            std::cout << l << '\n';
            report += l + "\n";
        }
    }
    const std::string last = list_line(" nsrces=", nzt, " nray_p=", ntot_p, " nray_s=", ntot_s);
    std::cout << last << '\n';
    report += last + "\n";

    // (4) the report and the listing of the last iteration, committed together
    output_set outputs;
    outputs.write_text(info_resid_file(ar, md), report);
    if (niter > 0) outputs.write_text(final_resid_file(ar, md), listing);
    outputs.commit();
}

}  // namespace

int main() { return run_main(misfit_report); }
