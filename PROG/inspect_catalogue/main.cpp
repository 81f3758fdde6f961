// inspect_catalogue: the first look at the input catalogue of a new area.
// Reads the station list and the pick catalogue, checks them, writes a short
// report and the point lists of the observation system under inidata/, and
// draws a map of the sources and the stations in use.  Needs only the area:
// no model and no main parameter file.
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/catalogue_stats.hpp"
#include "io/console.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace {

constexpr int map_height = 700;              // pixels


void inspect() {
    // (1) the area and the inputs, all read and checked before any output
    begin_run();
    const std::string ar = read_run_context_area();
    say(" area=", ar);
    const std::string rays = catalogue_rays_file(ar);
    const std::vector<station> st = read_station_list(catalogue_stations_file(ar));
    const int nst = static_cast<int>(st.size());
    say(" Total number of stations in the list:", nst);
    const catalogue c = read_catalogue(rays, catalogue_mode::full, nst);

    // (2) counts, stations in use, extent and centres
    const catalogue_summary s = summarise_catalogue(c, st);
    const std::vector<std::string> rep = report_lines(s);
    for (size_t k = 1; k < 6; ++k) std::cout << rep[k] << '\n';
    if (s.nsrc == 0) stop_program(" the catalogue " + rays + " holds no event: there is nothing to inspect");
    if (s.kodst2.empty()) stop_program(" no pick of " + rays + " names a station: there is no network to map");
    for (size_t k = 6; k < 10; ++k) std::cout << rep[k] << '\n';
    const std::vector<std::string> faults = pick_fault_lines(check_picks(c, st), "rays.dat");
    for (const std::string& l : faults) std::cout << l << '\n';
    if (!(s.fmax > s.fmin) || !(s.tmax > s.tmin))
        stop_program(list_line(" the events and stations in use span no width in longitude or latitude: fmin=", s.fmin,
                               " fmax=", s.fmax, " tmin=", s.tmin, " tmax=", s.tmax, "; no map can be drawn"));

    // (3) the report and the point lists, each written whole
    std::string info;
    for (const std::string& l : rep) info += l + "\n";
    std::string sources, dist_tp, dist_ts;
    for (const catalogue_event& ev : c.events) {
        sources += free_line(wrap_longitude(ev.fi, s.fref), ev.tet, ev.z) + "\n";
        for (const pick& p : ev.picks) {
            const station& x = st[static_cast<size_t>(p.ist - 1)];
            float dist = epic_dist(ev.fi, ev.tet, x.fi, x.tet) * km_per_degree;
            (p.ips == 1 ? dist_tp : dist_ts) += free_line(dist, p.tobs) + "\n";
        }
    }
    const std::string sources_ini = inidata_file(ar, "sources_ini.dat"), stat_actual = inidata_file(ar, "stat_actual.dat");
    // The reports and the map are staged and put in place by one commit at
    // the end, so that they always describe the same catalogue.
    output_set out;
    out.write_text(inidata_file(ar, "data_info.txt"), info);
    std::string check;
    for (const std::string& l : faults) check += l + "\n";
    out.write_text(inidata_file(ar, "pick_check.txt"), check);
    out.write_text(sources_ini, sources);
    out.write_text(inidata_file(ar, "dist_tp.dat"), dist_tp);
    out.write_text(inidata_file(ar, "dist_ts.dat"), dist_ts);
    out.write_text(stat_actual, stations_in_use_text(s, st));

    // (4) the map: the extent itself about the network centre, in the
    // longitudes of the point lists (wrapped about the first event)
    make_dirs(pics_area_dir(ar));
    const frame_centre centre{s.faver_w, s.taver};
    visual_param_t& v = visual_param;
    v.fmap1 = s.fmin - centre.fi0;
    v.fmap2 = s.fmax - centre.fi0;
    v.tmap1 = s.tmin - centre.tet0;
    v.tmap2 = s.tmax - centre.tet0;
    v.npix_t = map_height;
    v.npix_f = map_width_pixels(s.fmin, s.fmax, s.tmin, s.tmax, s.taver, map_height);
    v.tick_f = (s.fmax - s.fmin) / 15.0f;
    v.tick_t = (s.tmax - s.tmin) / 5.0f;

    begin_picture(out, area_picture_file(ar, "ini_data.png"), "Sources and stations in the initial catalogue", 1,
                  centre);
    std::string src = out.staged_path(sources_ini), sta = out.staged_path(stat_actual);
    add_point_layer(src, 1, 4, rgb_colour(255, 0, 0));
    add_point_layer(sta, 2, 5, rgb_colour(0, 0, 255));
    std::string polit = polit_bound_file(ar), coast = coastal_line_file(ar);
    add_line_layer(polit, 3, rgb_colour(100, 0, 0));
    add_line_layer(coast, 3, rgb_colour(0, 0, 0));
    draw_picture(out);
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(inspect); }
