// The paths table: where every file of the work tree lies, from the area and
// model names, the iteration, orientation and phase digits and the level or
// section number.  Programs run in PROG/_exe_files and address everything
// relative to it.  Digits are one character (0..9, checked); level, section
// and period numbers are two characters with a leading blank for 1 to 9, as
// the file names of the suite have always been written.
#pragma once

#include <string>

// One-character digit of an iteration, orientation or phase number; a value
// outside 0..9 throws a program-end stop naming the value, since such a
// number cannot be written into a one-character file name.
std::string digit(int n);
// Two-character number of a depth level, section or period: " 1" .. "99".
std::string two_digits(int n);

// The name of a file of the work tree from its top, as a user finds it:
// "../../DATA/AREA/x.dat" gives "DATA/AREA/x.dat".  A name that does not
// begin with the way up from the programs' working directory is returned
// unchanged.
std::string name_in_tree(const std::string& path);

// The run-context file and the run list, at the top of the work tree.
constexpr const char* run_context_path = "../../model.dat";
constexpr const char* run_list_path = "../../all_areas.dat";

// Roots of the work tree.
std::string area_dir(const std::string& ar);                           // ../../DATA/<ar>/
std::string model_dir(const std::string& ar, const std::string& md);    // ../../DATA/<ar>/<md>/
std::string data_dir(const std::string& ar, const std::string& md);     // ../../DATA/<ar>/<md>/data/
std::string inidata_dir(const std::string& ar);                         // ../../DATA/<ar>/inidata/
std::string map_dir(const std::string& ar);                             // ../../DATA/<ar>/map/
std::string tmp_dir(const std::string& sub);                            // ../../TMP_files/<sub>/ (tmp, hor, rays, 1D_mod, vert, loc)
std::string tmp_root();                                                 // ../../TMP_files/
std::string pics_area_dir(const std::string& ar);                       // ../../PICS/<ar>/
std::string model_pics_dir(const std::string& ar, const std::string& md);     // PICS/<ar>/<md>/
std::string pics_dir(const std::string& ar, const std::string& md, const std::string& sub);  // ../../PICS/<ar>/<md>/<sub>/
std::string pics_iter_dir(const std::string& ar, const std::string& md, int it);             // ../../PICS/<ar>/<md>/IT<it>/
std::string common_dir();                                               // ../../COMMON/
std::string scales_dir();                                               // ../../COMMON/scales_scl/
std::string common_various_file(const std::string& name);               // ../../COMMON/various/<name>
// The plotting program as installed (visual_exe/visual, with .exe and
// backslashes on Windows).
std::string plotting_program(bool windows);

// Files of a folder, by name, for files that one program writes for the
// user's eyes only (reports, layer files, pictures) and that no other
// program reads.
std::string inidata_file(const std::string& ar, const std::string& name);   // inidata/<name>
std::string data_file(const std::string& ar, const std::string& md, const std::string& name);  // data/<name>
std::string tmp_file(const std::string& sub, const std::string& name);      // TMP_files/<sub>/<name>
std::string pics_file(const std::string& ar, const std::string& md, const std::string& sub,
                      const std::string& name);                             // PICS/<ar>/<md>/<sub>/<name>
std::string area_picture_file(const std::string& ar, const std::string& name);  // PICS/<ar>/<name>

// Inputs of an area and a model.
std::string param_file(const std::string& ar, const std::string& md);   // MAJOR_PARAM.DAT
std::string catalogue_rays_file(const std::string& ar);                 // inidata/rays.dat
std::string catalogue_stations_file(const std::string& ar);             // inidata/stat_ft.dat
std::string catalogue_stations_xy_file(const std::string& ar);          // inidata/stat_xy.dat
std::string topo_file(const std::string& ar);                           // inidata/topo.grd
std::string polit_bound_file(const std::string& ar);                    // map/polit_bound.bln
std::string coastal_line_file(const std::string& ar);                   // map/coastal_line.bln
std::string model_file(const std::string& ar, const std::string& md, const std::string& name);  // <md>/<name>
std::string event_info_file(const std::string& ar);                     // inidata/event_info.dat (marker)
std::string anomaly_file(const std::string& ar, const std::string& md);  // <md>/anomaly.dat
std::string ini_model_file(const std::string& ar, const std::string& md);  // <md>/ini_model.dat
std::string forms_scaling_file(const std::string& ar, const std::string& md);  // <md>/forms/scaling.dat
std::string form_outline_file(const std::string& ar, const std::string& md, const std::string& fig);  // <md>/forms/<fig>.bln

