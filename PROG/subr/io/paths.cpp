/*
 * Builds the path names of the work tree's input, result, scratch and picture files as plain
 * strings; nothing here opens a file, creates a directory or looks at the disk. Directory builders
 * stack up from "../../", and the file builders append a name to one of them, with numbers passed
 * through digit() or two_digits(). The relative prefix holds only while the process runs two
 * levels below the top of the tree. No state is kept, so equal arguments give equal paths, and a
 * program that writes a file and one that reads it agree by calling the same builder.
 */
#include "io/paths.hpp"

#include <string_view>

#include "io/program_end.hpp"

// Ends the program for a number outside 0 to 9. Callers set such fields side by side with no
// separator, so the fixed width keeps them apart: without it 1 and 12 would spell the same name as
// 11 and 2. read_grid holds nornt to 0..9 and read_synthetic does the same for its iteration, so
// numbers within those limits pass.
std::string digit(int n) {
    // Must come before the cast below, since '0' + n is a digit character only for 0 to 9; 10
    // would put ':' into the name.
    if (n < 0 || n > 9) stop_program(" a number of " + std::to_string(n) + " does not fit a one-digit file name");
    return std::string(1, static_cast<char>('0' + n));
}

// Pads with a blank, not a zero: 5 gives " 5" and 12 gives "12". The names on disk therefore
// contain a blank, as in "dv13 5.grd", and need quoting on a command line. Two is the least width,
// not a limit: 100, the largest nver that read_vertical accepts, gives "100". Unlike digit() it
// refuses nothing, so -1 comes out as "-1".
std::string two_digits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? " " + s : s;
}

namespace {
// The top of the work tree from the programs' working directory,
// PROG/_exe_files.
constexpr std::string_view top_from_programs = "../../";
}  // namespace

// Cuts one leading "../../", so "../../DATA/x" becomes "DATA/x". A path that does not start with
// exactly that text comes back unchanged, which covers bare names and paths written with
// backslashes.
std::string name_in_tree(const std::string& path) {
    return path.starts_with(top_from_programs) ? path.substr(top_from_programs.size()) : path;
}

// Every directory builder returns its path with the closing slash, and callers append the next
// part directly; dropping the slash here would run the area and model names together. The names go
// in as given, neither checked nor trimmed.
std::string area_dir(const std::string& ar) { return "../../DATA/" + ar + "/"; }
std::string model_dir(const std::string& ar, const std::string& md) { return area_dir(ar) + md + "/"; }
std::string data_dir(const std::string& ar, const std::string& md) { return model_dir(ar, md) + "data/"; }
std::string inidata_dir(const std::string& ar) { return area_dir(ar) + "inidata/"; }
std::string map_dir(const std::string& ar) { return area_dir(ar) + "map/"; }
// Scratch paths carry no area or model name, unlike those under DATA and PICS. Work on a second
// model in the same tree gets the same scratch names as the first, so their contents belong to
// whichever run wrote them last.
std::string tmp_root() { return "../../TMP_files/"; }
std::string tmp_dir(const std::string& sub) { return tmp_root() + sub + "/"; }
std::string pics_area_dir(const std::string& ar) { return "../../PICS/" + ar + "/"; }
std::string model_pics_dir(const std::string& ar, const std::string& md) { return pics_area_dir(ar) + md + "/"; }
std::string pics_dir(const std::string& ar, const std::string& md, const std::string& sub) {
    return model_pics_dir(ar, md) + sub + "/";
}
// The iteration is one digit, so 3 gives the subfolder "IT3/" below the model's picture folder,
// and 10 ends the program in digit().
std::string pics_iter_dir(const std::string& ar, const std::string& md, int it) {
    return pics_dir(ar, md, "IT" + digit(it));
}
std::string common_dir() { return "../../COMMON/"; }
std::string scales_dir() { return common_dir() + "scales_scl/"; }
std::string common_various_file(const std::string& name) { return common_dir() + "various/" + name; }
// The Windows form is spelled out with backslashes instead of being built on common_dir(), so a
// change of the COMMON folder has to be made in both places. name_in_tree() leaves that form
// whole, as its prefix uses forward slashes.
std::string plotting_program(bool windows) {
    return windows ? "..\\..\\COMMON\\visual_exe\\visual.exe" : common_dir() + "visual_exe/visual";
}

