// list_origin_dates: the located events of one iteration with their position
// and origin date, on a day axis counted from the reference date of SET.dat,
// sorted into the time periods between its boundary dates, and the events
// of each period near each vertical section; with the label files of the
// day axis.  Point lists for outside plotting; nothing is drawn.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "catalogue/origin_dates.hpp"
#include "figures/section.hpp"
#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace {

// A located event as listed: map position, depth and date.
struct listed_event {
    float fi = 0.0f, tet = 0.0f;  // longitude and latitude (x and y in km for areas in km)
    float z = 0.0f;               // depth of the event header (km)
    event_date date;
};

void list_origin_dates() {
    // (1) run context, parameters, SET.dat and the events, all read before
    // anything is written
    const run_context rc = start_up(
        {.records = 3, .folders = [](const run_context&) { return std::vector<std::string>{tmp_dir("loc"), tmp_dir("vert")}; }});
    // The located events of any iteration, the preliminary location's too.
    require_iteration(rc, {.program = "list_origin_dates", .lowest = 0,
                           .files = {{rc.it, rays_file(rc.ar, rc.md, rc.it)}}});
    const visual_param_t& vp = visual_param;
    const bool geographic = general.key_ft1_xy2 != 2;
    if (!geographic) center.fi0 = center.tet0 = 0.0f;
    if (!std::filesystem::exists(period_settings_file()))
        stop_program(" file SET.dat does not exist\n"
                     " SET.dat holds the reference date and the boundary dates of the time periods of\n"
                     " list_origin_dates, in its working directory PROG/_exe_files. The install step\n"
                     " (cmake --install build --prefix .) puts the defaults there from COMMON/various/SET.dat;\n"
                     " or copy that file to PROG/_exe_files/SET.dat.");
    const period_settings set = read_period_settings(period_settings_file());
    const std::vector<calendar_date> bounds = period_bounds(set.bounds);
    const std::string rays_path = rays_file(rc.ar, rc.md, rc.it);
    const std::vector<ray_event> rays = read_event_rays(rays_path, stations_not_indexed, true, general.key_true1 == 1);
    // An impossible date would land on another day of the axis and in
    // another period; the date line follows the header.
    for (const ray_event& e : rays) check_event_date(rays_path, e.line + 1, e.date);
    output_set out;

    // (2) the events: position, listing record and day number
    std::vector<listed_event> events;
    std::vector<int> years;
    std::string info, day_z;
    long nray = 0;
    for (const ray_event& e : rays) {
        listed_event l{e.x, e.y, e.depth, e.date};
        if (geographic) {
            float h;
            decsf(e.x, e.y, e.depth, center.fi0, center.tet0, l.fi, l.tet, h);
        }
        info += event_info_line(l.fi, l.tet, l.z, l.date) + "\n";
        day_z += free_line(day_number(l.date, set.reference), 0.0f - l.z, l.date.mag) + "\n";
        nray += static_cast<long>(e.picks.size());
        years.push_back(l.date.year);
        events.push_back(l);
    }

    // (3) the day axis
    int first = 0, last = 0;
    axis_years(years, first, last);
    out.write_text(month_marks_file(), month_marks_text(first, last, set.reference));
    out.write_text(day_marks_file(), day_marks_text(first, last, set.reference));
    out.write_text(event_info_file(rc.ar, rc.md, rc.it), info);
    out.write_text(event_day_depth_file(), day_z);
    say(" nzt=", static_cast<int>(events.size()), " nray=", nray);

    // (4) the time periods
    const int nper = static_cast<int>(bounds.size()) - 1;
    std::vector<std::vector<const listed_event*>> period(static_cast<size_t>(nper));
    for (const listed_event& l : events) {
        const int i = period_of(l.date, bounds);
        if (i > 0) period[static_cast<size_t>(i - 1)].push_back(&l);
    }
    for (int i = 1; i <= nper; ++i) {
        const auto& p = period[static_cast<size_t>(i - 1)];
        say(" sel=", two_digits(i), " n_srce(i_sel)=", static_cast<int>(p.size()));
        std::string text;
        for (const listed_event* l : p) text += event_info_line(l->fi, l->tet, l->z, l->date) + "\n";
        out.write_text(period_events_file(i), text);
    }

    // (5) the events of each period in the band of each section
    for (int iver = 1; iver <= vp.nver; ++iver) {
        const section_geometry g = make_section(vp.fia0(iver), vp.teta0(iver), vp.fib0(iver), vp.tetb0(iver), geographic);
        if (!g.has_length()) {
            say(" section", iver, " has no length: its event lists are not written");
            continue;
        }
        for (int i = 1; i <= nper; ++i) {
            std::string text;
            for (const listed_event* l : period[static_cast<size_t>(i - 1)]) {
                float x = l->fi, y = l->tet, s, q;
                if (geographic) {
                    float z;
                    sfdec(l->fi, l->tet, 0.0f, x, y, z, center.fi0, center.tet0);
                }
                profile_position(g, x, y, s, q);
                if (std::abs(q) < vp.dist_from_sec_event) text += free_line(s, 0.0f - l->z, l->date.mag) + "\n";
            }
            out.write_text(period_section_events_file(i, iver), text);
        }
    }
    out.commit();
}

}  // namespace

int main() { return run_main(list_origin_dates); }
