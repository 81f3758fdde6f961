/*
 * Checks the text files that describe a node grid: coverage, nodes, levels, parameter tables, line
 * indices and links. Most tests write a structure, read it back and compare it exactly; small
 * cases also fix the text itself, because other readers depend on its layout. Damaged files go
 * through the same readers, which report by throwing program_end with a status and a message.
 * Positions, levels and parameter numbers count from 1 in the files, while the vectors holding
 * levels and nodes count from 0. A parameter number of 0 marks a fixed node.
 */
#include <gtest/gtest.h>

#include <random>

#include "inversion/node_grid_files.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

// A node grid of nlev levels with random nodes; every third node fixed.
std::vector<grid_level> random_levels(std::mt19937& gen, int nlev) {
    // Dividing the draws by 3, 7 and 11 gives floats that mostly have no short decimal form, so an
    // exact comparison after reading shows whether enough digits were written.
    std::uniform_real_distribution<float> u(-250.0f, 250.0f);
    std::vector<grid_level> levels(static_cast<size_t>(nlev));
    int npop = 0;
    for (int iy = 0; iy < nlev; ++iy) {
        grid_level& l = levels[static_cast<size_t>(iy)];
        l.y = u(gen) / 3.0f;
        // The product is taken before the remainder. Six levels get 1, 0, 7, 3, 6 and 2 nodes, so
        // the grid has uneven levels and an empty one.
        const int n = iy == 1 ? 0 : 1 + iy * 3 % 7;  // level 2 without nodes
        // Parameter numbers run on across levels and are not restarted, as the parameter table
        // needs one entry for each number. Six levels give 11 parameters.
        for (int k = 0; k < n; ++k) l.nodes.push_back({u(gen) / 7.0f, u(gen) / 11.0f, k % 3 == 0 ? 0 : ++npop});
    }
    return levels;
}

void expect_same_levels(const std::vector<grid_level>& a, const std::vector<grid_level>& b) {
    // The sizes are asserted first because the loops index both sides with the length of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t iy = 0; iy < a.size(); ++iy) {
        SCOPED_TRACE(iy);
        EXPECT_EQ(a[iy].y, b[iy].y);
        ASSERT_EQ(a[iy].nodes.size(), b[iy].nodes.size());
        for (size_t k = 0; k < a[iy].nodes.size(); ++k) {
            EXPECT_EQ(a[iy].nodes[k].x, b[iy].nodes[k].x);
            EXPECT_EQ(a[iy].nodes[k].z, b[iy].nodes[k].z);
            EXPECT_EQ(a[iy].nodes[k].npop, b[iy].nodes[k].npop);
        }
    }
}

TEST(NodeGridFiles, CoverageWriteThenReadIsIdentity) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(0.0f, 90.0f);
    ray_coverage c(4, 3, 5);
    for (float& v : c.km) v = u(gen) / 3.0f;
    // Puts a cell without rays among the random values, so that zero is covered by the round trip.
    c.at(2, 3, 4) = 0.0f;
    work_tree t;
    write_coverage_file(t.path("plotray11.dat"), c);
    ray_coverage back = read_coverage_file(t.path("plotray11.dat"), 4, 3, 5);
    EXPECT_EQ(back.km, c.km);
    // One record per level, x fastest within a depth cell.
    EXPECT_EQ(trimmed_lines(t.read("plotray11.dat")).size(), 3u);
    c = ray_coverage(2, 1, 2);
    // The cells are written as (1,1), (2,1), (1,2), (2,2) in x and depth. The two values set here
    // therefore stand second and third in the line.
    c.at(2, 1, 1) = 1.5f;
    c.at(1, 1, 2) = 2.5f;
    write_coverage_file(t.path("plotray11.dat"), c);
    EXPECT_EQ(t.read("plotray11.dat"), " 0 1.5 2.5 0\n");
}

TEST(NodeGridFiles, NodeLevelAndParameterFilesWriteThenRead) {
    std::mt19937 gen(11);
    const std::vector<grid_level> levels = random_levels(gen, 6);
    work_tree t;
    write_node_file(t.path("gr11.dat"), levels);
    write_level_file(t.path("levinfo11.dat"), levels);
    const parameter_table table = parameter_table_of(levels);
    write_parameter_table(t.path("obr11.dat"), table);

    // The third argument demands that the file exists. The fourth, when true, lets a file end
    // early and leaves the remaining levels empty; here that would be an error.
    expect_same_levels(read_node_file(t.path("gr11.dat"), 6, true, false), levels);
    const std::vector<level_info> info = read_level_file(t.path("levinfo11.dat"), true);
    ASSERT_EQ(info.size(), levels.size());
    for (size_t iy = 0; iy < levels.size(); ++iy) {
        EXPECT_EQ(info[iy].count, static_cast<int>(levels[iy].nodes.size()));
        EXPECT_EQ(info[iy].y, levels[iy].y);
    }
    // Entry k - 1 holds the level of parameter k and its position among the nodes of that level,
    // both counted from 1.
    const parameter_table back = read_parameter_table(t.path("obr11.dat"));
    EXPECT_EQ(back.pos, table.pos);
    EXPECT_EQ(back.level, table.level);
    EXPECT_EQ(read_parameter_count(t.path("obr11.dat")), table.npop());
    // The table points at the node of each parameter number.
    for (int k = 1; k <= back.npop(); ++k)
        EXPECT_EQ(
            levels[static_cast<size_t>(back.level[k - 1] - 1)].nodes[static_cast<size_t>(back.pos[k - 1] - 1)].npop, k);

    // A grid without parameters reads back as an empty table.
    write_parameter_table(t.path("obr21.dat"), parameter_table{});
    EXPECT_EQ(read_parameter_table(t.path("obr21.dat")).npop(), 0);
}