std::string inidata_file(const std::string& ar, const std::string& name) { return inidata_dir(ar) + name; }
std::string data_file(const std::string& ar, const std::string& md, const std::string& name) {
    return data_dir(ar, md) + name;
}
std::string tmp_file(const std::string& sub, const std::string& name) { return tmp_dir(sub) + name; }
std::string pics_file(const std::string& ar, const std::string& md, const std::string& sub, const std::string& name) {
    return pics_dir(ar, md, sub) + name;
}
std::string area_picture_file(const std::string& ar, const std::string& name) { return pics_area_dir(ar) + name; }

// read_param opens this path through major_param_path(), and require_grid_orientations names it in
// its message, so both follow a change made here.
std::string param_file(const std::string& ar, const std::string& md) { return model_dir(ar, md) + "MAJOR_PARAM.DAT"; }
std::string catalogue_rays_file(const std::string& ar) { return inidata_dir(ar) + "rays.dat"; }
std::string catalogue_stations_file(const std::string& ar) { return inidata_dir(ar) + "stat_ft.dat"; }
// Has the same file name as stat_xy_file(); only the folder tells them apart, inidata of the area
// here and data of one model there.
std::string catalogue_stations_xy_file(const std::string& ar) { return inidata_dir(ar) + "stat_xy.dat"; }
std::string topo_file(const std::string& ar) { return inidata_dir(ar) + "topo.grd"; }
std::string polit_bound_file(const std::string& ar) { return map_dir(ar) + "polit_bound.bln"; }
std::string coastal_line_file(const std::string& ar) { return map_dir(ar) + "coastal_line.bln"; }
std::string model_file(const std::string& ar, const std::string& md, const std::string& name) {
    return model_dir(ar, md) + name;
}
std::string event_info_file(const std::string& ar) { return inidata_dir(ar) + "event_info.dat"; }
std::string anomaly_file(const std::string& ar, const std::string& md) { return model_dir(ar, md) + "anomaly.dat"; }
std::string ini_model_file(const std::string& ar, const std::string& md) { return model_dir(ar, md) + "ini_model.dat"; }
std::string forms_scaling_file(const std::string& ar, const std::string& md) {
    return model_dir(ar, md) + "forms/scaling.dat";
}
// fig is the bare figure name: the extension is added here, so "a1" gives "forms/a1.bln".
std::string form_outline_file(const std::string& ar, const std::string& md, const std::string& fig) {
    return model_dir(ar, md) + "forms/" + fig + ".bln";
}

