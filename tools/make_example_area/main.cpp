// make_example_area: writes the bundled example area EXAMPLE1 into a work
// tree (argument: the tree's root, default the current directory).
//
// Options make other areas of the same kind, for trying the suite on a
// catalogue that is not the example's:
//   --area NAME       area name (8 characters), default EXAMPLE1
//   --seed N          seed of the random numbers, default 20261217
//   --stations N      number of stations, default 40
//   --events N        number of events, default 400
//   --centre LON LAT  area centre in degrees, default 30 40
//   --catalogue-only  write only what a user brings: inidata/stat_ft.dat and
//                     inidata/rays.dat (no topography, no true positions, no
//                     model folder)
//   --quakeml         with --catalogue-only: the same catalogue in the field's
//                     exchange formats instead, inidata/events.xml (QuakeML,
//                     network code PR, P and S picks by their phase hints)
//                     and inidata/stations.xml (StationXML), written with
//                     the digits that give import_picks the same single
//                     precision values back
// Without options the bundled example is made byte for byte.
//
// A network of 40 stations over about 150 x 150 km with smooth hills, and
// 400 events from 1 to 28 km depth, partly in clusters.  P and S times are
// traced with the bending tracer through a 1-D gradient model with three
// 3-D anomalies (two slow, one fast), then given Gaussian pick noise (0.03 s
// P, 0.05 s S); catalogue positions are moved by up to 3 km and origin times
// by up to 0.3 s; about one pick in ten is missing.  The random numbers come
// from a fixed seed, so the area is the same on every machine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "rays/bending.hpp"
#include "catalogue/catalogue.hpp"
#include "core/parallel.hpp"
#include "geometry/frame.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "models/refmod.hpp"
#include "io/run_context.hpp"
#include "io/text_io.hpp"

