// build_sensitivity, solve_update and assemble_volume run as the driver runs
// them, on the bundled example area after the relocation of iteration 1 and
// the grid programs: the matrix the same on any thread count, the system
// solved into files that the next iteration reads, refusals that write
// nothing, and two iterations with falling residuals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "inversion/corrections.hpp"
#include "inversion/matrix_file.hpp"
#include "inversion/results.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "models/model3d.hpp"
#include "inversion_area.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

// File names are appended to this prefix directly, as in data + "numbers12.dat"; no separator is
// added anywhere in the tests below.
const std::string& data = example_data;

void copy_prepared(const work_tree& t) { copy_gridded_example(t); }

// Edits the parameter file of one work tree by text replacement. The callers pass the values
// together with the blanks and the start of the label behind them, so the text picks out one
// parameter line and must match the spacing of the file.
void edit_param(const work_tree& t, const std::string& from, const std::string& to) {
    const std::string par = "DATA/EXAMPLE1/MODEL_01/MAJOR_PARAM.DAT";
    t.write(par, replace_once(t.read(par), from, to));
}

// The default igr of -1 serves the programs that run once per iteration, refine_sources_3d and
// assemble_volume. The matrix and solver programs are called with a grid number.
run_result run_at(const work_tree& t, const char* program, int it, int igr = -1) {
    return run_example_at(t, program, it, igr);
}

TEST(BuildSensitivity, SameMatrixOnAnyThreadCountAndCountsThatMatchIt) {
    expect_same_on_any_thread_count(
        "build_sensitivity", {"TMP_files/tmp/matr12.dat", data + "numbers12.dat"},
        [](const work_tree& t) {
            copy_prepared(t);
            // Iteration 1 and grid 2 give the suffix 12 of the files compared and read here. The
            // ray counts in numray1.dat carry the iteration alone, since they are shared by the
            // grids.
            t.set_context("EXAMPLE1", "MODEL_01", 1, 2);
        },
        [](const work_tree& t, const run_result& r) {
            const matrix_counts c = read_matrix_counts(t.path(data + "numbers12.dat"));
            const ray_counts used = read_ray_counts(t.path(data + "numray1.dat"));
            record_reader rd(t.path("TMP_files/tmp/matr12.dat"));
            record scratch;
            ray_row row;
            // Counts are rebuilt from the matrix rows themselves, so the comparison below ties the
            // count file to what the matrix file really holds. A row that is not phase 1 goes to
            // the S totals.
            matrix_counts got;
            int last_event = 0;
            while (read_ray_row(rd, scratch, row)) {
                ++got.nray;
                got.nonzer += row.nuz();
                (row.ips == 1 ? got.nrp : got.nrs) += 1;
                (row.ips == 1 ? got.nonz_p : got.nonz_s) += row.nuz();
                // Rows must come in order of event, with repeats allowed since one event has many
                // rays: 3, 3, 4 passes and 3, 4, 3 fails.
                EXPECT_GE(row.event, last_event);
                last_event = row.event;
                for (float v : row.val) ASSERT_LT(v, 0.0f);  // slower where the velocity rises
            }
            EXPECT_EQ(got.nray, c.nray);
            EXPECT_EQ(got.nonzer, c.nonzer);
            EXPECT_EQ(got.nrp, c.nrp);
            EXPECT_EQ(got.nrs, c.nrs);
            EXPECT_EQ(got.nonz_s, c.nonz_s);
            EXPECT_EQ(c.nzt, 400);
            // Rays with paths of the phases that have grids: the coverage's.
            EXPECT_GE(c.nrp, rays_of(used, 1));
            EXPECT_NE(r.out.find(" Perform MATRIX calculation: \n"), std::string::npos);
        });
}

