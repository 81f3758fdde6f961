#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "io/console.hpp"
#include "catalogue/event_rays.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "location_area.hpp"
#include "io/record_io.hpp"
#include "io/text_io.hpp"

namespace {

const std::string data = "DATA/AREA_LOC/MODEL_01/data/";

// Settings of these tests: progress for every event, a fine last step.
const std::vector<std::pair<std::string, std::string>> edits = {
    {"   50     Frequency for output printing", "    1     Frequency for output printing"},
    {" 0.5     Min step for shifting event", "0.01     Min step for shifting event"},
    {" 4               number of grids", " 2               number of grids"},
};

// The hand-over files of a preliminary location, written directly: the
// stations in the local frame and the events at their true positions moved
// by (dx, dy, dz), with their exact times (origin shifts included).
void write_start(const work_tree& t, const location_area& a, float dx, float dy, float dz) {
    a.lay_out(t, true, edits);
    std::string st;
    for (const station& s : a.stations) {
        float x, y, z;
        sfdec(s.fi, s.tet, 0.0f, x, y, z, a.fi0, a.tet0);
        st += free_line(x, y, s.z) + "\n";
    }
    t.write(data + "stat_xy.dat", st);
    std::string rays;
    for (const true_source& s : a.sources) {
        append_event_header(rays, s.x + dx, s.y + dy, s.z + dz, static_cast<int>(2 * a.stations.size()), event_date{});
        for (int ist = 1; ist <= static_cast<int>(a.stations.size()); ++ist)
            for (int ips = 1; ips <= 2; ++ips) append_ray_pick(rays, ips, ist, a.exact_time(s, ist, ips), 0.0f);
    }
    t.write(data + "rays0.dat", rays);
    t.set_context(a.ar, a.md, 1);
}

// The three-dimensional model of iteration it-1 as written for phases
// without rays: three records of zeros each.
void write_empty_models(const work_tree& t, int it) {
    for (int ps = 1; ps <= 2; ++ps) {
        record_writer w(t.path(data + "dv_v" + std::to_string(ps) + std::to_string(it - 1) + ".dat"));
        for (int r = 0; r < 3; ++r) w.write_values(int32_t{0}, int32_t{0}, int32_t{0});
        w.close();
    }
}

void relocate(const work_tree& t, int it) {
    if (it > 1) write_empty_models(t, it);
    t.set_context("AREA_LOC", "MODEL_01", it);
    run_result r = t.run("refine_sources_3d");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(has_line(r.out, "SOURCE LOCATION: ar=AREA_LOC md=MODEL_01 it=" + std::to_string(it))) << r.out;
}

TEST(RefineSources3d, ConvergesToTheTruePositions) {
    struct row {
        const char* name;
        float grad;  // velocity gradient (1/s)
        float tol;   // km
    };
    const row rows[] = {
        {"constant velocity, straight rays", 0.0f, 0.1f},
        {"linear gradient, bent rays", 0.04f, 0.3f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        a.grad = c.grad;
        a.vp = 5.5f;
        write_start(t, a, 3.0f, -2.0f, 4.0f);
        relocate(t, 1);
        std::vector<ray_event> after = event_rays_of(t.path(data + "rays1.dat"));
        ASSERT_EQ(after.size(), a.sources.size());
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(after[i].x, a.sources[i].x, c.tol);
            EXPECT_NEAR(after[i].y, a.sources[i].y, c.tol);
            EXPECT_NEAR(after[i].depth, a.sources[i].z, c.tol);
            // The origin-time shift is found: the residuals vanish.
            for (const ray_pick& p : after[i].picks) EXPECT_NEAR(p.tobs, p.tref, 0.02f);
        }
        EXPECT_LT(mean_abs_residual(after), 0.005f);
        // Outputs of the iteration, in their layouts.
        text_file nr = text_file::open_required(t.path(data + "numray1.dat"));
        int np = 0, ns = 0;
        nr.read(np, ns);
        EXPECT_EQ(np, 6 * 16);
        EXPECT_EQ(ns, 6 * 16);
        text_file sr = text_file::open_required(t.path(data + "srces1.dat"));
        EXPECT_EQ(sr.nrecords(), 6u);
        record_reader paths(t.path("TMP_files/tmp/ray_paths_1.dat"));
        record rec;
        int rays = 0;
        for (const ray_event& e : after)
            for (size_t k = 0; k < e.picks.size(); ++k) {
                paths.next_required(rec);
                int nodes = rec.get_int();
                ASSERT_GE(nodes, 2);
                for (int i = 0; i < nodes; ++i) {
                    paths.next_required(rec);
                    float x = rec.get_float(), y = rec.get_float(), z = rec.get_float();
                    if (i == 0) {  // node 1 is the source
                        EXPECT_FLOAT_EQ(x, e.x);
                        EXPECT_FLOAT_EQ(y, e.y);
                        EXPECT_FLOAT_EQ(z, e.depth);
                    }
                }
                ++rays;
            }
        EXPECT_FALSE(paths.next(rec));
        EXPECT_EQ(rays, np + ns);
    }
}

TEST(RefineSources3d, CorrectionsOfTwoOrientationsAreAveraged) {
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    write_start(t, a, 0.0f, 0.0f, 0.0f);
    relocate(t, 1);
    std::vector<ray_event> it1 = event_rays_of(t.path(data + "rays1.dat"));
    const size_t ne = it1.size();
    // Station 5: P corrections 0.2 and 0.4 s; event 1: source corrections
    // (1, 0, 0, 0.1) and (3, 0, 0, 0.3).
    for (int g = 1; g <= 2; ++g) {
        std::string stp, sts, zt;
        for (size_t i = 1; i <= a.stations.size(); ++i) {
            stp += i == 5 ? (g == 1 ? " 0.2\n" : " 0.4\n") : " 0\n";
            sts += " 0\n";
        }
        for (size_t e = 0; e < ne; ++e) zt += e == 0 ? (g == 1 ? " 1 0 0 0.1\n" : " 3 0 0 0.3\n") : " 0 0 0 0\n";
        t.write(data + "stcor_p_1" + std::to_string(g) + ".dat", stp);
        t.write(data + "stcor_s_1" + std::to_string(g) + ".dat", sts);
        t.write(data + "ztcor_1" + std::to_string(g) + ".dat", zt);
    }
    write_empty_models(t, 2);
    t.set_context(a.ar, a.md, 2);
    run_result r = t.run("refine_sources_3d");
    ASSERT_EQ(r.status, 0) << r.out;
    // The first event starts 2 km west of its position of iteration 1.
    std::vector<std::vector<float>> lines = lines_of_n_numbers(r.out, 4);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_NEAR(lines[0][0], it1[0].x - 2.0f, 1e-4f);
    EXPECT_NEAR(lines[0][1], it1[0].y, 1e-4f);
    // Its relocation brings it back and finds the origin time again.
    std::vector<ray_event> it2 = event_rays_of(t.path(data + "rays2.dat"));
    EXPECT_NEAR(it2[0].x, it1[0].x, 0.1f);
    // Station 5's P times are 0.3 s earlier: their residuals show it.
    for (const ray_event& e : it2)
        for (const ray_pick& p : e.picks) {
            if (p.ist == 5 && p.ips == 1)
                EXPECT_NEAR(p.tobs - p.tref, -0.3f, 0.06f);
            else
                EXPECT_NEAR(p.tobs - p.tref, 0.0f, 0.06f);
        }
}

// No grid orientation (nornt 0): nothing is inverted, so iteration 2
// relocates in the same starting model without station or source
// corrections (there are no correction files), and the exact times are met
// again.
TEST(RefineSources3d, NoGridOrientationRelocatesWithoutCorrections) {
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    write_start(t, a, 2.0f, -1.5f, 1.0f);
    const std::string par = "DATA/AREA_LOC/MODEL_01/MAJOR_PARAM.DAT";
    t.write(par, replace_once(t.read(par), " 2               number of grids", " 0               number of grids"));
    relocate(t, 1);
    write_empty_models(t, 2);
    t.set_context(a.ar, a.md, 2);
    const run_result r = t.run("refine_sources_3d");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "no grid orientation (nornt= 0): no station or source corrections")) << r.out;
    constexpr float residual_tol = 0.01f;  // s: a located event meets its exact times
    EXPECT_LT(mean_abs_residual(event_rays_of(t.path(data + "rays2.dat"))), residual_tol);
}

