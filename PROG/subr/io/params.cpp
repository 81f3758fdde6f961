// The main parameter file reader.  Each block is sought from the first record
// of the file by its 8-character key, in column mode (the first 8 columns,
// case and blanks significant) or token mode (the first item of the record),
// and its value records are read in a fixed order with the blank-separated
// rules of text_io.
#include "io/params.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "io/console.hpp"
#include "io/param_keys.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/text_io.hpp"
#include "io/paths.hpp"

namespace {
synth_param_t fresh_synth_param() {
    synth_param_t s{};
    s.it_ini = std::string(1, ' ');
    s.ar_ini = std::string(8, ' ');
    s.md_ini = std::string(8, ' ');
    return s;
}
visual_param_t fresh_visual_param() {
    visual_param_t v{};
    v.scale_dv = v.scale_vpvs = v.scale_vp = v.scale_vs = std::string(scale_name_len, ' ');
    return v;
}
}  // namespace

general_t general{};
synth_param_t synth_param = fresh_synth_param();
center_t center{};
const trigon_t trigon{};
grid_param_t grid_param{};
invers_t invers{};
locate_t locate{};
reftable_param_t reftable_param{};
visual_param_t visual_param = fresh_visual_param();
param_lines_t param_lines{};

void reset_param_records() {
    general = general_t{};
    synth_param = fresh_synth_param();
    center = center_t{};
    grid_param = grid_param_t{};
    invers = invers_t{};
    locate = locate_t{};
    reftable_param = reftable_param_t{};
    visual_param = fresh_visual_param();
    param_lines = param_lines_t{};
}

std::string major_param_path(const std::string& ar, const std::string& md) {
    return param_file(ar, md);
}

bool find_key(text_file& f, const char* key, key_mode mode) {
    constexpr int max_key_reads = 10000;  // records searched for a key
    std::string k = fit_width(key, 8);
    f.rewind();
    int reads = 0;
    std::string rec;
    while (reads < max_key_reads && f.next_record(rec)) {
        if (mode == key_mode::column) {
            ++reads;
            if (fit_width(rec, 8) == k) return true;
        } else {
            size_t p = 0;
            while (p < rec.size() && (rec[p] == ' ' || rec[p] == '\t')) ++p;
            if (p >= rec.size()) continue;  // empty and all-blank records do not count
            ++reads;
            size_t e = p;
            while (e < rec.size() && !is_separator(rec[e]) && rec[e] != '/') ++e;
            if (fit_width(std::string_view(rec).substr(p, e - p), 8) == k) return true;
        }
    }
    return false;
}

