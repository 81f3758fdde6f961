// Ray, node and coverage drawings: shared pieces.
#include "figures/ray_drawings.hpp"

#include <cmath>

#include "figures/section.hpp"
#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"

// Turns node files, ray events and coverage counts into the point lists, polylines and density
// maps of the ray drawings. Nodes are read in the rotated grid frame, turned back by grid_to_local
// and written as text for one depth layer. Sources and stations both pass through map_position, so
// the two ends of a chord share one coordinate system. layer_density runs the other way, from map
// node to coverage column, and normalise_density then scales such a map in place. For geographic
// maps the global area centre has to be set beforehand.
void grid_to_local(float xp, float yp, float sina, float cosa, float& x, float& y) {
    x = xp * cosa - yp * sina;
    y = xp * sina + yp * cosa;
}

std::vector<frame_node> parameter_nodes(const std::string& ar, const std::string& md, int ips, int igr, float angle) {
    const std::string lev_path = grid_file(ar, md, "levinfo", ips, igr), gr_path = grid_file(ar, md, "gr", ips, igr);
    const std::vector<level_info> info = read_level_file(lev_path, true);
    const int nlev = static_cast<int>(info.size());
    // One level more than the level file gives: a node file of more levels
    // shows it by nodes there.
    const std::vector<grid_level> read = read_node_file(gr_path, nlev + 1, true, true);
    check_node_levels(gr_path, read, lev_path, info, nlev);
    // The check above has seen the extra level; it is cut off only here, so that levels[j] and
    // info[j] describe the same level.
    const std::vector<grid_level> levels(read.begin(), read.begin() + nlev);
    const float sina = std::sin(angle * trigon.per), cosa = std::cos(angle * trigon.per);
    std::vector<frame_node> out;
    for (size_t j = 0; j < levels.size(); ++j)
        for (const grid_node& n : levels[j].nodes) {
            if (n.npop == 0) continue;
            frame_node f{0.0f, 0.0f, n.z};
            // A node carries only x'; its y' belongs to the whole level. At 90 degrees the grid
            // point (3, 5) becomes about (-5, 3).
            grid_to_local(n.x, info[j].y, sina, cosa, f.x, f.y);
            out.push_back(f);
        }
    return out;
}

std::string layer_nodes_text(const std::vector<frame_node>& nodes, float top, float bottom, bool geographic) {
    std::string out;
    for (const frame_node& n : nodes) {
        // The product is zero or negative just when z lies between the limits, whichever is
        // larger. For 10 and 20, z = 15 gives -25 and stays, z = 25 gives 75 and is skipped.
        if (!((n.z - top) * (n.z - bottom) <= 0.0f)) continue;
        float fi, tet;
        map_position(n.x, n.y, geographic, fi, tet);
        out += free_line(fi, tet) + "\n";
    }
    return out;
}

std::vector<map_station> map_stations(const std::string& stat_xy_path, bool geographic) {
    std::vector<map_station> out;
    for (const station& s : read_station_list(stat_xy_path)) {
        // The list's fi and tet serve as local x and y; the two zeros are filled by the next call.
        // No station may be dropped or reordered, since picks find theirs by position.
        map_station m{s.fi, s.tet, s.z, 0.0f, 0.0f};
        map_position(s.fi, s.tet, geographic, m.fi, m.tet);
        out.push_back(m);
    }
    return out;
}

bool pick_station_known(int ist, size_t nst, const ray_event& e, size_t k, const std::string& rays_path) {
    // Station numbers count from 1. The lower bound matters because 0 would pass the upper test
    // and then index before the first station.
    if (ist >= 1 && static_cast<size_t>(ist) <= nst) return true;
    say(" station", ist, " of pick", static_cast<int>(k) + 1, " of the event at line", e.line, " of " + rays_path,
        " is not in the station list: the pick is left out");
    return false;
}

chord_pass source_station_chords(const std::vector<ray_event>& events, const std::vector<map_station>& st,
                                 bool geographic, const std::string& rays_path) {
    chord_pass p;
    for (const ray_event& e : events) {
        float fi, tet;
        map_position(e.x, e.y, geographic, fi, tet);
        p.sources += free_line(fi, tet, e.depth) + "\n";
        ++p.izt;
        for (size_t k = 0; k < e.picks.size(); ++k) {
            const ray_pick& r = e.picks[k];
            if (!pick_station_known(r.ist, st.size(), e, k, rays_path)) continue;
            // Counting follows the station check, so a pick left out adds to neither count and
            // draws no chord.
            if (r.ips == 1) ++p.ip;
            if (r.ips == 2) ++p.is;
            const map_station& s = st[static_cast<size_t>(r.ist - 1)];
            p.chords[r.ips == 2 ? 1 : 0] += free_line(2) + "\n" + free_line(fi, tet) + "\n" + free_line(s.fi, s.tet) + "\n";
        }
    }
    return p;
}

std::vector<float> layer_density(const ray_coverage& c, const coverage_box& box, const map_grid& mg, float top,
                                 float bottom, bool geographic) {
    // Depth cells of the layer.
    std::vector<int> cells;
    for (int iz = 1; iz <= box.nzpl; ++iz) {
        const float zc = box.zlim1 + (static_cast<float>(iz) - 0.5f) * box.dzpl;
        // With zlim1 = 0 and dzpl = 10 the centres are 5, 15, 25. Layers 5 to 15 and 15 to 25 both
        // take the cell centred at 15.
        if ((zc - top) * (zc - bottom) <= 0.0f) cells.push_back(iz);
    }
    std::vector<float> map(mg.size(), 0.0f);
    for (int ifi = 1; ifi <= mg.nfmap; ++ifi)
        for (int itet = 1; itet <= mg.ntmap; ++itet) {
            float x = mg.fi(ifi), y = mg.tet(itet), z;
            if (geographic) sfdec(mg.fi(ifi), mg.tet(itet), 0.0f, x, y, z, center.fi0, center.tet0);
            int ix, iy, iz;
            // Any depth of the box finds the column; the layer picks the cells.
            if (!box.locate(x, y, box.zlim1, ix, iy, iz)) continue;
            float sum = 0.0f;
            for (int k : cells) sum += c.at(ix, iy, k);
            map[mg.index(ifi, itet)] = sum;
        }
    return map;
}

density_stats normalise_density(std::vector<float>& map) {
    density_stats s;
    float total = 0.0f;
    for (float v : map)
        if (v >= 1.0f) {
            ++s.naver;
            total += v;
            if (v > s.plmax) s.plmax = v;
        }
    // plmax is still 0 here, so returning now avoids both divisions and leaves the map as it was.
    if (s.naver == 0) return s;
    s.plaver = total / static_cast<float>(s.naver);
    // Values 2, 4 and 0.5 give count 2, mean 3 and maximum 4, and become 0.5, 1 and 0.125: values
    // below 1 are scaled though not counted.
    for (float& v : map) v /= s.plmax;
    return s;
}

std::string ray_map_title(int ips, int igr, float top, float bottom) {
    return std::string(ips == 2 ? " S rays and grid " : " P rays and grid ") + fixed_int(igr, 2) + " , depth interval=" +
           fixed_real(top, 5, 1) + " - " + fixed_real(bottom, 5, 1) + " km";
}
