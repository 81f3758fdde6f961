/*
 * Checks the goal value and origin time that goal_fun_lin computes for a trial source in a
 * constant-velocity model, where exact travel times follow from straight rays. Data passes through
 * global records: the fixture loads the model and stations, each test fills one_event_record and
 * goal_limits, and the call then returns the mean origin time and goal and writes travel times and
 * pick flags back into the record. Since these globals outlive a test, the fixture resets them on
 * both sides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "location/location.hpp"
#include "io/params.hpp"
#include "models/refmod.hpp"
#include "work_tree.hpp"

namespace {

constexpr float vp = 6.0f, vpvs = 1.75f;  // constant model (km/s)
constexpr float t0 = 1.5f;                // origin time of the picks (s)
constexpr float time_tol = 1e-5f;         // s; single-precision times of a few seconds

void load_constant_model() {
    work_tree t;
    // 3.4285714 is 6 / 1.75, the S speed that straight() uses. Changing vp or vpvs means changing
    // this text too, or all expected times drift from the model.
    t.write("DATA/AREA_ONE/MODEL_01/data/refmod.dat", "1.75\n0 6 3.4285714\n1000 6 3.4285714\n");
    run_result r = run_in(t.exe_dir(), [] { read_vref("AREA_ONE", "MODEL_01"); });
    // A failed assertion here leaves only this helper. The rest of SetUp still runs, but
    // googletest then skips the test body.
    ASSERT_EQ(r.status, 0) << r.out;
}

struct pick_spec {
    int ips, ist;
    float error;  // added to the exact time (s)
};

// Source at (1, 2, 10) km; stations at the surface around it.
const float xs = 1.0f, ys = 2.0f, zs = 10.0f;
const float st_xy[][2] = {{20, 0}, {-15, 10}, {5, -25}, {-10, -12}, {30, 30}};

// Exact time from the source to station ist, counted from 1. For station 1 the offsets are 19, -2
// and 10 km, so d = sqrt(465) = 21.56 km, which takes 3.59 s for P and 6.29 s for S.
float straight(int ist, int ips) {
    const float dx = st_xy[ist - 1][0] - xs, dy = st_xy[ist - 1][1] - ys;
    const double d = std::sqrt(double(dx) * dx + double(dy) * dy + double(zs) * zs);
    return static_cast<float>(d / (ips == 1 ? vp : vp / vpvs));
}

class GoalFunLin : public testing::Test {
protected:
    void SetUp() override {
        reset_param_records();
        locate.ds_ini = 0.6f;
        general.key_1ref_2syn = 1;
        load_constant_model();
        station_coord.clear();
        // The order of adding fixes the station numbers: the first row of st_xy is station 1, as
        // straight() assumes.
        for (const auto& s : st_xy) station_coord.add(s[0], s[1], 0.0f);
    }
    void TearDown() override {
        reset_param_records();
        reset_refmod();
        station_coord.clear();
    }
    static void set_picks(const std::vector<pick_spec>& picks) {
        one_event_record_t& e = one_event_record;
        e.nkrat = 0;
        for (const pick_spec& p : picks) {
            // The record counts picks from 1, so nkrat is raised before it is used as an index.
            ++e.nkrat;
            e.ipskr(e.nkrat) = p.ips;
            e.istkr(e.nkrat) = p.ist;
            e.tobkr(e.nkrat) = straight(p.ist, p.ips) + t0 + p.error;
        }
    }
};

TEST_F(GoalFunLin, GoalAndOriginTimeAtTheTrueSource) {
    struct row {
        const char* name;
        float res1, res2;
        std::vector<pick_spec> picks;
        float goal, aver;
        std::vector<int> ngood;
    };
    // A pick scores 1 up to res1, then falls linearly to 0 at res2, and the goal is the weighted
    // mean. With limits 0.1 and 1, a residual of 0.5 scores 0.5 / 0.9 = 0.556; at weight 2 beside
    // three exact P picks this gives (3 + 1.111) / 5 = 0.822. A trimmed pick stays in the divisor,
    // hence 3 / 4 = 0.75. In the fifth row the S pick moves the mean by 0.5 / 4 = 0.125, leaving
    // itself 0.375 off.
    const row rows[] = {
        {"exact P and S picks: S differential against P", 0.1f, 1.0f,
         {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {2, 1, 0}, {2, 2, 0}}, 1.0f, t0, {1, 1, 1, 1, 1}},
        {"one outlier of four absolute picks is trimmed and scores 0", 0.1f, 1.0f,
         {{1, 1, 0}, {1, 2, 0}, {1, 3, 5.0f}, {1, 4, 0}}, 0.75f, t0, {1, 1, 0, 1}},
        {"trimmed down to two absolute picks: goal 0", 0.1f, 1.0f,
         {{1, 1, 0}, {1, 2, 5.0f}, {1, 3, 0}}, 0.0f, t0, {1, 0, 1}},
        {"differential S residual 0.5 s has weight 2 and stays out of the mean", 0.1f, 1.0f,
         {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {2, 1, 0.5f}}, (3.0f + 2.0f * (0.5f / 0.9f)) / 5.0f, t0, {1, 1, 1, 1}},
        {"S without a P pick at its station is absolute with weight 1", 0.2f, 1.0f,
         {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {2, 4, 0.5f}}, (3.0f + 0.625f / 0.8f) / 4.0f, t0 + 0.125f, {1, 1, 1, 1}},
        {"S differenced against the first of two P picks at its station", 0.1f, 1.0f,
         {{1, 1, 0}, {1, 1, 0.3f}, {1, 2, 0.3f}, {1, 3, 0}, {2, 1, 0}},
         // P picks 0.15 s off their mean; the S residual equals that of the
         // first P pick (0 s), not the second (0.3 s).
         (4.0f * (0.85f / 0.9f) + 2.0f * 1.0f) / 6.0f, t0 + 0.15f, {1, 1, 1, 1, 1}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        goal_limits.res_loc1 = c.res1;
        goal_limits.res_loc2 = c.res2;
        set_picks(c.picks);
        // No row expects -1, so an output that the call leaves unset fails the comparison.
        float aver = -1, goal = -1;
        goal_fun_lin(xs, ys, zs, aver, goal);
        EXPECT_NEAR(aver, c.aver, time_tol);
        const one_event_record_t& e = one_event_record;
        for (int k = 1; k <= e.nkrat; ++k) {
            EXPECT_NEAR(e.trfkr(k), straight(e.istkr(k), e.ipskr(k)), time_tol) << k;
            EXPECT_EQ(e.ngood(k), c.ngood[static_cast<size_t>(k - 1)]) << k;
            EXPECT_EQ(e.ipskr(k), c.picks[static_cast<size_t>(k - 1)].ips) << k;  // phases as they were
        }
        EXPECT_NEAR(goal, c.goal, 1e-5f);
    }
}

TEST_F(GoalFunLin, EqualLimitsGiveZeroNotNaN) {
    // Stations at the trial source: straight time 0, residual = observed time.
    station_coord.clear();
    for (int i = 0; i < 4; ++i) station_coord.add(xs, ys, zs);
    one_event_record_t& e = one_event_record;
    const float obs[] = {0.5f, -0.5f, 0.5f, -0.5f};
    e.nkrat = 4;
    for (int k = 1; k <= 4; ++k) e.ipskr(k) = 1, e.istkr(k) = k, e.tobkr(k) = obs[k - 1];
    // The mean of the observed times is 0, so each residual is exactly 0.5 in size and sits on
    // both limits. The linear fall would then be 0 / 0; the expected score is 0.
    goal_limits.res_loc1 = goal_limits.res_loc2 = 0.5f;
    float aver = -1, goal = -1;
    goal_fun_lin(xs, ys, zs, aver, goal);
    EXPECT_EQ(aver, 0.0f);
    EXPECT_EQ(goal, 0.0f);
}

}  // namespace
