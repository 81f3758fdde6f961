// The start of a chain program: the run-context file, the console's opening
// lines, the main parameter file and the scratch and picture folders, in the
// order most programs need them, as one call with what the program asks for.
//
//     const run_context rc = start_up({.records = 3,
//                                      .opening = [](const run_context& c) {
//                                          say(" SOURCE LOCATION: ar=", c.ar, " md=", c.md);
//                                      }});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/run_context.hpp"

struct startup_request {
    // Records of the run-context file to read: 1 area, 2 model, 3 iteration,
    // 4 grid orientation.
    int records = 2;
    // Console lines written once the run context is read, before the
    // parameter file (empty: none).
    std::function<void(const run_context&)> opening = {};
    // Read the main parameter file of the area and model (read_param).
    bool params = true;
    // Console lines written after the parameter file, for lines that show
    // its values (empty: none).
    std::function<void(const run_context&)> after_params = {};
    // Folders created (with their parents) at the end of the start-up, for
    // example tmp_dir("loc"); the result is not checked here: a folder that
    // cannot be made shows when its first file is written.
    std::function<std::vector<std::string>(const run_context&)> folders = {};
};

// Who runs under the lock a run takes at its start.
enum class run_lock_use {
    own,           // this program alone
    with_children  // this program and the chain programs it starts (the driver)
};

// The start of every program that writes, the driver included, before it
// reads or writes anything else: takes the lock of the work tree
// (hold_run_lock; a second run stops here, having changed nothing), then
// completes the commit of an earlier run killed between its steps
// (finish_interrupted_commit), so that every input is read as a whole run
// left it.
void begin_run(run_lock_use use = run_lock_use::own);

// begin_run(), then reads the run context,
// writes the opening lines, reads the parameter file, writes the lines after
// it and makes the folders, in this order; returns the run context.  Every
// stop (another run active, a damaged commit journal, a missing or refused
// run context or parameter file) ends the program as those readers do.
run_context start_up(const startup_request& request);
