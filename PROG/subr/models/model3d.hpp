// The three-dimensional anomaly model of the previous iteration: P and S
// anomalies (km/s) on a regular grid of the local frame, read from the
// record files data/dv_v<ps><it>.dat and evaluated by trilinear
// interpolation (along x, then z, then y).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class output_set;

struct mod_3d_t {
    static constexpr int nxmax = 300;  // largest node counts
    static constexpr int nymax = 300;
    static constexpr int nzmax = 150;
    int nxx, nyy, nzz;  // node counts; nxx = 0 means no model
    float xx1, dxx;     // x of the first node and node spacing (km)
    float yy1, dyy;     // the same along y (km)
    float zz1, dzz;     // the same along frame z (km)
    // Anomalies (km/s) of both phases, allocated to the counts read: x runs
    // fastest, then y, then z, then the phase.
    std::vector<float> dv;
    std::size_t index(int ips, int ix, int iy, int iz) const {
        return ((static_cast<std::size_t>(ips - 1) * nzz + (iz - 1)) * nyy + (iy - 1)) * nxx + (ix - 1);
    }
    float& dv_3d(int ips, int ix, int iy, int iz) { return dv[index(ips, ix, iy, iz)]; }
    float dv_3d(int ips, int ix, int iy, int iz) const { return dv[index(ips, ix, iy, iz)]; }
    // Sizes dv to the node counts, all anomalies 0.
    void allocate() { dv.assign(2 * static_cast<std::size_t>(nxx) * nyy * nzz, 0.0f); }
};

extern mod_3d_t mod_3d;

// Empties the model (tests; programs start empty).
void reset_mod_3d();

// Path of the model file of phase digit ps and iteration digit it.
std::string dv_model_path(const std::string& ar, const std::string& md, int ips, int iter);

// Loads the model of iteration iter (the previous iteration's number) for
// both phases from ../../DATA/<ar>/<md>/data/dv_v<ps><it>.dat.  iter <= 0:
// no model, no file opened.  For iter 1 to 9 both files must exist (a
// missing one stops the program); an empty file or the zero-count form
// gives no model for that phase.  Counts above the limits, P and S grids
// that disagree and iterations above 9 stop the program; damaged records
// are read errors.  An anomaly of magnitude above velocity_max (km/s) is
// refused naming the file, record and value: no velocity model holds it.
void read_3d_mod_v(const std::string& ar, const std::string& md, int iter);

// One phase's model as the file holds it: three records of start (real),
// node count (integer) and spacing (real) along x, y and z, then one record
// per z node of the nx*ny anomalies (km/s), x running fastest.
struct dv_volume {
    float x1 = 0.0f, dx = 0.0f, y1 = 0.0f, dy = 0.0f, z1 = 0.0f, dz = 0.0f;
    int nx = 0, ny = 0, nz = 0;
    std::vector<float> dv;  // nx*ny*nz values, x fastest, then y, then z
    float& at(int ix, int iy, int iz) {  // 0-based
        return dv[(static_cast<std::size_t>(iz) * ny + iy) * nx + ix];
    }
    float at(int ix, int iy, int iz) const { return dv[(static_cast<std::size_t>(iz) * ny + iy) * nx + ix]; }
};

// Writes a phase's model file whole (through a temporary name); the second
// form leaves it to the outputs of the run, which put it in place together.
void write_3d_mod_v(const std::string& path, const dv_volume& v);
void write_3d_mod_v(output_set& outputs, const std::string& path, const dv_volume& v);
// Writes the form of a phase without rays: three records of three integer
// zeros, which the reader takes as no model.
void write_3d_mod_v_absent(const std::string& path);
void write_3d_mod_v_absent(output_set& outputs, const std::string& path);

// Anomaly (km/s) of phase ips at the local-frame point (xxx, yyy, zzz):
// 0 without a model, outside the grid and on its outer faces.
float anom_3d_xyz_lin_v(float xxx, float yyy, float zzz, int ips);
// anom_3d_xyz_lin_v at the n points (x[k], y[k], z[k]) into dv[k]: the same
// values, several points interpolated side by side.
void anom_3d_many(const float* x, const float* y, const float* z, int n, int ips, float* dv);
