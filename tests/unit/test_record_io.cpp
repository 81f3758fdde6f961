#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "work_tree.hpp"

namespace {

TEST(RecordIo, WriteThenReadIsIdentityAndLayoutIsFramedLittleEndian) {
    work_tree t;
    std::string p = t.path("r.dat");
    const float tiny = std::numeric_limits<float>::denorm_min();
    {
        record_writer w(p);
        w.write_values(int32_t{7}, 1.5f, -0.0f, tiny);
        w.write(record{});  // an empty record is legal
        w.write_values(int32_t{-1});
        w.close();
    }
    std::string bytes = slurp(p);
    ASSERT_EQ(bytes.size(), (4 + 16 + 4) + (4 + 0 + 4) + (4 + 4 + 4));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x10\0\0\0\x07\0\0\0", 8));
    EXPECT_EQ(bytes.substr(20, 4), std::string("\x10\0\0\0", 4));

    record_reader rd(p);
    record r;
    ASSERT_TRUE(rd.next(r));
    EXPECT_EQ(r.get_int(), 7);
    EXPECT_EQ(r.get_float(), 1.5f);
    float z = r.get_float();
    EXPECT_TRUE(z == 0.0f && std::signbit(z));
    EXPECT_EQ(r.get_float(), tiny);
    ASSERT_TRUE(rd.next(r));
    EXPECT_EQ(r.size(), 0u);
    ASSERT_TRUE(rd.next(r));
    EXPECT_EQ(r.get_int(), -1);
    EXPECT_FALSE(rd.next(r));
}

TEST(RecordIo, DamagedFilesAreReadErrors) {
    struct row {
        const char* name;
        std::string bytes;
    };
    const row rows[] = {
        {"markers disagree", std::string("\x04\0\0\0\x01\0\0\0\x08\0\0\0", 12)},
        {"truncated record", std::string("\x08\0\0\0\x01\0\0\0", 8)},
        {"huge length", std::string("\xff\xff\xff\x7f\x01\0\0\0", 8)},
        {"truncated marker", std::string("\x04\0", 2)},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("bad.dat", c.bytes);
        record_reader rd(t.path("bad.dat"));
        record r;
        try {
            rd.next(r);
            FAIL() << "accepted";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_read_error);
            EXPECT_NE(std::string(e.what()).find("bad.dat"), std::string::npos);
        }
    }
}

TEST(RecordIo, ReadingPastTheEndOfARecordIsAReadError) {
    work_tree t;
    {
        record_writer w(t.path("r.dat"));
        w.write_values(1.0f);
        w.close();
    }
    record_reader rd(t.path("r.dat"));
    record r;
    rd.next_required(r);
    r.get_float();
    EXPECT_THROW(r.get_int(), program_end);
    EXPECT_THROW(rd.next_required(r), program_end);
}

// Writes one record of 32-bit integers per vector.
void write_int_records(const std::string& p, const std::vector<std::vector<int32_t>>& recs) {
    record_writer w(p);
    record r;
    for (const std::vector<int32_t>& v : recs) {
        r.clear();
        for (int32_t e : v) r.put(e);
        w.write(r);
    }
    w.close();
}

// Records are written and read in blocks: records that straddle a block's
// end, and records longer than a block, come back whole and in order, by
// copy and in place.
TEST(RecordIo, RecordsAcrossAndBeyondTheBlocksComeBackWhole) {
    work_tree t;
    const std::string p = t.path("r.dat");
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> len(0, 40);
    std::vector<std::vector<int32_t>> recs;
    // About three blocks of small records, one record of two blocks, more small ones.
    for (size_t bytes = 0; bytes < 3 * record_block_bytes; bytes += 8 + 4 * recs.back().size()) {
        recs.emplace_back(static_cast<size_t>(len(gen)));
        for (int32_t& v : recs.back()) v = static_cast<int32_t>(gen());
    }
    recs.emplace_back(record_block_bytes / 2, 0);
    for (size_t k = 0; k < recs.back().size(); ++k) recs.back()[k] = static_cast<int32_t>(k);
    for (int k = 0; k < 1000; ++k) recs.push_back({k, -k});
    write_int_records(p, recs);
    record_reader rd(p);
    record r;
    for (size_t k = 0; k < recs.size(); ++k) {
        if (k % 2 == 0) {
            ASSERT_TRUE(rd.next(r)) << k;
            ASSERT_EQ(r.size(), 4 * recs[k].size()) << k;
            for (int32_t e : recs[k]) ASSERT_EQ(r.get_int(), e) << k;
        } else {
            const unsigned char* data = nullptr;
            uint32_t n = 0;
            ASSERT_TRUE(rd.next_view(data, n)) << k;
            ASSERT_EQ(n, 4 * recs[k].size()) << k;
            record want;
            for (int32_t e : recs[k]) want.put(e);
            EXPECT_TRUE(n == 0 || std::memcmp(data, want.bytes().data(), n) == 0) << k;
        }
        EXPECT_EQ(rd.index(), static_cast<long>(k) + 1);
    }
    EXPECT_EQ(rd.remaining(), 0);
    EXPECT_FALSE(rd.next(r));
}

// Records read in blocks, the last two of each block given back and read
// again: every record once in order, with its number, for blocks from
// smaller than a record to larger than the file.
TEST(RecordIo, BlocksOfViewsGiveEveryRecordInOrder) {
    work_tree t;
    const std::string p = t.path("r.dat");
    std::vector<std::vector<int32_t>> recs;
    for (int k = 0; k < 300; ++k) recs.push_back(std::vector<int32_t>(static_cast<size_t>(k % 17), k));
    write_int_records(p, recs);
    for (size_t bytes : {size_t{1}, size_t{50}, size_t{700}, size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        record_reader rd(p);
        std::vector<record_view> views;
        size_t k = 0;
        while (true) {
            const bool full = rd.next_views(views, bytes);
            if (views.empty()) break;
            EXPECT_EQ(rd.index(), static_cast<long>(k + views.size()));
            const size_t back = views.size() > 2 ? 2 : 0;
            for (size_t i = 0; i + back < views.size(); ++i, ++k) {
                ASSERT_EQ(views[i].len, 4 * recs[k].size()) << k;
                for (size_t j = 0; j < recs[k].size(); ++j)
                    ASSERT_EQ(record_bytes::get_int(views[i].data + 4 * j), recs[k][j]) << k;
            }
            rd.unread(views, back);
            EXPECT_EQ(rd.index(), static_cast<long>(k));
            if (!full && back == 0) {
                EXPECT_EQ(rd.remaining(), 0);
            }
        }
        EXPECT_EQ(k, recs.size());
        EXPECT_EQ(rd.remaining(), 0);
        // A second pass from the start.
        rd.rewind();
        rd.next_views(views, bytes);
        ASSERT_FALSE(views.empty());
        EXPECT_EQ(views[0].len, 0u);
        EXPECT_EQ(rd.index(), static_cast<long>(views.size()));
        EXPECT_EQ(views.back().len, 4 * recs[views.size() - 1].size());
    }
}

// A faulty record after sound ones: the block ends before it and the next
// read reports it as next() does.
TEST(RecordIo, BlocksOfViewsEndBeforeAFaultyRecord) {
    work_tree t;
    const std::string p = t.path("r.dat");
    {
        record_writer w(p);
        for (int k = 0; k < 10; ++k) w.write_values(int32_t{k}, 0.5f);
        w.close();
    }
    std::string bytes = slurp(p);
    bytes[bytes.size() - 1] ^= 0x10;  // the last record's markers disagree
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const run_result want = run_in(t.root(), [&] {
        record_reader rd(p);
        record r;
        while (rd.next(r)) {
        }
    });
    ASSERT_EQ(want.status, exit_read_error);
    size_t n = 0;
    const run_result got = run_in(t.root(), [&] {
        record_reader rd(p);
        std::vector<record_view> views;
        while (true) {
            rd.next_views(views, size_t{1} << 20);
            if (views.empty()) break;
            n += views.size();
        }
    });
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
}

TEST(RecordIo, UnclosedWriterLeavesNoFile) {
    work_tree t;
    {
        record_writer w(t.path("r.dat"));
        w.write_values(1.0f);
    }
    EXPECT_FALSE(t.exists("r.dat"));
    EXPECT_FALSE(t.exists("r.dat.part"));
}

}  // namespace

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/output_set.hpp"
#include "io/text_io.hpp"

