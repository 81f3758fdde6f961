// Three-dimensional anomaly model: trilinear interpolation in the regular
// grid cell that holds the point, along x first, then z, then y (this order
// fixes the rounding).  The cell comes from the direct index and is then
// corrected with the same products as a forward scan of the cells, so that
// a point on an inner node plane takes the lower cell, as the scan does.
// Many points at once (the segment midpoints of a trial bend) go four to a
// vector, each lane with the operations of one point alone.
#include "models/model3d.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/console.hpp"
#include "io/output_set.hpp"
#include "geometry/grid_cell.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "io/paths.hpp"
#include "models/velocity.hpp"

mod_3d_t mod_3d{};

void reset_mod_3d() { mod_3d = mod_3d_t{}; }

namespace {
constexpr int max_iter_digit = 9;  // the iteration is one character of the file name

struct axis {
    float origin = 0.0f;
    int count = 0;
    float spacing = 0.0f;
};

axis read_axis(record_reader& rd, record& r) {
    rd.next_required(r);
    axis a;
    a.origin = r.get_float();
    a.count = r.get_int();
    a.spacing = r.get_float();
    return a;
}

// Counts below 0 and spacings that are not positive numbers cannot describe
// a grid (the cell search and the interpolation divide by the spacing).
void check_axis(const record_reader& rd, const axis& a, int rec) {
    if (a.count < 0) read_error(rd.path(), 0, "record " + std::to_string(rec) + ": negative node count");
    if (!std::isfinite(a.origin))
        read_error(rd.path(), 0, "record " + std::to_string(rec) + ": the first node is not a finite number");
    if (a.count > 1 && !(a.spacing > 0.0f && std::isfinite(a.spacing) && std::isfinite(a.origin)))
        read_error(rd.path(), 0, "record " + std::to_string(rec) + ": node spacing must be a positive number");
}

[[noreturn]] void over_limit(const char* n, const char* nmax) {
    stop_program(list_line(" ", n, " > ", nmax, "!") + "\n" +
                 list_line(" Value of the ", nmax, " in module \"mod_3D\" should be increased"));
}

bool same_axis(const axis& a, float origin, int count, float spacing) {
    return a.origin == origin && a.count == count && a.spacing == spacing;
}


// Out of line, so that the message's strings do not weigh on every call.
[[noreturn, gnu::noinline, gnu::cold]] void no_cell(float xx2, float yy2, float xxx, float yyy, float zzz) {
    const mod_3d_t& m = mod_3d;
    stop_program(list_line(" problem in anom_3D_xyz:") + "\n" + list_line(" xx1=", m.xx1, " xx2=", xx2, " xxx=", xxx) +
                 "\n" + list_line(" yy1=", m.yy1, " yy2=", yy2, " yyy=", yyy) + "\n" + list_line(" zzz=", zzz));
}
}  // namespace

std::string dv_model_path(const std::string& ar, const std::string& md, int ips, int iter) {
    return dv_model_file(ar, md, ips, iter);
}

