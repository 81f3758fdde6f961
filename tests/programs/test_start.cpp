// The chain driver, run as a user runs it, with stand-in chain programs: each
// stand-in appends its name and the records of the run-context file to
// ../../chain.log, and ends with the status found in
// ../../status_<program>_<area> when that file exists.
#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "unwritable.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

const char* const chain_programs[] = {
    "draw_test_slices", "draw_test_profiles", "make_test_times",   "ray_sweep_1d",   "seed_by_lookup",
    "seed_by_chords",   "refine_sources_3d",  "coverage_count",    "place_nodes",    "join_nodes",
    "build_sensitivity", "solve_update",      "assemble_volume",   "draw_depth_slices", "draw_profiles",
    "misfit_report"};

const char* const stand_in_script =
    "#!/bin/sh\n"
    "name=${0##*/}\n"
    "{ printf '%s' \"$name\"\n"
    "  while IFS= read -r l || [ -n \"$l\" ]; do printf ' %s' \"$l\"; done < ../../model.dat\n"
    "  echo; } >> ../../chain.log\n"
    "read ar < ../../model.dat\n"
    "if [ -f \"../../status_${name}_$ar\" ]; then read st < \"../../status_${name}_$ar\"; exit $st; fi\n"
    "exit 0\n";

// Settings of one data set's parameter file that the driver looks at.
struct settings {
    // The tests fill this struct by position, in the order syn, table, ft_xy, nornt: settings{1,
    // 2, 1, 0} is real data, straight rays, first coordinate key, no orientation. Reordering the
    // fields would silently change every such row.
    int syn = 1;       // key_1real_2syn
    int table = 1;     // key_1table_2straight
    int ft_xy = 1;     // key_ft1_xy2
    // Number of grid orientations. The driver repeats its orientation stages for 1 to nornt, and 0
    // is a legal value that leaves those stages out.
    int nornt = 3;
};

// Builds the text by replacing exact pieces of the template, blanks included, so a change of
// spacing or wording in the template must be followed in the search strings here.
std::string parameter_file(const settings& s) {
    std::string t = slurp(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT");
    t = replace_once(t, " 1        KEY 1: REAL", " " + std::to_string(s.syn) + "        KEY 1: REAL");
    t = replace_once(t, " 1        1: table", " " + std::to_string(s.table) + "        1: table");
    // The template line is put back unchanged and the coordinate key is inserted as a new line
    // directly after it.
    t = replace_once(t, " 1        1: Velocity, 2: Slowness inversion\n",
                 " 1        1: Velocity, 2: Slowness inversion\n " + std::to_string(s.ft_xy) + "  key_ft1_xy2\n");
    // One angle for each orientation, 20 degrees apart: nornt 3 gives " 0 20 40". With nornt 0 the
    // string stays empty and the orientation line holds its label alone.
    std::string angles;
    for (int g = 0; g < s.nornt; ++g) angles += " " + std::to_string(20 * g);
    // The count and the angle list are replaced in one step so that they cannot disagree.
    t = replace_once(t, " 4               number of grids\n 0 22 45 67      orientations",
                 " " + std::to_string(s.nornt) + "   number of grids\n" + angles + "  orientations");
    // The SYNTHETIC section is appended for synthetic data alone; a real data set has no such
    // section from here.
    if (s.syn == 2) t += "SYNTHETIC\ninidata \n 0\n 1\n skip\n 0.1 0.2\n 10\n 2.5\n";
    return t;
}

struct chain_tree : work_tree {
    chain_tree() {
        for (const char* p : chain_programs) {
            std::string path = exe_dir() + "/" + p;
            fs::remove(path);
            write("PROG/_exe_files/" + std::string(p), stand_in_script);
            chmod(path.c_str(), 0755);
        }
    }
    // Writes the three input files of one model folder. ref_syn.dat is written for real data too,
    // which lets a test show that the driver leaves it uncopied in that case.
    void data_set(const std::string& ar, const std::string& md, const settings& s) const {
        const std::string dir = "DATA/" + ar + "/" + md + "/";
        write(dir + "MAJOR_PARAM.DAT", parameter_file(s));
        // The two reference models differ in their values, so comparing a copy with its source
        // also tells which of the two was copied.
        write(dir + "ref_start.dat", "  0.0 5.80 3.35\n 20.0 6.40 3.70\n 40.0 8.00 4.50\n");
        write(dir + "ref_syn.dat", "  0.0 5.90 3.40\n 50.0 8.10 4.60\n");
    }
    void run_list(const std::string& records) const { write("all_areas.dat", "one\ntwo\nthree\nfour\n" + records); }
    // The work tree keeps TMP_files itself: the captured console goes there.
    void remove_scratch_folders() const {
        // Once these are gone, a folder found after the run must have been made by the driver.
        // remove_all accepts names that do not exist.
        for (const char* d : {"tmp", "hor", "rays", "1D_mod", "vert"}) fs::remove_all(path(std::string("TMP_files/") + d));
    }
    // Returns one string for each program run, in the order of the runs. The file is appended to,
    // so after two runs in one tree it holds the lines of both.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        std::istringstream is(exists("chain.log") ? read("chain.log") : "");
        for (std::string l; std::getline(is, l);) out.push_back(l);
        return out;
    }
};

