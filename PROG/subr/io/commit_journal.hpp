// The journal of a commit in hand: its format, its writer and its reader.
//
// A commit of more than one step puts the journal in place before its first
// step (written whole under a temporary name and renamed), in the working
// directory of the programs (PROG/_exe_files), and removes it once every
// step is made.  A run killed between two steps, or whose step fails after
// the first, leaves the journal standing, and the next program to start
// completes it (finish_interrupted_commit).  One line per step, in the order
// they are made:
//     from <temporary name>
//     to <output>                 (the rename of the line before)
//     remove <output>
//     end <number of steps>
// A temporary name is <output>.part or part_path_keeping_ending(<output>),
// the names every writer of a set uses; a journal renames no other file.
// Every name is checked by check_place (io/tree_places) in its role, by the
// writer before the journal is written and by the reader before its first
// step.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern const char* const commit_journal;

// Whether tmp is a temporary name of the output path.
bool is_temporary_name_of(const std::string& tmp, const std::string& path);

// The renames (temporary name, output) and removals of a commit.
struct commit_steps {
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> removals;
};

// Checks every name of the steps as the reader will (check_place, each name
// once), and stops the program before anything is written when one would
// be refused: " cannot write file <output>: <what is wrong with it, named as
// the journal would name it>; none of the outputs of this run was put in
// place".
void check_commit_steps(const commit_steps& steps);

// Puts the journal of the steps in place when there are more than one (a
// single step is all-or-nothing as it is); returns whether it did.  A
// journal left by a killed run that did not pass through the common start
// is completed first, as this one takes its name.  The names are written
// in their journal_form.  Once the journal stands, a termination request
// leaves the temporary files to it (removing some of them between two
// steps would leave a mix); until then it removes them.  Both changes are
// made with termination requests held back, so that none falls between
// them.
bool write_commit_journal(const commit_steps& steps);

// Removes a file that a commit removes (the name itself, never what a link
// at it points to); 0 when it is gone (or was not there), else the errno.
int remove_output(const std::string& path);

// Completes the commit of a run that was killed between its steps: every
// temporary file the journal lists that still exists is renamed to its
// output, every listed removal is made, then the journal is removed, with
// one console line.  A journal whose writing was cut (still under its
// temporary name) is removed: its commit had not begun.  Returns whether a
// commit was completed.
//
// The whole journal is checked before its first step.  A journal that is
// not as the programs write it stops the program with a read error naming
// the journal and the line, does nothing at all and is left for the user to
// look at: a line of another kind, a missing or wrong end line, a rename of
// a file that is not a temporary name of its output, a name that
// check_place refuses in its role, and a name given twice.  A step that
// cannot be made stops it with " cannot write file <output>, listed in
// commit.pending: <the system's reason>" (" cannot remove file" for a
// removal), the journal left for the next start.
bool finish_interrupted_commit();