TEST(SolveUpdate, FilesOfTheSolutionAndRefusalsThatWriteNothing) {
    work_tree t;
    copy_prepared(t);
    // The solver reads the matrix and count files that this run leaves in the same tree, so the
    // order of the two runs is fixed.
    ASSERT_EQ(run_at(t, "build_sensitivity", 1, 1).status, 0);
    const run_result r = run_at(t, "solve_update", 1, 1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "nst_p= 40 nst_s= 40"));
    // 40 stations, 400 events; the anomalies one per parameter.
    EXPECT_EQ(trimmed_lines(t.read(data + "stcor_p_11.dat")).size(), 40u);
    EXPECT_EQ(trimmed_lines(t.read(data + "stcor_s_11.dat")).size(), 40u);
    EXPECT_EQ(trimmed_lines(t.read(data + "ztcor_11.dat")).size(), 400u);
    // The relocation's readers take them back, one value per station and a
    // record per event.
    run_result back = run_in(t.exe_dir(), [] {
        const std::vector<float> p = read_mean_station_corrections("EXAMPLE1", "MODEL_01", 1, 1, 40, 1);
        const std::vector<source_correction> z = read_mean_source_corrections("EXAMPLE1", "MODEL_01", 1, 1, 400);
        // The largest absolute correction is bounded on both sides: above 0 rules out a file of
        // zeros, below 1 rules out a solution that has run away.
        float big = 0.0f;
        for (float v : p) big = std::max(big, std::abs(v));
        EXPECT_GT(big, 0.0f);
        EXPECT_LT(big, 1.0f);
        EXPECT_EQ(z.size(), 400u);
    });
    EXPECT_EQ(back.status, 0) << back.out;
    const std::string obr = t.read(data + "obr11.dat");
    // Only the first number of obr11.dat is used, because stoi skips leading blanks and stops at
    // the first character after the digits. It is the P parameter count, and vel_p_11.dat must
    // have that many lines.
    const int nvel_p = std::stoi(obr);
    EXPECT_EQ(static_cast<int>(trimmed_lines(t.read(data + "vel_p_11.dat")).size()), nvel_p);

    // One way of spoiling a tree that would otherwise be solved. The iteration is part of the row
    // because one of the faults can only arise when a second iteration looks for results of the
    // first.
    struct row {
        const char* name;
        int it;
        std::function<void(const work_tree&)> spoil;
        const char* line;  // part of the stop message
    };
    const row rows[] = {
        {"count file disagrees with the matrix file", 1,
         [](const work_tree& w) {
             // The search starts at index 1 to pass the leading blank and find the end of the
             // first number. A line " 812 40" becomes " 5 40", with the other counts untouched.
             std::string s = w.read(data + "numbers11.dat");
             w.write(data + "numbers11.dat", " 5" + s.substr(s.find(' ', 1)));
         },
         "says 5"},
        {"second iteration without the first's node anomalies", 2,
         [](const work_tree& w) {
             // Iteration 2 gets copies of the first iteration's matrix and counts, so that those
             // inputs are present and the removed vel_s_11.dat is what stops the run.
             fs::copy_file(w.path(data + "numbers11.dat"), w.path(data + "numbers21.dat"));
             fs::copy_file(w.path("TMP_files/tmp/matr11.dat"), w.path("TMP_files/tmp/matr21.dat"));
             for (int ips = 1; ips <= 2; ++ips) write_3d_mod_v_absent(w.path(data + "dv_v" + std::to_string(ips) + "1.dat"));
             fs::remove(w.path(data + "vel_s_11.dat"));
         },
         "does not exist"},
        {"no LSQR iteration", 1, [](const work_tree& w) { edit_param(w, " 100         LSQR", " 0         LSQR"); },
         "INVERSION PARAMETERS in MAJOR_PARAM.DAT: iter_lsqr= 0 must be at least 1"},
        {"negative smoothing", 1, [](const work_tree& w) { edit_param(w, " 0.6 1.3     VERTICAL", " 0.6 -1.3     VERTICAL"); },
         "INVERSION PARAMETERS in MAJOR_PARAM.DAT: sm_ver_s= -1.3 must not be negative"},
        {"damping -5", 1, [](const work_tree& w) { edit_param(w, " 0.0 0.0     AMPLITUDE", " -5 0.0     AMPLITUDE"); },
         "INVERSION PARAMETERS in MAJOR_PARAM.DAT: rg_amp_p= -5 must not be negative"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree w;
        copy_prepared(w);
        // Results of the one good run above are copied into a fresh tree for each row, which saves
        // building the matrix again and keeps one row's damage out of the next.
        for (const char* f : {"TMP_files/tmp/matr11.dat"}) fs::copy_file(t.path(f), w.path(f));
        for (const char* f : {"numbers11.dat", "vel_p_11.dat", "vel_s_11.dat"}) fs::copy_file(t.path(data + f), w.path(data + f));
        c.spoil(w);
        // These three outputs were left out of the copies above, so finding one after the refusal
        // would mean that the refused run wrote it.
        const std::string outs[] = {"stcor_p_", "stcor_s_", "ztcor_"};
        const run_result rr = run_at(w, "solve_update", c.it, 1);
        EXPECT_EQ(rr.status, exit_stop) << rr.out;
        EXPECT_NE(rr.out.find(c.line), std::string::npos) << rr.out;
        for (const std::string& o : outs)
            EXPECT_FALSE(w.exists(data + o + std::to_string(c.it) + "1.dat")) << o;
        // In the rows of iteration 1 the node anomalies were copied in beforehand and their
        // presence would prove nothing; only the name for iteration 2 is new.
        if (c.it == 2) {
            EXPECT_FALSE(w.exists(data + "vel_p_21.dat"));
        }
    }
}

