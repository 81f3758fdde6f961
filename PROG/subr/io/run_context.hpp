// The run-context file ../../model.dat (area, model, iteration, grid
// orientation) that tells every program what to work on, and the name rules
// for the area and model names that go into paths.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "io/paths.hpp"

struct run_context {
    std::string ar;  // area name, 8 characters
    std::string md;  // model name, 8 characters
    int it = 0;      // iteration, 0..9
    int igr = 0;     // grid orientation, 0..9
};

// Exactly 8 characters of A-Z a-z 0-9 _ . -, not made of dots alone.
bool valid_name(const std::string& name);
// The end of the message that refuses a name valid_name does not accept.
constexpr const char* name_rule = " is not 8 characters of A-Z a-z 0-9 _ . -";
// Characters of a colour-scale name: the field it is read from and written in.
constexpr size_t scale_name_len = 20;
// 1 to scale_name_len characters of the same set, not made of dots alone.
bool valid_scale_name(const std::string& name);


// Reads the first nrec records (1 to 4) of the run-context file: records 1
// and 2 as the first 8 characters, records 3 and 4 as blank-separated
// integers.  Names and digits are checked before anything else is done.  A
// missing file (" file <path> does not exist") or a record missing at its
// end (a read error) is reported with run_context_hint(nrec) after it.
run_context read_run_context(int nrec, const std::string& path = run_context_path);
// Reads only the area (record 1), as the preparation programs do; a missing
// file gives " file model.dat does not exist" and run_context_hint(1).
std::string read_run_context_area(const std::string& path = run_context_path);

// The lines that follow a missing or short run-context file's message: what
// each of its four lines holds, who writes it, and which lines (1 to nrec)
// the program reads.
std::string run_context_hint(int nrec);

// What a program needs of the iteration in record 3 of the run-context
// file, checked by require_iteration before it writes anything.
struct iteration_need {
    const char* program = "";  // the program's name, for the message
    // The lowest iteration it can use: 1 for a program that relocates,
    // inverts or shows a result of the inversion, 0 for one that reads the
    // located events of any iteration (0: the preliminary location).
    int lowest = 1;
    // A file that an iteration must have left for the program to work:
    // the iteration's own files for a program that reads them, those of the
    // iteration before for one that runs the iteration.
    struct mark {
        int it;            // the iteration that writes it
        std::string path;
    };
    std::vector<mark> files = {};
};

// Refuses (status 1, naming the run-context file and line 3) an iteration
// below need.lowest, and one whose files in need.files are missing: the data
// set has not run that iteration.
void require_iteration(const run_context& rc, const iteration_need& need, const std::string& path = run_context_path);

// The run-context file with nrec (2, 3 or 4) records.
std::string run_context_text(const run_context& rc, int nrec);
// Rewrites the run-context file whole with nrec (2, 3 or 4) records, staged
// under its temporary name and put in place by a commit of its own (a kill
// leaves the earlier file whole); a failure stops the program with the
// system's reason.
void write_run_context(const run_context& rc, int nrec, const std::string& path = run_context_path);