// Counts lines that begin with the prefix; a match further inside a line does not count. A prefix
// also matches longer words, so callers add a blank or the area name where a name must end.
int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

const std::string banner = "_________________________________________________________";

// Follows one real data set through the whole chain and compares the complete log, so an extra,
// missing or misplaced program run fails the test.
TEST(Start, TwoIterationsThreeOrientations) {
    chain_tree t;
    t.data_set("AREA_ONE", "MODEL_01", settings{});
    t.run_list("AREA_ONE MODEL_01 2\n");
    t.remove_scratch_folders();
    run_result r = t.run("start");
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string c = "AREA_ONE MODEL_01";
    // The number of records after the name shows how far the run context had grown: area and model
    // before the iterations, then the iteration number, then the orientation number as well.
    std::vector<std::string> want = {"ray_sweep_1d " + c, "seed_by_lookup " + c, "refine_sources_3d " + c + " 1"};
    // In the first iteration each orientation runs all five programs before the next orientation
    // begins, giving 15 lines here.
    for (int g = 1; g <= 3; ++g)
        for (const char* p : {"coverage_count", "place_nodes", "join_nodes", "build_sensitivity", "solve_update"})
            want.push_back(std::string(p) + " " + c + " 1 " + std::to_string(g));
    // These run once per iteration, after the orientation loop, and still see its last number: "1
    // 3" means iteration 1 with the context left at orientation 3.
    for (const char* p : {"assemble_volume", "draw_depth_slices", "draw_profiles"})
        want.push_back(std::string(p) + " " + c + " 1 3");
    // The orientation record is gone again: the context is cut back to three records when a new
    // iteration starts, so no stale 3 follows the 2.
    want.push_back("refine_sources_3d " + c + " 2");
    // Later iterations keep the grids of the first one: coverage_count, place_nodes and join_nodes
    // do not run again.
    for (int g = 1; g <= 3; ++g)
        for (const char* p : {"build_sensitivity", "solve_update"})
            want.push_back(std::string(p) + " " + c + " 2 " + std::to_string(g));
    // misfit_report comes once, after the last iteration, and not after the first.
    for (const char* p : {"assemble_volume", "draw_depth_slices", "draw_profiles", "misfit_report"})
        want.push_back(std::string(p) + " " + c + " 2 3");
    EXPECT_EQ(t.log(), want);
    EXPECT_EQ(t.read("model.dat"), "AREA_ONE\nMODEL_01\n2\n3\n");  // the state the driver leaves

    std::vector<std::string> lines = trimmed_lines(r.out);
    EXPECT_EQ(count_prefix(lines, "coverage_count"), 0);
    // Three orientations in the first iteration alone give 3 runs; programs that run in both
    // iterations give 3 * 2 = 6.
    EXPECT_EQ(count_prefix(t.log(), "coverage_count"), 3);
    EXPECT_EQ(count_prefix(t.log(), "join_nodes"), 3);
    EXPECT_EQ(count_prefix(t.log(), "build_sensitivity"), 6);
    EXPECT_EQ(count_prefix(t.log(), "solve_update"), 6);
    // Stages: 2 preliminary, per iteration one location, the orientation
    // stages (4 in the first iteration, 2 later), 3 after the orientations;
    // then the report.
    EXPECT_EQ(count_prefix(lines, banner), 2 + (1 + 3 * 4 + 3) + (1 + 3 * 2 + 3) + 1);
    EXPECT_TRUE(has_line(r.out, "n_ar= 1")) << r.out;
    EXPECT_TRUE(has_line(r.out, "DATASET:AREA_ONE MODEL:MODEL_01")) << r.out;
    EXPECT_TRUE(has_line(r.out, "key_ft1_xy2= 1")) << r.out;
    // Titles stand exactly, trailing blanks included, each after a banner.
    for (const char* title : {"COMPUTING THE REFERENCE TABLE WITH THE UPDATED 1D MODEL",
                              "LOCALIZATION OF SOURCES USING THE 1D REFERENCE TABLE",
                              "LOCATE THE SOURCES USING THE 3D RAY TRACING ", "COMPUTE THE RAY DENSITY ",
                              "DEFINE THE PARAMETERIZATION GRID ", "COMPUTE THE 1ST DERIVATIVE MATRIX (VP-VS SCHEME) ",
                              "PERFORM THE INVERSION (VP-VS SCHEME) ",
                              "COMPUTE THE VELOCITY FIELS IN 3D REGILAR GRID (VP-VS SCHEME) ",
                              "VISUALIZE THE RESULT IN HORIZONTAL SECTIONS (VP-VS SCHEME) ",
                              "VISUALIZE THE RESULT IN VERTICAL SECTIONS (VP-VS SCHEME) ",
                              "CREATING THE REPORT ABOUT THE VARIANCE REDUCTION "}) {
        SCOPED_TRACE(title);
        auto it = std::find(lines.begin(), lines.end(), title);
        // This must be a fatal check: with a title missing, the iterator would be the end of the
        // list, and the line before it is merely the last console line.
        ASSERT_NE(it, lines.end());
        EXPECT_EQ(*(it - 1), banner);
    }
    for (const char* d : {"tmp", "hor", "rays", "1D_mod", "vert"}) EXPECT_TRUE(t.exists(std::string("TMP_files/") + d)) << d;
    EXPECT_EQ(t.read("DATA/AREA_ONE/MODEL_01/data/refmod.dat"), t.read("DATA/AREA_ONE/MODEL_01/ref_start.dat"));
    EXPECT_FALSE(t.exists("DATA/AREA_ONE/MODEL_01/data/ref_syn.dat"));  // real data
}

