#include "catalogue/event_rays.hpp"

#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/scratch_files.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

std::vector<ray_event> read_event_rays(const std::string& path, int nst, bool must_exist, bool true_lines,
                                        bool strict_dates) {
    text_file f = must_exist ? text_file::open_required(path) : text_file::load(path);
    std::vector<ray_event> out;
    while (!f.only_blank_left()) {
        ray_event e;
        int n = 0;
        if (true_lines) {
            f.read(e.xtrue, e.ytrue, e.ztrue);
            if (f.only_blank_left()) break;  // a last true-position line without its event
        }
        e.line = f.line();
        f.read(e.x, e.y, e.depth, n);
        if (n < 0) f.fail_at(e.line, "a negative pick count");
        const long date_line = f.line();
        std::string why;
        const std::string date_text = f.next_record();
        date_line_read st = read_date_line(date_text, e.date, why);
        if (st == date_line_read::not_a_date_line)
            f.fail_at(date_line, (strict_dates ? date_line_expected(static_cast<long>(out.size()) + 1, date_text) + ": "
                                               : std::string("a date line was expected: ")) +
                                     why);
        if (st == date_line_read::out_of_range) refused_value(path, date_line, why);
        // The picks grow as their lines are read: the count of the header
        // is not trusted with an allocation.
        for (int k = 0; k < n; ++k) {
            ray_pick p;
            f.read(p.ips, p.ist, p.tobs, p.tref);
            const long line = f.line() - 1;  // the record of the last value
            if (p.ips != 1 && p.ips != 2)
                refused_value(path, line, "phase " + std::to_string(p.ips) + " is not 1 (P) or 2 (S)");
            if (p.ist < 1 || p.ist > nst)
                refused_value(path, line, "station " + std::to_string(p.ist) + " is not in the station list (" +
                                              std::to_string(nst) + " stations)");
            e.picks.push_back(p);
        }
        out.push_back(std::move(e));
    }
    return out;
}

void append_event_header(std::string& out, float x, float y, float depth, int npicks, const event_date& date) {
    out += free_line(x, y, depth, npicks);
    out += '\n';
    out += format_date_line(date);
    out += '\n';
}

void append_ray_pick(std::string& out, int ips, int ist, float tobs, float tref) {
    out += free_line(ips, ist, tobs, tref);
    out += '\n';
}

void append_true_position(std::string& out, float x, float y, float z) {
    out += free_line(x, y, z);
    out += '\n';
}

std::string ray_counts_text(const ray_counts& n) { return free_line(n.p, n.s) + "\n"; }

ray_counts read_ray_counts(const std::string& path) {
    text_file f = text_file::open_required(path);
    ray_counts n;
    f.read(n.p, n.s);
    if (n.p < 0 || n.s < 0) f.fail_at(1, "a negative ray count");
    return n;
}

void check_pick_stations(const std::vector<ray_event>& events, size_t nstations, const std::string& rays_path) {
    for (const ray_event& e : events)
        for (const ray_pick& p : e.picks)
            if (p.ist < 1 || static_cast<size_t>(p.ist) > nstations)
                refused_value(rays_path, e.line,
                              "station " + std::to_string(p.ist) + " of a pick of this event is outside 1 .. " +
                                  std::to_string(nstations) + " (the stations of data/stat_xy.dat)");
}

std::vector<path_ends> pick_path_ends(const std::vector<ray_event>& events, const std::vector<station>& stations,
                                      int key_flat1, const std::string& rays_path) {
    check_pick_stations(events, stations.size(), rays_path);
    std::vector<path_ends> ends;
    for (const ray_event& e : events) {
        const ray_node source{e.x, e.y, flat_sph(key_flat1, e.x, e.y, e.depth)};
        for (const ray_pick& p : e.picks) {
            const station& s = stations[static_cast<size_t>(p.ist - 1)];
            ends.push_back({source, {s.fi, s.tet, flat_sph(key_flat1, s.fi, s.tet, s.z)}, e.line, p.ist});
        }
    }
    return ends;
}

void require_own_ray_paths(const run_context& rc, const std::vector<ray_event>& events) {
    const std::string rays_path = rays_file(rc.ar, rc.md, rc.it);
    const std::vector<station> stations = read_station_list(stat_xy_file(rc.ar, rc.md));
    const std::vector<path_ends> ends = pick_path_ends(events, stations, general.key_flat1, rays_path);
    const std::string paths_path = ray_paths_file(rc.it);
    const std::string why = ray_paths_mismatch(paths_path, ends, rays_path);
    if (!why.empty())
        refuse_foreign_scratch(paths_path, data_set_name(rc), why,
                               chain_stage("refine_sources_3d", "the relocation", rc.it));
}
