#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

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

#include "io/output_set.hpp"
#include "io/text_io.hpp"

namespace {

TEST(OutputSet, OutputsAppearTogetherAtTheCommitAndNotAtAllAfterAStop) {
    work_tree t;
    t.write("out/a.txt", "old a\n");
    t.write("out/b.dat", "old b\n");
    {
        // Stopped before the commit: the old files stay, no temporary is left.
        const run_result r = run_in(t.root(), [&] {
            output_set o;
            o.write_text(t.path("out/a.txt"), "new a\n");
            record_writer w(t.path("out/b.dat"));
            w.write_values(int32_t{1});
            o.adopt(w);
            EXPECT_EQ(t.read("out/a.txt"), "old a\n");
            o.write_text(t.path("missing/c.txt"), "c\n");  // its folder does not exist
            o.commit();
        });
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_NE(r.out.find("cannot create file " + t.path("missing/c.txt")), std::string::npos) << r.out;
        EXPECT_EQ(t.read("out/a.txt"), "old a\n");
        EXPECT_EQ(t.read("out/b.dat"), "old b\n");
        EXPECT_FALSE(t.exists("out/a.txt.part"));
        EXPECT_FALSE(t.exists("out/b.dat.part"));
    }
    // A target that is a folder stops the commit before any rename.
    std::filesystem::create_directories(t.path("out/d.txt"));
    run_result r = run_in(t.root(), [&] {
        output_set o;
        o.write_text(t.path("out/a.txt"), "new a\n");
        o.write_text(t.path("out/d.txt"), "d\n");
        o.commit();
    });
    EXPECT_EQ(r.status, exit_stop) << r.out;
    EXPECT_EQ(t.read("out/a.txt"), "old a\n");
    EXPECT_FALSE(t.exists("out/a.txt.part"));
    // Committed: every output in place.
    r = run_in(t.root(), [&] {
        output_set o;
        o.write_text(t.path("out/a.txt"), "new a\n");
        record_writer w(t.path("out/b.dat"));
        w.write_values(int32_t{1});
        o.adopt(w);
        o.commit();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(t.read("out/a.txt"), "new a\n");
    EXPECT_EQ(slurp(t.path("out/b.dat")).size(), 12u);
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
    t.write("out/pic.png", "old picture\n");
    t.write("out/gone.txt", "old\n");
    t.write("out/a.txt", "old a\n");
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        const run_result r = run_in(t.root(), [&] {
            output_set o;
            o.write_text(t.path("out/a.txt"), "new a\n");
            EXPECT_EQ(o.staged_path(t.path("out/a.txt")), t.path("out/a.txt.part"));
            EXPECT_EQ(o.staged_path(t.path("out/other.txt")), t.path("out/other.txt"));
            t.write("out/pic.part.png", "new picture\n");
            o.adopt_file(t.path("out/pic.part.png"), t.path("out/pic.png"));
            o.remove_at_commit(t.path("out/gone.txt"));
            if (stop) stop_program(" stopped");
            o.commit();
        });
        if (stop) {
            EXPECT_EQ(r.status, exit_stop) << r.out;
            EXPECT_EQ(t.read("out/pic.png"), "old picture\n");
            EXPECT_EQ(t.read("out/gone.txt"), "old\n");
            EXPECT_EQ(t.read("out/a.txt"), "old a\n");
            EXPECT_FALSE(t.exists("out/pic.part.png"));
        } else {
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(t.read("out/pic.png"), "new picture\n");
            EXPECT_FALSE(t.exists("out/gone.txt"));
            EXPECT_EQ(t.read("out/a.txt"), "new a\n");
        }
        EXPECT_FALSE(t.exists("out/a.txt.part"));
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
// its steps leaves it (paths relative to the working directory).
const std::string two_outputs_and_a_removal =
    "from out/a.txt.part\nto out/a.txt\nfrom out/b.part.png\nto out/b.png\nremove out/c.txt\nend 3\n";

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
        t.write("out/a.txt", "old a\n");
        t.write("out/b.txt", "old b\n");
        t.write("out/c.txt", "old c\n");
        std::filesystem::create_directories(t.path(std::string(commit_journal) + ".part"));
        const run_result r = run_in(t.root(), [&] {
            output_set o;
            o.write_text("out/a.txt", "new a\n");
            if (c.second_output) o.write_text("out/b.txt", "new b\n");
            if (c.removal) o.remove_at_commit("out/c.txt");
            o.commit();
        });
        EXPECT_EQ(r.status, c.status) << r.out;
        const bool done = c.status == exit_ok;
        EXPECT_EQ(t.read("out/a.txt"), done ? "new a\n" : "old a\n");
        EXPECT_EQ(t.read("out/b.txt"), "old b\n");
        EXPECT_TRUE(t.exists("out/c.txt"));
        if (!done) {
            EXPECT_NE(r.out.find(std::string("cannot create file ") + commit_journal), std::string::npos) << r.out;
        }
        EXPECT_FALSE(t.exists("out/a.txt.part"));
        EXPECT_FALSE(t.exists("out/b.txt.part"));
        EXPECT_FALSE(t.exists(commit_journal));
    }
    // Undisturbed, the commit leaves no journal behind.
    work_tree t;
    const run_result r = run_in(t.root(), [&] {
        output_set o;
        o.write_text(t.path("a.txt"), "a\n");
        o.write_text(t.path("b.txt"), "b\n");
        o.remove_at_commit(t.path("c.txt"));
        o.commit();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(t.read("b.txt"), "b\n");
    EXPECT_FALSE(t.exists(commit_journal));
    // Stopped after its journal was written, by a target it cannot replace
    // (a folder): the journal goes with the temporary files, so that the
    // next start has nothing to complete.
    std::filesystem::create_directories(t.path("d.txt"));
    const run_result stopped = run_in(t.root(), [&] {
        output_set o;
        o.write_text(t.path("a.txt"), "new a\n");
        o.write_text(t.path("d.txt"), "d\n");
        o.commit();
    });
    EXPECT_EQ(stopped.status, exit_stop) << stopped.out;
    EXPECT_EQ(t.read("a.txt"), "a\n");
    for (const std::string& gone : {std::string("a.txt.part"), std::string("d.txt.part"), std::string(commit_journal)})
        EXPECT_FALSE(t.exists(gone)) << gone;
}

TEST(OutputSet, AnInterruptedCommitIsCompletedWhereverTheKillCame) {
    // Where the kill came decides which temporary files are left; the
    // completion makes the same set of outputs from each.
    struct row {
        const char* kill;
        bool a_left, b_left, c_left;  // out/a.txt.part, out/b.part.png, out/c.txt
        int renames, removals;        // steps the completion makes
    };
    const row rows[] = {{"before the first rename", true, true, true, 2, 1},
                        {"after the first rename", false, true, true, 1, 1},
                        {"after the last rename", false, false, true, 0, 1},
                        {"after the removal", false, false, false, 0, 0}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.kill);
        work_tree t;
        t.write("out/a.txt", c.a_left ? "old a\n" : "new a\n");
        t.write("out/b.png", c.b_left ? "old b\n" : "new b\n");
        if (c.a_left) t.write("out/a.txt.part", "new a\n");
        if (c.b_left) t.write("out/b.part.png", "new b\n");
        if (c.c_left) t.write("out/c.txt", "old c\n");
        t.write(commit_journal, two_outputs_and_a_removal);
        bool completed = false;
        run_result r = run_in(t.root(), [&] { completed = finish_interrupted_commit(); });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(completed);
        EXPECT_EQ(trimmed_lines(r.out),
                  std::vector<std::string>{std::string("an interrupted commit of an earlier run was completed (") +
                                           commit_journal + "): renames " + std::to_string(c.renames) + ", removals " +
                                           std::to_string(c.removals)});
        EXPECT_EQ(t.read("out/a.txt"), "new a\n");
        EXPECT_EQ(t.read("out/b.png"), "new b\n");
        for (const char* gone : {"out/a.txt.part", "out/b.part.png", "out/c.txt", commit_journal})
            EXPECT_FALSE(t.exists(gone)) << gone;
        // Done once: the next start finds nothing to complete and says nothing.
        r = run_in(t.root(), [&] { completed = finish_interrupted_commit(); });
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(completed);
        EXPECT_EQ(r.out, "");
    }
    // A journal whose writing was cut never stood under its name: its
    // commit had not begun, and only the cut journal goes.
    work_tree t;
    t.write("out/a.txt", "old a\n");
    t.write("out/a.txt.part", "new a\n");
    t.write(std::string(commit_journal) + ".part", "from out/a.txt.part\nto out/a");
    bool completed = true;
    const run_result r = run_in(t.root(), [&] { completed = finish_interrupted_commit(); });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(completed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(t.read("out/a.txt"), "old a\n");
    EXPECT_FALSE(t.exists(std::string(commit_journal) + ".part"));
    // An output that cannot be put in place (a folder holds its name) stops
    // the program naming it and the journal, before any removal; the
    // journal stays for the next start.
    t.write("busy/a.txt.part", "new a\n");
    std::filesystem::create_directories(t.path("busy/a.txt/inside"));
    t.write(commit_journal, "from busy/a.txt.part\nto busy/a.txt\nremove out/a.txt\nend 2\n");
    const run_result failed = run_in(t.root(), [&] { finish_interrupted_commit(); });
    EXPECT_EQ(failed.status, exit_stop) << failed.out;
    EXPECT_NE(failed.out.find(std::string(" cannot write file busy/a.txt, listed in ") + commit_journal),
              std::string::npos)
        << failed.out;
    EXPECT_EQ(t.read("out/a.txt"), "old a\n");
    EXPECT_TRUE(t.exists(commit_journal));
}

TEST(OutputSet, ADamagedJournalIsRefusedWithItsLineAndNothingIsRenamedOrRemoved) {
    struct row {
        const char* journal;
        long line;
        const char* what;
    };
    const row rows[] = {
        {"from out/a.txt.part\nend 1\n", 2, "a line \"to <output>\" was expected"},
        {"from out/a.txt.part\nto out/b.txt\nend 1\n", 1, "out/a.txt.part is not a temporary name of out/b.txt"},
        {"from out/keep.txt\nto out/a.txt\nend 1\n", 1, "out/keep.txt is not a temporary name of out/a.txt"},
        {"from out/a.txt.part\nto \nend 1\n", 1, "is not a temporary name of"},
        {"from out/a.txt.part\nto out/a.txt\nmove out/c.txt\nend 2\n", 3, "\"move out/c.txt\""},
        {"remove \nend 1\n", 1, "\"remove \""},
        {"from out/a.txt.part\nto out/a.txt\nremove out/c.txt\nend 3\n", 4, "does not give the 2 steps"},
        {"from out/a.txt.part\nto out/a.txt\nremove out/c.txt\nend two\n", 4, "does not give the 2 steps"},
        {"from out/a.txt.part\nto out/a.txt\nremove out/c.txt\n", 4, "the end line was expected"},
        {"", 1, "the end line was expected"},
        {"end 0\nremove out/c.txt\n", 2, "nothing was expected after the end line"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.journal);
        work_tree t;
        t.write("out/a.txt", "old a\n");
        t.write("out/a.txt.part", "new a\n");
        t.write("out/c.txt", "old c\n");
        t.write("out/keep.txt", "keep\n");
        t.write(commit_journal, c.journal);
        const run_result r = run_in(t.root(), [&] { finish_interrupted_commit(); });
        EXPECT_EQ(r.status, exit_read_error) << r.out;
        EXPECT_NE(
            r.out.find(std::string("read error in file ") + commit_journal + ", line " + std::to_string(c.line) + ": "),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.what), std::string::npos) << r.out;
        EXPECT_EQ(t.read("out/a.txt"), "old a\n");
        EXPECT_EQ(t.read("out/a.txt.part"), "new a\n");
        EXPECT_EQ(t.read("out/c.txt"), "old c\n");
        EXPECT_EQ(t.read("out/keep.txt"), "keep\n");
        EXPECT_EQ(t.read(commit_journal), c.journal);  // left for the user to look at
    }
}

}  // namespace
