// The heavy stages when the system refuses them memory or threads, and when
// TOMO_THREADS names no thread count: each ends with status 1 and a message
// saying so, the outputs of the earlier run stand byte for byte, and no
// temporary file is left.  The programs are run from a shell that sets the
// limit or the variable first, as a user would.  The area's centre is moved
// into every hemisphere: the stages work in the area's own frame, so the
// stops must not depend on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "inversion_area.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

const std::string major_param = "DATA/EXAMPLE1/MODEL_01/MAJOR_PARAM.DAT";
const std::string example_centre = "   30.0   40.0";

// The gridded example with the matrix of iteration 1, orientation 1 built,
// so that every heavy stage of iteration 1 finds its inputs.
const work_tree& gridded_with_matrix() {
    static work_tree* t = [] {
        auto* w = new work_tree;
        copy_gridded_example(*w);
        EXPECT_EQ(run_example_at(*w, "build_sensitivity", 1, 1).status, 0);
        return w;
    }();
    return *t;
}

// A copy of that tree with the area's centre (longitude and latitude in
// degrees, as MAJOR_PARAM.DAT gives them) put in.
void lay_out(const work_tree& t, const std::string& centre) {
    copy_tree_state(gridded_with_matrix(), t);
    t.write(major_param, replace_once(t.read(major_param), example_centre, centre));
}

// Runs an installed program of iteration 1, orientation 1 from a shell that
// first runs `setup` (a limit, a variable).
run_result run_after(const work_tree& t, const std::string& program, const std::string& setup) {
    const std::string script = "PROG/_exe_files/run_after_setup";
    t.write(script, "#!/bin/sh\n" + setup + "\nexec ./" + program + "\n");
    fs::permissions(t.path(script), fs::perms::owner_all, fs::perm_options::add);
    t.set_context("EXAMPLE1", "MODEL_01", 1, 1);
    run_result r = t.run("run_after_setup");
    fs::remove(t.path(script));
    return r;
}

// A value of TOMO_THREADS that is not a whole number from 1 to 1024 stops
// every program before it begins, the driver included, naming the variable,
// the value and the range.
TEST(ResourceStops, AThreadCountThatMeansNothingStopsTheProgram) {
    struct row {
        const char* centre;
        const char* program;
        const char* value;
    };
    const row rows[] = {
        {"   30.0   40.0", "coverage_count", "0"},
        {"  -70.6  -33.4", "build_sensitivity", "-3"},
        {"  151.2  -33.9", "solve_update", "abc"},
        {" -122.4   37.8", "refine_sources_3d", "2x"},
        {"  -70.6  -33.4", "coverage_count", "1025"},
        {"  151.2  -33.9", "seed_by_lookup", "99999999999999999999"},
        {" -122.4   37.8", "start", "8 "},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.program) + " TOMO_THREADS='" + c.value + "' centre " + c.centre);
        work_tree t;
        lay_out(t, c.centre);
        const std::map<std::string, std::string> before = output_files(t);
        const run_result r =
            run_after(t, c.program, std::string("TOMO_THREADS='") + c.value + "'; export TOMO_THREADS");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(" TOMO_THREADS=") + c.value +
                             " is not a number of threads: a whole number from 1 to 1024 is needed (unset or empty: "
                             "all cores)\n");
        EXPECT_EQ(output_files(t), before);
        EXPECT_TRUE(temporary_files(t).empty());
    }
}

// Under a limit of the address space the heavy stages run out of room for
// their threads' stacks (8 threads) or for their arrays (one thread): each
// ends with status 1 and " out of memory" as its last line, whichever
// thread met the shortfall, instead of aborting; the outputs of the
// earlier run stand and no temporary file is left.
TEST(ResourceStops, AThreadOrAnAllocationTheSystemRefusesStopsTheProgram) {
    struct row {
        const char* centre;
        const char* program;
        int threads;
        long limit_kb;  // the address-space limit (ulimit -v, KiB)
    };
    // 40 MiB hold a program and its inputs but not eight thread stacks of
    // 8 MiB each; 20 MiB do not hold the arrays of one thread.
    const row rows[] = {
        {"   30.0   40.0", "coverage_count", 8, 40000},
        {"  -70.6  -33.4", "build_sensitivity", 8, 40000},
        {"  151.2  -33.9", "solve_update", 8, 40000},
        {" -122.4   37.8", "refine_sources_3d", 8, 40000},
        {"  -70.6  -33.4", "solve_update", 1, 20000},
        {"  151.2  -33.9", "refine_sources_3d", 1, 20000},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.program) + " on " + std::to_string(c.threads) + " threads within " +
                     std::to_string(c.limit_kb) + " KiB, centre " + c.centre);
        work_tree t;
        lay_out(t, c.centre);
        const std::map<std::string, std::string> before = output_files(t);
        const run_result r = run_after(t, c.program,
                                       "ulimit -v " + std::to_string(c.limit_kb) + "; TOMO_THREADS=" +
                                           std::to_string(c.threads) + "; export TOMO_THREADS");
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(" out of memory", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
        EXPECT_EQ(output_files(t), before);
        EXPECT_TRUE(temporary_files(t).empty());
    }
}

// Unset or empty, TOMO_THREADS means every core: the same console and
// outputs as a run on one thread (outputs do not depend on the count).
TEST(ResourceStops, AnEmptyThreadCountMeansEveryCore) {
    for (const char* centre : {"   30.0   40.0", "  -70.6  -33.4"}) {
        SCOPED_TRACE(centre);
        std::vector<std::map<std::string, std::string>> outputs;
        std::vector<std::string> consoles;
        for (const char* setup :
             {"TOMO_THREADS=; export TOMO_THREADS", "unset TOMO_THREADS", "TOMO_THREADS=1; export TOMO_THREADS"}) {
            SCOPED_TRACE(setup);
            work_tree t;
            lay_out(t, centre);
            const run_result r = run_after(t, "coverage_count", setup);
            EXPECT_EQ(r.status, 0) << r.out;
            outputs.push_back(output_files(t));
            consoles.push_back(r.out);
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[2], outputs[0]);
        EXPECT_EQ(consoles[1], consoles[0]);
        EXPECT_EQ(consoles[2], consoles[0]);
    }
}

}  // namespace
