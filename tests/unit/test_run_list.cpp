/*
 * Checks the reader and writer of the data-set list by running them inside a scratch directory
 * tree. Each case puts an all_areas.dat at the root of the tree, or lets write_run_list make it,
 * and then calls read_run_list through run_in from the exe directory, since the list is reached as
 * ../../all_areas.dat. run_in hands back a status and the captured output, so a refused record can
 * be checked by its exit status and message. The callables fill local vectors by reference, and
 * these are looked at after the run.
 */
#include <gtest/gtest.h>

#include "io/run_list.hpp"
#include "work_tree.hpp"

namespace {

TEST(RunList, WriteThenReadIsIdentity) {
    work_tree t;
    const std::vector<run_list_entry> sets = {{"AREA_ONE", "MODEL_XX", 3}, {"AREA_TWO", "MODEL_01", 0}};
    std::vector<run_list_entry> back;
    run_result r = run_in(t.exe_dir(), [&] {
        write_run_list(sets);
        back = read_run_list();
    });
    // The later checks index back by the positions of sets, so a failed run or a different count
    // has to end the test here.
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(back.size(), sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(back[i].ar, sets[i].ar);
        EXPECT_EQ(back[i].md, sets[i].md);
        EXPECT_EQ(back[i].niter, sets[i].niter);
    }
    EXPECT_EQ(t.read("all_areas.dat"),
              " 1: name of the area (any 8 characters)\n 2: name of the model (any 8 characters)\n"
              " 3: number of iterations\n **********************************************\n"
              "AREA_ONE MODEL_XX 3\nAREA_TWO MODEL_01 0\n");
}

// Data-set records are read by fields: a name is taken whole, so one of
// more than 8 characters is refused, never cut at its column.
TEST(RunList, RecordsReadByFields) {
    struct row {
        const char* name;
        const char* records;
        int status;
        int nsets;        // when status is 0
        int niter_first;  // when status is 0
        const char* says;  // part of the message, or nullptr
    };
    // A bad name ends with status 1, a bad iteration field with status 2. The ten-set row holds
    // eleven good records and then a malformed one: reading stops at ten, so the malformed record
    // causes no error.
    const row rows[] = {
        {"missing iteration field reads 0", "AREA_ONE MODEL_01  \n", 0, 1, 0, nullptr},
        {"fields in other columns", " AREA_ONE  MODEL_01   7 comment\n", 0, 1, 7, nullptr},
        {"at most ten data sets", "A_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\n"
                                  "A_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\n"
                                  "A_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\n..bad.. x\n",
         0, 10, 1, nullptr},
        {"model name of 10 characters: not run as MODEL_01 with 3 iterations", "EXAMPLE1 MODEL_0123\n", 1, 0, 0,
         "model name \"MODEL_0123\" in ../../all_areas.dat line 5 is not 8 characters"},
        {"model name of 9 characters: not run with 0 iterations", "EXAMPLE1 MODEL_01X 1\n", 1, 0, 0,
         "model name \"MODEL_01X\" in ../../all_areas.dat line 5"},
        {"area and model glued", "AREA_ONExMODEL_01y7\n", 1, 0, 0, "area name \"AREA_ONExMODEL_01y7\""},
        {"missing model name", "AREA_ONE\n", 1, 0, 0, "model name \"\" in ../../all_areas.dat line 5"},
        {"two-digit iterations", "AREA_ONE MODEL_01 12\n", 2, 0, 0, "all_areas.dat, line 5"},
        {"sign for iterations", "AREA_ONE MODEL_01 -\n", 2, 0, 0, "all_areas.dat, line 5"},
        {"short area name", "AREA MODEL_01 1\n", 1, 0, 0, "area name \"AREA\""},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("all_areas.dat", std::string("c\nc\nc\nc\n") + c.records);
        std::vector<run_list_entry> sets;
        run_result r = run_in(t.exe_dir(), [&] { sets = read_run_list(); });
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            // Stops before sets[0] is touched when the count is wrong; each row with status 0
            // expects at least one set.
            ASSERT_EQ(static_cast<int>(sets.size()), c.nsets);
            EXPECT_EQ(sets[0].niter, c.niter_first);
        }
        if (c.says) {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        }
    }
}

// A refused name is quoted with the file, the line and the rule it breaks.
TEST(RunList, RefusedNameMessage) {
    work_tree t;
    t.write("all_areas.dat", "c\nc\nc\nc\nAREA_ONE MODEL_01 1\nAREA MODEL_01 1\n");
    run_result r = run_in(t.exe_dir(), [&] { read_run_list(); });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("area name \"AREA\" in ../../all_areas.dat line 6 is not 8 characters of A-Z a-z 0-9 _ . -\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
