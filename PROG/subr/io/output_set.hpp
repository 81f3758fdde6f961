// The outputs of one run, committed together.  Each output is written whole
// under a temporary name beside its target (<path>.part); commit() renames
// them all into place, in the order they were written, once every one of
// them is complete.  A run that stops before commit() leaves the files of
// the earlier run as they were and removes its temporary files, so that
// outputs of two different runs never stand side by side.
//
// A commit of more than one change is all-or-nothing across a kill too:
// before its first rename it puts a journal of the renames and removals it
// is about to make in place (commit_journal, written whole under a
// temporary name and renamed), and removes the journal once they are done.
// A run killed between two renames leaves the journal standing, and the
// next program completes it at its start (finish_interrupted_commit).
#pragma once

#include <string>
#include <vector>

class record_writer;

class output_set {
public:
    output_set() = default;
    ~output_set();
    output_set(const output_set&) = delete;
    output_set& operator=(const output_set&) = delete;

    // Writes the text under the temporary name of path; a failure stops the
    // program with " cannot write file <path>".
    void write_text(const std::string& path, const std::string& text);
    // Closes the writer's temporary file and takes it into the set instead
    // of renaming it.
    void adopt(record_writer& w);
    // Takes a file that another program has written whole under tmp into
    // the set as the output path (a picture drawn by the plotting program).
    void adopt_file(const std::string& tmp, const std::string& path);
    // Removes path at commit: an output of an earlier run that this run
    // does not make, which must not stand beside this run's outputs.
    void remove_at_commit(const std::string& path);
    // The name under which the output path can be read before the commit:
    // its temporary name when the set holds it, else path itself (an input
    // or an output of another run).
    std::string staged_path(const std::string& path) const;
    // Renames every output into place; a failure stops the program naming
    // the file.
    void commit();

private:
    struct staged {
        std::string tmp, path;
    };
    std::vector<staged> files_;
    std::vector<std::string> removals_;
};

// From the call on, a termination request (SIGTERM, SIGINT, SIGHUP) removes
// the temporary files of every output set before the program ends as the
// signal would end it, so that an interrupted run leaves no file of its own
// beside the earlier outputs.  Also covers the names given to
// remove_on_termination.  A SIGKILL cannot be caught: its temporary files
// stay until the next run writes the same outputs (as does a picture that
// the plotting program, which goes on, finishes after its caller ended).
void remove_temporaries_on_termination();
// Adds a temporary file that another program is writing (a picture in
// progress) to the files removed on a termination request.
void remove_on_termination(const std::string& tmp);

// A temporary name beside path that keeps its ending, for outputs whose
// writer picks the format by the ending: "a/b.png" gives "a/b.part.png".
std::string part_path_keeping_ending(const std::string& path);

// Checks that a file can be created in each folder (by creating and removing
// a probe file there), so that a run stops before its work, with
// " cannot write in folder <folder>", rather than after it.
void check_writable_folders(const std::vector<std::string>& folders);

// The journal of a commit in hand, in the working directory of the
// programs (PROG/_exe_files), one line per step in the order they are made:
//     from <temporary name>
//     to <output>                 (the rename of the line before)
//     remove <output>
//     end <number of steps>
// A temporary name is <output>.part or part_path_keeping_ending(<output>),
// the names every writer of the set uses; a journal renames no other file.
extern const char* const commit_journal;

// Completes the commit of a run that was killed between its renames: every
// temporary file the journal lists that still exists is renamed to its
// output, every listed removal is made, then the journal is removed, with
// one console line.  A journal whose writing was cut (still under its
// temporary name) is removed: its commit had not begun.  Returns whether a
// commit was completed.  A journal that is not as written (a line of
// another kind, a rename of a file that is not a temporary name of its
// output, a missing or wrong end line) stops the program with a read error
// naming the journal and the line, and is left for the user to look at; an
// output that cannot be put in place stops it with " cannot write file
// <output>, listed in commit.pending", the journal left for the next start.
bool finish_interrupted_commit();
