// Reference travel-time table.  The sweep traces rays through shells with a
// velocity linear in the radius, in closed form per shell; the lookup
// interpolates linearly along the rays of the two levels that bracket the
// source depth and pairs their branches by the depth of their deepest points.
#include "rays/reftable.hpp"

#include <algorithm>
#include <cmath>

#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "models/refmod.hpp"
#include "io/paths.hpp"

reftable_t reftable;

namespace {

// Shell-tracing thresholds.
constexpr float zero_velocity_sq = 1e-6f;   // (km/s)^2: a shell end this slow carries no ray
constexpr float vertical_p = 1e-6f;         // s/rad: a ray parameter this small is a vertical ray
constexpr float uniform_dv = 1e-6f;         // km/s: a velocity change this small leaves a shell uniform
constexpr float centre_radius = 1e-7f;      // km: a radius this small is the centre (v/r undefined)
constexpr float straight_shell_pct = 1e-4f; // percent change of v/r across a shell that keeps a ray straight
// Angles (degrees) and radii (km) closer than this are the same: far below
// the float spacing of either, so these are exact comparisons written so
// that a rounding of the last bit does not matter.
constexpr float same_angle = 1e-9f;
constexpr float same_radius = 1e-9f;
constexpr float quarter_pi = 0.7853981f;
}  // namespace

shell_model make_shells() {
    shell_model sh;
    for (int i = 1; i <= refmod.nrefmod; ++i) {
        sh.r.push_back(earth_radius - refmod.zref(i));
        sh.v[0].push_back(refmod.vref(i, 1));
        sh.v[1].push_back(refmod.vref(i, 2));
    }
    sh.r.push_back(0.0f);
    sh.v[0].push_back(centre_velocity);
    sh.v[1].push_back(centre_velocity);
    return sh;
}

void ray_lay(float ro, float ri, float vo, float vi, float p, float& time, float& dist) {
    time = 0.0f;
    dist = 0.0f;
    if (std::fabs(vi * vo) < zero_velocity_sq) return;
    float dvdr = (vo - vi) / (ro - ri);
    float ap = p * dvdr;
    if (std::fabs(p) < vertical_p) {
        time = std::fabs(vo - vi) > uniform_dv ? (std::log(vo) - std::log(vi)) / dvdr : (ro - ri) / vi;
        return;
    }
    // Where v/r hardly changes across the shell the ray is a straight
    // segment; a ray that would turn inside such a shell takes the closed
    // form below, whose turning-point rule keeps the time finite.
    if (ri > centre_radius) {
        float diff = 100.0f * (vi / ri - vo / ro) / (vi / ri);
        float sini = p * vi / ri;
        if (diff < straight_shell_pct && sini * sini < 1.0f) {
            float cosi = std::sqrt(1.0f - sini * sini);
            float ds = std::fabs(ro - ri) / cosi;
            time = ds / ((vi + vo) / 2.0f);
            dist = ds * sini / earth_radius;
            return;
        }
    }
    float sino = ro <= centre_radius ? 1.0f : p * vo / ro;
    if (sino > 1.0f) return;
    float sini = ri <= centre_radius ? 1.0f : p * vi / ri;
    sini = std::min(sini, 1.0f);
    float ti = std::asin(sini), to = std::asin(sino);
    float gi = std::tan(ti / 2.0f), go = std::tan(to / 2.0f);
    if (ap == 0.0f) {
        time = p * (1.0f / std::tan(to) - 1.0f / std::tan(ti));
        dist = ti - to;
        return;
    }
    float ap2 = ap * ap;
    float s = std::sqrt(std::fabs(1.0f - ap2));
    float si, so;
    if (ap2 == 1.0f) {
        si = std::tan(quarter_pi + 0.5f * ap * ti);
        so = std::tan(quarter_pi + 0.5f * ap * to);
    } else if (ap2 < 1.0f) {
        float al = std::acos(-ap);
        si = -0.5f * std::log((1.0f + std::sin(al + ti)) / (1.0f - std::sin(al - ti))) / s;
        so = -0.5f * std::log((1.0f + std::sin(al + to)) / (1.0f - std::sin(al - to))) / s;
    } else {
        si = 2.0f * std::atan((1.0f - ap * gi) / s) / s;
        so = 2.0f * std::atan((1.0f - ap * go) / s) / s;
    }
    time = (std::log(go) - std::log(gi) - so + si) / dvdr;
    dist = (ti - to) - ap * (so - si);
}

