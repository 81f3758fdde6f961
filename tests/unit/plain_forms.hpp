// The straightforward forms of the reference-model and 3-D-model evaluators,
// with their forward scans over depth intervals and cells written out, for
// tests that the library's direct lookups give the same values bit for bit.
#pragma once

#include "models/model3d.hpp"
#include "models/refmod.hpp"
#include "models/node_model.hpp"

#include <cmath>

// Depths at or beyond either end of the table take the end node's velocity; between nodes the
// value runs linearly. With nodes at 0 and 10 holding 5 and 6, z = 4 gives 5 + 4 * (1 / 10) = 5.4.
inline float plain_vrefmod(float z, int ips) {
    const refmod_t& r = refmod;
    if (z <= r.zref(1)) return r.vref(1, ips);
    if (z >= r.zref(r.nrefmod)) return r.vref(r.nrefmod, ips);
    for (int i = 1; i <= r.nrefmod - 1; ++i) {
        // Zero or negative when z lies between the two depths or on one of them; a depth on a
        // shared node goes to the earlier interval.
        if ((z - r.zref(i)) * (z - r.zref(i + 1)) <= 0.0f)
            return r.vref(i, ips) +
                   (z - r.zref(i)) * ((r.vref(i + 1, ips) - r.vref(i, ips)) / (r.zref(i + 1) - r.zref(i)));
    }
    // A NaN depth fails every comparison above and ends here.
    return -900.0f;
}

inline float plain_anom_3d(float xxx, float yyy, float zzz, int ips) {
    const mod_3d_t& m = mod_3d;
    if (m.nxx == 0) return 0.0f;
    float xx2 = m.xx1 + static_cast<float>(m.nxx - 1) * m.dxx;
    float yy2 = m.yy1 + static_cast<float>(m.nyy - 1) * m.dyy;
    float zz2 = m.zz1 + static_cast<float>(m.nzz - 1) * m.dzz;
    // A zero product counts as outside, so a point exactly on an outer face of the grid gets no
    // anomaly.
    if ((xxx - m.xx1) * (xxx - xx2) >= 0.0f || (yyy - m.yy1) * (yyy - yy2) >= 0.0f ||
        (zzz - m.zz1) * (zzz - zz2) >= 0.0f)
        return 0.0f;
    int ix = 0, iy = 0, iz = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    // The break leaves x1 and x2 at the borders of the cell found, for the interpolation below;
    // the y and z scans do the same.
    for (int i = 1; i <= m.nxx; ++i) {
        x1 = m.xx1 + static_cast<float>(i - 1) * m.dxx;
        x2 = m.xx1 + static_cast<float>(i) * m.dxx;
        if ((xxx - x1) * (xxx - x2) <= 0.0f) { ix = i; break; }
    }
    for (int i = 1; i <= m.nyy; ++i) {
        y1 = m.yy1 + static_cast<float>(i - 1) * m.dyy;
        y2 = m.yy1 + static_cast<float>(i) * m.dyy;
        if ((yyy - y1) * (yyy - y2) <= 0.0f) { iy = i; break; }
    }
    for (int i = 1; i <= m.nzz; ++i) {
        z1 = m.zz1 + static_cast<float>(i - 1) * m.dzz;
        z2 = m.zz1 + static_cast<float>(i) * m.dzz;
        if ((zzz - z1) * (zzz - z2) <= 0.0f) { iz = i; break; }
    }
    if (ix == 0 || iy == 0 || iz == 0) return -999.0f;
    float a[2][2];
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
            float c0 = m.dv_3d(ips, ix, iy + j, iz + k), c1 = m.dv_3d(ips, ix + 1, iy + j, iz + k);
            // Interpolation goes along x, then z, then y; another order could round differently
            // and break a bit-for-bit comparison.
            a[j][k] = c0 + (xxx - x1) * ((c0 - c1) / (x1 - x2));
        }
    float b[2];
    for (int j = 0; j < 2; ++j) b[j] = a[j][0] + (zzz - z1) * ((a[j][0] - a[j][1]) / (z1 - z2));
    return b[0] + (yyy - y1) * ((b[0] - b[1]) / (y1 - y2));
}

// The distance weight of a node-model level as the rule reads: every
// parameter node of the level in file order.
inline bool plain_level_distance_weight(const grid_t& g, int L, float xp, float yp, float zcur, float smaxx,
                                        float& w) {
    w = 0.0f;
    // Written as a negation so that a NaN radius is refused too.
    if (!(smaxx > 0.0f)) return false;
    const float dy = g.ylev[L] - yp;
    float smin = 9999999.0f;
    bool near = false;
    for (size_t k = 0; k < g.n_pop[L].size() && !near; ++k) {
        if (g.n_pop[L][k] == 0) continue;
        const float ddx = g.xtop[L][k] - xp, ddz = g.ztop[L][k] - zcur;
        const float s = std::sqrt(ddx * ddx + dy * dy + ddz * ddz);
        if (s < smin) smin = s;
        if (s < smaxx) near = true;
    }
    if (near) {
        w = 1.0f;
    } else if (smin <= 2.0f * smaxx) {
        // Falls linearly from 1 at smaxx to 0 at twice smaxx: smaxx 10 and smin 15 give (20 - 15)
        // / 10 = 0.5.
        w = (2.0f * smaxx - smin) / smaxx;
    } else {
        return false;
    }
    return true;
}
