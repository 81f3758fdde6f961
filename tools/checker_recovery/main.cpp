// checker_recovery: how well a synthetic run recovered its checkerboard.
//
//   checker_recovery <work tree> <area> <model> <iteration> [-r <km>] [band limits, km]
//
// At every parameter node of every grid orientation (the nodes that the
// node placement put where rays are dense) it compares the recovered anomaly
// of the iteration's 3-D model data/dv_v<ps><it>.dat, in percent of the
// reference velocity data/refmod.dat at the node's depth, with the test
// model's anomaly (anomaly.dat) at the same point.  For P and S and each
// depth band it prints the node count, the correlation of recovered and
// true, the slope of the least-squares line of recovered against true, and
// the root mean square of both.  Default bands: 0-20, 20-40 and 40-60 km.
// With -r only the nodes with |x| and |y| up to that many km are counted
// (the centre of the network, where the ray crossings are densest).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inversion/coverage.hpp"
#include "inversion/node_grid_files.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "models/anomalies.hpp"
#include "models/anomaly_model.hpp"
#include "models/model3d.hpp"
#include "models/refmod.hpp"

namespace {

// Sums for the correlation and the slope of recovered (r) against true (t).
struct pair_sums {
    long n = 0;
    double t = 0, r = 0, tt = 0, rr = 0, tr = 0;
    void add(double tv, double rv) {
        ++n;
        t += tv;
        r += rv;
        tt += tv * tv;
        rr += rv * rv;
        tr += tv * rv;
    }
};

struct node_point {
    float x, y, z;
};

// The parameter nodes of phase ips in every orientation, in the local frame.
std::vector<node_point> parameter_nodes(const std::string& ar, const std::string& md, int ips) {
    std::vector<node_point> out;
    for (int igr = 1; igr <= grid_param.nornt; ++igr) {
        const std::vector<level_info> info = read_level_file(grid_file(ar, md, "levinfo", ips, igr), false);
        if (info.empty()) continue;
        const std::vector<grid_level> levels =
            read_node_file(grid_file(ar, md, "gr", ips, igr), static_cast<int>(info.size()), true, true);
        const coverage_box box(grid_param, orientation_angle(igr));
        for (const grid_level& lev : levels)
            for (const grid_node& nd : lev.nodes) {
                if (nd.npop <= 0) continue;
                // Back from the rotated grid frame (x' = x cos + y sin, y' = y cos - x sin).
                out.push_back({nd.x * box.cosa - lev.y * box.sina, nd.x * box.sina + lev.y * box.cosa, nd.z});
            }
    }
    return out;
}

void report(const std::string& root, const std::string& ar, const std::string& md, int it, double half_width,
            const std::vector<double>& bands) {
    std::filesystem::current_path(std::filesystem::path(root) / "PROG" / "_exe_files");
    read_param(ar, md);
    general.key_1ref_2syn = 2;  // the test model's pattern
    read_anom(ar, md);
    general.key_1ref_2syn = 1;  // the reference of the inversion
    read_vref(ar, md);
    read_3d_mod_v(ar, md, it);
    std::printf("%s %s iteration %d: recovered against true anomaly (%%) at the parameter nodes", ar.c_str(),
                md.c_str(), it);
    if (half_width > 0) std::printf(" with |x|, |y| <= %g km", half_width);
    std::printf("\n");
    std::printf(" phase  depth (km)  nodes  correlation  slope  rms true  rms recovered\n");
    for (int ips = 1; ips <= 2; ++ips) {
        const std::vector<node_point> nodes = parameter_nodes(ar, md, ips);
        for (size_t b = 0; b + 1 < bands.size(); ++b) {
            pair_sums s;
            for (const node_point& p : nodes) {
                if (p.z < bands[b] || p.z >= bands[b + 1]) continue;
                if (half_width > 0 && (std::fabs(p.x) > half_width || std::fabs(p.y) > half_width)) continue;
                const double truth = anomaly(p.x, p.y, p.z, ips);
                const double rec = 100.0 * anom_3d_xyz_lin_v(p.x, p.y, p.z, ips) / vrefmod(p.z, ips);
                s.add(truth, rec);
            }
            if (s.n < 2) {
                std::printf(" %s      %5.1f-%5.1f  %5ld  (too few nodes)\n", ips == 1 ? "P" : "S", bands[b], bands[b + 1],
                            s.n);
                continue;
            }
            const double n = static_cast<double>(s.n);
            const double ct = s.tt - s.t * s.t / n, cr = s.rr - s.r * s.r / n, ctr = s.tr - s.t * s.r / n;
            if (!(ct > 0 && cr > 0)) {
                std::printf(" %s      %5.1f-%5.1f  %5ld  (true or recovered constant)\n", ips == 1 ? "P" : "S",
                            bands[b], bands[b + 1], s.n);
                continue;
            }
            const double corr = ctr / std::sqrt(ct * cr);
            const double slope = ctr / ct;
            std::printf(" %s      %5.1f-%5.1f  %5ld  %11.3f  %5.3f  %8.2f  %13.2f\n", ips == 1 ? "P" : "S", bands[b],
                        bands[b + 1], s.n, corr, slope, std::sqrt(s.tt / n), std::sqrt(s.rr / n));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: checker_recovery <work tree> <area> <model> <iteration> [-r <km>] [band limits, km]\n");
        return 1;
    }
    double half_width = 0;
    int first_band = 5;
    if (argc > 6 && std::string(argv[5]) == "-r") {
        half_width = std::atof(argv[6]);
        first_band = 7;
    }
    std::vector<double> bands;
    for (int i = first_band; i < argc; ++i) bands.push_back(std::atof(argv[i]));
    if (bands.size() < 2) bands = {0.0, 20.0, 40.0, 60.0};
    const std::string root = argv[1], ar = argv[2], md = argv[3];
    const int it = std::atoi(argv[4]);
    return run_main([&] { report(root, ar, md, it, half_width, bands); });
}