// Runs the driver once per row, each in a new tree, to show which programs a setting switches on
// or off. A row states only what matters for its setting, not the full log.
TEST(Start, ModesAndCounts) {
    const std::string c = "AREA_ONE MODEL_01";
    struct row {
        const char* name;
        settings s;
        int niter;
        // Compared with the beginning of the log only; further lines may follow, so an empty list
        // here does not by itself claim that nothing ran.
        std::vector<std::string> first;  // the first log lines
        std::vector<std::string> absent;  // programs that must not run
        std::vector<std::string> says;   // console lines (trimmed)
        // nullptr leaves the context unchecked for that row.
        const char* context;             // model.dat after the run
    };
    // With nornt 0 the context never gets a fourth record, so assemble_volume logs "1" and not "1
    // 0". In the last row make_test_times is absent because of the stations in km, while
    // seed_by_chords is absent because there are 0 iterations; the two drawings of the synthetic
    // model run in spite of that.
    const row rows[] = {
        {"0 iterations: parameter file, context, data folder and copy only", settings{}, 0, {},
         {"ray_sweep_1d", "refine_sources_3d", "misfit_report"}, {"DATASET:AREA_ONE MODEL:MODEL_01"},
         "AREA_ONE\nMODEL_01\n"},
        {"nornt 0: no orientation stage, 3 records for assemble_volume", settings{1, 1, 1, 0}, 1,
         {"ray_sweep_1d " + c, "seed_by_lookup " + c, "refine_sources_3d " + c + " 1", "assemble_volume " + c + " 1",
          "draw_depth_slices " + c + " 1", "draw_profiles " + c + " 1", "misfit_report " + c + " 1"},
         {"coverage_count", "build_sensitivity", "solve_update"}, {}, "AREA_ONE\nMODEL_01\n1\n"},
        {"straight-ray location", settings{1, 2, 1, 1}, 1, {"seed_by_chords " + c, "refine_sources_3d " + c + " 1"},
         {"ray_sweep_1d", "seed_by_lookup"}, {"PRELIMINARY LOCALIZATION OF SOURCES USING STRAIGHT RAYS"}, nullptr},
        {"table location", settings{1, 1, 1, 1}, 1, {"ray_sweep_1d " + c, "seed_by_lookup " + c},
         {"seed_by_chords"},
         {"COMPUTING THE REFERENCE TABLE WITH THE UPDATED 1D MODEL",
          "LOCALIZATION OF SOURCES USING THE 1D REFERENCE TABLE"},
         nullptr},
        {"synthetic, geographic stations", settings{2, 1, 1, 1}, 1,
         {"draw_test_slices " + c, "draw_test_profiles " + c, "make_test_times " + c, "ray_sweep_1d " + c},
         {}, {"COMPUTE SYNTHETIC TRAVEL TIMES", "key_ft1_xy2= 1"}, nullptr},
        {"synthetic, stations in km: no synthetic times, the stage still announced", settings{2, 2, 2, 1}, 0,
         {"draw_test_slices " + c, "draw_test_profiles " + c}, {"make_test_times", "seed_by_chords"},
         {"COMPUTE SYNTHETIC TRAVEL TIMES", "key_ft1_xy2= 2",
          "VISUALIZATION OF THE SYNTHETIC MODEL IN HORIZONTAL SECTIONS",
          "VISUALIZATION OF THE SYNTHETIC MODEL IN VERTICAL SECTIONS"},
         "AREA_ONE\nMODEL_01\n"},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", w.s);
        t.run_list("AREA_ONE MODEL_01 " + std::to_string(w.niter) + "\n");
        run_result r = t.run("start");
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> log = t.log();
        // Guards the next line, where a log shorter than the expected beginning would put the end
        // of the range past the end of the vector.
        ASSERT_GE(log.size(), w.first.size());
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(w.first.size())), w.first);
        // Here the comparison above is of two empty lists and proves nothing, so the empty log is
        // checked by itself. Synthetic data is left out because its preliminary stages run even
        // with 0 iterations.
        if (w.niter == 0 && w.s.syn == 1) {
            EXPECT_TRUE(log.empty());
        }
        // The added blank ends the program name, so that a longer name with the same beginning is
        // not counted.
        for (const std::string& p : w.absent) EXPECT_EQ(count_prefix(log, p + " "), 0) << p;
        for (const std::string& l : w.says) EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
        if (w.context) {
            EXPECT_EQ(t.read("model.dat"), w.context);
        }
        // The data folder and the model copy are made even when no iteration follows.
        EXPECT_TRUE(t.exists("DATA/AREA_ONE/MODEL_01/data"));
        EXPECT_EQ(t.read("DATA/AREA_ONE/MODEL_01/data/refmod.dat"), t.read("DATA/AREA_ONE/MODEL_01/ref_start.dat"));
        if (w.s.syn == 2) {
            EXPECT_EQ(t.read("DATA/AREA_ONE/MODEL_01/data/ref_syn.dat"), t.read("DATA/AREA_ONE/MODEL_01/ref_syn.dat"));
        }
    }
}

