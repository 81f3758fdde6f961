// The plotting programs that a drawing program starts: each directly (no
// shell) through the one start of child programs (run_program of
// io/platform), several at once for a batch of pictures, ended when the
// drawing program stops or is asked to end.  Every plotting program is
// registered with the run's temporary files (io/temporary_files) from its
// start until it has ended: a termination request (SIGTERM, SIGINT, SIGHUP
// sent to the drawing program alone) kills and waits for every one of them
// before the pictures, descriptions and layer files of the run are
// removed, and a stop of the drawing program (its program-end exception)
// kills and waits for the ones still running before the batch's files are
// removed.  So no plotting program outlives the program that started it or
// writes after its clean-up.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Starts the plotting program `path` with the arguments and the caller's
// environment with the given "NAME=value" entries put in, after flushing
// standard output; its console goes to *output (gathered) or, when output
// is nullptr, to standard output.  Waits for it and returns its exit status
// (128 + the signal number when a signal ended it).  A program that cannot
// be started stops the caller with " cannot start <path>: <the system's
// reason>".  Several threads may run plotting programs at once.  A
// termination request ends it by SIGKILL (child_ending::killed).
int run_plotting_program(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, std::string* output);

// Runs count jobs, up to `threads` at once (at least one), run(i) starting
// and waiting for the plotting program of job i (through
// run_plotting_program) and returning its status, and calls take(i) for
// each in order as soon as it and the earlier ones are done.  A failed start
// is passed on in its turn.  When take or a start stops the program, the
// jobs not yet begun are left out and the plotting programs still running
// are ended and waited for before the stop goes on.
void run_plotting_jobs(size_t count, unsigned threads, const std::function<int(size_t)>& run,
                       const std::function<void(size_t)>& take);
