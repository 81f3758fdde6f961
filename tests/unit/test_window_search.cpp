#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>
#include <tuple>

#include "location/location.hpp"
#include "io/params.hpp"
#include "geometry/topo.hpp"

namespace {

// A goal with its single maximum at (tx, ty, tz): 1 / (1 + squared distance).
struct bowl {
    bowl(float x, float y, float z) : tx(x), ty(y), tz(z) {}
    float tx, ty, tz;
    int calls = 0;
    std::set<std::tuple<float, float, float>> seen;
    bool repeated = false;
    float operator()(float x, float y, float z) {
        ++calls;
        if (!seen.insert({x, y, z}).second) repeated = true;
        const float d2 = (x - tx) * (x - tx) + (y - ty) * (y - ty) + (z - tz) * (z - tz);
        return 1.0f / (1.0f + d2);
    }
};

class WindowSearch : public testing::Test {
protected:
    void SetUp() override {
        reset_param_records();
        reset_topo();
        reset_zlimit();
        center.fi0 = 20.0f;
        center.tet0 = 45.0f;
        reftable_param.zztmax = 200.0f;
        locate.dist_source = 100.0f;
        locate.niter_loc = 1;
        locate.dx_it(1) = locate.dy_it(1) = locate.dz_it(1) = 1.0f;
        locate.res_it1(1) = 0.0f;
        locate.res_it2(1) = 1.0f;
    }
    void TearDown() override { reset_param_records(); }
};

TEST_F(WindowSearch, RulesOfTheTwoLocationPrograms) {
    struct row {
        const char* name;
        search_rules rules;
        float tx;              // true x (km); y 0, depth 20
        float dist_source;     // km
        bool completes;
        float want_x;          // where the search ends
    };
    const row rows[] = {
        {"table rules: reaches a maximum inside dist_source", {}, 7.0f, 100.0f, true, 7.0f},
        {"straight-ray rules: the same", {false, true, 2000}, 7.0f, 100.0f, true, 7.0f},
        {"table rules: a better point beyond dist_source is never taken", {}, 7.0f, 5.0f, true, 5.0f},
        {"straight-ray rules: no centre test", {false, true, 2000}, 7.0f, 5.0f, true, 7.0f},
        {"memory of 300 entries overflows on the way", {false, true, 300}, 60.0f, 100.0f, false, 0.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        locate.dist_source = c.dist_source;
        bowl g{c.tx, 0.0f, 20.0f};
        float x = 0.0f, y = 0.0f, z = 20.0f;
        bool done = window_search(g, x, y, z, c.rules);
        EXPECT_EQ(done, c.completes);
        EXPECT_FALSE(g.repeated);  // no trial point evaluated twice in a stage
        if (!c.completes) continue;
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(z, 20.0f);
    }
}

TEST_F(WindowSearch, FirstWindowEvaluatesEveryOffsetOnce) {
    // The maximum at the start: one full window of 124 new points plus the
    // centre's own evaluation, then the stage ends.
    bowl g{0.0f, 0.0f, 20.0f};
    float x = 0.0f, y = 0.0f, z = 20.0f;
    ASSERT_TRUE(window_search(g, x, y, z, {false, true, 2000}));
    EXPECT_EQ(g.calls, 125);
    // A memory of exactly 125 entries is enough; 124 is not.
    bowl g2{0.0f, 0.0f, 20.0f};
    x = 0.0f, y = 0.0f, z = 20.0f;
    EXPECT_TRUE(window_search(g2, x, y, z, {false, true, 125}));
    bowl g3{0.0f, 0.0f, 20.0f};
    x = 0.0f, y = 0.0f, z = 20.0f;
    EXPECT_FALSE(window_search(g3, x, y, z, {false, true, 124}));
}

TEST_F(WindowSearch, StageLimitsAreTheCallingThreadsOwn) {
    // Three stages with their own residual limits: every goal call sees the
    // limits of its stage in goal_limits, the parameter record keeps the
    // values read, and a search on another thread neither sees nor changes
    // this thread's limits.
    locate.niter_loc = 3;
    for (int i = 1; i <= 3; ++i) {
        locate.dx_it(i) = locate.dy_it(i) = locate.dz_it(i) = 1.0f;
        locate.res_it1(i) = 0.1f * static_cast<float>(i);
        locate.res_it2(i) = 1.0f * static_cast<float>(i);
    }
    locate.res_loc1 = 7.0f, locate.res_loc2 = 8.0f;
    auto search = [](float tx, std::vector<std::pair<float, float>>& seen) {
        goal_limits = {};
        bowl b{tx, 0.0f, 20.0f};
        auto g = [&](float x, float y, float z) {
            seen.emplace_back(goal_limits.res_loc1, goal_limits.res_loc2);
            return b(x, y, z);
        };
        float x = 0.0f, y = 0.0f, z = 20.0f;
        window_search(g, x, y, z);
    };
    std::vector<std::pair<float, float>> here, there;
    std::thread other(search, 4.0f, std::ref(there));
    search(-3.0f, here);
    other.join();
    for (const auto* seen : {&here, &there}) {
        ASSERT_FALSE(seen->empty());
        std::set<std::pair<float, float>> distinct(seen->begin(), seen->end());
        const std::set<std::pair<float, float>> stages = {{0.1f, 1.0f}, {0.2f, 2.0f}, {0.3f, 3.0f}};
        EXPECT_EQ(distinct, stages);
        EXPECT_EQ(seen->back(), std::make_pair(0.3f, 3.0f));  // the last stage's limits stay in force
    }
    EXPECT_EQ(goal_limits.res_loc1, 0.3f);
    EXPECT_EQ(locate.res_loc1, 7.0f);
    EXPECT_EQ(locate.res_loc2, 8.0f);
}

}  // namespace
