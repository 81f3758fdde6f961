// The outputs of one run, committed together.  Each output is written whole
// under a temporary name beside its target (<path>.part); commit() renames
// them all into place, in the order they were written, once every one of
// them is complete.  A run that stops before commit() leaves the files of
// the earlier run as they were and removes its temporary files, so that
// outputs of two different runs never stand side by side.
//
// A commit of more than one change is all-or-nothing across a kill too:
// before its first step it puts a journal of the renames and removals it is
// about to make in place (io/commit_journal), and removes the journal once
// they are done; a run killed between two steps, or whose step fails after
// the first, leaves the journal for the next program to complete.  Every
// name of a set is checked where it leads (io/tree_places) before the first
// step, as the journal's reader checks it.
//
// Every temporary file of a set is registered for removal on a termination
// request (io/temporary_files) from before it is created until it is
// renamed into place or handed to the journal.
#pragma once

#include <string>
#include <vector>

#include "io/commit_journal.hpp"
#include "io/fresh_files.hpp"
#include "io/temporary_files.hpp"

class record_writer;

class output_set {
public:
    output_set() = default;
    ~output_set();
    output_set(const output_set&) = delete;
    output_set& operator=(const output_set&) = delete;

    // Writes the text under the temporary name of path; a failure stops the
    // program with " cannot write file <path>: <the system's reason>".
    // Where path and its temporary name lead is checked before the file is
    // made, as the commit checks it: a name that the commit would refuse
    // stops the program with its message, and nothing is written.
    void write_text(const std::string& path, const std::string& text);
    // Closes the writer's temporary file and takes it into the set instead
    // of renaming it.
    void adopt(record_writer& w);
    // Takes a file that another program has written whole under tmp into
    // the set as the output path (a picture drawn by the plotting program),
    // or that the caller writes there next, made afresh (create_file_fresh,
    // remove_stale_name); the names are checked as write_text checks them.
    void adopt_file(const std::string& tmp, const std::string& path);
    // Removes path at commit: an output of an earlier run that this run
    // does not make, which must not stand beside this run's outputs.  Only
    // the section files of TMP_files that a run may leave out are removed
    // so (mark_<nn>.dat and .bln of TMP_files/vert and TMP_files/loc,
    // vpvs_<d><nn>.xyz and .grd of TMP_files/vert), the forms that a
    // journal may name; another path stops the program.
    void remove_at_commit(const std::string& path);
    // The name under which the output path can be read before the commit:
    // its temporary name when the set holds it, else path itself (an input
    // or an output of another run).
    std::string staged_path(const std::string& path) const;
    // Renames every output into place and makes the removals.  A set that
    // names one file twice (written twice, or written and removed), a
    // target that is a folder and a name that check_place refuses stop the
    // program before anything is renamed; the set's temporary files are
    // then removed.  A removal of a file that is not there is no step.  A
    // step that fails (a rename, or a removal: " cannot remove file") stops
    // the program naming the file and the system's reason: the first one
    // leaves the earlier outputs as they were, a later one leaves the
    // journal and the temporary files it lists, for the next program to
    // complete the set.
    void commit();

private:
    void check_targets() const;
    struct staged {
        std::string tmp, path;
    };
    std::vector<staged> files_;
    std::vector<std::string> removals_;
};

// Checks that a file can be created in each folder (by creating and removing
// a probe file there, as every output is created: create_file_fresh), so
// that a run stops before its work, with " cannot write in folder <folder>:
// <the system's reason>", rather than after it.  A folder that
// check_folder_place refuses stops it so before the probe, with what is
// wrong in place of the reason.
void check_writable_folders(const std::vector<std::string>& folders);
