// The matrix file of one iteration and orientation (TMP_files/tmp/
// matr<it><gr>.dat), a record file with one ray row per ray that has a path:
//   1. nuz (int), res (real, observed minus computed time, s), ist (int,
//      station), ips (int, phase), event number (int);
//   2. dtdx, dtdy, dtdz (reals, s/km): the source derivatives;
//   3. only when nuz > 0: nuz pairs of parameter number (int, within the
//      phase) and value (real, s per km/s), in ascending parameter order.
// Its count file data/numbers<it><gr>.dat is text: nray np1 np2 nzt nonzer /
// nrp nonz_p / nrs nonz_s.  Writer and reader of both layouts.
#pragma once

#include <string>
#include <vector>

#include "io/record_io.hpp"
#include "io/run_context.hpp"

struct ray_row {
    float res = 0.0f;                 // s
    int ist = 0;                      // station number, 0 = none
    int ips = 1;                      // phase
    int event = 0;                    // event number from 1
    float dtdx = 0.0f, dtdy = 0.0f, dtdz = 0.0f;
    std::vector<int> par;             // parameter numbers, ascending
    std::vector<float> val;           // their values
    int nuz() const { return static_cast<int>(par.size()); }
};

// Writes the two or three records of a row.
void write_ray_row(record_writer& w, const ray_row& row);
// The same records framed into out (replacing what it held), for
// record_writer::write_framed: rows can be framed on several threads and
// written in order.
void frame_ray_row(const ray_row& row, std::vector<unsigned char>& out);
// Reads the next row; false at a clean end of the file.  A row cut short, a
// negative entry count or a third record whose size does not match nuz is a
// read error naming the record.
bool read_ray_row(record_reader& rd, record& scratch, ray_row& row);

// The records of one ray row read in place (valid until the next read of
// the file), and the number of its first record in the file.
struct ray_row_view {
    const unsigned char* head = nullptr;     // nuz, res, ist, ips, event
    const unsigned char* derivs = nullptr;   // dtdx, dtdy, dtdz
    const unsigned char* entries = nullptr;  // nuz pairs; null when nuz is 0
    int nuz = 0;
    long first_record = 0;
    int ist() const { return record_bytes::get_int(head + 8); }
    int ips() const { return record_bytes::get_int(head + 12); }
};

// Bytes of the matrix file read at once by read_ray_rows: few reads, and
// rows enough in a block for every thread.
constexpr size_t ray_row_block_bytes = size_t{16} << 20;

// Reads the whole rows that lie in the next block of about `bytes` bytes
// of the file into rows (views into the reader's block, valid until its
// next read); false, with rows empty, at a clean end of the file.  The
// faults of read_ray_row are reported as it reports them, for the first
// faulty row once the rows before it were handed out (the call after them
// reports it), so that a caller that checks the rows reports the faults in
// file order.  `records` is scratch.
bool read_ray_rows(record_reader& rd, size_t bytes, std::vector<record_view>& records,
                   std::vector<ray_row_view>& rows);
// The row of a view, as read_ray_row reads it.
void decode_ray_row(const ray_row_view& v, ray_row& row);

struct matrix_counts {
    int nray = 0;              // rows written
    int np1 = 0, np2 = 0;      // parameters of P and of S
    int nzt = 0;               // events read
    int nonzer = 0;            // node entries of all rows
    int nrp = 0, nonz_p = 0;   // rows and entries of P rays
    int nrs = 0, nonz_s = 0;   // the same of S rays
    bool operator==(const matrix_counts&) const = default;
};

// What a pass over a matrix file found: rows and node entries, in all and
// per phase.
struct matrix_tally {
    long long rows = 0, nonzer = 0;
    long long nrp = 0, nonz_p = 0, nrs = 0, nonz_s = 0;
};

// build_sensitivity writes the matrix file (TMP_files, shared by every data
// set) and its count file (the data set's data folder) together.  Refuses
// the matrix file matr_path (refuse_foreign_scratch, status 1, naming it, the
// data set, iteration and orientation of rc and the matrix stage that
// remakes it) unless what it holds agrees with the count file numbers_path
// in rows, node entries, and rows and entries of each phase: a matrix that
// disagrees is that of another data set, iteration or orientation, or of an
// earlier run.
void require_matrix_of_counts(const run_context& rc, const std::string& matr_path, const matrix_tally& held,
                              const std::string& numbers_path, const matrix_counts& said);

// The text of the count file; write_matrix_counts writes it whole.
std::string matrix_counts_text(const matrix_counts& c);
void write_matrix_counts(const std::string& path, const matrix_counts& c);
// A missing file stops the program as a missing input.
matrix_counts read_matrix_counts(const std::string& path);