// Files passed between the programs of the chain (in data/ unless noted).
std::string refmod_file(const std::string& ar, const std::string& md);             // refmod.dat
std::string ref_syn_file(const std::string& ar, const std::string& md);            // ref_syn.dat
std::string table_file(const std::string& ar, const std::string& md);              // table.dat
std::string stat_xy_file(const std::string& ar, const std::string& md);            // stat_xy.dat
std::string rays_file(const std::string& ar, const std::string& md, int it);       // rays<it>.dat
std::string rays_syn_file(const std::string& ar, const std::string& md);           // rays_syn.dat
std::string srce_old_file(const std::string& ar, const std::string& md);           // srce_old.dat
std::string srces_file(const std::string& ar, const std::string& md, int it);      // srces<it>.dat
std::string numray_file(const std::string& ar, const std::string& md, int it);     // numray<it>.dat
std::string resid_file(const std::string& ar, const std::string& md, int it);      // resid<it>.dat
// What a stage left out, by reason: the preliminary location (it 0) and the
// relocation of each iteration, and the matrix of each iteration and orientation.
std::string left_out_file(const std::string& ar, const std::string& md, int it);   // left_out<it>.dat
std::string left_out_matrix_file(const std::string& ar, const std::string& md, int it, int igr); // left_out_matr<it><gr>.dat
// Outputs of the preliminary locations (iteration 0).
std::string lookup_sources_file(const std::string& ar, const std::string& md);     // srce0.dat (seed_by_lookup)
std::string chords_sources_file(const std::string& ar, const std::string& md);     // srce_0.dat (seed_by_chords)
std::string event_rays_numbers_file(const std::string& ar, const std::string& md); // event_rays_numbers.dat
// Residual-distance lists and ray lines of the locations, in TMP_files/rays/.
std::string lookup_dt_dist_file(int ips);             // dt_dist_p0.dat, dt_dist_s0.dat
std::string lookup_ray_lines_file(int ips);           // rays_p0.bln, rays_s0.bln
std::string lookup_sources_copy_file();               // srces0.dat
std::string relocation_dt_dist_file(int ips, int it); // dt_dist_P_<it>.dat, dt_dist_S_<it>.dat
std::string ray_paths_file(int it);                                                // TMP_files/tmp/ray_paths_<it>.dat
std::string plotray_file(int ips, int igr);                                        // TMP_files/tmp/plotray<ps><gr>.dat
// Node grid files of one phase and orientation: stem gr, levinfo, obr,
// kall_xy, kod_xy, link_hor, link_ver, pop, npar.
std::string grid_file(const std::string& ar, const std::string& md, const std::string& stem, int ips, int igr);
std::string matr_file(int it, int igr);                                            // TMP_files/tmp/matr<it><gr>.dat
std::string numbers_file(const std::string& ar, const std::string& md, int it, int igr);  // numbers<it><gr>.dat
// Accumulated node anomalies: vel_p_<it><gr>.dat (ips 1), vel_s_<it><gr>.dat (ips 2).
std::string node_anomaly_file(const std::string& ar, const std::string& md, int ips, int it, int igr);
// Station corrections stcor_p_/stcor_s_<it><gr>.dat and source corrections ztcor_<it><gr>.dat.
std::string station_correction_file(const std::string& ar, const std::string& md, int ips, int it, int igr);
std::string source_correction_file(const std::string& ar, const std::string& md, int it, int igr);
std::string dv_model_file(const std::string& ar, const std::string& md, int ips, int it);  // dv_v<ps><it>.dat
std::string dv_model_text_file(int ips, int it);                                    // TMP_files/tmp/dv_v<ps><it>.dat
std::string dv_level12_grid_file(int ips, int it);                                  // TMP_files/tmp/dv_12<ps><it>.grd
std::string result_map_grid_file(int ips, int it, int lev);                        // TMP_files/hor/dv<ps><it><lv>.grd
std::string test_map_grid_file(int ips, int lev);                                  // TMP_files/hor/syn<ps>_<lv>.grd
std::string noise_histo_file();                                                    // COMMON/noise_histo.dat

