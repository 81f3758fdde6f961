#include <gtest/gtest.h>

#include <cmath>

#include "io/params.hpp"
#include "models/refmod.hpp"
#include "location/relocation.hpp"
#include "records.hpp"
#include "geometry/topo.hpp"

namespace {

class Relocation : public testing::Test {
protected:
    void SetUp() override {
        reset_all_records();
        refmod.nrefmod = 2;
        refmod.zref(1) = 0.0f, refmod.zref(2) = 500.0f;
        for (int i = 1; i <= 2; ++i) refmod.vref(i, 1) = 6.0f, refmod.vref(i, 2) = 6.0f / 1.75f;
        general.key_1ref_2syn = 1;
        general.key_flat1 = 1;
        locate.ds_ini = 1.0f, locate.ds_part_min = 5.0f, locate.bend_min0 = 0.05f, locate.bend_max0 = 1.0f;
        locate.stepmax = 10.0f, locate.stepmin = 0.01f;
        invers.iter_lsqr = 50;
        reftable_param.zztmax = 100.0f;
        for (float x : {-40.0f, 0.0f, 40.0f})
            for (float y : {-40.0f, 0.0f, 40.0f}) st.x.push_back(x), st.y.push_back(y), st.z.push_back(0.0f);
    }
    void TearDown() override { reset_all_records(); }
    // Exact picks of a source at (x, y, z) with origin time t0 at every station.
    void exact_event(float x, float y, float z, float t0) {
        ev = reloc_event{};
        for (size_t i = 0; i < st.x.size(); ++i)
            for (int ips = 1; ips <= 2; ++ips) {
                float d = std::sqrt((st.x[i] - x) * (st.x[i] - x) + (st.y[i] - y) * (st.y[i] - y) +
                                    (st.z[i] - z) * (st.z[i] - z));
                ev.ips.push_back(ips);
                ev.ist.push_back(static_cast<int>(i) + 1);
                ev.tobkr.push_back(t0 + d / refmod.vref(1, ips));
                ev.trfkr.push_back(0.0f);
            }
    }
    reloc_stations st;
    reloc_event ev;
};

TEST_F(Relocation, StepsAreCappedAndConvergeFromFarAway) {
    exact_event(5.0f, -3.0f, 12.0f, 0.4f);
    relocate_event(st, 30.0f, 20.0f, 5.0f, ev);  // 34 km away, steps of at most 10 km
    EXPECT_NEAR(ev.xbest, 5.0f, 0.02f);
    EXPECT_NEAR(ev.ybest, -3.0f, 0.02f);
    EXPECT_NEAR(ev.zbest, 12.0f, 0.02f);
    EXPECT_GE(ev.steps, 5);
    for (size_t k = 0; k < ev.ips.size(); ++k) EXPECT_NEAR(ev.tob_best[k] - ev.trf_best[k], 0.0f, 0.005f);
    // Every ray starts at the best point and ends at its station.
    for (size_t k = 0; k < ev.ips.size(); ++k) {
        const float* a = ev.node(k, 0);
        const float* b = ev.node(k, ev.nodes(k) - 1);
        EXPECT_EQ(a[0], ev.xbest);
        EXPECT_NEAR(b[0], st.x[static_cast<size_t>(ev.ist[k] - 1)], 1e-4f);
    }
}

TEST_F(Relocation, AStartAtTheBestPointStaysThere) {
    exact_event(0.0f, 0.0f, 10.0f, 0.0f);
    relocate_event(st, 0.0f, 0.0f, 10.0f, ev);
    EXPECT_EQ(ev.xbest, 0.0f);
    EXPECT_EQ(ev.ybest, 0.0f);
    EXPECT_EQ(ev.zbest, 10.0f);
    EXPECT_LT(ev.dbest, 1e-5f);
}

TEST_F(Relocation, FailedStepsAreHalvedAndNeverMoveTheBestPoint) {
    // One pick 20 s late pulls the least-squares step away from the point
    // where the mean absolute residual is smallest: every trial fails.
    exact_event(0.0f, 0.0f, 10.0f, 0.0f);
    ev.tobkr[0] += 20.0f;
    relocate_event(st, 0.0f, 0.0f, 10.0f, ev);
    EXPECT_EQ(ev.xbest, 0.0f);
    EXPECT_EQ(ev.ybest, 0.0f);
    EXPECT_EQ(ev.zbest, 10.0f);
    EXPECT_GT(ev.steps, 3);  // the start, then halved trials down to stepmin
}

TEST_F(Relocation, TrialPointsStayBelowTheSurfaceAndAboveTheDepthLimit) {
    struct row {
        const char* name;
        float ztrue, zstart;
        float zstation;    // stations high above the source keep it from its mirror image
        float zmin, zmax;  // where the result must lie
    };
    const row rows[] = {
        {"source above the surface", -4.0f, 3.0f, -10.0f, 0.0f, 0.05f},
        {"source below the depth limit", 140.0f, 90.0f, 0.0f, 99.9f, 100.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        for (float& z : st.z) z = c.zstation;
        exact_event(2.0f, 2.0f, c.ztrue, 0.0f);
        relocate_event(st, 2.0f, 2.0f, c.zstart, ev);
        EXPECT_GE(ev.zbest, c.zmin);
        EXPECT_LE(ev.zbest, c.zmax);
    }
}

TEST_F(Relocation, StepCapAndTheLengthTestedAgainstStepmin) {
    // The stations lie symmetric about the epicentre, so every step is
    // vertical.  With stepmin above stepmax the first step, cut to stepmax,
    // ends the search: the last trial point lies stepmax below the start.
    // A step that the surface shortens is still tested at its full length.
    struct row {
        const char* name;
        float ztrue, zstart, zstation;
        float stepmax, stepmin;
        int steps_min, steps_max;  // trial points evaluated
        float zlast;               // last trial point (km)
        float zbest;               // best point (km); NAN: not checked
    };
    const row rows[] = {
        {"a long step cut to 10 km", 45.0f, 5.0f, 0.0f, 10.0f, 10.5f, 1, 1, 15.0f, 5.0f},
        {"a long step cut to 3 km", 45.0f, 5.0f, 0.0f, 3.0f, 3.5f, 1, 1, 8.0f, 5.0f},
        {"a 10 km step shortened to 1 km by the surface goes on", -20.0f, 1.0f, -40.0f, 10.0f, 5.0f, 2, 100, 0.0f, NAN},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        for (float& z : st.z) z = c.zstation;
        locate.stepmax = c.stepmax;
        locate.stepmin = c.stepmin;
        exact_event(0.0f, 0.0f, c.ztrue, 0.0f);
        relocate_event(st, 0.0f, 0.0f, c.zstart, ev);
        EXPECT_GE(ev.steps, c.steps_min);
        EXPECT_LE(ev.steps, c.steps_max);
        EXPECT_NEAR(ev.zlast, c.zlast, 1e-3f);
        if (!std::isnan(c.zbest)) {
            EXPECT_NEAR(ev.zbest, c.zbest, 1e-4f);
        }
        EXPECT_NEAR(ev.xbest, 0.0f, 1e-4f);
        EXPECT_NEAR(ev.ybest, 0.0f, 1e-4f);
    }
}

}  // namespace

#include "location/relocation_run.hpp"

namespace {

TEST(RelocationRun, MeanLocationErrorIsTheMeanDistanceBetweenTheLists) {
    reset_param_records();
    general.key_flat1 = 1;  // frame z is the depth
    center.fi0 = 20.0f, center.tet0 = 45.0f;
    const frame_centre c{20.0f, 45.0f};
    // Depths 3 and 4 km apart at the same epicentres, the third pair only in
    // one list: the mean over the two pairs is 3.5 km.
    const std::vector<source_position> start = {{20.1f, 45.1f, 5.0f}, {19.9f, 44.8f, 10.0f}, {20.0f, 45.0f, 1.0f}};
    const std::vector<source_position> located = {{20.1f, 45.1f, 8.0f}, {19.9f, 44.8f, 6.0f}};
    EXPECT_FLOAT_EQ(mean_location_error(start, located, c), 3.5f);
    EXPECT_EQ(mean_location_error(start, {}, c), 0.0f);
    reset_param_records();
}

}  // namespace
