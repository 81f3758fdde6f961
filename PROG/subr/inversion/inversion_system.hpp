// The linear system of one inversion: velocity updates at the parameter
// nodes of P and S, one correction per station and phase, four corrections
// per event (x, y, z, origin time).  Data rows from the ray rows of the
// matrix file, smoothing rows from the links (+w, -w), damping rows (w) on
// the node columns; stored row-compressed for LSQR.  Column blocks:
//   1..np1 P nodes, np1+1..np2 S nodes, np2+1..np3 P stations,
//   np3+1..np4 S stations, np4+4(e-1)+1..4 event e (x, y, z, t).
#pragma once

#include <string>
#include <vector>

#include "core/filled_later.hpp"
#include "inversion/matrix_file.hpp"
#include "inversion/node_grid_files.hpp"

// Column scales and regularisation weights of the inversion block of the
// parameter file.
struct inversion_weights {
    float wg_vel_p = 1.0f, wg_vel_s = 1.0f;
    float wg_st_p = 1.0f, wg_st_s = 1.0f;
    float wzt_hor = 1.0f, wzt_ver = 1.0f, wzt_time = 1.0f;
    float sm_hor_p = 0, sm_ver_p = 0, sm_hor_s = 0, sm_ver_s = 0;
    float rg_amp_p = 0, rg_amp_s = 0;
};

// A smoothing or damping block is included when its weight exceeds this.
constexpr float block_weight_min = 0.0001f;
inline bool block_included(float weight, bool phase_has_rays) { return weight > block_weight_min && phase_has_rays; }

// The column layout: block boundaries and the station lists, each station
// in the order of its first data row.
struct column_layout {
    int nvel_p = 0, nvel_s = 0, nztr = 0, nstat = 0;
    std::vector<int> ist_p, ist_s;       // station numbers with P, S data rows
    std::vector<int> place_p, place_s;   // slot ist: place (1..) in ist_p, ist_s; 0 none
    int np1 = 0, np2 = 0, np3 = 0, np4 = 0, nc = 0;

    column_layout(int nvp, int nvs, int nevents, int nstations);
    // Records the station of a data row (phase ips) in its list.
    void add_station(int ips, int ist);
    // Sets the block boundaries once all stations are known.
    void close();
};

struct sparse_system {
    std::vector<int> ncol;       // entries per row
    // Values row after row and their columns (1..nc); sized for the data
    // rows before these are set on several threads (open_data_rows).
    filled_later_vector<float> aaa;
    filled_later_vector<int> ncolrow;
    std::vector<float> rhs;      // right-hand side per row
    std::vector<int> k_ps_all;   // phase of each data row
    int nr() const { return static_cast<int>(ncol.size()); }
    int nz() const { return static_cast<int>(aaa.size()); }
    void reserve(size_t rows, size_t entries);
    void begin_row(float rhs_value);
    void add(int column, float value);
};

// The data row of a ray row: node entries times the node scale, then (when
// the row has a station) the station entry and the four source entries.
void add_data_row(sparse_system& s, const column_layout& c, const inversion_weights& w, const ray_row& row);
// The entries of the data row of a ray row.
inline int data_row_entries(const ray_row& row) { return row.nuz() + (row.ist != 0 ? 5 : 0); }
// Makes room for data rows of the given entry counts (each data_row_entries
// of its ray row) after the data rows the system holds (data rows come
// before all others), for set_data_row; the
// vectors are sized once, so that rows can be set on several threads.
// Returns the first of the new rows.
size_t open_data_rows(sparse_system& s, const std::vector<int>& entries);
// Sets row r, opened by open_data_rows with its entries from entry `at`
// on, to the data row of a ray row, as add_data_row appends it; touches
// only that row's places.
void set_data_row(sparse_system& s, size_t r, size_t at, const column_layout& c, const inversion_weights& w,
                  const ray_row& row);
// One row per link (+w at the column of a, -w at that of b), the node
// columns of phase ips.
void add_smoothing_rows(sparse_system& s, const column_layout& c, int ips, float weight,
                        const std::vector<node_link>& links);
// One row per parameter of phase ips with the single entry weight.
void add_damping_rows(sparse_system& s, const column_layout& c, int ips, float weight);

// The checks before the solver: a right-hand side or an entry whose
// magnitude is not at most 1e10 (NaN included), or a column outside 1..nc,
// stops the program with its " Warning!!!" lines.  For a data row r (r below
// row_records.size()) the second line names the matrix file and the first
// record of the row, row_records[r].
void check_system(const sparse_system& s, int nc, const std::string& matrix_path = "",
                  const std::vector<long>& row_records = {});

// Mean absolute residuals of the data rows (rows 0..nray-1) before and
// after the solution x, overall and per phase, and their reductions in
// percent; means over no rows are 0, and so is the reduction from 0.
struct residual_stats {
    float avres0 = 0, avres = 0, reduct = 0;
    float av0_p = 0, av_p = 0, red_p = 0;
    float av0_s = 0, av_s = 0, red_s = 0;
};
residual_stats data_residuals(const sparse_system& s, int nray, const std::vector<float>& x);

// Mean of a sum over n items: 0 when there are none.
inline float mean_of(float sum, int n) { return n > 0 ? sum / static_cast<float>(n) : 0.0f; }