// Drawings of the result and their reports.
std::string depth_slice_sources_file(int lev);                                  // TMP_files/hor/ztr<lv>.dat
std::string result_map_points_file(int ips, int it, int lev);                  // TMP_files/hor/dv<ps><it><lv>.xyz
std::string result_vabs_grid_file(int ips, int it, int lev);                   // TMP_files/hor/vabs<ps><it><lv>.grd
std::string result_vabs_points_file(int ips, int it, int lev);                 // TMP_files/hor/vabs<ps><it><lv>.xyz
std::string result_vpvs_grid_file(int it, int lev);                            // TMP_files/hor/vpvs<it><lv>.grd
std::string vaver_file(const std::string& ar, const std::string& md, int it);  // data/vaver<it>.dat
std::string info_map_file();                                                   // TMP_files/info_map.txt
std::string mark_points_file(int ver);                                         // TMP_files/vert/mark_<ver>.dat
std::string mark_line_file(int ver);                                           // TMP_files/vert/mark_<ver>.bln
std::string mark_line_name(int ver);                                           // mark_<ver>.bln, as info_map.txt names it
std::string section_surface_depth_file(int ver);                               // TMP_files/vert/topo0_<ver>.bln
std::string section_surface_file(int ver);                                     // TMP_files/vert/topo_<ver>.bln
std::string section_stations_file(int ver);                                    // TMP_files/vert/stat_<ver>.dat
std::string section_sources_file(int ver);                                     // TMP_files/vert/ztr_<ver>.dat
std::string section_anomaly_points_file(int ips, int it, int ver);             // TMP_files/vert/anom_<ps><it><ver>.xyz
std::string section_anomaly_grid_file(int ips, int it, int ver);               // TMP_files/vert/ver_<ps><it><ver>.grd
std::string section_abs_points_file(int ips, int it, int ver);                 // TMP_files/vert/abs_<ps><it><ver>.xyz
std::string section_abs_grid_file(int ips, int it, int ver);                   // TMP_files/vert/abs_<ps><it><ver>.grd
std::string section_vpvs_points_file(int it, int ver);                         // TMP_files/vert/vpvs_<it><ver>.xyz
std::string section_vpvs_grid_file(int it, int ver);                           // TMP_files/vert/vpvs_<it><ver>.grd
std::string info_resid_file(const std::string& ar, const std::string& md);     // PICS/<ar>/<md>/info_resid.dat
std::string final_resid_file(const std::string& ar, const std::string& md);    // PICS/<ar>/<md>/final_resid.dat