std::string refmod_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "refmod.dat"; }
std::string ref_syn_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "ref_syn.dat"; }
std::string table_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "table.dat"; }
std::string stat_xy_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "stat_xy.dat"; }
std::string rays_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "rays" + digit(it) + ".dat";
}
std::string rays_syn_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "rays_syn.dat"; }
std::string srce_old_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "srce_old.dat"; }
// With it = 0 this gives "srces0.dat" in the model's data folder. lookup_sources_copy_file() uses
// that same name under the scratch folder "rays".
std::string srces_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "srces" + digit(it) + ".dat";
}
std::string numray_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "numray" + digit(it) + ".dat";
}
std::string resid_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "resid" + digit(it) + ".dat";
}
std::string left_out_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "left_out" + digit(it) + ".dat";
}
// The digits are the iteration, then igr: it 3 and igr 2 give "left_out_matr32.dat". The longer
// stem keeps it distinct from left_out_file(), which gives "left_out3.dat" for the same iteration.
std::string left_out_matrix_file(const std::string& ar, const std::string& md, int it, int igr) {
    return data_dir(ar, md) + "left_out_matr" + digit(it) + digit(igr) + ".dat";
}
// Differs from chords_sources_file() by one underscore, "srce0.dat" against "srce_0.dat", in the
// same folder. Both names must stay distinct, or one source list would overwrite the other.
std::string lookup_sources_file(const std::string& ar, const std::string& md) { return data_dir(ar, md) + "srce0.dat"; }
std::string chords_sources_file(const std::string& ar, const std::string& md) {
    return data_dir(ar, md) + "srce_0.dat";
}
std::string event_rays_numbers_file(const std::string& ar, const std::string& md) {
    return data_dir(ar, md) + "event_rays_numbers.dat";
}
// The phase is picked by ips == 1, and any other value takes the S name without a check. The 0 is
// part of the fixed name, not an argument.
std::string lookup_dt_dist_file(int ips) { return tmp_dir("rays") + (ips == 1 ? "dt_dist_p0.dat" : "dt_dist_s0.dat"); }
std::string lookup_ray_lines_file(int ips) { return tmp_dir("rays") + (ips == 1 ? "rays_p0.bln" : "rays_s0.bln"); }
std::string lookup_sources_copy_file() { return tmp_dir("rays") + "srces0.dat"; }
// Capital letter and underscore set these names apart from the lookup pair in the same folder:
// iteration 0 gives "dt_dist_P_0.dat", not "dt_dist_p0.dat".
std::string relocation_dt_dist_file(int ips, int it) {
    return tmp_dir("rays") + (ips == 1 ? "dt_dist_P_" : "dt_dist_S_") + digit(it) + ".dat";
}
std::string ray_paths_file(int it) { return tmp_dir("tmp") + "ray_paths_" + digit(it) + ".dat"; }
std::string plotray_file(int ips, int igr) { return tmp_dir("tmp") + "plotray" + digit(ips) + digit(igr) + ".dat"; }
// The caller supplies the stem, so one builder serves several kinds of per-grid file. The stem
// must differ between kinds, since the two digits after it, ips then igr, carry nothing else.
std::string grid_file(const std::string& ar, const std::string& md, const std::string& stem, int ips, int igr) {
    return data_dir(ar, md) + stem + digit(ips) + digit(igr) + ".dat";
}
std::string matr_file(int it, int igr) { return tmp_dir("tmp") + "matr" + digit(it) + digit(igr) + ".dat"; }
std::string numbers_file(const std::string& ar, const std::string& md, int it, int igr) {
    return data_dir(ar, md) + "numbers" + digit(it) + digit(igr) + ".dat";
}
// The phase is in the stem as a letter, so the digits that follow are the iteration and igr; ips
// 2, it 3, igr 1 give "vel_s_31.dat". Builders that write digit(ips) place the phase among the
// digits instead.
std::string node_anomaly_file(const std::string& ar, const std::string& md, int ips, int it, int igr) {
    return data_dir(ar, md) + (ips == 1 ? "vel_p_" : "vel_s_") + digit(it) + digit(igr) + ".dat";
}
std::string station_correction_file(const std::string& ar, const std::string& md, int ips, int it, int igr) {
    return data_dir(ar, md) + (ips == 1 ? "stcor_p_" : "stcor_s_") + digit(it) + digit(igr) + ".dat";
}
std::string source_correction_file(const std::string& ar, const std::string& md, int it, int igr) {
    return data_dir(ar, md) + "ztcor_" + digit(it) + digit(igr) + ".dat";
}
std::string dv_model_file(const std::string& ar, const std::string& md, int ips, int it) {
    return data_dir(ar, md) + "dv_v" + digit(ips) + digit(it) + ".dat";
}
// Same file name as dv_model_file() for the same ips and it, but in the scratch folder. Code that
// handles both must keep the whole path, as the name alone does not say which is meant.
std::string dv_model_text_file(int ips, int it) { return tmp_dir("tmp") + "dv_v" + digit(ips) + digit(it) + ".dat"; }
// The 12 belongs to the fixed stem: ips 1 and it 3 give "dv_1213.grd".
std::string dv_level12_grid_file(int ips, int it) { return tmp_dir("tmp") + "dv_12" + digit(ips) + digit(it) + ".grd"; }
// The fields are phase, iteration and level: 1, 3 and 5 give "dv13 5.grd".
// result_map_points_file() gives the same name with ".xyz", so a grid and its points pair up by
// stem.
std::string result_map_grid_file(int ips, int it, int lev) {
    return tmp_dir("hor") + "dv" + digit(ips) + digit(it) + two_digits(lev) + ".grd";
}
std::string test_map_grid_file(int ips, int lev) {
    return tmp_dir("hor") + "syn" + digit(ips) + "_" + two_digits(lev) + ".grd";
}
std::string noise_histo_file() { return common_dir() + "noise_histo.dat"; }

