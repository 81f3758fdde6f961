// tabulate_hodograph: travel time against source-station distance, P and S
// picks apart, for three sets of picks of one model: the event ray file of
// the iteration of the run context (distance in three dimensions, observed
// and computed time), that of iteration 0, the preliminary locations
// (horizontal distance, observed and computed time), and the area's input
// catalogue at its catalogue positions (horizontal distance, observed time).
// The tables go to the model's picture folder, committed together after
// every input has been read; nothing is drawn.
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace {

// The two tables of one pass and its counts.
struct pass_tables {
    std::string table[2];  // P, S
    int nzt = 0, nray = 0, np = 0, ns = 0;
    // One pick: to the P table (phase 1) or the S table (phase 2); a pick of
    // another phase is only counted.
    void add(int ips, const std::string& line) {
        ++nray;
        if (ips == 1) table[0] += line, ++np;
        if (ips == 2) table[1] += line, ++ns;
    }
    // Stages the two tables (a later pass of the same tag replaces them) and
    // prints the counts.
    void stage(std::map<std::string, std::string>& tables, const std::string& ar, const std::string& md,
               const std::string& tag) const {
        tables[hodograph_file(ar, md, 1, tag)] = table[0];
        tables[hodograph_file(ar, md, 2, tag)] = table[1];
        say(" nsrces=", nzt, " nray=", nray);
        say(" nray_p=", np, " nray_s=", ns);
    }
};

// The station of a pick; a number outside the station list is refused with
// the file and the line of the pick.
const station& station_of(const std::vector<station>& st, int ist, const std::string& file, long line) {
    if (ist < 1 || ist > static_cast<int>(st.size()))
        stop_program(list_line(" station", ist, " of the pick on line", line, " of " + file,
                               " is not in the station list of", static_cast<int>(st.size()), " stations"));
    return st[static_cast<size_t>(ist - 1)];
}

// A pass over an event ray file: distance from the event header to the
// station, in three dimensions (depths included) or horizontal.
pass_tables event_ray_pass(const std::vector<ray_event>& events, const std::vector<station>& st, bool with_depth,
                           const std::string& file) {
    pass_tables t;
    for (const ray_event& e : events) {
        ++t.nzt;
        for (size_t k = 0; k < e.picks.size(); ++k) {
            const ray_pick& p = e.picks[k];
            // Pick k stands on the line after the header and the date line.
            const station& s = station_of(st, p.ist, file, e.line + 2 + static_cast<long>(k));
            const float dx = s.fi - e.x, dy = s.tet - e.y, dz = with_depth ? s.z - e.depth : 0.0f;
            t.add(p.ips, free_line(std::sqrt(dx * dx + dy * dy + dz * dz), p.tobs, p.tref) + "\n");
        }
    }
    return t;
}

// The pass over the catalogue: the event's position taken into the local
// frame (areas in km as they stand), the distance horizontal.
pass_tables catalogue_pass(const catalogue& cat, const std::vector<station>& st, bool geographic) {
    pass_tables t;
    for (const catalogue_event& e : cat.events) {
        float x = e.fi, y = e.tet, z;
        if (geographic) sfdec(e.fi, e.tet, 0.0f, x, y, z, center.fi0, center.tet0);
        ++t.nzt;
        for (const pick& p : e.picks) {
            const station& s = st[static_cast<size_t>(p.ist - 1)];  // checked by the catalogue reader
            const float dx = s.fi - x, dy = s.tet - y;
            t.add(p.ips, free_line(std::sqrt(dx * dx + dy * dy), p.tobs) + "\n");
        }
    }
    return t;
}

void tabulate_hodograph() {
    // (1) run context and parameters
    const run_context rc = start_up({.records = 3});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    // An iteration's tables beside those of the preliminary location (0),
    // which every run makes; with iteration 0 the two passes are one.
    require_iteration(rc, {.program = "tabulate_hodograph", .lowest = 0,
                           .files = {{rc.it, rays_file(ar, md, rc.it)}, {0, rays_file(ar, md, 0)}}});
    const bool geographic = general.key_ft1_xy2 != 2;
    const bool true_lines = general.key_true1 == 1;

    // (2) every input, before any table is written: the stations of the
    // model in the local frame (x, y, depth per record), the two event ray
    // files and the catalogue; the tables are made in memory as their
    // inputs are read, and the catalogue is read after the first two passes,
    // so that its layout line follows their counts
    const std::vector<station> st = read_station_list(stat_xy_file(ar, md));
    const std::string rays_it = rays_file(ar, md, rc.it), rays_0 = rays_file(ar, md, 0);
    const std::vector<ray_event> events_it = read_event_rays(rays_it, stations_not_indexed, true, true_lines);
    const std::vector<ray_event> events_0 = read_event_rays(rays_0, stations_not_indexed, true, true_lines);
    text_file cat_file = text_file::open_required(catalogue_rays_file(ar));
    // With iteration 0 the second pass replaces the tables of the first
    // with horizontal distances.
    std::map<std::string, std::string> tables;
    event_ray_pass(events_it, st, true, rays_it).stage(tables, ar, md, digit(rc.it));
    event_ray_pass(events_0, st, false, rays_0).stage(tables, ar, md, "0");
    const catalogue cat = read_catalogue(std::move(cat_file), catalogue_mode::date_only, static_cast<int>(st.size()));
    catalogue_pass(cat, st, geographic).stage(tables, ar, md, "ini");

    // (3) the tables, committed together
    make_dirs(model_pics_dir(ar, md));
    output_set out;
    for (const auto& [path, text] : tables) out.write_text(path, text);
    out.commit();
}

}  // namespace

int main() { return run_main(tabulate_hodograph); }