// Covers the bounds of the run list: no data set at all, more than the ten that the driver takes,
// and records with unusual ends.
TEST(Start, RunListLengths) {
    {
        SCOPED_TRACE("four records only");
        chain_tree t;
        t.run_list("");
        run_result r = t.run("start");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "n_ar= 0")) << r.out;
        EXPECT_TRUE(t.log().empty());
        // The context file is written for a data set, so an empty list leaves none behind, and
        // still ends with status 0.
        EXPECT_FALSE(t.exists("model.dat"));
    }
    {
        SCOPED_TRACE("twelve data sets, ten run");
        chain_tree t;
        std::string records;
        for (int k = 1; k <= 12; ++k) {
            // The zero keeps each model name 8 characters long. In "AREA_ONE MODEL_01 1" the
            // iteration digit then stands in column 19, where the driver reads it.
            std::string md = "MODEL_" + std::string(k < 10 ? "0" : "") + std::to_string(k);
            // Models 11 and 12 are listed but get no input files; the run has to end well without
            // them.
            if (k <= 10) t.data_set("AREA_ONE", md, settings{1, 2, 1, 0});
            records += "AREA_ONE " + md + " 1\n";
        }
        t.run_list(records);
        run_result r = t.run("start");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "n_ar= 10")) << r.out;
        EXPECT_EQ(count_prefix(trimmed_lines(r.out), "DATASET:"), 10);
        EXPECT_EQ(count_prefix(t.log(), "misfit_report"), 10);
        // The last line belongs to the tenth data set, which shows that the records were taken in
        // order and that nothing ran after them.
        EXPECT_EQ(t.log().back(), "misfit_report AREA_ONE MODEL_10 1");
    }
    {
        SCOPED_TRACE("CRLF, short record and text after column 19");
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", settings{1, 2, 1, 0});
        t.data_set("AREA_ONE", "MODEL_02", settings{1, 2, 1, 0});
        // The first record has text after its iteration digit, which is ignored. The second ends
        // before column 19, which counts as 0 iterations.
        t.write("all_areas.dat", "a\r\nb\r\nc\r\nd\r\nAREA_ONE MODEL_01 1 comment\r\nAREA_ONE MODEL_02\r\n");
        run_result r = t.run("start");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_prefix(t.log(), "refine_sources_3d AREA_ONE MODEL_01 1"), 1);
        EXPECT_EQ(count_prefix(t.log(), "seed_by_chords AREA_ONE MODEL_02"), 0);  // 0 iterations
        // The second model name is directly followed by a carriage return; had it been kept as
        // part of the name, the copy would not be in this folder.
        EXPECT_TRUE(t.exists("DATA/AREA_ONE/MODEL_02/data/refmod.dat"));
    }
}

