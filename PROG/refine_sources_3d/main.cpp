// refine_sources_3d: relocation of every event of the previous iteration in
// the current velocity model with bent rays.  Each event starts from its
// previous position shifted by the averaged source corrections of the last
// inversion, with the averaged station and origin-time corrections removed
// from its observed times; the outputs are the event ray file, residuals,
// sources, ray counts and ray paths of this iteration.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "console.hpp"
#include "event_rays.hpp"
#include "frame.hpp"
#include "model3d.hpp"
#include "params.hpp"
#include "platform.hpp"
#include "program_end.hpp"
#include "record_io.hpp"
#include "refmod.hpp"
#include "relocation.hpp"
#include "run_context.hpp"
#include "text_io.hpp"
#include "topo.hpp"

namespace {

// Station corrections (s) averaged over the orientations: one value per
// station and phase; missing or short files add nothing.
std::vector<float> read_station_corrections(const std::string& data, int it, int nst, int ips) {
    std::vector<float> cor(static_cast<size_t>(nst), 0.0f);
    const int nornt = grid_param.nornt;
    for (int g = 1; g <= nornt; ++g) {
        std::string path = data + (ips == 1 ? "stcor_p_" : "stcor_s_") + std::to_string(it - 1) + std::to_string(g) + ".dat";
        text_file f = text_file::load(path);
        for (int i = 0; i < nst; ++i) {
            if (f.only_blank_left()) break;
            float v = 0.0f;
            f.read(v);
            cor[static_cast<size_t>(i)] += v;
        }
    }
    for (float& c : cor) c /= static_cast<float>(nornt);
    return cor;
}

struct source_correction {
    float dx, dy, dz, dt;  // km, km, km, s
};

// Source corrections averaged over the orientations, one per event; each
// orientation's file must hold a record for every event.
std::vector<source_correction> read_source_corrections(const std::string& data, int it, size_t nevents) {
    std::vector<source_correction> cor(nevents, {0, 0, 0, 0});
    const int nornt = grid_param.nornt;
    for (int g = 1; g <= nornt; ++g) {
        std::string path = data + "ztcor_" + std::to_string(it - 1) + std::to_string(g) + ".dat";
        text_file f = text_file::open_required(path);
        for (size_t e = 0; e < nevents; ++e) {
            if (f.only_blank_left())
                f.fail("end of file: the source corrections of event " + std::to_string(e + 1) + " of " +
                       std::to_string(nevents) + " were expected");
            float dx, dy, dz, dt;
            f.read(dx, dy, dz, dt);
            cor[e].dx += dx, cor[e].dy += dy, cor[e].dz += dz, cor[e].dt += dt;
        }
    }
    const float n = static_cast<float>(nornt);
    for (source_correction& c : cor) c.dx /= n, c.dy /= n, c.dz /= n, c.dt /= n;
    return cor;
}

void relocate_all() {
    // (1) run context and parameters
    run_context rc = read_run_context(3);
    if (rc.it < 1) stop_program(" refine_sources_3d needs an iteration of 1 to 9 in ../../model.dat, not 0");
    const std::string it_digit = std::to_string(rc.it);
    say(" SOURCE LOCATION: ar=", rc.ar, " md=", rc.md, " it=", it_digit);
    read_param(rc.ar, rc.md);
    make_dirs("../../TMP_files/tmp");
    make_dirs("../../TMP_files/loc");
    make_dirs("../../TMP_files/rays");
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;
    if (rc.it > 1 && grid_param.nornt < 1)
        stop_program(" GRID PARAMETERS: corrections of at least one grid orientation are needed, nornt= 0");

    // (2) models, stations, corrections, events
    read_3d_mod_v(rc.ar, rc.md, rc.it - 1);
    read_z_lim(rc.ar, rc.md);
    read_topo(rc.ar);
    read_vref(rc.ar, rc.md);
    const std::string data = "../../DATA/" + rc.ar + "/" + rc.md + "/data/";
    const int key_flat1 = general.key_flat1;
    reloc_stations st;
    std::vector<station> stat_xy = read_station_list(data + "stat_xy.dat");
    for (const station& s : stat_xy) {
        st.x.push_back(s.fi);
        st.y.push_back(s.tet);
        st.z.push_back(flat_sph(key_flat1, s.fi, s.tet, s.z));
    }
    const int nst = static_cast<int>(stat_xy.size());
    std::vector<float> statinv[2] = {std::vector<float>(static_cast<size_t>(nst), 0.0f),
                                     std::vector<float>(static_cast<size_t>(nst), 0.0f)};
    if (rc.it > 1) {
        statinv[0] = read_station_corrections(data, rc.it, nst, 1);
        statinv[1] = read_station_corrections(data, rc.it, nst, 2);
    }
    const std::string rays_in = data + "rays" + std::to_string(rc.it - 1) + ".dat";
    std::vector<ray_event> events = read_event_rays(rays_in, false);
    for (const ray_event& e : events)
        for (size_t k = 0; k < e.picks.size(); ++k)
            if (e.picks[k].ist < 1 || e.picks[k].ist > nst)
                stop_program(list_line(" station", e.picks[k].ist, " of the event at line", e.line, " of ", rays_in,
                                       " is not in ", data + "stat_xy.dat (", nst, " stations)"));
    std::vector<source_correction> zcor(events.size(), {0, 0, 0, 0});
    if (rc.it > 1) zcor = read_source_corrections(data, rc.it, events.size());

    // (3) relocation, event by event
    std::string rays_out, resid_out, srces_out, dt_p, dt_s;
    record_writer paths("../../TMP_files/tmp/ray_paths_" + it_digit + ".dat");
    int nzt = 0, nray = 0, nray_p = 0, nray_s = 0, ntot = 0, nempty = 0;
    float sum_old = 0.0f, sum_new = 0.0f;
    const int ifreq = locate.ifreq;
    reloc_event ev;
    for (size_t ie = 0; ie < events.size(); ++ie) {
        const ray_event& in = events[ie];
        ++nzt;
        const float xini = in.x, yini = in.y;
        const float zini = flat_sph(key_flat1, xini, yini, in.depth);
        const source_correction& c = zcor[ie];
        float xzt = xini - c.dx, yzt = yini - c.dy, zzt = zini - c.dz;
        {
            float fi, tet, h;
            decsf(xzt, yzt, zzt, center.fi0, center.tet0, fi, tet, h);
            const float surf = h_lim(fi, tet);
            if (zzt <= surf) zzt = flat_sph(key_flat1, xzt, yzt, surf);
        }
        const size_t n = in.picks.size();
        ev.ips.resize(n), ev.ist.resize(n), ev.tobkr.resize(n), ev.trfkr.resize(n);
        std::vector<float> dtold(n);
        for (size_t k = 0; k < n; ++k) {
            const ray_pick& p = in.picks[k];
            ++nray;
            ev.ips[k] = p.ips;
            ev.ist[k] = p.ist;
            ev.tobkr[k] = p.tobs - c.dt - statinv[p.ips == 1 ? 0 : 1][static_cast<size_t>(p.ist - 1)];
            ev.trfkr[k] = p.tref;
            dtold[k] = p.tobs - p.tref;
        }
        const bool show = nzt % ifreq == 0;
        if (show) say(xzt, yzt, zzt, static_cast<int>(n));

        float depth;
        if (n == 0) {
            // Nothing to locate with: the event is written as it came.
            ++nempty;
            ev.xbest = xini, ev.ybest = yini, ev.zbest = zini, ev.dbest = 0.0f, ev.zlast = zini;
            depth = in.depth;
        } else {
            relocate_event(st, xzt, yzt, zzt, ev);
            depth = sph_flat(key_flat1, ev.xbest, ev.ybest, ev.zbest);
        }
        if (show) say(ev.xbest, ev.ybest, ev.zbest, ev.zlast);

        // Outputs of the event.
        append_event_header(rays_out, ev.xbest, ev.ybest, depth, static_cast<int>(n), in.date);
        resid_out += free_line(ev.xbest, ev.ybest, depth, static_cast<int>(n)) + "\n";
        float fi, tet, h;
        decsf(ev.xbest, ev.ybest, 0.0f, center.fi0, center.tet0, fi, tet, h);
        srces_out += free_line(fi, tet, depth) + "\n";
        for (size_t k = 0; k < n; ++k) {
            const int ips = ev.ips[k];
            const size_t is = static_cast<size_t>(ev.ist[k] - 1);
            const float res = ev.tob_best[k] - ev.trf_best[k];
            const float dhor = std::sqrt((st.x[is] - xzt) * (st.x[is] - xzt) + (st.y[is] - yzt) * (st.y[is] - yzt));
            (ips == 1 ? dt_p : dt_s) += free_line(dhor, res) + "\n";
            append_ray_pick(rays_out, ips, ev.ist[k], ev.tob_best[k], ev.trf_best[k]);
            resid_out += free_line(ips, ev.ist[k], res) + "\n";
            const int nodes = ev.nodes(k);
            paths.write_values(int32_t{nodes});
            for (int i = 0; i < nodes; ++i) {
                const float* p = ev.node(k, i);
                paths.write_values(p[0], p[1], p[2]);
            }
            if (ips == 1) ++nray_p;
            if (ips == 2) ++nray_s;
            sum_old += std::fabs(dtold[k]);
            sum_new += std::fabs(res);
            ++ntot;
        }
        if (show) {
            const float old_r = ntot > 0 ? sum_old / static_cast<float>(ntot) : 0.0f;
            const float new_r = ntot > 0 ? sum_new / static_cast<float>(ntot) : 0.0f;
            const float red = old_r > 0.0f ? 100.0f * (old_r - new_r) / old_r : 0.0f;
            say(" old resid=", old_r, " new_resid=", new_r, " red=", red);
            const float ds = std::sqrt((ev.xbest - xini) * (ev.xbest - xini) + (ev.ybest - yini) * (ev.ybest - yini) +
                                       (ev.zbest - zini) * (ev.zbest - zini));
            say(nzt, ntot, " ds=", ds, " Disp=", ev.dbest);
            say(" ********************************************");
        }
    }

    // (4) outputs and closing lines
    paths.close();
    write_text_file(data + "rays" + it_digit + ".dat", rays_out);
    write_text_file(data + "resid" + it_digit + ".dat", resid_out);
    write_text_file(data + "srces" + it_digit + ".dat", srces_out);
    write_text_file(data + "numray" + it_digit + ".dat", free_line(nray_p, nray_s) + "\n");
    write_text_file("../../TMP_files/rays/dt_dist_P_" + it_digit + ".dat", dt_p);
    write_text_file("../../TMP_files/rays/dt_dist_S_" + it_digit + ".dat", dt_s);
    say(" number of rays: P=", nray_p, " S=", nray_s);
    say(" nzt=", nzt, " nray=", nray);
    if (nempty > 0) say(" events without picks, written unchanged:", nempty);
}
}  // namespace

int main() { return run_main(relocate_all); }
