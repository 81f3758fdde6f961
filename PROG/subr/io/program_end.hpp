// How a program ends.
//
// Library routines never call exit(): they throw program_end, and each
// program's main turns it into its message and exit status through
// run_main().  Statuses: 0 success, 1 after one of the program's own stop
// messages (missing block, refused value, limit exceeded, missing input),
// 2 after a read error whose report names the file and the line.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

struct program_end : std::runtime_error {
    int status;  // exit status the program ends with
    program_end(int st, const std::string& msg) : std::runtime_error(msg), status(st) {}
};

constexpr int exit_ok = 0;
constexpr int exit_stop = 1;        // the program's own stop message
constexpr int exit_read_error = 2;  // unreadable value, early end of file, open error

// Prints nothing itself: the message travels in the exception and is printed
// by run_main() (or inspected by a test).
[[noreturn]] void stop_program(const std::string& message);
[[noreturn]] void read_error(const std::string& file, long line, const std::string& what);
// A value that was read but cannot be used (outside its range, not a
// number): a stop message naming the file, the line (0: none, the record
// is then named in `what`) and what was wrong.
[[noreturn]] void refused_value(const std::string& file, long line, const std::string& what);
// A stop for a file that could not be made, written or put in place,
// with the system's reason: the message followed by ": " and the text of
// the error number err as the system gives it ("No space left on device",
// "Read-only file system"); err 0 (no reason known) adds nothing.  Callers
// take errno right after the call that failed, before any other call can
// change it.
[[noreturn]] void stop_with_reason(const std::string& message, int err);

// Runs a program body, prints the message of a program_end on standard output
// and returns the exit status for main() to return.  A failed allocation or a
// thread that could not be started, on whichever thread, ends the program so
// too (" out of memory", status 1): the work team and the parallel loops
// hand a worker's stop to the calling thread, and the unwinding removes the
// temporary files, so that nothing is put in place.
int run_main(const std::function<void()>& body);
