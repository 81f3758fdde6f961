// draw_trace_bundles: where the rays of one iteration run and where the
// parameter nodes of every grid orientation lie.  The bent ray paths are cut
// into depth layers around the map depths and into the bands around the
// vertical sections; for every depth layer, orientation and phase with rays
// a map shows the ray pieces and nodes of the layer, and for every section,
// orientation and phase a section shows the ray pieces, sources, stations
// and nodes of its band.  Also written: all sources, the straight
// source-station segments, the sources per layer and the section traces.
// Every input is read and every scratch text made before the first output
// is written; the scratch files and pictures of a run are committed
// together, so that a run stopped on the way leaves the earlier ones as
// they were.
#include <cmath>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "figures/depth_layers.hpp"
#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/ray_drawings.hpp"
#include "figures/section.hpp"
#include "inversion/coverage.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "rays/ray_paths.hpp"

namespace {

const arr1<int, 3> grey = rgb_colour(180, 180, 180);

// A section that is drawn: its geometry in the local frame and the texts of
// its trace and of the stations in its band.
struct drawn_section {
    int ver;
    section_geometry g;
    std::string marks_points, marks_line, stations;
};

// The parameter nodes of one orientation and phase with rays, as the texts
// of each depth layer (map) and each section band.
struct node_texts {
    int igr, ips;
    std::vector<std::string> layers, sections;
};

// The layer of a ray node: the last layer that holds it, so a node on a
// boundary belongs to the deeper layer; 0 for none.
int node_layer(const std::vector<depth_layer>& layers, float z) {
    int l = 0;
    for (size_t i = 0; i < layers.size(); ++i)
        if ((z - layers[i].top) * (z - layers[i].bottom) <= 0.0f) l = static_cast<int>(i) + 1;
    return l;
}

void draw_trace_bundles() {
    // (1) run context, parameters, folders
    const run_context rc = start_up(
        {.records = 3,
         .opening = [](const run_context& c) { say(" ar=", c.ar, " md=", c.md); },
         .folders = [](const run_context& c) { return std::vector<std::string>{tmp_dir("rays"), pics_dir(c.ar, c.md, "RAYS_GRIDS")}; }});
    const std::string& ar = rc.ar;
    const std::string& md = rc.md;
    require_grid_orientations(ar, md, "draw_trace_bundles draws the rays with the nodes");
    // The ray paths are the relocation's, from iteration 1 on.
    require_iteration(rc, {.program = "draw_trace_bundles", .lowest = 1,
                           .files = {{rc.it, rays_file(ar, md, rc.it)}}});
    const bool geographic = general.key_ft1_xy2 != 2;
    if (!geographic) center.fi0 = center.tet0 = 0.0f;
    visual_param_t& vp = visual_param;
    const ray_counts nrps = read_ray_counts(numray_file(ar, md, 1));
    const std::string rays_path = rays_file(ar, md, rc.it);
    const std::vector<ray_event> events = read_event_rays(rays_path, stations_not_indexed, true, general.key_true1 == 1);
    require_own_ray_paths(rc, events);
    ray_path_reader paths(ray_paths_file(rc.it));

    // (2) stations, layers and sections
    const std::vector<map_station> st = map_stations(stat_xy_file(ar, md), geographic);
    say(" nst=", static_cast<int>(st.size()));
    std::vector<float> h;
    for (int i = 1; i <= vp.nlev; ++i) h.push_back(vp.hlev(i));
    const std::vector<depth_layer> layers = depth_layers(h);
    const int nlev = static_cast<int>(layers.size());
    std::vector<drawn_section> sections;
    for (int iver = 1; iver <= vp.nver; ++iver) {
        const section_geometry g = make_section(vp.fia0(iver), vp.teta0(iver), vp.fib0(iver), vp.tetb0(iver), geographic);
        if (!g.has_length()) {
            say(" section", iver, " has no length: it is not drawn");
            continue;
        }
        const std::vector<section_mark> marks = trace_marks(g, vp.fib0(iver), vp.tetb0(iver), vp.dsmark,
                                                            marks_upto::below_end, geographic);
        std::string band;
        for (const map_station& s : st) {
            float sd, q;
            profile_position(g, s.x, s.y, sd, q);
            if (std::fabs(q) < vp.dist_from_sec_event) band += free_line(sd, 0.0f - s.z) + "\n";
        }
        sections.push_back({iver, g, marks_point_text(marks), trace_bln_text(marks), std::move(band)});
    }

    // (3) the parameter nodes of every orientation and phase with rays
    std::vector<node_texts> node_sets;
    for (int igr = 1; igr <= grid_param.nornt; ++igr) {
        const float angle = orientation_angle(igr);
        say(" GRID NUMBER:", igr, " orient=", angle);
        for (int ips = 1; ips <= 2; ++ips) {
            if (rays_of(nrps, ips) == 0) continue;
            const std::vector<frame_node> nodes = parameter_nodes(ar, md, ips, igr, angle);
            node_texts& texts = node_sets.emplace_back(node_texts{igr, ips, {}, {}});
            for (const depth_layer& L : layers) texts.layers.push_back(layer_nodes_text(nodes, L.top, L.bottom, geographic));
            for (const drawn_section& sec : sections) {
                std::string band;
                for (const frame_node& n : nodes) {
                    float sd, q;
                    profile_position(sec.g, n.x, n.y, sd, q);
                    if (std::fabs(q) < vp.dist_from_sec_event) band += free_line(sd, 0.0f - n.z, std::fabs(q)) + "\n";
                }
                texts.sections.push_back(std::move(band));
            }
        }
    }

    // (4) first pass: sources and straight source-station segments
    const chord_pass chords = source_station_chords(events, st, geographic, rays_path);
    say(" izt=", chords.izt, " ip=", chords.ip, " is=", chords.is);

    // (5) second pass: sources and ray pieces of the layers and bands
    const size_t nsec = sections.size();
    std::vector<std::string> hor[2], hor_src(static_cast<size_t>(nlev)), ver[2], ver_src(nsec);
    for (std::vector<std::string>* v : {&hor[0], &hor[1]}) v->resize(static_cast<size_t>(nlev));
    for (std::vector<std::string>* v : {&ver[0], &ver[1]}) v->resize(nsec);
    std::vector<ray_node> nodes;
    std::vector<float> fi, tet, s;
    std::vector<int> lay;
    std::vector<unsigned char> in_band;
    std::vector<std::pair<int, int>> runs;
    int izt = 0, iseghor = 0, isegver = 0;
    for (const ray_event& e : events) {
        float efi, etet;
        map_position(e.x, e.y, geographic, efi, etet);
        if (const int l = layer_of(layers, e.depth); l > 0) hor_src[static_cast<size_t>(l - 1)] += free_line(efi, etet, e.depth) + "\n";
        for (size_t k = 0; k < nsec; ++k) {
            float sd, q;
            profile_position(sections[k].g, e.x, e.y, sd, q);
            if (std::fabs(q) < vp.dist_from_sec_event) ver_src[k] += free_line(sd, 0.0f - e.depth) + "\n";
        }
        if (++izt % 10 == 0) say(" izt=", izt, " iseghor=", iseghor, " isegver=", isegver);
        for (const ray_pick& p : e.picks) {
            if (!paths.next(nodes))
                read_error(ray_paths_file(rc.it), 0, "the file ends before the picks of " + rays_path + " (event at line " +
                                                          std::to_string(e.line) + ")");
            const int n = static_cast<int>(nodes.size());
            if (n == 0) continue;
            const size_t un = static_cast<size_t>(n);
            fi.resize(un), tet.resize(un), lay.resize(un), s.resize(un), in_band.resize(un);
            for (size_t k = 0; k < un; ++k) {
                map_position(nodes[k][0], nodes[k][1], geographic, fi[k], tet[k]);
                lay[k] = node_layer(layers, nodes[k][2]);
            }
            const int ph = p.ips == 2 ? 1 : 0;
            for (int ilev = 1; ilev <= nlev; ++ilev) {
                node_runs(n, [&](int k) { return lay[static_cast<size_t>(k)] == ilev; }, runs);
                for (auto [a, b] : runs) {
                    std::string& out = hor[ph][static_cast<size_t>(ilev - 1)];
                    out += free_line(b - a) + "\n";
                    for (int k = a; k < b; ++k) out += free_line(fi[static_cast<size_t>(k)], tet[static_cast<size_t>(k)]) + "\n";
                    ++iseghor;
                }
            }
            for (size_t j = 0; j < nsec; ++j) {
                for (size_t k = 0; k < un; ++k) {
                    float q;
                    profile_position(sections[j].g, nodes[k][0], nodes[k][1], s[k], q);
                    in_band[k] = std::fabs(q) < vp.dist_from_sec_event;
                }
                node_runs(n, [&](int k) { return in_band[static_cast<size_t>(k)] != 0; }, runs);
                for (auto [a, b] : runs) {
                    std::string& out = ver[ph][j];
                    out += free_line(b - a) + "\n";
                    for (int k = a; k < b; ++k)
                        out += free_line(s[static_cast<size_t>(k)], 0.0f - nodes[static_cast<size_t>(k)][2]) + "\n";
                    ++isegver;
                }
            }
        }
    }

    // Every input is read: the scratch files are written under temporary
    // names, the pictures drawn from them, and all committed together.
    output_set out;
    for (const drawn_section& sec : sections) {
        out.write_text(ray_marks_points_file(sec.ver), sec.marks_points);
        out.write_text(ray_marks_line_file(sec.ver), sec.marks_line);
        out.write_text(ray_section_stations_file(sec.ver), sec.stations);
    }
    for (const node_texts& n : node_sets) {
        for (int ilev = 1; ilev <= nlev; ++ilev)
            out.write_text(ray_nodes_map_file(n.igr, n.ips, ilev), n.layers[static_cast<size_t>(ilev - 1)]);
        for (size_t j = 0; j < nsec; ++j) out.write_text(ray_nodes_section_file(n.igr, n.ips, sections[j].ver), n.sections[j]);
    }
    out.write_text(ray_sources_all_file(), chords.sources);
    for (int ips = 1; ips <= 2; ++ips) out.write_text(ray_chords_file(ips), chords.chords[ips - 1]);
    for (int ilev = 1; ilev <= nlev; ++ilev) {
        const size_t l = static_cast<size_t>(ilev - 1);
        for (int ips = 1; ips <= 2; ++ips) out.write_text(ray_pieces_map_file(ips, ilev), hor[ips - 1][l]);
        out.write_text(ray_sources_layer_file(ilev), hor_src[l]);
    }
    for (size_t j = 0; j < nsec; ++j) {
        const int v = sections[j].ver;
        for (int ips = 1; ips <= 2; ++ips) out.write_text(ray_pieces_section_file(ips, v), ver[ips - 1][j]);
        out.write_text(ray_sources_section_file(v), ver_src[j]);
    }

    // (6) pictures: maps of the layers, then the sections, drawn several at once
    picture_batch batch(out);
    const std::string pics = pics_dir(ar, md, "RAYS_GRIDS");
    const missing_point_file report = missing_point_file::report;
    // Each layer and each section has one picture per orientation and phase with rays.
    const int phases = (rays_of(nrps, 1) > 0 ? 1 : 0) + (rays_of(nrps, 2) > 0 ? 1 : 0);
    const int pictures = (nlev + static_cast<int>(nsec)) * grid_param.nornt * phases;
    int picture = 0;
    for (int ilev = 1; ilev <= nlev; ++ilev) {
        say(" Horizontal plots:", two_digits(ilev));
        const depth_layer& L = layers[static_cast<size_t>(ilev - 1)];
        for (int igr = 1; igr <= grid_param.nornt; ++igr)
            for (int ips = 1; ips <= 2; ++ips) {
                if (rays_of(nrps, ips) == 0) continue;
                say("picture", ++picture, " of", pictures);
                begin_picture(out, pics + "rays_hor" + digit(ips) + digit(igr) + two_digits(ilev) + ".png",
                              ray_map_title(ips, igr, L.top, L.bottom), 1);
                line_layer(out.staged_path(ray_pieces_map_file(ips, ilev)), 2, grey);
                dots_layer(catalogue_stations_file(ar), 2, 10, rgb_colour(0, 0, 255), report);
                line_layer(polit_bound_file(ar), 3, rgb_colour(100, 0, 0));
                line_layer(coastal_line_file(ar), 3, rgb_colour(0, 0, 0));
                dots_layer(out.staged_path(ray_nodes_map_file(igr, ips, ilev)), 1, 6, rgb_colour(255, 0, 0), report);
                draw_picture(out);
            }
    }
    for (const drawn_section& sec : sections) {
        vp.dist = sec.g.dist;
        say(" Vertical sections:", two_digits(sec.ver));
        for (int igr = 1; igr <= grid_param.nornt; ++igr)
            for (int ips = 1; ips <= 2; ++ips) {
                if (rays_of(nrps, ips) == 0) continue;
                say("picture", ++picture, " of", pictures);
                const std::string head = std::string(ips == 2 ? " S rays and grid " : " P rays and grid ") + fixed_int(igr, 2) +
                                         " , section=";
                begin_picture(out, pics + "ver_rays_nodes" + digit(ips) + digit(igr) + two_digits(sec.ver) + ".png",
                              section_title(head, sec.ver), 2);
                line_layer(out.staged_path(ray_pieces_section_file(ips, sec.ver)), 2, grey);
                dots_layer(out.staged_path(ray_section_stations_file(sec.ver)), 2, 10, rgb_colour(0, 0, 255), report);
                dots_layer(out.staged_path(ray_sources_section_file(sec.ver)), 1, 7, rgb_colour(0, 0, 0), report);
                dots_layer(out.staged_path(ray_nodes_section_file(igr, ips, sec.ver)), 1, 3, rgb_colour(250, 0, 0), report);
                draw_picture(out);
            }
    }
    batch.draw();
    out.commit();
    finish_figures();
}

}  // namespace

int main() { return run_main(draw_trace_bundles); }
