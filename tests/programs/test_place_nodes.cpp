#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_area.hpp"
#include "inversion/node_grid_files.hpp"
#include "work_tree.hpp"

namespace {

// Grid of 3 x 4 x 4 cells (x 0..30 km, y 0..40 km, depth 0..20 km in 5 km
// cells) with 10 km of ray in each depth cell of line 2 of level 2 and none
// elsewhere.  Steps of 0.25 km gather 0.5 km each; the average cell holds
// 10 km, so the crossings of 5 km fall every 10 steps and nodes are at least
// 20 steps apart: parameter nodes at 5 and 12.5 km.
ray_coverage one_covered_line() {
    ray_coverage c(3, 4, 4);
    for (int iz = 1; iz <= 4; ++iz) c.at(2, 2, iz) = 10.0f;
    return c;
}

TEST(PlaceNodes, HandWorkedGridFiles) {
    work_tree t;
    grid_area a;
    a.lay_out(t);
    t.write(a.data_rel() + "numray1.dat", " 3 0\n");
    write_coverage_file(t.path("TMP_files/tmp/plotray11.dat"), one_covered_line());
    t.write(a.data_rel() + "gr21.dat", "from an earlier run\n");
    run_result r = t.run("place_nodes");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* l : {"Construction of grid for parameterization", "ar=AREA_GRD md=MODEL_01 it=1 gr=1",
                          "nx= 3 ny= 4 nz= 4", "3 0", "iiips= 1", "aver ray length in one block= 10",
                          "nonz_tot= 4 nonz_max= 8", "number of valuable velocity parameters: 2", "iiips= 2"})
        EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
    const std::string d = a.data_rel();
    const std::string corners = " 5 0 0\n 5 20 0\n 25 0 0\n 25 20 0\n";
    EXPECT_EQ(t.read(d + "gr11.dat"), " 4 5\n" + corners +
                                          " 8 15\n 5 0 0\n 5 20 0\n 15 0 0\n 15 5 1\n 15 12.5 2\n 15 20 0\n"
                                          " 25 0 0\n 25 20 0\n 0 25\n 4 35\n" +
                                          corners);
    EXPECT_EQ(t.read(d + "levinfo11.dat"), " 4 5\n 8 15\n 0 25\n 4 35\n");
    EXPECT_EQ(t.read(d + "npar11.dat"), " 4 8 0 4\n");
    EXPECT_EQ(t.read(d + "kod_xy11.dat"), " 3 4\n 0 0 0 0 0 0\n 0 0 4 5 0 0\n 0 0 0 0 0 0\n 0 0 0 0 0 0\n");
    EXPECT_EQ(t.read(d + "kall_xy11.dat"), " 3 4\n 1 2 0 0 3 4\n 1 2 3 6 7 8\n 0 0 0 0 0 0\n 1 2 0 0 3 4\n");
    EXPECT_EQ(t.read(d + "pop11.dat"), " 0 0 0 0\n 0 0 0 1 2 0 0 0\n 0 0 0 0\n");
    EXPECT_EQ(t.read(d + "obr11.dat"), " 2\n 4 5 2 2\n");
    // A phase without rays writes nothing and leaves what an earlier run left.
    EXPECT_EQ(t.read(d + "gr21.dat"), "from an earlier run\n");
    EXPECT_FALSE(t.exists(d + "kod_xy21.dat"));

