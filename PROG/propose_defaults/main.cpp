// propose_defaults: a starting configuration for a new model "MODEL_XX" of an
// area, derived from its input catalogue.  From the pick catalogue and the
// station list it works out the extent, the straight-ray coverage, the study
// area holding most of the ray length, the depth and distance ranges and the
// minimum pick count; it writes them as reports and turns them into a main
// parameter file, the model's starting reference model and a run list that
// names only this data set.  The settings come from SET.SET in the working
// directory; nothing is read from the console.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/catalogue_stats.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/run_list.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"

namespace {

const std::string md = "MODEL_XX";
constexpr int niter_proposed = 3;       // iterations of the proposed data set
constexpr float core_percent = 10.0f;   // ray length left outside each side of the core area (%)
// pmarge above half the ray length would let the cut from the west pass the
// cut from the east.
constexpr float max_pmarge = 50.0f;

struct settings {
    int nstep = 0;        // cells per side of the coverage grid
    float pmarge = 0.0f;  // ray length left outside each side of the study area (%)
    int nsmap = 0;        // map steps across the study area
    int nspar = 0;        // divisor of the node interpolation distance
    float percmin = 0.0f; // share of all picks the dropped events may hold (%)
    int nkrmin = 0;       // smallest minimum pick count
};

settings read_settings() {
    text_file f = text_file::load("SET.SET");
    if (!f.exists())
        stop_program(" file SET.SET does not exist\n"
                     " SET.SET holds the six settings of propose_defaults, in its working directory PROG/_exe_files.\n"
                     " The install step (cmake --install build --prefix .) puts the defaults there from\n"
                     " COMMON/various/SET.SET; or copy that file to PROG/_exe_files/SET.SET.");
    settings s;
    f.read(s.nstep);
    f.read(s.pmarge);
    f.read(s.nsmap);
    f.read(s.nspar);
    f.read(s.percmin);
    f.read(s.nkrmin);
    auto refuse = [](const char* what, auto v, const char* rule) {
        stop_program(list_line(" SET.SET: ", what, "=", v, " ", rule));
    };
    if (s.nstep < 1) refuse("nstep", s.nstep, "must be at least 1");
    if (!(s.pmarge >= 0.0f && s.pmarge <= max_pmarge)) refuse("pmarge", s.pmarge, "must be 0 to 50 (percent)");
    if (s.nsmap < 1) refuse("nsmap", s.nsmap, "must be at least 1");
    if (s.nspar < 1) refuse("nspar", s.nspar, "must be at least 1");
    if (!(s.percmin >= 0.0f && s.percmin <= 100.0f)) refuse("percmin", s.percmin, "must be 0 to 100 (percent)");
    return s;
}

std::string bln_rectangle(float w, float e, float so, float no) {
    std::string t = free_line(5) + "\n";
    for (auto [f, t2] : {std::pair{w, so}, {w, no}, {e, no}, {e, so}, {w, so}}) t += free_line(f, t2) + "\n";
    return t;
}

// Keeps the file as it was under <path>.bak, in the set that rewrites it.
void keep_backup(output_set& out, const std::string& path) {
    if (file_exists(path)) out.write_text(path + ".bak", read_file_whole(path));
}

void propose() {
    // (1) settings, area, stations and catalogue, all read and checked
    // before anything is written
    begin_run();
    const settings set = read_settings();
    const std::string ar = read_run_context_area();
    say(" area=", ar);
    const std::string rays = catalogue_rays_file(ar);
    const std::vector<station> st = read_station_list(catalogue_stations_file(ar));
    const int nst = static_cast<int>(st.size());
    say(" Total number of stations in the list:", nst);
    const catalogue c = read_catalogue(rays, catalogue_mode::date_only_checked, nst);

    // (2) counts, stations in use, extent and centres
    const catalogue_summary s = summarise_catalogue(c, st);
    const std::vector<std::string> rep = report_lines(s);
    for (size_t k = 1; k < 10; ++k) std::cout << rep[k] << '\n';
    if (s.nsrc < 2)
        stop_program(list_line(" the catalogue ", rays, " holds", s.nsrc,
                               " events: at least 2 are needed for a starting model"));
    if (s.nray == 0) stop_program(" the catalogue " + rays + " holds no pick: there is no ray to cover the area");
    if (!(s.fmax > s.fmin) || !(s.tmax > s.tmin))
        stop_program(list_line(" the events and stations in use span no width in longitude or latitude: fmin=", s.fmin,
                               " fmax=", s.fmax, " tmin=", s.tmin, " tmax=", s.tmax));

    // (3) coverage, histogram, depth and distance statistics (second pass)
    coverage_grid g = make_coverage_grid(set.nstep, s.fmin, s.fmax, s.tmin, s.tmax);
    say(" dfpl=", g.dfpl, " dtpl=", g.dtpl);
    int nkrmax = 0, nray = 0;
    float zzt_max = 0.0f, av_zzt = 0.0f, ray_max = 0.0f, ray_aver = 0.0f;
    for (const catalogue_event& ev : c.events) nkrmax = std::max(nkrmax, static_cast<int>(ev.picks.size()));
    std::vector<int> histo(static_cast<size_t>(nkrmax) + 1, 0);
    for (const catalogue_event& ev : c.events) {
        const float fe = wrap_longitude(ev.fi, s.fref);
        const int nk = static_cast<int>(ev.picks.size());
        if (nk > 0) ++histo[static_cast<size_t>(nk)];  // an event without picks holds none of them
        zzt_max = std::fmax(zzt_max, ev.z);
        av_zzt += ev.z;
        for (const pick& p : ev.picks) {
            const station& x = st[static_cast<size_t>(p.ist - 1)];
            const float fs = wrap_longitude(x.fi, s.fref);
            ++nray;
            float dist = epic_dist(ev.fi, ev.tet, x.fi, x.tet) * trigon.per * trigon.rz;
            ray_max = std::fmax(ray_max, dist);
            ray_aver += dist;
            add_straight_line(g, fe, ev.tet, fs, x.tet);
        }
    }
    av_zzt /= static_cast<float>(s.nsrc);
    ray_aver /= static_cast<float>(nray);
    say(" MAX depth=", zzt_max, " av_zzt=", av_zzt);
    say(" MAX distance=", ray_max, " average distance=", ray_aver);
    float pmax = 0.0f, ptot = 0.0f;
    for (float v : g.cell) {
        pmax = std::fmax(pmax, v);
        ptot += v;
    }

    // (4) minimum pick count
    std::string histo_bln = free_line(nkrmax) + "\n";
    int histot = 0;
    for (int k = 1; k <= nkrmax; ++k) {
        histo_bln += free_line(static_cast<float>(k), histo[static_cast<size_t>(k)]) + "\n";
        histot += k * histo[static_cast<size_t>(k)];
    }
    say(" histot=", histot, " nkrmax=", nkrmax);
    const int nkr_lim = min_pick_count(histo, nkrmax, set.percmin, set.nkrmin);
    say(" nkr_lim=", nkr_lim);
    say(" pmax=", pmax, " ptot=", ptot);

    // (5) study area and core area
    const area_edges a = cut_area(g, ptot * set.pmarge / 100.0f, s.fmax, s.tmax);
    const float fi0 = (a.fmin1 + a.fmax1) / 2.0f, tet0 = (a.tmin1 + a.tmax1) / 2.0f;
    say("fi0= ", fi0, " tet0 = ", tet0);
    const area_edges core = cut_area(g, ptot * core_percent / 100.0f, s.fmax, s.tmax);

    // (6) the values of the parameter file
    template_input in;
    in.nsmap = set.nsmap;
    in.nspar = set.nspar;
    in.nsrc = s.nsrc;
    in.nkr_lim = nkr_lim;
    in.ray_max = ray_max;
    in.ray_aver = ray_aver;
    in.zzt_max = zzt_max;
    in.fmin1 = a.fmin1, in.fmax1 = a.fmax1, in.tmin1 = a.tmin1, in.tmax1 = a.tmax1;
    in.fmin11 = core.fmin1, in.fmax11 = core.fmax1, in.tmin11 = core.tmin1, in.tmax11 = core.tmax1;
    in.fi0 = fi0;
    in.tet0 = tet0;
    const param_template p = derive_template(in);

    // (7) the reports
    make_dirs(model_dir(ar, md));
    make_dirs(tmp_dir("rays"));
    std::string info, sources;
    for (const std::string& l : rep) info += l + "\n";
    for (const catalogue_event& ev : c.events) sources += free_line(ev.fi, ev.tet, ev.z) + "\n";
    // Every output, the backups and the copy included, is staged and put
    // in place by one commit at the end: a stop or a kill leaves the files
    // of the earlier run, never a mix.
    output_set out;
    out.write_text(inidata_file(ar, "data_info.txt"), info);
    out.write_text(inidata_file(ar, "sources_ini.dat"), sources);
    out.write_text(inidata_file(ar, "stat_actual.dat"), stations_in_use_text(s, st));
    out.write_text(inidata_file(ar, "histo.bln"), histo_bln);
    out.write_text(tmp_file("rays", "area.bln"), bln_rectangle(a.fmin1, a.fmax1, a.tmin1, a.tmax1));
    out.write_text(tmp_file("rays", "area2.bln"), bln_rectangle(core.fmin1, core.fmax1, core.tmin1, core.tmax1));

    // (8) the parameter file, the starting reference model and the run list;
    // what they replace is kept as .bak
    const std::string par = param_file(ar, md);
    keep_backup(out, par);
    out.write_text(par, param_template_text(p));
    const std::string ref_from = common_various_file("ref_start.dat"), ref_to = model_file(ar, md, "ref_start.dat");
    if (!file_exists(ref_from))
        stop_program(" cannot copy " + ref_from + " to " + ref_to + ": the model has no starting reference model");
    keep_backup(out, ref_to);
    out.write_text(ref_to, read_file_whole(ref_from));
    keep_backup(out, run_list_path);
    out.write_text(run_list_path, run_list_text({{ar, md, niter_proposed}}));
    out.commit();
}

}  // namespace

int main() { return run_main(propose); }