std::string depth_slice_sources_file(int lev) { return tmp_dir("hor") + "ztr" + two_digits(lev) + ".dat"; }
std::string result_map_points_file(int ips, int it, int lev) {
    return tmp_dir("hor") + "dv" + digit(ips) + digit(it) + two_digits(lev) + ".xyz";
}
std::string result_vabs_grid_file(int ips, int it, int lev) {
    return tmp_dir("hor") + "vabs" + digit(ips) + digit(it) + two_digits(lev) + ".grd";
}
std::string result_vabs_points_file(int ips, int it, int lev) {
    return tmp_dir("hor") + "vabs" + digit(ips) + digit(it) + two_digits(lev) + ".xyz";
}
// Takes no ips, so the first digit after the stem is the iteration, where the vabs and dv names
// have the phase.
std::string result_vpvs_grid_file(int it, int lev) {
    return tmp_dir("hor") + "vpvs" + digit(it) + two_digits(lev) + ".grd";
}
std::string vaver_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "vaver" + digit(it) + ".dat";
}
std::string info_map_file() { return tmp_root() + "info_map.txt"; }
std::string mark_points_file(int ver) { return tmp_dir("vert") + "mark_" + two_digits(ver) + ".dat"; }
// The bare name is kept apart from mark_line_file() so that it can be used without its folder;
// both get the same text from here and cannot drift apart.
std::string mark_line_name(int ver) { return "mark_" + two_digits(ver) + ".bln"; }
std::string mark_line_file(int ver) { return tmp_dir("vert") + mark_line_name(ver); }
// Only the 0 in the stem separates this from section_surface_file() for the same section: "topo0_
// 5.bln" against "topo_ 5.bln".
std::string section_surface_depth_file(int ver) { return tmp_dir("vert") + "topo0_" + two_digits(ver) + ".bln"; }
std::string section_surface_file(int ver) { return tmp_dir("vert") + "topo_" + two_digits(ver) + ".bln"; }
std::string section_stations_file(int ver) { return tmp_dir("vert") + "stat_" + two_digits(ver) + ".dat"; }
std::string section_sources_file(int ver) { return tmp_dir("vert") + "ztr_" + two_digits(ver) + ".dat"; }
// The points file starts with "anom_" but its grid with "ver_", so one name cannot be had from the
// other by changing the extension. The absolute-value and vpvs pairs below do share their stems.
std::string section_anomaly_points_file(int ips, int it, int ver) {
    return tmp_dir("vert") + "anom_" + digit(ips) + digit(it) + two_digits(ver) + ".xyz";
}
std::string section_anomaly_grid_file(int ips, int it, int ver) {
    return tmp_dir("vert") + "ver_" + digit(ips) + digit(it) + two_digits(ver) + ".grd";
}
std::string section_abs_points_file(int ips, int it, int ver) {
    return tmp_dir("vert") + "abs_" + digit(ips) + digit(it) + two_digits(ver) + ".xyz";
}
std::string section_abs_grid_file(int ips, int it, int ver) {
    return tmp_dir("vert") + "abs_" + digit(ips) + digit(it) + two_digits(ver) + ".grd";
}
std::string section_vpvs_points_file(int it, int ver) {
    return tmp_dir("vert") + "vpvs_" + digit(it) + two_digits(ver) + ".xyz";
}
std::string section_vpvs_grid_file(int it, int ver) {
    return tmp_dir("vert") + "vpvs_" + digit(it) + two_digits(ver) + ".grd";
}
// A data file, yet it goes under PICS beside the model's pictures, not into the model's data
// folder.
std::string info_resid_file(const std::string& ar, const std::string& md) {
    return model_pics_dir(ar, md) + "info_resid.dat";
}
std::string final_resid_file(const std::string& ar, const std::string& md) {
    return model_pics_dir(ar, md) + "final_resid.dat";
}

