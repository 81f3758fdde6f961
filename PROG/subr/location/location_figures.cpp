// Location figures: the layer files of each section (surface line, distance
// marks, stations and sources in the section band, start-to-located
// segments) and of the map, and their pictures through the figure
// description writer.  Positions are taken into the local frame with sfdec
// at depth 0 and projected on the section line.  In an area given in km the
// section ends, the marks and the map stay in km of the local frame.  Layer
// files and pictures are outputs of the drawing program's set: written under
// temporary names, drawn from those, and committed with its data files.
#include "location/location_figures.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>

#include "catalogue/catalogue.hpp"
#include "io/console.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "geometry/topo.hpp"

std::vector<section_mark> section_marks(const section_geometry& g, float fib, float tetb, float dsmark,
                                        bool geographic) {
    if (!(dsmark > 0.0f)) stop_program(list_line(" dsmark must be positive:", dsmark));
    std::vector<section_mark> marks;
    for (int k = 0;; ++k) {
        const float s = static_cast<float>(k) * dsmark;
        if (!(s <= g.dist)) break;
        section_mark m;
        m.fi = g.xa + s * g.cosa;
        m.tet = g.ya + s * g.sina;
        if (geographic) {
            float h;
            decsf(m.fi, m.tet, 0.0f, center.fi0, center.tet0, m.fi, m.tet, h);
        }
        m.s = s;
        marks.push_back(m);
    }
    marks.push_back({fib, tetb, g.dist});
    return marks;
}

std::string section_digits(int v) { return fixed_int(v, 2); }

std::string surface_line_text(const section_geometry& g, float dxsec, bool frame_z) {
    // A section shorter than one step still gets its two ends.
    int n = 2;
    if (dxsec > 0.0f) {
        const float q = g.dist / dxsec;
        constexpr float most_points = 1.0e6f;  // points of one surface line; beyond is a setting error
        if (!(q < most_points)) stop_program(list_line(" dxsec too small for a section of", g.dist, " km:", dxsec));
        n = std::max(2, static_cast<int>(q) + 1);
    }
    std::string out = free_line(n) + "\n";
    for (int i = 1; i <= n; ++i) {
        const float s = static_cast<float>(i - 1) * g.dist / static_cast<float>(n - 1);
        const float x = g.xa + s * g.cosa, y = g.ya + s * g.sina;
        float fi, tet, h;
        decsf(x, y, 0.0f, center.fi0, center.tet0, fi, tet, h);
        float depth = h_lim(fi, tet);
        if (frame_z) depth = flat_sph(general.key_flat1, x, y, depth);
        out += free_line(s, -depth) + "\n";
    }
    return out;
}
#include "io/paths.hpp"

namespace {

// A source pair in the local frame: located and starting positions.
struct source_pair {
    source_position located, start;
    float xl, yl, zl;  // located: x, y, depth or frame z (km)
    float xs, ys, zs;  // starting position, likewise
};


void dots(const std::string& path, int symbol, int size, const arr1<int, 3>& rgb) {
    picture_param.datfile_path = path;
    add_point_layer(picture_param.datfile_path, symbol, size, rgb);
}

void polylines(const std::string& path, int thick, const arr1<int, 3>& rgb) {
    picture_param.linefile_path = path;
    add_line_layer(picture_param.linefile_path, thick, rgb);
}

void label(const std::string& text, float fi, float tet, int size) {
    picture_param.label_name = text;
    picture_param.lab_pos(1) = fi;
    picture_param.lab_pos(2) = tet;
    add_label_layer(picture_param.label_name, picture_param.lab_pos, 1, size, rgb_colour(0, 0, 0));
}

}  // namespace

