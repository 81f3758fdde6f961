/*
 * Checks that a pair of ray counts survives a write and a read unchanged, and that a missing or
 * malformed count file ends in program_end with the status that fits the fault.
 */
#include <gtest/gtest.h>

#include "catalogue/ray_counts.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

TEST(RayCounts, WriteThenReadIsIdentity) {
    work_tree t;
    ray_counts c;
    c.nray[0] = 14870, c.nray[1] = 0;
    write_ray_counts(t.path("numray1.dat"), c);
    EXPECT_EQ(t.read("numray1.dat"), " 14870 0\n");
    const ray_counts back = read_ray_counts(t.path("numray1.dat"));
    // of() counts from 1 but nray from 0, so of(1) must give nray[0], 14870.
    EXPECT_EQ(back.of(1), 14870);
    EXPECT_EQ(back.of(2), 0);
}

TEST(RayCounts, DamagedOrMissingFilesAreRefused) {
    struct row {
        const char* name;
        const char* text;  // nullptr: missing
        int status;
    };
    const row rows[] = {
        {"missing", nullptr, exit_stop},
        {"one count", " 12\n", exit_read_error},
        {"negative count", " 12 -1\n", exit_read_error},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        // With null text nothing is written, so the reader meets an absent file: exit_stop, not
        // exit_read_error.
        if (c.text) t.write("numray1.dat", c.text);
        try {
            read_ray_counts(t.path("numray1.dat"));
            FAIL() << "accepted";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, c.status);
        }
    }
}

}  // namespace
