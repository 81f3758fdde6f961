/*
 * Checks how a velocity is put together from a layered reference model, an initial body in percent
 * and a 3-D anomaly, and how the real-data and synthetic modes differ. The inputs are global
 * records, so a test first calls fresh, which clears them and sets the two switches, then fills
 * the reference model and, where needed, the anomaly box, and then asks for velocities. Results
 * are compared with values worked out by hand, with plainly written reference forms and, for the
 * many-point call, with the single-point one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/frame.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "plain_forms.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"
#include "records.hpp"
#include "work_tree.hpp"

namespace {

constexpr float vel_tol = 1e-5f;  // km/s: float rounding of velocities of a few km/s

// Reference model from depth records (z, vp, vs).
void set_refmod(std::initializer_list<std::array<float, 3>> recs) {
    reset_refmod();
    int i = 0;
    for (const auto& r : recs) {
        // The records are numbered from 1, so the counter goes up before it is used and ends as
        // the number of records. Callers list depths from the top down; the same depth twice
        // stands for a jump in velocity.
        ++i;
        refmod.zref(i) = r[0];
        refmod.vref(i, 1) = r[1];
        refmod.vref(i, 2) = r[2];
    }
    refmod.nrefmod = i;
}

// A 3-D model of constant anomalies per phase on a box from -50 to 50 km
// horizontally and 0 to 40 km in frame z.
void set_constant_3d(float dvp, float dvs) {
    reset_mod_3d();
    mod_3d.nxx = 11;
    mod_3d.nyy = 11;
    mod_3d.nzz = 5;
    mod_3d.xx1 = -50.0f;
    mod_3d.yy1 = -50.0f;
    mod_3d.zz1 = 0.0f;
    mod_3d.dxx = mod_3d.dyy = mod_3d.dzz = 10.0f;
    // The call takes no sizes, so the node counts must be set before it, and the values can be
    // filled in after it. Eleven nodes 10 km apart reach from -50 to 50, five reach from 0 to 40.
    mod_3d.allocate();
    for (int iz = 1; iz <= 5; ++iz)
        for (int iy = 1; iy <= 11; ++iy)
            for (int ix = 1; ix <= 11; ++ix) {
                mod_3d.dv_3d(1, ix, iy, iz) = dvp;
                mod_3d.dv_3d(2, ix, iy, iz) = dvs;
            }
}

void fresh(int key_1ref_2syn, int key_flat1) {
    // The reset has to drop the reference model too: the failure table runs rows with a model
    // before rows that expect none. It comes first so that it cannot undo the two switches.
    reset_all_records();
    general.key_1ref_2syn = key_1ref_2syn;
    general.key_flat1 = key_flat1;
}

TEST(Velocity, RealDataComposition) {
    struct row {
        const char* name;
        float dvp, dvs;  // constant 3-D anomalies (km/s)
        bool with_3d;
        float x, y, z;
        float vp, vs;
    };
    // At 15 km depth, three quarters of the way from 6.0 to 7.0, the reference is 6.75 and for S
    // it is 3.95. The floor row starts from 6.25 and 3.65 at 5 km, and the anomalies take both
    // below zero.
    const row rows[] = {
        {"reference only", 0, 0, false, 10.0f, -20.0f, 15.0f, 6.75f, 3.95f},
        {"reference plus 3-D anomaly", 0.3f, -0.2f, true, 10.0f, -20.0f, 15.0f, 7.05f, 3.75f},
        {"3-D model on its face adds nothing", 0.3f, -0.2f, true, 50.0f, 0.0f, 15.0f, 6.75f, 3.95f},
        {"floor at 0.5 km/s", -6.5f, -5.0f, true, 0.0f, 0.0f, 5.0f, 0.5f, 0.5f},
        {"above sea level takes the top record", 0, 0, false, 0.0f, 0.0f, -2.0f, 6.0f, 3.5f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        fresh(1, 1);
        set_refmod({{{0.0f, 6.0f, 3.5f}}, {{20.0f, 7.0f, 4.1f}}});
        if (c.with_3d) set_constant_3d(c.dvp, c.dvs);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 1), c.vp, vel_tol);
        EXPECT_NEAR(velocity(c.x, c.y, c.z, 2), c.vs, vel_tol);
    }
    // A -5 km/s anomaly on 4 km/s gives the floor, not -1.
    fresh(1, 1);
    set_refmod({{{0.0f, 4.0f, 2.0f}}});
    set_constant_3d(-5.0f, 0.0f);
    EXPECT_EQ(velocity(1.0f, 1.0f, 10.0f, 1), 0.5f);
}

TEST(Velocity, CompositionArithmetic) {
    struct row {
        const char* name;
        float v_ref, apr, dv;
        float want;
    };
    // The body scales the reference in percent before the anomaly is added in km/s: 6.0 * 1.05 +
    // 0.3 = 6.6. A body of -95 percent leaves 0.3, which the floor raises to 0.5.
    const row rows[] = {
        {"reference only", 6.0f, 0.0f, 0.0f, 6.0f},
        {"initial body of -10 percent on 6 km/s", 6.0f, -10.0f, 0.0f, 5.4f},
        {"body and 3-D anomaly", 6.0f, 5.0f, 0.3f, 6.6f},
        {"3-D anomaly -5 on 4 km/s", 4.0f, 0.0f, -5.0f, 0.5f},
        {"body of -95 percent", 6.0f, -95.0f, 0.0f, 0.5f},
        {"an anomaly that is not a number fails the lower bound", 6.0f, 0.0f, std::nanf(""), 0.5f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(real_velocity(c.v_ref, c.apr, c.dv), c.want, vel_tol);
    }
    EXPECT_NEAR(synthetic_velocity(4.0f, -90.0f), 0.4f, vel_tol);  // no floor in synthetic mode
    EXPECT_NEAR(synthetic_velocity(6.0f, 5.0f), 6.3f, vel_tol);
}

TEST(Velocity, SyntheticModeTakesTheFrameZAsDepth) {
    fresh(2, 2);
    set_refmod({{{0.0f, 5.0f, 3.0f}}, {{100.0f, 15.0f, 8.0f}}});  // v = 5 + 0.1 depth
    set_constant_3d(1.0f, 1.0f);  // not used by the synthetic model
    EXPECT_NEAR(velocity(0.0f, 0.0f, 10.0f, 1), 6.0f, vel_tol);
    // The curved frame is switched on, yet z counts as depth: 5 + 0.1 * 10.786 = 6.0786. A
    // correction for curvature would bring it to 6.0, as in the real-data test below.
    EXPECT_NEAR(velocity(100.0f, 0.0f, 10.786f, 1), 6.0786f, vel_tol);
    EXPECT_NEAR(velocity(100.0f, 0.0f, 10.786f, 2), 3.0f + 0.05f * 10.786f, vel_tol);
}

TEST(Velocity, CurvatureCorrectionInRealDataMode) {
    // v = 5 + 0.1 depth: a point 100 km from the centre at frame z 10.786
    // lies at depth 10.
    struct row {
        const char* name;
        int key_1ref_2syn, key_flat1;
        float want;
    };
    // Only real data in the curved frame turn frame z into depth. The 0.786 km between the two
    // make 0.0786 km/s, nearly 400 times the tolerance, so the rows cannot be mistaken for one
    // another.
    const row rows[] = {
        {"real data, curved", 1, 2, 6.0f},
        {"real data, flat", 1, 1, 6.0786f},
        {"synthetic, curved", 2, 2, 6.0786f},
        {"synthetic, flat", 2, 1, 6.0786f},
    };
    constexpr float depth_tol_v = 2e-4f;  // km/s: 0.1 km/s per km times 2e-3 km of float rounding in depth
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        fresh(c.key_1ref_2syn, c.key_flat1);
        set_refmod({{{0.0f, 5.0f, 3.0f}}, {{100.0f, 15.0f, 8.0f}}});
        EXPECT_NEAR(velocity(100.0f, 0.0f, 10.786f, 1), c.want, depth_tol_v);
    }
    fresh(1, 2);
    set_refmod({{{0.0f, 5.0f, 3.0f}}, {{100.0f, 15.0f, 8.0f}}});
    // A round trip: flat_sph gives the frame z of depth 10 at this place, and velocity has to turn
    // it back into 10 before it reads the model.
    EXPECT_NEAR(velocity(100.0f, 0.0f, flat_sph(2, 100.0f, 0.0f, 10.0f), 1), 6.0f, depth_tol_v);
}

TEST(Velocity, EqualsTheStraightforwardFormBitForBit) {
    fresh(1, 2);
    std::mt19937 gen(23);
    std::uniform_real_distribution<float> vel(4.0f, 9.0f), dv(-0.6f, 0.6f);
    set_refmod({{{-3.0f, 4.5f, 2.6f}}, {{2.0f, 5.2f, 3.0f}}, {{12.0f, 6.0f, 3.5f}}, {{12.0f, 6.3f, 3.6f}},
                {{25.0f, 6.6f, 3.8f}}, {{35.0f, 7.8f, 4.4f}}, {{80.0f, 8.1f, 4.6f}}});
    set_constant_3d(0.0f, 0.0f);
    // Overwrites the zeros node by node. The constant model is set first because it lays out the
    // box and allocates the array.
    for (float& v : mod_3d.dv) v = dv(gen);
    // Both ranges go beyond the box of 50 km sideways and 0 to 40 km down, so points without an
    // anomaly are compared as well.
    std::uniform_real_distribution<float> xy(-60.0f, 60.0f), zd(-5.0f, 50.0f);
    for (int i = 0; i < 50000; ++i) {
        float x = xy(gen), y = xy(gen), z = zd(gen);
        if (i % 5 == 0) z = 10.0f * static_cast<float>(i % 7);  // on node planes
        int ips = 1 + i % 2;
        float depth = sph_flat(2, x, y, z);
        // The reference is taken at the depth under the curved surface, but the anomaly at the
        // frame coordinates themselves. Exact equality holds only as long as both forms round in
        // the same way, so reordering the arithmetic in either can break it.
        float want = real_velocity(plain_vrefmod(depth, ips), 0.0f, plain_anom_3d(x, y, z, ips));
        ASSERT_EQ(velocity(x, y, z, ips), want) << x << " " << y << " " << z;
    }
}

TEST(Velocity, ManyPointsGiveTheValuesOfOneAtATime) {
    // Points along straight lines down and up through layers with a
    // discontinuity, depths above and below the model, on its records and
    // not a number: velocities() gives velocity() of each point bit for bit,
    // with and without 3-D anomalies, in both modes and frames.
    struct row {
        const char* name;
        int key_1ref_2syn, key_flat1;
        bool anomalies;
        bool varying;  // anomalies that differ from node to node
    };
    const row rows[] = {
        {"real data, flat", 1, 1, false, false},
        {"real data, curved", 1, 2, false, false},
        {"real data with anomalies", 1, 2, true, false},
        {"real data with anomalies varying by node", 1, 1, true, true},
        {"synthetic", 2, 1, false, false},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        fresh(c.key_1ref_2syn, c.key_flat1);
        set_refmod({{{-3.0f, 4.5f, 2.6f}}, {{2.0f, 5.2f, 3.0f}}, {{12.0f, 6.0f, 3.5f}}, {{12.0f, 6.3f, 3.6f}},
                    {{25.0f, 6.6f, 3.8f}}, {{35.0f, 7.8f, 4.4f}}, {{80.0f, 8.1f, 4.6f}}});
        if (c.anomalies) set_constant_3d(0.2f, -0.1f);
        if (c.varying) {
            std::mt19937 gen(5);
            std::uniform_real_distribution<float> dv(-0.6f, 0.6f);
            for (float& v : mod_3d.dv) v = dv(gen);
        }
        std::vector<float> x, y, z;
        for (int k = 0; k < 300; ++k) {
            const float s = static_cast<float>(k) / 299.0f;
            x.push_back(-40.0f + 80.0f * s);
            y.push_back(10.0f - 25.0f * s);
            // The first half goes down from -6 to 83.4 km and the second comes up from 90 to 0.6,
            // so a layer remembered from the previous point is tried in both directions.
            z.push_back(k < 150 ? -6.0f + 0.6f * static_cast<float>(k) : 90.0f - 0.6f * static_cast<float>(k - 150));
        }
        for (float zr : {-3.0f, 2.0f, 12.0f, 25.0f, 80.0f, 200.0f}) x.push_back(1.0f), y.push_back(1.0f), z.push_back(zr);
        // In real-data mode the lower bound turns this into 0.5, which can be compared. Synthetic
        // mode has no floor, and a result that is not a number would not even equal itself.
        if (c.key_1ref_2syn == 1 && !c.anomalies) x.push_back(0.0f), y.push_back(0.0f), z.push_back(std::nanf(""));
        for (int ips = 1; ips <= 2; ++ips) {
            std::vector<float> v(x.size());
            velocities(x.data(), y.data(), z.data(), static_cast<int>(x.size()), ips, v.data());
            for (size_t k = 0; k < x.size(); ++k)
                ASSERT_EQ(v[k], velocity(x[k], y[k], z[k], ips)) << ips << " " << x[k] << " " << y[k] << " " << z[k];
        }
    }
}

TEST(Velocity, Failures) {
    work_tree t;
    struct row {
        const char* name;
        int key;
        bool model;
        const char* says;
    };
    // The message is matched as a plain piece of text, including the two blanks before the number.
    // The switch rows do have a model, so that it is the switch that stops them.
    const row rows[] = {
        {"switch 0", 0, true, "key_1ref_2syn =  0"},
        {"switch 3", 3, true, "key_1ref_2syn =  3"},
        {"no reference model", 1, false, "the reference model is not defined!"},
        {"no reference model, synthetic", 2, false, "the reference model is not defined!"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        fresh(c.key, 1);
        if (c.model) set_refmod({{{0.0f, 6.0f, 3.5f}}});
        run_result r = run_in(t.root(), [] { velocity(0.0f, 0.0f, 5.0f, 1); });
        EXPECT_EQ(r.status, exit_stop);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

}  // namespace
