#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

constexpr float mean_tol = 1e-5f;  // s and %: single-precision sums of a few residuals

const std::string report = "PICS/AREA_ONE/MODEL_01/info_resid.dat";
const std::string listing = "PICS/AREA_ONE/MODEL_01/final_resid.dat";

struct fx_pick {
    int ips;
    float dt;  // residual (s): observed 10 + dt, computed 10
};
struct fx_event {
    float x, y, z;
    std::vector<fx_pick> picks;
    float xt = 0, yt = 0, zt = 0;  // true position, written with key_true1 = 1
};

void write_rays(const work_tree& t, const result_area& a, int it, const std::vector<fx_event>& evs) {
    std::string text;
    for (const fx_event& e : evs) {
        if (a.key_true1 == 1) append_true_position(text, e.xt, e.yt, e.zt);
        append_event_header(text, e.x, e.y, e.z, static_cast<int>(e.picks.size()), event_date{});
        int ist = 0;
        for (const fx_pick& p : e.picks) append_ray_pick(text, p.ips, ++ist, 10.0f + p.dt, 10.0f);
    }
    t.write(a.data_rel() + "rays" + std::to_string(it) + ".dat", text);
}

// A work tree with the parameter file and the model's picture folder.
void lay_out(const work_tree& t, const result_area& a, int niter) {
    a.lay_out(t);
    t.write("PICS/AREA_ONE/MODEL_01/IT1/.made_by_the_drawings", "");
    t.set_context(a.ar, a.md, niter);
}

// The value after `key` on the trimmed line that begins with `head`.
float value_after(const std::string& text, const std::string& head, const std::string& key) {
    for (const std::string& l : trimmed_lines(text))
        if (l.rfind(head, 0) == 0) {
            const size_t p = l.find(key);
            if (p == std::string::npos) break;
            return std::stof(l.substr(p + key.size()));
        }
    ADD_FAILURE() << "no line " << head << " with " << key << " in\n" << text;
    return -12345.0f;
}

}  // namespace

// Three iterations: exact means and reductions, the first iteration's skip
// list applied by position in later iterations, a large residual at a new
// position counted, the listing of the last iteration.
TEST(MisfitReport, MeansReductionsAndTheSkipList) {
    work_tree t;
    result_area a;
    lay_out(t, a, 3);
    write_rays(t, a, 1, {{1, 2, 3, {{1, 1.0f}, {1, -1.0f}, {1, 2.0f}, {2, 0.5f}, {2, -0.5f}}},
                         {4, 5, 6, {{1, 1000.001f}, {2, 1.0f}, {1, 1000.0f}}}});
    write_rays(t, a, 2, {{1, 2, 3, {{1, 0.5f}, {1, -0.5f}, {1, 1.0f}, {2, 0.25f}, {2, -0.25f}}},
                         {4, 5, 6, {{1, 0.1f}, {2, 0.5f}, {1, 500.0f}}}});
    write_rays(t, a, 3, {{1, 2, 3, {{1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {2, 0.0f}, {2, 0.0f}}},
                         {4, 5, 6, {{1, 5000.0f}, {2, 0.0f}}},
                         {7, 8, 9, {{1, 3000.0f}}}});
    const run_result r = t.run("misfit_report");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "ar=AREA_ONE md=MODEL_01 niter= 3")) << r.out;
    EXPECT_TRUE(has_line(r.out, "nbad= 1")) << r.out;
    const std::string rep = t.read(report);
    struct row {
        int it;
        float dtot_p, red_p, dtot_s, red_s;
    };
    // Iteration 1: P {1, 1, 2, 1000} (1000.001 skipped), S {0.5, 0.5, 1}.
    // Iteration 2: P {0.5, 0.5, 1, 500} (ray 1 of event 2 skipped), S {0.25, 0.25, 0.5}.
    // Iteration 3: P {0, 0, 0, 3000} (a new position), S {0, 0, 0}.
    const row rows[] = {
        {1, 1004.0f / 4.0f, 0.0f, 2.0f / 3.0f, 0.0f},
        {2, 502.0f / 4.0f, 50.0f, 1.0f / 3.0f, 50.0f},
        {3, 750.0f, -198.80478f, 0.0f, 100.0f},
    };
    for (row c : rows) {
        SCOPED_TRACE(c.it);
        const std::string head = "iter= " + std::to_string(c.it);
        EXPECT_NEAR(value_after(rep, head + " dtot_p=", "dtot_p="), c.dtot_p, mean_tol * c.dtot_p + mean_tol);
        EXPECT_NEAR(value_after(rep, head + " dtot_p=", "red="), c.red_p, 1e-3f);
        EXPECT_NEAR(value_after(rep, head + " dtot_s=", "dtot_s="), c.dtot_s, mean_tol);
        EXPECT_NEAR(value_after(rep, head + " dtot_s=", "red="), c.red_s, 1e-3f);
    }
    EXPECT_EQ(trimmed_lines(rep).back(), "nsrces= 3 nray_p= 4 nray_s= 3");
    EXPECT_EQ(trimmed_lines(rep)[2], std::string(51, '_'));
    EXPECT_EQ(rep.find("Source mislocation"), std::string::npos);
    // The listing holds iteration 3, every ray included.
    const std::vector<std::string> lst = trimmed_lines(t.read(listing));
    ASSERT_EQ(lst.size(), 7u + 4u + 3u);
    EXPECT_EQ(lst[0], "1 1 2 3 5");
    EXPECT_EQ(lst[7], "2 4 5 6 2");
    EXPECT_EQ(lst[8], "1   1 5000.000");  // skipped, still listed; a residual filling its columns set off
    EXPECT_EQ(lst[10], "dcur_p= 0 dcur_s= 0");
    EXPECT_EQ(lst.back(), "dcur_p= 3000 dcur_s= 0");
}

