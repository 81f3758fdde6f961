/*
 * Turns ray rows into framed records and back, and keeps the small text file of counts that
 * belongs to them. A row goes out through one framing routine, whether it is written at once or
 * framed first and written later. It comes back either one record at a time, with each fault
 * reported, or as views into a block that are decoded afterwards. The block reader hands whatever
 * it cannot accept to the single-row reader, so faults are worded in one place. The counts are
 * compared with a tally of the matrix, and the first disagreement refuses it.
 */
#include "inversion/matrix_file.hpp"

#include <cstdint>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/scratch_files.hpp"
#include "io/text_io.hpp"

void frame_ray_row(const ray_row& row, std::vector<unsigned char>& out) {
    out.clear();
    append_framed(out, int32_t{row.nuz()}, row.res, int32_t{row.ist}, int32_t{row.ips}, int32_t{row.event});
    append_framed(out, row.dtdx, row.dtdy, row.dtdz);
    // A row without entries ends after two records; both readers rely on this and look for a third
    // only when nuz > 0.
    if (row.nuz() == 0) return;
    const uint32_t n = 8 * static_cast<uint32_t>(row.nuz());
    const size_t at = out.size();
    // The extra 8 bytes are the record's length word before and after the data: 3 entries give n =
    // 24 and 32 more bytes.
    out.resize(at + n + 8);
    unsigned char* q = out.data() + at;
    record_bytes::put(q, n);
    q += 4;
    for (size_t k = 0; k < row.par.size(); ++k, q += 8) {
        record_bytes::put(q, record_bytes::bits(int32_t{row.par[k]}));
        record_bytes::put(q + 4, record_bytes::bits(row.val[k]));
    }
    record_bytes::put(q, n);
}

void write_ray_row(record_writer& w, const ray_row& row) {
    thread_local std::vector<unsigned char> bytes;  // kept from row to row: no allocation per row
    frame_ray_row(row, bytes);
    w.write_framed(bytes);
}

bool read_ray_row(record_reader& rd, record& r, ray_row& row) {
    // Only a missing header record counts as the end of the file; the later records of the row are
    // fetched with next_required.
    if (!rd.next(r)) return false;
    if (r.size() != 20) read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": a ray row header of 20 bytes was expected");
    const int nuz = r.get_int();
    row.res = r.get_float();
    row.ist = r.get_int();
    row.ips = r.get_int();
    row.event = r.get_int();
    // Checked before the resizes below, where a negative count cast to size_t would become a huge
    // size.
    if (nuz < 0) read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": negative entry count");
    rd.next_required(r);
    if (r.size() != 12) read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": three source derivatives were expected");
    row.dtdx = r.get_float();
    row.dtdy = r.get_float();
    row.dtdz = r.get_float();
    // Also done for nuz = 0, so that a reused row does not keep the entries of the one before.
    row.par.resize(static_cast<size_t>(nuz));
    row.val.resize(static_cast<size_t>(nuz));
    if (nuz > 0) {
        rd.next_required(r);
        if (r.size() != 8 * static_cast<size_t>(nuz))
            read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": " + std::to_string(nuz) + " entries were expected");
        for (int k = 0; k < nuz; ++k) {
            row.par[static_cast<size_t>(k)] = r.get_int();
            row.val[static_cast<size_t>(k)] = r.get_float();
        }
    }
    return true;
}

