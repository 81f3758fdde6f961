// The parameter records: the settings of one area and model, one program-wide
// instance each.  Every member starts at zero and every text member as
// blanks; read_param() fills them from the main parameter file.  Units are in
// the comments; reals are single precision throughout.
#pragma once

#include <string>

#include "platform/constants.hpp"
#include "platform/arrays.hpp"

struct general_t {
    int key_1real_2syn;        // 1 real data, 2 synthetic data
    int key_1table_2straight;  // preliminary location: 1 reference table, else straight rays
    int key_1odd_2even;        // event selection: 0 all, 1 odd, 2 even
    int key_1vel_2slow;        // read and kept, used by no routine
    int key_ft1_xy2;           // 1 positions as longitude/latitude, 2 as x/y in km
    int key_true1;             // 1: event ray files carry a true-position line
    int key_flat1;             // 2: depths below the sphere (curvature correction)
    int key_1ref_2syn;         // 1 reference + 3-D model, 2 synthetic model (set by programs)
};

struct synth_param_t {
    int kod_ini1_mod2;         // synthetic events: 1 input catalogue, 2 located events of md_ini
    int kod_noise;             // 1 random noise from the histogram, 2 real residual times red_ps
    int n_perc_out;            // percentage of picks with outlier noise
    arr1<float, 2> red_ps;     // factor on the real residual, P and S
    arr1<float, 2> a_rand;     // noise amplitude, P and S (s)
    float a_out;               // factor on a_rand for outliers
    std::string it_ini;        // text 1: iteration digit of md_ini's located events
    std::string ar_ini, md_ini;  // text 8 each: area and model of the located events
    int istep;                 // number of entries of xconv
    arr1<float, 2000> xconv;   // noise at equal steps of cumulative probability (s)
    float dxdir, xdir1;        // step and first value of that probability
};

struct center_t {
    float fi0, tet0;  // longitude and latitude of the area centre (degrees)
};

struct trigon_t {
    float pi = pi_float;
    float per = rad_per_degree;  // degrees to radians
    float rz = earth_radius;     // Earth radius (km)
};

struct grid_param_t {
    static constexpr float ismth = 0.0f;
    int nornt;                  // number of grid orientations
    arr1<float, 10> ornt;       // rotation angle of each orientation (degrees)
    int nxpl, nypl, nzpl;       // cell counts of the grid box
    float xlim1, xlim2, dxpl;   // x limits and cell size, rotated grid frame (km)
    float ylim1, ylim2, dypl;   // y limits and cell size (km)
    float zlim1, zlim2, dzpl;   // depth limits and cell size (km)
    float plotmin, plotmax;     // ray density bounds relative to the average
};

struct invers_t {
    static constexpr float wg_vel_p = 1.0f;
    static constexpr float wg_vel_s = 1.0f;
    int iter_lsqr;                     // LSQR iterations
    float sm_hor_p, sm_hor_s;          // horizontal smoothing weights
    float sm_ver_p, sm_ver_s;          // vertical smoothing weights
    float rg_amp_p, rg_amp_s;          // amplitude damping weights
    float wg_st_p, wg_st_s;            // station correction weights
    float wzt_hor, wzt_ver, wzt_time;  // source correction weights
};

struct locate_t {
    static constexpr int nkrmax = 500;        // picks of one event
    static constexpr float wgs = 1.7f;        // factor on max_res for S picks
    static constexpr float bad_max = 30.0f;   // % of rejected picks that drops an event
    static constexpr float w_p_s_diff = 2.0f; // weight of differential S-P residuals
    static constexpr int n_pwr_dist = 1;
    static constexpr int ncyc_av = 10;
    int krat_min;            // smallest pick count of a located event
    float dist_source;       // distance limit of the preliminary location (km)
    float dist_station;      // largest distance to the nearest station (km)
    float max_res;           // residual limit of the preliminary location (s)
    int ifreq;               // progress every ifreq-th event
    int niter_loc;           // stages of the grid search (1..10)
    arr1<float, 10> dx_it, dy_it, dz_it;  // grid spacing of each stage (km)
    arr1<float, 10> res_it1, res_it2;     // residual limits of each stage (s)
    int k_star_po;           // 1 when the START_PO block is present
    float xstart, ystart, zstart;
    float ds_ini;            // node spacing of the straight starting ray (km)
    float ds_part_min;       // shortest ray part bent on its own (km)
    float bend_min0;         // bending step of the shortest pieces (km)
    float bend_max0;         // ten times the whole-ray bending step (km)
    float stepmax;           // longest relocation step (km)
    float stepmin;           // relocation ends below this step (km)
    float res_loc1, res_loc2;  // residual limits in force (s)
};

