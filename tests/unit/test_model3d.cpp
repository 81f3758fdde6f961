/*
 * Checks the three-dimensional anomaly model end to end: files are written into a work tree, read
 * into the global mod_3d and looked up at points. A test normally writes a file for both phases, 1
 * for P and 2 for S, because a missing S file makes the reader stop. It then calls load and
 * compares stored nodes or interpolated values with the function that made them, or with a plain
 * reference form. The lookups take no model argument, so they answer from whatever was loaded
 * last. Other tests give the reader damaged or oversized files and check the exit status and
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "models/model3d.hpp"
#include "models/velocity.hpp"
#include "plain_forms.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "work_tree.hpp"

namespace {

const std::string ar = "AREA_3DM", md = "MODEL_01";

// First node, node count and spacing for each axis. The last node of an axis lies at x1 + (nx - 1)
// * dx. A count of 0 is allowed here, as some refusal rows need it.
struct grid {
    float x1;
    int nx;
    float dx;
    float y1;
    int ny;
    float dy;
    float z1;
    int nz;
    float dz;
};

// A trilinear field, which the interpolation must reproduce (order 1 over the grid).
float field(float x, float y, float z) {
    // The eight terms (constant, three linear, three pair products, one triple product) are as
    // many as the corners of a cell, so every part of a trilinear interpolation is exercised.
    // There are no squares, which the interpolation could not reproduce. The sum is formed in
    // double and rounded to float once.
    const double u = x / 40.0, v = y / 30.0, w = z / 20.0;
    return static_cast<float>(0.2 - 0.3 * u + 0.25 * v + 0.1 * w + 0.15 * u * v - 0.2 * v * w + 0.05 * u * w + 0.3 * u * v * w);
}

// Writes dv_v<ps><it>.dat with the model writer; values from f(x, y, z).
void write_model(const work_tree& t, int ips, int it, const grid& g, const std::function<float(float, float, float)>& f) {
    // Phase and iteration are joined without a separator, so phase 2 of iteration 3 is dv_v23.dat.
    std::string rel = "DATA/" + ar + "/" + md + "/data/dv_v" + std::to_string(ips) + std::to_string(it) + ".dat";
    make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
    dv_volume v;
    v.x1 = g.x1, v.nx = g.nx, v.dx = g.dx;
    v.y1 = g.y1, v.ny = g.ny, v.dy = g.dy;
    v.z1 = g.z1, v.nz = g.nz, v.dz = g.dz;
    // The cast comes first so that the whole product is formed in size_t. A zero count leaves the
    // vector empty and the loops below write nothing.
    v.dv.resize(static_cast<size_t>(g.nx) * g.ny * g.nz);
    for (int iz = 0; iz < g.nz; ++iz)
        for (int iy = 0; iy < g.ny; ++iy)
            for (int ix = 0; ix < g.nx; ++ix)
                v.at(ix, iy, iz) = f(g.x1 + static_cast<float>(ix) * g.dx, g.y1 + static_cast<float>(iy) * g.dy,
                                     g.z1 + static_cast<float>(iz) * g.dz);
    // Each record carries 8 bytes beyond its data. For g0 a level is 6 * 5 reals, 120 + 8 = 128
    // bytes, and the whole file is 3 * 20 + 4 * 128 = 572 bytes.
    write_3d_mod_v(t.path(rel), v);
    // Three header records of 12 bytes, one record of nx*ny reals per level.
    EXPECT_EQ(slurp(t.path(rel)).size(), 3u * 20 + static_cast<size_t>(g.nz) * (4u * g.nx * g.ny + 8));
}

// The zero-count form of a phase without rays.
void write_empty_phase(const work_tree& t, int ips, int it) {
    make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
    write_3d_mod_v_absent(t.path("DATA/" + ar + "/" + md + "/data/dv_v" + std::to_string(ips) + std::to_string(it) + ".dat"));
}

// Clears mod_3d before reading, so that nothing from an earlier load can make a test pass. The
// read runs inside run_in, which gives back a program end as a status with the console output; the
// model stays in mod_3d for the lookups that follow.
run_result load(const work_tree& t, int it) {
    reset_mod_3d();
    return run_in(t.exe_dir(), [it] { read_3d_mod_v(ar, md, it); });
}

// Nodes at x = -40, -24, -8, 8, 24, 40, at y = -25.5 to 24.5 and at z = -2, 9, 20, 31. The record
// and value numbers expected in the refusal messages follow from these positions.
const grid g0{-40.0f, 6, 16.0f, -25.5f, 5, 12.5f, -2.0f, 4, 11.0f};
// The factors 5, 4 and 3 here and below are the node counts of g0 less one and must change
// together with it.
float g0x2() { return g0.x1 + 5 * g0.dx; }
float g0y2() { return g0.y1 + 4 * g0.dy; }
float g0z2() { return g0.z1 + 3 * g0.dz; }

TEST(Model3d, WriteThenReadIsIdentity) {
    work_tree t;
    auto fp = [](float x, float y, float z) { return field(x, y, z); };
    // The S field takes the coordinates in another order and with another factor, so that
    // exchanged phases or exchanged axes give wrong values instead of passing unnoticed.
    auto fs = [](float x, float y, float z) { return -0.5f * field(y, z, x); };
    write_model(t, 1, 3, g0, fp);
    write_model(t, 2, 3, g0, fs);
    ASSERT_EQ(load(t, 3).status, exit_ok);
    EXPECT_EQ(mod_3d.nxx, g0.nx);
    EXPECT_EQ(mod_3d.nyy, g0.ny);
    EXPECT_EQ(mod_3d.nzz, g0.nz);
    EXPECT_EQ(mod_3d.xx1, g0.x1);
    EXPECT_EQ(mod_3d.dxx, g0.dx);
    EXPECT_EQ(mod_3d.yy1, g0.y1);
    EXPECT_EQ(mod_3d.dyy, g0.dy);
    EXPECT_EQ(mod_3d.zz1, g0.z1);
    EXPECT_EQ(mod_3d.dzz, g0.dz);
    EXPECT_EQ(mod_3d.dv.size(), 2u * 6 * 5 * 4);
    // dv_3d counts phase and nodes from 1, while dv_volume::at in write_model counts from 0, hence
    // the ix - 1 in the coordinates. The comparison is exact because both sides evaluate the same
    // float expression.
    for (int iz = 1; iz <= g0.nz; ++iz)
        for (int iy = 1; iy <= g0.ny; ++iy)
            for (int ix = 1; ix <= g0.nx; ++ix) {
                float x = g0.x1 + (ix - 1) * g0.dx, y = g0.y1 + (iy - 1) * g0.dy, z = g0.z1 + (iz - 1) * g0.dz;
                ASSERT_EQ(mod_3d.dv_3d(1, ix, iy, iz), fp(x, y, z));
                ASSERT_EQ(mod_3d.dv_3d(2, ix, iy, iz), fs(x, y, z));
            }
}

TEST(Model3d, TrilinearFieldIsReproducedInsideAndZeroOnFacesAndOutside) {
    work_tree t;
    write_model(t, 1, 1, g0, field);
    write_empty_phase(t, 2, 1);
    ASSERT_EQ(load(t, 1).status, exit_ok);
    constexpr float field_tol = 2e-6f;  // km/s: a few float steps of values of order 1
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> xd(g0.x1, g0x2()), yd(g0.y1, g0y2()), zd(g0.z1, g0z2());
    for (int i = 0; i < 5000; ++i) {
        float x = xd(gen), y = yd(gen), z = zd(gen);
        // The distribution can return its lower bound. Such a point lies on a face, where the
        // lookup gives 0 and not the field.
        if (x == g0.x1 || y == g0.y1 || z == g0.z1) continue;
        ASSERT_NEAR(anom_3d_xyz_lin_v(x, y, z, 1), field(x, y, z), field_tol) << x << " " << y << " " << z;
        ASSERT_EQ(anom_3d_xyz_lin_v(x, y, z, 2), 0.0f);  // S has no model
    }
    struct row {
        const char* name;
        float x, y, z;
        float want;  // NaN: the field value
    };
    // NaN marks the rows that expect the field value. It has to be tested with std::isnan, as NaN
    // is unequal even to itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The interior node is (-8, 12, 9). The face rows place one coordinate on the boundary and
    // keep the other two inside, so each of the six faces is tested by itself.
    const row rows[] = {
        {"interior node", g0.x1 + 2 * g0.dx, g0.y1 + 3 * g0.dy, g0.z1 + g0.dz, nan},
        {"on an inner node plane", g0.x1 + 3 * g0.dx, 0.3f, 4.0f, nan},
        {"western face", g0.x1, 0.0f, 5.0f, 0.0f},
        {"eastern face", g0x2(), 0.0f, 5.0f, 0.0f},
        {"southern face", 0.0f, g0.y1, 5.0f, 0.0f},
        {"northern face", 0.0f, g0y2(), 5.0f, 0.0f},
        {"top face", 0.0f, 0.0f, g0.z1, 0.0f},
        {"bottom face", 0.0f, 0.0f, g0z2(), 0.0f},
        {"corner", g0.x1, g0.y1, g0.z1, 0.0f},
        {"west of the grid", g0.x1 - 1.0f, 0.0f, 5.0f, 0.0f},
        {"below the grid", 0.0f, 0.0f, 100.0f, 0.0f},
        {"above the grid", 0.0f, 0.0f, -10.0f, 0.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.name);
        float got = anom_3d_xyz_lin_v(c.x, c.y, c.z, 1);
        if (std::isnan(c.want))
            EXPECT_NEAR(got, field(c.x, c.y, c.z), field_tol);
        else
            EXPECT_EQ(got, c.want);
    }
}

TEST(Model3d, DirectCellLookupEqualsTheForwardScanBitForBit) {
    work_tree t;
    // Spacings and origins that do not sum exactly in float.
    const grid g{-61.3f, 37, 3.3f, 17.7f, 23, 2.9f, -3.1f, 19, 1.7f};
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> val(-0.8f, 0.8f);
    // Independent random values at the nodes make neighbouring cells unrelated, so a lookup that
    // picks the wrong cell shows up as a different result. The coordinates are ignored, as the
    // reference form provides the expected values.
    write_model(t, 1, 2, g, [&](float, float, float) { return val(gen); });
    write_model(t, 2, 2, g, [&](float, float, float) { return val(gen); });
    ASSERT_EQ(load(t, 2).status, exit_ok);
    const float x2 = g.x1 + (g.nx - 1) * g.dx, y2 = g.y1 + (g.ny - 1) * g.dy, z2 = g.z1 + (g.nz - 1) * g.dz;
    // The ranges extend 2 km past the grid on every side, so points outside are compared as well.
    std::uniform_real_distribution<float> xd(g.x1 - 2, x2 + 2), yd(g.y1 - 2, y2 + 2), zd(g.z1 - 2, z2 + 2);
    for (int i = 0; i < 50000; ++i) {
        float x = xd(gen), y = yd(gen), z = zd(gen);
        int ips = 1 + i % 2;
        ASSERT_EQ(anom_3d_xyz_lin_v(x, y, z, ips), plain_anom_3d(x, y, z, ips)) << x << " " << y << " " << z;
    }
    // Points on the computed node planes and one float step either side.
    auto near_nodes = [](float o, float d, int n, int k) {
        // k % n picks the node and k % 3 picks the plane itself, one float step below it or one
        // above. With k = 4 on the x axis this is node 4 at about -48.1, moved one step down. The
        // node counts 37, 23 and 19 are not multiples of 3, so every node meets all three cases as
        // k grows. At the end nodes a step outwards leaves the grid.
        float b = o + static_cast<float>(k % n) * d;
        return k % 3 == 0 ? b : k % 3 == 1 ? std::nextafter(b, -1e9f) : std::nextafter(b, 1e9f);
    };
    for (int i = 0; i < 30000; ++i) {
        // The divisors 3 and 7 let the axes advance at different rates, so that many combinations
        // of planes and steps occur.
        float x = near_nodes(g.x1, g.dx, g.nx, i), y = near_nodes(g.y1, g.dy, g.ny, i / 3 + 1), z = near_nodes(g.z1, g.dz, g.nz, i / 7 + 2);
        ASSERT_EQ(anom_3d_xyz_lin_v(x, y, z, 1), plain_anom_3d(x, y, z, 1)) << x << " " << y << " " << z;
    }
    // Many points at once give the values of one at a time, in batches of
    // every length from 0 to 9 (whole and partial groups of lanes) over
    // points inside, outside and on node planes and outer faces.
    std::vector<float> px, py, pz;
    // Random points and points near the nodes alternate, so a single batch mixes inside, outside
    // and boundary lanes.
    for (int i = 0; i < 3000; ++i) {
        if (i % 2 == 0) {
            px.push_back(xd(gen)), py.push_back(yd(gen)), pz.push_back(zd(gen));
        } else {
            px.push_back(near_nodes(g.x1, g.dx, g.nx, i));
            py.push_back(near_nodes(g.y1, g.dy, g.ny, i / 3 + 1));
            pz.push_back(near_nodes(g.z1, g.dz, g.nz, i / 7 + 2));
        }
    }
    // Must hold the longest batch, which is 9 points.
    std::vector<float> dv(10, -1.0f);
    // In the inner loop k0 moves on by the length just done before len changes, so batches follow
    // each other without gap or overlap. Ten lengths, 0 to 9, use up 45 points, which also shifts
    // the start of later batches.
    for (int ips = 1; ips <= 2; ++ips)
        for (size_t k0 = 0, len = 0; k0 + len <= px.size(); k0 += len, len = (len + 1) % 10) {
            anom_3d_many(px.data() + k0, py.data() + k0, pz.data() + k0, static_cast<int>(len), ips, dv.data());
            for (size_t k = 0; k < len; ++k)
                ASSERT_EQ(dv[k], anom_3d_xyz_lin_v(px[k0 + k], py[k0 + k], pz[k0 + k], ips))
                    << ips << " " << px[k0 + k] << " " << py[k0 + k] << " " << pz[k0 + k];
        }
}

TEST(Model3d, NoModel) {
    work_tree t;
    // No file has been written at this point, so an iteration of 0 or less must succeed without
    // looking for one.
    for (int it : {0, -1}) {
        SCOPED_TRACE(it);
        ASSERT_EQ(load(t, it).status, exit_ok);
        EXPECT_EQ(mod_3d.nxx, 0);
        EXPECT_EQ(anom_3d_xyz_lin_v(0.0f, 0.0f, 5.0f, 1), 0.0f);
    }
    EXPECT_FALSE(t.exists("DATA/" + ar + "/" + md + "/data/dv_v10.dat"));
    // Both phases without rays, and empty files.
    write_empty_phase(t, 1, 4);
    write_empty_phase(t, 2, 4);
    ASSERT_EQ(load(t, 4).status, exit_ok);
    EXPECT_EQ(mod_3d.nxx, 0);
    // A P file of zero bytes counts as a phase without a model. The grid then comes from the S
    // file alone, and P lookups give 0 while S lookups give the field.
    t.write("DATA/" + ar + "/" + md + "/data/dv_v15.dat", "");
    write_model(t, 2, 5, g0, field);
    ASSERT_EQ(load(t, 5).status, exit_ok);
    EXPECT_EQ(mod_3d.nxx, g0.nx);
    EXPECT_EQ(anom_3d_xyz_lin_v(0.0f, 0.0f, 5.0f, 1), 0.0f);
    EXPECT_NEAR(anom_3d_xyz_lin_v(0.0f, 0.0f, 5.0f, 2), field(0.0f, 0.0f, 5.0f), 2e-6f);
}

TEST(Model3d, RefusedModels) {
    struct row {
        const char* name;
        std::function<void(const work_tree&)> make;
        int status;
        std::vector<std::string> lines;  // trimmed console lines expected
        const char* says;                // or a piece of the message
    };
    // Each grid is one node over the limit of 300, 300 or 150 on a single axis, with 2 nodes on
    // the others to keep the file small.
    const grid g301x{0, 301, 1, 0, 2, 1, 0, 2, 1}, g301y{0, 2, 1, 0, 301, 1, 0, 2, 1}, g151z{0, 2, 1, 0, 2, 1, 0, 151, 1};
    auto zero = [](float, float, float) { return 0.0f; };
    const row rows[] = {
        {"nx = 301", [&](const work_tree& t) { write_model(t, 1, 1, g301x, zero); write_empty_phase(t, 2, 1); }, exit_stop,
         {"nxx > nxmax!", "Value of the nxmax in module \"mod_3D\" should be increased"}, ""},
        {"ny = 301", [&](const work_tree& t) { write_model(t, 1, 1, g301y, zero); write_empty_phase(t, 2, 1); }, exit_stop,
         {"nyy > nymax!", "Value of the nymax in module \"mod_3D\" should be increased"}, ""},
        {"nz = 151", [&](const work_tree& t) { write_empty_phase(t, 1, 1); write_model(t, 2, 1, g151z, zero); }, exit_stop,
         {"nzz > nzmax!", "Value of the nzmax in module \"mod_3D\" should be increased"}, ""},
        {"missing S file", [&](const work_tree& t) { write_model(t, 1, 1, g0, field); }, exit_stop, {},
         "dv_v21.dat does not exist"},
        {"P and S grids differ", [&](const work_tree& t) {
             write_model(t, 1, 1, g0, field);
             // Only the spacing in depth differs, 10 against 11, so comparing the node counts
             // would not be enough to refuse the pair.
             grid g = g0;
             g.dz = 10.0f;
             write_model(t, 2, 1, g, field);
         }, exit_stop, {}, "have different grids"},
        {"level record cut short", [&](const work_tree& t) {
             make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
             // The file is built record by record because the model writer would produce complete
             // levels. The header announces 2 x 2 x 1 nodes, so the level needs 4 values and gets
             // 3.
             record_writer w(t.path("DATA/" + ar + "/" + md + "/data/dv_v11.dat"));
             w.write_values(0.0f, int32_t{2}, 1.0f);
             w.write_values(0.0f, int32_t{2}, 1.0f);
             w.write_values(0.0f, int32_t{1}, 1.0f);
             w.write_values(0.1f, 0.2f, 0.3f);
             w.close();
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "dv_v11.dat"},
        {"file ends after the header", [&](const work_tree& t) {
             make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
             record_writer w(t.path("DATA/" + ar + "/" + md + "/data/dv_v11.dat"));
             // Only the x and y headers are written; the third record is absent.
             w.write_values(0.0f, int32_t{2}, 1.0f);
             w.write_values(0.0f, int32_t{2}, 1.0f);
             w.close();
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "dv_v11.dat"},
        {"x nodes without y nodes", [&](const work_tree& t) {
             grid g = g0;
             g.ny = 0;
             write_model(t, 1, 1, g, field);
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "needs y nodes"},
        {"x nodes without z nodes", [&](const work_tree& t) {
             grid g = g0;
             g.nz = 0;
             write_model(t, 1, 1, g, field);
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "needs z nodes"},
        {"values that are not numbers", [&](const work_tree& t) {
             // Records 1 to 3 are the headers, so the first level is record 4.
             write_model(t, 1, 1, g0, [](float, float, float) { return std::nanf(""); });
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "dv_v11.dat: record 4: value 1 is not a finite number"},
        {"an infinite value in the S model", [&](const work_tree& t) {
             write_model(t, 1, 1, g0, field);
             write_model(t, 2, 1, g0, [](float x, float, float) { return x > 3.0f ? INFINITY : 0.0f; });
         }, exit_read_error, {}, "dv_v21.dat: record 4: value"},
        // Anomalies no velocity model holds: beyond velocity_max either way.
        {"an S anomaly just above 20 km/s", [&](const work_tree& t) {
             write_model(t, 1, 1, g0, field);
             // The first node with x > 3 is the fourth, at x = 8, hence value 4 of record 4.
             write_model(t, 2, 1, g0, [](float x, float, float) { return x > 3.0f ? 20.5f : 0.0f; });
         }, exit_stop, {}, "dv_v21.dat: record 4: value 4, 20.5 km/s, is an anomaly of magnitude above 20 km/s"},
        {"a P anomaly of -1e30 km/s", [&](const work_tree& t) {
             // The first level below 15 km is the third, at z = 20, hence record 3 + 3 = 6 and its
             // value 1.
             write_model(t, 1, 1, g0, [](float, float, float z) { return z > 15.0f ? -1.0e30f : 0.1f; });
             write_empty_phase(t, 2, 1);
         }, exit_stop, {}, "dv_v11.dat: record 6: value 1, -1e+30 km/s, is an anomaly"},
        {"first node not a number", [&](const work_tree& t) {
             grid g = g0;
             // The field values become NaN too, so the expected message about record 2 shows that
             // the header is checked before the levels.
             g.y1 = std::nanf("");
             write_model(t, 1, 1, g, field);
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "record 2: the first node is not a finite number"},
        {"300 x 300 x 150 nodes announced in 36 bytes", [&](const work_tree& t) {
             make_dirs(t.path("DATA/" + ar + "/" + md + "/data"));
             record_writer w(t.path("DATA/" + ar + "/" + md + "/data/dv_v11.dat"));
             // The counts are exactly at the limits, so the size check lets them through. The
             // refusal has to come from comparing the 150 announced levels with the bytes left in
             // the file.
             w.write_values(0.0f, int32_t{300}, 1.0f);
             w.write_values(0.0f, int32_t{300}, 1.0f);
             w.write_values(0.0f, int32_t{150}, 1.0f);
             w.close();
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "record 3: 150 level records announced, the rest of the file holds 0 bytes"},
        {"negative spacing", [&](const work_tree& t) {
             grid g = g0;
             g.dy = -1.0f;
             write_model(t, 1, 1, g, field);
             write_empty_phase(t, 2, 1);
         }, exit_read_error, {}, "spacing"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        c.make(t);
        run_result r = load(t, 1);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& l : c.lines) EXPECT_TRUE(has_line(r.out, l)) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // Iterations beyond one digit.
    work_tree t;
    EXPECT_EQ(load(t, 10).status, exit_stop);
    // Anomalies of exactly the bound are taken.
    write_model(t, 1, 1, g0, [](float x, float, float) { return x > 3.0f ? velocity_max : -velocity_max; });
    write_empty_phase(t, 2, 1);
    EXPECT_EQ(load(t, 1).status, exit_ok);
    // Leaves no model behind in the global record for tests that run later.
    reset_mod_3d();
}

// NaN fails every ordered comparison, so it cannot be classed as inside or outside the grid. The
// lookup is expected to stop and print the grid and the point, not to return 0 as it does for
// points outside.
TEST(Model3d, PointThatIsNotANumberStops) {
    work_tree t;
    write_model(t, 1, 1, g0, field);
    write_empty_phase(t, 2, 1);
    ASSERT_EQ(load(t, 1).status, exit_ok);
    run_result r = run_in(t.exe_dir(), [] { anom_3d_xyz_lin_v(std::numeric_limits<float>::quiet_NaN(), 0.0f, 5.0f, 1); });
    EXPECT_EQ(r.status, exit_stop);
    EXPECT_TRUE(has_line(r.out, "problem in anom_3D_xyz:")) << r.out;
    EXPECT_NE(r.out.find("xx1="), std::string::npos);
    EXPECT_NE(r.out.find("zzz="), std::string::npos);
}

}  // namespace