namespace {

// What the options choose; the defaults make the bundled example.
struct options {
    std::filesystem::path root = ".";
    std::string area = "EXAMPLE1";
    float fi0 = 30.0f, tet0 = 40.0f;  // area centre (degrees)
    int nstations = 40;
    int nevents = 400;
    uint32_t seed = 20261217;
    bool catalogue_only = false;
    bool quakeml = false;
};
options opt;
// Events drawn ahead of their tracing: enough to keep every core busy, few
// enough that the progress lines follow the work.
constexpr size_t events_per_block = 64;

// Uniform and normal numbers from the fully specified Mersenne twister, so
// that every standard library gives the same area.
struct random_source {
    std::mt19937 gen{opt.seed};
    double uniform() { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; }
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    double normal() {
        double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
};

// Height of the hills in metres at local (x, y) km.
float height_m(float x, float y) {
    double h = 250.0 + 1100.0 * std::exp(-((x - 30.0) * (x - 30.0) + (y - 25.0) * (y - 25.0)) / (2.0 * 30.0 * 30.0)) +
               350.0 * std::sin(x / 23.0) * std::cos(y / 31.0);
    return static_cast<float>(std::max(0.0, h));
}

// The 1-D model: depth, vp, vs (km, km/s).
const float model_1d[][3] = {{0.0f, 4.9f, 2.80f},   {4.0f, 5.6f, 3.22f},  {12.0f, 6.05f, 3.48f},
                             {22.0f, 6.45f, 3.70f}, {34.0f, 6.85f, 3.93f}, {34.0f, 7.85f, 4.49f},
                             {80.0f, 8.05f, 4.60f}, {400.0f, 8.9f, 4.90f}};

struct blob {
    float x, y, z;   // centre (km)
    float sigma;     // Gaussian width (km)
    float dvp, dvs;  // peak anomaly (km/s)
};
const blob blobs[] = {
    {-25.0f, 20.0f, 8.0f, 12.0f, 0.35f, 0.22f},    // fast block
    {28.0f, -18.0f, 12.0f, 14.0f, -0.40f, -0.26f},  // slow basin root
    {0.0f, 30.0f, 22.0f, 12.0f, -0.25f, -0.18f},    // slow lower-crust body
};

void load_true_model() {
    reset_refmod();
    int n = 0;
    for (const auto& r : model_1d) {
        ++n;
        refmod.zref(n) = r[0];
        refmod.vref(n, 1) = r[1];
        refmod.vref(n, 2) = r[2];
    }
    refmod.nrefmod = n;
    mod_3d.nxx = 45, mod_3d.nyy = 45, mod_3d.nzz = 23;
    mod_3d.xx1 = -110.0f, mod_3d.dxx = 5.0f;
    mod_3d.yy1 = -110.0f, mod_3d.dyy = 5.0f;
    mod_3d.zz1 = -5.0f, mod_3d.dzz = 2.5f;
    mod_3d.allocate();
    for (int iz = 1; iz <= mod_3d.nzz; ++iz)
        for (int iy = 1; iy <= mod_3d.nyy; ++iy)
            for (int ix = 1; ix <= mod_3d.nxx; ++ix) {
                float x = mod_3d.xx1 + static_cast<float>(ix - 1) * mod_3d.dxx;
                float y = mod_3d.yy1 + static_cast<float>(iy - 1) * mod_3d.dyy;
                float z = mod_3d.zz1 + static_cast<float>(iz - 1) * mod_3d.dzz;
                float p = 0.0f, s = 0.0f;
                for (const blob& b : blobs) {
                    float r2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z);
                    float w = std::exp(-r2 / (2.0f * b.sigma * b.sigma));
                    p += b.dvp * w;
                    s += b.dvs * w;
                }
                mod_3d.dv_3d(1, ix, iy, iz) = p;
                mod_3d.dv_3d(2, ix, iy, iz) = s;
            }
    general.key_1ref_2syn = 1;
    general.key_flat1 = 1;
    locate.ds_ini = 1.0f;
    locate.ds_part_min = 5.0f;
    locate.bend_min0 = 0.05f;
    locate.bend_max0 = 1.0f;
}

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string fmt(const char* f, double a, double b, double c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

void usage_error(const std::string& what) {
    throw std::invalid_argument(what + "\n usage: make_example_area [root] [--area NAME] [--seed N] [--stations N]"
                                       " [--events N] [--centre LON LAT] [--catalogue-only [--quakeml]]");
}

// A whole number within [lo, hi]; anything else is a usage error.
long whole_number(const std::string& text, const char* what, long lo, long hi) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || v < lo || v > hi)
        usage_error(" " + std::string(what) + " \"" + text + "\" is not a whole number from " + std::to_string(lo) +
                    " to " + std::to_string(hi));
    return v;
}

float degrees(const std::string& text, const char* what, float limit) {
    size_t used = 0;
    float v = 0.0f;
    try {
        v = std::stof(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || !(std::fabs(v) <= limit))
        usage_error(" " + std::string(what) + " \"" + text + "\" is not a number from -" +
                    std::to_string(static_cast<int>(limit)) + " to " + std::to_string(static_cast<int>(limit)));
    return v;
}

void parse_options(int argc, char** argv) {
    bool have_root = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](int k) -> std::string {
            if (i + k >= argc) usage_error(" " + a + " needs a value");
            return argv[i + k];
        };
        if (a == "--area") {
            opt.area = value(1);
            if (!valid_name(opt.area)) usage_error(" area name \"" + opt.area + "\"" + name_rule);
            ++i;
        } else if (a == "--seed") {
            opt.seed = static_cast<uint32_t>(whole_number(value(1), "seed", 0, 4294967295L));
            ++i;
        } else if (a == "--stations") {
            // Stations are placed at least 8 km apart on a 144 km square.
            opt.nstations = static_cast<int>(whole_number(value(1), "station count", 3, 120));
            ++i;
        } else if (a == "--events") {
            opt.nevents = static_cast<int>(whole_number(value(1), "event count", 2, 10000));
            ++i;
        } else if (a == "--centre") {
            opt.fi0 = degrees(value(1), "centre longitude", 180.0f);
            opt.tet0 = degrees(value(2), "centre latitude", 80.0f);
            i += 2;
        } else if (a == "--catalogue-only") {
            opt.catalogue_only = true;
        } else if (a == "--quakeml") {
            opt.quakeml = true;
        } else if (a.rfind("--", 0) == 0 || have_root) {
            usage_error(" unknown argument \"" + a + "\"");
        } else {
            opt.root = a;
            have_root = true;
        }
    }
    if (opt.quakeml && !opt.catalogue_only) usage_error(" --quakeml needs --catalogue-only");
}