// Checks that a data set which stops does not take the next one with it, and that the driver still
// ends with status 1 to report it.
TEST(Start, StoppedDataSetsAndTheNextOne) {
    struct row {
        const char* name;
        std::function<void(chain_tree&)> spoil;  // spoils the first data set
        std::vector<std::string> says;            // parts of the output
        // The failing program counts too, since it logs itself before it ends: ray_sweep_1d,
        // seed_by_lookup and refine_sources_3d give 3. A data set refused at its start gives 0.
        int first_runs;                           // log lines of the first data set
    };
    const row rows[] = {
        {"a child ends with status 3",
         [](chain_tree& t) { t.write("status_refine_sources_3d_AREA_ONE", "3\n"); },
         {"DATASET:AREA_ONE MODEL:MODEL_01 stopped: stage \"LOCATE THE SOURCES USING THE 3D RAY TRACING\": "
          "refine_sources_3d ended with status 3"},
         3},
        {"the parameter file is refused",
         [](chain_tree& t) {
             // One changed letter hides the section heading, so the reader cannot find the
             // section.
             t.write("DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT",
                     replace_once(parameter_file(settings{}), "GRID PARAMETERS :", "GRIT PARAMETERS :"));
         },
         {"cannot find GRID PARAMETERS in MAJOR_PARAM.DAT!!!", "stopped: its parameter file"}, 0},
        // Steps that no drawing can use stop the data set at its start,
        // before any iteration.
        {"a map step of -0",
         [](chain_tree& t) {
             // A step of -0 equals zero in a comparison, so it must be refused like 0; the message
             // keeps the sign as it was written.
             t.write("DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT",
                     replace_once(parameter_file(settings{}), " -1.5  1.5  0.06 -0.8", " -1.5  1.5  -0 -0.8"));
         },
         {"refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT, line 99: HORIZONTAL: dfmap= -0 must be "
          "positive",
          "stopped: its parameter file"},
         0},
        {"a section step of 0",
         [](chain_tree& t) {
             t.write("DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT",
                     replace_once(parameter_file(settings{}), " 1.0      Step along", " 0        Step along"));
         },
         {"refused value in file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT, line 108: VERTICAL: dxsec= 0 must be "
          "positive",
          "stopped: its parameter file"},
         0},
        {"the starting reference model is missing",
         [](chain_tree& t) { fs::remove(t.path("DATA/AREA_ONE/MODEL_01/ref_start.dat")); },
         {"reference model ../../DATA/AREA_ONE/MODEL_01/ref_start.dat does not exist",
          "stopped: its reference model ../../DATA/AREA_ONE/MODEL_01/ref_start.dat was refused"},
         0},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", settings{1, 1, 1, 1});
        t.data_set("AREA_TWO", "MODEL_01", settings{1, 1, 1, 1});
        t.run_list("AREA_ONE MODEL_01 1\nAREA_TWO MODEL_01 1\n");
        w.spoil(t);
        run_result r = t.run("start");
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& s : w.says) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        EXPECT_NE(r.out.find("data sets stopped: 1 of 2"), std::string::npos) << r.out;
        std::vector<std::string> log = t.log();
        // These are the programs that come before the orientation stages, up to and including the
        // one that fails in the first row.
        EXPECT_EQ(count_prefix(log, "ray_sweep_1d AREA_ONE") + count_prefix(log, "seed_by_lookup AREA_ONE") +
                      count_prefix(log, "refine_sources_3d AREA_ONE"),
                  w.first_runs);
        // The report is the last program of the chain, so its absence shows that the first data
        // set did not go on after the stop.
        EXPECT_EQ(count_prefix(log, "misfit_report AREA_ONE"), 0);
        EXPECT_EQ(count_prefix(log, "misfit_report AREA_TWO MODEL_01 1 1"), 1);  // the next data set ran whole
    }
}