namespace {

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(OutputSet, OutputsAppearTogetherAtTheCommitAndNotAtAllAfterAStop) {
    work_tree t;
    t.write("DATA/OUT/a.txt", "old a\n");
    t.write("DATA/OUT/b.dat", "old b\n");
    {
        // Stopped before the commit: the old files stay, no temporary is left.
        const run_result r = run_in(t.exe_dir(), [&] {
            output_set o;
            o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
            record_writer w(t.path("DATA/OUT/b.dat"));
            w.write_values(int32_t{1});
            o.adopt(w);
            EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
            o.write_text(t.path("missing/c.txt"), "c\n");  // its folder does not exist
            o.commit();
        });
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_NE(r.out.find("cannot create file " + t.path("missing/c.txt")), std::string::npos) << r.out;
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
        EXPECT_EQ(t.read("DATA/OUT/b.dat"), "old b\n");
        EXPECT_FALSE(t.exists("DATA/OUT/a.txt.part"));
        EXPECT_FALSE(t.exists("DATA/OUT/b.dat.part"));
    }
    // A target that is a folder stops the commit before any rename.
    std::filesystem::create_directories(t.path("DATA/OUT/d.txt"));
    run_result r = run_in(t.exe_dir(), [&] {
        output_set o;
        o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
        o.write_text(t.path("DATA/OUT/d.txt"), "d\n");
        o.commit();
    });
    EXPECT_EQ(r.status, exit_stop) << r.out;
    EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
    EXPECT_FALSE(t.exists("DATA/OUT/a.txt.part"));
    // Committed: every output in place.
    r = run_in(t.exe_dir(), [&] {
        output_set o;
        o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
        record_writer w(t.path("DATA/OUT/b.dat"));
        w.write_values(int32_t{1});
        o.adopt(w);
        o.commit();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
    EXPECT_EQ(slurp(t.path("DATA/OUT/b.dat")).size(), 12u);
}

// Files written by another program (a picture) join the set under their own
// temporary name; an output this run does not make goes at the commit; until
// then the set's outputs are read under their temporary names.
TEST(OutputSet, AdoptedFilesAndRemovalsWaitForTheCommit) {
    struct row {
        std::string path, part;
    };
    for (const row& c : {row{"a/b.png", "a/b.part.png"}, row{"a/hor_dv1 1.png", "a/hor_dv1 1.part.png"},
                         row{"a.b/c", "a.b/c.part"}, row{"c", "c.part"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(part_path_keeping_ending(c.path), c.part);
    }
    work_tree t;
    t.write("DATA/OUT/pic.png", "old picture\n");
    t.write("TMP_files/vert/mark_ 1.dat", "old\n");
    t.write("DATA/OUT/a.txt", "old a\n");
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        const run_result r = run_in(t.exe_dir(), [&] {
            output_set o;
            o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
            EXPECT_EQ(o.staged_path(t.path("DATA/OUT/a.txt")), t.path("DATA/OUT/a.txt.part"));
            EXPECT_EQ(o.staged_path(t.path("DATA/OUT/other.txt")), t.path("DATA/OUT/other.txt"));
            t.write("DATA/OUT/pic.part.png", "new picture\n");
            o.adopt_file(t.path("DATA/OUT/pic.part.png"), t.path("DATA/OUT/pic.png"));
            o.remove_at_commit(t.path("TMP_files/vert/mark_ 1.dat"));
            if (stop) stop_program(" stopped");
            o.commit();
        });
        if (stop) {
            EXPECT_EQ(r.status, exit_stop) << r.out;
            EXPECT_EQ(t.read("DATA/OUT/pic.png"), "old picture\n");
            EXPECT_EQ(t.read("TMP_files/vert/mark_ 1.dat"), "old\n");
            EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
            EXPECT_FALSE(t.exists("DATA/OUT/pic.part.png"));
        } else {
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(t.read("DATA/OUT/pic.png"), "new picture\n");
            EXPECT_FALSE(t.exists("TMP_files/vert/mark_ 1.dat"));
            EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
        }
        EXPECT_FALSE(t.exists("DATA/OUT/a.txt.part"));
    }
}

TEST(OutputSet, FoldersThatCannotTakeAFileAreNamedBeforeTheWork) {
    work_tree t;
    t.write("plain_file", "x\n");
    std::filesystem::create_directories(t.path("ok"));
    EXPECT_EQ(run_in(t.root(), [&] { check_writable_folders({t.path("ok"), t.path("ok/")}); }).status, 0);
    EXPECT_FALSE(t.exists("ok/.write_probe.part"));
    for (const std::string& bad : {t.path("plain_file"), t.path("no_such_folder")}) {
        SCOPED_TRACE(bad);
        const run_result r = run_in(t.root(), [&] { check_writable_folders({t.path("ok"), bad}); });
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_NE(r.out.find(" cannot write in folder " + bad), std::string::npos) << r.out;
    }
}

// The journal of a commit of two outputs and a removal, as a kill between
// its steps leaves it; the programs run in PROG/_exe_files, two folders
// below the top of the work tree.
const std::string journal_rel = "PROG/_exe_files/" + std::string(commit_journal);
const std::string removed_rel = "TMP_files/vert/mark_ 1.dat";
const std::string two_outputs_and_a_removal =
    "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nfrom ../../DATA/OUT/b.part.png\n"
    "to ../../DATA/OUT/b.png\nremove ../../" +
    removed_rel + "\nend 3\n";

TEST(OutputSet, AJournalStandsBeforeTheFirstRenameOfACommitOfSeveralSteps) {
    // The journal cannot be made (a folder holds its temporary name): a
    // commit of more than one step stops before its first rename, a commit
    // of one rename needs no journal.
    struct row {
        const char* name;
        bool second_output, removal;
        int status;
    };
    const row rows[] = {{"two outputs", true, false, exit_stop},
                        {"an output and a removal", false, true, exit_stop},
                        {"one output", false, false, exit_ok}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("DATA/OUT/a.txt", "old a\n");
        t.write("DATA/OUT/b.txt", "old b\n");
        t.write("TMP_files/vert/mark_ 1.dat", "old c\n");
        std::filesystem::create_directories(t.path(journal_rel + ".part"));
        const run_result r = run_in(t.exe_dir(), [&] {
            output_set o;
            o.write_text("../../DATA/OUT/a.txt", "new a\n");
            if (c.second_output) o.write_text("../../DATA/OUT/b.txt", "new b\n");
            if (c.removal) o.remove_at_commit("../../TMP_files/vert/mark_ 1.dat");
            o.commit();
        });
        EXPECT_EQ(r.status, c.status) << r.out;
        const bool done = c.status == exit_ok;
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), done ? "new a\n" : "old a\n");
        EXPECT_EQ(t.read("DATA/OUT/b.txt"), "old b\n");
        EXPECT_TRUE(t.exists("TMP_files/vert/mark_ 1.dat"));
        if (!done) {
            EXPECT_NE(r.out.find(std::string("cannot create file ") + commit_journal), std::string::npos) << r.out;
        }
        EXPECT_FALSE(t.exists("DATA/OUT/a.txt.part"));
        EXPECT_FALSE(t.exists("DATA/OUT/b.txt.part"));
        EXPECT_FALSE(t.exists(journal_rel));
    }
    // Undisturbed, the commit leaves no journal behind.
    work_tree t;
    const run_result r = run_in(t.exe_dir(), [&] {
        output_set o;
        o.write_text(t.path("a.txt"), "a\n");
        o.write_text(t.path("b.txt"), "b\n");
        o.remove_at_commit(t.path("TMP_files/loc/mark_ 1.bln"));
        o.commit();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(t.read("b.txt"), "b\n");
    EXPECT_FALSE(t.exists(journal_rel));
    // Stopped after its journal was written, by a target it cannot replace
    // (a folder): the journal goes with the temporary files, so that the
    // next start has nothing to complete.
    std::filesystem::create_directories(t.path("d.txt"));
    const run_result stopped = run_in(t.exe_dir(), [&] {
        output_set o;
        o.write_text(t.path("a.txt"), "new a\n");
        o.write_text(t.path("d.txt"), "d\n");
        o.commit();
    });
    EXPECT_EQ(stopped.status, exit_stop) << stopped.out;
    EXPECT_EQ(t.read("a.txt"), "a\n");
    for (const std::string& gone : {std::string("a.txt.part"), std::string("d.txt.part"), journal_rel})
        EXPECT_FALSE(t.exists(gone)) << gone;
}

TEST(OutputSet, AnInterruptedCommitIsCompletedWhereverTheKillCame) {
    // Where the kill came decides which temporary files are left; the
    // completion makes the same set of outputs from each.
    struct row {
        const char* kill;
        bool a_left, b_left, c_left;  // DATA/OUT/a.txt.part, DATA/OUT/b.part.png, the removed file
        int renames, removals;        // steps the completion makes
    };
    const row rows[] = {{"before the first rename", true, true, true, 2, 1},
                        {"after the first rename", false, true, true, 1, 1},
                        {"after the last rename", false, false, true, 0, 1},
                        {"after the removal", false, false, false, 0, 0}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.kill);
        work_tree t;
        t.write("DATA/OUT/a.txt", c.a_left ? "old a\n" : "new a\n");
        t.write("DATA/OUT/b.png", c.b_left ? "old b\n" : "new b\n");
        if (c.a_left) t.write("DATA/OUT/a.txt.part", "new a\n");
        if (c.b_left) t.write("DATA/OUT/b.part.png", "new b\n");
        if (c.c_left) t.write(removed_rel, "old c\n");
        t.write(journal_rel, two_outputs_and_a_removal);
        bool completed = false;
        run_result r = run_in(t.exe_dir(), [&] { completed = finish_interrupted_commit(); });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(completed);
        EXPECT_EQ(trimmed_lines(r.out),
                  std::vector<std::string>{std::string("an interrupted commit of an earlier run was completed (") +
                                           commit_journal + "): renames " + std::to_string(c.renames) + ", removals " +
                                           std::to_string(c.removals)});
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
        EXPECT_EQ(t.read("DATA/OUT/b.png"), "new b\n");
        for (const std::string& gone :
             {std::string("DATA/OUT/a.txt.part"), std::string("DATA/OUT/b.part.png"), removed_rel, journal_rel})
            EXPECT_FALSE(t.exists(gone)) << gone;
        // Done once: the next start finds nothing to complete and says nothing.
        r = run_in(t.exe_dir(), [&] { completed = finish_interrupted_commit(); });
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(completed);
        EXPECT_EQ(r.out, "");
    }
    // A journal whose writing was cut never stood under its name: its
    // commit had not begun, and only the cut journal goes.
    work_tree t;
    t.write("DATA/OUT/a.txt", "old a\n");
    t.write("DATA/OUT/a.txt.part", "new a\n");
    t.write(journal_rel + ".part", "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a");
    bool completed = true;
    const run_result r = run_in(t.exe_dir(), [&] { completed = finish_interrupted_commit(); });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(completed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
    EXPECT_FALSE(t.exists(journal_rel + ".part"));
    // An output that cannot be put in place (a folder holds its name) stops
    // the program naming it, the journal and the system's reason, before any
    // removal; the journal stays for the next start.
    t.write("DATA/BUSY/a.txt.part", "new a\n");
    std::filesystem::create_directories(t.path("DATA/BUSY/a.txt/inside"));
    t.write(removed_rel, "old c\n");
    t.write(journal_rel,
            "from ../../DATA/BUSY/a.txt.part\nto ../../DATA/BUSY/a.txt\nremove ../../" + removed_rel + "\nend 2\n");
    const run_result failed = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
    EXPECT_EQ(failed.status, exit_stop) << failed.out;
    EXPECT_NE(
        failed.out.find(std::string(" cannot write file ../../DATA/BUSY/a.txt, listed in ") + commit_journal + ": "),
        std::string::npos)
        << failed.out;
    EXPECT_EQ(t.read(removed_rel), "old c\n");
    EXPECT_TRUE(t.exists(journal_rel));
}

// One file named twice in a set: written twice (a path the caller builds
// twice, in two spellings too), written by two writers, written and
// removed, removed twice.  Refused before the first step: nothing renamed
// or removed, no temporary file and no journal left.
TEST(OutputSet, ASetNamingOneFileTwiceIsRefusedBeforeTheFirstStep) {
    struct row {
        const char* name;
        std::function<void(output_set&, const work_tree&)> fill;
        std::string named;  // as the message names it
    };
    const std::string mark = "TMP_files/vert/mark_ 1.dat";
    const row rows[] = {
        {"written twice",
         [](output_set& o, const work_tree& t) {
             o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
             o.write_text(t.path("DATA/OUT/b.txt"), "new b\n");
             o.write_text(t.path("DATA/OUT/a.txt"), "newer a\n");
         },
         "DATA/OUT/a.txt"},
        {"written twice, in two spellings",
         [](output_set& o, const work_tree& t) {
             o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
             o.write_text(t.path("DATA/OUT/./a.txt"), "newer a\n");
         },
         "DATA/OUT/./a.txt"},
        {"by two writers",
         [](output_set& o, const work_tree& t) {
             o.write_text(t.path("DATA/OUT/b.txt"), "new b\n");
             record_writer w(t.path("DATA/OUT/b.txt"));
             w.write_values(int32_t{1});
             o.adopt(w);
         },
         "DATA/OUT/b.txt"},
        {"written and removed",
         [&](output_set& o, const work_tree& t) {
             o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
             o.write_text(t.path(mark), "new mark\n");
             o.remove_at_commit(t.path(mark));
         },
         mark},
        {"removed twice",
         [&](output_set& o, const work_tree& t) {
             o.write_text(t.path("DATA/OUT/a.txt"), "new a\n");
             o.remove_at_commit(t.path(mark));
             o.remove_at_commit(t.path(mark));
         },
         mark},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("DATA/OUT/a.txt", "old a\n");
        t.write("DATA/OUT/b.txt", "old b\n");
        t.write(mark, "old mark\n");
        const auto before = output_files(t);
        const run_result r = run_in(t.exe_dir(), [&] {
            output_set o;
            c.fill(o, t);
            o.commit();
        });
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_TRUE(
            has_line(r.out, "the outputs of this run name " + t.path(c.named) + " twice; none was put in place"))
            << r.out;
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
        EXPECT_EQ(t.read("DATA/OUT/b.txt"), "old b\n");
        EXPECT_EQ(output_files(t), before);
        for (const char* gone : {"DATA/OUT/a.txt.part", "DATA/OUT/b.txt.part", "TMP_files/vert/mark_ 1.dat.part"})
            EXPECT_FALSE(t.exists(gone)) << gone;
        EXPECT_FALSE(t.exists(journal_rel));
    }
}

// A rename that fails (here: its temporary file went away before the
// commit) leaves the earlier outputs whole when it is the first, and the
// journal with the temporary files still to be renamed when it comes
// later, so that the next program to start completes the set: never a mix
// without a journal.
TEST(OutputSet, ARenameThatFailsLeavesTheEarlierSetOrAJournalThatCompletesTheNew) {
    struct row {
        const char* failing;  // the output whose temporary file goes away, below DATA/OUT
        int status;
        bool journal_left;
        std::string a, b, c, mark;  // the outputs after the next program's start
    };
    const row rows[] = {
        {"a.txt", exit_stop, false, "old a\n", "old b\n", "old c\n", "old mark\n"},
        {"b.txt", exit_stop, true, "new a\n", "old b\n", "new c\n", ""},
        {"c.txt", exit_stop, true, "new a\n", "new b\n", "old c\n", ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.failing);
        work_tree t;
        for (const char* f : {"a", "b", "c"})
            t.write(std::string("DATA/OUT/") + f + ".txt", std::string("old ") + f + "\n");
        t.write(removed_rel, "old mark\n");
        const run_result r = run_in(t.exe_dir(), [&] {
            output_set o;
            for (const char* f : {"a", "b", "c"})
                o.write_text(std::string("../../DATA/OUT/") + f + ".txt", std::string("new ") + f + "\n");
            o.remove_at_commit("../../" + removed_rel);
            std::filesystem::remove(t.path(std::string("DATA/OUT/") + c.failing + ".part"));
            o.commit();
        });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(
            r.out.find(std::string(" cannot write file ../../DATA/OUT/") + c.failing + ": No such file or directory"),
            std::string::npos)
            << r.out;
        EXPECT_EQ(t.exists(journal_rel), c.journal_left) << r.out;
        EXPECT_EQ(has_line(r.out, std::string("the outputs of this run not yet in place are listed in ") +
                                      commit_journal + ": the next program to start puts them in place"),
                  c.journal_left)
            << r.out;
        if (!c.journal_left) {
            EXPECT_TRUE(temporary_files(t).empty());
            for (const char* f : {"a", "b", "c"})
                EXPECT_FALSE(t.exists(std::string("DATA/OUT/") + f + ".txt.part")) << f;
        }
        // The next program to start.
        const run_result next = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
        EXPECT_EQ(next.status, 0) << next.out;
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), c.a);
        EXPECT_EQ(t.read("DATA/OUT/b.txt"), c.b);
        EXPECT_EQ(t.read("DATA/OUT/c.txt"), c.c);
        EXPECT_EQ(t.exists(removed_rel) ? t.read(removed_rel) : "", c.mark);
        EXPECT_FALSE(t.exists(journal_rel));
        for (const char* f : {"a", "b", "c"}) EXPECT_FALSE(t.exists(std::string("DATA/OUT/") + f + ".txt.part")) << f;
    }
}

// A write that fails says why, as the system gives it: every writer (the
// set's, the record writer, the whole-text writer) on a file larger than the
// process may write (a file-size limit, as a full disk stops a write
// midway), and the message routine for the other reasons.
TEST(OutputSet, AWriteThatFailsGivesTheSystemsReason) {
    constexpr rlim_t size_limit = 4096;  // bytes a file may grow to in the writing process
    constexpr size_t written = 1 << 16;  // bytes each writer tries to write
    struct row {
        const char* writer;
        std::function<void(const std::string&)> write;
    };
    const row rows[] = {
        {"output set",
         [](const std::string& p) {
             output_set o;
             o.write_text(p, std::string(written, 'x'));
             o.commit();
         }},
        {"record writer",
         [](const std::string& p) {
             record_writer w(p);
             record r;
             for (size_t k = 0; k < written / 4; ++k) r.put(1.0f);
             w.write(r);
             w.close();
         }},
        {"whole text", [](const std::string& p) { write_text_file(p, std::string(written, 'x')); }},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.writer);
        work_tree t;
        t.write("DATA/OUT/a.dat", "old\n");
        const std::string console = t.path("console.txt");
        std::cout.flush();
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit lim {size_limit, size_limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            const run_result r = run_in(t.exe_dir(), [&] { c.write("../../DATA/OUT/a.dat"); });
            std::ofstream(console) << r.out;
            _exit(r.status);
        }
        int st = 0;
        waitpid(child, &st, 0);
        const std::string out = slurp(console);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == exit_stop) << out;
        EXPECT_TRUE(has_line(out, "cannot write file ../../DATA/OUT/a.dat: " + std::string(std::strerror(EFBIG))))
            << out;
        EXPECT_EQ(t.read("DATA/OUT/a.dat"), "old\n");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.path("DATA/OUT/a.dat.part"))));
    }
    struct reason_row {
        int err;
        std::string message;
    };
    for (const reason_row& c :
         {reason_row{EROFS, " cannot write file x: " + std::string(std::strerror(EROFS))},
          reason_row{ENOSPC, " cannot write file x: No space left on device"},
          reason_row{EACCES, " cannot write file x: Permission denied"}, reason_row{0, " cannot write file x"}}) {
        SCOPED_TRACE(c.err);
        try {
            stop_with_reason(" cannot write file x", c.err);
            ADD_FAILURE() << "no stop";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_stop);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Every file below the folders, by path relative to its folder, with its
// contents ("-> target" for a link, "folder" for a folder).
std::map<std::string, std::string> everything_below(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> files;
    for (const std::string& d : folders)
        for (const auto& [rel, what] : ::everything_below(d)) files[d + ": " + rel] = what;
    return files;
}

TEST(OutputSet, ADamagedJournalIsRefusedWithItsLineAndNothingIsRenamedOrRemoved) {
    // In the rows, {O} is the folder beside the work tree as the programs
    // reach it ("../../../<name>"), {A} its absolute path, {T} the
    // absolute path of the top of the work tree.
    struct row {
        const char* name;
        std::string journal;
        long line;
        std::string what;
    };
    const std::string a = "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\n";
    const std::string rm = "remove ../../" + removed_rel + "\n";
    const row rows[] = {
        // lines not as written
        {"no to line", "from ../../DATA/OUT/a.txt.part\nend 1\n", 2, "a line \"to <output>\" was expected"},
        {"another output", "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/b.txt\nend 1\n", 1,
         "../../DATA/OUT/a.txt.part is not a temporary name of ../../DATA/OUT/b.txt"},
        {"a kept file as temporary", "from ../../DATA/OUT/keep.txt\nto ../../DATA/OUT/a.txt\nend 1\n", 1,
         "../../DATA/OUT/keep.txt is not a temporary name of ../../DATA/OUT/a.txt"},
        {"empty output", "from ../../DATA/OUT/a.txt.part\nto \nend 1\n", 1, "is not a temporary name of"},
        {"another kind of line", a + "move ../../DATA/OUT/keep.txt\nend 2\n", 3, "\"move ../../DATA/OUT/keep.txt\""},
        {"empty removal", "remove \nend 1\n", 1, "\"remove \""},
        {"wrong count", a + rm + "end 3\n", 4, "does not give the 2 steps"},
        {"count not a number", a + rm + "end two\n", 4, "does not give the 2 steps"},
        {"no end line", a + rm, 4, "the end line was expected"},
        {"empty journal", "", 1, "the end line was expected"},
        {"a line after the end", "end 0\n" + rm, 2, "nothing was expected after the end line"},
        // names leading out of the work tree by ".."
        {"the damaged journal of the report",
         "from {O}/notes.txt.part\nto {O}/notes.txt\nremove {O}/thesis.tex\nend 2\n", 1,
         "{O}/notes.txt.part leads out of the work tree"},
        {"a removal out of the tree", "remove {O}/thesis.tex\nend 1\n", 1, "{O}/thesis.tex leads out of the work tree"},
        {"out of the tree after a good step", a + "remove {O}/thesis.tex\nend 2\n", 3, "leads out of the work tree"},
        {"out through a folder of the tree",
         "from ../../DATA/../../{N}/notes.txt.part\nto ../../DATA/../../{N}/notes.txt\nend 1\n", 1,
         "leads out of the work tree"},
        // absolute names
        {"absolute, outside", "from {A}/notes.txt.part\nto {A}/notes.txt\nend 1\n", 1,
         "{A}/notes.txt.part is not a relative path"},
        {"absolute removal", "remove {A}/thesis.tex\nend 1\n", 1, "{A}/thesis.tex is not a relative path"},
        {"absolute, inside", "from {T}/DATA/OUT/a.txt.part\nto {T}/DATA/OUT/a.txt\nend 1\n", 1,
         "is not a relative path"},
        // places the programs do not write in
        {"the settings", "from ../../COMMON/various/SET.SET.part\nto ../../COMMON/various/SET.SET\nend 1\n", 1,
         "../../COMMON/various/SET.SET.part is not a file of DATA, TMP_files, PICS, PROG/_exe_files or the top of "
         "the work tree"},
        {"the plotting program's sources", "from ../visual/main.cpp.part\nto ../visual/main.cpp\nend 1\n", 1,
         "is not a file of DATA"},
        {"the top itself", "from ../...part\nto ../..\nend 1\n", 1, "is not a file of DATA"},
        {"a whole data folder", "from ../../DATA.part\nto ../../DATA/\nend 1\n", 1, "is not a temporary name of"},
        // links among the folders
        {"a folder linked out", "from ../../DATA/LINK/notes.txt.part\nto ../../DATA/LINK/notes.txt\nend 1\n", 1,
         "../../DATA/LINK/notes.txt.part leads out of the work tree through a link"},
        {"a temporary name linked out", "from ../../DATA/OUT/e.txt.part\nto ../../DATA/OUT/e.txt\nend 1\n", 1,
         "../../DATA/OUT/e.txt.part is not a regular file"},
        {"a removal through a linked folder", "remove ../../DATA/LINK/thesis.tex\nend 1\n", 1,
         "leads out of the work tree through a link"},
        // removals of what no run removes
        {"the parameter file", "remove ../../DATA/AR/MAJOR_PARAM.DAT\nend 1\n", 1,
         "../../DATA/AR/MAJOR_PARAM.DAT is not an output that a run removes at commit"},
        {"the catalogue", "remove ../../DATA/AR/inidata/rays.dat\nend 1\n", 1,
         "is not an output that a run removes at commit"},
        {"a mark file in another folder", "remove ../../DATA/OUT/mark_ 1.dat\nend 1\n", 1,
         "is not an output that a run removes at commit"},
        {"a mark file without a number", "remove ../../TMP_files/vert/mark_x.dat\nend 1\n", 1,
         "is not an output that a run removes at commit"},
        {"a folder of a removable name", "remove ../../TMP_files/vert/mark_ 2.dat\nend 1\n", 1,
         "../../TMP_files/vert/mark_ 2.dat is a folder, not a file"},
        {"a link out of a removable name", "remove ../../TMP_files/vert/mark_ 3.dat\nend 1\n", 1,
         "../../TMP_files/vert/mark_ 3.dat is a link leading out of the work tree"},
        // one name twice
        {"one output twice", a + a + "end 2\n", 3,
         "../../DATA/OUT/a.txt.part is named a second time (first on line 1)"},
        {"one output twice, written otherwise",
         a + "from ../../DATA/OUT/./a.txt.part\nto ../../DATA/OUT/./a.txt\nend 2\n", 3,
         "is named a second time (first on line 1)"},
        {"one removal twice", rm + rm + "end 2\n", 2, "is named a second time (first on line 1)"},
        {"an output removed", "from ../../" + removed_rel + ".part\nto ../../" + removed_rel + "\n" + rm + "end 2\n", 3,
         "../../" + removed_rel + " is named a second time (first on line 2)"},
    };
    work_tree t;
    const std::filesystem::path top = std::filesystem::canonical(t.root());
    const std::string outside_name = top.filename().string() + "_outside";
    const std::string outside = (top.parent_path() / outside_name).string();
    auto with_places = [&](std::string text) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{O}", "../../../" + outside_name},
                                         {"{A}", outside},
                                         {"{T}", top.string()},
                                         {"{N}", outside_name}})
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        return text;
    };
    std::filesystem::create_directories(outside);
    write_file(outside + "/notes.txt", "notes\n");
    write_file(outside + "/notes.txt.part", "new notes\n");
    write_file(outside + "/thesis.tex", "thesis\n");
    t.write("DATA/OUT/a.txt", "old a\n");
    t.write("DATA/OUT/a.txt.part", "new a\n");
    t.write("DATA/OUT/keep.txt", "keep\n");
    t.write(removed_rel, "old c\n");
    t.write(removed_rel + ".part", "new c\n");
    t.write("DATA/AR/MAJOR_PARAM.DAT", "parameters\n");
    t.write("DATA/AR/inidata/rays.dat", "catalogue\n");
    t.write("TMP_files/vert/mark_ 2.dat/inside.txt", "inside\n");
    std::filesystem::create_symlink(outside + "/thesis.tex", t.path("TMP_files/vert/mark_ 3.dat"));
    std::filesystem::create_symlink(outside, t.path("DATA/LINK"));
    std::filesystem::create_symlink(outside + "/notes.txt", t.path("DATA/OUT/e.txt.part"));
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const std::string journal = with_places(c.journal);
        t.write(journal_rel, journal);
        const auto before = everything_below({t.root(), outside});
        const run_result r = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
        EXPECT_EQ(r.status, exit_read_error) << r.out;
        EXPECT_NE(
            r.out.find(std::string("read error in file ") + commit_journal + ", line " + std::to_string(c.line) + ": "),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(with_places(c.what)), std::string::npos) << r.out;
        // Nothing at all was done, inside the tree or outside; the journal
        // is left for the user to look at.
        EXPECT_EQ(everything_below({t.root(), outside}), before);
        EXPECT_EQ(t.read(journal_rel), journal);
    }
    std::filesystem::remove_all(outside);
}

