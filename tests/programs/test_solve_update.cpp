// solve_update refusing its inputs.  Each row starts from a tree where the
// inversion of the example area (orientation 1, iterations 1 and 2) has run
// once, makes the horizontal smoothing stronger so that a new solution would
// differ, spoils one input and expects the stop message, status 1, the
// files of the earlier run byte for byte as they were and no temporary file
// left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "inversion/matrix_file.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/results.hpp"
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

// A node model whose velocity would turn negative stops with the node and
// what controls it; one that passes 30 % of the reference velocity goes on
// with a warning carrying the same facts.  With the example's first-iteration
// matrix, residuals scaled by f scale the LSQR solution by f (the Krylov
// spaces stay the same), so the scaled P anomalies are known beforehand: f
// brings the largest P anomaly (share r of its reference) to 50 % of the
// reference (a warning), or to -150 % (a stop at the first P node whose
// velocity the scaling takes to 0 or below).
TEST(SolveUpdate, VelocityStopAndWarningNameTheNodeAndWhatControlsIt) {
    const work_tree& base = solved();
    std::vector<node_anomaly> p;
    {
        std::istringstream in(base.read(data + "vel_p_11.dat"));
        node_anomaly n;
        while (in >> n.dv >> n.vref) p.push_back(n);
    }
    ASSERT_FALSE(p.empty());
    size_t m = 0;
    for (size_t k = 0; k < p.size(); ++k)
        if (std::abs(p[k].dv) / p[k].vref > std::abs(p[m].dv) / p[m].vref) m = k;
    const float r = std::abs(p[m].dv) / p[m].vref;
    ASSERT_GT(r, 0.0f);
    // The records of the parameter file, found by their comment text.
    const std::string par = "DATA/EXAMPLE1/MODEL_01/MAJOR_PARAM.DAT";
    const std::vector<std::string> par_lines = lines_of(base.read(par));
    auto record_of = [&](const std::string& text) {
        for (size_t i = 0; i < par_lines.size(); ++i)
            if (par_lines[i].find(text) != std::string::npos)
                return "line " + std::to_string(i + 1) + ": \"" + par_lines[i] + "\"";
        return std::string("(not found)");
    };
    const std::vector<std::string> controls = {
        "to keep such a node in bounds, change in ../../" + par + ":", record_of("AMPLITUDE damping"),
        record_of("HORIZONTAL smoothing"), record_of("VERTICAL smoothing"), record_of("plotmin"),
        "AMPLITUDE damping of P, now 0: raise it (for fewer than about 15 stations start at 0.5, see the README's "
        "parameter table)"};
    // The node grid of orientation 1 (angle 0) and the area centre, 30 E 40 N.
    const int nypl = read_line_index_file(base.path(data + "kall_xy11.dat")).nypl;
    const std::vector<grid_level> levels = read_node_file(base.path(data + "gr11.dat"), nypl, true, false);
    const parameter_table obr = read_parameter_table(base.path(data + "obr11.dat"));
    const std::vector<ray_row> rows0 = matrix_rows(base.path(matr11));
    // The node line of parameter k: its place (km from the centre over the
    // degree lengths of the sphere, within 0.02 degree; depth within 1 km,
    // the sphere's drop over 100 km) and the P rows that hold it.
    auto check_node = [&](const std::string& out, int k) {
        bool found = false;
        for (const std::string& l : trimmed_lines(out)) {
            int kk = 0, gr = 0, rays = 0;
            float angle = 0, lon = 0, lat = 0, depth = 0;
            if (std::sscanf(l.c_str(),
                            "node of P parameter %d in grid orientation %d (angle %f degrees): longitude %f, latitude "
                            "%f, depth %f km; rays through it: %d",
                            &kk, &gr, &angle, &lon, &lat, &depth, &rays) != 7 || kk != k)
                continue;
            found = true;
            EXPECT_EQ(gr, 1);
            EXPECT_EQ(angle, 0.0f);
            const grid_level& lev = levels[static_cast<size_t>(obr.level[static_cast<size_t>(k - 1)] - 1)];
            const grid_node& nd = lev.nodes[static_cast<size_t>(obr.pos[static_cast<size_t>(k - 1)] - 1)];
            const double km_deg = 6371.0 * 3.14159265358979 / 180.0;
            EXPECT_NEAR(lat, 40.0 + lev.y / km_deg, 0.02);
            EXPECT_NEAR(lon, 30.0 + nd.x / (km_deg * std::cos(40.0 * 3.14159265358979 / 180.0)), 0.02);
            EXPECT_NEAR(depth, nd.z, 1.0);
            int want = 0;
            for (const ray_row& row : rows0)
                if (row.ips == 1 && std::find(row.par.begin(), row.par.end(), k) != row.par.end()) ++want;
            EXPECT_EQ(rays, want);
        }
        EXPECT_TRUE(found) << "node line of parameter " << k << "\n" << out;
    };
    struct row {
        const char* name;
        float f;     // scale of the residuals
        int status;
    };
    const float sign = p[m].dv > 0.0f ? 1.0f : -1.0f;
    const row rows[] = {
        {"the largest P anomaly at 50 %: a warning", 0.5f / r, 0},
        {"the largest P anomaly at -150 %: a stop", -1.5f * sign / r, exit_stop},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree w;
        copy_tree_state(base, w);
        std::vector<ray_row> rr = rows0;
        for (ray_row& x : rr) x.res *= c.f;
        write_matrix(w.path(matr11), rr);
        const run_result res = run_example_at(w, "solve_update", 1, 1);
        EXPECT_EQ(res.status, c.status) << res.out;
        for (const std::string& l : controls) EXPECT_NE(res.out.find(l), std::string::npos) << l << "\n" << res.out;
        if (c.status == 0) {
            // The warning counts the P nodes beyond 30 % of the new model, shows
            // the first five in parameter order, and the largest is at 50 %.
            std::vector<node_anomaly> q;
            std::istringstream in(w.read(data + "vel_p_11.dat"));
            node_anomaly n;
            while (in >> n.dv >> n.vref) q.push_back(n);
            ASSERT_EQ(q.size(), p.size());
            EXPECT_NEAR(std::abs(q[m].dv) / q[m].vref, 0.5f, 0.01f);
            std::vector<int> beyond;
            for (size_t k = 0; k < q.size(); ++k)
                if (std::abs(q[k].dv) * 100.0f > 30.0f * q[k].vref) beyond.push_back(static_cast<int>(k) + 1);
            ASSERT_FALSE(beyond.empty());
            EXPECT_TRUE(has_line(res.out, "Warning: " + std::to_string(beyond.size()) +
                                              " P node(s) of grid orientation 1 hold an anomaly beyond 30 % of their "
                                              "reference velocity; the first " +
                                              std::to_string(std::min<size_t>(beyond.size(), 5)) + ":"))
                << res.out;
            for (size_t i = 0; i < beyond.size() && i < 5; ++i) check_node(res.out, beyond[i]);
        } else {
            // The first P node that the scaling takes to 0 or below.
            int first = 0;
            for (size_t k = 0; k < p.size() && first == 0; ++k)
                if (p[k].vref + c.f * p[k].dv <= 0.0f) first = static_cast<int>(k) + 1;
            ASSERT_GT(first, 0);
            EXPECT_NE(res.out.find(" P parameter " + std::to_string(first) + " of the solution: anomaly"),
                      std::string::npos) << res.out;
            EXPECT_NE(res.out.find("the velocity would not stay positive"), std::string::npos) << res.out;
            check_node(res.out, first);
            EXPECT_EQ(w.read(data + "vel_p_11.dat"), base.read(data + "vel_p_11.dat"));
        }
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

namespace {

// The byte where each row of a matrix file begins.
std::vector<long long> row_offsets(const std::vector<ray_row>& rows) {
    std::vector<long long> at;
    long long b = 0;
    for (const ray_row& r : rows) {
        at.push_back(b);
        b += 28 + 20 + (r.par.empty() ? 0 : 8 + 8 * static_cast<long long>(r.par.size()));
    }
    return at;
}

}  // namespace

// The example's matrix spans more than one block of rows: the system put
// together on several threads gives the one-thread solution byte for byte.
TEST(SolveUpdate, SameSolutionOnAnyThreadCount) {
    ASSERT_GT(fs::file_size(solved().path(matr11)), ray_row_block_bytes);
    expect_same_on_any_thread_count("solve_update", outputs_of(1), [](const work_tree& t) {
        copy_tree_state(solved(), t);
        t.set_context("EXAMPLE1", "MODEL_01", 1, 1);
    });
}

// Rows refused in a later block of the matrix file: the first faulty row in
// file order is the one named, with its row number, on one and on eight
// threads, also when a later row is faulty too or the file ends cut short.
TEST(SolveUpdate, FirstFaultyRowOfALaterBlockIsNamedOnAnyThreadCount) {
    struct row {
        const char* name;
        std::function<void(ray_row&)> spoil;
        const char* says;
        bool cut;  // the last record of the file cut short as well
    };
    const row rows[] = {
        {"a phase without node grid", [](ray_row& r) { r.ips = 3; }, " has no node grid", false},
        {"parameter 0", [](ray_row& r) { r.par.front() = 0; }, " is outside 1 ..", false},
        {"a station beyond the list", [](ray_row& r) { r.ist = 100000; }, " is outside 1 ..", false},
        {"event 0", [](ray_row& r) { r.event = 0; }, " is outside 1 ..", true},
    };
    const std::vector<ray_row> rows0 = matrix_rows(solved().path(matr11));
    const std::vector<long long> at = row_offsets(rows0);
    // The faulty row: the last one with node entries and a station; a later
    // row gets a parameter beyond the grid.
    size_t bad = rows0.size() - 3;
    while (rows0[bad].par.empty() || rows0[bad].ist == 0) --bad;
    ASSERT_GT(at[bad], static_cast<long long>(ray_row_block_bytes));
    const std::string where = " row " + std::to_string(bad + 1) + " of ../../" + matr11;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree w;
        copy_tree_state(solved(), w);
        std::vector<ray_row> rr = rows0;
        c.spoil(rr[bad]);
        for (size_t k = bad + 1; k < rr.size(); ++k)
            if (!rr[k].par.empty()) rr[k].par.back() = 1000000;
        write_matrix(w.path(matr11), rr);
        if (c.cut) fs::resize_file(w.path(matr11), fs::file_size(w.path(matr11)) - 3);
        std::string first_out;
        for (int threads : {1, 8}) {
            SCOPED_TRACE(threads);
            w.set_context("EXAMPLE1", "MODEL_01", 1, 1);
            const run_result r = w.run("solve_update", threads);
            EXPECT_EQ(r.status, exit_stop) << r.out;
            const size_t p = r.out.find(where);
            ASSERT_NE(p, std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.says, p), std::string::npos) << r.out;
            if (threads == 1)
                first_out = r.out;
            else
                EXPECT_EQ(r.out, first_out);
        }
    }
}