namespace {
// Adds to time (s) and ep (rad) the shells a ray of parameter p crosses from
// radius r_end (velocity v_end there) down to its turning radius rmax.
void sum_shells_down(const std::vector<float>& R, const std::vector<float>& V, float r_end, float v_end, float rmax,
                     float p, float& time, float& ep) {
    const size_t nl = R.size() - 1;
    for (size_t i = 0; i < nl; ++i) {
        float rt = R[i], rb = R[i + 1], vt = V[i], vb = V[i + 1];
        if (rb >= r_end - same_radius) continue;
        if (rmax >= rt) break;
        if ((rt - r_end) * (rb - r_end) < 0.0f) rt = r_end, vt = v_end;
        if (rb == rt) continue;
        float dt, de;
        ray_lay(rt, rb, vt, vb, p, dt, de);
        time += dt;
        ep += de;
    }
}
}  // namespace

void reftrace(const shell_model& sh, float alfa, float zlow, float zup, int ips, float& time, float& dist,
              float& hmax) {
    time = -999.0f;
    dist = -999.0f;
    const float per = trigon.per;
    const float rup = earth_radius - zup, rlow = earth_radius - zlow;
    const float vup = vrefmod(zup, ips), vlow = vrefmod(zlow, ips);
    const std::vector<float>& R = sh.r;
    const std::vector<float>& V = sh.v[ips - 1];
    const size_t nl = R.size() - 1;  // layers between consecutive nodes

    if (std::fabs(alfa - 180.0f) < same_angle) {
        time = 0.0f;
        hmax = zlow;
        dist = 0.0f;
        for (size_t i = 0; i < nl; ++i) {
            float rt = R[i], rb = R[i + 1], vt = V[i], vb = V[i + 1];
            if (rb >= rup - same_radius) continue;
            if (rlow >= rt) break;
            if ((rt - rup) * (rb - rup) < 0.0f) rt = rup, vt = vup;
            if ((rt - rlow) * (rb - rlow) <= 0.0f) rb = rlow, vb = vlow;
            if (rb == rt) continue;
            float dt;
            if (std::fabs(vb - vt) <= uniform_dv) {
                dt = (rt - rb) / vb;
            } else {
                float a = (vb - vt) / (rb - rt);
                float b = vt - rt * a;
                dt = (std::log(rt * a + b) - std::log(rb * a + b)) / a;
            }
            time += dt;
        }
        return;
    }

    float p = rlow * std::sin(alfa * per) / vlow;

    if (std::fabs(alfa - 90.0f) < same_angle) {
        float rmax = rlow;
        hmax = earth_radius - rmax;
        p = rlow / vlow;
        time = 0.0f;
        float ep = 0.0f;
        sum_shells_down(R, V, rup, vup, rmax, p, time, ep);
        dist = earth_radius * ep;
        return;
    }

    // Direct part, from the deeper end up to the shallower one.
    float time1 = 0.0f, ep1 = 0.0f;
    if (!(std::fabs(rup - rlow) < same_radius)) {
        for (size_t i = 0; i < nl; ++i) {
            float rt = R[i], rb = R[i + 1], vt = V[i], vb = V[i + 1];
            if (rb >= rup - same_radius) continue;
            if (rlow >= rt) break;
            if ((rt - rup) * (rb - rup) < 0.0f) rt = rup, vt = vup;
            if ((rt - rlow) * (rb - rlow) <= 0.0f) rb = rlow, vb = vlow;
            float p2 = rb / vb;
            if (rb == rt) {
                if (p2 > p) continue;
                hmax = earth_radius - rb;  // the ray cannot cross this jump
                return;
            }
            float dt, de;
            ray_lay(rt, rb, vt, vb, p, dt, de);
            time1 += dt;
            ep1 += de;
            if (p >= p2) {
                float a = (vt - vb) / (rt - rb);
                float b = (rt * vb - rb * vt) / (rt - rb);
                hmax = earth_radius - p * b / (1.0f - p * a);  // turns before the shallower end
                return;
            }
        }
    }

    // Downward part: down to the turning point and back up to the deeper end.
    float time2 = 0.0f, ep2 = 0.0f;
    hmax = zlow;
    if (!(alfa > 90.0f)) {
        float rmax = 0.0f;
        for (size_t i = 0; i < nl; ++i) {
            float rt = R[i], rb = R[i + 1], vt = V[i], vb = V[i + 1];
            float p2 = rb / vb;
            if (p2 > p) continue;
            if (rb == rt) {
                rmax = rb;  // reflected at the jump
                break;
            }
            float a = (vt - vb) / (rt - rb);
            float b = (rt * vb - rb * vt) / (rt - rb);
            rmax = p * b / (1.0f - p * a);
            if (rmax < rb) rmax = rb;
            break;
        }
        hmax = earth_radius - rmax;
        sum_shells_down(R, V, rlow, vlow, rmax, p, time2, ep2);
    }
    time = 2.0f * time2 + time1;
    dist = earth_radius * (2.0f * ep2 + ep1);
}

