// solve_update refusing its inputs.  Each row starts from a tree where the
// inversion of the example area (orientation 1, iterations 1 and 2) has run
// once, makes the horizontal smoothing stronger so that a new solution would
// differ, spoils one input and expects the stop message, status 1, the
// files of the earlier run byte for byte as they were and no temporary file
// left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "inversion/matrix_file.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "models/model3d.hpp"
#include "inversion_area.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

const std::string& data = example_data;
const std::string shown = "../../" + example_data;  // the data folder as the programs name it
const std::string matr11 = "TMP_files/tmp/matr11.dat";

// The outputs of one run of iteration it, orientation 1.
std::vector<std::string> outputs_of(int it) {
    const std::string d = std::to_string(it) + "1.dat";
    return {data + "vel_p_" + d, data + "vel_s_" + d, data + "stcor_p_" + d, data + "stcor_s_" + d,
            data + "ztcor_" + d};
}

// The gridded example area with solve_update run for iteration 1 and, on the
// first iteration's matrix and without a three-dimensional model, iteration 2.
const work_tree& solved() {
    static work_tree* t = [] {
        auto* w = new work_tree;
        copy_gridded_example(*w);
        EXPECT_EQ(run_example_at(*w, "build_sensitivity", 1, 1).status, 0);
        EXPECT_EQ(run_example_at(*w, "solve_update", 1, 1).status, 0);
        fs::copy_file(w->path(data + "numbers11.dat"), w->path(data + "numbers21.dat"));
        fs::copy_file(w->path(matr11), w->path("TMP_files/tmp/matr21.dat"));
        for (int ips = 1; ips <= 2; ++ips)
            write_3d_mod_v_absent(w->path(data + "dv_v" + std::to_string(ips) + "1.dat"));
        EXPECT_EQ(run_example_at(*w, "solve_update", 2, 1).status, 0);
        return w;
    }();
    return *t;
}

// The rows of the matrix file, and the file written back from rows.
std::vector<ray_row> matrix_rows(const std::string& path) {
    record_reader rd(path);
    record scratch;
    std::vector<ray_row> rows;
    ray_row row;
    while (read_ray_row(rd, scratch, row)) rows.push_back(row);
    return rows;
}
void write_matrix(const std::string& path, const std::vector<ray_row>& rows) {
    record_writer w(path);
    for (const ray_row& r : rows) write_ray_row(w, r);
    w.close();
}

