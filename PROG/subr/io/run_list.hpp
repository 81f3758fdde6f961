// The run list ../../all_areas.dat: four free comment records, then one
// record per data set with the area name, the model name and the number of
// iterations (one digit), written in columns 1-8, 10-17 and 19.
// Read by the chain driver, written by the preparation of a new model.
#pragma once

#include <string>
#include <vector>

#include "io/paths.hpp"

struct run_list_entry {
    std::string ar;  // area name, 8 characters
    std::string md;  // model name, 8 characters
    int niter = 0;   // iterations, 0..9
};

// Data-set records read at most; further records are never read.
constexpr int max_data_sets = 10;

// Reads the run list.  A data-set record is read by its blank-separated
// fields: area, model and an optional number of iterations (0 when
// missing); further fields are ignored.  A missing file stops with
// " file <path> does not exist"; fewer than four records, or an iteration
// field that is not one digit, is a read error; a name that is not 8
// characters of A-Z a-z 0-9 _ . - (a longer one too, and a missing one)
// stops with a message naming the file, the line and the name.  Everything
// is checked before the list is returned, so a refused list lets nothing
// run.
std::vector<run_list_entry> read_run_list(const std::string& path = run_list_path);

// The run list: its four comment records, then the data sets.
std::string run_list_text(const std::vector<run_list_entry>& sets);
// Rewrites the run list whole, through a commit of its own.
void write_run_list(const std::vector<run_list_entry>& sets, const std::string& path = run_list_path);