TEST(RefineSources3d, StartAboveTheSurfaceMovesToTheSurface) {
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    write_start(t, a, 0.0f, 0.0f, 0.0f);
    std::vector<ray_event> evs = event_rays_of(t.path(data + "rays0.dat"));
    std::string text;
    for (size_t i = 0; i < evs.size(); ++i) {
        append_event_header(text, evs[i].x, evs[i].y, i == 0 ? -3.0f : evs[i].depth,
                            static_cast<int>(evs[i].picks.size()), evs[i].date);
        for (const ray_pick& p : evs[i].picks) append_ray_pick(text, p.ips, p.ist, p.tobs, p.tref);
    }
    t.write(data + "rays0.dat", text);
    t.set_context(a.ar, a.md, 1);
    run_result r = t.run("refine_sources_3d");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::vector<float>> lines = lines_of_n_numbers(r.out, 4);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0][2], 0.0f);
}

TEST(RefineSources3d, BadInputsFailBeforeAnyOutput) {
    struct row {
        const char* name;
        int status;
        const char* what;
    };
    const row rows[] = {
        {"station beyond the station list", 1, "is not in"},
        {"short source-correction file", 2, "ztcor_12.dat"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        write_start(t, a, 0.0f, 0.0f, 0.0f);
        relocate(t, 1);
        std::vector<ray_event> evs = event_rays_of(t.path(data + "rays1.dat"));
        if (std::string(c.name).find("station") != std::string::npos) {
            std::string text;
            for (const ray_event& e : evs) {
                append_event_header(text, e.x, e.y, e.depth, static_cast<int>(e.picks.size()), e.date);
                for (const ray_pick& p : e.picks) append_ray_pick(text, p.ips, p.ist == 3 ? 99 : p.ist, p.tobs, p.tref);
            }
            t.write(data + "rays1.dat", text);
            for (int g = 1; g <= 2; ++g) t.write(data + "ztcor_1" + std::to_string(g) + ".dat", std::string(evs.size(), '\n'));
        } else {
            std::string full;
            for (size_t e = 0; e < evs.size(); ++e) full += " 0 0 0 0\n";
            t.write(data + "ztcor_11.dat", full);
            t.write(data + "ztcor_12.dat", " 0 0 0 0\n");
        }
        write_empty_models(t, 2);
        t.set_context(a.ar, a.md, 2);
        run_result r = t.run("refine_sources_3d");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.what), std::string::npos) << r.out;
        EXPECT_FALSE(t.exists(data + "rays2.dat"));
        EXPECT_FALSE(t.exists("TMP_files/tmp/ray_paths_2.dat"));
    }
}

