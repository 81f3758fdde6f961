// seed_by_lookup: preliminary location of every event of the pick catalogue
// in the one-dimensional reference model, by grid search with the times of
// the reference travel-time table.  Writes the located events with their
// accepted picks (data/rays0.dat), the stations in the local frame, the
// starting and located positions, residuals against distance and ray lines.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "catalogue.hpp"
#include "console.hpp"
#include "event_rays.hpp"
#include "frame.hpp"
#include "handover.hpp"
#include "location.hpp"
#include "params.hpp"
#include "platform.hpp"
#include "program_end.hpp"
#include "refmod.hpp"
#include "reftable.hpp"
#include "run_context.hpp"
#include "text_io.hpp"
#include "topo.hpp"

namespace {
constexpr float km_per_degree = 111.1949f;

float goal_at(float x, float y, float z, float& aver) {
    float disp, ank;
    int nk;
    goal_new(x, y, z, disp, aver, nk, ank);
    return ank;
}

void print_banner(int key_1real_2syn) {
    say(" ******************************************");
    say(key_1real_2syn == 1 ? " REAL DATA INVERSION" : " SYNTHETIC DATA INVERSION");
}

std::string fix2(float v, int w) { return fixed_real(v, w, 2); }

void locate_all() {
    // (1) run context, parameters, models, table
    run_context rc = read_run_context(2);
    read_param(rc.ar, rc.md);
    const int koe = general.key_1odd_2even;
    say(" area=", rc.ar, " model=", rc.md, " koe=", koe, " key_1real_2syn=", general.key_1real_2syn);
    read_z_lim(rc.ar, rc.md);
    read_vref(rc.ar, rc.md);
    read_topo(rc.ar);
    prepare_ref(rc.ar, rc.md);
    const std::string area = "../../DATA/" + rc.ar + "/";
    const std::string data = area + rc.md + "/data/";
    const float fi0 = center.fi0, tet0 = center.tet0;
    const locate_t& l = locate;

    // (2) stations in the local frame
    std::vector<station> stations = read_station_list(area + "inidata/stat_ft.dat");
    set_station_coord(stations, true);
    write_text_file(data + "stat_xy.dat", stat_xy_text());

    // (3) the picks
    std::string picks_path;
    if (general.key_1real_2syn == 1) {
        picks_path = area + "inidata/rays.dat";
    } else if (general.key_1real_2syn == 2) {
        picks_path = data + "rays_syn.dat";
    } else {
        stop_program(list_line(" key_1real_2syn=", general.key_1real_2syn));
    }
    print_banner(general.key_1real_2syn);
    catalogue cat = read_catalogue(picks_path, catalogue_mode::full, station_coord.nstat);
    if (cat.k_format == 2) print_banner(general.key_1real_2syn);

    // (4) every event
    std::string rays0, srce0, srce_old, dt_p, dt_s, bln_p, bln_s;
    int izt = 0, nztgood = 0, ntot = 0;
    one_event_record_t& e = one_event_record;
    for (const catalogue_event& ev : cat.events) {
        float lon = ev.fi;
        if (std::fabs(lon - 360.0f - fi0) < std::fabs(lon - fi0)) lon = lon - 360.0f;
        if (std::fabs(lon + 360.0f - fi0) < std::fabs(lon - fi0)) lon = lon + 360.0f;
        const float lat = ev.tet;
        if (ev.picks.empty()) continue;
        e.nkrat = 0;
        for (const pick& p : ev.picks) {
            const station& s = stations[static_cast<size_t>(p.ist - 1)];
            if (epic_dist(lon, lat, s.fi, s.tet) * km_per_degree > reftable_param.distmax) continue;
            ++e.nkrat;
            e.istkr(e.nkrat) = p.ist;
            e.tobkr(e.nkrat) = p.tobs;
            e.ipskr(e.nkrat) = p.ips;
            e.qualkr(e.nkrat) = 1.0f;
        }
        if (e.nkrat == 0) continue;

        // Start point, kept between the surface and the depth limit.
        float zold = clamp_depth(ev.z, lon, lat);
        float xold, yold, zdum;
        sfdec(lon, lat, 0.0f, xold, yold, zdum, fi0, tet0);
        if (zold <= 0.0f) zold = 0.0f;
        ++izt;
        if (e.nkrat < l.krat_min) continue;
        locate.res_loc1 = l.res_it1(1);
        locate.res_loc2 = l.res_it2(1);
        float aver = 0.0f;
        goal_at(xold, yold, zold, aver);
        if (koe == 1 && izt % 2 == 0) continue;
        if (koe == 2 && izt % 2 == 1) continue;
        if (std::sqrt(xold * xold + yold * yold) > l.dist_source) continue;

        float xmin = xold, ymin = yold, zmin = zold;
        {
            float fi, tet, h;
            decsf(xmin, ymin, 0.0f, fi0, tet0, fi, tet, h);
            zmin = clamp_depth(zmin, fi, tet);
        }
        window_search([](float x, float y, float z) {
            float a;
            return goal_at(x, y, z, a);
        }, xmin, ymin, zmin);
        const float aold = goal_at(xold, yold, zold, aver);
        const float ank = goal_at(xmin, ymin, zmin, aver);

        // Tests after the search.
        float dnear = -1.0f;
        for (int i = 1; i <= station_coord.nstat; ++i) {
            float dx = station_coord.x(i) - xmin, dy = station_coord.y(i) - ymin;
            float d = std::sqrt(dx * dx + dy * dy);
            if (dnear < 0.0f || d < dnear) dnear = d;
        }
        if (dnear > l.dist_station) continue;
        if (std::sqrt(xmin * xmin + ymin * ymin) > l.dist_source) continue;

        // Origin time, then the picks beyond the residual limits.
        int nbad = 0;
        for (int k = 1; k <= e.nkrat; ++k) {
            e.tobkr(k) = e.tobkr(k) - aver;
            float r = e.tobkr(k) - e.trfkr(k);
            float lim = e.ipskr(k) == 1 ? l.max_res : l.max_res * locate_t::wgs;
            e.ngood(k) = std::fabs(r) >= lim ? 0 : 1;
            if (e.ngood(k) == 0) ++nbad;
            float dx = station_coord.x(e.istkr(k)) - xmin, dy = station_coord.y(e.istkr(k)) - ymin;
            (e.ipskr(k) == 1 ? dt_p : dt_s) += free_line(std::sqrt(dx * dx + dy * dy), r) + "\n";
        }
        const int nk = e.nkrat - nbad;
        if (100.0f * (static_cast<float>(nbad) / static_cast<float>(e.nkrat)) > locate_t::bad_max) continue;
        if (nk < l.krat_min) continue;

        // Accepted: hand-over records.
        float flon, ftet, fh;
        decsf(xmin, ymin, 0.0f, fi0, tet0, flon, ftet, fh);
        append_event_header(rays0, xmin, ymin, zmin, nk, ev.date);
        append_source(srce0, flon, ftet, zmin);
        append_source(srce_old, lon, lat, ev.z);
        for (int k = 1; k <= e.nkrat; ++k) {
            if (e.ngood(k) == 0) continue;
            append_ray_pick(rays0, e.ipskr(k), e.istkr(k), e.tobkr(k), e.trfkr(k));
            const station& s = stations[static_cast<size_t>(e.istkr(k) - 1)];
            (e.ipskr(k) == 1 ? bln_p : bln_s) += " 2\n" + free_line(flon, ftet) + "\n" + free_line(s.fi, s.tet) + "\n";
            ++ntot;
        }
        ++nztgood;
        if (nztgood % l.ifreq == 0) {
            std::printf("%s Old: x=%s y=%s z=%s ank=%s\n", fixed_int(izt, 6).c_str(), fix2(xold, 8).c_str(),
                        fix2(yold, 8).c_str(), fix2(zold, 8).c_str(), fix2(aold, 7).c_str());
            std::printf("%s New: x=%s y=%s z=%s ank=%s\n", fixed_int(nztgood, 6).c_str(), fix2(xmin, 8).c_str(),
                        fix2(ymin, 8).c_str(), fix2(zmin, 8).c_str(), fix2(ank, 7).c_str());
            std::fflush(stdout);
            say(" nkrat=", e.nkrat, " nk=", nk, " ntot=", ntot);
            std::cout << "\n";
        }
    }

    // (5) outputs
    write_text_file(data + "rays0.dat", rays0);
    write_text_file(data + "srce0.dat", srce0);
    write_text_file(data + "srce_old.dat", srce_old);
    const std::string rays_dir = "../../TMP_files/rays/";
    make_dirs(rays_dir);
    write_text_file(rays_dir + "srces0.dat", srce0);
    write_text_file(rays_dir + "dt_dist_p0.dat", dt_p);
    write_text_file(rays_dir + "dt_dist_s0.dat", dt_s);
    write_text_file(rays_dir + "rays_p0.bln", bln_p);
    write_text_file(rays_dir + "rays_s0.bln", bln_s);
    say(" nztgood=", nztgood);
}
}  // namespace

int main() { return run_main(locate_all); }
