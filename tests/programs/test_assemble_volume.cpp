// assemble_volume refusing its inputs.  Each row starts from a tree where
// the example area's iteration 1 was inverted in all four orientations and
// averaged once, halves the P anomalies of orientation 1 so that a new
// average would differ, spoils one input or output place and expects the
// stop message, status 1, the models, text copies and map grids of the
// earlier run byte for byte as they were and no temporary file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "io/program_end.hpp"
#include "inversion_area.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

const std::string& data = example_data;
const std::string shown = "../../" + example_data;  // the data folder as the programs name it

const work_tree& averaged() {
    static work_tree* t = [] {
        auto* w = new work_tree;
        copy_gridded_example(*w);
        for (int igr = 1; igr <= 4; ++igr)
            for (const char* p : {"build_sensitivity", "solve_update"})
                EXPECT_EQ(run_example_at(*w, p, 1, igr).status, 0) << p << igr;
        EXPECT_EQ(run_example_at(*w, "assemble_volume", 1).status, 0);
        return w;
    }();
    return *t;
}

// The node anomaly text with every anomaly scaled by f.
std::string scaled(const std::string& text, float f) {
    std::istringstream in(text);
    std::ostringstream out;
    float dv, vref;
    while (in >> dv >> vref) out << ' ' << dv * f << ' ' << vref << '\n';
    return out.str();
}

TEST(AssembleVolume, RefusedInputsLeaveTheLastModelWhole) {
    struct row {
        const char* name;
        std::function<std::string(const work_tree&)> spoil;  // returns a whole line of the output
    };
    const row rows[] = {
        {"a P node anomaly of 1e30 km/s in orientation 2",
         [](const work_tree& w) {
             w.write(data + "vel_p_12.dat", with_line(w.read(data + "vel_p_12.dat"), 5, " 1e30 6.2"));
             return " refused value in file " + shown +
                    "vel_p_12.dat, line 5: anomaly 1e+30 km/s of magnitude above 20 km/s: larger than any seismic "
                    "velocity";
         }},
        {"a reference velocity of 0 in orientation 4",
         [](const work_tree& w) {
             w.write(data + "vel_s_14.dat", with_line(w.read(data + "vel_s_14.dat"), 1, " 0.1 0"));
             return " refused value in file " + shown +
                    "vel_s_14.dat, line 1: reference velocity 0 km/s outside 0 .. 20 km/s: no seismic velocity is 0 "
                    "or less, or that high";
         }},
        {"S node anomalies of orientation 3 with an extra line",
         [](const work_tree& w) {
             const std::string s = w.read(data + "vel_s_13.dat");
             const size_t n = lines_of(s).size();
             w.write(data + "vel_s_13.dat", s + " 0.01 3.5\n");
             return " refused value in file " + shown + "vel_s_13.dat: the file holds " + std::to_string(n + 1) +
                    " records, the node grid has " + std::to_string(n) +
                    " parameters: the file belongs to another node grid";
         }},
        {"a folder where the S text copy goes",
         [](const work_tree& w) {
             fs::remove(w.path("TMP_files/tmp/dv_v21.dat"));
             fs::create_directories(w.path("TMP_files/tmp/dv_v21.dat"));
             return std::string(" cannot write file ../../TMP_files/tmp/dv_v21.dat: Is a directory");
         }},
    };
    const std::vector<std::string> outputs = {data + "dv_v11.dat",         data + "dv_v21.dat",
                                              "TMP_files/tmp/dv_v11.dat",  "TMP_files/tmp/dv_v21.dat",
                                              "TMP_files/tmp/dv_1211.grd", "TMP_files/tmp/dv_1221.grd"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree w;
        copy_tree_state(averaged(), w);
        w.write(data + "vel_p_11.dat", scaled(w.read(data + "vel_p_11.dat"), 0.5f));
        const std::string message = c.spoil(w);
        std::vector<std::string> earlier;
        for (const std::string& o : outputs)
            if (fs::is_regular_file(w.path(o))) earlier.push_back(o);
        const std::vector<std::string> before = w.read_all(earlier);
        const run_result r = run_example_at(w, "assemble_volume", 1);
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_TRUE(has_line(r.out, trimmed_lines(message)[0])) << r.out;
        expect_same_files(earlier, before, w.read_all(earlier));
        expect_no_part_files(w, {"TMP_files/tmp", data});
    }
    // Without the spoiling the halved anomalies do give another model.
    work_tree w;
    copy_tree_state(averaged(), w);
    const std::vector<std::string> before = w.read_all(outputs);
    w.write(data + "vel_p_11.dat", scaled(w.read(data + "vel_p_11.dat"), 0.5f));
    const run_result r = run_example_at(w, "assemble_volume", 1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(w.read(outputs[0]), before[0]);
    EXPECT_EQ(w.read(outputs[1]), before[1]);  // S untouched
}

// The iteration and the orientations of a small area in km: with no grid
// orientation (nornt 0) nothing was inverted and the model of the iteration
// is the starting model kept, anomaly 0 at every node of both phases; an
// iteration of 0, or one whose inversion has not been run, is refused with
// model.dat and its line, and no model is written.
TEST(AssembleVolume, IterationAndOrientationsOfTheDataSet) {
    struct row {
        const char* name;
        bool orientations;
        int it;  // in model.dat
        std::string message;  // "" : the run succeeds
    };
    const row rows[] = {
        {"no grid orientation: the starting model", false, 1, ""},
        {"iteration 0", true, 0,
         "refused value in file ../../model.dat, line 3: iteration 0: assemble_volume needs an iteration of 1 to 9 "
         "(0 is the preliminary location)"},
        {"iteration 2, not inverted", true, 2,
         "refused value in file ../../model.dat, line 3: iteration 2: file "
         "../../DATA/AREA_ONE/MODEL_01/data/vel_p_21.dat does not exist: iteration 2 of AREA_ONE MODEL_01 has not "
         "been run (assemble_volume reads it)"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        result_area a;
        if (!c.orientations) a.orientations.clear();
        a.lay_out(t);
        t.set_context(a.ar, a.md, c.it);
        const run_result r = t.run("assemble_volume");
        if (!c.message.empty()) {
            EXPECT_EQ(r.status, exit_stop) << r.out;
            EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
            for (const char* f : {"dv_v10.dat", "dv_v11.dat", "dv_v12.dat", "dv_v20.dat", "dv_v21.dat", "dv_v22.dat"})
                EXPECT_FALSE(t.exists(a.data_rel() + f)) << f;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "no grid orientation (nornt= 0): the starting model is kept, anomalies 0")) << r.out;
        for (const char* f : {"TMP_files/tmp/dv_v11.dat", "TMP_files/tmp/dv_v21.dat"}) {
            SCOPED_TRACE(f);
            const std::vector<std::string> lines = lines_of(t.read(f));
            ASSERT_EQ(lines.size(), 3u + 14u);  // start, count, step of x, y, z; 14 depths of -5..60 by 5
            for (size_t k = 3; k < lines.size(); ++k) {
                std::istringstream in(lines[k]);
                int n = 0;
                for (float v; in >> v; ++n) EXPECT_EQ(v, 0.0f);
                EXPECT_EQ(n, 9 * 7);  // -40..40 by 10 times -30..30 by 10
            }
        }
    }
}

}  // namespace