// key_true1 = 1: the true-position lines are read and the mean mislocation
// reported; a residual of exactly 1000 s is counted; a phase without counted
// rays has mean 0 and reduction 0.
TEST(MisfitReport, TruePositionsAndEmptyPhases) {
    work_tree t;
    result_area a;
    a.key_true1 = 1;
    lay_out(t, a, 1);
    fx_event e1{3, 4, 0, {{1, 1000.0f}}};
    fx_event e2{1, 1, 1, {{1, -2.0f}}};
    e2.xt = 1, e2.yt = 1, e2.zt = 1;
    write_rays(t, a, 1, {e1, e2});
    const run_result r = t.run("misfit_report");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string rep = t.read(report);
    EXPECT_TRUE(has_line(rep, "Source mislocation: 2.5")) << rep;  // (5 + 0) / 2
    EXPECT_TRUE(has_line(r.out, "Source mislocation: 2.5")) << r.out;
    EXPECT_TRUE(has_line(rep, "iter= 1 dtot_p= 501 red= 0")) << rep;
    EXPECT_TRUE(has_line(rep, "iter= 1 dtot_s= 0 red= 0")) << rep;
    EXPECT_TRUE(has_line(rep, "nsrces= 2 nray_p= 2 nray_s= 0")) << rep;
}

// Refusals: a missing event ray file of any iteration stops before anything
// is written; a missing picture folder stops at the report.
TEST(MisfitReport, Refusals) {
    struct row {
        const char* name;
        bool pics;
        std::string message;
    };
    const row rows[] = {
        {"iteration 2 missing", true,
         "refused value in file ../../model.dat, line 3: iteration 2: file ../../DATA/AREA_ONE/MODEL_01/data/rays2.dat "
         "does not exist: iteration 2 of AREA_ONE MODEL_01 has not been run (misfit_report reads it)"},
        {"no picture folder", false, "cannot create file ../../PICS/AREA_ONE/MODEL_01/info_resid.dat: No such file or directory"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        if (c.pics) {
            lay_out(t, a, 2);
        } else {
            a.lay_out(t);
            t.set_context(a.ar, a.md, 1);
        }
        write_rays(t, a, 1, {{1, 2, 3, {{1, 1.0f}}}});
        const run_result r = t.run("misfit_report");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
        EXPECT_FALSE(t.exists(report));
        EXPECT_FALSE(t.exists(a.data_rel() + "rays2.dat"));
    }
}

// Record 3 of model.dat is the number of iterations done: 0 (no iteration to
// report) and one beyond the iterations the data set has run are refused
// with the file and the line, and the report and listing of the last run
// stay byte for byte.
TEST(MisfitReport, IterationsItCannotUseLeaveTheLastReport) {
    struct row {
        const char* name;
        int it;
        std::string message;
    };
    const row rows[] = {
        {"iteration 0", 0,
         "refused value in file ../../model.dat, line 3: iteration 0: misfit_report needs an iteration of 1 to 9 "
         "(0 is the preliminary location)"},
        {"iteration 3 of 2 run", 3,
         "refused value in file ../../model.dat, line 3: iteration 3: file ../../DATA/AREA_ONE/MODEL_01/data/rays3.dat "
         "does not exist: iteration 3 of AREA_ONE MODEL_01 has not been run (misfit_report reads it)"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        lay_out(t, a, 2);
        write_rays(t, a, 1, {{1, 2, 3, {{1, 1.0f}, {2, 0.5f}}}});
        write_rays(t, a, 2, {{1, 2, 3, {{1, 0.5f}, {2, 0.25f}}}});
        ASSERT_EQ(t.run("misfit_report").status, 0);
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count(report) && before.count(listing));
        t.set_context(a.ar, a.md, c.it, 4);  // as the driver leaves it, with an orientation
        const run_result r = t.run("misfit_report");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
        EXPECT_EQ(output_files(t), before);
    }
}

// The report and the listing are committed together: a run that cannot write
// or put one of them in place leaves both of the last run as they were.
TEST(MisfitReport, AStoppedRunLeavesTheLastReportAndListingWhole) {
    struct row {
        const char* name;
        std::string folder_at;  // a folder laid where the run writes a file
        std::string message;
    };
    const row rows[] = {
        {"the listing cannot be written", listing + ".part",
         "cannot create file ../../PICS/AREA_ONE/MODEL_01/final_resid.dat: Is a directory"},
        {"the listing's name is taken by a folder", listing,
         "cannot write file ../../PICS/AREA_ONE/MODEL_01/final_resid.dat: Is a directory"},
        {"the report's name is taken by a folder", report,
         "cannot write file ../../PICS/AREA_ONE/MODEL_01/info_resid.dat: Is a directory"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        lay_out(t, a, 1);
        write_rays(t, a, 1, {{1, 2, 3, {{1, 1.0f}, {2, 0.5f}}}});
        ASSERT_EQ(t.run("misfit_report").status, 0);
        std::vector<std::string> kept;
        for (const std::string& f : {report, listing})
            if (f != c.folder_at) kept.push_back(f);
        const std::vector<std::string> before = t.read_all(kept);
        // The next run's residuals differ: both of its files would.
        write_rays(t, a, 1, {{1, 2, 3, {{1, -2.0f}, {2, 0.25f}}}});
        std::remove(t.path(c.folder_at).c_str());
        std::filesystem::create_directories(t.path(c.folder_at));
        const run_result r = t.run("misfit_report");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
        expect_same_files(kept, before, t.read_all(kept));
        EXPECT_FALSE(t.exists(report + ".part"));
    }
}