std::vector<float> table_levels() {
    const reftable_param_t& t = reftable_param;
    std::vector<float> z;
    for (int ilay = 1; ilay <= t.nlay; ++ilay) {
        float z1 = t.zst_tab(ilay), z2 = t.zst_tab(ilay + 1);
        float q = (z2 - z1) / t.dzst(ilay);
        if (!(std::fabs(q) < 1e7f)) stop_program(" REF_PARAM: the depth step of an interval must be positive");
        int nstep = static_cast<int>(q);
        // An interval thinner than its step gives no level, except the last,
        // which gives its top.
        float dstep = nstep > 0 ? (z2 - z1) / static_cast<float>(nstep) : 0.0f;
        if (ilay == t.nlay) ++nstep;
        for (int k = 1; k <= nstep; ++k) z.push_back(z1 + static_cast<float>(k - 1) * dstep);
    }
    return z;
}

namespace {
ray_pair_index build_pair_index(const std::vector<table_ray>& rays) {
    ray_pair_index ix;
    size_t n = rays.size();
    if (n < 2) return ix;
    float lo = rays[0].dist, hi = rays[0].dist;
    for (const table_ray& r : rays) lo = std::min(lo, r.dist), hi = std::max(hi, r.dist);
    const int nb = static_cast<int>(std::min<size_t>(n, 4096));
    ix.d0 = lo;
    ix.width = hi > lo ? (hi - lo) / static_cast<float>(nb) : 1.0f;
    auto bucket = [&](float d) {
        // Distances spread beyond single precision give an infinite width
        // or difference, and so an undefined quotient: such a pair goes to
        // the first bucket, where the lookup (whose quotient is then 0 or
        // undefined, and scans the whole level) still finds it.
        const float q = std::floor((d - ix.d0) / ix.width);
        if (!(q > 0.0f)) return 0;
        if (!(q < static_cast<float>(nb - 1))) return nb - 1;
        return static_cast<int>(q);
    };
    std::vector<std::vector<int>> lists(static_cast<size_t>(nb));
    for (size_t j = 0; j + 1 < n; ++j) {
        float a = rays[j].dist, b = rays[j + 1].dist;
        for (int k = bucket(std::min(a, b)); k <= bucket(std::max(a, b)); ++k)
            lists[static_cast<size_t>(k)].push_back(static_cast<int>(j));
    }
    ix.start.push_back(0);
    for (const auto& l : lists) {
        ix.pairs.insert(ix.pairs.end(), l.begin(), l.end());
        ix.start.push_back(static_cast<int>(ix.pairs.size()));
    }
    return ix;
}
}  // namespace

table_writer::table_writer(const std::string& path) : out_(path) {}

void table_writer::write_block(float depth, const std::vector<table_ray>& rays) {
    out_.write_values(depth, static_cast<int32_t>(rays.size()));
    for (const table_ray& r : rays) out_.write_values(r.dist, r.time, r.alfa, r.hmax);
}

void table_writer::close() { out_.close(); }

table_blocks read_table_file(const std::string& path) {
    table_blocks t;
    record_reader rd(path);
    record rec;
    bool done = false;
    while (!done) {
        for (int k = 0; k < 2; ++k) {
            if (!rd.next(rec)) {
                done = true;
                break;
            }
            float depth = rec.get_float();
            int nref = rec.get_int();
            if (nref < 0) read_error(path, 0, "record " + std::to_string(rd.index()) + ": negative ray count");
            rd.check_count(nref, record_reader::framed_bytes(4), "ray records");
            std::vector<table_ray> rays(static_cast<size_t>(nref));
            if (!std::isfinite(depth))
                read_error(path, 0, "record " + std::to_string(rd.index()) + ": the depth is not a finite number");
            for (table_ray& r : rays) {
                rd.next_required(rec);
                r.dist = rec.get_float();
                r.time = rec.get_float();
                r.alfa = rec.get_float();
                r.hmax = rec.get_float();
                if (!(std::isfinite(r.dist) && std::isfinite(r.time) && std::isfinite(r.alfa) && std::isfinite(r.hmax)))
                    read_error(path, 0, "record " + std::to_string(rd.index()) + ": a value is not a finite number");
            }
            t.depth[k].push_back(depth);
            t.rays[k].push_back(std::move(rays));
        }
    }
    return t;
}

