// Test support: the bundled example area located and gridded as the driver
// leaves it before the inversion of iteration 1 (the relocation, then
// coverage_count, place_nodes and join_nodes for all four orientations),
// made once per test process and copied into each test's tree.
#pragma once

#include <string>
#include <vector>

#include "work_tree.hpp"

// The data folder of the example area's model, relative to the tree root.
inline const std::string example_data = "DATA/EXAMPLE1/MODEL_01/data/";

// Copies the gridded example area (DATA and TMP_files) into t.
void copy_gridded_example(const work_tree& t);

// Runs a program of the example area's model for iteration it and
// orientation igr (-1: no orientation record).
run_result run_example_at(const work_tree& t, const std::string& program, int it, int igr = -1);

// Copies the state of one tree (DATA and TMP_files) into another.
void copy_tree_state(const work_tree& from, const work_tree& to);

// The text with line n (1-based) replaced by line.
std::string with_line(const std::string& text, size_t n, const std::string& line);

// Expects no temporary output (*.part) in the given folders of t.
void expect_no_part_files(const work_tree& t, const std::vector<std::string>& folders);
