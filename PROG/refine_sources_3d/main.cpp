// refine_sources_3d: relocation of every event of the previous iteration in
// the current velocity model with bent rays.  Each event starts from its
// previous position shifted by the averaged source corrections of the last
// inversion, with the averaged station and origin-time corrections removed
// from its observed times; the outputs are the event ray file, residuals,
// sources, ray counts and ray paths of this iteration.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "models/anomaly_model.hpp"
#include "io/console.hpp"
#include "catalogue/event_rays.hpp"
#include "figures/figure.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "location/location_figures.hpp"
#include "models/model3d.hpp"
#include "core/parallel.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "models/refmod.hpp"
#include "location/relocation.hpp"
#include "io/run_context.hpp"
#include "io/text_io.hpp"
#include "geometry/topo.hpp"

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

// Mean three-dimensional distance (local frame, frame z) between the
// starting and the located positions of all events; 0 without events.  The
// starting positions are those of the catalogue, about the area centre
// `start_centre`, also where the program holds a centre at 0 (areas given in
// km).
float mean_location_error(const std::vector<source_position>& start, const std::vector<source_position>& located,
                          const frame_centre& start_centre) {
    const size_t n = std::min(start.size(), located.size());
    const int key_flat1 = general.key_flat1;
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        float x1, y1, z1, x2, y2, z2;
        sfdec(start[i].fi, start[i].tet, 0.0f, x1, y1, z1, start_centre.fi0, start_centre.tet0);
        sfdec(located[i].fi, located[i].tet, 0.0f, x2, y2, z2, center.fi0, center.tet0);
        z1 = flat_sph(key_flat1, x1, y1, start[i].z);
        z2 = flat_sph(key_flat1, x2, y2, located[i].z);
        sum += std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
    }
    return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

void draw_figures(const run_context& rc, const std::string& data, const frame_centre& area_centre) {
    const std::string it = std::to_string(rc.it);
    const bool synthetic = general.key_1real_2syn == 2;
    location_figure_job job;
    job.ar = rc.ar;
    job.md = rc.md;
    job.it = it[0];
    job.located_path = data + "srces" + it + ".dat";
    job.start_path = data + "srce_old.dat";
    job.section_shift_stem = "shift_ver" + it;
    job.depths_to_frame_z = true;
    job.synthetic = synthetic;
    job.print_section_line = true;
    job.km_frame = general.key_ft1_xy2 == 2;
    job.start_centre_given = true;
    job.start_centre = area_centre;
    const float err = mean_location_error(read_source_list(job.start_path), read_source_list(job.located_path),
                                          area_centre);
    const std::string e72 = fixed_real(err, 7, 2);
    if (synthetic) {
        job.section_title_head = "   Locations, iterations:" + it + ", section";
        job.section_title_tail = " (err=" + e72 + " km)";
        job.map_title = " Source locations: iteration=" + it + " err=" + e72 + " km";
    } else {
        job.section_title_head = " Source locations, iterations:" + it + " , vertical section";
        job.map_title = " Source locations: iteration=" + it;
    }
    draw_location_figures(job);
    if (synthetic) say(" AVERAGE MISFIT of source location =", err, " km");
}

