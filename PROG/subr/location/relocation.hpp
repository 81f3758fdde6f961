// Relocation of one event in the current three-dimensional model: a
// Gauss-Newton search in x, y, z and origin time.  Each step traces every
// pick with the bending tracer, linearises the times about the trial point
// (slowness times the direction of the ray's first segment, and 1 for the
// origin time) and solves the small system with LSQR; a step longer than
// stepmax is scaled down, a step that does not lower the mean absolute
// residual is halved from the best point, and the search ends when a step
// is not longer than stepmin.
#pragma once

#include <cstddef>
#include <vector>

// Stations in the local frame: x, y and frame z (km), numbered from 1.
struct reloc_stations {
    std::vector<float> x, y, z;
};

// The picks of one event and the results of its relocation.  Buffers keep
// their capacity from event to event.
struct reloc_event {
    // input
    std::vector<int> ips, ist;    // phase (1 P, 2 S) and station of each pick
    std::vector<float> tobkr;     // corrected observed times (s)
    std::vector<float> trfkr;     // computed times of the input file (s)
    // results at the best point
    float xbest = 0, ybest = 0, zbest = 0;  // local frame, frame z (km)
    float dbest = 0;                        // mean absolute residual (s)
    float zlast = 0;                        // depth of the last trial point (km)
    int steps = 0;                          // trial points evaluated
    std::vector<float> tob_best, trf_best;  // observed and computed times (s)
    std::vector<int> ray_start;             // first node of each pick's ray in ray_xyz (size picks + 1)
    std::vector<float> ray_xyz;             // ray nodes x, y, z, source first (km)
    int nodes(std::size_t k) const { return (ray_start[k + 1] - ray_start[k]); }
    const float* node(std::size_t k, int i) const {
        return &ray_xyz[3 * (static_cast<std::size_t>(ray_start[k]) + static_cast<std::size_t>(i))];
    }
};

// Relocates the event from the start point (xzt, yzt, zzt).  The picks must
// number at least one; the station numbers must lie in the list.
void relocate_event(const reloc_stations& st, float xzt, float yzt, float zzt, reloc_event& ev);
