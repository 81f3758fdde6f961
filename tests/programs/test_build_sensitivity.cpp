// build_sensitivity refusing its inputs.  Each row starts from a tree where
// the matrix of iteration 2, orientation 1 was built without a
// three-dimensional model, lays a model of +0.2 km/s over the area so that a
// new matrix would differ, spoils one input or output place and expects the
// stop message, status 1, the matrix and its count file of the earlier run
// byte for byte as they were and no temporary file left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/program_end.hpp"
#include "models/model3d.hpp"
#include "inversion_area.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

const std::string& data = example_data;
const std::string shown = "../../" + example_data;  // the data folder as the programs name it

// A model of three nodes a side over the whole area (km), every anomaly
// the given value (km/s).
dv_volume uniform_model(float dv) {
    dv_volume v;
    v.x1 = -500.0f, v.dx = 500.0f, v.nx = 3;
    v.y1 = -500.0f, v.dy = 500.0f, v.ny = 3;
    v.z1 = -10.0f, v.dz = 100.0f, v.nz = 3;
    v.dv.assign(27, dv);
    return v;
}

const work_tree& built() {
    static work_tree* t = [] {
        auto* w = new work_tree;
        copy_gridded_example(*w);
        fs::copy_file(w->path(data + "rays1.dat"), w->path(data + "rays2.dat"));
        fs::copy_file(w->path("TMP_files/tmp/ray_paths_1.dat"), w->path("TMP_files/tmp/ray_paths_2.dat"));
        for (int ips = 1; ips <= 2; ++ips)
            write_3d_mod_v_absent(w->path(data + "dv_v" + std::to_string(ips) + "1.dat"));
        EXPECT_EQ(run_example_at(*w, "build_sensitivity", 2, 1).status, 0);
        return w;
    }();
    return *t;
}

TEST(BuildSensitivity, RefusedInputsLeaveTheLastMatrixWhole) {
    struct row {
        const char* name;
        std::function<void(const work_tree&)> spoil;
        std::string message;  // a whole line of the output
    };
    const row rows[] = {
        {"a P model anomaly of 1e30 km/s",
         [](const work_tree& w) {
             dv_volume v = uniform_model(0.2f);
             v.at(0, 0, 0) = 1.0e30f;
             write_3d_mod_v(w.path(data + "dv_v11.dat"), v);
         },
         " refused value in file " + shown +
             "dv_v11.dat: record 4: value 1, 1e+30 km/s, is an anomaly of magnitude above 20 km/s: larger than any "
             "seismic velocity"},
        {"an S model anomaly of -25 km/s",
         [](const work_tree& w) {
             dv_volume v = uniform_model(0.1f);
             v.at(1, 0, 1) = -25.0f;
             write_3d_mod_v(w.path(data + "dv_v21.dat"), v);
         },
         " refused value in file " + shown +
             "dv_v21.dat: record 5: value 2, -25 km/s, is an anomaly of magnitude above 20 km/s: larger than any "
             "seismic velocity"},
        // Found in the pass that makes the rows, after many blocks of the
        // file: the matrix is not put in place.
        {"the last path of the path file ending 1 km off its station",
         [](const work_tree& w) {
             const std::string f = "TMP_files/tmp/ray_paths_2.dat";
             std::string bytes = w.read(f);
             const size_t at = bytes.size() - 16;  // x of the last node record
             float x;
             std::memcpy(&x, bytes.data() + at, 4);
             x += 1.0f;
             std::memcpy(bytes.data() + at, &x, 4);
             w.write(f, bytes);
         },
         " file ../../TMP_files/tmp/ray_paths_2.dat does not belong to the data set EXAMPLE1 / MODEL_01, iteration 2 "
         "of ../../model.dat:"},
        {"a folder where the count file goes",
         [](const work_tree& w) {
             fs::remove(w.path(data + "numbers21.dat"));
             fs::create_directories(w.path(data + "numbers21.dat"));
         },
         " cannot write file " + shown + "numbers21.dat: Is a directory"},
    };
    const std::vector<std::string> outputs = {"TMP_files/tmp/matr21.dat", data + "numbers21.dat"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree w;
        copy_tree_state(built(), w);
        write_3d_mod_v(w.path(data + "dv_v11.dat"), uniform_model(0.2f));
        c.spoil(w);
        std::vector<std::string> earlier;
        for (const std::string& o : outputs)
            if (fs::is_regular_file(w.path(o))) earlier.push_back(o);
        const std::vector<std::string> before = w.read_all(earlier);
        const run_result r = run_example_at(w, "build_sensitivity", 2, 1);
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_TRUE(has_line(r.out, trimmed_lines(c.message)[0])) << r.out;
        expect_same_files(earlier, before, w.read_all(earlier));
        expect_no_part_files(w, {"TMP_files/tmp", data});
    }
    // The model that is refused above only for its absurd value changes the
    // matrix: the rows really would have differed.
    work_tree w;
    copy_tree_state(built(), w);
    const std::vector<std::string> before = w.read_all(outputs);
    write_3d_mod_v(w.path(data + "dv_v11.dat"), uniform_model(0.2f));
    const run_result r = run_example_at(w, "build_sensitivity", 2, 1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(w.read(outputs[0]), before[0]);
}

}  // namespace
