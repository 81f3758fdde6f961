/*
 * Turns a suspect node of the new model into text: where it lies, how many rays cross it and which
 * parameter records govern it. Both messages run the same path: rays_through counts rows of the
 * matrix file, node_line adds the position from parameter_place, and controls quotes the records.
 * Nothing is printed or stopped here; the caller gets a string. The globals general, center,
 * invers, grid_param and param_lines must be filled before a message is built.
 */
#include "inversion/anomaly_check.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/frame.hpp"
#include "inversion/matrix_file.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/record_io.hpp"

namespace {

const char* phase_name(int ips) { return ips == 1 ? "P" : "S"; }

std::string node_line(const node_check_context& c, int ips, int k, int rays) {
    const node_place p = parameter_place(c, ips, k);
    // The flag tested here must match the one in parameter_place, since fi and tet hold x and y in
    // km when it is 2.
    const std::string where = general.key_ft1_xy2 == 2 ? free_line(" x", p.fi, " km, y", p.tet, " km")
                                                       : free_line(" longitude", p.fi, ", latitude", p.tet);
    return list_line(" node of ", phase_name(ips), " parameter", k, " in grid orientation", c.igr, " (angle", c.angle,
                     " degrees):") +
           where + free_line(", depth", p.depth, " km; rays through it:", rays) + "\n";
}

std::string record_line(const param_record& r) {
    return list_line("  line", r.line, ": \"") + r.text + "\"\n";
}

// The records that control a node of phase ips, with their values and which
// way to turn them.
std::string controls(int ips) {
    // A quoted record is the same for both phases; p picks which of its values is printed. plotmin
    // has one value for both.
    const invers_t& v = invers;
    const param_lines_t& pl = param_lines;
    const bool p = ips == 1;
    std::string s = " to keep such a node in bounds, change in " + pl.path + ":\n";
    s += record_line(pl.rg_amp);
    s += list_line("    AMPLITUDE damping of ", phase_name(ips), ", now", p ? v.rg_amp_p : v.rg_amp_s,
                   ": raise it (for fewer than about 15 stations start at 0.5, see the README's parameter table)") +
         "\n";
    s += record_line(pl.sm_hor);
    s += list_line("    HORIZONTAL smoothing of ", phase_name(ips), ", now", p ? v.sm_hor_p : v.sm_hor_s,
                   ": raise it to tie the node to its neighbours") + "\n";
    s += record_line(pl.sm_ver);
    s += list_line("    VERTICAL smoothing of ", phase_name(ips), ", now", p ? v.sm_ver_p : v.sm_ver_s,
                   ": raise it likewise") + "\n";
    s += record_line(pl.plotmin);
    s += list_line("    plotmin (least ray density of a node, relative to the average), now", grid_param.plotmin,
                   ": raise it to place no node where few rays pass") +
         "\n";
    return s;
}

}  // namespace

// Parameter k is looked up in two steps, both from 1: the table gives its level, then its place
// among that level's nodes. Neither index is checked, so k must come from the same table and
// levels as the context.
node_place parameter_place(const node_check_context& c, int ips, int k) {
    const parameter_table& t = *c.obr[ips - 1];
    const grid_level& lev = (*c.levels[ips - 1])[static_cast<size_t>(t.level[static_cast<size_t>(k - 1)] - 1)];
    const grid_node& nd = lev.nodes[static_cast<size_t>(t.pos[static_cast<size_t>(k - 1)] - 1)];
    const float a = c.angle * trigon.per;
    const float sina = std::sin(a), cosa = std::cos(a);
    // Turns grid axes back to the local frame, the inverse of the rotation in coverage.cpp. At 90
    // degrees, a node at x 10, y 0 lands at xl 0, yl 10.
    const float xl = nd.x * cosa - lev.y * sina, yl = nd.x * sina + lev.y * cosa;
    node_place p;
    p.depth = sph_flat(general.key_flat1, xl, yl, nd.z);
    if (general.key_ft1_xy2 == 2) {
        p.fi = xl, p.tet = yl;
    } else {
        float h;
        // Longitude and latitude are taken at zero depth; the h returned is dropped because
        // sph_flat has already given the depth.
        decsf(xl, yl, 0.0f, center.fi0, center.tet0, p.fi, p.tet, h);
    }
    return p;
}

// Each call reads the whole matrix file once, however many parameters are asked for, so callers
// should pass them together.
std::vector<int> rays_through(const std::string& matr_path, int ips, const std::vector<int>& params) {
    std::vector<int> n(params.size(), 0);
    record_reader rd(matr_path);
    record scratch;
    ray_row row;
    while (read_ray_row(rd, scratch, row)) {
        if (row.ips != ips) continue;
        for (size_t i = 0; i < params.size(); ++i)
            for (int q : row.par)
                if (q == params[i]) {
                    // A row counts once per parameter even if it lists it twice: 7, 9, 7 adds one
                    // ray to parameter 7.
                    ++n[i];
                    break;
                }
    }
    return n;
}

// Multiplying avoids a division, and a reference of zero or less is never flagged. With vref 6, dv
// -1.9 gives 190 > 180 and is flagged; dv 1.7 gives 170 and is not.
bool beyond_warning_share(const node_anomaly& n) {
    return n.vref > 0.0f && std::abs(n.dv) * 100.0f > anomaly_warning_percent * n.vref;
}

std::string velocity_stop_message(const node_check_context& c, int ips, int k, const std::string& fault) {
    const int rays = rays_through(c.matr_path, ips, {k})[0];
    return list_line(" ", phase_name(ips), " parameter", k, " of the solution: ") + fault + "\n" +
           node_line(c, ips, k, rays) + controls(ips);
}

std::string anomaly_warning_lines(const node_check_context& c, const std::vector<int> (&flagged)[2],
                                  const std::vector<node_anomaly> (&model)[2]) {
    std::string s;
    for (int ips = 1; ips <= 2; ++ips) {
        const std::vector<int>& f = flagged[ips - 1];
        // Skipping a phase without flagged nodes also saves a pass over the matrix file.
        if (f.empty()) continue;
        const size_t shown = std::min(f.size(), static_cast<size_t>(anomaly_warnings_shown));
        const std::vector<int> some(f.begin(), f.begin() + static_cast<long>(shown));
        const std::vector<int> rays = rays_through(c.matr_path, ips, some);
        s += list_line(" Warning:", static_cast<int>(f.size()), " ", phase_name(ips), " node(s) of grid orientation",
                       c.igr, " hold an anomaly beyond", anomaly_warning_percent,
                       " % of their reference velocity; the first", static_cast<int>(shown), ":") + "\n";
        for (size_t i = 0; i < shown; ++i) {
            // flagged holds parameter numbers from 1, while model is indexed from 0.
            const node_anomaly& n = model[ips - 1][static_cast<size_t>(some[i] - 1)];
            s += list_line(" ", phase_name(ips), " parameter", some[i], ": anomaly", n.dv, " km/s,",
                           100.0f * n.dv / n.vref, " % of the reference velocity", n.vref, " km/s") + "\n";
            s += node_line(c, ips, some[i], rays[i]);
        }
        s += controls(ips);
    }
    return s;
}