TEST(NodeGridFiles, SmallGridIsWrittenInItsRecords) {
    std::vector<grid_level> levels(3);
    levels[0] = {-5.0f, {{1.5f, 0.0f, 0}, {1.5f, 20.0f, 0}}};
    levels[2] = {5.0f, {{1.5f, 0.0f, 0}, {1.5f, 7.25f, 1}, {1.5f, 20.0f, 0}}};
    work_tree t;
    write_node_file(t.path("gr.dat"), levels);
    write_level_file(t.path("levinfo.dat"), levels);
    write_node_count_file(t.path("npar.dat"), levels);
    write_parameter_file(t.path("pop.dat"), levels);
    write_parameter_table(t.path("obr.dat"), parameter_table_of(levels));
    EXPECT_EQ(t.read("gr.dat"), " 2 -5\n 1.5 0 0\n 1.5 20 0\n 0 0\n 3 5\n 1.5 0 0\n 1.5 7.25 1\n 1.5 20 0\n");
    EXPECT_EQ(t.read("levinfo.dat"), " 2 -5\n 0 0\n 3 5\n");
    EXPECT_EQ(t.read("npar.dat"), " 2 0 3\n");
    EXPECT_EQ(t.read("pop.dat"), " 0 0\n 0 1 0\n");
    EXPECT_EQ(t.read("obr.dat"), " 1\n 2 3\n");
}

TEST(NodeGridFiles, LineIndexWriteThenRead) {
    // Three lines on two levels. The file has one record for each level with a first and last node
    // for each line, and 0 0 stands for a line without parameters.
    line_index li(3, 2);
    li.first(1, 1) = 1, li.last(1, 1) = 4;
    li.first(3, 2) = 5, li.last(3, 2) = 9;
    work_tree t;
    write_line_index_file(t.path("kall_xy11.dat"), li);
    EXPECT_EQ(t.read("kall_xy11.dat"), " 3 2\n 1 4 0 0 0 0\n 0 0 0 0 5 9\n");
    const line_index back = read_line_index_file(t.path("kall_xy11.dat"));
    EXPECT_EQ(back.nxpl, 3);
    EXPECT_EQ(back.nypl, 2);
    EXPECT_EQ(back.pairs, li.pairs);
}

TEST(NodeGridFiles, LinkWriteThenRead) {
    const std::vector<node_link> links = {{1, 2}, {2, 3}, {7, 1}};
    work_tree t;
    write_link_file(t.path("link_hor11.dat"), links);
    EXPECT_EQ(t.read("link_hor11.dat"), " 3\n 1 2\n 2 3\n 7 1\n");
    // The second argument is the highest parameter number a link may name. The link 7 1 uses it
    // exactly, and also shows that the larger number may come first.
    EXPECT_EQ(read_link_file(t.path("link_hor11.dat"), 7), links);
    EXPECT_EQ(read_link_count(t.path("link_hor11.dat")), 3);
    write_link_file(t.path("link_ver11.dat"), {});
    EXPECT_EQ(t.read("link_ver11.dat"), " 0\n");
    EXPECT_TRUE(read_link_file(t.path("link_ver11.dat"), 0).empty());
}

TEST(NodeGridFiles, NodeFileThatEndsEarly) {
    work_tree t;
    // The blank line stands where the header of level 2 is due. Three levels are requested, so the
    // result still has three entries.
    t.write("gr.dat", " 2 -5\n 1.5 0 0\n 1.5 20 0\n\n");
    // The node-model reader's rule: the remaining levels have no nodes.
    const std::vector<grid_level> l = read_node_file(t.path("gr.dat"), 3, true, true);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].nodes.size(), 2u);
    EXPECT_TRUE(l[1].nodes.empty());
    // Missing files read as empty only when allowed.
    EXPECT_TRUE(read_node_file(t.path("none.dat"), 2, false, true)[0].nodes.empty());
    EXPECT_TRUE(read_level_file(t.path("none.dat"), false).empty());
    EXPECT_FALSE(t.exists("none.dat"));
}

