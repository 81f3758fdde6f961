/*
 * Builds synthetic location data whose true answer is known, and prepares the example area up to
 * its first relocation. The exact times from exact_time become the picks of catalogue_events,
 * which lay_out writes beside matching velocity tables and stations. The sources must therefore be
 * final before either is called.
 */
#include "location_area.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "geometry/frame.hpp"
#include "io/params.hpp"

location_area location_area::standard(int nst_side, float half) {
    location_area a;
    for (int i = 0; i < nst_side; ++i)
        for (int j = 0; j < nst_side; ++j) {
            // Needs nst_side of at least 2, or the division is 0 / 0. With 4 and half 45 the steps
            // are -45, -15, 15 and 45 km.
            float x = -half + 2.0f * half * static_cast<float>(i) / static_cast<float>(nst_side - 1);
            float y = -half + 2.0f * half * static_cast<float>(j) / static_cast<float>(nst_side - 1);
            station s;
            float h;
            // The index-dependent shifts skew the grid: i = 0, j = 3 moves from (-45, 45) to
            // (-39.9, 45) km.
            decsf(x + 1.7f * static_cast<float>(j), y - 1.3f * static_cast<float>(i), 0.0f, a.fi0, a.tet0, s.fi, s.tet, h);
            s.z = 0.0f;
            a.stations.push_back(s);
        }
    a.sources = {{0.0f, 0.0f, 10.0f, 0.0f}, {12.0f, -7.0f, 5.0f, 0.3f}, {-20.0f, 15.0f, 18.0f, -0.2f},
                 {25.0f, 25.0f, 8.0f, 0.0f}, {-15.0f, -25.0f, 14.0f, 0.1f}, {5.0f, 30.0f, 22.0f, 0.0f}};
    return a;
}

float location_area::exact_time(const true_source& s, int ist, int ips) const {
    const station& st = stations[static_cast<size_t>(ist - 1)];
    float xs, ys, zs;
    sfdec(st.fi, st.tet, 0.0, xs, ys, zs, fi0, tet0);
    const double R = 6371.0;
    const double k = ips == 1 ? 1.0 : 1.0 / vpvs;  // velocity factor of the phase
    double d = std::hypot(double(xs) - s.x, double(ys) - s.y);
    if (!flat) {
        // Law of cosines between radii R - z and R at the angle d / R. Straight above the source,
        // d = 0, it reduces to the depth z.
        double chord = std::sqrt((R - s.z) * (R - s.z) + R * R - 2.0 * R * (R - s.z) * std::cos(d / R));
        return static_cast<float>(chord / (vp * k) + s.dt);
    }
    double dist = std::hypot(d, double(s.z));
    if (grad == 0.0f) return static_cast<float>(dist / (vp * k) + s.dt);
    // Both end speeds and the gradient scale by k, so u is the same for P and S and the S travel
    // time is vpvs times that of P.
    double v1 = k * (vp + grad * s.z), v2 = k * vp, g = k * grad;
    double u = g * g * dist * dist / (2.0 * v1 * v2);
    // Equals acosh(1 + u), written with log1p so that a small u, from a short path or weak
    // gradient, keeps its digits.
    return static_cast<float>(std::log1p(u + std::sqrt(u * (u + 2.0))) / g + s.dt);
}

std::vector<catalogue_event> location_area::catalogue_events() const {
    std::vector<catalogue_event> evs;
    int n = 0;
    for (const true_source& s : sources) {
        catalogue_event ev;
        float h;
        // Only the catalogue position is displaced; the picks below are timed from the true
        // source, so a location run has an offset to recover.
        decsf(s.x + off_x, s.y + off_y, 0.0f, fi0, tet0, ev.fi, ev.tet, h);
        ev.z = s.z + off_z;
        ev.date.year = 2020;
        ev.date.month = 3;
        ev.date.day = 1 + n;
        ev.date.hour = 12;
        ev.date.minute = 30;
        ev.date.sec = 15.25f;
        ev.date.mag = 2.5f;
        // Picks alternate P and S station by station, so pick index k belongs to station k / 2 +
        // 1.
        for (int ist = 1; ist <= static_cast<int>(stations.size()); ++ist)
            for (int ips = 1; ips <= 2; ++ips) ev.picks.push_back({ips, ist, exact_time(s, ist, ips)});
        evs.push_back(ev);
        ++n;
    }
    return evs;
}