void read_3d_mod_v(const std::string& ar, const std::string& md, int iter) {
    mod_3d.nxx = mod_3d.nyy = mod_3d.nzz = 0;
    mod_3d.dv.clear();
    if (iter <= 0) return;
    if (iter > max_iter_digit)
        stop_program(list_line(" read_3d_mod_v: iteration", iter, " has no one-digit model file"));
    bool have_grid = false;
    axis gx, gy, gz;
    std::string grid_file;
    record r;
    for (int ips = 1; ips <= 2; ++ips) {
        // The model of an iteration that ran is always written, with the
        // zero-count form for a phase without rays: a missing file means the
        // step that writes it failed, and stops the program here.
        record_reader rd(dv_model_path(ar, md, ips, iter));
        if (!rd.next(r)) continue;  // empty file: no model for this phase
        axis ax;
        ax.origin = r.get_float();
        ax.count = r.get_int();
        ax.spacing = r.get_float();
        if (ax.count == 0) continue;
        check_axis(rd, ax, 1);
        if (ax.count > mod_3d_t::nxmax) over_limit("nxx", "nxmax");
        axis ay = read_axis(rd, r);
        check_axis(rd, ay, 2);
        if (ay.count == 0) read_error(rd.path(), 0, "record 2: a model with x nodes needs y nodes");
        if (ay.count > mod_3d_t::nymax) over_limit("nyy", "nymax");
        axis az = read_axis(rd, r);
        check_axis(rd, az, 3);
        if (az.count == 0) read_error(rd.path(), 0, "record 3: a model with x nodes needs z nodes");
        if (az.count > mod_3d_t::nzmax) over_limit("nzz", "nzmax");
        // One record of nxx * nyy values per z level must follow.
        rd.check_count(az.count, record_reader::framed_bytes(static_cast<long long>(ax.count) * ay.count),
                       "level records");
        if (!have_grid) {
            gx = ax;
            gy = ay;
            gz = az;
            grid_file = rd.path();
            mod_3d.nxx = ax.count;
            mod_3d.nyy = ay.count;
            mod_3d.nzz = az.count;
            mod_3d.allocate();
            have_grid = true;
        } else if (!same_axis(gx, ax.origin, ax.count, ax.spacing) || !same_axis(gy, ay.origin, ay.count, ay.spacing) ||
                   !same_axis(gz, az.origin, az.count, az.spacing)) {
            // P and S anomalies share one geometry; values laid out for
            // another grid would be interpolated in the wrong places.
            stop_program(list_line(" the models ", grid_file, " and ", rd.path(), " have different grids"));
        }
        for (int iz = 1; iz <= az.count; ++iz) {
            rd.next_required(r);
            float* level = &mod_3d.dv_3d(ips, 1, 1, iz);
            const size_t nv = static_cast<size_t>(ax.count) * ay.count;
            for (size_t i = 0; i < nv; ++i) {
                level[i] = r.get_float();
                if (!std::isfinite(level[i]))
                    read_error(rd.path(), 0,
                               "record " + std::to_string(rd.index()) + ": value " + std::to_string(i + 1) +
                                   " is not a finite number");
                if (!(std::abs(level[i]) <= velocity_max))
                    refused_value(rd.path(), 0,
                                  "record " + std::to_string(rd.index()) + ": value " + std::to_string(i + 1) +
                                      free_line(",", level[i], " km/s, is an anomaly of magnitude above",
                                                velocity_max, " km/s: larger than any seismic velocity"));
            }
        }
    }
    if (have_grid) {
        mod_3d.xx1 = gx.origin;
        mod_3d.dxx = gx.spacing;
        mod_3d.yy1 = gy.origin;
        mod_3d.dyy = gy.spacing;
        mod_3d.zz1 = gz.origin;
        mod_3d.dzz = gz.spacing;
    }
}

namespace {
void put_3d_mod_v(record_writer& w, const dv_volume& v) {
    w.write_values(v.x1, int32_t{v.nx}, v.dx);
    w.write_values(v.y1, int32_t{v.ny}, v.dy);
    w.write_values(v.z1, int32_t{v.nz}, v.dz);
    record r;
    const size_t level = static_cast<size_t>(v.nx) * static_cast<size_t>(v.ny);
    for (int iz = 0; iz < v.nz; ++iz) {
        r.clear();
        for (size_t i = 0; i < level; ++i) r.put(v.dv[static_cast<size_t>(iz) * level + i]);
        w.write(r);
    }
}

void put_3d_mod_v_absent(record_writer& w) {
    for (int k = 0; k < 3; ++k) w.write_values(int32_t{0}, int32_t{0}, int32_t{0});
}
}  // namespace

void write_3d_mod_v(const std::string& path, const dv_volume& v) {
    record_writer w(path);
    put_3d_mod_v(w, v);
    w.close();
}

void write_3d_mod_v(output_set& outputs, const std::string& path, const dv_volume& v) {
    record_writer w(path);
    put_3d_mod_v(w, v);
    outputs.adopt(w);
}

void write_3d_mod_v_absent(const std::string& path) {
    record_writer w(path);
    put_3d_mod_v_absent(w);
    w.close();
}

void write_3d_mod_v_absent(output_set& outputs, const std::string& path) {
    record_writer w(path);
    put_3d_mod_v_absent(w);
    outputs.adopt(w);
}

