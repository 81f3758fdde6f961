// Test support: the bundled example area located and gridded as the driver
// leaves it before the inversion of iteration 1 (the relocation, then
// coverage_count, place_nodes and join_nodes for all four orientations),
// made once per test process and copied into each test's tree.
#pragma once

#include <string>

#include "work_tree.hpp"

// The data folder of the example area's model, relative to the tree root.
inline const std::string example_data = "DATA/EXAMPLE1/MODEL_01/data/";

// Copies the gridded example area (DATA and TMP_files) into t.
void copy_gridded_example(const work_tree& t);

// Runs a program of the example area's model for iteration it and
// orientation igr (-1: no orientation record).
run_result run_example_at(const work_tree& t, const std::string& program, int it, int igr = -1);