namespace {
struct block {
    const char* key;
    key_mode mode;
    const char* name;  // name in the missing-block message
};

// Opens the block: from the first record, to just after its key record.
// A missing block ends the program with its message (unless optional).
bool open_block(text_file& f, const block& b, bool optional = false) {
    if (find_key(f, b.key, b.mode)) return true;
    if (optional) return false;
    stop_program(list_line(" cannot find ", b.name, " in MAJOR_PARAM.DAT!!!"));
}

template <class T>
[[noreturn]] void refuse(const block& b, const char* member, T value, const char* rule) {
    stop_program(list_line(" ", b.name, " in MAJOR_PARAM.DAT: ", member, "=", value, " ", rule));
}

void require_positive(const block& b, const char* member, float v) {
    if (!(v > 0.0f)) refuse(b, member, v, "must be positive");
}

// Line (1-based) of the record that the next blank-separated read starts
// on: the next record that holds more than blanks and separators.
long next_value_line(const text_file& f) {
    for (size_t i = static_cast<size_t>(f.line() - 1); i < f.nrecords(); ++i)
        if (f.record(i).find_first_not_of(" \t,") != std::string::npos) return static_cast<long>(i) + 1;
    return f.line();
}

// The record that the next read starts on, noted before it is read.
param_record note_record(const text_file& f) {
    param_record r;
    r.line = next_value_line(f);
    if (r.line >= 1 && static_cast<size_t>(r.line) <= f.nrecords()) r.text = f.record(static_cast<size_t>(r.line - 1));
    return r;
}

// A step of a map or section grid: a loop over its nodes or marks cannot
// advance on a step of 0, -0, a negative one or a NaN.  Refused with the
// file and the line of the record that holds it.
void require_positive_step(const text_file& f, long line, const block& b, const char* member, float v) {
    if (!(v > 0.0f))
        refused_value(f.path(), line, list_line(b.name, ": ", member, "=", v, " must be positive").substr(1));
}

// Weights, factors and amplitudes: zero switches a term off, a negative
// value has no meaning.
void require_non_negative(const block& b, const char* member, float v) {
    if (!(v >= 0.0f)) refuse(b, member, v, "must not be negative");
}
void require_non_negative(const block& b, const char* member, int v) {
    if (v < 0) refuse(b, member, v, "must not be negative");
}

void require_count(const block& b, const char* member, int v, int lo, int hi) {
    if (v < lo || v > hi)
        stop_program(list_line(" ", b.name, " in MAJOR_PARAM.DAT: ", member, "=", v, " must be ", lo, " to", hi));
}

// A switch takes one of the few values its meaning defines, lo to hi; the
// message lists them ("must be 0, 1 or 2").
void require_switch(const block& b, const char* member, int v, int lo, int hi) {
    if (v >= lo && v <= hi) return;
    std::string rule = "must be " + std::to_string(lo);
    for (int k = lo + 1; k <= hi; ++k) rule += (k == hi ? " or " : ", ") + std::to_string(k);
    refuse(b, member, v, rule.c_str());
}

// A range from its first to its second member: the second must lie above
// the first (written so that a NaN in either fails).
void require_increasing(const block& b, const char* lo_name, float lo, const char* hi_name, float hi) {
    if (!(hi > lo))
        stop_program(list_line(" ", b.name, " in MAJOR_PARAM.DAT: ", hi_name, "=", hi, " must be above ", lo_name, "=",
                               lo));
}

// Steps of size `step` from lo to hi, rounded to an integer; limits so far
// apart that the count is no integer at all are refused with the block.
int grid_steps(const block& b, const char* axis, float lo, float hi, float step) {
    constexpr float int_range = 2147483520.0f;  // largest float below 2^31
    const float q = (hi - lo) / step;
    if (!(std::fabs(q) <= int_range))
        stop_program(list_line(" ", b.name, " in MAJOR_PARAM.DAT: the grid along ", axis, " from", lo, " to", hi,
                               " in steps of", step, " has no countable number of steps"));
    return int_best(q);
}

const block b_general{"GENERAL ", key_mode::column, "GENERAL INFORMATION"};
const block b_synth{"SYNTHETI", key_mode::column, "SYNTHETIC MODELING PARAMETERS"};
const block b_center{"AREA_CEN", key_mode::column, "AREA CENTER"};
const block b_grid{"GRID PAR", key_mode::column, "GRID PARAMETERS"};
const block b_invers{"INVERSIO", key_mode::column, "INVERSION PARAMETERS"};
const block b_linloc{"LIN_LOC_", key_mode::column, "LIN_LOC_PARAM"};
const block b_startpo{"START_PO", key_mode::column, ""};
const block b_locpara{"LOC_PARA", key_mode::column, "LOC_PARAMETERS"};
const block b_ref{"REF_PARA", key_mode::token, "REF_PARAM"};
const block b_hor{"HORIZONT", key_mode::token, "HORIZONTAL"};
const block b_ver{"VERTICAL", key_mode::token, "VERTICAL"};
const block b_prelim{"PRELIMIN", key_mode::token, "PRELIMINARY PREVIEW"};

void read_general(text_file& f) {
    general_t& g = general;
    g.key_1vel_2slow = 1;
    g.key_ft1_xy2 = 1;
    g.key_true1 = 0;
    g.key_flat1 = 1;
    g.key_1ref_2syn = 1;
    open_block(f, b_general);
    f.read(g.key_1real_2syn);
    f.read(g.key_1table_2straight);
    f.read(g.key_1odd_2even);
    // The optional records are read in turn until one does not hold an integer.
    if (f.read_optional(g.key_1vel_2slow) && f.read_optional(g.key_ft1_xy2) && f.read_optional(g.key_true1))
        f.read_optional(g.key_flat1);
    // Every program takes a switch by its own test ("== 1", "!= 2"), so a
    // value outside the switch's set would mean different things to them.
    // The data kind keeps the seed programs' own wording for the same fault.
    if (g.key_1real_2syn != 1 && g.key_1real_2syn != 2)
        stop_program(list_line(" Synthetic key in MAJOR_PARAM is not defined correctly: key_1real_2syn=", g.key_1real_2syn));
    require_switch(b_general, "key_1table_2straight", g.key_1table_2straight, 1, 2);
    require_switch(b_general, "key_1odd_2even", g.key_1odd_2even, 0, 2);
    require_switch(b_general, "key_1vel_2slow", g.key_1vel_2slow, 1, 2);
    require_switch(b_general, "key_ft1_xy2", g.key_ft1_xy2, 1, 2);
    require_switch(b_general, "key_true1", g.key_true1, 0, 1);
    require_switch(b_general, "key_flat1", g.key_flat1, 1, 2);
}

void read_synthetic(text_file& f, const std::string& ar) {
    synth_param_t& s = synth_param;
    s.kod_ini1_mod2 = 1;
    s.ar_ini = ar;
    open_block(f, b_synth);
    s.md_ini = f.fixed(8);
    if (s.md_ini != "inidata ") {
        s.kod_ini1_mod2 = 2;
        if (!valid_name(s.md_ini))
            stop_program(list_line(" SYNTHETIC MODELING PARAMETERS in MAJOR_PARAM.DAT: model name \"", s.md_ini,
                                   "\" is not 8 characters of A-Z a-z 0-9 _ . -"));
    }
    int iter = 0;
    if (f.read_optional(iter)) {
        if (iter < 0 || iter > 9) require_count(b_synth, "iteration", iter, 0, 9);
        s.it_ini = std::string(1, static_cast<char>('0' + iter));
        f.read(s.kod_noise);
        if (s.kod_ini1_mod2 == 1 && s.kod_noise == 2)
            stop_program(" Conflict: in case of \"inidata \" the type of noise should be \"1\"");
        f.skip();
        say(" kod_ini1_mod2=", s.kod_ini1_mod2, " kod_noise=", s.kod_noise);
        if (s.kod_noise == 2) {
            f.read(s.red_ps(1), s.red_ps(2));
            require_non_negative(b_synth, "red_ps(1)", s.red_ps(1));
            require_non_negative(b_synth, "red_ps(2)", s.red_ps(2));
        } else if (s.kod_noise == 1) {
            float a1 = 0.0f, a2 = 0.0f;
            f.read(a1, a2);
            require_non_negative(b_synth, "a_rand(1)", a1);
            require_non_negative(b_synth, "a_rand(2)", a2);
            s.a_rand(1) = a1 / 1.578966f;
            s.a_rand(2) = a2 / 1.578966f;
            f.read(s.n_perc_out);
            require_count(b_synth, "n_perc_out", s.n_perc_out, 0, 100);
            f.read(s.a_out);
            require_non_negative(b_synth, "a_out", s.a_out);
        }
    }
    // A synthetic run cannot go on with a noise kind that is not defined,
    // also when the block ended before its noise records.
    if (s.kod_noise != 1 && s.kod_noise != 2)
        stop_program(list_line(" kod_noise=", s.kod_noise, " is not defined"));
}

void read_grid(text_file& f) {
    grid_param_t& g = grid_param;
    open_block(f, b_grid);
    f.read(g.nornt);
    require_count(b_grid, "nornt", g.nornt, 0, 9);
    std::vector<value_ref> dest;
    for (int i = 1; i <= g.nornt; ++i) dest.emplace_back(g.ornt(i));
    f.read_values(dest);
    float xup = 0.0f, yup = 0.0f;
    f.read(g.xlim1, xup, g.dxpl);
    f.read(g.ylim1, yup, g.dypl);
    f.read(g.zlim1, g.zlim2, g.dzpl);
    param_lines.plotmin = note_record(f);
    f.read(g.plotmin, g.plotmax);
    require_positive(b_grid, "dxpl", g.dxpl);
    require_positive(b_grid, "dypl", g.dypl);
    require_positive(b_grid, "dzpl", g.dzpl);
    g.nxpl = grid_steps(b_grid, "x", g.xlim1, xup, g.dxpl);
    g.xlim2 = g.xlim1 + static_cast<float>(g.nxpl) * g.dxpl;
    g.nypl = grid_steps(b_grid, "y", g.ylim1, yup, g.dypl);
    g.ylim2 = g.ylim1 + static_cast<float>(g.nypl) * g.dypl;
    g.nzpl = grid_steps(b_grid, "z", g.zlim1, g.zlim2, g.dzpl);
    // Cells are bounded to plotmin..plotmax times the average ray length.
    require_non_negative(b_grid, "plotmin", g.plotmin);
    require_increasing(b_grid, "plotmin", g.plotmin, "plotmax", g.plotmax);
}

void read_invers(text_file& f) {
    invers_t& v = invers;
    open_block(f, b_invers);
    f.read(v.iter_lsqr);
    param_lines.sm_hor = note_record(f);
    f.read(v.sm_hor_p, v.sm_hor_s);
    param_lines.sm_ver = note_record(f);
    f.read(v.sm_ver_p, v.sm_ver_s);
    param_lines.rg_amp = note_record(f);
    f.read(v.rg_amp_p, v.rg_amp_s);
    f.skip();
    f.read(v.wg_st_p, v.wg_st_s);
    f.read(v.wzt_hor);
    f.read(v.wzt_ver);
    f.read(v.wzt_time);
    if (v.iter_lsqr < 1) refuse(b_invers, "iter_lsqr", v.iter_lsqr, "must be at least 1");
    // Smoothing and damping weigh extra rows, the other weights scale the
    // correction columns; 0 leaves a term out.
    const std::pair<const char*, float> weights[] = {
        {"sm_hor_p", v.sm_hor_p}, {"sm_hor_s", v.sm_hor_s}, {"sm_ver_p", v.sm_ver_p}, {"sm_ver_s", v.sm_ver_s},
        {"rg_amp_p", v.rg_amp_p}, {"rg_amp_s", v.rg_amp_s}, {"wg_st_p", v.wg_st_p},   {"wg_st_s", v.wg_st_s},
        {"wzt_hor", v.wzt_hor},   {"wzt_ver", v.wzt_ver},   {"wzt_time", v.wzt_time}};
    for (const auto& [name, w] : weights) require_non_negative(b_invers, name, w);
}

void read_lin_loc(text_file& f) {
    locate_t& l = locate;
    open_block(f, b_linloc);
    f.read(l.krat_min);
    f.read(l.dist_source);
    f.read(l.dist_station);
    f.read(l.max_res);
    f.read(l.ifreq);
    f.read(l.niter_loc);
    if (l.ifreq == 0) refuse(b_linloc, "ifreq", l.ifreq, "must not be 0");
    require_count(b_linloc, "niter_loc", l.niter_loc, 1, 10);
    for (int s = 1; s <= l.niter_loc; ++s) {
        f.skip();
        f.read(l.dx_it(s), l.dy_it(s), l.dz_it(s));
        f.read(l.res_it1(s));
        f.read(l.res_it2(s));
    }
}

void read_start_po(text_file& f) {
    locate_t& l = locate;
    l.k_star_po = 0;
    l.xstart = l.ystart = l.zstart = 0.0f;
    if (!open_block(f, b_startpo, true)) return;
    l.k_star_po = 1;
    f.read(l.xstart, l.ystart, l.zstart);
}

void read_loc_para(text_file& f) {
    locate_t& l = locate;
    open_block(f, b_locpara);
    f.skip();
    f.read(l.ds_ini);
    f.read(l.ds_part_min);
    f.read(l.bend_min0);
    f.read(l.bend_max0);
    f.skip();
    f.skip();
    f.read(l.stepmax);
    f.read(l.stepmin);
    require_positive(b_locpara, "ds_ini", l.ds_ini);
    require_positive(b_locpara, "ds_part_min", l.ds_part_min);
    require_positive(b_locpara, "stepmin", l.stepmin);
    l.res_loc1 = l.res_it1(l.niter_loc);
    l.res_loc2 = l.res_it2(l.niter_loc);
}

void read_ref(text_file& f) {
    reftable_param_t& r = reftable_param;
    r.stat_level = 0.0f;
    open_block(f, b_ref);
    f.skip();
    f.read(r.dmin);
    f.read(r.depmax);
    f.read(r.distmax);
    f.read(r.nlay);
    require_count(b_ref, "nlay", r.nlay, 0, 19);
    for (int i = 1; i <= r.nlay; ++i) f.read(r.zst_tab(i), r.dzst(i));
    f.read(r.zztmax);
    f.read_optional(r.stat_level);
    r.zst_tab(r.nlay + 1) = r.zztmax;
}

void read_horizontal(text_file& f) {
    visual_param_t& v = visual_param;
    open_block(f, b_hor);
    f.read(v.nlev);
    require_count(b_hor, "nlev", v.nlev, 0, 20);
    std::vector<value_ref> dest;
    for (int i = 1; i <= v.nlev; ++i) dest.emplace_back(v.hlev(i));
    f.read_values(dest);
    const long window_line = next_value_line(f);
    f.read(v.fmap1, v.fmap2, v.dfmap, v.tmap1, v.tmap2, v.dtmap);
    require_positive_step(f, window_line, b_hor, "dfmap", v.dfmap);
    require_positive_step(f, window_line, b_hor, "dtmap", v.dtmap);
    f.read(v.dismax);
    require_positive(b_hor, "dismax", v.dismax);
}

void read_vertical(text_file& f) {
    visual_param_t& v = visual_param;
    open_block(f, b_ver);
    f.read(v.nver);
    require_count(b_ver, "nver", v.nver, 0, 100);
    for (int k = 1; k <= v.nver; ++k) f.read(v.fia0(k), v.teta0(k), v.fib0(k), v.tetb0(k));
    f.read(v.dist_from_sec_event);
    long line = next_value_line(f);
    f.read(v.dxsec);
    require_positive_step(f, line, b_ver, "dxsec", v.dxsec);
    line = next_value_line(f);
    f.read(v.zminsec, v.zmaxsec, v.dzsec);
    require_positive_step(f, line, b_ver, "dzsec", v.dzsec);
    line = next_value_line(f);
    f.read(v.dsmark);
    require_positive_step(f, line, b_ver, "dsmark", v.dsmark);
}

std::string read_scale_name(text_file& f) {
    std::string s = f.read_token(scale_name_len);
    if (!valid_scale_name(s))
        stop_program(list_line(" PRELIMINARY PREVIEW in MAJOR_PARAM.DAT: colour scale name \"", s,
                               "\" may hold only A-Z a-z 0-9 _ . -"));
    return fit_width(s, scale_name_len);
}

void read_preview(text_file& f) {
    visual_param_t& v = visual_param;
    v.key_preview = 1;
    open_block(f, b_prelim);
    f.skip();
    f.read(v.npix_f, v.npix_t);
    f.read(v.tick_f, v.tick_t);
    f.read(v.ilev_pr, v.ips_pr);
    f.read(v.fshift_mark, v.tshift_mark);
    f.skip();
    f.read(v.npix_x0, v.npix_z);
    f.read(v.tick_x, v.tick_z);
    f.skip();
    v.scale_dv = read_scale_name(f);
    f.read(v.dv_min, v.dv_max);
    v.scale_vpvs = read_scale_name(f);
    f.read(v.vpvs_min, v.vpvs_max);
    v.scale_vp = read_scale_name(f);
    f.read(v.vp_min, v.vp_max);
    v.scale_vs = read_scale_name(f);
    f.read(v.vs_min, v.vs_max);
    f.skip();
    f.read_optional(v.key_preview);
    // Picture sizes of 0 are derived from the other side; ticks are steps.
    require_non_negative(b_prelim, "npix_f", v.npix_f);
    require_non_negative(b_prelim, "npix_t", v.npix_t);
    require_positive(b_prelim, "tick_f", v.tick_f);
    require_positive(b_prelim, "tick_t", v.tick_t);
    // The section traces are drawn on the map of one level and phase.
    if (v.nlev > 0) require_count(b_prelim, "ilev_pr", v.ilev_pr, 1, v.nlev);
    require_switch(b_prelim, "ips_pr", v.ips_pr, 1, 2);
    require_non_negative(b_prelim, "npix_x0", v.npix_x0);
    require_non_negative(b_prelim, "npix_z", v.npix_z);
    require_positive(b_prelim, "tick_x", v.tick_x);
    require_positive(b_prelim, "tick_z", v.tick_z);
    require_increasing(b_prelim, "dv_min", v.dv_min, "dv_max", v.dv_max);
    require_increasing(b_prelim, "vpvs_min", v.vpvs_min, "vpvs_max", v.vpvs_max);
    require_increasing(b_prelim, "vp_min", v.vp_min, "vp_max", v.vp_max);
    require_increasing(b_prelim, "vs_min", v.vs_min, "vs_max", v.vs_max);
    require_switch(b_prelim, "key_preview", v.key_preview, 0, 2);
}
}  // namespace

void read_param(const std::string& ar, const std::string& md) {
    std::string path = major_param_path(ar, md);
    text_file f = text_file::open_required(path);
    param_lines.path = path;
    read_general(f);
    if (general.key_1real_2syn == 2) read_synthetic(f, ar);
    open_block(f, b_center);
    f.read(center.fi0, center.tet0);
    read_grid(f);
    read_invers(f);
    read_lin_loc(f);
    read_start_po(f);
    read_loc_para(f);
    read_ref(f);
    read_horizontal(f);
    read_vertical(f);
    read_preview(f);
}

void require_grid_orientations(const std::string& ar, const std::string& md, const std::string& what) {
    if (grid_param.nornt >= 1) return;
    refused_value(major_param_path(ar, md), 0,
                  list_line(b_grid.name, ": nornt=", grid_param.nornt, " ", what,
                            " of each grid orientation, and there is none")
                      .substr(1));
}