// A data set that the driver itself refuses (its parameter file or a
// reference model it would copy) is refused before the driver writes
// anything for it: after a complete earlier run every file stands byte for
// byte (the run-context file, the copied models, the stand-ins' log) and no
// temporary file is left; in a fresh tree no scratch folder, data folder or
// run-context file is made.
TEST(Start, RefusedDataSetsChangeNothing) {
    const std::string model_dir = "DATA/AREA_ONE/MODEL_01/";
    // The driver names files as seen from its working folder, two levels below the root of the
    // tree, and the messages carry the paths in that form.
    const std::string start_model = "../../" + model_dir + "ref_start.dat";
    const std::string syn_model = "../../" + model_dir + "ref_syn.dat";
    struct row {
        const char* name;
        int syn;                    // key_1real_2syn
        const char* file;           // the file spoiled, in the model folder
        // An empty text and nullptr are different cases: the first leaves an existing file without
        // content, the second takes the file away.
        const char* text;           // its new text; nullptr: removed
        std::vector<std::string> says;
    };
    const row rows[] = {
        {"empty starting model", 1, "ref_start.dat", "",
         {" reference model " + start_model + " holds no depth record",
          "stopped: its reference model " + start_model + " was refused"}},
        {"starting model with the Vp/Vs record alone", 1, "ref_start.dat", "1.75\n\n",
         {start_model + " holds no depth record"}},
        {"starting model missing", 1, "ref_start.dat", nullptr, {start_model + " does not exist"}},
        {"starting model with a depth above the one before", 1, "ref_start.dat", "1.75\n0 5 0\n10 6 0\n9 6 0\n",
         {start_model + ", line 4: depth 9 lies above the depth before it"}},
        {"starting model with an unreadable value", 1, "ref_start.dat", "1.75\n0 5.5 0\n10 six 0\n",
         {"read error in file " + start_model + ", line 3"}},
        {"synthetic: empty starting model, before the synthetic stages", 2, "ref_start.dat", "",
         {start_model + " holds no depth record"}},
        {"synthetic: empty synthetic model", 2, "ref_syn.dat", "",
         {syn_model + " holds no depth record", "stopped: its reference model " + syn_model + " was refused"}},
        {"parameter file refused", 1, "MAJOR_PARAM.DAT", "",
         {"stopped: its parameter file ../../" + model_dir + "MAJOR_PARAM.DAT was refused"}},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        // Both trees of a row are spoiled by the same function, before the run that must refuse
        // the data set.
        const auto spoil = [&](const chain_tree& t) {
            if (w.text)
                t.write(model_dir + w.file, w.text);
            else
                fs::remove(t.path(model_dir + w.file));
        };
        {
            chain_tree t;
            t.data_set("AREA_ONE", "MODEL_01", settings{w.syn, 1, 1, 1});
            t.run_list("AREA_ONE MODEL_01 1\n");
            ASSERT_EQ(t.run("start").status, 0);
            spoil(t);
            // Taken after the spoiling, so that any difference found later comes from the second
            // run alone.
            const std::map<std::string, std::string> before = output_files(t);
            const std::string context = t.read("model.dat"), log = t.read("chain.log");
            run_result r = t.run("start");
            EXPECT_EQ(r.status, 1) << r.out;
            for (const std::string& s : w.says) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
            EXPECT_NE(r.out.find("data sets stopped: 1 of 1"), std::string::npos) << r.out;
            // Compared inside EXPECT_TRUE, so a failure does not print the contents of all the
            // files.
            EXPECT_TRUE(output_files(t) == before);
            EXPECT_EQ(t.read("model.dat"), context);
            EXPECT_EQ(t.read("chain.log"), log);  // no chain program ran
            EXPECT_EQ(temporary_files(t), std::vector<std::string>{});
        }
        // The second half starts in a tree where the driver has never run, so any of the files or
        // folders checked below could only come from the refused run.
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", settings{w.syn, 1, 1, 1});
        t.run_list("AREA_ONE MODEL_01 1\n");
        t.remove_scratch_folders();
        spoil(t);
        EXPECT_EQ(t.run("start").status, 1);
        EXPECT_FALSE(t.exists("TMP_files/tmp"));
        EXPECT_FALSE(t.exists("model.dat"));
        EXPECT_FALSE(t.exists(model_dir + "data"));
        EXPECT_FALSE(t.exists("chain.log"));
    }
}

