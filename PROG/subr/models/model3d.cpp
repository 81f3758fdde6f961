// Three-dimensional anomaly model: trilinear interpolation in the regular
// grid cell that holds the point, along x first, then z, then y (this order
// fixes the rounding).  The cell comes from the direct index and is then
// corrected with the same products as a forward scan of the cells, so that
// a point on an inner node plane takes the lower cell, as the scan does.
#include "models/model3d.hpp"

#include <cmath>
#include <cstdint>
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

float anom_3d_xyz_lin_v(float xxx, float yyy, float zzz, int ips) {
    const mod_3d_t& m = mod_3d;
    if (m.nxx == 0) return 0.0f;
    const float xx2 = m.xx1 + static_cast<float>(m.nxx - 1) * m.dxx;
    const float yy2 = m.yy1 + static_cast<float>(m.nyy - 1) * m.dyy;
    const float zz2 = m.zz1 + static_cast<float>(m.nzz - 1) * m.dzz;
    // Outside, or exactly on an outer face: no anomaly.
    if ((xxx - m.xx1) * (xxx - xx2) >= 0.0f || (yyy - m.yy1) * (yyy - yy2) >= 0.0f ||
        (zzz - m.zz1) * (zzz - zz2) >= 0.0f)
        return 0.0f;
    const int cx = cell_holding(xxx, m.xx1, m.dxx, m.nxx - 1);
    const int cy = cell_holding(yyy, m.yy1, m.dyy, m.nyy - 1);
    const int cz = cell_holding(zzz, m.zz1, m.dzz, m.nzz - 1);
    if (cx < 0 || cy < 0 || cz < 0) no_cell(xx2, yy2, xxx, yyy, zzz);
    const int ix = cx + 1, iy = cy + 1, iz = cz + 1;
    const float x1 = m.xx1 + static_cast<float>(ix - 1) * m.dxx, x2 = m.xx1 + static_cast<float>(ix) * m.dxx;
    const float y1 = m.yy1 + static_cast<float>(iy - 1) * m.dyy, y2 = m.yy1 + static_cast<float>(iy) * m.dyy;
    const float z1 = m.zz1 + static_cast<float>(iz - 1) * m.dzz, z2 = m.zz1 + static_cast<float>(iz) * m.dzz;
    // Corner values c(i, j, k) at (ix + i, iy + j, iz + k); x runs fastest.
    const size_t sx = 1, sy = static_cast<size_t>(m.nxx), sz = sy * static_cast<size_t>(m.nyy);
    const float* c = m.dv.data() + m.index(ips, ix, iy, iz);
    auto along_x = [&](size_t off) {
        const float c0 = c[off], c1 = c[off + sx];
        return c0 + (xxx - x1) * ((c0 - c1) / (x1 - x2));
    };
    const float a00 = along_x(0), a01 = along_x(sz), a10 = along_x(sy), a11 = along_x(sy + sz);  // a(j, k)
    const float b0 = a00 + (zzz - z1) * ((a00 - a01) / (z1 - z2));
    const float b1 = a10 + (zzz - z1) * ((a10 - a11) / (z1 - z2));
    return b0 + (yyy - y1) * ((b0 - b1) / (y1 - y2));
}
