/*
 * Searches for the source position and origin-time shift that lower an event's mean absolute
 * residual. Each pass traces all picks from the trial point, held in per-thread work buffers, and
 * fills one row of the step system per pick. A better point is swapped into the event and yields a
 * new step; a worse one only halves the last step. Either way the next trial starts from the best
 * point and is brought within the depth limits.
 */
#include "location/relocation.hpp"

#include <cmath>
#include <span>

#include "rays/bending.hpp"
#include "geometry/frame.hpp"
#include "inversion/lsqr.hpp"
#include "io/params.hpp"
#include "geometry/topo.hpp"
#include "models/velocity.hpp"

namespace {
// Work state of the event in hand: the trial point's times and rays, and
// the step system.
struct trial_state {
    std::vector<float> tob_cur, trf_cur;
    std::vector<int> ray_start;
    std::vector<float> ray_xyz;
    std::vector<float> aaa, bbb;
    std::vector<int> ncolrow, ncol;
};
// Each thread has its own copy, since events are relocated on several cores at once. Buffers are
// refilled or cleared before they are read, so only their capacity carries over.
thread_local trial_state trial;
}  // namespace

void relocate_event(const reloc_stations& st, float xzt, float yzt, float zzt, reloc_event& ev) {
    const size_t n = ev.ips.size();
    const int key_flat1 = general.key_flat1;
    trial_state& tr = trial;
    tr.tob_cur = ev.tobkr;
    tr.trf_cur = ev.trfkr;
    ev.tob_best = ev.tobkr;
    ev.trf_best = ev.trfkr;
    tr.aaa.resize(4 * n);
    tr.bbb.resize(n);
    tr.ncol.assign(n, 4);
    tr.ncolrow.resize(4 * n);
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) tr.ncolrow[4 * k + static_cast<size_t>(c)] = c + 1;

    float xcur = xzt, ycur = yzt, zcur = zzt;
    ev.xbest = xzt, ev.ybest = yzt, ev.zbest = zzt;
    ev.dbest = 9999999.0f;
    float dxcur = 0, dycur = 0, dzcur = 0, dtcur = 0;
    int itstep = 0;
    while (true) {
        ++itstep;
        const float vp = velocity(xcur, ycur, zcur, 1);
        const float vs = velocity(xcur, ycur, zcur, 2);
        float sum = 0.0f;
        tr.ray_start.clear();
        tr.ray_xyz.clear();
        for (size_t k = 0; k < n; ++k) {
            const int ips = ev.ips[k];
            const size_t is = static_cast<size_t>(ev.ist[k] - 1);
            const float s0 = ips == 1 ? 1.0f / vp : 1.0f / vs;
            float tout;
            trace_bending(xcur, ycur, zcur, st.x[is], st.y[is], st.z[is], ips, tout);
            // Offsets count nodes, not floats: rays of 10 and 14 nodes start at 0 and 10, and the
            // closing entry after the loop, 24, gives nodes() the length of the last ray.
            tr.ray_start.push_back(static_cast<int>(tr.ray_xyz.size() / 3));
            for (int i = 1; i <= ray.nodes; ++i) {
                tr.ray_xyz.push_back(ray.xray(i));
                tr.ray_xyz.push_back(ray.yray(i));
                tr.ray_xyz.push_back(ray.zray(i));
            }
            tr.trf_cur[k] = tout;
            const float x1 = ray.xray(1), y1 = ray.yray(1), z1 = ray.zray(1);
            const float x2 = ray.xray(2), y2 = ray.yray(2), z2 = ray.zray(2);
            const float hor = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
            const float tot = std::sqrt(hor * hor + (z2 - z1) * (z2 - z1));
            // A first segment without horizontal extent has no azimuth: its
            // horizontal derivatives are zero.
            const float cosbe = hor > 0.0f ? (x2 - x1) / hor : 0.0f;
            const float sinbe = hor > 0.0f ? (y2 - y1) / hor : 0.0f;
            const float cosal = tot > 0.0f ? (z2 - z1) / tot : 0.0f;
            const float sinal = tot > 0.0f ? hor / tot : 0.0f;
            // Moving the source along its ray shortens the time, so the first three entries are
            // negated derivatives of tout, and the solution is subtracted when the step is formed.
            // A ray leaving straight along +z gives 0, 0, s0, 1.
            float* row = &tr.aaa[4 * k];
            row[0] = cosbe * sinal * s0;
            row[1] = sinbe * sinal * s0;
            row[2] = cosal * s0;
            row[3] = 1.0f;
            tr.bbb[k] = tr.tob_cur[k] - tout;
            sum += std::fabs(tr.tob_cur[k] - tout);
        }
        tr.ray_start.push_back(static_cast<int>(tr.ray_xyz.size() / 3));
        const float dcur = sum / static_cast<float>(n);

        if (itstep == 1 || dcur < ev.dbest) {
            ev.xbest = xcur, ev.ybest = ycur, ev.zbest = zcur;
            // The swaps avoid copying but leave superseded values in the trial buffers; tob_cur is
            // rebuilt from tob_best below, the others in the next pass.
            ev.tob_best.swap(tr.tob_cur);
            ev.trf_best.swap(tr.trf_cur);
            ev.ray_start.swap(tr.ray_start);
            ev.ray_xyz.swap(tr.ray_xyz);
            ev.dbest = dcur;
            float x[4] = {0, 0, 0, 0}, v[4], w[4];
            pstomo(static_cast<int>(n), 4, std::span<float>(x, 4), std::span<float>(tr.bbb), std::span<float>(v, 4),
                   std::span<float>(w, 4), invers.iter_lsqr, static_cast<int>(4 * n), tr.aaa, tr.ncolrow, tr.ncol);
            const float l0 = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            // The time shift shrinks with the position: a solution 20 km long with stepmax 5
            // scales all four parts by 0.25.
            const float scale = l0 > locate.stepmax ? locate.stepmax / l0 : 1.0f;
            dxcur = -x[0] * scale;
            dycur = -x[1] * scale;
            dzcur = -x[2] * scale;
            dtcur = -x[3] * scale;
        } else {
            dxcur /= 2.0f, dycur /= 2.0f, dzcur /= 2.0f, dtcur /= 2.0f;
            const float l = std::sqrt(dxcur * dxcur + dycur * dycur + dzcur * dzcur);
            if (l <= locate.stepmin) break;
        }
        xcur = ev.xbest + dxcur;
        ycur = ev.ybest + dycur;
        zcur = ev.zbest + dzcur;
        for (size_t k = 0; k < n; ++k) tr.tob_cur[k] = ev.tob_best[k] + dtcur;
        const float l = std::sqrt(dxcur * dxcur + dycur * dycur + dzcur * dzcur);
        float fi, tet, h;
        decsf(xcur, ycur, 0.0f, center.fi0, center.tet0, fi, tet, h);
        float depth = sph_flat(key_flat1, xcur, ycur, zcur);
        const float hl = h_lim(fi, tet);
        // The limits are depths, so the point is compared as a depth and turned back into frame z
        // only when moved.
        if (depth <= hl) {
            depth = hl;
            zcur = flat_sph(key_flat1, xcur, ycur, depth);
        }
        const float zl = z_lim(fi, tet);
        if (depth >= zl) {
            depth = zl;
            zcur = flat_sph(key_flat1, xcur, ycur, depth);
        }
        // Here l is the step length before the depth limits acted. A step this short ends the
        // search without a trace, so zlast can belong to a point not counted in steps.
        if (!(l > locate.stepmin)) break;
    }
    ev.zlast = sph_flat(key_flat1, xcur, ycur, zcur);
    ev.steps = itstep;
}