// A copy of a checked reference model that cannot be made (a folder holds
// its temporary name, or its own name) stops the data set, not the driver,
// before the run-context file is written, and leaves the earlier files whole.
TEST(Start, AFailedCopyLeavesTheEarlierFilesAndTheRunContext) {
    const std::string model_dir = "DATA/AREA_ONE/MODEL_01/";
    struct row {
        const char* name;
        // Writing a file below the blocked name turns that name into a folder that is not empty,
        // and a plain file cannot be renamed over a folder.
        const char* in_the_way;  // a file whose folder blocks the copy
    };
    const row rows[] = {
        {"the temporary name is a folder", "data/refmod.dat.part/in_the_way"},
        {"the copy's name is a folder", "data/refmod.dat/in_the_way"},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", settings{1, 1, 1, 1});
        t.run_list("AREA_ONE MODEL_01 1\n");
        ASSERT_EQ(t.run("start").status, 0);
        // The new model differs from the one copied by the first run, so a copy that went through
        // after all would change the bytes compared below.
        t.write(model_dir + "ref_start.dat", "1.75\n 0.0 5.00 0\n 30.0 7.00 0\n");
        // In the second row the first run has left refmod.dat as a plain file, which must go
        // before a folder can take its name. In the .part row it stays, as the earlier copy that
        // has to survive.
        if (std::string(w.in_the_way).find(".part") == std::string::npos) fs::remove(t.path(model_dir + "data/refmod.dat"));
        t.write(model_dir + w.in_the_way, "");
        const std::map<std::string, std::string> before = output_files(t);
        const std::string context = t.read("model.dat"), log = t.read("chain.log");
        const run_result r = t.run("start");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("stopped: cannot copy ../../" + model_dir + "ref_start.dat to ../../" + model_dir +
                             "data/refmod.dat"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("data sets stopped: 1 of 1"), std::string::npos) << r.out;
        EXPECT_TRUE(output_files(t) == before);
        EXPECT_EQ(t.read("model.dat"), context);
        EXPECT_EQ(t.read("chain.log"), log);
    }
}

// A write of the driver that fails ends with the system's reason, and the
// files of the earlier run stand byte for byte: a copy of the reference
// model that cannot be written (a stale temporary file of it that no
// process may replace) stops the data set; a work-tree root that takes no new file
// stops the driver at the run-context file, which keeps its earlier
// records.
TEST(Start, AFailedWriteEndsWithTheSystemsReason) {
    const std::string model_dir = "DATA/AREA_ONE/MODEL_01/";
    const std::string from = "../../" + model_dir + "ref_start.dat", to = "../../" + model_dir + "data/refmod.dat";
    enum class fault { stale_copy, root_takes_no_file };
    struct row {
        const char* name;
        fault what;
        int status;
    };
    const row rows[] = {
        {"a copy of the reference model that cannot be written", fault::stale_copy, 1},
        {"a root folder that takes no new file, at the run-context file", fault::root_takes_no_file, 1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", settings{1, 1, 1, 1});
        t.run_list("AREA_ONE MODEL_01 1\n");
        ASSERT_EQ(t.run("start").status, 0);
        // The completed run left 1 and 1 in the context. With 7 and 8 in their place, a context
        // rewritten by the next run cannot pass for the untouched one.
        t.set_context("AREA_ONE", "MODEL_01", 7, 8);
        const std::string context = t.read("model.dat");
        std::vector<std::string> want;
        // Held by pointers so that the block can be lifted at a chosen moment. They are declared
        // after the tree and so are destroyed before it, also when the test is skipped halfway.
        std::unique_ptr<unwritable> root, stale;
        const std::string stale_copy = model_dir + "data/refmod.dat.part";
        if (c.what == fault::stale_copy) {
            if (geteuid() != 0) GTEST_SKIP() << "only root can make a file that no process may remove";
            t.write(stale_copy, "");
            stale = std::make_unique<unwritable>(t.path(stale_copy));
            if (!stale->made()) GTEST_SKIP() << "the file system has no immutable attribute";
            // A failed copy is reported twice, by the write itself and by the line that stops the
            // data set, and both must carry the system's reason.
            want = {" cannot create file " + to + ": " + stale->reason(),
                    "stopped: cannot copy " + from + " to " + to + ": " + stale->reason()};
        } else {
            root = std::make_unique<unwritable>(t.root());
            if (!root->made()) GTEST_SKIP() << "the work tree's root cannot be made unwritable";
            // No data-set message is expected here, because failing to write the run context ends
            // the driver as a whole.
            want = {" cannot create file ../../model.dat: " + root->reason()};
        }
        const std::map<std::string, std::string> before = output_files(t, true);
        const run_result r = t.run("start");
        // The block is lifted before the checks, and the stale file placed by the test is removed,
        // so any temporary file found below was left by the driver.
        root.reset();
        if (stale) {
            stale.reset();
            fs::remove(t.path(stale_copy));
        }
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& w : want) EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
        EXPECT_TRUE(output_files(t) == before);
        EXPECT_EQ(temporary_files(t), std::vector<std::string>{});
        EXPECT_EQ(t.read("model.dat"), context);
        EXPECT_FALSE(t.exists("model.dat.part"));
    }
}