// Smallest spacing of neighbouring depth levels of a table (km): the table
// is written at steps of at least a few metres.
constexpr float min_level_spacing = 1.0e-3f;
// Smallest difference of the distances of neighbouring rays of a level (km):
// the sweep stores a ray only when its distance differs from the last one.
constexpr float min_ray_spacing = 1.0e-6f;

void prepare_ref(const std::string& ar, const std::string& md) {
    std::string path = table_file(ar, md);
    const int generation = reftable.generation + 1;
    reftable = reftable_t{};
    reftable.generation = generation;
    table_blocks blocks = read_table_file(path);
    for (int k = 0; k < 2; ++k) {
        reftable.hzttab[k] = std::move(blocks.depth[k]);
        reftable.rays[k] = std::move(blocks.rays[k]);
    }
    // A level whose S block is missing does not count.
    reftable.izttab = static_cast<int>(std::min(reftable.hzttab[0].size(), reftable.hzttab[1].size()));
    if (reftable.izttab < 2)
        stop_program(" the reference table " + path + " holds fewer than two depth levels");
    for (int k = 0; k < 2; ++k) {
        reftable.hzttab[k].resize(static_cast<size_t>(reftable.izttab));
        reftable.rays[k].resize(static_cast<size_t>(reftable.izttab));
        bool inc = true;
        for (int iz = 0; iz < reftable.izttab; ++iz) {
            const std::vector<table_ray>& rays = reftable.rays[k][static_cast<size_t>(iz)];
            if (rays.size() < 2)
                stop_program(list_line(" the reference table ", path, " has fewer than two rays at depth",
                                       reftable.hzttab[k][static_cast<size_t>(iz)]));
            // The lookup interpolates between neighbouring rays and divides
            // by the difference of their distances.
            for (size_t j = 1; j < rays.size(); ++j)
                if (!(std::fabs(rays[j].dist - rays[j - 1].dist) >= min_ray_spacing))
                    throw program_end(exit_read_error,
                                      list_line(" read error in file " + path + ": neighbouring rays at depth",
                                                reftable.hzttab[k][static_cast<size_t>(iz)], " have the distances",
                                                rays[j - 1].dist, " and", rays[j].dist, ", closer than",
                                                min_ray_spacing, " km"));
            if (iz > 0) {
                const float z0 = reftable.hzttab[k][static_cast<size_t>(iz - 1)];
                const float z1 = reftable.hzttab[k][static_cast<size_t>(iz)];
                if (!(z1 > z0)) inc = false;
                // The lookup interpolates between neighbouring levels and
                // divides by their spacing: levels that coincide would give
                // infinite times.
                if (!(std::fabs(z1 - z0) >= min_level_spacing))
                    throw program_end(exit_read_error,
                                      list_line(" read error in file " + path + ": the depth levels", z0, " and", z1,
                                                " are closer than", min_level_spacing, " km"));
            }
            reftable.index[k].push_back(build_pair_index(reftable.rays[k][static_cast<size_t>(iz)]));
        }
        reftable.levels_increase[k] = inc;
    }
    float deepest = reftable.hzttab[0][static_cast<size_t>(reftable.izttab - 1)];
    if (reftable_param.zztmax > deepest) reftable_param.zztmax = deepest;
}