// Damaged event ray files and models stop the relocation with the file and
// the line or record, before any output is written.
TEST(RefineSources3d, DamagedEventRaysAndModelsAreRefused) {
    struct row {
        const char* name;
        int it;                          // iteration run
        std::function<void(const work_tree&)> damage;
        int status;
        std::string says;
    };
    // A line of rays0.dat (0-based index) replaced.
    auto first_line = [](const work_tree& t, int index, const std::string& with) {
        std::vector<std::string> recs = split_records(t.read(data + "rays0.dat"));
        recs[static_cast<size_t>(index)] = with;
        std::string text;
        for (const std::string& r : recs) text += r + "\n";
        t.write(data + "rays0.dat", text);
    };
    const row rows[] = {
        {"phase 3", 1, [&](const work_tree& t) { first_line(t, 2, " 3 1 11.197529 11.036456"); }, 1,
         "rays0.dat, line 3: phase 3 is not 1 (P) or 2 (S)"},
        {"phase 0", 1, [&](const work_tree& t) { first_line(t, 2, " 0 1 11.197529 11.036456"); }, 1,
         "rays0.dat, line 3: phase 0 is not 1 (P) or 2 (S)"},
        {"67108864 picks announced, one there", 1, [](const work_tree& t) {
             t.write(data + "rays0.dat", " 1 2 10 67108864\n 9999 99 99 99 99100.00010.0\n 1 1 11.2 11.0\n");
         }, 2, "rays0.dat, line 4: end of file"},
        {"a 3-D model of NaN", 2, [](const work_tree& t) {
             relocate(t, 1);
             const size_t nev = event_rays_of(t.path(data + "rays1.dat")).size();
             for (int g = 1; g <= 2; ++g) t.write(data + "ztcor_1" + std::to_string(g) + ".dat", std::string(nev, '\n'));
             write_empty_models(t, 2);
             record_writer w(t.path(data + "dv_v11.dat"));
             for (int r = 0; r < 3; ++r) w.write_values(-50.0f, int32_t{3}, 50.0f);
             for (int r = 0; r < 3; ++r) w.write_values(NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN);
             w.close();
         }, 2, "dv_v11.dat: record 4: value 1 is not a finite number"},
        {"an empty reference model", 1, [](const work_tree& t) { t.write(data + "refmod.dat", ""); }, 1,
         "reference model ../../" + data + "refmod.dat holds no depth record"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        write_start(t, a, 0.0f, 0.0f, 0.0f);
        c.damage(t);
        t.set_context(a.ar, a.md, c.it);
        run_result r = t.run("refine_sources_3d");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        const std::string it = std::to_string(c.it);
        EXPECT_FALSE(t.exists(data + "rays" + it + ".dat"));
        EXPECT_FALSE(t.exists(data + "resid" + it + ".dat"));
    }
}

TEST(RefineSources3d, OutputsDoNotDependOnTheNumberOfThreads) {
    // More events than one block of the parallel relocation, bent rays in a
    // gradient, noisy picks and scattered starts, so that the events take
    // different numbers of steps and the threads finish out of order.
    location_area a = location_area::standard();
    a.flat = true;
    a.grad = 0.04f;
    a.vp = 5.5f;
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> xy(-35.0f, 35.0f), z(1.0f, 25.0f), off(-4.0f, 4.0f), noise(-0.05f, 0.05f);
    a.sources.clear();
    for (int i = 0; i < 150; ++i) a.sources.push_back({xy(gen), xy(gen), z(gen), 0.3f * off(gen)});
    std::string rays;
    for (const true_source& s : a.sources) {
        const int n = static_cast<int>(2 * a.stations.size()) - 3;  // a few picks missing
        append_event_header(rays, s.x + off(gen), s.y + off(gen), std::max(0.0f, s.z + off(gen)), n, event_date{});
        for (int k = 0; k < n; ++k) {
            const int ist = k / 2 + 1, ips = k % 2 + 1;
            append_ray_pick(rays, ips, ist, a.exact_time(s, ist, ips) + noise(gen), 0.0f);
        }
    }
    const std::vector<std::string> outputs = {data + "rays1.dat",          data + "resid1.dat",
                                              data + "srces1.dat",         data + "numray1.dat",
                                              "TMP_files/tmp/ray_paths_1.dat", "TMP_files/rays/dt_dist_P_1.dat",
                                              "TMP_files/rays/dt_dist_S_1.dat"};
    expect_same_on_any_thread_count(
        "refine_sources_3d", outputs,
        [&](const work_tree& t) {
            write_start(t, a, 0.0f, 0.0f, 0.0f);
            t.write(data + "rays0.dat", rays);
        },
        [](const work_tree&, const run_result& r) { EXPECT_TRUE(has_line(r.out, "nzt= 150 nray= 4350")) << r.out; });
}

TEST(RefineSources3d, TruePositionLinesAreRefused) {
    // With key_true1 = 1 the event ray files would carry a true-position line
    // before every event, which no program can supply: the relocation stops
    // before writing anything rather than write files that the readers of
    // that setting would misread.
    work_tree t;
    location_area a = location_area::standard();
    a.flat = true;
    write_start(t, a, 0.0f, 0.0f, 0.0f);
    std::string par = t.read("DATA/AREA_LOC/MODEL_01/MAJOR_PARAM.DAT");
    t.write("DATA/AREA_LOC/MODEL_01/MAJOR_PARAM.DAT",
            replace_once(par, " 1        1: Velocity, 2: Slowness inversion\n",
                         " 1        1: Velocity, 2: Slowness inversion\n 1\n 1\n 1\n"));
    run_result r = t.run("refine_sources_3d");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("key_true1= 1"), std::string::npos) << r.out;
    EXPECT_FALSE(t.exists(data + "rays1.dat"));
    EXPECT_FALSE(t.exists("TMP_files/tmp/ray_paths_1.dat"));
}