void relocate_all() {
    // (1) run context and parameters
    run_context rc = read_run_context(3);
    if (rc.it < 1) stop_program(" refine_sources_3d needs an iteration of 1 to 9 in ../../model.dat, not 0");
    const std::string it_digit = std::to_string(rc.it);
    say(" SOURCE LOCATION: ar=", rc.ar, " md=", rc.md, " it=", it_digit);
    read_param(rc.ar, rc.md);
    // The true-position line that key_true1 = 1 asks for before every event
    // needs true positions, which no input holds; files without it would be
    // misread by the programs that expect it under that setting.
    if (general.key_true1 == 1)
        stop_program(" key_true1= 1: no true source positions are known, the event ray files cannot carry them;"
                     " set key_true1 to 0");
    make_dirs("../../TMP_files/tmp");
    make_dirs("../../TMP_files/loc");
    make_dirs("../../TMP_files/rays");
    // The area centre of the parameter file, about which the starting
    // positions of the preliminary location are given.
    const frame_centre area_centre{center.fi0, center.tet0};
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;
    if (rc.it > 1 && grid_param.nornt < 1)
        stop_program(" GRID PARAMETERS: corrections of at least one grid orientation are needed, nornt= 0");

    // (2) models, stations, corrections, events
    read_3d_mod_v(rc.ar, rc.md, rc.it - 1);
    read_z_lim(rc.ar, rc.md);
    read_ini_model(rc.ar, rc.md);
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
    std::vector<ray_event> events = read_event_rays(rays_in, nst, false);
    std::vector<source_correction> zcor(events.size(), {0, 0, 0, 0});
    if (rc.it > 1) zcor = read_source_corrections(data, rc.it, events.size());

    // (3) relocation: events are independent, so they are relocated a block
    // at a time on all cores and written in file order
    std::string rays_out, resid_out, srces_out, dt_p, dt_s;
    record_writer paths("../../TMP_files/tmp/ray_paths_" + it_digit + ".dat");
    int nzt = 0, nray = 0, nray_p = 0, nray_s = 0, ntot = 0, nempty = 0;
    float sum_old = 0.0f, sum_new = 0.0f;
    const int ifreq = locate.ifreq;
    struct job {
        float xini, yini, zini;  // input position, frame z (km)
        float xzt, yzt, zzt;     // start point (km)
        std::vector<float> dtold;
        reloc_event ev;
        float depth;  // depth of the best point (km)
    };
    constexpr size_t block = 64;  // events relocated together
    std::vector<job> jobs(std::min(block, events.size()));
    for (size_t first = 0; first < events.size(); first += block) {
        const size_t nb = std::min(block, events.size() - first);
        for (size_t b = 0; b < nb; ++b) {
            const ray_event& in = events[first + b];
            job& j = jobs[b];
            j.xini = in.x, j.yini = in.y;
            j.zini = flat_sph(key_flat1, in.x, in.y, in.depth);
            const source_correction& c = zcor[first + b];
            j.xzt = j.xini - c.dx, j.yzt = j.yini - c.dy, j.zzt = j.zini - c.dz;
            float fi, tet, h;
            decsf(j.xzt, j.yzt, j.zzt, center.fi0, center.tet0, fi, tet, h);
            const float surf = h_lim(fi, tet);
            if (j.zzt <= surf) j.zzt = flat_sph(key_flat1, j.xzt, j.yzt, surf);
            const size_t n = in.picks.size();
            reloc_event& ev = j.ev;
            ev.ips.resize(n), ev.ist.resize(n), ev.tobkr.resize(n), ev.trfkr.resize(n);
            j.dtold.resize(n);
            for (size_t k = 0; k < n; ++k) {
                const ray_pick& p = in.picks[k];
                ev.ips[k] = p.ips;
                ev.ist[k] = p.ist;
                ev.tobkr[k] = p.tobs - c.dt - statinv[p.ips == 1 ? 0 : 1][static_cast<size_t>(p.ist - 1)];
                ev.trfkr[k] = p.tref;
                j.dtold[k] = p.tobs - p.tref;
            }
        }
        parallel_for(nb, [&](size_t b) {
            job& j = jobs[b];
            if (j.ev.ips.empty()) {
                // Nothing to locate with: the event is written as it came.
                j.ev.xbest = j.xini, j.ev.ybest = j.yini, j.ev.zbest = j.zini, j.ev.dbest = 0.0f;
                j.ev.zlast = events[first + b].depth;
                j.ev.ray_start.assign(1, 0);
                j.depth = events[first + b].depth;
            } else {
                relocate_event(st, j.xzt, j.yzt, j.zzt, j.ev);
                j.depth = sph_flat(key_flat1, j.ev.xbest, j.ev.ybest, j.ev.zbest);
            }
        });
        for (size_t b = 0; b < nb; ++b) {
            const ray_event& in = events[first + b];
            const job& j = jobs[b];
            const reloc_event& ev = j.ev;
            const size_t n = in.picks.size();
            ++nzt;
            nray += static_cast<int>(n);
            if (n == 0) ++nempty;
            const bool show = nzt % ifreq == 0;
            if (show) {
                say(j.xzt, j.yzt, j.zzt, static_cast<int>(n));
                say(ev.xbest, ev.ybest, ev.zbest, ev.zlast);
            }
            append_event_header(rays_out, ev.xbest, ev.ybest, j.depth, static_cast<int>(n), in.date);
            resid_out += free_line(ev.xbest, ev.ybest, j.depth, static_cast<int>(n)) + "\n";
            float fi, tet, h;
            decsf(ev.xbest, ev.ybest, 0.0f, center.fi0, center.tet0, fi, tet, h);
            srces_out += free_line(fi, tet, j.depth) + "\n";
            for (size_t k = 0; k < n; ++k) {
                const int ips = ev.ips[k];
                const size_t is = static_cast<size_t>(ev.ist[k] - 1);
                const float res = ev.tob_best[k] - ev.trf_best[k];
                const float dx = st.x[is] - j.xzt, dy = st.y[is] - j.yzt;
                (ips == 1 ? dt_p : dt_s) += free_line(std::sqrt(dx * dx + dy * dy), res) + "\n";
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
                sum_old += std::fabs(j.dtold[k]);
                sum_new += std::fabs(res);
                ++ntot;
            }
            if (show) {
                const float old_r = ntot > 0 ? sum_old / static_cast<float>(ntot) : 0.0f;
                const float new_r = ntot > 0 ? sum_new / static_cast<float>(ntot) : 0.0f;
                const float red = old_r > 0.0f ? 100.0f * (old_r - new_r) / old_r : 0.0f;
                say(" old resid=", old_r, " new_resid=", new_r, " red=", red);
                const float ds = std::sqrt((ev.xbest - j.xini) * (ev.xbest - j.xini) +
                                           (ev.ybest - j.yini) * (ev.ybest - j.yini) +
                                           (ev.zbest - j.zini) * (ev.zbest - j.zini));
                say(nzt, ntot, " ds=", ds, " Disp=", ev.dbest);
                say(" ********************************************");
            }
        }
        std::cout.flush();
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

    // (5) location figures of the iteration
    make_dirs("../../PICS/" + rc.ar + "/" + rc.md + "/LOC");
    draw_figures(rc, data, area_centre);
    finish_figures();
}
}  // namespace

int main() { return run_main(relocate_all); }