// The exchange-format files of --quakeml.  Reals are written with the
// digits that read back to the same float (9 significant digits) or, for
// depths and elevations in metres, to the same double of the km value
// times 1000 (17 digits), which divided by 1000 gives that float again.
std::string g9(float v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}
std::string g17(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string stationxml_text(const std::vector<station>& list) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.1\">\n"
                    "<Source>make_example_area</Source>\n<Created>2024-12-31T00:00:00Z</Created>\n"
                    "<Network code=\"PR\">\n";
    for (const station& s : list)
        x += "<Station code=\"" + s.code + "\">\n<Latitude>" + g9(s.tet) + "</Latitude>\n<Longitude>" + g9(s.fi) +
             "</Longitude>\n<Elevation>" + g17(-double(s.z) * 1000.0) + "</Elevation>\n<Site><Name>practice " +
             s.code + "</Name></Site>\n</Station>\n";
    return x + "</Network>\n</FDSNStationXML>\n";
}

// Milliseconds since 1970 UTC of a date line's origin time.
long long origin_ms(const event_date& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    return static_cast<long long>(timegm(&tm)) * 1000LL + std::llround(double(d.sec) * 1000.0);
}

std::string iso_ms(long long ms) {
    const long long sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const std::time_t t = static_cast<std::time_t>(sec);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms - sec * 1000);
    return b;
}

std::string quakeml_text(const std::vector<catalogue_event>& cat, const std::vector<station>& list) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" "
                    "xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n"
                    "<eventParameters publicID=\"smi:local/practice\">\n";
    for (size_t k = 0; k < cat.size(); ++k) {
        const catalogue_event& e = cat[k];
        const std::string id = "smi:local/practice/event/" + std::to_string(k + 1);
        const long long t0 = origin_ms(e.date);
        x += "<event publicID=\"" + id + "\">\n<preferredOriginID>" + id + "/origin</preferredOriginID>\n" +
             "<preferredMagnitudeID>" + id + "/magnitude</preferredMagnitudeID>\n";
        x += "<origin publicID=\"" + id + "/origin\">\n<time><value>" + iso_ms(t0) + "</value></time>\n<latitude><value>" +
             g9(e.tet) + "</value></latitude>\n<longitude><value>" + g9(e.fi) + "</value></longitude>\n<depth><value>" +
             g17(double(e.z) * 1000.0) + "</value></depth>\n</origin>\n";
        char mag[16];
        std::snprintf(mag, sizeof mag, "%.1f", double(e.date.mag));
        x += "<magnitude publicID=\"" + id + "/magnitude\"><mag><value>" + mag + "</value></mag><type>ML</type></magnitude>\n";
        for (size_t p = 0; p < e.picks.size(); ++p) {
            const pick& pk = e.picks[p];
            const long long tp = t0 + std::llround(double(pk.tobs) * 1000.0);
            x += "<pick publicID=\"" + id + "/pick/" + std::to_string(p + 1) + "\"><time><value>" + iso_ms(tp) +
                 "</value></time><waveformID networkCode=\"PR\" stationCode=\"" +
                 list[static_cast<size_t>(pk.ist - 1)].code + "\" channelCode=\"" + (pk.ips == 1 ? "HHZ" : "HHN") +
                 "\"/><phaseHint>" + (pk.ips == 1 ? "P" : "S") + "</phaseHint></pick>\n";
        }
        x += "</event>\n";
    }
    return x + "</eventParameters>\n</q:quakeml>\n";
}

}  // namespace