TEST(RefineSources3d, IterationDigitOfTheRunContext) {
    struct row {
        const char* name;
        std::string model_dat;
        int status;
        const char* what;
    };
    const row rows[] = {
        {"iteration 0", "AREA_LOC\nMODEL_01\n0\n", 1,
         "refused value in file ../../model.dat, line 3: iteration 0: refine_sources_3d needs an iteration of 1 to 9"},
        {"iteration 3 after the preliminary location only", "AREA_LOC\nMODEL_01\n3\n", 1,
         "refused value in file ../../model.dat, line 3: iteration 3: file ../../DATA/AREA_LOC/MODEL_01/data/rays2.dat "
         "does not exist: iteration 2 of AREA_LOC MODEL_01 has not been run (refine_sources_3d reads it)"},
        {"iteration 10", "AREA_LOC\nMODEL_01\n10\n", 1, "it must be 0 to 9"},
        {"no iteration record", "AREA_LOC\nMODEL_01\n", 2, "model.dat"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        write_start(t, a, 0.0f, 0.0f, 0.0f);
        t.write("model.dat", c.model_dat);
        const run_result r = t.run("refine_sources_3d");
        if (c.status == 1)
            expect_stop(r, c.what);
        else
            expect_read_error(r, c.what);
        EXPECT_FALSE(t.exists(data + "rays1.dat"));
    }
}

}  // namespace