// The test names carry no iteration, so a new test run for the same phase and level gets the same
// path. The underscore stands between phase and level: 1 and 5 give "syn1_ 5.xyz".
std::string test_map_points_file(int ips, int lev) {
    return tmp_dir("hor") + "syn" + digit(ips) + "_" + two_digits(lev) + ".xyz";
}
std::string test_vpvs_grid_file(int lev) { return tmp_dir("hor") + "syn_vpvs_" + two_digits(lev) + ".grd"; }
std::string test_vpvs_points_file(int lev) { return tmp_dir("hor") + "syn_vpvs_" + two_digits(lev) + ".xyz"; }
std::string test_section_anomaly_grid_file(int ips, int ver) {
    return tmp_dir("vert") + "syn_dv" + digit(ips) + two_digits(ver) + ".grd";
}
std::string test_section_anomaly_points_file(int ips, int ver) {
    return tmp_dir("vert") + "syn_dv" + digit(ips) + two_digits(ver) + ".xyz";
}
std::string test_section_abs_grid_file(int ips, int ver) {
    return tmp_dir("vert") + "syn_abs" + digit(ips) + two_digits(ver) + ".grd";
}
std::string test_section_abs_points_file(int ips, int ver) {
    return tmp_dir("vert") + "syn_abs" + digit(ips) + two_digits(ver) + ".xyz";
}
std::string test_section_vpvs_grid_file(int ver) { return tmp_dir("vert") + "syn_vpvs" + two_digits(ver) + ".grd"; }
std::string test_section_vpvs_points_file(int ver) { return tmp_dir("vert") + "syn_vpvs" + two_digits(ver) + ".xyz"; }
// The test pictures go to the fixed subfolder "SYN", where pics_iter_dir() would give one folder
// per iteration. The level keeps its blank padding here too, as in "hor_syn1 5.png".
std::string test_map_picture(const std::string& ar, const std::string& md, int ips, int lev) {
    return pics_dir(ar, md, "SYN") + "hor_syn" + digit(ips) + two_digits(lev) + ".png";
}
std::string test_vpvs_picture(const std::string& ar, const std::string& md, int lev) {
    return pics_dir(ar, md, "SYN") + "hor_syn_vpvs" + two_digits(lev) + ".png";
}
std::string test_section_anomaly_picture(const std::string& ar, const std::string& md, int ips, int ver) {
    return pics_dir(ar, md, "SYN") + "vert_syn_dv" + digit(ips) + two_digits(ver) + ".png";
}
std::string test_section_abs_picture(const std::string& ar, const std::string& md, int ips, int ver) {
    return pics_dir(ar, md, "SYN") + "vert_syn_abs" + digit(ips) + two_digits(ver) + ".png";
}
std::string test_section_vpvs_picture(const std::string& ar, const std::string& md, int ver) {
    return pics_dir(ar, md, "SYN") + "vert_syn_vpvs" + two_digits(ver) + ".png";
}
std::string test_traces_picture(const std::string& ar, const std::string& md, int ips, int lev) {
    return pics_dir(ar, md, "SYN") + "hor_profiles" + digit(ips) + two_digits(lev) + ".png";
}
std::string station_map_points_file() { return tmp_dir("loc") + "stat_hor.dat"; }
std::string source_map_points_file(int it) { return tmp_dir("loc") + "srces_hor" + digit(it) + ".dat"; }
// Has no folder, so it is looked for in the working directory itself, whatever area or model is in
// use.
std::string period_settings_file() { return "SET.dat"; }
std::string month_marks_file() { return tmp_dir("loc") + "mark_year.dat"; }
std::string day_marks_file() { return tmp_dir("loc") + "mark_days.dat"; }
// Overload chosen by the argument count: with the area alone, event_info_file() names the
// catalogue's "event_info.dat" in inidata; with model and iteration it names this file in the
// model's data folder.
std::string event_info_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "_event_all_info" + digit(it) + ".dat";
}
std::string event_day_depth_file() { return tmp_dir("loc") + "event_day_z.dat"; }
std::string period_events_file(int sel) { return tmp_dir("loc") + "event_sel_" + two_digits(sel) + ".dat"; }
// Selection first, then section, each padded by itself: 1 and 12 give "event_sel_ver 112.dat".
std::string period_section_events_file(int sel, int ver) {
    return tmp_dir("vert") + "event_sel_ver" + two_digits(sel) + two_digits(ver) + ".dat";
}
std::string export_vabs_grid_file(int ips, int it) { return tmp_dir("tmp") + "vabs_grid" + digit(ips) + digit(it) + ".dat"; }
std::string export_vabs_points_file(int ips, int it) { return tmp_dir("tmp") + "vabs_ftz" + digit(ips) + digit(it) + ".dat"; }
std::string export_dv_grid_file(int ips, int it) { return tmp_dir("tmp") + "dv_grid" + digit(ips) + digit(it) + ".dat"; }
std::string export_dv_points_file(int ips, int it) { return tmp_dir("tmp") + "dv_ftz" + digit(ips) + digit(it) + ".dat"; }
// The 2 is fixed text and not a phase; iteration 3 gives "vpvs_ftz23.dat". The same holds for the
// grid name below.
std::string export_vpvs_points_file(int it) { return tmp_dir("tmp") + "vpvs_ftz2" + digit(it) + ".dat"; }
std::string export_vpvs_grid_file(int it) { return tmp_dir("tmp") + "vpvs_grid2" + digit(it) + ".dat"; }
std::string model_netcdf_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "model" + digit(it) + ".nc";
}
std::string events_quakeml_file(const std::string& ar, const std::string& md, int it) {
    return data_dir(ar, md) + "events" + digit(it) + ".xml";
}
// tag goes into the name as given, so it has to be usable in a file name and must not bring its
// own extension.
std::string hodograph_file(const std::string& ar, const std::string& md, int ips, const std::string& tag) {
    return model_pics_dir(ar, md) + (ips == 1 ? "timeP_vs_dist_" : "timeS_vs_dist_") + tag + ".dat";
}
std::string catalogue_events_file(const std::string& ar) { return inidata_dir(ar) + "events_ini.dat"; }
std::string catalogue_info_file(const std::string& ar) { return inidata_dir(ar) + "INFO.TXT"; }
std::string preview_picture_file(const std::string& ar, const std::string& md, int it) {
    return pics_dir(ar, md, "LOC") + "loc_hor" + digit(it) + ".png";
}
// The digits run igr, then ips, as the parameters do; coverage_nodes_map_file() takes and writes
// them the other way round. Both are plain ints, so the compiler does not notice a swapped call.
std::string ray_nodes_map_file(int igr, int ips, int lev) {
    return tmp_dir("rays") + "nodes_hor" + digit(igr) + digit(ips) + two_digits(lev) + ".dat";
}
// No underscore after "mark" here, unlike mark_points_file(), and the folder is "rays" instead of
// "vert".
std::string ray_marks_points_file(int ver) { return tmp_dir("rays") + "mark" + two_digits(ver) + ".dat"; }
std::string ray_marks_line_file(int ver) { return tmp_dir("rays") + "mark" + two_digits(ver) + ".bln"; }
std::string ray_section_stations_file(int ver) { return tmp_dir("rays") + "stat_ver" + two_digits(ver) + ".dat"; }
std::string ray_nodes_section_file(int igr, int ips, int ver) {
    return tmp_dir("rays") + "nodes_ver" + digit(igr) + digit(ips) + two_digits(ver) + ".dat";
}
std::string ray_chords_file(int ips) { return tmp_dir("rays") + "rays_line_hor" + digit(ips) + ".bln"; }
std::string ray_sources_all_file() { return tmp_dir("rays") + "ztr_hor_all.dat"; }
// Shares the stem "rays_hor" with coverage_chords_file(); the level field keeps them apart,
// "rays_hor1 5.bln" here against "rays_hor1.bln" there.
std::string ray_pieces_map_file(int ips, int lev) { return tmp_dir("rays") + "rays_hor" + digit(ips) + two_digits(lev) + ".bln"; }
std::string ray_sources_layer_file(int lev) { return tmp_dir("rays") + "ztr_hor" + two_digits(lev) + ".dat"; }
std::string ray_pieces_section_file(int ips, int ver) {
    return tmp_dir("rays") + "rays_ver" + digit(ips) + two_digits(ver) + ".bln";
}
std::string ray_sources_section_file(int ver) { return tmp_dir("rays") + "ztr_ver" + two_digits(ver) + ".dat"; }
std::string coverage_chords_file(int ips) { return tmp_dir("rays") + "rays_hor" + digit(ips) + ".bln"; }
std::string coverage_nodes_map_file(int ips, int igr, int lev) {
    return tmp_dir("rays") + "nodes_hor" + digit(ips) + digit(igr) + two_digits(lev) + ".dat";
}
// Phase, igr and level follow the stem in that order, the same as in coverage_nodes_map_file(), so
// 2, 1 and 12 give "raydens2112.grd".
std::string coverage_density_grid_file(int ips, int igr, int lev) {
    return tmp_dir("rays") + "raydens" + digit(ips) + digit(igr) + two_digits(lev) + ".grd";
}
