// ray_sweep_1d: the reference travel-time table of a data set.  For every
// source depth level and phase a fan of rays from straight up to straight
// down is traced through the one-dimensional reference model; rays whose
// distance differs by more than dmin from the last stored one are written to
// data/table.dat.
#include <cmath>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "models/refmod.hpp"
#include "rays/reftable.hpp"
#include "io/startup.hpp"

namespace {
constexpr float first_angle = 180.0f;  // degrees: straight up
constexpr float last_angle = 0.0f;     // degrees: straight down
constexpr float angle_step = -0.02f;   // degrees
// A ray whose deepest point lies above the deeper end by more than this (km)
// turned before reaching it: the rounding of the turning depth is smaller.
constexpr float turning_slack = 0.00001f;
// A traced distance below this (km) marks a ray that did not reach the
// shallower end (reftrace gives -999).
constexpr float no_ray_distance = -0.01f;

void sweep() {
    // (1) run context, parameters and reference model
    const run_context rc = start_up({.records = 2, .opening = [](const run_context& c) {
                                         say(" Computing the reference table:");
                                         say(" ar=", c.ar, " md=", c.md);
                                     }});
    read_vref_of_data_set(rc.ar, rc.md, "ray_sweep_1d");
    const int nalfa = static_cast<int>((last_angle - first_angle) / angle_step) + 1;
    say(" nalfa=", nalfa);

    // (2) the sweep, level by level, P then S
    const reftable_param_t& tp = reftable_param;
    const shell_model sh = make_shells();
    table_writer out(table_file(rc.ar, rc.md));
    std::vector<table_ray> stored;
    stored.reserve(static_cast<size_t>(nalfa));
    int izt = 0;
    for (float zzt : table_levels()) {
        ++izt;
        float zlow = zzt, zup = tp.stat_level;
        if (tp.stat_level > zzt) zlow = tp.stat_level, zup = zzt;
        for (int ips = 1; ips <= 2; ++ips) {
            float dlast = 999.0f;
            stored.clear();
            for (int ial = 1; ial <= nalfa; ++ial) {
                float alfa = first_angle + static_cast<float>(ial - 1) * angle_step;
                float time, dist, hmax;
                reftrace(sh, alfa, zlow, zup, ips, time, dist, hmax);
                if (zlow - turning_slack > hmax || dist < no_ray_distance) continue;
                if (std::fabs(dist - dlast) > tp.dmin) {
                    stored.push_back({stored.empty() ? 0.0f : dist, time, alfa, hmax});
                    dlast = dist;
                }
                if (hmax > tp.depmax || dist > tp.distmax) break;
            }
            int nref = static_cast<int>(stored.size());
            out.write_block(zzt, stored);
            if (izt % 10 == 0) say(" i=", izt, " z=", zzt, " ips=", ips, " nref=", nref);
        }
    }
    // (3) close
    out.close();
    say(" number of Z levels:", izt);
}
}  // namespace

int main() { return run_main(sweep); }
