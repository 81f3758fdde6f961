// draw_first_network: the initial observation system of an area from its
// input catalogue alone: counts of stations, events and picks, the events as
// a point list and the counts as a small report in the area's inidata
// folder, and one map of the stations (blue) and catalogue events (red)
// over the area's map outlines.
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace {

void draw_first_network() {
    // (1) run context and parameters (for the map frame)
    const run_context rc =
        start_up({.records = 2, .opening = [](const run_context& c) { say(" ar=", c.ar, " md=", c.md); }});
    const std::string& ar = rc.ar;
    // An area given in km has its map window in km about 0.
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;

    // (2) the station list (counted) and the pick catalogue, both required
    const int nst = static_cast<int>(read_station_list(catalogue_stations_file(ar)).size());
    // The layout is found as the chain's location stages find it, so that the
    // map shows the catalogue those stages will read.
    const catalogue cat = read_catalogue(catalogue_rays_file(ar), catalogue_mode::full, nst);
    // A catalogue without events has no network to show: a map of the
    // stations alone and counts of zero would pass for a drawn catalogue.
    if (cat.events.empty())
        stop_program(" the catalogue " + catalogue_rays_file(ar) + " holds no event: there is no network to draw");

    // (3) events and counts
    std::string events;
    int nray = 0, nrp = 0, nrs = 0;
    for (const catalogue_event& e : cat.events) {
        events += free_line(e.fi, e.tet, e.z, static_cast<int>(e.picks.size())) + "\n";
        for (const pick& p : e.picks) {
            ++nray;
            if (p.ips == 1) ++nrp;
            if (p.ips == 2) ++nrs;
        }
    }
    const std::string info = list_line(" Number of stations=", nst) + "\n" +
                             list_line(" Number of events:", static_cast<int>(cat.events.size())) + "\n" +
                             list_line(" Total rays:", nray) + "\n" + list_line(" P-rays:", nrp) + "\n" +
                             list_line(" S-rays:", nrs) + "\n";
    // The event list, the report and the map are committed together, so that
    // a run stopped on the way leaves those of the earlier run as they were.
    output_set out;
    out.write_text(catalogue_events_file(ar), events);
    std::cout << info;
    out.write_text(catalogue_info_file(ar), info);

    // (4) the map, into a picture folder made for it
    const std::string pics = model_pics_dir(ar, rc.md);
    make_dirs(pics);
    begin_picture(out, pics + "obs_system_ini_hor.png", " Stations (blue) and initial sources (red)", 1);
    line_layer(polit_bound_file(ar), 3, rgb_colour(100, 0, 0));
    line_layer(coastal_line_file(ar), 3, rgb_colour(0, 0, 0));
    dots_layer(out.staged_path(catalogue_events_file(ar)), 1, 5, rgb_colour(255, 0, 0));
    dots_layer(catalogue_stations_file(ar), 2, 8, rgb_colour(0, 0, 255));
    draw_picture(out);
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_first_network); }
