// Write-then-read of the inversion's file layouts: the matrix file and its
// count file, and the node anomaly files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "inversion/matrix_file.hpp"
#include "inversion/results.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_INV", md = "MODEL_01";

// nuz is the number of node entries; 0 leaves par and val empty. Values such as 1/3 and k/7 have
// no exact binary form, so a layout that lost bits would show up in the exact comparisons.
ray_row make_row(int nuz, int ist, int ips, int event, float res) {
    ray_row r;
    r.res = res, r.ist = ist, r.ips = ips, r.event = event;
    r.dtdx = 0.1f * nuz - 0.3f, r.dtdy = -0.125f, r.dtdz = 1.0f / 3.0f;
    for (int k = 1; k <= nuz; ++k) {
        r.par.push_back(3 * k);
        r.val.push_back(-0.01f * static_cast<float>(k) / 7.0f);
    }
    return r;
}

TEST(MatrixFile, RowsAndCountsReadBackAsWritten) {
    work_tree t;
    const std::string path = t.path("matr11.dat");
    // A row without node entries has two records; the others three.
    const std::vector<ray_row> rows = {make_row(3, 7, 1, 1, 0.25f), make_row(0, 2, 2, 1, -50.0f),
                                       make_row(1, 0, 2, 4, 1e-3f)};
    {
        record_writer w(path);
        for (const ray_row& r : rows) write_ray_row(w, r);
        // The file must be closed before it is measured and read back, so that no record is still
        // in a buffer.
        w.close();
    }
    // Each record carries 8 bytes of framing. The header holds five 4-byte values (28 bytes in
    // all), the derivatives three (20), and the entries 8 bytes per node, so the rows with 3 and 1
    // entries add 32 and 16 and the file has 192 bytes.
    EXPECT_EQ(slurp(path).size(), 3u * (28 + 20) + (8 + 8 * 3) + (8 + 8 * 1));
    record_reader rd(path);
    record scratch;
    // One row object is reused on purpose: the second row has no entries, so the three entries
    // left by the first must be cleared by the read.
    ray_row got;
    for (const ray_row& r : rows) {
        ASSERT_TRUE(read_ray_row(rd, scratch, got));
        EXPECT_EQ(got.res, r.res);
        EXPECT_EQ(got.ist, r.ist);
        EXPECT_EQ(got.ips, r.ips);
        EXPECT_EQ(got.event, r.event);
        EXPECT_EQ(got.dtdx, r.dtdx);
        EXPECT_EQ(got.dtdy, r.dtdy);
        EXPECT_EQ(got.dtdz, r.dtdz);
        EXPECT_EQ(got.par, r.par);
        EXPECT_EQ(got.val, r.val);
    }
    EXPECT_FALSE(read_ray_row(rd, scratch, got));

    // Nine counts go out as a line of five and two lines of two. The exact text is checked as well
    // as the round trip, because a matching mistake in writer and reader would pass the round trip
    // alone.
    const matrix_counts c{3, 10, 12, 4, 4, 1, 3, 2, 1};
    write_matrix_counts(t.path("numbers11.dat"), c);
    EXPECT_EQ(t.read("numbers11.dat"), " 3 10 12 4 4\n 1 3\n 2 1\n");
    EXPECT_EQ(read_matrix_counts(t.path("numbers11.dat")), c);
}

