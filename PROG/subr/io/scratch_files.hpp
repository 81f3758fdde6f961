// Scratch files of TMP_files/: one folder for every data set of the work
// tree, with names that hold at most the iteration, orientation and phase
// digits.  A program that reads a scratch file that another program wrote
// for a data set checks, before it draws or writes anything, that the file
// belongs to the data set of ../../model.dat, and refuses it otherwise with
// refuse_foreign_scratch.
//
// The refusal is a stop (status 1), not a read error (status 2): the file
// reads correctly as its format; it is the work tree that holds another data
// set's file (or one of an earlier run) where this data set's is missing,
// like a missing input, and the cure is to run the stage that makes it.
#pragma once

#include <string>

#include "io/run_context.hpp"

// The data set of a run context as the refusals name it:
// "EXAMPLE1 / BOARD_01, iteration 2", with ", orientation 1" when asked.
std::string data_set_name(const run_context& rc, bool with_orientation = false);

// The stage of the chain that remakes a scratch file, for the refusals:
// "refine_sources_3d (the relocation) of iteration 2".
std::string chain_stage(const std::string& program, const std::string& what, int it, int igr = 0);

// Where a scratch file must come from: the data set it must belong to and
// the stage that remakes it, for readers that refuse it deep in a format.
struct scratch_origin {
    std::string data_set;   // data_set_name(...); empty: no owner to check
    std::string remade_by;  // chain_stage(...)
};

// Stops the program with
//   " file <path> does not belong to the data set <data_set> of ../../model.dat:"
//   " <why>"
//   " run <remade_by> again to remake it"
[[noreturn]] void refuse_foreign_scratch(const std::string& path, const std::string& data_set, const std::string& why,
                                         const std::string& remade_by);
[[noreturn]] void refuse_foreign_scratch(const std::string& path, const scratch_origin& origin, const std::string& why);
