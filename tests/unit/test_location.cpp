#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "location/location.hpp"
#include "io/params.hpp"
#include "records.hpp"

namespace {

constexpr float tol = 1e-6f;  // s and goal units; sums of a few small residuals in single precision

// Origin time and goal of hand-made residuals: the trimmed mean, the
// rejections, the taper and the weights.
TEST(Dispers, TrimmedMeanRejectionsAndGoal) {
    struct row {
        const char* name;
        float r1, r2;            // res_loc1, res_loc2 (s)
        std::vector<float> dtk;  // residuals (s)
        std::vector<int> ips;    // 1, 2, or 3 for a differential residual
        float aver, disp, goal;
        int nk;
        std::vector<int> ngood;
    };
    const row rows[] = {
        {"all within res_loc1", 0.5f, 1.0f, {0.3f, 0.1f, 0.2f}, {1, 1, 2}, 0.2f, 0.2f / 3.0f, 1.0f, 3, {1, 1, 1}},
        {"an outlier is trimmed but counts in the goal", 0.5f, 1.0f, {0, 0, 0, 5}, {1, 1, 1, 1}, 0, 0, 0.75f, 3,
         {1, 1, 1, 0}},
        {"the first of two equal deviations goes first", 0.5f, 1.0f, {3, -3, 0}, {1, 1, 1}, 0, 0, 1.0f / 3.0f, 1,
         {0, 0, 1}},
        {"differential residuals: weight 2, never in the mean", 0.5f, 1.0f, {0.1f, -0.1f, 0.75f}, {1, 1, 3}, 0,
         0.95f / 3.0f, 0.75f, 3, {1, 1, 1}},
        {"equal limits: a deviation at both gets 0, not 0/0", 0.5f, 0.5f, {-0.5f, 0.5f}, {1, 1}, 0, 0.5f, 0, 2,
         {1, 1}},
    };
    reset_all_records();
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        one_event_record_t& e = one_event_record;
        e.nkrat = static_cast<int>(c.dtk.size());
        arr1<float, locate_t::nkrmax> dtk;
        for (int k = 1; k <= e.nkrat; ++k) {
            dtk(k) = c.dtk[static_cast<size_t>(k - 1)];
            e.ipskr(k) = c.ips[static_cast<size_t>(k - 1)];
        }
        goal_limits.res_loc1 = c.r1;
        goal_limits.res_loc2 = c.r2;
        float disp = -1, aver = -1, goal = -1;
        int nk = -1;
        dispers(dtk, disp, aver, nk, goal);
        EXPECT_NEAR(aver, c.aver, tol);
        EXPECT_NEAR(disp, c.disp, tol);
        EXPECT_NEAR(goal, c.goal, tol);
        EXPECT_EQ(nk, c.nk);
        for (int k = 1; k <= e.nkrat; ++k) EXPECT_EQ(e.ngood(k), c.ngood[static_cast<size_t>(k - 1)]) << k;
    }
    reset_all_records();
}

}  // namespace