// Each row gives one reader one faulty text. In these rows a file that is broken in itself, such
// as a short or inconsistent one, ends with exit_read_error, while a missing file or one that does
// not fit the grid or the parameter count ends with exit_stop.
TEST(NodeGridFiles, DamagedFilesAreRefused) {
    using reader = std::function<void(const std::string&)>;
    struct row {
        const char* name;
        const char* text;  // nullptr: the file is missing
        reader read;
        int status;
        const char* says;
    };
    const reader nodes_all = [](const std::string& p) { read_node_file(p, 2, true, false); };
    // Expects 2 levels of nx * nz = 2 values each.
    const reader coverage = [](const std::string& p) { read_coverage_file(p, 2, 2, 1); };
    const reader index = [](const std::string& p) { read_line_index_file(p); };
    const reader table = [](const std::string& p) { read_parameter_table(p); };
    const reader links = [](const std::string& p) { read_link_file(p, 3); };
    // The fifth argument also refuses levels beyond the number requested, which the rows using
    // nodes_all do not test.
    const reader nodes_exact = [](const std::string& p) { read_node_file(p, 2, true, false, true); };
    // The huge counts must be refused before they are used as sizes. For example, 65536 x 65536 is
    // 2^32, which wraps to 0 in 32-bit arithmetic.
    const row rows[] = {
        {"node file ends where a level is due", " 1 -5\n 1.5 0 0\n", nodes_all, exit_read_error, "f.dat"},
        {"node file ends inside a level", " 2 -5\n 1.5 0 0\n", nodes_all, exit_read_error, "f.dat"},
        {"negative node count", " -1 -5\n", nodes_all, exit_read_error, "line 1"},
        {"node file missing", nullptr, nodes_all, exit_stop, "does not exist"},
        {"coverage file short", " 1 2\n 3\n", coverage, exit_read_error, "f.dat"},
        {"coverage file missing", nullptr, coverage, exit_stop, "does not exist"},
        {"coverage of a box with more cells per level", " 1 2 3\n 4 5\n", coverage, exit_stop,
         "f.dat: level 1 holds 3 values, the grid box nx*nz= 2"},
        {"coverage of a box with more levels", " 1 2\n 3 4\n\n 5 6\n", coverage, exit_stop,
         "f.dat holds 3 levels, the grid box ny= 2"},
        {"node file of a box with more levels", " 0 5\n 1 15\n 1.5 0 1\n 0 25\n", nodes_exact, exit_stop,
         "f.dat holds more than 2 levels: line 4 begins level 3"},
        {"line index pair half empty", " 2 1\n 0 3 0 0\n", index, exit_read_error, "line 2"},
        {"line index pair reversed", " 2 1\n 4 3 0 0\n", index, exit_read_error, "line 2"},
        {"line index short", " 2 2\n 1 2 0 0\n", index, exit_read_error, "f.dat"},
        {"parameter table with position 0", " 2\n 1 0 2 2\n", table, exit_read_error, "line 2"},
        {"parameter table short", " 2\n 1 2 2\n", table, exit_read_error, "f.dat"},
        {"link beyond the parameters", " 2\n 1 2\n 3 4\n", links, exit_stop, "line 3"},
        {"link to parameter 0", " 1\n 0 2\n", links, exit_stop, "outside 1 .. 3"},
        {"link file short", " 2\n 1 2\n", links, exit_read_error, "f.dat"},
        {"2^31 - 1 parameters announced", " 2147483647\n 1 1\n", table, exit_read_error, "line 1"},
        {"65536 x 65536 lines announced", " 65536 65536\n 0 0\n", index, exit_read_error, "line 1"},
        {"2^31 - 1 links announced", " 2147483647\n 1 2\n", links, exit_read_error, "f.dat"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        if (c.text) t.write("f.dat", c.text);
        try {
            c.read(t.path("f.dat"));
            // Reached only if the reader returned normally. FAIL leaves the whole test, so later
            // rows are not run.
            FAIL() << "accepted";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, c.status);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // A reader must neither create the missing file nor remove the one it refuses.
        EXPECT_EQ(t.exists("f.dat"), c.text != nullptr);
    }
}

TEST(NodeGridFiles, LineIndexIsCheckedAgainstTheNodes) {
    std::vector<grid_level> levels(2);
    levels[0].nodes.resize(4);
    line_index li(2, 2);
    li.first(2, 1) = 3, li.last(2, 1) = 4;
    EXPECT_NO_THROW(check_line_index(li, levels, "kod"));
    li.last(2, 1) = 5;
    EXPECT_THROW(check_line_index(li, levels, "kod"), program_end);
    // Restores the valid range, so that the next refusal comes only from having 3 levels against
    // an index for 2.
    li.last(2, 1) = 4;
    levels.resize(3);
    EXPECT_THROW(check_line_index(li, levels, "kod"), program_end);
}

}  // namespace