namespace {
// Reciprocal spacings of the model, kept per thread with the spacings they
// came from.  They only give the first guess of a cell, which is then
// checked against its nodes: a reciprocal that rounds costs a fallback to
// the full rule, never another cell.
struct reciprocal_spacings {
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;  // spacings (km)
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;  // their reciprocals (1/km)
};
thread_local reciprocal_spacings recip;

// Four single-precision lanes (GCC and Clang vector extension).
typedef float v4 __attribute__((vector_size(16)));

inline void reciprocal(float d, float& kept_d, float& kept_r) {
    if (d != kept_d) {
        kept_d = d;
        kept_r = 1.0f / d;
    }
}

// The full rule of cell_holding, with the cell's two nodes lo and hi.
[[gnu::noinline]] int cell_by_rule(float u, float o, float d, int m, float& lo, float& hi) {
    const int c = cell_holding(u, o, d, m);
    lo = o + static_cast<float>(c) * d;
    hi = o + static_cast<float>(c + 1) * d;
    return c;
}

// The cell of cell_holding for a point strictly inside the axis, with its
// two nodes lo and hi.  The guess is taken when u lies strictly between its
// nodes and the cell below does not hold u by the product rule: since the
// computed nodes never decrease, the scans of cell_holding end in that cell
// from any start.  Otherwise (a point on a node, a guess one cell off) the
// full rule decides.
[[gnu::always_inline]] inline int cell_by_guess(float u, float o, float d, float r, int m, float& lo, float& hi) {
    const float g = (u - o) * r;
    int c = 0;
    if (g > 0.0f) c = g >= static_cast<float>(m - 1) ? m - 1 : static_cast<int>(g);
    lo = o + static_cast<float>(c) * d;
    hi = o + static_cast<float>(c + 1) * d;
    if (lo < u && u < hi && (c == 0 || (u - (o + static_cast<float>(c - 1) * d)) * (u - lo) > 0.0f)) return c;
    return cell_by_rule(u, o, d, m, lo, hi);
}
}  // namespace

namespace {
// The cell of the model holding a point and what the interpolation needs
// of it: the eight corner values, the offsets from the cell's lower nodes
// and the differences lower node - upper node along x, z and y (km).
struct cell_at_point {
    float c000, c100, c001, c101, c010, c110, c011, c111;  // c(i, j, k) at (cx + i, cy + j, cz + k)
    float ux, dxc, uz, dzc, uy, dyc;
};

// False for a point outside the grid or exactly on an outer face.
[[gnu::always_inline]] inline bool cell_of_point(const mod_3d_t& m, float xx2, float yy2, float zz2,
                                                 const reciprocal_spacings& rs, float xxx, float yyy, float zzz,
                                                 int ips, cell_at_point& p) {
    if ((xxx - m.xx1) * (xxx - xx2) >= 0.0f || (yyy - m.yy1) * (yyy - yy2) >= 0.0f ||
        (zzz - m.zz1) * (zzz - zz2) >= 0.0f)
        return false;
    float x1, x2, y1, y2, z1, z2;
    const int cx = cell_by_guess(xxx, m.xx1, m.dxx, rs.rx, m.nxx - 1, x1, x2);
    const int cy = cell_by_guess(yyy, m.yy1, m.dyy, rs.ry, m.nyy - 1, y1, y2);
    const int cz = cell_by_guess(zzz, m.zz1, m.dzz, rs.rz, m.nzz - 1, z1, z2);
    if (cx < 0 || cy < 0 || cz < 0) no_cell(xx2, yy2, xxx, yyy, zzz);
    // x runs fastest in the values.
    const size_t sx = 1, sy = static_cast<size_t>(m.nxx), sz = sy * static_cast<size_t>(m.nyy);
    const float* c = m.dv.data() + m.index(ips, cx + 1, cy + 1, cz + 1);
    p.c000 = c[0], p.c100 = c[sx], p.c001 = c[sz], p.c101 = c[sz + sx];
    p.c010 = c[sy], p.c110 = c[sy + sx], p.c011 = c[sy + sz], p.c111 = c[sy + sz + sx];
    p.ux = xxx - x1, p.dxc = x1 - x2;
    p.uz = zzz - z1, p.dzc = z1 - z2;
    p.uy = yyy - y1, p.dyc = y1 - y2;
    return true;
}

const reciprocal_spacings& spacings_of(const mod_3d_t& m) {
    reciprocal_spacings& rs = recip;
    reciprocal(m.dxx, rs.dx, rs.rx);
    reciprocal(m.dyy, rs.dy, rs.ry);
    reciprocal(m.dzz, rs.dz, rs.rz);
    return rs;
}

// Trilinear interpolation, along x first, then z, then y.  T is float or
// v4 (lanes are points); either way each value is the same sequence of
// single-precision operations.
template <class T>
T interpolate(T c000, T c100, T c001, T c101, T c010, T c110, T c011, T c111, T ux, T dxc, T uz, T dzc, T uy,
              T dyc) {
    const T a00 = c000 + ux * ((c000 - c100) / dxc);
    const T a01 = c001 + ux * ((c001 - c101) / dxc);
    const T a10 = c010 + ux * ((c010 - c110) / dxc);
    const T a11 = c011 + ux * ((c011 - c111) / dxc);
    const T b0 = a00 + uz * ((a00 - a01) / dzc);
    const T b1 = a10 + uz * ((a10 - a11) / dzc);
    return b0 + uy * ((b0 - b1) / dyc);
}
}  // namespace

