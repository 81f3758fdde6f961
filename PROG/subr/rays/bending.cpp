// Bending ray tracer after the pseudo-bending idea: the straight ray is bent
// as a whole in its vertical plane by a parabola of fixed amplitude while the
// time drops, then cut into 1, 2, ..., npart_max pieces of equal length, each
// bent vertically and horizontally by parabolic displacements of growing
// amplitude; only strictly shorter times are kept.  The order of stages,
// pieces, directions and signs is fixed, so a ray depends only on its inputs.
#include "rays/bending.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "models/velocity.hpp"

thread_local ray_t ray;
thread_local ray_bending_t ray_bending;

namespace {

constexpr float bend_zero = 0.000001f;     // km: amplitudes below this displace nothing
constexpr float vertical_chord = 0.0001f;  // km: neighbours closer horizontally lie on a vertical
constexpr float nearest_start = 9999.0f;   // km: starting minimum of the nearest-node search
constexpr float no_time = std::numeric_limits<float>::infinity();  // an undefined bend: never accepted

// Work state that follows from the records and is kept to avoid recomputing
// it: the arc lengths of the nodes of `ray` (valid until `ray` changes), the
// length and time of each segment of `ray` and of the best ray (segment i
// joins nodes i and i+1), and the bending geometry of the current piece
// (valid until the next piece).  A segment's length and time are those
// chain_time computes from the same two nodes, so sums of them in node order
// reproduce its results bit for bit.
struct tracer_cache {
    float sray[nray_max];  // arc length of each node of `ray` (km)
    int sray_upto = 0;     // leading nodes whose arc length is known
    float seg_len[nray_max], seg_time[nray_max];  // segments of `ray` (km, s)
    bool seg_valid = false;
    float best_len[nray_max], best_time[nray_max];  // segments of the best ray (km, s)
    bool best_seg_valid = false;
    // `ray` holds the best ray's nodes and segments except, once pieces were
    // accepted, nodes best_lo to best_hi - 1 (0-based) of the best ray.
    bool ray_is_best = false;
    int best_lo = 0, best_hi = 0;
    // Parabola factor 1 - s^2/h^2 of each piece node, and the directions.
    float shape[nray_max];
    bool shape_valid = false;
    float sina[nray_max], cosa[nray_max], cosb[nray_max], sinb[nray_max];
    bool z_geom_valid = false;
    bool z_undefined = false;  // an inner node with coincident neighbours
    float hor_cosb = 0.0f, hor_sinb = 0.0f;
    bool hor_geom_valid = false;
    bool hor_undefined = false;  // piece ends on one vertical
    // Displaced piece nodes of the last trial, and its segments (km, s).
    float px[nray_max], py[nray_max], pz[nray_max];
    float trial_len[nray_max], trial_time[nray_max];
    // Segment midpoints of the trial (km) and their velocities (km/s).
    float mid_x[nray_max], mid_y[nray_max], mid_z[nray_max], mid_v[nray_max];
};
thread_local tracer_cache cache;

// Length (km) and time (s) of the segment from node a to node b: the
// length over the velocity at the midpoint.
inline float segment_time(float xa, float ya, float za, float xb, float yb, float zb, int ips, float& ds) {
    const float dx = xb - xa;
    const float dy = yb - ya;
    const float dz = zb - za;
    ds = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float v = velocity((xa + xb) / 2.0f, (ya + yb) / 2.0f, (za + zb) / 2.0f, ips);
    return ds / v;
}

// Time of the chain of n nodes (0-based arrays): the sum in node order of
// its segment times, which go with the lengths to len and tseg.
float chain_time(const float* x, const float* y, const float* z, int n, int ips, float* len, float* tseg) {
    float t = 0.0f;
    for (int k = 0; k + 1 < n; ++k) {
        tseg[k] = segment_time(x[k], y[k], z[k], x[k + 1], y[k + 1], z[k + 1], ips, len[k]);
        t = t + tseg[k];
    }
    return t;
}

void ray_changed() {
    cache.sray_upto = 0;
    cache.seg_valid = false;
    cache.ray_is_best = false;
}

// Arc lengths are running sums in node order: those of the leading nodes
// that are known stay, the rest follow from the segment lengths when known.
void fill_sray() {
    const int n = ray.nodes;
    if (cache.sray_upto >= n) return;
    const float* x = ray.xray.v;
    const float* y = ray.yray.v;
    const float* z = ray.zray.v;
    float* s = cache.sray;
    if (cache.sray_upto < 1) s[0] = 0.0f;
    const int from = cache.sray_upto < 1 ? 0 : cache.sray_upto - 1;
    if (cache.seg_valid) {
        for (int i = from; i + 1 < n; ++i) s[i + 1] = s[i] + cache.seg_len[i];
    } else {
        for (int i = from; i + 1 < n; ++i) {
            const float dx = x[i + 1] - x[i];
            const float dy = y[i + 1] - y[i];
            const float dz = z[i + 1] - z[i];
            s[i + 1] = s[i] + std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    cache.sray_upto = n;
}

// The node (0-based) whose arc length is nearest to target, a tie going to
// the later node: the running minimum from 9999 km, replaced when not
// greater.  The arc lengths never decrease, so |s - target| falls and then
// rises along the ray: the last node where it is smallest lies at the first
// node at or beyond the target, or just before it, or after it on a run of
// equal distances.
int nearest_node(float target) {
    const float* s = cache.sray;
    const int n = ray.nodes;
    int lo = 0, hi = n;  // first index with s >= target
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (s[mid] < target) lo = mid + 1;
        else hi = mid;
    }
    int best = -1;
    float dmin = nearest_start;
    for (int i = (lo > 0 ? lo - 1 : 0); i < n; ++i) {
        const float d = std::abs(s[i] - target);
        if (d <= dmin) {
            dmin = d;
            best = i;
        } else if (i >= lo) {
            break;  // distances only grow from here
        }
    }
    return best < 0 ? 0 : best;
}

void cut_piece(float part1, float part2) {
    fill_sray();
    const float total = cache.sray[ray.nodes - 1];
    const float sa = part1 * total;
    const float sb = part2 * total;
    const int na = nearest_node(sa);
    const int nb = nearest_node(sb);
    ray_bending_t& b = ray_bending;
    b.nrpart = nb - na + 1;
    if (b.nrpart < 0) b.nrpart = 0;
    for (int k = 0; k < b.nrpart; ++k) {
        b.xpart.v[k] = ray.xray.v[na + k];
        b.ypart.v[k] = ray.yray.v[na + k];
        b.zpart.v[k] = ray.zray.v[na + k];
        b.spart.v[k] = cache.sray[na + k];
        b.kod_part.v[k] = na + k + 1;
    }
    cache.shape_valid = false;
    cache.z_geom_valid = false;
    cache.hor_geom_valid = false;
}

// The parabola factor 1 - s^2/h^2 of the inner piece nodes, s the arc
// distance from the middle of the piece (h is half the piece's length, summed
// from the node steps).  Only used once the bend's direction is known to be
// defined, which rules out a piece of no length.
void piece_shape() {
    const ray_bending_t& b = ray_bending;
    const int n = b.nrpart;
    if (!cache.shape_valid) {
        float hsum = 0.0f;
        for (int k = 1; k < n; ++k) hsum = hsum + (b.spart.v[k] - b.spart.v[k - 1]);
        const float h = hsum / 2.0f;
        float s = -h;
        for (int k = 1; k + 1 < n; ++k) {
            s = s + (b.spart.v[k] - b.spart.v[k - 1]);
            cache.shape[k] = 1.0f - s * s / (h * h);
        }
        cache.shape_valid = true;
    }
}

void z_geometry() {
    if (cache.z_geom_valid) return;
    const ray_bending_t& b = ray_bending;
    cache.z_undefined = false;
    for (int k = 1; k + 1 < b.nrpart; ++k) {
        const float x1 = b.xpart.v[k - 1], y1 = b.ypart.v[k - 1], z1 = b.zpart.v[k - 1];
        const float x3 = b.xpart.v[k + 1], y3 = b.ypart.v[k + 1], z3 = b.zpart.v[k + 1];
        const float dh = std::sqrt((x3 - x1) * (x3 - x1) + (y3 - y1) * (y3 - y1));
        const float dist = std::sqrt(dh * dh + (z3 - z1) * (z3 - z1));
        if (!(dist > 0.0f)) {
            cache.z_undefined = true;
            break;
        }
        cache.cosa[k] = dh / dist;
        if (dh < vertical_chord) {
            cache.cosb[k] = 1.0f;
            cache.sinb[k] = 0.0f;
            cache.sina[k] = 1.0f;
        } else {
            cache.cosb[k] = (x3 - x1) / dh;
            cache.sinb[k] = (y3 - y1) / dh;
            cache.sina[k] = (z3 - z1) / dist;
        }
    }
    cache.z_geom_valid = true;
}

void hor_geometry() {
    if (cache.hor_geom_valid) return;
    const ray_bending_t& b = ray_bending;
    const int n = b.nrpart;
    // Without inner nodes nothing moves, whatever the direction.
    cache.hor_undefined = n >= 3;
    if (n >= 3) {
        const float xa = b.xpart.v[0], ya = b.ypart.v[0];
        const float xb = b.xpart.v[n - 1], yb = b.ypart.v[n - 1];
        const float dh = std::sqrt((xa - xb) * (xa - xb) + (ya - yb) * (ya - yb));
        if (dh > 0.0f) {
            cache.hor_cosb = (xa - xb) / dh;
            cache.hor_sinb = (ya - yb) / dh;
            cache.hor_undefined = false;
        }
    }
    cache.hor_geom_valid = true;
}

// Time of the piece with its inner nodes displaced by disp(k, dx, dy, dz)
// (the end nodes stay): the displacements go to dxray, dyray, dzray, the
// displaced nodes to px, py, pz and the segments to trial_len, trial_time.
// The same arithmetic as chain_time, with the square roots in a loop of
// their own and the velocities of all midpoints in one call, so that they
// overlap instead of waiting on each other.
template <class Disp>
float displaced_time(int ips, Disp disp) {
    ray_bending_t& b = ray_bending;
    const int n = b.nrpart;
    float* px = cache.px;
    float* py = cache.py;
    float* pz = cache.pz;
    for (int k = 0; k < n; ++k) {
        float dx = 0.0f, dy = 0.0f, dz = 0.0f;
        if (k > 0 && k + 1 < n) disp(k, dx, dy, dz);
        b.dxray.v[k] = dx;
        b.dyray.v[k] = dy;
        b.dzray.v[k] = dz;
        px[k] = b.xpart.v[k] + dx;
        py[k] = b.ypart.v[k] + dy;
        pz[k] = b.zpart.v[k] + dz;
    }
    // Lengths first, in a loop of independent square roots; then the
    // velocities and the sum in node order.
    float* len = cache.trial_len;
    for (int k = 0; k + 1 < n; ++k) {
        const float ex = px[k + 1] - px[k];
        const float ey = py[k + 1] - py[k];
        const float ez = pz[k + 1] - pz[k];
        len[k] = std::sqrt(ex * ex + ey * ey + ez * ez);
    }
    // Midpoints, their velocities in one pass, then the sum in node order.
    float* mx = cache.mid_x;
    float* my = cache.mid_y;
    float* mz = cache.mid_z;
    for (int k = 0; k + 1 < n; ++k) {
        mx[k] = (px[k] + px[k + 1]) / 2.0f;
        my[k] = (py[k] + py[k + 1]) / 2.0f;
        mz[k] = (pz[k] + pz[k + 1]) / 2.0f;
    }
    float* v = cache.mid_v;
    if (n >= 2) velocities(mx, my, mz, n - 1, ips, v);
    float t = 0.0f;
    for (int k = 0; k + 1 < n; ++k) {
        cache.trial_time[k] = len[k] / v[k];
        t = t + cache.trial_time[k];
    }
    return t;
}

void no_displacement(int, float&, float&, float&) {}

void clear_displacements() {
    ray_bending_t& b = ray_bending;
    const size_t bytes = sizeof(float) * static_cast<size_t>(b.nrpart);
    std::memset(b.dxray.v, 0, bytes);
    std::memset(b.dyray.v, 0, bytes);
    std::memset(b.dzray.v, 0, bytes);
}

// Time of the current piece as it lies on `ray`: the sum in node order of
// its known segment times, else the time with zero displacements.  Both
// agree bit for bit: a node plus a zero displacement is the node, except a
// -0 coordinate, which turns +0; only the source node can hold one (a
// straight ray's other nodes and every bent node are sums that are not -0),
// and next to a node that is not -0 the sign changes no difference and no
// midpoint.
float unbent_time(int ips) {
    ray_bending_t& b = ray_bending;
    const int n = b.nrpart;
    if (!cache.seg_valid) return displaced_time(ips, no_displacement);
    clear_displacements();
    if (n < 2) return 0.0f;
    const float* tseg = cache.seg_time + (b.kod_part.v[0] - 1);
    float t = 0.0f;
    for (int k = 0; k + 1 < n; ++k) t = t + tseg[k];
    return t;
}

// `ray` takes the best ray.  When it holds it already but for the nodes of
// accepted pieces, only those nodes and their segments are copied, and the
// arc lengths up to the first of them stay (segments before it are the same).
void copy_best_to_ray() {
    const ray_bending_t& b = ray_bending;
    if (cache.ray_is_best && cache.seg_valid && cache.best_seg_valid && ray.nodes == b.nrmin) {
        const int lo = cache.best_lo, hi = cache.best_hi;
        if (lo < hi) {
            const size_t bytes = sizeof(float) * static_cast<size_t>(hi - lo);
            std::memcpy(ray.xray.v + lo, b.xrmin.v + lo, bytes);
            std::memcpy(ray.yray.v + lo, b.yrmin.v + lo, bytes);
            std::memcpy(ray.zray.v + lo, b.zrmin.v + lo, bytes);
            if (hi - lo >= 2) {
                const size_t seg_bytes = bytes - sizeof(float);
                std::memcpy(cache.seg_len + lo, cache.best_len + lo, seg_bytes);
                std::memcpy(cache.seg_time + lo, cache.best_time + lo, seg_bytes);
            }
            if (cache.sray_upto > lo + 1) cache.sray_upto = lo + 1;
        }
        cache.best_lo = cache.best_hi = 0;
        return;
    }
    const size_t bytes = sizeof(float) * static_cast<size_t>(b.nrmin);
    ray.nodes = b.nrmin;
    std::memcpy(ray.xray.v, b.xrmin.v, bytes);
    std::memcpy(ray.yray.v, b.yrmin.v, bytes);
    std::memcpy(ray.zray.v, b.zrmin.v, bytes);
    ray_changed();
    if (cache.best_seg_valid && b.nrmin >= 2) {
        const size_t seg_bytes = sizeof(float) * static_cast<size_t>(b.nrmin - 1);
        std::memcpy(cache.seg_len, cache.best_len, seg_bytes);
        std::memcpy(cache.seg_time, cache.best_time, seg_bytes);
        cache.seg_valid = true;
    }
    cache.ray_is_best = true;
    cache.best_lo = cache.best_hi = 0;
}

void copy_ray_to_best() {
    ray_bending_t& b = ray_bending;
    const size_t bytes = sizeof(float) * static_cast<size_t>(ray.nodes);
    b.nrmin = ray.nodes;
    std::memcpy(b.xrmin.v, ray.xray.v, bytes);
    std::memcpy(b.yrmin.v, ray.yray.v, bytes);
    std::memcpy(b.zrmin.v, ray.zray.v, bytes);
    cache.best_seg_valid = cache.seg_valid && ray.nodes >= 2;
    if (cache.best_seg_valid) {
        const size_t seg_bytes = sizeof(float) * static_cast<size_t>(ray.nodes - 1);
        std::memcpy(cache.best_len, cache.seg_len, seg_bytes);
        std::memcpy(cache.best_time, cache.seg_time, seg_bytes);
    }
    cache.ray_is_best = true;
    cache.best_lo = cache.best_hi = 0;
}

// Time of the best ray: its segment times summed in node order, which is
// chain_time of its nodes bit for bit (each segment time was computed from
// the very nodes the best ray holds).
float best_ray_time(int ips) {
    const ray_bending_t& b = ray_bending;
    if (!cache.best_seg_valid)
        return chain_time(b.xrmin.v, b.yrmin.v, b.zrmin.v, b.nrmin, ips, cache.best_len, cache.best_time);
    float t = 0.0f;
    for (int k = 0; k + 1 < b.nrmin; ++k) t = t + cache.best_time[k];
    return t;
}

// The best ray takes the displaced piece nodes of the last trial (the
// piece's nodes plus the displacements) and its segments.
void accept_piece() {
    ray_bending_t& b = ray_bending;
    if (b.nrpart < 1) return;
    const int first = b.kod_part.v[0] - 1;
    const size_t bytes = sizeof(float) * static_cast<size_t>(b.nrpart);
    std::memcpy(b.xrmin.v + first, cache.px, bytes);
    std::memcpy(b.yrmin.v + first, cache.py, bytes);
    std::memcpy(b.zrmin.v + first, cache.pz, bytes);
    const int last = first + b.nrpart;
    if (cache.best_lo == cache.best_hi) {
        cache.best_lo = first;
        cache.best_hi = last;
    } else {
        cache.best_lo = std::min(cache.best_lo, first);
        cache.best_hi = std::max(cache.best_hi, last);
    }
    if (b.nrpart >= 2) {
        const size_t seg_bytes = bytes - sizeof(float);
        std::memcpy(cache.best_len + first, cache.trial_len, seg_bytes);
        std::memcpy(cache.best_time + first, cache.trial_time, seg_bytes);
    }
}

// Stage 2 bending of the current piece in one direction: sign s1 first,
// then s2 when s1 brought nothing; amplitudes ind * A with A = sign * step,
// each applied to the piece as it was when the sign began.  When an
// amplitude was accepted the piece then follows the bent ray.
template <class Bend>
void bend_piece(Bend bend, int ips, float s1, float s2, float step, float& tmin, float part1, float part2) {
    for (float sign : {s1, s2}) {
        const float a = sign * step;
        bool accepted = false;
        for (int ind = 1;; ++ind) {
            float t;
            bend(ips, static_cast<float>(ind) * a, t);
            if (!(t < tmin)) break;
            tmin = t;
            accept_piece();
            accepted = true;
        }
        if (accepted) {
            copy_best_to_ray();
            cut_piece(part1, part2);
            return;
        }
    }
}

// Nodes of the straight line from the source to the station into x, y, z
// (0-based), at most locate.ds_ini apart; returns their number.
int straight_nodes(float xzt, float yzt, float zzt, float xst, float yst, float zst, float* x, float* y, float* z) {
    const float dshor = std::sqrt((xst - xzt) * (xst - xzt) + (yst - yzt) * (yst - yzt));
    const float dsver = std::abs(zzt - zst);
    const float dstot = std::sqrt(dshor * dshor + dsver * dsver);

    // Node count: trunc(dstot/ds_cur) + 1 at most nray_max, the spacing
    // doubled until it is; the quotient is compared before its conversion.
    int nodes = 2;
    float ds = dstot;
    if (std::isfinite(dstot)) {
        float ds_cur = locate.ds_ini;
        // read_param refuses such a spacing; the doubling would never end.
        if (!(ds_cur > 0.0f)) stop_program(list_line(" ds_ini must be positive:", ds_cur));
        while (true) {
            const float q = dstot / ds_cur;
            if (q < static_cast<float>(nray_max)) {
                nodes = static_cast<int>(q) + 1;
                ds = dstot / static_cast<float>(nodes - 1);
                break;
            }
            ds_cur = ds_cur * 2.0f;
        }
        if (nodes == 1) {
            nodes = 2;
            ds = dstot;
        }
    }

    if (dstot == 0.0f) {
        // Source and station coincide: both nodes are that point.
        for (int i = 0; i < nodes; ++i) x[i] = xzt, y[i] = yzt, z[i] = zzt;
    } else {
        for (int i = 0; i < nodes; ++i) {
            const float s = static_cast<float>(i) * ds;
            x[i] = xzt + (xst - xzt) * s / dstot;
            y[i] = yzt + (yst - yzt) * s / dstot;
            z[i] = zzt + (zst - zzt) * s / dstot;
        }
    }
    return nodes;
}
}  // namespace

void straight_line(float xzt, float yzt, float zzt, float xst, float yst, float zst, int ips, float& tout) {
    float* x = ray.xray.v;
    float* y = ray.yray.v;
    float* z = ray.zray.v;
    const int nodes = straight_nodes(xzt, yzt, zzt, xst, yst, zst, x, y, z);
    ray.nodes = nodes;
    ray_changed();
    tout = chain_time(x, y, z, nodes, ips, cache.seg_len, cache.seg_time);
    cache.seg_valid = true;
}

void trace_straight_path(float xzt, float yzt, float zzt, float xst, float yst, float zst, straight_path& p) {
    static thread_local float x[nray_max], y[nray_max], z[nray_max];
    const int nodes = straight_nodes(xzt, yzt, zzt, xst, yst, zst, x, y, z);
    p.segments = nodes - 1;
    for (int k = 0; k + 1 < nodes; ++k) {
        const float dx = x[k + 1] - x[k];
        const float dy = y[k + 1] - y[k];
        const float dz = z[k + 1] - z[k];
        p.len[k] = std::sqrt(dx * dx + dy * dy + dz * dz);
        p.mx[k] = (x[k] + x[k + 1]) / 2.0f;
        p.my[k] = (y[k] + y[k + 1]) / 2.0f;
        p.mz[k] = (z[k] + z[k + 1]) / 2.0f;
    }
}

float straight_path_time(const straight_path& p, int ips) {
    static thread_local float v[nray_max];
    velocities(p.mx, p.my, p.mz, p.segments, ips, v);
    float t = 0.0f;
    for (int k = 0; k < p.segments; ++k) t = t + p.len[k] / v[k];
    return t;
}

void part_ray(float part1, float part2) {
    ray_changed();  // the caller may have changed `ray`
    cut_piece(part1, part2);
}

namespace {
// Time of the current piece bent by val_bend along the directions that
// geometry() sets up: a bend below bend_zero leaves the piece as it is, and
// a piece whose directions are undefined (undefined set by geometry) gets
// no_time with no displacement kept.
template <class Geometry, class Disp>
float bent_piece_time(int ips, float val_bend, Geometry geometry, const bool& undefined, Disp disp) {
    if (!(std::abs(val_bend) >= bend_zero)) return displaced_time(ips, no_displacement);
    geometry();
    if (undefined) {
        clear_displacements();
        return no_time;
    }
    piece_shape();
    return displaced_time(ips, disp);
}
}  // namespace

void part_bending_z(int ips, float val_bend, float& tout) {
    tout = bent_piece_time(ips, val_bend, z_geometry, cache.z_undefined,
                           [val_bend](int k, float& dx, float& dy, float& dz) {
                               const float d = val_bend * cache.shape[k];
                               dx = -d * cache.sina[k] * cache.cosb[k];
                               dy = -d * cache.sina[k] * cache.sinb[k];
                               dz = d * cache.cosa[k];
                           });
}

void part_bending_hor(int ips, float val_bend, float& tout) {
    tout = bent_piece_time(ips, val_bend, hor_geometry, cache.hor_undefined,
                           [val_bend](int k, float& dx, float& dy, float&) {
                               const float d = val_bend * cache.shape[k];
                               dx = -d * cache.hor_sinb;
                               dy = d * cache.hor_cosb;
                           });
}

void trace_bending(float xzt, float yzt, float zzt, float xst, float yst, float zst, int ips, float& tout) {
    ray_bending_t& b = ray_bending;
    straight_line(xzt, yzt, zzt, xst, yst, zst, ips, tout);

    const float totdist =
        std::sqrt((xzt - xst) * (xzt - xst) + (yzt - yst) * (yzt - yst) + (zzt - zst) * (zzt - zst));
    const int npart_max = int_best(totdist / locate.ds_part_min);
    const float val_bend0 = locate.bend_min0 * static_cast<float>(npart_max);
    if (npart_max <= 0) return;

    // Stage 1: the whole ray, one amplitude, while the time drops.
    float tmin = tout;
    copy_ray_to_best();
    const float bend = locate.bend_max0 / 10.0f;
    while (true) {
        cut_piece(0.0f, 1.0f);
        float t;
        part_bending_z(ips, bend, t);
        ray.nodes = b.nrpart;
        for (int k = 0; k < b.nrpart; ++k) {
            ray.xray.v[k] = b.xpart.v[k] + b.dxray.v[k];
            ray.yray.v[k] = b.ypart.v[k] + b.dyray.v[k];
            ray.zray.v[k] = b.zpart.v[k] + b.dzray.v[k];
        }
        ray_changed();
        // A defined bend leaves its segments (those of these very nodes).
        if (t != no_time && b.nrpart >= 2) {
            const size_t seg_bytes = sizeof(float) * static_cast<size_t>(b.nrpart - 1);
            std::memcpy(cache.seg_len, cache.trial_len, seg_bytes);
            std::memcpy(cache.seg_time, cache.trial_time, seg_bytes);
            cache.seg_valid = true;
        }
        if (!(t < tmin)) break;
        tmin = t;
        copy_ray_to_best();
    }

    // Stage 2: sweeps of nparts equal pieces.
    for (int nparts = 1; nparts <= npart_max; ++nparts) {
        copy_best_to_ray();
        const float dpart = 1.0f / static_cast<float>(nparts);
        const float step = val_bend0 / static_cast<float>(nparts);
        for (int ip = 1; ip <= nparts; ++ip) {
            const float part1 = static_cast<float>(ip - 1) * dpart;
            const float part2 = static_cast<float>(ip) * dpart;
            cut_piece(part1, part2);
            float tpiece = unbent_time(ips);
            bend_piece(part_bending_z, ips, 1.0f, -1.0f, step, tpiece, part1, part2);
            bend_piece(part_bending_hor, ips, -1.0f, 1.0f, step, tpiece, part1, part2);
        }
    }

    // The time along the best ray.  Not the sum of the last sweep's piece
    // times: each piece is cut afresh from the current ray's length, so after
    // a bend changes that length a cut can move by a node, and a piece time
    // recorded before would count the segment at the cut twice or miss it.
    tout = best_ray_time(ips);
    copy_best_to_ray();
}