int main(int argc, char** argv) try {
    parse_options(argc, argv);
    const std::filesystem::path adir = opt.root / "DATA" / opt.area;
    const float fi0 = opt.fi0, tet0 = opt.tet0;
    const int nstations = opt.nstations, nevents = opt.nevents;
    random_source rnd;
    load_true_model();

    // Topography: a geographic grid over the area, heights in metres.
    const int nfi = 49, ntet = 41;
    const float fmin = fi0 - 1.2f, fmax = fi0 + 1.2f, tmin = tet0 - 1.0f, tmax = tet0 + 1.0f;
    std::string grd = "DSAA\n" + std::to_string(nfi) + " " + std::to_string(ntet) + "\n";
    {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%.4f %.4f\n%.4f %.4f\n0 2000\n", double(fmin), double(fmax), double(tmin),
                      double(tmax));
        grd += buf;
        for (int j = 0; j < ntet; ++j) {
            for (int i = 0; i < nfi; ++i) {
                float fi = fmin + (fmax - fmin) * static_cast<float>(i) / static_cast<float>(nfi - 1);
                float tet = tmin + (tmax - tmin) * static_cast<float>(j) / static_cast<float>(ntet - 1);
                float x, y, z;
                sfdec(fi, tet, 0.0f, x, y, z, fi0, tet0);
                std::snprintf(buf, sizeof buf, "%.0f ", double(height_m(x, y)));
                grd += buf;
            }
            grd += "\n";
        }
    }
    if (!opt.catalogue_only) write(adir / "inidata" / "topo.grd", grd);

    // Stations, at least 8 km apart, on the hills.
    struct stn {
        float x, y, z, fi, tet;
    };
    std::vector<stn> st;
    while (static_cast<int>(st.size()) < nstations) {
        float x = static_cast<float>(rnd.uniform(-72.0, 72.0)), y = static_cast<float>(rnd.uniform(-72.0, 72.0));
        bool apart = true;
        for (const stn& s : st)
            if ((s.x - x) * (s.x - x) + (s.y - y) * (s.y - y) < 64.0f) apart = false;
        if (!apart) continue;
        stn s{x, y, -height_m(x, y) / 1000.0f, 0, 0};
        float h;
        decsf(x, y, 0.0f, fi0, tet0, s.fi, s.tet, h);
        st.push_back(s);
    }
    std::string stat_ft;
    for (size_t i = 0; i < st.size(); ++i) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "%10.5f %9.5f %7.3f  E%03zu\n", double(st[i].fi), double(st[i].tet),
                      double(st[i].z), i + 1);
        stat_ft += buf;
    }
    if (!opt.quakeml) write(adir / "inidata" / "stat_ft.dat", stat_ft);

    // Events: half in three clusters, half scattered.
    const float clusters[][3] = {{-20.0f, 10.0f, 9.0f}, {25.0f, -10.0f, 14.0f}, {5.0f, 35.0f, 6.0f}};
    std::vector<catalogue_event> cat;
    std::string truth;
    int npicks = 0;
    // Events are drawn in event order in this thread, so that the random
    // numbers are taken in a fixed order; their picks are traced on all
    // cores (the tracer's state is per thread) and collected in event order.
    struct event_job {
        float x, y, z, origin_error;
        catalogue_event ev;
        std::vector<double> noise;  // per pick of ev, the pick noise (s)
    };
    ordered_parallel_loop<event_job>(
        static_cast<size_t>(nevents), events_per_block,
        [&](size_t i, event_job& job) {
            const int e = static_cast<int>(i);
            float x, y, z;
            if (e % 2 == 0) {
                const float* c = clusters[(e / 2) % 3];
                x = c[0] + static_cast<float>(6.0 * rnd.normal());
                y = c[1] + static_cast<float>(6.0 * rnd.normal());
                z = std::clamp(c[2] + static_cast<float>(3.0 * rnd.normal()), 1.0f, 28.0f);
            } else {
                x = static_cast<float>(rnd.uniform(-55.0, 55.0));
                y = static_cast<float>(rnd.uniform(-55.0, 55.0));
                z = static_cast<float>(rnd.uniform(1.0, 28.0));
            }
            job.x = x, job.y = y, job.z = z;
            job.origin_error = static_cast<float>(rnd.uniform(-0.3, 0.3));
            catalogue_event& ev = job.ev;
            ev = catalogue_event{};
            float h;
            decsf(x + static_cast<float>(rnd.uniform(-3.0, 3.0)), y + static_cast<float>(rnd.uniform(-3.0, 3.0)),
                  0.0f, fi0, tet0, ev.fi, ev.tet, h);
            ev.z = std::max(0.0f, z + static_cast<float>(rnd.uniform(-3.0, 3.0)));
            ev.date.year = 2024;
            ev.date.month = 1 + e * 12 / nevents;
            ev.date.day = 1 + static_cast<int>(rnd.uniform(0.0, 28.0));
            ev.date.hour = static_cast<int>(rnd.uniform(0.0, 24.0));
            ev.date.minute = static_cast<int>(rnd.uniform(0.0, 60.0));
            ev.date.sec = static_cast<float>(std::floor(rnd.uniform(0.0, 60.0) * 1000.0) / 1000.0);
            ev.date.mag = static_cast<float>(std::round(rnd.uniform(1.2, 4.2) * 10.0) / 10.0);
            job.noise.clear();
            for (int k = 0; k < nstations; ++k) {
                for (int ips = 1; ips <= 2; ++ips) {
                    bool keep = rnd.uniform() < (ips == 1 ? 0.93 : 0.82);
                    double noise = rnd.normal() * (ips == 1 ? 0.03 : 0.05);
                    if (!keep) continue;
                    ev.picks.push_back({ips, k + 1, 0.0f});
                    job.noise.push_back(noise);
                }
            }
        },
        [&](event_job& job) {
            for (size_t k = 0; k < job.ev.picks.size(); ++k) {
                pick& p = job.ev.picks[k];
                const stn& s = st[static_cast<size_t>(p.ist - 1)];
                float t;
                trace_bending(job.x, job.y, job.z, s.x, s.y, s.z, p.ips, t);
                p.tobs = static_cast<float>(std::round((t + job.origin_error + job.noise[k]) * 1000.0) / 1000.0);
            }
        },
        [&](size_t i, event_job& job) {
            npicks += static_cast<int>(job.ev.picks.size());
            cat.push_back(job.ev);
            float tf, tt, h;
            decsf(job.x, job.y, 0.0f, fi0, tet0, tf, tt, h);
            truth += fmt("%.5f %.5f %.3f\n", tf, tt, job.z);
            if ((i + 1) % 50 == 0) std::cout << " events traced: " << i + 1 << std::endl;
        });
    if (opt.quakeml) {
        // The stations as the station list would hold them (5 decimals of
        // degrees, metres), so that an import gives the same values.
        std::vector<station> list = read_station_list(text_file::from_text("stat_ft.dat", stat_ft), true);
        for (station& s : list) s.code = rtrim(s.code);
        write(adir / "inidata" / "stations.xml", stationxml_text(list));
        write(adir / "inidata" / "events.xml", quakeml_text(cat, list));
    } else {
        write(adir / "inidata" / "rays.dat", catalogue_text(cat, true));
    }
    if (!opt.catalogue_only) {
        write(adir / "inidata" / "true_sources.dat", truth);
        std::string ref = "0\n";
        for (const auto& r : model_1d) ref += fmt("%6.1f %5.2f %5.2f\n", r[0], r[1], r[2]);
        write(adir / "MODEL_01" / "ref_start.dat", ref);
    }
    std::cout << " stations: " << st.size() << "  events: " << cat.size() << "  picks: " << npicks << std::endl;
    return 0;
} catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return 1;
}