void draw_location_figures(const location_figure_job& job, output_set& out) {
    visual_param_t& vp = visual_param;
    const std::string loc = tmp_dir("loc");
    const std::string pics = pics_dir(job.ar, job.md, "LOC");
    const std::string it(1, job.it);
    const int key_flat1 = general.key_flat1;
    const float fi0 = center.fi0, tet0 = center.tet0;
    const frame_centre start_centre = job.start_centre_given ? job.start_centre : frame_centre{fi0, tet0};
    const bool geographic = !job.km_frame;
    // The section settings as the parameter file gave them.
    const float dxsec = vp.dxsec, band = vp.dist_from_sec_event;
    const float fshift = vp.fshift_mark, tshift = vp.tshift_mark;
    const arr1<int, 3> black = rgb_colour(0, 0, 0), red = rgb_colour(255, 0, 0), blue = rgb_colour(0, 0, 255);

    // Source pairs, read in step until either list ends.
    const std::vector<source_position> located = read_source_list(out.staged_path(job.located_path));
    const std::vector<source_position> start = read_source_list(out.staged_path(job.start_path));
    std::vector<source_pair> pairs(std::min(located.size(), start.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        source_pair& p = pairs[i];
        p.located = located[i];
        p.start = start[i];
        float z;
        sfdec(p.located.fi, p.located.tet, 0.0f, p.xl, p.yl, z, fi0, tet0);
        sfdec(p.start.fi, p.start.tet, 0.0f, p.xs, p.ys, z, start_centre.fi0, start_centre.tet0);
        p.zl = p.located.z;
        p.zs = p.start.z;
        if (job.depths_to_frame_z) {
            p.zl = flat_sph(key_flat1, p.xl, p.yl, p.zl);
            p.zs = flat_sph(key_flat1, p.xs, p.ys, p.zs);
        }
    }
    // Stations in the local frame (x, y, depth), as handed over.
    std::vector<station> stations = read_station_list(out.staged_path(stat_xy_file(job.ar, job.md)), false, false);
    const std::vector<station> stations_xy = stations;
    if (job.depths_to_frame_z)
        for (station& s : stations) s.z = flat_sph(key_flat1, s.fi, s.tet, s.z);

    std::vector<std::vector<section_mark>> marks(static_cast<size_t>(std::max(vp.nver, 0)));
    for (int v = 1; v <= vp.nver; ++v) {
        const std::string ver = section_digits(v);
        const section_geometry g = make_section(vp.fia0(v), vp.teta0(v), vp.fib0(v), vp.tetb0(v), geographic);
        if (!g.has_length()) {
            // No direction to project on: the section is left out, on the
            // map too (its mark files of an earlier run are removed).
            say(" section", ver, " has coinciding ends and is not drawn");
            out.remove_at_commit(loc + "mark_" + ver + ".dat");
            out.remove_at_commit(loc + "mark_" + ver + ".bln");
            continue;
        }
        out.write_text(loc + "topo_" + ver + ".bln", surface_line_text(g, dxsec, job.depths_to_frame_z));

        std::vector<section_mark>& m = marks[static_cast<size_t>(v - 1)];
        m = section_marks(g, vp.fib0(v), vp.tetb0(v), vp.dsmark, geographic);
        std::string mark_dat, mark_bln = free_line(static_cast<int>(m.size())) + "\n";
        for (size_t k = 0; k < m.size(); ++k) {
            if (k + 1 < m.size()) mark_dat += free_line(m[k].fi, m[k].tet, m[k].s) + "\n";
            mark_bln += free_line(m[k].fi, m[k].tet) + "\n";
        }
        out.write_text(loc + "mark_" + ver + ".dat", mark_dat);
        out.write_text(loc + "mark_" + ver + ".bln", mark_bln);

        std::string stat_ver;
        for (const station& st : stations) {
            float s, q;
            profile_position(g, st.fi, st.tet, s, q);
            if (std::fabs(q) < band) stat_ver += free_line(s, -st.z, q) + "\n";
        }
        out.write_text(loc + "stat_ver" + ver + ".dat", stat_ver);

        std::string srces_ver, shift_ver;
        for (const source_pair& p : pairs) {
            float s, q;
            profile_position(g, p.xl, p.yl, s, q);
            if (!(std::fabs(q) < band)) continue;
            float s0, q0;
            profile_position(g, p.xs, p.ys, s0, q0);
            srces_ver += free_line(s, -p.zl) + "\n";
            shift_ver += free_line(2) + "\n" + free_line(s0, -p.zs) + "\n" + free_line(s, -p.zl) + "\n";
        }
        out.write_text(loc + "srces_ver" + it + ver + ".dat", srces_ver);
        out.write_text(loc + job.section_shift_stem + ver + ".bln", shift_ver);

        vp.dist = g.dist;
        if (job.print_section_line) say(" Vertical:", ver, " dist=", g.dist, " npix_x=", vp.npix_x0, " npix_z=", vp.npix_z);
        begin_picture(out, pics + "loc_ver" + it + ver + ".png", job.section_title_head + ver + job.section_title_tail, 2);
        dots(out.staged_path(loc + "srces_ver" + it + ver + ".dat"), 1, 4, red);
        dots(out.staged_path(loc + "stat_ver" + ver + ".dat"), 2, 5, blue);
        polylines(out.staged_path(loc + "topo_" + ver + ".bln"), 3, black);
        if (job.synthetic) polylines(out.staged_path(loc + job.section_shift_stem + ver + ".bln"), 1, black);
        draw_picture(out);
    }

    // The map: longitude and latitude, or for an area given in km the x and
    // y of the local frame, in which the stations are those handed over.
    const std::vector<station> map_stations =
        geographic ? read_station_list(out.staged_path(catalogue_stations_file(job.ar)), false, false) : stations_xy;
    std::string stat_hor;
    for (const station& s : map_stations) stat_hor += free_line(s.fi, s.tet) + "\n";
    say(" nst=", static_cast<int>(map_stations.size()));
    out.write_text(loc + "stat_hor.dat", stat_hor);
    std::string srces_hor, shift_hor;
    for (const source_pair& p : pairs) {
        const float fl = geographic ? p.located.fi : p.xl, tl = geographic ? p.located.tet : p.yl;
        const float fs = geographic ? p.start.fi : p.xs, ts = geographic ? p.start.tet : p.ys;
        srces_hor += free_line(fl, tl) + "\n";
        shift_hor += free_line(2) + "\n" + free_line(fs, ts) + "\n" + free_line(fl, tl) + "\n";
    }
    out.write_text(loc + "srces_hor" + it + ".dat", srces_hor);
    out.write_text(loc + "shift_hor" + it + ".bln", shift_hor);

    // A map in km has its frame about a centre at 0: the window of the
    // parameter file is then x and y themselves.
    begin_picture(out, pics + "loc_hor" + it + ".png", job.map_title, 1,
                  geographic ? frame_centre{fi0, tet0} : frame_centre{0.0f, 0.0f});
    dots(out.staged_path(loc + "srces_hor" + it + ".dat"), 1, 4, red);
    dots(out.staged_path(loc + "stat_hor.dat"), 2, 5, blue);
    if (job.synthetic) polylines(out.staged_path(loc + "shift_hor" + it + ".bln"), 1, black);
    polylines(polit_bound_file(job.ar), 3, rgb_colour(100, 0, 0));
    polylines(coastal_line_file(job.ar), 3, black);
    for (int v = 1; v <= vp.nver; ++v) {
        const std::vector<section_mark>& m = marks[static_cast<size_t>(v - 1)];
        if (m.empty()) continue;  // a section left out
        const std::string ver = section_digits(v);
        polylines(out.staged_path(loc + "mark_" + ver + ".bln"), 2, black);
        dots(out.staged_path(loc + "mark_" + ver + ".dat"), 1, 6, black);
        label(ver + " - A", m.front().fi + fshift, m.front().tet + tshift, 12);
        label(ver + " - B", m.back().fi + fshift, m.back().tet + tshift, 12);
        // Distance labels on the inner marks: from the second to the third
        // last, since the last regular mark may lie next to B.
        for (size_t k = 1; k + 2 < m.size(); ++k)
            label(fixed_int(static_cast<long long>(m[k].s), 4), m[k].fi + fshift, m[k].tet + tshift, 10);
    }
    draw_picture(out);
}

#include "io/scratch_files.hpp"

namespace {

// The points of a map layer: the first two values of each line that is not
// blank.
std::vector<std::array<float, 2>> read_map_points(const std::string& path) {
    text_file f = text_file::open_required(path);
    std::vector<std::array<float, 2>> pts;
    while (!f.at_end()) {
        if (f.only_blank_left()) break;
        std::array<float, 2> p{};
        f.read(p[0], p[1]);
        pts.push_back(p);
    }
    return pts;
}

// Refuses the layer unless it holds the points want, in order, within
// map_layer_tolerance.
void require_layer_points(const std::string& data_set, const std::string& remade_by, const std::string& layer,
                          const std::string& source, const std::vector<std::array<float, 2>>& want, const char* what) {
    if (!std::filesystem::exists(layer)) return;
    const std::vector<std::array<float, 2>> got = read_map_points(layer);
    std::string why;
    if (got.size() != want.size())
        why = "it holds " + std::to_string(got.size()) + " points for the " + std::to_string(want.size()) + " " + what +
              "s of " + source;
    for (size_t i = 0; why.empty() && i < got.size(); ++i)
        if (!(std::fabs(got[i][0] - want[i][0]) <= map_layer_tolerance &&
              std::fabs(got[i][1] - want[i][1]) <= map_layer_tolerance))
            why = "point " + std::to_string(i + 1) + " (" + free_line(got[i][0], got[i][1]).substr(1) + ") is not " + what +
                  " " + std::to_string(i + 1) + " of " + source + " (" + free_line(want[i][0], want[i][1]).substr(1) + ")";
    if (!why.empty()) refuse_foreign_scratch(layer, data_set, why, remade_by);
}

}  // namespace

void require_own_station_layer(const run_context& rc, bool geographic) {
    const std::string source = geographic ? catalogue_stations_file(rc.ar) : stat_xy_file(rc.ar, rc.md);
    std::vector<std::array<float, 2>> want;
    for (const station& s : read_station_list(source, false, false)) want.push_back({s.fi, s.tet});
    // The station layer is the same in every iteration: any location of the
    // data set remakes it.
    require_layer_points(rc.ar + " / " + rc.md, "refine_sources_3d (the relocation) of any iteration",
                         station_map_points_file(), source, want, "station");
}
