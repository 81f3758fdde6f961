/*
 * Writes correction files for two orientations into a temporary tree and checks the means read
 * back from them. The two readers treat gaps differently: station corrections count what is absent
 * as zero, while source corrections end the program. run_in executes the reader in the tree and
 * reports its exit status and output, so such an end can be tested like any other result.
 */
#include <gtest/gtest.h>

#include "inversion/corrections.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

const std::string data = "DATA/AREA_ONE/MODEL_01/data/";

// Values are averaged entry by entry: station 1 gives (0.5 + 0.25) / 2 = 0.375, and the first
// source's dt gives (0.5 - 0.25) / 2 = 0.125.
TEST(Corrections, WriteThenReadGivesTheMeanOverTheOrientations) {
    work_tree t;
    // Two orientations whose values are exact in binary: the mean is exact.
    const std::vector<float> p1 = {0.5f, -0.25f, 1.0f}, p2 = {0.25f, 0.25f, -1.0f};
    const std::vector<source_correction> z1 = {{1.0f, 2.0f, -3.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    const std::vector<source_correction> z2 = {{3.0f, 0.0f, -1.0f, -0.25f}, {2.0f, -2.0f, 4.0f, 1.0f}};
    t.write(data + "stcor_p_11.dat", station_corrections_text(p1));
    t.write(data + "stcor_p_12.dat", station_corrections_text(p2));
    // S: one orientation's file ends after one station, the other is absent.
    t.write(data + "stcor_s_11.dat", station_corrections_text({0.5f}));
    t.write(data + "ztcor_11.dat", source_corrections_text(z1));
    t.write(data + "ztcor_12.dat", source_corrections_text(z2));
    std::vector<float> p, s;
    std::vector<source_correction> z;
    const run_result r = run_in(t.exe_dir(), [&] {
        p = read_mean_station_corrections("AREA_ONE", "MODEL_01", 1, 2, 3, 1);
        s = read_mean_station_corrections("AREA_ONE", "MODEL_01", 1, 2, 3, 2);
        z = read_mean_source_corrections("AREA_ONE", "MODEL_01", 1, 2, 2);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(p, (std::vector<float>{0.375f, 0.0f, 0.0f}));
    // The divisor stays the number of orientations even where a file is absent, so the single
    // value 0.5 becomes 0.25.
    EXPECT_EQ(s, (std::vector<float>{0.25f, 0.0f, 0.0f}));
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[0].dx, 2.0f);
    EXPECT_EQ(z[0].dy, 1.0f);
    EXPECT_EQ(z[0].dz, -2.0f);
    EXPECT_EQ(z[0].dt, 0.125f);
    EXPECT_EQ(z[1].dx, 1.0f);
    EXPECT_EQ(z[1].dy, -1.0f);
    EXPECT_EQ(z[1].dz, 2.0f);
    EXPECT_EQ(z[1].dt, 0.5f);
}

TEST(Corrections, SourceCorrectionsMustCoverEveryEventOfEveryOrientation) {
    struct row {
        const char* name;
        const char* second;  // text of ztcor_12.dat, nullptr: no file
        int status;
        const char* what;
    };
    const row rows[] = {
        {"orientation file missing", nullptr, exit_stop, "ztcor_12.dat does not exist"},
        {"one event short", " 0 0 0 0\n", exit_read_error, "ztcor_12.dat"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // A new tree for each row, so that no second file is left over from another row.
        work_tree t;
        t.write(data + "ztcor_11.dat", " 0 0 0 0\n 0 0 0 0\n");
        if (c.second) t.write(data + "ztcor_12.dat", c.second);
        const run_result r =
            run_in(t.exe_dir(), [&] { read_mean_source_corrections("AREA_ONE", "MODEL_01", 1, 2, 2); });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.what), std::string::npos) << r.out;
    }
}

}  // namespace
