/*
 * Runs join_nodes in a work tree and compares the link files and console text it leaves with
 * results worked out beforehand. The first two tests share a small hand-made grid: one takes it as
 * it stands, the other spoils one input per row and expects the old outputs untouched. The last
 * test needs a relocation first, then runs three programs in order for each orientation and checks
 * their files against one another by counts and positions rather than by fixed text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "grid_area.hpp"
#include "inversion/node_grid_files.hpp"
#include "inversion/node_links.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"

namespace {

namespace fs = std::filesystem;

// Two lines of one middle level with parameters at depths 5, 10, 15 (1, 2,
// 3) and 7, 14 (4, 5) km: the worked example of the zipper.
void write_example_grid(const work_tree& t, const grid_area& a, int ips, bool with_parameters) {
    // The outer levels hold four corner nodes each, all with parameter 0, which marks a fixed
    // node. Only the middle level can therefore give links, and none can run from level to level.
    std::vector<grid_level> levels(3);
    const std::vector<grid_node> corners = {{5, 0, 0}, {5, 20, 0}, {15, 0, 0}, {15, 20, 0}};
    levels[0] = {5, corners};
    levels[2] = {25, corners};
    // Two lines by three levels. An entry left at 0 means that the line holds no parameters on
    // that level, which is how the outer levels and the phase without parameters stay.
    line_index kod(2, 3);
    levels[1].y = 15;
    if (with_parameters) {
        // Nodes count from 1 within the level, fixed ones included, so the parameters of the line
        // at x = 5 are nodes 4 to 6 and those at x = 15 are nodes 9 and 10. The line index below
        // must change with this list.
        levels[1].nodes = {{5, 0, 0},  {5, 20, 0}, {5, 0, 0},   {5, 5, 1},   {5, 10, 2}, {5, 15, 3}, {5, 20, 0},
                           {15, 0, 0}, {15, 7, 4}, {15, 14, 5}, {15, 20, 0}, {15, 0, 0}, {15, 20, 0}};
        kod.first(1, 2) = 4, kod.last(1, 2) = 6;
        kod.first(2, 2) = 9, kod.last(2, 2) = 10;
    }
    // The phase comes first in the file name, then the orientation, here 1: phase 2 gives gr21.dat
    // and kod_xy21.dat.
    const std::string ps = std::to_string(ips);
    write_node_file(t.path(a.data_rel() + "gr" + ps + "1.dat"), levels);
    write_line_index_file(t.path(a.data_rel() + "kod_xy" + ps + "1.dat"), kod);
}

TEST(JoinNodes, WorkedExampleAndAPhaseWithoutParameters) {
    work_tree t;
    grid_area a;
    a.lay_out(t);
    t.write(a.data_rel() + "numray1.dat", " 5 3\n");
    write_example_grid(t, a, 1, true);
    write_example_grid(t, a, 2, false);
    run_result r = t.run("join_nodes");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string d = a.data_rel();
    // Links pair parameters, not nodes. Going down both lines and stepping each time to the
    // shallower next node gives depths 5-7, 10-7, 10-14 and 15-14: 3 + 2 - 1 = 4 links.
    EXPECT_EQ(t.read(d + "link_hor11.dat"), " 4\n 1 4\n 2 4\n 2 5\n 3 5\n");
    // Neighbours in depth on one line are linked, and lines never join: two links from the first
    // line and one from the second.
    EXPECT_EQ(t.read(d + "link_ver11.dat"), " 3\n 1 2\n 2 3\n 4 5\n");
    EXPECT_EQ(t.read(d + "link_hor21.dat"), " 0\n");
    EXPECT_EQ(t.read(d + "link_ver21.dat"), " 0\n");
    // nmax is the largest node count of a single level, not the total: 13 of 21 nodes for P, and
    // the 4 corners for S. The Y count repeats 4 because it runs on from the X links and one level
    // with parameters has no partner in Y.
    const std::vector<std::string> want = {"Define LINKS between nodes",
                                           "ar=AREA_GRD md=MODEL_01 gr=1",
                                           "P-model:",
                                           "nmax= 13",
                                           "links in X-direction: ilink= 4",
                                           "links in Y-direction: ilink= 4",
                                           "links in Z-direction: ilink= 3",
                                           "S-model:",
                                           "nmax= 4",
                                           "links in X-direction: ilink= 0"};
    for (const std::string& l : want) EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
}

// Refused runs write nothing: the link files of both phases that an earlier
// run left stay byte for byte as they were.
TEST(JoinNodes, MissingOrUnfittingInputsWriteNothing) {
    struct row {
        const char* name;
        const char* missing;  // file of data/ removed, or nullptr
        const char* kod;      // replacement of kod_xy11.dat, or nullptr
        const char* gr_s;     // replacement of gr21.dat, or nullptr
        int status;
        const char* says;
    };
    // A node file of four levels: the grid of another box, read with the
    // three-level line index of the S phase.
    const char* four_levels = " 0 5\n 0 15\n 0 25\n 0 35\n";
    const row rows[] = {
        {"no ray count file", "numray1.dat", nullptr, nullptr, 1, "numray1.dat does not exist"},
        {"no line index file", "kod_xy11.dat", nullptr, nullptr, 1, "kod_xy11.dat does not exist"},
        {"no node file", "gr11.dat", nullptr, nullptr, 1, "gr11.dat does not exist"},
        {"line beyond its level's nodes", nullptr, " 2 3\n 0 0 0 0\n 4 6 9 14\n 0 0 0 0\n", nullptr, 1, "ends at node"},
        {"line takes in a fixed node", nullptr, " 2 3\n 0 0 0 0\n 3 6 9 10\n 0 0 0 0\n", nullptr, 1,
         "not a parameter node"},
        {"line index of another grid box", nullptr, " 2 2\n 0 0 0 0\n 4 6 9 10\n", nullptr, 1,
         "node file ../../DATA/AREA_GRD/MODEL_01/data/gr11.dat holds more than 2 levels: line 20 begins level 3"},
        {"S node file missing after a good P grid", "gr21.dat", nullptr, nullptr, 1, "gr21.dat does not exist"},
        {"S node file of another grid box", nullptr, nullptr, four_levels, 1,
         "node file ../../DATA/AREA_GRD/MODEL_01/data/gr21.dat holds more than 3 levels: line 4 begins level 4"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        grid_area a;
        a.lay_out(t);
        t.write(a.data_rel() + "numray1.dat", " 5 3\n");
        write_example_grid(t, a, 1, true);
        write_example_grid(t, a, 2, false);
        // The changes come after the full valid set is written, otherwise the helper would put the
        // good file back.
        if (c.missing) fs::remove(t.path(a.data_rel() + c.missing));
        if (c.kod) t.write(a.data_rel() + "kod_xy11.dat", c.kod);
        if (c.gr_s) t.write(a.data_rel() + "gr21.dat", c.gr_s);
        // Each old output carries its own name in its text, so a file replaced by another one
        // would also show.
        std::vector<std::string> outputs;
        for (const char* f : {"link_hor11.dat", "link_ver11.dat", "link_hor21.dat", "link_ver21.dat"}) {
            outputs.push_back(a.data_rel() + f);
            t.write(outputs.back(), std::string(" 1\n 1 2\n earlier ") + f + "\n");
        }
        // Taken before the run, as the reference for the comparison after it.
        const std::vector<std::string> earlier = t.read_all(outputs);
        run_result r = t.run("join_nodes");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(t.read_all(outputs), earlier);
        EXPECT_FALSE(t.exists(a.data_rel() + "link_hor11.dat.part"));
    }
}

// The three programs on the bundled example area after the relocation of
// iteration 1, for its four orientations; every file reads back in its layout
// and the files of one orientation agree with each other.
TEST(JoinNodes, ExampleAreaAllOrientations) {
    work_tree t;
    const std::string data = "DATA/EXAMPLE1/MODEL_01/data/";
    relocate_example_area(t);
    // A fatal assertion inside the helper returns only from the helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Read before the loop because the same path is read again after the programs have run; every
    // orientation is compared with the counts of the relocation.
    const ray_counts located = read_ray_counts(t.path(data + "numray1.dat"));

    constexpr int nx = 40, ny = 40, nz = 20;  // the example's grid box
    for (int igr = 1; igr <= 4; ++igr) {
        SCOPED_TRACE(igr);
        t.set_context("EXAMPLE1", "MODEL_01", 1, igr);
        for (const char* p : {"coverage_count", "place_nodes", "join_nodes"}) {
            const run_result r = t.run(p);
            ASSERT_EQ(r.status, 0) << p << "\n" << r.out;
        }
        const ray_counts used = read_ray_counts(t.path(data + "numray1.dat"));
        for (int ips = 1; ips <= 2; ++ips) {
            SCOPED_TRACE(ips);
            // Rays with |residual| above 10 s are left out, none are added.
            const int n_used = ips == 1 ? used.p : used.s, n_located = ips == 1 ? located.p : located.s;
            EXPECT_LE(n_used, n_located);
            // Integer arithmetic rounds the bound down: for 1005 located rays it is 9045 / 10 =
            // 904, so at least 905 must remain.
            EXPECT_GT(n_used, n_located * 9 / 10);
            const std::string g = std::to_string(ips) + std::to_string(igr) + ".dat";
            const ray_coverage c = read_coverage_file(t.path("TMP_files/tmp/plotray" + g), nx, ny, nz);
            float band_ny = 0.0f;
            for (int iz = 1; iz <= nz; ++iz)
                for (int ix = 1; ix <= nx; ++ix) band_ny += c.at(ix, ny, iz);
            EXPECT_EQ(band_ny, 0.0f);  // band nypl lies beyond the accepted y range
            const line_index kod = read_line_index_file(t.path(data + "kod_xy" + g));
            const line_index kall = read_line_index_file(t.path(data + "kall_xy" + g));
            const std::vector<grid_level> levels = read_node_file(t.path(data + "gr" + g), ny, true, false);
            check_parameter_lines(kod, levels, "kod_xy" + g);
            check_line_index(kall, levels, "kall_xy" + g);
            const std::vector<level_info> info = read_level_file(t.path(data + "levinfo" + g), true);
            // Fatal, since the loop below uses one index for both lists.
            ASSERT_EQ(info.size(), levels.size());
            for (size_t iy = 0; iy < info.size(); ++iy) {
                EXPECT_EQ(info[iy].count, static_cast<int>(levels[iy].nodes.size()));
                EXPECT_EQ(info[iy].y, levels[iy].y);
            }
            const parameter_table obr = read_parameter_table(t.path(data + "obr" + g));
            EXPECT_GT(obr.npop(), 1000);
            const parameter_table again = parameter_table_of(levels);
            // The table on file must equal the one rebuilt from the nodes, so parameter numbering
            // and node order cannot drift apart.
            EXPECT_EQ(obr.pos, again.pos);
            EXPECT_EQ(obr.level, again.level);
            const std::vector<node_link> hor = read_link_file(t.path(data + "link_hor" + g), obr.npop());
            const std::vector<node_link> ver = read_link_file(t.path(data + "link_ver" + g), obr.npop());
            // One Z link per parameter less the lines that hold parameters.
            int lines = 0;
            for (int iy = 1; iy <= ny; ++iy)
                for (int ix = 1; ix <= nx; ++ix) lines += kod.first(ix, iy) != 0;
            // A line of n parameters has n - 1 neighbouring pairs, so each line that holds any
            // costs one link; the small grid above gives 5 - 2 = 3.
            EXPECT_EQ(static_cast<int>(ver.size()), obr.npop() - lines);
            EXPECT_GT(hor.size(), ver.size());
        }
    }
}

}  // namespace
