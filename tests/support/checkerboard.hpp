// Test support: a 3-D checkerboard test model in a work tree and its value
// computed independently of the library, for the drawings of the synthetic
// model.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "work_tree.hpp"

// Cells of `cell` km with no gap along x and y from -60 to 60 km and along
// depth from 0 to 40 km; P +amp_p, S amp_s percent at the first cell.
struct checkerboard {
    float cell = 20.0f;
    float amp_p = 5.0f, amp_s = -4.0f;
    float x1 = -60.0f, x2 = 60.0f, z1 = 0.0f, z2 = 40.0f;
    // Reference model of the test: linear P velocity from 5 km/s at 0 km,
    // gradient 0.02 1/s, Vp/Vs 1.75 (ref_syn.dat from -10 to 200 km).
    float v0 = 5.0f, grad = 0.02f, vpvs = 1.75f;

    std::string anomaly_text() const {
        char b[400];
        std::snprintf(b, sizeof b,
                      " 1   checkerboard\n cells of %g km\n %g\n %g %g %g 0\n %g %g %g 0\n %g %g %g 0\n"
                      " %g\n %g %g %g 0\n %g %g %g 0\n %g %g %g 0\n",
                      double(cell), double(amp_p), double(x1), double(x2), double(cell), double(x1), double(x2),
                      double(cell), double(z1), double(z2), double(cell), double(amp_s), double(x1), double(x2),
                      double(cell), double(x1), double(x2), double(cell), double(z1), double(z2), double(cell));
        return b;
    }
    std::string ref_syn_text() const {
        char b[200];
        std::snprintf(b, sizeof b, "%g\n-10 %g 0\n200 %g 0\n", double(vpvs), double(v0 - 10.0f * grad),
                      double(v0 + 200.0f * grad));
        return b;
    }
    void lay_out(const work_tree& t, const std::string& mdir) const {
        t.write(mdir + "anomaly.dat", anomaly_text());
        t.write(mdir + "ref_syn.dat", ref_syn_text());
    }
    // Distance (km) of a coordinate from the nearest cell border, for
    // skipping points where float rounding may decide the cell.
    double border_distance(double u, double lo) const {
        const double r = std::fmod(u - lo, double(cell));
        return std::fmin(std::fabs(r), std::fabs(cell - r));
    }
    bool near_border(double x, double y, double z) const {
        constexpr double margin = 1e-3;  // km
        return border_distance(x, x1) < margin || border_distance(y, x1) < margin || border_distance(z, z1) < margin;
    }
    // Percent anomaly at (x, y, depth z) (km); 0 outside the board.
    double value(double x, double y, double z, int ips) const {
        if (x < x1 || x > x2 || y < x1 || y > x2 || z < z1 || z > z2) return 0.0;
        const int ix = static_cast<int>(std::floor((x - x1) / cell)), iy = static_cast<int>(std::floor((y - x1) / cell)),
                  iz = static_cast<int>(std::floor((z - z1) / cell));
        const double a = ips == 1 ? amp_p : amp_s;
        return (ix + iy + iz + 3) % 2 == 0 ? a : -a;  // (-1)^(ix+iy+iz) of cells counted from 1
    }
    double vref(double z, int ips) const { return (v0 + grad * z) / (ips == 1 ? 1.0 : vpvs); }
};
