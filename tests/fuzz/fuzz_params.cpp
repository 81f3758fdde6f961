// The main parameter file: read_param, and read_z_lim on the same file.
//
// Input: the file MAJOR_PARAM.DAT.  What must hold after a read that
// succeeds: every real of the parameter records is finite, the counts lie
// in the ranges of their arrays, every checked setting lies within the
// values its meaning allows (switches in their sets, steps and ticks
// positive, weights not negative, ranges increasing), the names of the
// synthetic block and the colour scales have their field widths, and the
// source-depth polygons fit their arrays.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "geometry/topo.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"

namespace {

// Indexes run from 1 to n through the array's own operator(). The caller passes n as the whole
// length, and the index goes into the message, so a bad third element of ornt is reported as
// "ornt(3)".
template <class A>
void check_array(const A& a, int n, const char* name) {
    for (int i = 1; i <= n; ++i) fuzz::check_finite(a(i), std::string(name) + "(" + std::to_string(i) + ")");
}

// Both ends are allowed, so lo and hi are themselves accepted counts.
void check_count(int v, int lo, int hi, const char* name) {
    fuzz::check(v >= lo && v <= hi, std::string(name) + "=" + std::to_string(v) + " outside its array");
}

// The set is given as a run of whole numbers: 1, 2 admits exactly 1 and 2, and 0, 2 admits 0, 1
// and 2.
void check_switch(int v, int lo, int hi, const char* name) {
    fuzz::check(v >= lo && v <= hi, std::string(name) + "=" + std::to_string(v) + " outside its set");
}

// Comparisons written so that a NaN fails them.
void check_positive(float v, const char* name) {
    // Zero fails here, but positive infinity passes. Infinite values are caught by check_records,
    // which has to run first.
    fuzz::check(v > 0.0f, std::string(name) + "=" + std::to_string(v) + " accepted, must be positive");
}
void check_non_negative(float v, const char* name) {
    fuzz::check(v >= 0.0f, std::string(name) + "=" + std::to_string(v) + " accepted, must not be negative");
}
// Equal ends fail too, so a range of zero width counts as not increasing.
void check_increasing(float lo, float hi, const char* name) {
    fuzz::check(hi > lo, std::string(name) + " from " + std::to_string(lo) + " to " + std::to_string(hi) +
                             " accepted, must increase");
}

// What read_param checks: every setting within the values its meaning allows.
void check_ranges() {
    const general_t& g = general;
    check_switch(g.key_1real_2syn, 1, 2, "key_1real_2syn");
    check_switch(g.key_1table_2straight, 1, 2, "key_1table_2straight");
    // Unlike the switches around it, this one also accepts 0.
    check_switch(g.key_1odd_2even, 0, 2, "key_1odd_2even");
    check_switch(g.key_1vel_2slow, 1, 2, "key_1vel_2slow");
    check_switch(g.key_ft1_xy2, 1, 2, "key_ft1_xy2");
    check_switch(g.key_true1, 0, 1, "key_true1");
    check_switch(g.key_flat1, 1, 2, "key_flat1");
    // With both bounds at 1, this is the only value that passes.
    check_switch(g.key_1ref_2syn, 1, 1, "key_1ref_2syn");
    const synth_param_t& y = synth_param;
    // The synthetic switches are held to their sets only when key_1real_2syn is 2. In a run with 1
    // they may hold anything.
    if (g.key_1real_2syn == 2) {
        check_switch(y.kod_ini1_mod2, 1, 2, "kod_ini1_mod2");
        check_switch(y.kod_noise, 1, 2, "kod_noise");
        // Of the four pairs, only kod_ini1_mod2=1 with kod_noise=2 is refused; kod_noise=2 needs
        // kod_ini1_mod2=2.
        fuzz::check(y.kod_ini1_mod2 == 2 || y.kod_noise == 1, "residual noise accepted for the catalogue's events");
        // A single blank is accepted as well as a digit. Only the first character is examined,
        // because check_records has already required a width of one.
        fuzz::check(y.it_ini == " " || (y.it_ini[0] >= '0' && y.it_ini[0] <= '9'), "it_ini not one digit");
    }
    // From here on the settings are checked whatever key_1real_2syn says, including the remaining
    // ones of the synthetic block.
    check_count(y.n_perc_out, 0, 100, "n_perc_out");
    for (int k = 1; k <= 2; ++k) {
        check_non_negative(y.red_ps(k), "red_ps");
        check_non_negative(y.a_rand(k), "a_rand");
    }
    check_non_negative(y.a_out, "a_out");
    const grid_param_t& r = grid_param;
    // Tighter than the 0..10 in check_records: nornt=10 passes there and fails here.
    check_count(r.nornt, 0, 9, "nornt");
    check_positive(r.dxpl, "dxpl");
    check_positive(r.dypl, "dypl");
    check_positive(r.dzpl, "dzpl");
    check_non_negative(r.plotmin, "plotmin");
    // Since plotmin is not negative, this also forces plotmax above zero.
    check_increasing(r.plotmin, r.plotmax, "the ray density band plotmin..plotmax");
    const invers_t& v = invers;
    fuzz::check(v.iter_lsqr >= 1, "iter_lsqr=" + std::to_string(v.iter_lsqr) + " accepted, must be at least 1");
    // A weight of zero passes. All eleven share one label, so the message gives the value but not
    // which weight it was.
    for (float w : {v.sm_hor_p, v.sm_hor_s, v.sm_ver_p, v.sm_ver_s, v.rg_amp_p, v.rg_amp_s, v.wg_st_p, v.wg_st_s,
                    v.wzt_hor, v.wzt_ver, v.wzt_time})
        check_non_negative(w, "an inversion weight");
    const locate_t& l = locate;
    // At least one iteration is required here, while check_records lets 0 through.
    check_count(l.niter_loc, 1, 10, "niter_loc");
    // Only zero is refused; a negative ifreq passes.
    fuzz::check(l.ifreq != 0, "ifreq=0 accepted");
    check_positive(l.ds_ini, "ds_ini");
    check_positive(l.ds_part_min, "ds_part_min");
    check_positive(l.stepmin, "stepmin");
    const visual_param_t& p = visual_param;
    check_positive(p.dismax, "dismax");
    check_positive(p.dsmark, "dsmark");
    check_positive(p.dfmap, "dfmap");
    check_positive(p.dtmap, "dtmap");
    check_positive(p.dxsec, "dxsec");
    check_positive(p.dzsec, "dzsec");
    for (int n : {p.npix_f, p.npix_t, p.npix_x0, p.npix_z})
        fuzz::check(n >= 0, "a picture size of " + std::to_string(n) + " accepted");
    check_positive(p.tick_f, "tick_f");
    check_positive(p.tick_t, "tick_t");
    check_positive(p.tick_x, "tick_x");
    check_positive(p.tick_z, "tick_z");
    // ilev_pr must point at one of the nlev levels, so nlev=3 allows 1..3. With nlev=0 the range
    // would be 1..0 and every value would fail, hence the condition.
    if (p.nlev > 0) check_count(p.ilev_pr, 1, p.nlev, "ilev_pr");
    check_switch(p.ips_pr, 1, 2, "ips_pr");
    check_increasing(p.dv_min, p.dv_max, "the anomaly colour range");
    check_increasing(p.vpvs_min, p.vpvs_max, "the Vp/Vs colour range");
    check_increasing(p.vp_min, p.vp_max, "the Vp colour range");
    check_increasing(p.vs_min, p.vs_max, "the Vs colour range");
    check_switch(p.key_preview, 0, 2, "key_preview");
}

// Checks finiteness, widths and counts, which check_ranges then builds on. Arrays are checked over
// the full length given, not just up to the count in use, so an entry beyond nornt or nlev must be
// finite as well.
void check_records() {
    const synth_param_t& y = synth_param;
    check_array(y.red_ps, 2, "red_ps");
    check_array(y.a_rand, 2, "a_rand");
    fuzz::check_finite(y.a_out, "a_out");
    fuzz::check(y.it_ini.size() == 1 && y.ar_ini.size() == 8 && y.md_ini.size() == 8,
                "a name of the synthetic block of the wrong width");
    fuzz::check_finite(center.fi0, "fi0");
    fuzz::check_finite(center.tet0, "tet0");
    const grid_param_t& g = grid_param;
    check_count(g.nornt, 0, 10, "nornt");
    check_array(g.ornt, 10, "ornt");
    for (float v : {g.xlim1, g.xlim2, g.dxpl, g.ylim1, g.ylim2, g.dypl, g.zlim1, g.zlim2, g.dzpl, g.plotmin, g.plotmax})
        fuzz::check_finite(v, "a grid parameter");
    const invers_t& v = invers;
    for (float x : {v.sm_hor_p, v.sm_hor_s, v.sm_ver_p, v.sm_ver_s, v.rg_amp_p, v.rg_amp_s, v.wg_st_p, v.wg_st_s,
                    v.wzt_hor, v.wzt_ver, v.wzt_time})
        fuzz::check_finite(x, "an inversion parameter");
    const locate_t& l = locate;
    check_count(l.niter_loc, 0, 10, "niter_loc");
    for (float x : {l.dist_source, l.dist_station, l.max_res, l.xstart, l.ystart, l.zstart, l.ds_ini, l.ds_part_min,
                    l.bend_min0, l.bend_max0, l.stepmax, l.stepmin, l.res_loc1, l.res_loc2})
        fuzz::check_finite(x, "a location parameter");
    check_array(l.dx_it, 10, "dx_it");
    check_array(l.dy_it, 10, "dy_it");
    check_array(l.dz_it, 10, "dz_it");
    check_array(l.res_it1, 10, "res_it1");
    check_array(l.res_it2, 10, "res_it2");
    const reftable_param_t& t = reftable_param;
    check_count(t.nlay, 0, 19, "nlay");
    for (float x : {t.dmin, t.depmax, t.distmax, t.zztmax, t.stat_level}) fuzz::check_finite(x, "a table parameter");
    check_array(t.zst_tab, 20, "zst_tab");
    check_array(t.dzst, 20, "dzst");
    const visual_param_t& p = visual_param;
    check_count(p.nlev, 0, 20, "nlev");
    check_count(p.nver, 0, 100, "nver");
    check_array(p.hlev, 20, "hlev");
    check_array(p.fia0, 100, "fia0");
    check_array(p.teta0, 100, "teta0");
    check_array(p.fib0, 100, "fib0");
    check_array(p.tetb0, 100, "tetb0");
    for (float x : {p.fmap1, p.fmap2, p.dfmap, p.tmap1, p.tmap2, p.dtmap, p.dismax, p.dist_from_sec_event, p.dxsec,
                    p.zminsec, p.zmaxsec, p.dzsec, p.dsmark, p.tick_f, p.tick_t, p.fshift_mark, p.tshift_mark,
                    p.tick_x, p.tick_z, p.dv_min, p.dv_max, p.vpvs_min, p.vpvs_max, p.vp_min, p.vp_max, p.vs_min,
                    p.vs_max})
        fuzz::check_finite(x, "a figure parameter");
    for (const std::string* s : {&p.scale_dv, &p.scale_vpvs, &p.scale_vp, &p.scale_vs})
        fuzz::check(s->size() == scale_name_len, "a colour-scale name of the wrong width");
}

// Here the loops stop at the counts read, unlike in check_records. Each count is therefore checked
// before it bounds a loop, so that an excessive one is reported before it serves as an index.
void check_zlimit() {
    const zlimit_t& z = zlimit;
    check_count(z.nar, 0, zlimit_t::narmax, "nar");
    for (int ian = 1; ian <= z.nar; ++ian) {
        check_count(z.npar(ian), 0, zlimit_t::npmax, "npar");
        fuzz::check_finite(z.zmar(ian), "zmar");
        for (int k = 1; k <= z.npar(ian); ++k) {
            fuzz::check_finite(z.flim(ian, k), "flim");
            fuzz::check_finite(z.tlim(ian, k), "tlim");
        }
    }
    // Checked again because this runs after read_z_lim, and because check_records is skipped when
    // read_param refuses the file.
    fuzz::check_finite(reftable_param.zztmax, "zztmax after SRCE_LIM");
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is not null-terminated, so its size travels with the pointer. Both readers below
    // use this one file.
    fuzz::put_file(fuzz::model_path("MAJOR_PARAM.DAT"), std::string_view(reinterpret_cast<const char*>(data), size));
    // The records are globals that outlive a call. Without the reset, values from one input could
    // remain for the next, and a failure might not reproduce from its input alone.
    reset_param_records();
    // A program_end from read_param is an accepted outcome: the file was refused, so the records
    // are not judged.
    try {
        read_param(fuzz::area, fuzz::model);
        check_records();
        check_ranges();
    } catch (const program_end&) {
    }
    // A separate try block lets read_z_lim run even after read_param has refused the file. The
    // parameter records are not reset in between, so it starts from whatever read_param left in
    // them.
    reset_zlimit();
    try {
        read_z_lim(fuzz::area, fuzz::model);
        check_zlimit();
    } catch (const program_end&) {
    }
    return 0;
}