TEST(MatrixFile, DamagedFilesAreReadErrors) {
    work_tree t;
    // Reads rows until the file ends or the reader stops the run; run_in turns such a stop into a
    // status that the test can compare.
    auto run_read = [&](const std::string& path) {
        return run_in(t.root(), [&] {
            record_reader rd(path);
            record r;
            ray_row row;
            while (read_ray_row(rd, r, row)) {
            }
        });
    };
    {
        SCOPED_TRACE("header without its derivative record");
        record_writer w(t.path("a.dat"));
        // The first value is the entry count. Even with 0 entries a derivative record must follow,
        // so a file that ends here is damaged.
        w.write_values(int32_t{0}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1});
        w.close();
        EXPECT_EQ(run_read(t.path("a.dat")).status, exit_read_error);
    }
    {
        SCOPED_TRACE("entry record shorter than nuz says");
        record_writer w(t.path("b.dat"));
        w.write_values(int32_t{2}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1});
        w.write_values(0.0f, 0.0f, 0.0f);
        // The header announces 2 entries, which need 16 bytes, but this record holds 8.
        w.write_values(int32_t{1}, 0.5f);
        w.close();
        EXPECT_EQ(run_read(t.path("b.dat")).status, exit_read_error);
    }
    {
        SCOPED_TRACE("missing file");
        run_result r = run_read(t.path("none.dat"));
        // A file that is absent ends with exit_stop, unlike a damaged one, which ends with
        // exit_read_error.
        EXPECT_EQ(r.status, exit_stop);
        EXPECT_NE(r.out.find("does not exist"), std::string::npos);
    }
}

TEST(ResultFiles, NodeAnomaliesReadBackAsWritten) {
    work_tree t;
    make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
    // The file name is built relative to the working directory, so both calls run in exe_dir, with
    // the data directory made beforehand. The lambda needs no captures because ar and md have
    // namespace scope.
    run_result r = run_in(t.exe_dir(), [] {
        const std::vector<node_anomaly> a = {{0.125f, 6.0f}, {-0.3f, 6.25f}, {0.0f, 7.1f}};
        write_node_anomalies(node_anomaly_file(ar, md, 1, 2, 3), a);
        const std::vector<node_anomaly> b = read_node_anomalies(node_anomaly_file(ar, md, 1, 2, 3), 3, true);
        ASSERT_EQ(b.size(), 3u);
        for (size_t i = 0; i < a.size(); ++i) {
            // The comparison is exact although the file is text: -0.3 and 7.1 have no exact binary
            // form, so enough digits must be written to recover the same float.
            EXPECT_EQ(b[i].dv, a[i].dv);
            EXPECT_EQ(b[i].vref, a[i].vref);
        }
    });
    EXPECT_EQ(r.status, exit_ok) << r.out;
}