// A program that cannot be started stops the whole driver, unlike one that runs and ends with a
// bad status, which stops its own data set only.
TEST(Start, MissingChildStopsTheDriver) {
    chain_tree t;
    t.data_set("AREA_ONE", "MODEL_01", settings{1, 1, 1, 1});
    t.data_set("AREA_TWO", "MODEL_01", settings{1, 1, 1, 1});
    t.run_list("AREA_ONE MODEL_01 1\nAREA_TWO MODEL_01 1\n");
    fs::remove(t.exe_dir() + "/assemble_volume");
    run_result r = t.run("start");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("../_exe_files/assemble_volume"), std::string::npos) << r.out;
    // assemble_volume is next after the orientation stages, so the last program logged is
    // solve_update for iteration 1, orientation 1.
    EXPECT_EQ(t.log().back(), "solve_update AREA_ONE MODEL_01 1 1");
    EXPECT_EQ(count_prefix(t.log(), "ray_sweep_1d AREA_TWO"), 0);
}

TEST(Start, RefusedRunListsTouchNothing) {
    struct row {
        const char* name;
        std::string records;
        // A name or record that is refused gives 1; a value that cannot be read, such as a letter
        // for the iteration count, gives 2.
        int status;
        const char* says;
    };
    const row rows[] = {
        {"blank inside an area name", "AREA_ONE MODEL_01 1\nAREA TWO MODEL_01 1\n", 1, "\"AREA\" in ../../all_areas.dat line 6"},
        {"area name climbing out of the tree", "../../.. MODEL_01 1\n", 1, "\"../../..\""},
        {"empty data-set record", "AREA_ONE MODEL_01 1\n\n", 1, "line 6"},
        {"model name with a semicolon", "AREA_ONE MOD;L_01 1\n", 1, "\"MOD;L_01\""},
        {"letter in column 19", "AREA_ONE MODEL_01 x\n", 2, "all_areas.dat, line 5"},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        chain_tree t;
        t.data_set("AREA_ONE", "MODEL_01", settings{});
        t.run_list(w.records);
        // Without this the check for TMP_files/tmp below could find a folder that was there before
        // the run.
        t.remove_scratch_folders();
        run_result r = t.run("start");
        EXPECT_EQ(r.status, w.status) << r.out;
        EXPECT_NE(r.out.find(w.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("all_areas.dat"), std::string::npos) << r.out;
        EXPECT_FALSE(t.exists("TMP_files/tmp"));
        EXPECT_FALSE(t.exists("model.dat"));
        EXPECT_FALSE(t.exists("DATA/AREA_ONE/MODEL_01/data"));
        EXPECT_TRUE(t.log().empty());
    }
    // A new tree has no run list until a test writes one, which is the first case here.
    chain_tree t;
    run_result r = t.run("start");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("all_areas.dat does not exist"), std::string::npos) << r.out;
    // Three records are fewer than the four header records, so the file ends too early. This is a
    // read error with status 2, not an empty list.
    t.write("all_areas.dat", "one\ntwo\nthree\n");
    r = t.run("start");
    EXPECT_EQ(r.status, 2) << r.out;
}

}  // namespace