// Drawings of the synthetic test model.
std::string test_map_points_file(int ips, int lev);                            // TMP_files/hor/syn<ps>_<lv>.xyz
std::string test_vpvs_grid_file(int lev);                                      // TMP_files/hor/syn_vpvs_<lv>.grd
std::string test_vpvs_points_file(int lev);                                    // TMP_files/hor/syn_vpvs_<lv>.xyz
std::string test_section_anomaly_grid_file(int ips, int ver);                  // TMP_files/vert/syn_dv<ps><ver>.grd
std::string test_section_anomaly_points_file(int ips, int ver);                // TMP_files/vert/syn_dv<ps><ver>.xyz
std::string test_section_abs_grid_file(int ips, int ver);                      // TMP_files/vert/syn_abs<ps><ver>.grd
std::string test_section_abs_points_file(int ips, int ver);                    // TMP_files/vert/syn_abs<ps><ver>.xyz
std::string test_section_vpvs_grid_file(int ver);                              // TMP_files/vert/syn_vpvs<ver>.grd
std::string test_section_vpvs_points_file(int ver);                            // TMP_files/vert/syn_vpvs<ver>.xyz
std::string test_map_picture(const std::string& ar, const std::string& md, int ips, int lev);   // SYN/hor_syn<ps><lv>.png
std::string test_vpvs_picture(const std::string& ar, const std::string& md, int lev);           // SYN/hor_syn_vpvs<lv>.png
std::string test_section_anomaly_picture(const std::string& ar, const std::string& md, int ips, int ver);  // SYN/vert_syn_dv<ps><ver>.png
std::string test_section_abs_picture(const std::string& ar, const std::string& md, int ips, int ver);      // SYN/vert_syn_abs<ps><ver>.png
std::string test_section_vpvs_picture(const std::string& ar, const std::string& md, int ver);              // SYN/vert_syn_vpvs<ver>.png
std::string test_traces_picture(const std::string& ar, const std::string& md, int ips, int lev);           // SYN/hor_profiles<ps><lv>.png
// Stand-alone tools: export, listings, tables and the ray, node and coverage
// drawings.
std::string station_map_points_file();                                         // TMP_files/loc/stat_hor.dat
std::string source_map_points_file(int it);                                    // TMP_files/loc/srces_hor<it>.dat
std::string period_settings_file();                                            // SET.dat in the working directory
std::string month_marks_file();                                                // TMP_files/loc/mark_year.dat
std::string day_marks_file();                                                  // TMP_files/loc/mark_days.dat
std::string event_info_file(const std::string& ar, const std::string& md, int it);  // data/_event_all_info<it>.dat
std::string event_day_depth_file();                                            // TMP_files/loc/event_day_z.dat
std::string period_events_file(int sel);                                       // TMP_files/loc/event_sel_<sel>.dat
std::string period_section_events_file(int sel, int ver);                      // TMP_files/vert/event_sel_ver<sel><ver>.dat
std::string export_vabs_grid_file(int ips, int it);                            // TMP_files/tmp/vabs_grid<ps><it>.dat
std::string export_vabs_points_file(int ips, int it);                          // TMP_files/tmp/vabs_ftz<ps><it>.dat
std::string export_dv_grid_file(int ips, int it);                              // TMP_files/tmp/dv_grid<ps><it>.dat
std::string export_dv_points_file(int ips, int it);                            // TMP_files/tmp/dv_ftz<ps><it>.dat
std::string export_vpvs_points_file(int it);                                   // TMP_files/tmp/vpvs_ftz2<it>.dat
std::string export_vpvs_grid_file(int it);                                     // TMP_files/tmp/vpvs_grid2<it>.dat
std::string model_netcdf_file(const std::string& ar, const std::string& md, int it);  // data/model<it>.nc
std::string events_quakeml_file(const std::string& ar, const std::string& md, int it);  // data/events<it>.xml
// Travel time against distance: timeP_/timeS_vs_dist_<tag>.dat in PICS/<ar>/<md>/,
// tag the iteration digit or "ini".
std::string hodograph_file(const std::string& ar, const std::string& md, int ips, const std::string& tag);
std::string catalogue_events_file(const std::string& ar);                     // inidata/events_ini.dat
std::string catalogue_info_file(const std::string& ar);                       // inidata/INFO.TXT
std::string preview_picture_file(const std::string& ar, const std::string& md, int it);  // PICS/<ar>/<md>/LOC/loc_hor<it>.png
// Ray and node drawings (TMP_files/rays/).
std::string ray_nodes_map_file(int igr, int ips, int lev);                     // nodes_hor<gr><ps><lv>.dat
std::string ray_marks_points_file(int ver);                                    // mark<ver>.dat
std::string ray_marks_line_file(int ver);                                      // mark<ver>.bln
std::string ray_section_stations_file(int ver);                                // stat_ver<ver>.dat
std::string ray_nodes_section_file(int igr, int ips, int ver);                 // nodes_ver<gr><ps><ver>.dat
std::string ray_chords_file(int ips);                                          // rays_line_hor<ps>.bln
std::string ray_sources_all_file();                                            // ztr_hor_all.dat
std::string ray_pieces_map_file(int ips, int lev);                             // rays_hor<ps><lv>.bln
std::string ray_sources_layer_file(int lev);                                   // ztr_hor<lv>.dat
std::string ray_pieces_section_file(int ips, int ver);                         // rays_ver<ps><ver>.bln
std::string ray_sources_section_file(int ver);                                 // ztr_ver<ver>.dat
// Coverage maps (TMP_files/rays/).
std::string coverage_chords_file(int ips);                                     // rays_hor<ps>.bln
std::string coverage_nodes_map_file(int ips, int igr, int lev);                // nodes_hor<ps><gr><lv>.dat
std::string coverage_density_grid_file(int ips, int igr, int lev);             // raydens<ps><gr><lv>.grd