float anom_3d_xyz_lin_v(float xxx, float yyy, float zzz, int ips) {
    const mod_3d_t& m = mod_3d;
    if (m.nxx == 0) return 0.0f;
    const float xx2 = m.xx1 + static_cast<float>(m.nxx - 1) * m.dxx;
    const float yy2 = m.yy1 + static_cast<float>(m.nyy - 1) * m.dyy;
    const float zz2 = m.zz1 + static_cast<float>(m.nzz - 1) * m.dzz;
    cell_at_point p;
    if (!cell_of_point(m, xx2, yy2, zz2, spacings_of(m), xxx, yyy, zzz, ips, p)) return 0.0f;
    return interpolate(p.c000, p.c100, p.c001, p.c101, p.c010, p.c110, p.c011, p.c111, p.ux, p.dxc, p.uz, p.dzc,
                       p.uy, p.dyc);
}

namespace {
constexpr int lanes = 4;
constexpr int chunk = 64;  // points per chunk, a multiple of lanes
typedef int i4 __attribute__((vector_size(16)));

// The cells and interpolation inputs of a chunk of points, by column.
struct columns {
    alignas(16) float c000[chunk], c100[chunk], c001[chunk], c101[chunk];
    alignas(16) float c010[chunk], c110[chunk], c011[chunk], c111[chunk];
    alignas(16) float ux[chunk], dxc[chunk], uz[chunk], dzc[chunk], uy[chunk], dyc[chunk];
    alignas(16) float r[chunk];
    bool inside[chunk];
    void put(int k, const cell_at_point& p) {
        c000[k] = p.c000, c100[k] = p.c100, c001[k] = p.c001, c101[k] = p.c101;
        c010[k] = p.c010, c110[k] = p.c110, c011[k] = p.c011, c111[k] = p.c111;
        ux[k] = p.ux, dxc[k] = p.dxc, uz[k] = p.uz, dzc[k] = p.dzc, uy[k] = p.uy, dyc[k] = p.dyc;
    }
};

inline v4 load4(const float* a) {
    v4 v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// One axis of cell_by_guess for four points: the guessed cells c and their
// nodes lo, hi; the lanes of ok hold -1 where the guess is the cell of
// cell_holding (strictly between its nodes, the cell below not holding the
// point) and the point is strictly inside the axis' outer faces by the
// face products.
inline void axis_of_four(v4 u, float o, float d, float r, int m, float end, i4& c, v4& lo, v4& hi, i4& ok) {
    const v4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const v4 top = {static_cast<float>(m - 1), static_cast<float>(m - 1), static_cast<float>(m - 1),
                    static_cast<float>(m - 1)};
    v4 g = (u - o) * r;
    g = g > zero ? g : zero;  // a NaN takes 0, as in cell_of
    g = g >= top ? top : g;
    c = __builtin_convertvector(g, i4);
    const v4 cf = __builtin_convertvector(c, v4);
    lo = o + cf * d;
    hi = o + __builtin_convertvector(c + 1, v4) * d;
    const v4 below = o + __builtin_convertvector(c - 1, v4) * d;
    const i4 inner = (lo < u) & (u < hi) & ((c == 0) | ((u - below) * (u - lo) > zero));
    ok = inner & ((u - o) * (u - end) < zero);
}

// Cells of the four points from k of the chunk into q when every guess
// holds; false (q untouched) when a point needs the one-point rules.
inline bool cells_of_four(const mod_3d_t& m, float xx2, float yy2, float zz2, const reciprocal_spacings& rs,
                          const float* x, const float* y, const float* z, int ips, columns& q, int k) {
    const v4 ux0 = load4(x), uy0 = load4(y), uz0 = load4(z);
    i4 cx, cy, cz, okx, oky, okz;
    v4 x1, x2, y1, y2, z1, z2;
    axis_of_four(ux0, m.xx1, m.dxx, rs.rx, m.nxx - 1, xx2, cx, x1, x2, okx);
    axis_of_four(uy0, m.yy1, m.dyy, rs.ry, m.nyy - 1, yy2, cy, y1, y2, oky);
    axis_of_four(uz0, m.zz1, m.dzz, rs.rz, m.nzz - 1, zz2, cz, z1, z2, okz);
    const i4 ok = okx & oky & okz;
    if (!(ok[0] && ok[1] && ok[2] && ok[3])) return false;
    const size_t sx = 1, sy = static_cast<size_t>(m.nxx), sz = sy * static_cast<size_t>(m.nyy);
    for (int l = 0; l < lanes; ++l) {
        const float* c = m.dv.data() + m.index(ips, cx[l] + 1, cy[l] + 1, cz[l] + 1);
        const int i = k + l;
        q.c000[i] = c[0], q.c100[i] = c[sx], q.c001[i] = c[sz], q.c101[i] = c[sz + sx];
        q.c010[i] = c[sy], q.c110[i] = c[sy + sx], q.c011[i] = c[sy + sz], q.c111[i] = c[sy + sz + sx];
        q.inside[i] = true;
    }
    const v4 dx = x1 - x2, dx_u = ux0 - x1, dz = z1 - z2, dz_u = uz0 - z1, dy = y1 - y2, dy_u = uy0 - y1;
    std::memcpy(q.ux + k, &dx_u, sizeof dx_u);
    std::memcpy(q.dxc + k, &dx, sizeof dx);
    std::memcpy(q.uz + k, &dz_u, sizeof dz_u);
    std::memcpy(q.dzc + k, &dz, sizeof dz);
    std::memcpy(q.uy + k, &dy_u, sizeof dy_u);
    std::memcpy(q.dyc + k, &dy, sizeof dy);
    return true;
}
}  // namespace

void anom_3d_many(const float* x, const float* y, const float* z, int n, int ips, float* dv) {
    const mod_3d_t& m = mod_3d;
    if (m.nxx == 0) {
        for (int k = 0; k < n; ++k) dv[k] = 0.0f;
        return;
    }
    const float xx2 = m.xx1 + static_cast<float>(m.nxx - 1) * m.dxx;
    const float yy2 = m.yy1 + static_cast<float>(m.nyy - 1) * m.dyy;
    const float zz2 = m.zz1 + static_cast<float>(m.nzz - 1) * m.dzz;
    const reciprocal_spacings& rs = spacings_of(m);
    // A chunk of points at a time: first each point's cell (branches, one
    // point after the other), then the interpolation of the chunk four
    // points to a vector.  Points outside the grid, and the lanes past the
    // chunk's end, interpolate zeros over unit differences and are not used.
    thread_local columns col;
    columns& q = col;
    for (int k0 = 0; k0 < n; k0 += chunk) {
        const int len = n - k0 < chunk ? n - k0 : chunk;
        const int padded = (len + lanes - 1) / lanes * lanes;
        for (int k = 0; k < padded; k += lanes) {
            if (k + lanes <= len && cells_of_four(m, xx2, yy2, zz2, rs, x + k0 + k, y + k0 + k, z + k0 + k, ips, q, k))
                continue;
            for (int l = k; l < k + lanes; ++l) {
                cell_at_point p;
                q.inside[l] =
                    l < len && cell_of_point(m, xx2, yy2, zz2, rs, x[k0 + l], y[k0 + l], z[k0 + l], ips, p);
                if (!q.inside[l]) p = cell_at_point{0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0, 1.0f, 0, 1.0f};
                q.put(l, p);
            }
        }
        auto at = [](const float* a, int k) { return load4(a + k); };
        for (int k = 0; k < padded; k += lanes) {
            const v4 r = interpolate(at(q.c000, k), at(q.c100, k), at(q.c001, k), at(q.c101, k), at(q.c010, k),
                                     at(q.c110, k), at(q.c011, k), at(q.c111, k), at(q.ux, k), at(q.dxc, k),
                                     at(q.uz, k), at(q.dzc, k), at(q.uy, k), at(q.dyc, k));
            std::memcpy(q.r + k, &r, sizeof r);
        }
        for (int k = 0; k < len; ++k) dv[k0 + k] = q.inside[k] ? q.r[k] : 0.0f;
    }
}
