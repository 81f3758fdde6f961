// Platform and numeric routines shared by the programs: the operating-system
// kind, path separators, rounding to the nearest integer with halves toward
// zero, epicentral distance, the one start of child programs, and
// file-system work without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/temporary_files.hpp"

// "Wind" when one of the first five characters of the directory text is a
// backslash, else "Unix".
std::string classify_directory(std::string_view dir);
// The kind of the current working directory: "Wind" or "Unix".
std::string oper_system();
// Turns every separator of the path into the native one for oper_system():
// slashes into backslashes on "Wind", backslashes into slashes otherwise.
void norm_path(std::string& path);

// Nearest integer, exact halves toward zero (2.5 -> 2, -2.5 -> -2); the
// distances are compared in single precision.  A value that is not finite or
// lies beyond the 32-bit range stops the program.
int int_best(float a);

// Epicentral distance in degrees between two points given as longitude and
// latitude in degrees, in single precision: below 50 km the chord is taken as
// the arc.
float epic_dist(float fi1, float tet1, float fi2, float tet2);

// The one start of child programs: starts the program `path` directly (no
// shell), after flushing standard output, with the arguments and the
// caller's environment with the given "NAME=value" entries put in; its
// standard output goes to *output (gathered) or, when output is nullptr,
// to the caller's.  The child begins with child_signal_mask() and the
// default action of the termination signals the caller handles
// (io/temporary_files), and is registered from its start until it has
// ended, so that a termination request of the caller reaches it as
// `ending` says and is waited for.  Waits for it and returns its exit
// status (128 + the signal number when a signal ended it).  A program that
// cannot be started stops the caller with " cannot start <path>: <the
// system's reason>".  Several threads may run programs at once.
int run_program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                std::string* output, child_ending ending);
// A chain program as the driver starts it: no arguments, the caller's
// environment and console, and a termination request of the driver passed
// on to it (child_ending::same_signal).
int run_program(const std::string& path);

// The caller's environment with the given "NAME=value" entries put in (an
// entry of the same name replaced), as the null-ended list that exec and
// posix_spawn take; it points into env and the process's environment.
std::vector<char*> environment_with(const std::vector<std::string>& env);

// Creates a folder and its parents; the result is ignored by callers that do
// not need it.  A folder that check_folder_place refuses (one leading out of
// the work tree through a link, or out of the places the programs write in)
// stops the program, before any part of it is made, with " cannot write in
// folder <path>: <what is wrong>; nothing was made there".
bool make_dirs(const std::string& path);
// Copies a file with its permissions, reading the source through a link and
// making the target afresh at its own name (create_file_fresh: a file or a
// link standing there is replaced, never written through); false when the
// copy failed, with errno set to the system's reason and no target left.
bool copy_file_over(const std::string& from, const std::string& to);
// Removes a file if it is there.
void remove_file(const std::string& path);
bool file_exists(const std::string& path);
