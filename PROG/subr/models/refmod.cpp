// Reference model: read record by record; evaluated by linear interpolation
// in the first depth interval that holds the depth.  Since depths never
// decrease (checked when read), that interval is found by bisection: it is
// the first one whose lower end lies above the depth, which is also the
// interval the plain forward scan picks, so values agree bit for bit.  The
// interval and slope of the last call are kept per thread and phase: rays
// step through depth in small increments, so most calls reuse them.
#include "models/refmod.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"

refmod_t refmod{};

namespace {
// The file the model was last read from (empty: none read, or filled
// directly), named when no model was loaded.
std::string read_from;
}  // namespace

void reset_refmod() {
    refmod = refmod_t{};
    read_from.clear();
}

namespace {
constexpr float vpvs_own_s = 0.000001f;  // Vp/Vs below this: every record gives its own S velocity
constexpr float no_interval = -900.0f;   // returned only for a depth that is not a number

bool blank_record(const std::string& r) {
    return std::all_of(r.begin(), r.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Passes over empty and all-blank records; false at the end of the file.
bool skip_blank(text_file& f) {
    while (!f.at_end() && blank_record(f.record(static_cast<size_t>(f.line() - 1)))) f.skip();
    return !f.at_end();
}

// Values of a record before a slash or its end (a depth record needs three).
int count_values(const std::string& r) {
    int n = 0;
    size_t p = 0;
    while (p < r.size()) {
        while (p < r.size() && is_separator(r[p])) ++p;
        if (p >= r.size() || r[p] == '/') break;
        ++n;
        while (p < r.size() && !is_separator(r[p]) && r[p] != '/') ++p;
    }
    return n;
}
}  // namespace

void read_vref(const std::string& ar, const std::string& md) {
    read_vref_from(general.key_1ref_2syn == 1 ? refmod_file(ar, md) : ref_syn_file(ar, md));
}

void read_vref_from(const std::string& path) {
    text_file f = text_file::load(path);  // missing reads as empty: no model
    refmod.nrefmod = 0;
    read_from = path;
    if (!skip_blank(f)) return;
    float vpvs = 0.0f;
    f.read(vpvs);
    int iref = 0;
    while (skip_blank(f)) {
        const long line = f.line();
        if (count_values(f.record(static_cast<size_t>(line - 1))) < 3)
            stop_program(list_line(" reference model ", path, ", line", line,
                                   ": a depth record needs depth, P and S velocity"));
        if (iref == refmod_t::nrefmax)
            stop_program(list_line(" reference model ", path, " holds more than", refmod_t::nrefmax,
                                   " depth records"));
        float z = 0.0f, vp = 0.0f, vs = 0.0f;
        f.read(z, vp, vs);
        if (iref > 0 && !(z >= refmod.zref(iref)))
            stop_program(list_line(" reference model ", path, ", line", line, ": depth", z,
                                   " lies above the depth before it"));
        ++iref;
        refmod.zref(iref) = z;
        refmod.vref(iref, 1) = vp;
        refmod.vref(iref, 2) = vpvs < vpvs_own_s ? vs : vp / vpvs;
        if (!std::isfinite(refmod.vref(iref, 2)))
            stop_program(list_line(" reference model ", path, ", line", line, ": the S velocity", vp, " /", vpvs,
                                   " is not a finite number"));
        refmod.nrefmod = iref;
    }
}

namespace {
// Why the file last read loaded no model; empty when none was read.
std::string no_model_reason() {
    if (read_from.empty()) return {};
    return " reference model " + read_from + (file_exists(read_from) ? " holds no depth record" : " does not exist");
}
}  // namespace

void read_required_vref_from(const std::string& path) {
    read_vref_from(path);
    if (refmod.nrefmod == 0) stop_program(no_model_reason());
}

void read_vref_of_data_set(const std::string& ar, const std::string& md, const std::string& program) {
    const bool synthetic = general.key_1ref_2syn != 1;
    const std::string path = synthetic ? ref_syn_file(ar, md) : refmod_file(ar, md);
    if (!file_exists(path))
        stop_program(" file " + path + " does not exist: the driver start copies " +
                     model_file(ar, md, synthetic ? "ref_syn.dat" : "ref_start.dat") +
                     " there before its first stage; to run " + program + " on its own, make the folder " +
                     data_dir(ar, md) + " and copy the model there first");
    read_required_vref_from(path);
}

namespace {
// The interval of the last evaluation of each phase in this thread, with the
// bit patterns of the four values its slope came from.  The slope is reused
// only while the records at that index still hold exactly those values, so a
// model read anew or filled directly (tests) is never evaluated with a stale
// slope; and since the depths never decrease, a depth strictly above the
// lower end and not below the upper end lies in that same first interval.
struct last_interval {
    int i = -1;  // 0-based index of the interval's lower record; -1: none yet
    std::uint32_t z0 = 0, z1 = 0, v0 = 0, v1 = 0;
    float slope = 0.0f;  // (v1 - v0) / (z1 - z0) (km/s per km)
};
thread_local last_interval last[2];

[[noreturn, gnu::noinline, gnu::cold]] void no_reference_model(float z, int ips) {
    std::string message = list_line(" z=", z, " ips=", ips) + "\n" + list_line(" the reference model is not defined!");
    const std::string reason = no_model_reason();
    if (!reason.empty()) message += "\n" + reason;
    stop_program(message);
}

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
}  // namespace

float vrefmod(float z, int ips) {
    const int n = refmod.nrefmod;
    if (n == 0) no_reference_model(z, ips);
    const float* zr = &refmod.zref(1);
    const float* vr = &refmod.vref(1, ips);
    if (z <= zr[0]) return vr[0];
    if (z >= zr[n - 1]) return vr[n - 1];
    if (z != z) return no_interval;
    last_interval& c = last[ips - 1];
    int i = c.i;
    if (!(i >= 0 && i + 1 < n && zr[i] < z && z <= zr[i + 1])) {
        // First interval [zr[i], zr[i+1]] with zr[i+1] >= z; zr[i] < z then holds.
        i = static_cast<int>(std::lower_bound(zr + 1, zr + n - 1, z) - zr) - 1;
    }
    if (i != c.i || bits(zr[i]) != c.z0 || bits(zr[i + 1]) != c.z1 || bits(vr[i]) != c.v0 ||
        bits(vr[i + 1]) != c.v1) {
        c.i = i;
        c.z0 = bits(zr[i]), c.z1 = bits(zr[i + 1]), c.v0 = bits(vr[i]), c.v1 = bits(vr[i + 1]);
        c.slope = (vr[i + 1] - vr[i]) / (zr[i + 1] - zr[i]);
    }
    return vr[i] + (z - zr[i]) * c.slope;
}

void vrefmod_many(const float* z, int n, int ips, float* v) {
    const int nr = refmod.nrefmod;
    if (n <= 0) return;
    if (nr == 0) no_reference_model(z[0], ips);
    const float* zr = &refmod.zref(1);
    const float* vr = &refmod.vref(1, ips);
    // With non-decreasing depths exactly one interval has zr[i] < z <=
    // zr[i+1]: the one kept or the one searched are the same.
    int i = -1;
    float slope = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float zk = z[k];
        if (zk <= zr[0]) {
            v[k] = vr[0];
        } else if (zk >= zr[nr - 1]) {
            v[k] = vr[nr - 1];
        } else if (zk != zk) {
            v[k] = no_interval;
        } else {
            if (!(i >= 0 && zr[i] < zk && zk <= zr[i + 1])) {
                i = static_cast<int>(std::lower_bound(zr + 1, zr + nr - 1, zk) - zr) - 1;
                slope = (vr[i + 1] - vr[i]) / (zr[i + 1] - zr[i]);
            }
            v[k] = vr[i] + (zk - zr[i]) * slope;
        }
    }
}