// A journal may name every place where the programs put outputs, also
// through a link that stays inside the work tree.
TEST(OutputSet, AJournalOfThePlacesTheProgramsWriteInIsCompleted) {
    work_tree t;
    const std::vector<std::string> outputs = {"model.dat",
                                              "DATA/AR/MD/data/rays1.dat",
                                              "TMP_files/tmp/matr11.dat",
                                              "PICS/AR/MD/IT1/hor_dv1 1.png",
                                              "PROG/_exe_files/SET.SET",
                                              "DATA/INSIDE/srces1.dat"};
    std::filesystem::create_directories(t.path("TMP_files/elsewhere"));
    std::filesystem::create_symlink(t.path("TMP_files/elsewhere"), t.path("DATA/INSIDE"));
    std::string journal;
    for (const std::string& o : outputs) {
        const std::string tmp = part_path_keeping_ending(o);
        t.write(tmp, "new " + o + "\n");
        journal += "from ../../" + tmp + "\nto ../../" + o + "\n";
    }
    for (const char* removed :
         {"TMP_files/vert/mark_ 1.dat", "TMP_files/loc/mark_12.bln", "TMP_files/vert/vpvs_1 2.grd"}) {
        t.write(removed, "old\n");
        journal += std::string("remove ../../") + removed + "\n";
    }
    // The programs' own folder, reached without the way up.
    t.write("PROG/_exe_files/SET.dat.part", "new SET.dat\n");
    journal += "from SET.dat.part\nto SET.dat\nend " + std::to_string(outputs.size() + 4) + "\n";
    t.write(journal_rel, journal);
    const run_result r = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, std::string("an interrupted commit of an earlier run was completed (") +
                                    commit_journal + "): renames 7, removals 3"))
        << r.out;
    for (const std::string& o : outputs) EXPECT_EQ(t.read(o), "new " + o + "\n") << o;
    EXPECT_EQ(t.read("PROG/_exe_files/SET.dat"), "new SET.dat\n");
    EXPECT_FALSE(t.exists("TMP_files/vert/mark_ 1.dat"));
    EXPECT_FALSE(t.exists(journal_rel));
}

}  // namespace

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/parallel.hpp"
#include "io/fresh_files.hpp"
#include "io/platform.hpp"
#include "platform/threads.hpp"
#include "unwritable.hpp"

