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
            for (const char* p : {"coverage_count", "place_nodes", "join_nodes"}) EXPECT_EQ(w->run(p).status, 0) << p;
        }
        return w;
    }();
    return *t;
}

}  // namespace

void copy_gridded_example(const work_tree& t) {
    for (const char* d : {"DATA", "TMP_files"})
        fs::copy(gridded_example().path(d), t.path(d), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

run_result run_example_at(const work_tree& t, const std::string& program, int it, int igr) {
    t.set_context("EXAMPLE1", "MODEL_01", it, igr);
    return t.run(program);
}
