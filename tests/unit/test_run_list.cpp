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

TEST(RunList, Columns) {
    struct row {
        const char* name;
        const char* records;
        int status;
        int nsets;
        int niter_first;
    };
    const row rows[] = {
        {"blank column 19 reads 0", "AREA_ONE MODEL_01  \n", 0, 1, 0},
        {"columns 9 and 18 are skipped whatever they hold", "AREA_ONExMODEL_01y7\n", 0, 1, 7},
        {"at most ten data sets", "A_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\n"
                                  "A_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\n"
                                  "A_______ M_______ 1\nA_______ M_______ 1\nA_______ M_______ 1\n..bad.. x\n",
         0, 10, 1},
        {"sign in column 19", "AREA_ONE MODEL_01 -\n", 2, 0, 0},
        {"short area name", "AREA MODEL_01 1\n", 1, 0, 0},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("all_areas.dat", std::string("c\nc\nc\nc\n") + c.records);
        std::vector<run_list_entry> sets;
        run_result r = run_in(t.exe_dir(), [&] { sets = read_run_list(); });
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            ASSERT_EQ(static_cast<int>(sets.size()), c.nsets);
            EXPECT_EQ(sets[0].niter, c.niter_first);
        }
    }
}

// A refused name is quoted with the file, the line and the rule it breaks.
TEST(RunList, RefusedNameMessage) {
    work_tree t;
    t.write("all_areas.dat", "c\nc\nc\nc\nAREA_ONE MODEL_01 1\nAREA MODEL_01 1\n");
    run_result r = run_in(t.exe_dir(), [&] { read_run_list(); });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("area name \"AREA MOD\" in ../../all_areas.dat line 6 is not 8 characters of A-Z a-z 0-9 _ . -\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