TEST(SolveUpdate, RefusedInputsLeaveTheLastSolutionWhole) {
    struct row {
        const char* name;
        int it;
        // Spoils the tree and returns the pieces the stop message must hold.
        std::function<std::vector<std::string>(const work_tree&)> spoil;
    };
    const row rows[] = {
        {"a folder where the P station corrections go", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             fs::remove(w.path(data + "stcor_p_11.dat"));
             fs::create_directories(w.path(data + "stcor_p_11.dat"));
             return {" cannot write file " + shown + "stcor_p_11.dat"};
         }},
        {"a count file 100000 node entries above the matrix", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             std::istringstream in(w.read(data + "numbers11.dat"));
             long long nray, np1, np2, nzt, nonzer;
             in >> nray >> np1 >> np2 >> nzt >> nonzer;
             std::string rest;
             std::getline(in, rest);
             std::getline(in, rest, '\0');
             w.write(data + "numbers11.dat", " " + std::to_string(nray) + " " + std::to_string(np1) + " " +
                                                 std::to_string(np2) + " " + std::to_string(nzt) + " " +
                                                 std::to_string(nonzer + 100000) + "\n" + rest);
             return {" file ../../" + matr11 +
                     " does not belong to the data set EXAMPLE1 / MODEL_01, iteration 1, orientation 1 of "
                     "../../model.dat:\n it holds " + std::to_string(nonzer) + " node entries (nonzer), the count file " +
                     shown + "numbers11.dat says " + std::to_string(nonzer + 100000) +
                     "\n run build_sensitivity (the matrix) of iteration 1, orientation 1 again to remake it"};
         }},
        // TMP_files holds one matrix per iteration and orientation for every
        // data set of the work tree: one that is not the count file's is
        // refused, naming the stage that remakes it.
        {"a matrix of other picks, one row fewer than its count file", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             std::vector<ray_row> rr = matrix_rows(w.path(matr11));
             const size_t n = rr.size();
             rr.pop_back();
             write_matrix(w.path(matr11), rr);
             return {" file ../../" + matr11 +
                         " does not belong to the data set EXAMPLE1 / MODEL_01, iteration 1, orientation 1 of "
                         "../../model.dat:\n it holds " + std::to_string(n - 1) + " rows, the count file " + shown +
                         "numbers11.dat says " + std::to_string(n) + "\n",
                     " run build_sensitivity (the matrix) of iteration 1, orientation 1 again to remake it"};
         }},
        {"horizontal links of orientation 2", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             fs::copy_file(w.path(data + "link_hor12.dat"), w.path(data + "link_hor11.dat"),
                           fs::copy_options::overwrite_existing);
             return {" the link file " + shown + "link_hor11.dat holds"};
         }},
        {"vertical S links of orientation 3", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             fs::copy_file(w.path(data + "link_ver23.dat"), w.path(data + "link_ver21.dat"),
                           fs::copy_options::overwrite_existing);
             return {" the link file " + shown + "link_ver21.dat holds"};
         }},
        {"a matrix entry that is not a number", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             std::vector<ray_row> rr = matrix_rows(w.path(matr11));
             // Row 5 from its first record: rows take two records, three
             // with node entries.
             long record = 1;
             for (size_t r = 0; r < 4; ++r) record += rr[r].par.empty() ? 2 : 3;
             EXPECT_FALSE(rr[4].val.empty());
             rr[4].val[0] = std::numeric_limits<float>::quiet_NaN();
             write_matrix(w.path(matr11), rr);
             return {" Warning!!!",
                     " matrix file ../../" + matr11 + ", ray row from record " + std::to_string(record) + "\n",
                     " irw= 5 kount= 1"};
         }},
        {"residuals 1e5 times larger: a solution no velocity model holds", 1,
         [](const work_tree& w) -> std::vector<std::string> {
             std::vector<ray_row> rr = matrix_rows(w.path(matr11));
             for (ray_row& r : rr) r.res *= 1.0e5f;
             write_matrix(w.path(matr11), rr);
             return {" parameter", " of the solution: anomaly"};
         }},
        {"a previous P anomaly of 1e30 km/s", 2,
         [](const work_tree& w) -> std::vector<std::string> {
             w.write(data + "vel_p_11.dat", with_line(w.read(data + "vel_p_11.dat"), 3, " 1e30 6.1"));
             return {" refused value in file " + shown +
                     "vel_p_11.dat, line 3: anomaly 1e+30 km/s of magnitude above 20 km/s"};
         }},
        {"a previous S anomaly that leaves no positive velocity", 2,
         [](const work_tree& w) -> std::vector<std::string> {
             w.write(data + "vel_s_11.dat", with_line(w.read(data + "vel_s_11.dat"), 2, " -3.5 3.5"));
             return {" refused value in file " + shown +
                     "vel_s_11.dat, line 2: anomaly -3.5 km/s with reference velocity 3.5 km/s: the velocity "
                     "would not stay positive"};
         }},
        {"previous S anomalies with an extra line", 2,
         [](const work_tree& w) -> std::vector<std::string> {
             const std::string s = w.read(data + "vel_s_11.dat");
             const size_t n = lines_of(s).size();
             w.write(data + "vel_s_11.dat", s + " 0.01 3.5\n");
             return {" refused value in file " + shown + "vel_s_11.dat: the file holds " + std::to_string(n + 1) +
                     " records, the node grid has " + std::to_string(n) + " parameters"};
         }},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree w;
        copy_tree_state(solved(), w);
        const std::string par = "DATA/EXAMPLE1/MODEL_01/MAJOR_PARAM.DAT";
        w.write(par, replace_once(w.read(par), "0.6 1.3     HORIZONTAL", "2.0 3.0     HORIZONTAL"));
        const std::vector<std::string> message = c.spoil(w);
        std::vector<std::string> earlier;
        for (const std::string& o : outputs_of(c.it))
            if (fs::is_regular_file(w.path(o))) earlier.push_back(o);
        const std::vector<std::string> before = w.read_all(earlier);
        const run_result r = run_example_at(w, "solve_update", c.it, 1);
        EXPECT_EQ(r.status, exit_stop) << r.out;
        for (const std::string& m : message) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
        expect_same_files(earlier, before, w.read_all(earlier));
        expect_no_part_files(w, {data});
    }
}

// A run stopped at its outputs leaves nothing that stops the next one.
TEST(SolveUpdate, RunAfterAStoppedOneWritesAllFive) {
    work_tree w;
    copy_tree_state(solved(), w);
    const std::vector<std::string> outs = outputs_of(1);
    const std::vector<std::string> first = w.read_all(outs);
    const std::string par = "DATA/EXAMPLE1/MODEL_01/MAJOR_PARAM.DAT";
    w.write(par, replace_once(w.read(par), "0.6 1.3     HORIZONTAL", "2.0 3.0     HORIZONTAL"));
    fs::remove(w.path(data + "stcor_p_11.dat"));
    fs::create_directories(w.path(data + "stcor_p_11.dat"));
    EXPECT_EQ(run_example_at(w, "solve_update", 1, 1).status, exit_stop);
    fs::remove(w.path(data + "stcor_p_11.dat"));
    const run_result r = run_example_at(w, "solve_update", 1, 1);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> second = w.read_all(outs);
    // The stronger smoothing gives other anomalies; the station and source
    // corrections are all there again.
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(lines_of(second[2]).size(), lines_of(first[2]).size());
    EXPECT_EQ(lines_of(second[4]).size(), lines_of(first[4]).size());
}

}  // namespace