namespace {
struct branch {
    float a, t, h;  // take-off angle, time, deepest depth
};

inline branch interpolate(const table_ray& r1, const table_ray& r2, float distkm) {
    float f = (distkm - r1.dist);
    float dd = r2.dist - r1.dist;
    return {r1.alfa + f * (r2.alfa - r1.alfa) / dd, r1.time + f * (r2.time - r1.time) / dd,
            r1.hmax + f * (r2.hmax - r1.hmax) / dd};
}

// Branches of one level at distance distkm, in table order.
int level_branches(const std::vector<table_ray>& d, const ray_pair_index& ix, float distkm, branch* out) {
    size_t n = d.size();
    if (distkm > d[n - 1].dist) {
        out[0] = interpolate(d[n - 2], d[n - 1], distkm);
        return 1;
    }
    int nb = static_cast<int>(ix.start.size()) - 1;
    float q = (distkm - ix.d0) / ix.width;
    if (!(q >= 0.0f) || q >= static_cast<float>(nb)) {
        // Outside every pair's span only an exact test could still match
        // (both ends equal to distkm); scan the whole level then.
        int m = 0;
        for (size_t j = 0; j + 1 < n && m < max_arrivals; ++j)
            if ((distkm - d[j].dist) * (distkm - d[j + 1].dist) <= 0.0f) out[m++] = interpolate(d[j], d[j + 1], distkm);
        return m;
    }
    int b = static_cast<int>(std::floor(q));
    int m = 0;
    for (int e = ix.start[static_cast<size_t>(b)]; e < ix.start[static_cast<size_t>(b + 1)] && m < max_arrivals; ++e) {
        size_t j = static_cast<size_t>(ix.pairs[static_cast<size_t>(e)]);
        if ((distkm - d[j].dist) * (distkm - d[j + 1].dist) <= 0.0f) out[m++] = interpolate(d[j], d[j + 1], distkm);
    }
    return m;
}
}  // namespace

void refmod_all(float distkm, float depzt, int ips, int& nall, float* tall, float* hall, float* aall) {
    nall = 0;
    const int k = ips - 1;
    const std::vector<float>& z = reftable.hzttab[k];
    const int nz = reftable.izttab;
    int iz = -1;  // 0-based upper level of the bracket
    // The goal function asks for every pick of a trial source at one depth:
    // the bracket of the last depth asked is kept.
    static thread_local float last_depzt[2] = {NAN, NAN};
    static thread_local int last_iz[2] = {-1, -1};
    static thread_local int last_generation = -1;
    if (last_generation != reftable.generation) {
        last_depzt[0] = last_depzt[1] = NAN;
        last_generation = reftable.generation;
    }
    if (depzt == last_depzt[k]) {
        iz = last_iz[k];
    } else if (depzt > z[static_cast<size_t>(nz - 1)]) {
        iz = nz - 2;
    } else if (reftable.levels_increase[k]) {
        // First interval whose ends include depzt: the first level at or
        // below it closes the interval above.
        auto it = std::lower_bound(z.begin(), z.end(), depzt);
        size_t lv = static_cast<size_t>(it - z.begin());
        if (lv == 0) {
            if (z[0] == depzt) iz = 0;
        } else {
            iz = static_cast<int>(lv) - 1;
        }
    } else {
        for (int i = 0; i + 1 < nz; ++i)
            if ((depzt - z[static_cast<size_t>(i)]) * (depzt - z[static_cast<size_t>(i + 1)]) <= 0.0f) {
                iz = i;
                break;
            }
    }
    last_depzt[k] = depzt;
    last_iz[k] = iz;
    if (iz < 0) {
        say(" cannot find for the following z:");
        say(" zzt=", depzt);
        std::cout << "Press ENTER to continue\n";
        wait_for_enter();
        return;
    }
    branch b1[max_arrivals], b2[max_arrivals];
    int n1 = level_branches(reftable.rays[k][static_cast<size_t>(iz)], reftable.index[k][static_cast<size_t>(iz)], distkm, b1);
    int n2 = level_branches(reftable.rays[k][static_cast<size_t>(iz + 1)], reftable.index[k][static_cast<size_t>(iz + 1)],
                            distkm, b2);
    if (n1 == 0 || n2 == 0) return;
    const float z1 = z[static_cast<size_t>(iz)], z2 = z[static_cast<size_t>(iz + 1)];
    const int m = std::min(n1, n2);
    bool used1[max_arrivals] = {}, used2[max_arrivals] = {};
    for (int step = 0; step < m; ++step) {
        float best = 99999.0f;
        int i1 = -1, i2 = -1;
        for (int i = 0; i < n1; ++i) {
            if (used1[i]) continue;
            for (int j = 0; j < n2; ++j) {
                if (used2[j]) continue;
                float dh = std::fabs(b1[i].h - b2[j].h);
                if (dh <= best) best = dh, i1 = i, i2 = j;
            }
        }
        if (i1 < 0) break;  // only differences beyond 99999 km are left
        used1[i1] = used2[i2] = true;
        aall[nall] = b1[i1].a + (depzt - z1) * (b2[i2].a - b1[i1].a) / (z2 - z1);
        tall[nall] = b1[i1].t + (depzt - z1) * (b2[i2].t - b1[i1].t) / (z2 - z1);
        hall[nall] = b1[i1].h + (depzt - z1) * (b2[i2].h - b1[i1].h) / (z2 - z1);
        ++nall;
    }
}