TEST(ResultFiles, RefusedNodeAnomalyFiles) {
    struct row {
        const char* name;
        const char* text;  // nullptr: no file
        int count;
        // When true, the file must hold exactly count records; when false, further ones are
        // allowed and left unread.
        bool exact;
        int status;
        const char* says;  // a piece of the message
    };
    // The last rows pin the edges of the accepted range: an anomaly of -5.9 on 6 leaves 0.1 km/s
    // and passes, while -6 leaves 0 and is refused. The value 20 itself is allowed for both
    // columns, but 20.5 is not.
    const row rows[] = {
        {"missing file", nullptr, 2, false, exit_stop, "does not exist"},
        {"fewer records than parameters", " 0.1 6\n", 2, false, exit_read_error, "vel.dat"},
        {"more records than parameters when exact", " 0.1 6\n 0.2 6\n 0.3 6\n", 2, true, exit_stop,
         "vel.dat: the file holds 3 records, the node grid has 2 parameters"},
        {"more records allowed when not exact", " 0.1 6\n 0.2 6\n 0.3 6\n", 2, false, exit_ok, ""},
        // Records no velocity model holds, each refused with its line.
        {"reference velocity 0", " 0.1 6\n 0.1 0\n", 2, true, exit_stop,
         "vel.dat, line 2: reference velocity 0 km/s outside 0 .. 20 km/s"},
        {"reference velocity above the bound", " 0.1 20.5\n", 1, true, exit_stop,
         "line 1: reference velocity 20.5 km/s outside 0 .. 20 km/s"},
        {"anomaly of 1e30 km/s", " 1e30 6\n", 1, true, exit_stop, "line 1: anomaly 1e+30 km/s of magnitude above 20 km/s"},
        {"anomaly that brings the velocity to 0", " 0.1 6\n -6 6\n", 2, true, exit_stop,
         "line 2: anomaly -6 km/s with reference velocity 6 km/s: the velocity would not stay positive"},
        {"velocity just positive, anomaly and reference of the bound", " -5.9 6\n 20 20\n", 2, true, exit_ok, ""},
        {"records beyond the count are not read", " 0.1 6\n 1e30 6\n", 1, false, exit_ok, ""},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        // A new tree for each row keeps one row's vel.dat from being found by another, which the
        // missing-file row depends on.
        work_tree t;
        if (c.text) t.write("vel.dat", c.text);
        run_result r = run_in(t.root(), [&] { read_node_anomalies(t.path("vel.dat"), c.count, c.exact); });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

}  // namespace

namespace {

// Rows of 0 to 40 node entries, with and without a station.
std::vector<ray_row> varied_rows(int n) {
    std::vector<ray_row> rows;
    // 7 and 41 share no factor, so 41 successive rows take every entry count from 0 to 40 once, in
    // mixed order: 0, 7, 14 and so on. Every fifth row has station 0; the others use 1 to 9.
    for (int k = 0; k < n; ++k) rows.push_back(make_row((k * 7) % 41, k % 5 == 0 ? 0 : k % 9 + 1, 1 + k % 2, k + 1, 0.01f * k));
    return rows;
}

// The first record of each row of a matrix file.
std::vector<long> first_records(const std::vector<ray_row>& rows) {
    std::vector<long> f;
    long rec = 1;
    // Records are counted from 1, and a row without entries takes two instead of three. With 0, 7
    // and 14 entries the rows start at records 1, 3 and 6.
    for (const ray_row& r : rows) f.push_back(rec), rec += r.par.empty() ? 2 : 3;
    return f;
}

}  // namespace

// Blocks from smaller than one record to larger than the file: the rows,
// their first records and their order are those of read_ray_row.
TEST(MatrixFile, RowsReadInBlocksAreTheRowsReadOneByOne) {
    work_tree t;
    const std::string path = t.path("matr11.dat");
    const std::vector<ray_row> rows = varied_rows(400);
    {
        record_writer w(path);
        for (const ray_row& r : rows) write_ray_row(w, r);
        w.close();
    }
    const std::vector<long> first = first_records(rows);
    // A limit of 1 byte is smaller than any record, yet each call must still hand out at least one
    // whole row. At 2^20 bytes the limit exceeds the whole file, which is below 100 kB.
    for (size_t bytes : {size_t{1}, size_t{60}, size_t{1000}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        record_reader rd(path);
        std::vector<record_view> records;
        std::vector<ray_row_view> block;
        ray_row got;
        size_t n = 0;
        while (read_ray_rows(rd, bytes, records, block)) {
            ASSERT_FALSE(block.empty());
            for (const ray_row_view& v : block) {
                // Stops before rows[n] would be read past its end, should the reader hand out too
                // many rows.
                ASSERT_LT(n, rows.size());
                // Each view is decoded before the next read_ray_rows call refills records and
                // block.
                decode_ray_row(v, got);
                const ray_row& r = rows[n];
                EXPECT_EQ(v.first_record, first[n]);
                EXPECT_EQ(v.ist(), r.ist);
                EXPECT_EQ(v.ips(), r.ips);
                // All fields go into one check, so a mismatch names the row number n but not the
                // field.
                EXPECT_TRUE(got.res == r.res && got.ist == r.ist && got.ips == r.ips && got.event == r.event &&
                            got.dtdx == r.dtdx && got.dtdy == r.dtdy && got.dtdz == r.dtdz && got.par == r.par &&
                            got.val == r.val)
                    << n;
                ++n;
            }
        }
        EXPECT_EQ(n, rows.size());
        // At the end of the file the last call returns false and must also leave no rows of the
        // previous block behind.
        EXPECT_TRUE(block.empty());
    }
}

// A damaged row after sound ones: the blocks hand out every row before it,
// then the read stops with read_ray_row's message and status, for every
// block size.
TEST(MatrixFile, DamagedRowInALaterBlockIsReportedAfterTheRowsBeforeIt) {
    work_tree t;
    const std::vector<ray_row> good = varied_rows(120);
    struct row {
        const char* name;
        // Appends the records of one bad row after the sound ones, so the damage lies at the very
        // end of the file.
        std::function<void(record_writer&)> damage;
    };
    // A sound row has a header of 20 bytes, 12 bytes of derivatives and 8 bytes per entry. Each
    // case breaks one of these sizes, makes the count negative, or leaves out a record that must
    // follow.
    const row rows[] = {
        {"header of 16 bytes", [](record_writer& w) { w.write_values(int32_t{0}, 0.5f, int32_t{1}, int32_t{1}); }},
        {"negative entry count",
         [](record_writer& w) { w.write_values(int32_t{-2}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1}); }},
        {"header without its derivative record",
         [](record_writer& w) { w.write_values(int32_t{0}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1}); }},
        {"two derivatives",
         [](record_writer& w) {
             w.write_values(int32_t{0}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1});
             w.write_values(0.0f, 0.0f);
         }},
        {"entry record shorter than nuz says",
         [](record_writer& w) {
             w.write_values(int32_t{2}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1});
             w.write_values(0.0f, 0.0f, 0.0f);
             w.write_values(int32_t{1}, 0.5f);
         }},
        {"entry record missing",
         [](record_writer& w) {
             w.write_values(int32_t{2}, 0.5f, int32_t{1}, int32_t{1}, int32_t{1});
             w.write_values(0.0f, 0.0f, 0.0f);
         }},
    };
    // Framing damage: the last record's end marker spoilt, or the file cut
    // within the last record.
    const char* framing[] = {"", "end marker spoilt", "file cut short"};
    for (const row& c : rows)
        for (const char* f : framing) {
            SCOPED_TRACE(std::string(c.name) + " " + f);
            const std::string path = t.path("bad.dat");
            {
                record_writer w(path);
                for (const ray_row& r : good) write_ray_row(w, r);
                c.damage(w);
                w.close();
            }
            // The framing is damaged in the raw bytes because the writer produces only well-formed
            // records. The end marker is the last 4 bytes: flipping one bit makes it disagree, and
            // removing 2 bytes cuts it in half.
            std::string bytes = slurp(path);
            if (std::string(f) == "end marker spoilt") bytes[bytes.size() - 1] ^= 0x40;
            if (std::string(f) == "file cut short") bytes.resize(bytes.size() - 2);
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << bytes;
            }
            // The row-by-row reader sets the expected status and message. When a row has both
            // wrong contents and broken framing, the block reader must therefore report the same
            // one of the two faults.
            const run_result want = run_in(t.root(), [&] {
                record_reader rd(path);
                record r;
                ray_row row;
                while (read_ray_row(rd, r, row)) {
                }
            });
            ASSERT_EQ(want.status, exit_read_error) << want.out;
            for (size_t block_bytes : {size_t{1}, size_t{100}, size_t{2000}, size_t{1} << 20}) {
                SCOPED_TRACE(block_bytes);
                // Declared outside the lambda, so the count survives when the reader stops the run
                // partway.
                size_t n = 0;
                const run_result got = run_in(t.root(), [&] {
                    record_reader rd(path);
                    std::vector<record_view> records;
                    std::vector<ray_row_view> block;
                    while (read_ray_rows(rd, block_bytes, records, block)) n += block.size();
                });
                // All 120 sound rows must be handed out before the stop, even when the bad row
                // falls in the same block as some of them.
                EXPECT_EQ(n, good.size());
                EXPECT_EQ(got.status, want.status);
                EXPECT_EQ(got.out, want.out);
            }
        }
}