namespace {

namespace fs = std::filesystem;

bool is_link(const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); }

// Every writer of the library makes its file at its own name: a link
// standing where the temporary or the output goes, to an outside file or
// dangling, is replaced and never written through.  Outside, every file
// stays byte for byte and no file appears; inside, each output is a regular
// file with the new contents.
TEST(FreshFiles, NoWriterWritesThroughALinkAtItsTemporaryNameOrItsOutput) {
    struct row {
        const char* writer;
        const char* link;  // the name below DATA/OUT that is a link
        bool dangling;     // to an outside name that does not exist
        std::function<void(const std::string& out)> write;  // out: ../../DATA/OUT/a.dat
        std::string want;
    };
    const auto set_of_two = [](const std::string& out) {
        output_set o;
        o.write_text(out, "new\n");
        o.write_text("../../DATA/OUT/b.dat", "b\n");
        o.commit();
    };
    const auto record_file = [](const std::string& out) {
        record_writer w(out);
        w.write_values(int32_t{7});
        w.close();
    };
    const auto adopted = [](const std::string& out) {
        output_set o;
        record_writer w(out);
        w.write_values(int32_t{7});
        o.adopt(w);
        o.write_text("../../DATA/OUT/b.dat", "b\n");
        o.commit();
    };
    const auto whole_text = [](const std::string& out) { write_text_file(out, "new\n"); };
    const auto copy = [](const std::string& out) {
        if (!copy_file_over("../../DATA/OUT/source.dat", out)) stop_with_reason(" copy failed", errno);
    };
    const auto in_place = [](const std::string& out) {
        write_in_place(out, "new", false);
        write_in_place(out, "\n", true);
    };
    const std::string record7("\x04\0\0\0\x07\0\0\0\x04\0\0\0", 12);
    const row rows[] = {
        {"output set", "a.dat.part", false, set_of_two, "new\n"},
        {"output set", "a.dat.part", true, set_of_two, "new\n"},
        {"output set", "a.dat", false, set_of_two, "new\n"},
        {"record writer", "a.dat.part", false, record_file, record7},
        {"record writer", "a.dat.part", true, record_file, record7},
        {"record writer", "a.dat", false, record_file, record7},
        {"record writer adopted", "a.dat.part", false, adopted, record7},
        {"whole text", "a.dat.part", false, whole_text, "new\n"},
        {"whole text", "a.dat.part", true, whole_text, "new\n"},
        {"whole text", "a.dat", true, whole_text, "new\n"},
        {"copy", "a.dat", false, copy, "source\n"},
        {"copy", "a.dat", true, copy, "source\n"},
        {"in place, made afresh then appended", "a.dat", false, in_place, "new\n"},
        {"in place, made afresh then appended", "a.dat", true, in_place, "new\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.writer) + ", link at " + c.link + (c.dangling ? ", dangling" : ""));
        work_tree t;
        const outside_folder o(t);
        write_file(o.path + "/victim.txt", "victim\n");
        t.write("DATA/OUT/a.dat", "old\n");
        t.write("DATA/OUT/source.dat", "source\n");
        const std::string target = o.path + (c.dangling ? "/created.txt" : "/victim.txt");
        fs::remove(t.path(std::string("DATA/OUT/") + c.link));
        fs::create_symlink(target, t.path(std::string("DATA/OUT/") + c.link));
        const auto outside_before = everything_below({o.path});
        const run_result r = run_in(t.exe_dir(), [&] { c.write("../../DATA/OUT/a.dat"); });
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(everything_below({o.path}), outside_before);
        EXPECT_FALSE(is_link(t.path("DATA/OUT/a.dat")));
        EXPECT_EQ(t.read("DATA/OUT/a.dat"), c.want);
        EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("DATA/OUT/a.dat.part"))));
        EXPECT_FALSE(t.exists(journal_rel));
    }
    // A link where a piece is appended is refused, its target untouched;
    // the probe of a writable folder goes around a link at its name.
    work_tree t;
    const outside_folder o(t);
    write_file(o.path + "/victim.txt", "victim\n");
    fs::create_directories(t.path("DATA/OUT"));
    fs::create_symlink(o.path + "/victim.txt", t.path("DATA/OUT/c.txt"));
    const run_result appended = run_in(t.exe_dir(), [&] { write_in_place("../../DATA/OUT/c.txt", "x\n", true); });
    EXPECT_EQ(appended.status, exit_stop) << appended.out;
    EXPECT_TRUE(has_line(appended.out, "cannot write ../../DATA/OUT/c.txt: " + std::string(std::strerror(ELOOP))))
        << appended.out;
    fs::create_symlink(o.path + "/probe.txt", t.path("DATA/OUT/.write_probe.part"));
    EXPECT_EQ(run_in(t.exe_dir(), [&] { check_writable_folders({"../../DATA/OUT"}); }).status, 0);
    EXPECT_EQ(slurp(o.path + "/victim.txt"), "victim\n");
    EXPECT_FALSE(fs::exists(o.path + "/probe.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("DATA/OUT/.write_probe.part"))));
}

// Where a folder or a file leads is decided before anything is made: a
// folder that leads out of the work tree through a link (to an empty
// outside folder, to an outside scratch folder, dangling), by "..", or into
// a place no run writes in is refused with what is wrong before any part
// of it is made, and so is a file of a set whose folder leads out, before
// its temporary file is made (the set is never committed in these rows).
// Inside the tree and outside everything stays as it was, no folder made;
// a link that stays among the places the programs write in is followed.
TEST(TreePlaces, NothingIsMadeWhereAFolderLeadsOutOfThePlacesOfARun) {
    // {O}: the outside folder as the system resolves it, {N}: its name.
    struct row {
        const char* name;
        std::function<void(const std::string& n)> act;  // run in PROG/_exe_files; n: the outside folder's name
        int status;
        std::string what;
        std::string made;  // a folder made below the root, for a folder that is taken
    };
    const row rows[] = {
        {"below an area linked to an empty outside folder",
         [](const std::string&) { make_dirs("../../DATA/OUTLNK01/inidata/"); }, exit_stop,
         " cannot write in folder ../../DATA/OUTLNK01/inidata/: ../../DATA/OUTLNK01/inidata/ leads out of the work "
         "tree through a link, to {O}/empty/inidata; nothing was made there",
         ""},
        {"a scratch folder linked to an outside folder", [](const std::string&) { make_dirs("../../TMP_files/tmp/"); },
         exit_stop,
         " cannot write in folder ../../TMP_files/tmp/: ../../TMP_files/tmp/ leads out of the work tree through a "
         "link, to {O}/scratch; nothing was made there",
         ""},
        {"below a dangling link out of the tree", [](const std::string&) { make_dirs("../../DATA/GONE0001/inidata"); },
         exit_stop,
         " cannot write in folder ../../DATA/GONE0001/inidata: ../../DATA/GONE0001 cannot be followed: ", ""},
        {"below a link into COMMON", [](const std::string&) { make_dirs("../../DATA/LNK/inidata/"); }, exit_stop,
         " cannot write in folder ../../DATA/LNK/inidata/: ../../DATA/LNK/inidata/ leads to ../../COMMON/inidata, "
         "which is not the top of the work tree, PROG/_exe_files or a folder of DATA, TMP_files or PICS",
         ""},
        {"out of the tree by ..", [](const std::string& n) { make_dirs("../../../" + n + "/made"); }, exit_stop,
         "../../../{N}/made leads out of the work tree", ""},
        {"the probe of a scratch folder linked out",
         [](const std::string&) { check_writable_folders({"../../TMP_files/tmp"}); }, exit_stop,
         " cannot write in folder ../../TMP_files/tmp: ../../TMP_files/tmp leads out of the work tree through a "
         "link, to {O}/scratch",
         ""},
        {"a file of a set below an area linked out",
         [](const std::string&) {
             output_set s;
             s.write_text("../../DATA/OUTLNK01/notes.txt", "new\n");
         },
         exit_stop,
         " cannot write file ../../DATA/OUTLNK01/notes.txt: ../../../{N}/empty/notes.txt leads out of the work tree; "
         "none of the outputs of this run was put in place",
         ""},
        {"a file adopted by a set in a scratch folder linked out, before it is written",
         [](const std::string&) {
             output_set s;
             s.adopt_file("../../TMP_files/tmp/model1.part.nc", "../../TMP_files/tmp/model1.nc");
         },
         exit_stop,
         " cannot write file ../../TMP_files/tmp/model1.nc: ../../../{N}/scratch/model1.nc leads out of the work "
         "tree; none of the outputs of this run was put in place",
         ""},
        {"below a link that stays among the places",
         [](const std::string&) { make_dirs("../../DATA/INSIDE/made/deeper"); }, 0, "",
         "TMP_files/elsewhere/made/deeper"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        const outside_folder o(t);
        const std::string outside_name = fs::path(o.path).filename().string();
        fs::create_directories(o.path + "/empty");
        fs::create_directories(o.path + "/scratch");
        write_file(o.path + "/notes.txt", "notes\n");
        fs::create_directories(t.path("DATA"));
        fs::create_directories(t.path("TMP_files/elsewhere"));
        t.write("COMMON/noise_histo.dat", "histogram\n");
        fs::create_symlink(o.path + "/empty", t.path("DATA/OUTLNK01"));
        fs::remove_all(t.path("TMP_files/tmp"));
        fs::create_symlink(o.path + "/scratch", t.path("TMP_files/tmp"));
        fs::create_symlink(o.path + "/none", t.path("DATA/GONE0001"));
        fs::create_symlink("../COMMON", t.path("DATA/LNK"));
        fs::create_symlink("../TMP_files/elsewhere", t.path("DATA/INSIDE"));
        auto placed = [&](std::string text) {
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"{O}", o.path}, {"{N}", outside_name}})
                for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                    text.replace(at, key.size(), value);
            return text;
        };
        const auto before = everything_below({t.root(), o.path});
        const run_result r = run_in(t.exe_dir(), [&] { c.act(outside_name); });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(placed(c.what)), std::string::npos) << r.out;
        auto after = everything_below({t.root(), o.path});
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::is_directory(t.path(c.made)));
            for (fs::path p = c.made; !p.empty() && p != "TMP_files/elsewhere"; p = p.parent_path())
                after.erase(t.root() + ": " + p.string());
        }
        EXPECT_EQ(after, before);
    }
}