    // The links of the grid: one line with two parameters, one Z link.
    r = t.run("join_nodes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(t.read(d + "link_hor11.dat"), " 0\n");
    EXPECT_EQ(t.read(d + "link_ver11.dat"), " 1\n 1 2\n");
}

// Rays too sparse for any node (no cell holds 1 km) with valid settings:
// the run succeeds with a console line, a grid of the frame corners only and
// no parameters, and join_nodes links nothing.
TEST(PlaceNodes, EmptyGridIsAConsoleLine) {
    work_tree t;
    grid_area a;
    a.lay_out(t);
    t.write(a.data_rel() + "numray1.dat", " 3 0\n");
    ray_coverage c(3, 4, 4);
    for (float& v : c.km) v = 0.5f;
    write_coverage_file(t.path("TMP_files/tmp/plotray11.dat"), c);
    run_result r = t.run("place_nodes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "no cell holds 1 km of ray: the phase gets no parameter nodes")) << r.out;
    EXPECT_TRUE(has_line(r.out, "number of valuable velocity parameters: 0")) << r.out;
    const std::string d = a.data_rel();
    const std::string corners = " 5 0 0\n 5 20 0\n 25 0 0\n 25 20 0\n";
    EXPECT_EQ(t.read(d + "gr11.dat"), " 4 5\n" + corners + " 0 15\n 0 25\n 4 35\n" + corners);
    EXPECT_EQ(t.read(d + "obr11.dat"), " 0\n\n");
    r = t.run("join_nodes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(t.read(d + "link_hor11.dat"), " 0\n");
    EXPECT_EQ(t.read(d + "link_ver11.dat"), " 0\n");
}

// Coverage text of a grid of the given number of levels and values per
// level (1 km in every cell).
std::string coverage_text(int levels, int per_level) {
    std::string s;
    for (int iy = 0; iy < levels; ++iy) {
        for (int k = 0; k < per_level; ++k) s += " 1";
        s += "\n";
    }
    return s;
}

// Refused runs write nothing: the grid files of both phases that an earlier
// run left stay byte for byte as they were.
TEST(PlaceNodes, MissingOrShortInputsWriteNothing) {
    struct row {
        const char* name;
        const char* numray;                  // nullptr: missing
        std::string coverage_p, coverage_s;  // "-": missing
        int status;
        const char* says;
    };
    // The grid box: 4 levels of 3 x 4 cells.  TMP_files is shared by every
    // data set of the work tree: a coverage file of another grid box is
    // refused as another data set's, naming the stage that remakes it.
    const std::string fits = coverage_text(4, 12);
    const row rows[] = {
        {"no ray count file", nullptr, " 1", "-", 1, "numray1.dat does not exist"},
        {"no coverage file", " 3 0\n", "-", "-", 1, "plotray11.dat does not exist"},
        {"coverage file short", " 3 0\n", " 1 2 3\n", "-", 2, "plotray11.dat"},
        {"S coverage missing after a good P one", " 3 2\n", fits, "-", 1, "plotray21.dat does not exist"},
        {"S coverage short after a good P one", " 3 2\n", fits, coverage_text(3, 12), 2, "plotray21.dat"},
        {"coverage of a grid with more levels", " 3 0\n", coverage_text(5, 12), "-", 1,
         "file ../../TMP_files/tmp/plotray11.dat does not belong to the data set AREA_GRD / MODEL_01, iteration 1, orientation 1 of "
         "../../model.dat:\n it holds 5 levels, the grid box ny= 4\n run coverage_count (the ray coverage) of iteration 1, orientation 1 again to remake it"},
        {"coverage of a grid with more cells per level", " 3 0\n", coverage_text(4, 15), "-", 1,
         "file ../../TMP_files/tmp/plotray11.dat does not belong to the data set AREA_GRD / MODEL_01, iteration 1, orientation 1 of "
         "../../model.dat:\n level 1 holds 15 values, the grid box nx*nz= 12\n run coverage_count (the ray coverage) of iteration 1, orientation 1 again to remake it"},
        {"S coverage of another grid", " 3 2\n", fits, coverage_text(4, 20), 1,
         "file ../../TMP_files/tmp/plotray21.dat does not belong to the data set AREA_GRD / MODEL_01, iteration 1, orientation 1 of "
         "../../model.dat:\n level 1 holds 20 values, the grid box nx*nz= 12\n run coverage_count (the ray coverage) of iteration 1, orientation 1 again to remake it"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        grid_area a;
        a.lay_out(t);
        if (c.numray) t.write(a.data_rel() + "numray1.dat", c.numray);
        if (c.coverage_p != "-") t.write("TMP_files/tmp/plotray11.dat", c.coverage_p);
        if (c.coverage_s != "-") t.write("TMP_files/tmp/plotray21.dat", c.coverage_s);
        std::vector<std::string> outputs;
        for (const char* ps : {"1", "2"})
            for (const char* stem : {"npar", "kod_xy", "gr", "levinfo", "pop", "obr", "kall_xy"}) {
                outputs.push_back(a.data_rel() + stem + ps + "1.dat");
                t.write(outputs.back(), std::string("earlier ") + stem + ps + "\n");
            }
        const std::vector<std::string> earlier = t.read_all(outputs);
        run_result r = t.run("place_nodes");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(t.read_all(outputs), earlier);
        EXPECT_FALSE(t.exists(a.data_rel() + "gr11.dat.part"));
    }
}

// Ray density bounds that make no band (a negative lower bound, an upper
// bound not above the lower) are refused when the parameters are read; the
// grid files of the run before stay byte for byte.
TEST(PlaceNodes, DensityBoundsWithoutABandAreRefused) {
    struct row {
        const char* bounds;
        const char* says;
    };
    const row rows[] = {
        {" -1 100.0", "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmin= -1 must not be negative"},
        {" 0.05 0", "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmax= 0 must be above plotmin= 0.05"},
        {" 0.05 -100", "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmax= -100 must be above plotmin= 0.05"},
        {" 1e30 100.0", "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmax= 100 must be above plotmin= 1e+30"},
    };
    const char* stems[] = {"npar", "kod_xy", "gr", "levinfo", "pop", "obr", "kall_xy"};
    for (const row& c : rows) {
        SCOPED_TRACE(c.bounds);
        work_tree t;
        grid_area a;
        a.lay_out(t);
        t.write(a.data_rel() + "numray1.dat", " 3 0\n");
        write_coverage_file(t.path("TMP_files/tmp/plotray11.dat"), one_covered_line());
        ASSERT_EQ(t.run("place_nodes").status, 0);
        std::vector<std::string> before;
        for (const char* stem : stems) before.push_back(t.read(a.data_rel() + stem + "11.dat"));
        const std::string par = "DATA/" + a.ar + "/" + a.md + "/MAJOR_PARAM.DAT";
        t.write(par, replace_once(t.read(par), " 0.05 100.0\n", std::string(c.bounds) + "\n"));
        const run_result r = t.run("place_nodes");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.says)) << r.out;
        for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(t.read(a.data_rel() + stems[k] + "11.dat"), before[k]) << stems[k];
    }
}

}  // namespace