struct reftable_param_t {
    float dmin;               // smallest distance step of stored entries (km)
    float depmax;             // depth limit of the table's rays (km)
    float distmax;            // distance limit of the table (km)
    int nlay;                 // source-depth intervals (at most 19)
    arr1<float, 20> zst_tab;  // interval boundaries (km)
    arr1<float, 20> dzst;     // depth step in each interval (km)
    float zztmax;             // largest source depth (km)
    float stat_level;         // depth of the station level (km)
};

struct visual_param_t {
    static constexpr int n_freq_ray = 1;
    static constexpr int n_freq_point = 1;
    int nlev;                                  // map depth levels (at most 20)
    arr1<float, 20> hlev;                      // depth of each map level (km)
    float fmap1, fmap2, dfmap;                 // map window in longitude, offsets from fi0 (degrees)
    float tmap1, tmap2, dtmap;                 // map window in latitude, offsets from tet0
    float dismax;                              // interpolation distance of node models (km)
    int nver;                                  // vertical sections (at most 100)
    arr1<float, 100> fia0, teta0, fib0, tetb0; // section ends A and B
    float dist_from_sec_event;                 // half-width of the event band of a section (km)
    float dxsec;                               // step along a section (km)
    float zminsec, zmaxsec, dzsec;             // depth range and step of sections (km)
    float dsmark;                              // spacing of distance marks (km)
    int npix_f, npix_t;                        // map picture size (pixels)
    float tick_f, tick_t;                      // map ticks (degrees)
    int ilev_pr, ips_pr;                       // map level and phase showing the section lines
    float fshift_mark, tshift_mark;            // label offset of the section marks (degrees)
    int npix_x0, npix_z;                       // section picture size (pixels)
    float tick_x, tick_z;                      // section ticks (km)
    float dv_min, dv_max;                      // anomaly colour range (%)
    float vpvs_min, vpvs_max;
    float vp_min, vp_max;                      // km/s
    float vs_min, vs_max;                      // km/s
    std::string scale_dv, scale_vpvs, scale_vp, scale_vs;  // text 20 each: colour-scale files
    int key_preview;                           // 0 suppresses the anomaly figures
    float dist;                                // length of the section being drawn (km)
};

// Where a record that shapes the inversion's model stands in the main
// parameter file, for the messages that say what to change: the 1-based
// line (0 when not read) and the record as it stands in the file.
struct param_record {
    long line = 0;
    std::string text;
};
struct param_lines_t {
    std::string path;        // the main parameter file read
    param_record plotmin;    // GRID PARAMETERS: plotmin, plotmax (node ray density)
    param_record sm_hor;     // INVERSION PARAMETERS: horizontal smoothing (P, S)
    param_record sm_ver;     // vertical smoothing (P, S)
    param_record rg_amp;     // amplitude damping (P, S)
};

extern general_t general;
extern synth_param_t synth_param;
extern center_t center;
extern const trigon_t trigon;
extern grid_param_t grid_param;
extern invers_t invers;
extern locate_t locate;
extern reftable_param_t reftable_param;
extern visual_param_t visual_param;
extern param_lines_t param_lines;

// Puts every parameter record back to its starting state (zeros, blank
// texts).  Tests use it between cases; programs start in that state.
void reset_param_records();

// Reads ../../DATA/<ar>/<md>/MAJOR_PARAM.DAT into the parameter records.
// Ends the program (program_end) on a missing block, a refused value or a
// read error.
void read_param(const std::string& ar, const std::string& md);

// Path of the main parameter file of an area and model.
std::string major_param_path(const std::string& ar, const std::string& md);

// Refuses (status 1, naming the parameter file) a data set without grid
// orientations (nornt 0) for a program that draws what each orientation
// holds; `what` says what it draws.
void require_grid_orientations(const std::string& ar, const std::string& md, const std::string& what);