void location_area::lay_out(const work_tree& t, bool dated,
                            const std::vector<std::pair<std::string, std::string>>& param_edits) const {
    std::string par = slurp(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT");
    par = replace_once(par, "   27.5   38.2      Center", " " + std::to_string(fi0) + " " + std::to_string(tet0) + "   Center");
    // Edits apply in order after the centre is set, so each one sees the text left by those before
    // it.
    for (const auto& [from, to] : param_edits) par = replace_once(par, from, to);
    const std::string mdir = "DATA/" + ar + "/" + md + "/";
    t.write(mdir + "MAJOR_PARAM.DAT", par);
    char buf[128];
    // Rows are depth, P speed and 0. With a gradient the speed rises linearly to 200 km and stays
    // constant below: 6 km/s and 0.02 1/s give 10 km/s there.
    if (grad == 0.0f)
        std::snprintf(buf, sizeof buf, "%.4f\n0 %.4f 0\n3000 %.4f 0\n", double(vpvs), double(vp), double(vp));
    else
        std::snprintf(buf, sizeof buf, "%.4f\n0 %.4f 0\n200 %.4f 0\n3000 %.4f 0\n", double(vpvs), double(vp),
                      double(vp + 200.0f * grad), double(vp + 200.0f * grad));
    t.write(mdir + "data/refmod.dat", buf);
    t.write(mdir + "ref_start.dat", buf);
    std::string st;
    for (const station& s : stations) {
        std::snprintf(buf, sizeof buf, "%.6f %.6f %.3f\n", double(s.fi), double(s.tet), double(s.z));
        st += buf;
    }
    t.write("DATA/" + ar + "/inidata/stat_ft.dat", st);
    t.write("DATA/" + ar + "/inidata/rays.dat", catalogue_text(catalogue_events(), dated));
    t.set_context(ar, md);
}

float mean_abs_residual(const std::vector<ray_event>& evs) {
    double s = 0;
    int n = 0;
    for (const ray_event& e : evs)
        for (const ray_pick& p : e.picks) s += std::fabs(p.tobs - p.tref), ++n;
    // No picks also gives 0, so a small mean proves a good fit only together with a check of the
    // pick count.
    return n > 0 ? static_cast<float>(s / n) : 0.0f;
}

std::vector<catalogue_event> scattered_noisy_events(location_area& a, unsigned seed, int n) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> xy(-40.0f, 40.0f), z(1.0f, 25.0f), dt(-0.3f, 0.3f), noise(-0.08f, 0.08f);
    a.sources.clear();
    // Braces fix the draw order as x, y, z, dt. All sources are drawn before any noise, and
    // changing this order changes the data for a given seed.
    for (int i = 0; i < n; ++i) a.sources.push_back({xy(gen), xy(gen), z(gen), dt(gen)});
    std::vector<catalogue_event> evs = a.catalogue_events();
    for (size_t i = 0; i < evs.size(); ++i) {
        catalogue_event& ev = evs[i];
        // Replaces the running day number, which would pass the end of the month for large n.
        ev.date.day = 1 + static_cast<int>(i % 28);
        for (size_t k = 0; k < ev.picks.size(); ++k) {
            ev.picks[k].tobs += noise(gen);
            // The outliers move with the event: picks 0, 9, 18 in event 0, but 8, 17, 26 in event
            // 1.
            if ((i + k) % 9 == 0) ev.picks[k].tobs += 2.5f;  // an outlier the location rejects
        }
        // Hits events 5, 46, 87 and so on. Cutting after the noise is drawn leaves the random
        // sequence of later events unchanged.
        if (i % 41 == 5) ev.picks.resize(5);  // fewer than krat_min
    }
    return evs;
}

std::vector<ray_event> event_rays_of(const std::string& path) {
    const std::string stations = std::filesystem::path(path).replace_filename("stat_xy.dat").string();
    return read_event_rays(path, static_cast<int>(read_station_list(stations).size()), true);
}

void relocate_example_area(const work_tree& t) {
    namespace fs = std::filesystem;
    const std::string data = "DATA/EXAMPLE1/MODEL_01/data/";
    fs::copy(fs::path(TOMO_SOURCE_DIR) / "DATA" / "EXAMPLE1", t.path("DATA/EXAMPLE1"), fs::copy_options::recursive);
    fs::remove_all(t.path(data));
    fs::create_directories(t.path(data));
    // The data folder was just emptied, so the starting model has to be put back before the
    // programs run.
    fs::copy_file(t.path("DATA/EXAMPLE1/MODEL_01/ref_start.dat"), t.path(data + "refmod.dat"));
    t.set_context("EXAMPLE1", "MODEL_01");
    for (const char* p : {"ray_sweep_1d", "seed_by_lookup"}) {
        const run_result r = t.run(p);
        EXPECT_EQ(r.status, 0) << p << "\n" << r.out;
    }
    t.set_context("EXAMPLE1", "MODEL_01", 1);
    const run_result r = t.run("refine_sources_3d");
    EXPECT_EQ(r.status, 0) << r.out;
}
