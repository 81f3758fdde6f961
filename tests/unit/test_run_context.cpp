#include <gtest/gtest.h>

#include <filesystem>

#include "io/run_context.hpp"
#include "work_tree.hpp"

namespace {

TEST(RunContext, ReadsRecordsAndChecksNamesAndDigits) {
    struct row {
        const char* name;
        const char* text;
        int nrec;
        int status;
        const char* ar;
        int it, igr;
    };
    const row rows[] = {
        {"four records", "AREA_ONE\nMODEL_01\n3\n2\n", 4, 0, "AREA_ONE", 3, 2},
        {"names longer than 8 are cut", "AREA_ONE comment\nMODEL_01\n", 2, 0, "AREA_ONE", 0, 0},
        {"CRLF", "AREA_ONE\r\nMODEL_01\r\n 1\r\n", 3, 0, "AREA_ONE", 1, 0},
        {"blank inside a name", "AREA ONE\nMODEL_01\n", 2, 1, "", 0, 0},
        {"short name", "AREA\nMODEL_01\n", 2, 1, "", 0, 0},
        {"slash in a name", "AREA/ONE\nMODEL_01\n", 2, 1, "", 0, 0},
        {"climbs out of the tree", "../../..\nMODEL_01\n", 1, 1, "", 0, 0},
        {"dots alone", "........\nMODEL_01\n", 1, 1, "", 0, 0},
        {"iteration of two digits", "AREA_ONE\nMODEL_01\n12\n", 3, 1, "", 0, 0},
        {"negative orientation", "AREA_ONE\nMODEL_01\n1\n-1\n", 4, 1, "", 0, 0},
        {"too few records", "AREA_ONE\nMODEL_01\n", 3, 2, "", 0, 0},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("model.dat", c.text);
        run_context rc;
        run_result r = run_in(t.exe_dir(), [&] { rc = read_run_context(c.nrec); });
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(rc.ar, c.ar);
            EXPECT_EQ(rc.it, c.it);
            EXPECT_EQ(rc.igr, c.igr);
        } else if (c.status == 1) {
            EXPECT_NE(r.out.find("model.dat"), std::string::npos) << r.out;
        }
    }
}

TEST(RunContext, MissingFileIsNamed) {
    work_tree t;
    run_result r = run_in(t.exe_dir(), [&] { read_run_context(2); });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.out, "file ../../model.dat does not exist")) << r.out;
    EXPECT_FALSE(t.exists("model.dat"));
}

TEST(RunContext, RefusedNameTouchesNothing) {
    work_tree t;
    t.write("model.dat", "../../..\nMODEL_01\n");
    auto before = std::distance(std::filesystem::recursive_directory_iterator(t.root()),
                                std::filesystem::recursive_directory_iterator());
    run_result r = run_in(t.exe_dir(), [&] { read_run_context(2); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"../../..\""), std::string::npos) << r.out;
    auto after = std::distance(std::filesystem::recursive_directory_iterator(t.root()),
                               std::filesystem::recursive_directory_iterator());
    EXPECT_EQ(before, after);
}

TEST(RunContext, WriteThenReadIsIdentity) {
    work_tree t;
    run_context rc{"AREA_ONE", "MODEL_01", 4, 7};
    run_context back;
    run_result r = run_in(t.exe_dir(), [&] {
        write_run_context(rc, 4);
        back = read_run_context(4);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(back.ar, rc.ar);
    EXPECT_EQ(back.md, rc.md);
    EXPECT_EQ(back.it, 4);
    EXPECT_EQ(back.igr, 7);
    EXPECT_EQ(t.read("model.dat"), "AREA_ONE\nMODEL_01\n4\n7\n");
}

// A refused name is quoted with the file and the rule it breaks.
TEST(RunContext, RefusedNameMessage) {
    work_tree t;
    t.write("model.dat", "AREA_ONE\nMOD/L_01\n");
    run_result r = run_in(t.exe_dir(), [&] { read_run_context(2); });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("model name \"MOD/L_01\" in ../../model.dat is not 8 characters of A-Z a-z 0-9 _ . -\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