bool read_ray_rows(record_reader& rd, size_t bytes, std::vector<record_view>& records,
                   std::vector<ray_row_view>& rows) {
    while (true) {
        rows.clear();
        const bool block_full = rd.next_views(records, bytes);
        if (records.empty()) return false;
        // index() counts the last record taken: at 12 after a block of 5 records, the block began
        // with record 8.
        const long first = rd.index() - static_cast<long>(records.size()) + 1;
        // The records of the rows, one row after the other, up to the first
        // row that is not whole in the block or is faulty.
        size_t k = 0;
        while (k < records.size()) {
            const record_view& h = records[k];
            if (h.len != 20) break;
            const int nuz = record_bytes::get_int(h.data);
            // Leaving the loop here keeps k on the row's header, so the whole row is given back
            // below, not just its missing part.
            if (nuz < 0 || k + 1 >= records.size() || records[k + 1].len != 12) break;
            const size_t n = nuz > 0 ? 3 : 2;
            // Must come before the look at records[k + 2]. With 6 records, k = 4 and nuz = 5, the
            // row needs records 4 to 6 and is left for the next block.
            if (k + n > records.size()) break;
            if (nuz > 0 && records[k + 2].len != 8 * static_cast<size_t>(nuz)) break;
            rows.push_back({h.data, records[k + 1].data, nuz > 0 ? records[k + 2].data : nullptr, nuz,
                            first + static_cast<long>(k)});
            k += n;
        }
        // Gives back the records from k on, so that the next read, here or in a later call, starts
        // at a row header.
        rd.unread(records, records.size() - k);
        if (!rows.empty()) return true;
        // The first row is not whole in the block: a larger block holds it,
        // unless the file ends or is faulty there, which the record-at-a-time
        // reader reports.
        if (block_full) {
            // Everything was given back, so the retry starts at the same record. bytes is this
            // call's own copy; the caller's block size stays as it was.
            bytes *= 2;
            continue;
        }
        record scratch;
        ray_row row;
        // Reads the same row again from its header to raise the precise error; the general one
        // below serves if this call returns.
        read_ray_row(rd, scratch, row);
        read_error(rd.path(), 0, "record " + std::to_string(first) + ": a ray row was expected");
    }
}

// Does no size checks of its own: it relies on the record lengths that read_ray_rows compared
// before making the view. With nuz = 0 the loop never touches the null entries pointer.
void decode_ray_row(const ray_row_view& v, ray_row& row) {
    row.res = record_bytes::get_float(v.head + 4);
    row.ist = record_bytes::get_int(v.head + 8);
    row.ips = record_bytes::get_int(v.head + 12);
    row.event = record_bytes::get_int(v.head + 16);
    row.dtdx = record_bytes::get_float(v.derivs);
    row.dtdy = record_bytes::get_float(v.derivs + 4);
    row.dtdz = record_bytes::get_float(v.derivs + 8);
    row.par.resize(static_cast<size_t>(v.nuz));
    row.val.resize(static_cast<size_t>(v.nuz));
    for (size_t k = 0; k < static_cast<size_t>(v.nuz); ++k) {
        // Pairs lie 8 bytes apart: entry 2 has its parameter number at byte 16 and its value at
        // byte 20.
        row.par[k] = record_bytes::get_int(v.entries + 8 * k);
        row.val[k] = record_bytes::get_float(v.entries + 8 * k + 4);
    }
}

// The order of the fields and the split into three lines must match read_matrix_counts, which
// reads by position.
std::string matrix_counts_text(const matrix_counts& c) {
    std::string s = free_line(c.nray, c.np1, c.np2, c.nzt, c.nonzer) + "\n";
    s += free_line(c.nrp, c.nonz_p) + "\n";
    s += free_line(c.nrs, c.nonz_s) + "\n";
    return s;
}

void write_matrix_counts(const std::string& path, const matrix_counts& c) { write_text_file(path, matrix_counts_text(c)); }

matrix_counts read_matrix_counts(const std::string& path) {
    text_file f = text_file::open_required(path);
    matrix_counts c;
    f.read(c.nray, c.np1, c.np2, c.nzt, c.nonzer);
    f.read(c.nrp, c.nonz_p);
    f.read(c.nrs, c.nonz_s);
    return c;
}

void require_matrix_of_counts(const run_context& rc, const std::string& matr_path, const matrix_tally& held,
                              const std::string& numbers_path, const matrix_counts& said) {
    struct count_check {
        const char* what;
        // Wide enough for the tally's long long sums, so the int counts are widened and nothing is
        // cut before comparing.
        long long held, said;
    };
    // Rows first; the others so that a matrix of another data set is refused
    // even when its row count happens to agree.
    const count_check checks[] = {
        {"rows", held.rows, said.nray},
        {"node entries (nonzer)", held.nonzer, said.nonzer},
        {"P rows (nrp)", held.nrp, said.nrp},
        {"P entries (nonz_p)", held.nonz_p, said.nonz_p},
        {"S rows (nrs)", held.nrs, said.nrs},
        {"S entries (nonz_s)", held.nonz_s, said.nonz_s},
    };
    for (const count_check& k : checks)
        if (k.held != k.said)
            refuse_foreign_scratch(matr_path, data_set_name(rc, true),
                                   "it holds " + std::to_string(k.held) + " " + k.what + ", the count file " +
                                       numbers_path + " says " + std::to_string(k.said),
                                   chain_stage("build_sensitivity", "the matrix", rc.it, rc.igr));
}