// Data sets whose node grids have one phase only: the other phase's files
// are neither read nor written, its station corrections are all 0, and the
// level count comes from the grid that is there.
TEST(SolveUpdate, DataSetWithOnePhase) {
    for (int only : {1, 2}) {
        SCOPED_TRACE(only == 1 ? "P only" : "S only");
        // Swaps the phase numbers: 3 - 1 = 2 and 3 - 2 = 1.
        const int other = 3 - only;
        const std::string o = std::to_string(other), n = std::to_string(only);
        work_tree t;
        copy_prepared(t);
        const ray_counts used = read_ray_counts(t.path(data + "numray1.dat"));
        // The ray count of the absent phase is set to 0, P standing first and S second, so that it
        // agrees with the grid files removed next.
        t.write(data + "numray1.dat", only == 1 ? " " + std::to_string(rays_of(used, 1)) + " 0\n"
                                                : " 0 " + std::to_string(rays_of(used, 2)) + "\n");
        for (const char* stem : {"gr", "kall_xy", "kod_xy", "obr", "levinfo", "link_hor", "link_ver"})
            fs::remove(t.path(data + stem + o + "1.dat"));
        run_result r = run_at(t, "build_sensitivity", 1, 1);
        ASSERT_EQ(r.status, 0) << r.out;
        const matrix_counts c = read_matrix_counts(t.path(data + "numbers11.dat"));
        EXPECT_EQ(other == 1 ? c.nrp : c.nrs, 0);
        EXPECT_EQ(other == 1 ? c.np1 : c.np2, 0);
        EXPECT_GT(only == 1 ? c.nrp : c.nrs, 0);
        r = run_at(t, "solve_update", 1, 1);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, only == 1 ? "nst_p= 40 nst_s= 0" : "nst_p= 0 nst_s= 40"));
        const std::string vel_other = data + (other == 1 ? "vel_p_11.dat" : "vel_s_11.dat");
        EXPECT_FALSE(t.exists(vel_other));
        EXPECT_TRUE(t.exists(data + (only == 1 ? "vel_p_11.dat" : "vel_s_11.dat")));
        // The phases differ here: without S no S correction file appears, while without P the P
        // file is still written, with a 0 for each of the 40 stations.
        if (only == 1) {
            EXPECT_FALSE(t.exists(data + "stcor_s_11.dat"));  // no S station corrections at all
        } else {
            for (const std::string& l : trimmed_lines(t.read(data + "stcor_p_11.dat"))) EXPECT_EQ(l, "0");
            EXPECT_EQ(trimmed_lines(t.read(data + "stcor_p_11.dat")).size(), 40u);
        }
        EXPECT_EQ(trimmed_lines(t.read(data + "ztcor_11.dat")).size(), 400u);
    }
}

// Two iterations in the driver's order: the mean absolute residual falls,
// the model of each iteration reads back in the next, and the corrections
// are read by the relocation of iteration 2.
TEST(AssembleVolume, TwoIterationsOfTheExampleArea) {
    // One tree serves both iterations and is prepared once, so iteration 2 works on what iteration
    // 1 wrote.
    work_tree t;
    copy_prepared(t);
    float avres0[2] = {0, 0};
    for (int it = 1; it <= 2; ++it) {
        SCOPED_TRACE(it);
        // The prepared tree already holds the relocation of iteration 1. For iteration 2 it has to
        // run before the matrix is built, because the rays and residuals come from it.
        if (it == 2) {
            run_result r = run_at(t, "refine_sources_3d", 2);
            ASSERT_EQ(r.status, 0) << r.out;
        }
        // All four grids are built and solved before assemble_volume combines them into the model
        // of this iteration.
        for (int igr = 1; igr <= 4; ++igr) {
            for (const char* p : {"build_sensitivity", "solve_update"}) {
                run_result r = run_at(t, p, it, igr);
                ASSERT_EQ(r.status, 0) << p << "\n" << r.out;
                if (igr == 1 && std::string(p) == "solve_update") {
                    // The value is taken from grid 1 in both iterations, so like is compared with
                    // like. The label has 7 characters, hence k + 7; the assertion must come
                    // first, as npos + 7 would wrap round to 6 and parse unrelated text.
                    const size_t k = r.out.find("avres0=");
                    ASSERT_NE(k, std::string::npos);
                    avres0[it - 1] = std::stof(r.out.substr(k + 7));
                }
            }
        }
        run_result r = run_at(t, "assemble_volume", it);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(t.exists("TMP_files/tmp/dv_v1" + std::to_string(it) + ".dat"));
        EXPECT_TRUE(t.exists("TMP_files/tmp/dv_121" + std::to_string(it) + ".grd"));
        // The model loaded in this call is examined after it returns, so run_in has to work in the
        // test's own process. The reset before reading drops any model left in the global mod_3d.
        run_result load = run_in(t.exe_dir(), [it] {
            reset_mod_3d();
            read_3d_mod_v("EXAMPLE1", "MODEL_01", it);
        });
        EXPECT_EQ(load.status, 0) << load.out;
        EXPECT_EQ(mod_3d.nxx, 41);
        EXPECT_EQ(mod_3d.nzz, 21);
        float peak = 0.0f;
        for (float v : mod_3d.dv) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.1f);  // the anomalies of the generator show
        EXPECT_LT(peak, 1.0f);
        // Clears the global again, so that neither the next iteration nor a later test starts with
        // this model.
        reset_mod_3d();
    }
    EXPECT_GT(avres0[0], 0.0f);
    // The fall must be to less than half: from 0.20, a second value of 0.09 passes and 0.11 fails.
    // The check above makes sure that the first value was really read and is not the initial 0.
    EXPECT_LT(avres0[1], 0.5f * avres0[0]);
}

}  // namespace
