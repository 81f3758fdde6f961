/*
 * Prepares one located and gridded example tree on first use and gives each caller a copy, so a
 * test can change its own files without touching the shared ones. The copy goes through
 * copy_tree_state, after which programs run in it through run_example_at.
 */
#include "inversion_area.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "location_area.hpp"

namespace fs = std::filesystem;

namespace {

const work_tree& gridded_example() {
    static work_tree* t = [] {
        auto* w = new work_tree;
        relocate_example_area(*w);
        for (int igr = 1; igr <= 4; ++igr) {
            w->set_context("EXAMPLE1", "MODEL_01", 1, igr);
            // A failed program is reported in the test that first asks for the tree; later tests
            // copy the same tree with no new report.
            for (const char* p : {"coverage_count", "place_nodes", "join_nodes"}) EXPECT_EQ(w->run(p).status, 0) << p;
        }
        return w;
    }();
    return *t;
}

}  // namespace

// Files present only in the target stay there, since the copy merges and overwrites.
void copy_tree_state(const work_tree& from, const work_tree& to) {
    for (const char* d : {"DATA", "TMP_files"})
        fs::copy(from.path(d), to.path(d), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void copy_gridded_example(const work_tree& t) { copy_tree_state(gridded_example(), t); }

run_result run_example_at(const work_tree& t, const std::string& program, int it, int igr) {
    t.set_context("EXAMPLE1", "MODEL_01", it, igr);
    return t.run(program);
}

std::string with_line(const std::string& text, size_t n, const std::string& line) {
    std::vector<std::string> lines = lines_of(text);
    // at() throws for a line number outside the text, 0 included.
    lines.at(n - 1) = line;
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

void expect_no_part_files(const work_tree& t, const std::vector<std::string>& folders) {
    for (const std::string& d : folders)
        for (const auto& f : fs::directory_iterator(t.path(d))) EXPECT_NE(f.path().extension(), ".part") << f.path();
}
