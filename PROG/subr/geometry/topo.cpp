// Topography: bilinear interpolation in a regular longitude-latitude grid,
// first along latitude at the two columns of the cell, then along longitude.
// Source-depth limits: the first SRCE_LIM polygon that contains the point by
// the crossing test gives the limit, else the global one.
#include "geometry/topo.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "geometry/crossing.hpp"
#include "geometry/grid_cell.hpp"
#include "io/param_keys.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

topo_t topo{};
zlimit_t zlimit{};

void reset_topo() { topo = topo_t{}; }
void reset_zlimit() { zlimit = zlimit_t{}; }

namespace {
constexpr float zbase = 100000.0f;  // source-depth limit when the block gives none (km)

}  // namespace

void read_topo(const std::string& ar) {
    topo.nfi = 0;
    topo.hsurf = 0.0f;
    const std::string path = "../../DATA/" + ar + "/inidata/topo.grd";
    text_file f = text_file::load(path);
    if (!f.exists()) return;
    f.skip();
    int nfi = 0, ntet = 0;
    float fmin = 0, fmax = 0, tmin = 0, tmax = 0, hmin = 0, hmax = 0;
    f.read(nfi, ntet);
    // A grid needs cells along both axes (a single column or row would
    // divide by zero) and is held to its stated size.
    if (nfi < 2 || ntet < 2 || nfi > topo_t::nmax || ntet > topo_t::nmax)
        stop_program(list_line(" topography ", path, ": node counts", nfi, ntet, " must be 2 to", topo_t::nmax));
    f.read(fmin, fmax);
    f.read(tmin, tmax);
    if (!(fmax > fmin) || !(tmax > tmin))
        stop_program(list_line(" topography ", path, ": the grid extent", fmin, fmax, tmin, tmax,
                               " must increase along both axes"));
    f.read(hmin, hmax);
    // The grid grows a row at a time as the rows are read, so that the node
    // counts alone never size an allocation.
    std::vector<float> h;
    std::vector<float> vals(static_cast<size_t>(nfi));
    std::vector<value_ref> row;
    row.reserve(nfi);
    for (float& v : vals) row.emplace_back(v);
    for (int itet = 1; itet <= ntet; ++itet) {
        f.read_values(row);
        h.insert(h.end(), vals.begin(), vals.end());
    }
    for (float& v : h) v = v / 1000.0f;  // metres to km
    topo.h = std::move(h);
    topo.ntet = ntet;
    topo.fmin = fmin;
    topo.fmax = fmax;
    topo.tmin = tmin;
    topo.tmax = tmax;
    topo.nfi = nfi;
}

float h_lim(float fi, float tet) {
    const topo_t& t = topo;
    if (t.nfi == 0) return 0.0f;
    if ((fi - t.fmin) * (fi - t.fmax) > 0.0f || (tet - t.tmin) * (tet - t.tmax) > 0.0f) return 0.0f;
    if (fi != fi || tet != tet) return 0.0f;
    const float df = (t.fmax - t.fmin) / static_cast<float>(t.nfi - 1);
    const float dt = (t.tmax - t.tmin) / static_cast<float>(t.ntet - 1);
    const int ifi = cell_of(fi, t.fmin, df, t.nfi - 1) + 1;
    const int itet = cell_of(tet, t.tmin, dt, t.ntet - 1) + 1;
    const float f1 = t.fmin + static_cast<float>(ifi - 1) * df;
    const float f2 = t.fmin + static_cast<float>(ifi) * df;
    const float t1 = t.tmin + static_cast<float>(itet - 1) * dt;
    const float t2 = t.tmin + static_cast<float>(itet) * dt;
    const float h11 = t.htopo(ifi, itet), h12 = t.htopo(ifi, itet + 1);
    const float h21 = t.htopo(ifi + 1, itet), h22 = t.htopo(ifi + 1, itet + 1);
    const float h1 = h11 + (h11 - h12) * (tet - t1) / (t1 - t2);
    const float h2 = h21 + (h21 - h22) * (tet - t1) / (t1 - t2);
    const float hhh = h1 + (h1 - h2) * (fi - f1) / (f1 - f2);
    return -hhh;
}

void read_z_lim(const std::string& ar, const std::string& md) {
    zlimit.nar = 0;
    const std::string path = major_param_path(ar, md);
    text_file f = text_file::load(path);
    if (!find_key(f, "SRCE_LIM", key_mode::token)) return;
    float zbase2 = zbase;
    // An unreadable global value ends the block with no polygons.  The end
    // of the file also ends the polygon list, so that a block placed last in
    // the file is read whole.
    if (f.read_optional(zbase2)) {
        int np = 0;
        float zmax = 0.0f;
        while (f.read_optional(np, zmax)) {
            if (zlimit.nar == zlimit_t::narmax)
                stop_program(list_line(" SRCE_LIM in ", path, ": more than", zlimit_t::narmax, " polygons"));
            if (np < 0 || np > zlimit_t::npmax)
                stop_program(list_line(" SRCE_LIM in ", path, ": vertex count", np, " must be 0 to", zlimit_t::npmax));
            const int ian = ++zlimit.nar;
            zlimit.npar(ian) = np;
            zlimit.zmar(ian) = zmax;
            for (int k = 1; k <= np; ++k) f.read(zlimit.flim(ian, k), zlimit.tlim(ian, k));
        }
    }
    reftable_param.zztmax = zbase2 < zbase ? zbase2 : zbase;
}

float z_lim(float fi, float tet) {
    const float result = reftable_param.zztmax;
    for (int ian = 1; ian <= zlimit.nar; ++ian) {
        const float* fv = zlimit.flim.v[ian - 1];
        const float* tv = zlimit.tlim.v[ian - 1];
        if (crossing_inside(fi, tet, zlimit.npar(ian), fv, tv)) return zlimit.zmar(ian);
    }
    return result;
}
