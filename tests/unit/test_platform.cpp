#include <gtest/gtest.h>

#include <cmath>

#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

TEST(Platform, IntBestRoundsHalvesTowardZero) {
    struct row {
        float a;
        int want;
    };
    const row rows[] = {{0.5f, 0},  {-0.5f, 0}, {1.5f, 1},    {2.5f, 2}, {-2.5f, -2}, {2.6f, 3},
                        {-2.6f, -3}, {1.4999f, 1}, {7.0f, 7}, {19.6f, 20}, {20.5f, 20}, {19.5f, 19},
                        {0.0f, 0},  {-0.49f, 0}, {1e6f + 0.5f, 1000000}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(int_best(c.a), c.want);
    }
}

TEST(Platform, IntBestRefusesValuesItCannotConvert) {
    for (float a : {NAN, INFINITY, -INFINITY, 3e9f, -3e9f}) {
        SCOPED_TRACE(a);
        EXPECT_THROW(int_best(a), program_end);
    }
}

// Great-circle distance in double precision (haversine) as the reference.
double haversine_deg(double f1, double t1, double f2, double t2) {
    const double r = M_PI / 180.0;
    double a = std::pow(std::sin((t2 - t1) * r / 2), 2) +
               std::cos(t1 * r) * std::cos(t2 * r) * std::pow(std::sin((f2 - f1) * r / 2), 2);
    return 2.0 * std::asin(std::sqrt(a)) / r;
}

TEST(Platform, EpicDistAgreesWithGreatCircle) {
    struct row {
        float f1, t1, f2, t2;
        double tol;  // degrees: single precision, chord taken as arc below 50 km
    };
    const row rows[] = {
        {0, 0, 0.1f, 0, 1e-6},       {0, 0, 1, 0, 1e-4},          {10, 45, 10.3f, 45.2f, 2e-4},
        {-70, -33, -69, -32, 3e-4},  {179.9f, 60, -179.9f, 60, 2e-4}, {0, 0, 90, 0, 2e-4},
        {30, 80, 150, 80, 3e-4},     {27, 38, 27.01f, 38.01f, 1e-5},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.f1 << " " << c.t1 << " " << c.f2 << " " << c.t2);
        double want = haversine_deg(c.f1, c.t1, c.f2, c.t2);
        EXPECT_NEAR(epic_dist(c.f1, c.t1, c.f2, c.t2), want, c.tol);
        EXPECT_NEAR(epic_dist(c.f2, c.t2, c.f1, c.t1), want, c.tol);
    }
    EXPECT_EQ(epic_dist(12.5f, -7.25f, 12.5f, -7.25f), 0.0f);
    EXPECT_FALSE(std::isnan(epic_dist(10, 20, -170, -20)));
}

TEST(Platform, DirectoryKindFromFirstFiveCharacters) {
    struct row {
        const char* dir;
        const char* want;
    };
    const row rows[] = {{"C:\\work", "Wind"}, {"/abc\\x", "Wind"}, {"/abcd\\x", "Unix"}, {"", "Unix"},
                        {"/home/user/PROG/_exe_files", "Unix"}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(classify_directory(c.dir), c.want);
    }
    EXPECT_EQ(oper_system(), "Unix");
}

TEST(Platform, NormPathTurnsSeparatorsOnly) {
    std::string p = "..\\..\\TMP_files/loc\\a.dat   ";
    norm_path(p);
    EXPECT_EQ(p, "../../TMP_files/loc/a.dat   ");
}

TEST(Platform, RunProgramReportsStatusAndRefusesWhatCannotStart) {
    EXPECT_EQ(run_program("/bin/true"), 0);
    EXPECT_EQ(run_program("/bin/false"), 1);
    EXPECT_THROW(run_program("/nonexistent/program"), program_end);
}

}  // namespace