namespace {

// Sets or clears the append-only flag of a file, which keeps every
// process, root included, from removing or rewriting it; false when the
// file or the flag is not there.
bool set_append_only(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST(RefineSources3d, AStoppedRunLeavesTheOutputsOfTheLastRunWhole) {
    // Every output of a relocation is written under a temporary name and
    // all are renamed together at the end; a missing input stops before any
    // output is opened and a folder that cannot take the outputs before the
    // work.  Either way the files of the last run stay as they were.
    struct row {
        const char* name;
        std::function<void(const work_tree&)> damage;
        int status;
        std::string message;
        bool work_done;  // the relocation ran before the stop
    };
    const row rows[] = {
        {"event ray file missing", [](const work_tree& t) { std::remove(t.path(data + "rays0.dat").c_str()); }, 1,
         " file ../../DATA/AREA_LOC/MODEL_01/data/rays0.dat does not exist", false},
        {"scratch folder of the residual lists is a file",
         [](const work_tree& t) {
             std::filesystem::remove_all(t.path("TMP_files/rays"));
             t.write("TMP_files/rays", "not a folder\n");
         },
         1, " cannot write in folder ../../TMP_files/rays/: Not a directory", false},
        {"event ray file cannot be written",
         [](const work_tree& t) { std::filesystem::create_directories(t.path(data + "rays1.dat.part")); }, 1,
         " cannot create file ../../DATA/AREA_LOC/MODEL_01/data/rays1.dat: Is a directory", true},
        // A stale temporary file that no process may remove (append-only):
        // the message says why.
        {"a stale temporary file of the event ray file cannot be replaced",
         [](const work_tree& t) {
             t.write(data + "rays1.dat.part", "stale\n");
             set_append_only(t.path(data + "rays1.dat.part"), true);
         },
         1, " cannot create file ../../DATA/AREA_LOC/MODEL_01/data/rays1.dat: Operation not permitted", true},
        // The figures are outputs of the same run: data of this run never
        // stand beside layer files and pictures of the last one.
        {"a layer file of the figures cannot be written",
         [](const work_tree& t) { std::filesystem::create_directories(t.path("TMP_files/loc/srces_hor1.dat.part")); },
         1, " cannot create file ../../TMP_files/loc/srces_hor1.dat: Is a directory", true},
        {"the map picture's name is taken by a folder",
         [](const work_tree& t) {
             std::filesystem::remove(t.path("PICS/AREA_LOC/MODEL_01/LOC/loc_hor1.png"));
             std::filesystem::create_directories(t.path("PICS/AREA_LOC/MODEL_01/LOC/loc_hor1.png"));
         },
         1, " cannot write file ../../PICS/AREA_LOC/MODEL_01/LOC/loc_hor1.png: Is a directory", true},
        {"section step of 0 (the surface line of the sections)",
         [](const work_tree& t) {
             const std::string f = "DATA/AREA_LOC/MODEL_01/MAJOR_PARAM.DAT";
             t.write(f, replace_once(t.read(f), " 1.0      Step along the profile", " 0.0      Step along the profile"));
         },
         1, "refused value in file ../../DATA/AREA_LOC/MODEL_01/MAJOR_PARAM.DAT, line 107: VERTICAL: dxsec= 0 must be positive",
         false},
        {"starting positions of the figures unreadable",
         [](const work_tree& t) { t.write(data + "srce_old.dat", " 20.1 45.2 5\n 20.3 forty-five 6\n"); }, 2,
         "srce_old.dat, line 2", false},
    };
    const std::string loc = "TMP_files/loc/", pics = "PICS/AREA_LOC/MODEL_01/LOC/";
    const std::vector<std::string> outputs = {data + "rays1.dat",        data + "resid1.dat",
                                              data + "srces1.dat",       data + "numray1.dat",
                                              "TMP_files/tmp/ray_paths_1.dat", loc + "srces_hor1.dat",
                                              loc + "shift_hor1.bln",   pics + "loc_ver1 1.png"};
    // The starting positions of the figures: the true ones.
    auto write_start_list = [](const work_tree& t, const location_area& a) {
        std::string text;
        for (const true_source& s : a.sources) {
            float fi, tet, h;
            decsf(s.x, s.y, 0.0f, a.fi0, a.tet0, fi, tet, h);
            append_source(text, fi, tet, s.z);
        }
        t.write(data + "srce_old.dat", text);
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        location_area a = location_area::standard();
        a.flat = true;
        write_start(t, a, 0.0f, 0.0f, 0.0f);
        write_start_list(t, a);
        relocate(t, 1);
        ASSERT_TRUE(t.is_png(pics + "loc_hor1.png"));
        const std::vector<std::string> before = t.read_all(outputs);
        // The next run would start elsewhere: its outputs would differ.
        write_start(t, a, 2.0f, -2.0f, 1.0f);
        c.damage(t);
        const run_result r = t.run("refine_sources_3d");
        if (set_append_only(t.path(data + "rays1.dat.part"), false))
            std::filesystem::remove(t.path(data + "rays1.dat.part"));  // laid as the fault
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(trimmed_lines(c.message)[0]), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" ds=") != std::string::npos, c.work_done) << r.out;
        expect_same_files(outputs, before, t.read_all(outputs));
        for (const std::string& d : {data, loc, pics, std::string("TMP_files/tmp/")})
            for (const auto& e : std::filesystem::directory_iterator(t.path(d))) {
                if (e.symlink_status().type() == std::filesystem::file_type::directory) continue;  // laid as the fault
                EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
            }
    }
}

}  // namespace
