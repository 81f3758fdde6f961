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

}  // namespace