// Where a name of a set leads is decided on its folder as the system
// resolves it: the commit refuses, before its first step, a set that its
// journal's reader would refuse -- through a link among the folders out of
// the places the programs write in, onto the lock file, the journal or an
// installed program -- and changes nothing inside the tree or outside.
TEST(OutputSet, ASetLeadingOutOfItsPlacesIsRefusedBeforeAnyStep) {
    struct row {
        const char* name;
        std::vector<std::string> outputs;  // written, from PROG/_exe_files
        std::vector<std::string> removals;
        std::string what;
    };
    const row rows[] = {
        {"through a linked folder into COMMON",
         {"../../DATA/AR/a.dat", "../../DATA/LNK/noise_histo.dat"},
         {},
         "cannot write file ../../DATA/LNK/noise_histo.dat: ../../COMMON/noise_histo.dat is not a file of DATA, "
         "TMP_files, PICS, PROG/_exe_files or the top of the work tree"},
        {"through a linked folder and back up into the sources",
         {"../../DATA/AR/a.dat", "../../DATA/LNK/../PROG/subr/x.cpp"},
         {},
         "cannot write file ../../DATA/LNK/../PROG/subr/x.cpp: ../subr/x.cpp is not a file of DATA"},
        {"through a linked folder out of the tree",
         {"../../DATA/AR/a.dat", "../../DATA/OUTSIDE/notes.txt"},
         {},
         "cannot write file ../../DATA/OUTSIDE/notes.txt: ../../../{N}/notes.txt leads out of the work tree"},
        {"a removal through a linked folder into DATA",
         {"../../DATA/AR/a.dat"},
         {"../../TMP_files/LNK2/../vert/mark_01.dat"},
         "cannot write file ../../TMP_files/LNK2/../vert/mark_01.dat: ../../DATA/AR/vert/mark_01.dat is not an "
         "output that a run removes at commit"},
        {"onto the lock file",
         {"../../DATA/AR/a.dat", "run.lock"},
         {},
         "cannot write file run.lock: run.lock is the lock file of the work tree"},
        {"onto the journal", {"../../DATA/AR/a.dat", "commit.pending"}, {}, "commit.pending is the commit journal"},
        {"onto an installed program", {"../../DATA/AR/a.dat", "join_nodes"}, {}, "join_nodes is an installed program"},
        {"onto an installed program, alone", {"join_nodes"}, {}, "join_nodes is an installed program"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        const outside_folder o(t);
        write_file(o.path + "/notes.txt", "notes\n");
        t.write("COMMON/noise_histo.dat", "histogram\n");
        t.write("PROG/subr/x.cpp", "source\n");
        t.write("DATA/AR/a.dat", "old a\n");
        t.write("DATA/AR/vert/mark_01.dat", "data of the area\n");
        t.write("DATA/AR/MODEL_01/MAJOR_PARAM.DAT", "parameters\n");
        t.write("TMP_files/vert/mark_01.dat", "old mark\n");
        t.write("PROG/_exe_files/run.lock", "7\n");
        fs::create_symlink("../COMMON", t.path("DATA/LNK"));
        fs::create_symlink(o.path, t.path("DATA/OUTSIDE"));
        fs::create_symlink("../DATA/AR/MODEL_01", t.path("TMP_files/LNK2"));
        fs::create_directories(t.path("TMP_files/vert"));
        const auto before = everything_below({t.root(), o.path});
        const run_result r = run_in(t.exe_dir(), [&] {
            output_set s;
            for (const std::string& p : c.outputs) s.write_text(p, "new\n");
            for (const std::string& p : c.removals) s.remove_at_commit(p);
            s.commit();
        });
        EXPECT_EQ(r.status, exit_stop) << r.out;
        std::string what = c.what;
        if (const size_t at = what.find("{N}"); at != std::string::npos)
            what.replace(at, 3, fs::path(o.path).filename().string());
        EXPECT_NE(r.out.find(what), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("none of the outputs of this run was put in place"), std::string::npos) << r.out;
        const auto after = everything_below({t.root(), o.path});
        for (const auto& [k, v] : after)
            if (!before.count(k) || before.at(k) != v) ADD_FAILURE() << "changed: " << k;
        for (const auto& [k, v] : before)
            if (!after.count(k)) ADD_FAILURE() << "gone: " << k;
    }
}

// The journal's reader refuses the same names, one check for both.
TEST(OutputSet, AJournalNamingTheLockTheJournalOrAProgramOrLeadingThroughALinkIsRefused) {
    struct row {
        const char* name;
        std::string journal;
        std::string what;
    };
    const row rows[] = {
        {"into COMMON through a linked folder",
         "from ../../DATA/LNK/noise_histo.dat.part\nto ../../DATA/LNK/noise_histo.dat\nend 1\n",
         "../../DATA/LNK/noise_histo.dat.part is not a file of DATA"},
        {"a removal through a linked folder into DATA", "remove ../../TMP_files/LNK2/../vert/mark_01.dat\nend 1\n",
         "is not an output that a run removes at commit"},
        {"onto the lock file", "from run.lock.part\nto run.lock\nend 1\n", "run.lock is the lock file of the work tree"},
        {"onto the journal", "from ../_exe_files/commit.pending.part\nto ../_exe_files/commit.pending\nend 1\n",
         "is the commit journal"},
        {"onto an installed program", "from ../../PROG/_exe_files/start.part\nto ../../PROG/_exe_files/start\nend 1\n",
         "../../PROG/_exe_files/start is an installed program"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("COMMON/noise_histo.dat", "histogram\n");
        t.write("COMMON/noise_histo.dat.part", "new histogram\n");
        t.write("DATA/AR/vert/mark_01.dat", "data of the area\n");
        t.write("DATA/AR/MODEL_01/MAJOR_PARAM.DAT", "parameters\n");
        t.write("PROG/_exe_files/run.lock.part", "7\n");
        t.write("PROG/_exe_files/start.part", "not a program\n");
        fs::create_symlink("../COMMON", t.path("DATA/LNK"));
        fs::create_directories(t.path("TMP_files"));
        fs::create_symlink("../DATA/AR/MODEL_01", t.path("TMP_files/LNK2"));
        t.write(journal_rel, c.journal);
        const auto before = everything_below({t.root()});
        const run_result r = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
        EXPECT_EQ(r.status, exit_read_error) << r.out;
        EXPECT_NE(r.out.find(c.what), std::string::npos) << r.out;
        EXPECT_EQ(everything_below({t.root()}), before);
    }
}

// A removal that fails is a write failure: the commit stops with the
// system's reason and leaves its journal, and so does the completion, until
// the file can be removed.
TEST(OutputSet, ARemovalThatFailsStopsWithTheSystemsReasonAndLeavesTheJournal) {
    work_tree t;
    t.write("TMP_files/vert/mark_ 1.dat", "old mark 1\n");
    t.write("TMP_files/vert/mark_ 2.dat", "old mark 2\n");
    if (!set_immutable(t.path("TMP_files/vert/mark_ 2.dat"), true)) GTEST_SKIP() << "no immutable files here";
    struct cleared {
        std::string p;
        ~cleared() { set_immutable(p, false); }
    } clear_at_end{t.path("TMP_files/vert/mark_ 2.dat")};
    const std::string reason = std::strerror(EPERM);
    const run_result r = run_in(t.exe_dir(), [&] {
        output_set o;
        o.write_text("../../TMP_files/vert/mark_ 1.dat", "new mark 1\n");
        o.remove_at_commit("../../TMP_files/vert/mark_ 2.dat");
        o.commit();
    });
    EXPECT_EQ(r.status, exit_stop) << r.out;
    EXPECT_TRUE(has_line(r.out, "cannot remove file ../../TMP_files/vert/mark_ 2.dat: " + reason)) << r.out;
    EXPECT_EQ(t.read("TMP_files/vert/mark_ 1.dat"), "new mark 1\n");
    EXPECT_EQ(t.read("TMP_files/vert/mark_ 2.dat"), "old mark 2\n");
    ASSERT_TRUE(t.exists(journal_rel));
    const std::string journal = t.read(journal_rel);
    const run_result again = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
    EXPECT_EQ(again.status, exit_stop) << again.out;
    EXPECT_TRUE(has_line(again.out, "cannot remove file ../../TMP_files/vert/mark_ 2.dat, listed in " +
                                         std::string(commit_journal) + ": " + reason))
        << again.out;
    EXPECT_EQ(t.read(journal_rel), journal);
    set_immutable(t.path("TMP_files/vert/mark_ 2.dat"), false);
    const run_result done = run_in(t.exe_dir(), [&] { finish_interrupted_commit(); });
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_TRUE(has_line(done.out, std::string("an interrupted commit of an earlier run was completed (") +
                                       commit_journal + "): renames 0, removals 1"))
        << done.out;
    EXPECT_FALSE(t.exists("TMP_files/vert/mark_ 2.dat"));
    EXPECT_FALSE(t.exists(journal_rel));
}

bool termination_signals_blocked() {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGINT) == 1 && sigismember(&now, SIGHUP) == 1;
}

// Every worker thread blocks the termination signals for its whole life,
// whoever starts it; the calling thread keeps its own mask.
TEST(WorkerThreads, EveryWorkerBlocksTheTerminationSignals) {
    ASSERT_FALSE(termination_signals_blocked());
    struct row {
        const char* starter;
        std::function<bool()> blocked_in_every_worker;
    };
    const row rows[] = {
        {"start_worker_thread",
         [] {
             bool blocked = false;
             std::thread w = start_worker_thread([&] { blocked = termination_signals_blocked(); });
             w.join();
             return blocked;
         }},
        {"parallel_for",
         [] {
             const std::thread::id main_thread = std::this_thread::get_id();
             std::atomic<int> unblocked{0}, in_workers{0};
             parallel_for(64, [&](std::size_t) {
                 if (std::this_thread::get_id() == main_thread) return;
                 ++in_workers;
                 if (!termination_signals_blocked()) ++unblocked;
             });
             return in_workers > 0 && unblocked == 0;
         }},
    };
    const char* threads = std::getenv("TOMO_THREADS");
    const std::string kept = threads ? threads : "";
    setenv("TOMO_THREADS", "4", 1);
    for (const row& c : rows) {
        SCOPED_TRACE(c.starter);
        EXPECT_TRUE(c.blocked_in_every_worker());
        EXPECT_FALSE(termination_signals_blocked());
    }
    if (threads)
        setenv("TOMO_THREADS", kept.c_str(), 1);
    else
        unsetenv("TOMO_THREADS");
}

// A termination request sent to the process while a worker thread lives and
// the main thread holds requests back (as while a commit journal is put in
// place) waits for the held section to end: the temporary file stands
// throughout it, and goes when the request is acted on.
TEST(WorkerThreads, ASignalInAHeldSectionWaitsForItsEndWhileAWorkerLives) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        work_tree t;
        const std::string tmp = t.path("out.part"), seen = t.path("seen");
        std::cout.flush();
        const pid_t child = fork();
        if (child == 0) {
            std::atomic<bool> stop{false};
            std::thread idle = start_worker_thread([&] {
                while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            remove_on_termination(tmp);
            write_file(tmp, "partial\n");
            {
                const termination_held held;
                kill(getpid(), sig);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                write_file(seen, fs::exists(tmp) ? "standing\n" : "removed\n");
            }
            // Not reached: the request ends the process here.
            stop = true;
            idle.join();
            _exit(0);
        }
        int st = 0;
        waitpid(child, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        EXPECT_EQ(slurp(seen), "standing\n");
        EXPECT_FALSE(fs::exists(tmp));
    }
}

}  // namespace
