// The places of a work tree that a run may change, and the one check of
// where a name leads.
//
// The programs run in PROG/_exe_files, two folders below the top of the work
// tree, and put outputs only in DATA, TMP_files, PICS, PROG/_exe_files and
// the top itself.  Where a name leads is decided on its folder as the system
// resolves it (every link and ".." of the folders followed) together with its
// file name, so that a link among the folders cannot carry a change out of
// the tree or into a place no run writes in.  The lock file, the commit
// journal and the installed programs are never replaced or removed by a
// commit.  The commit journal's writer and its reader both use this check,
// so that a journal its own reader would refuse is never written.
#pragma once

#include <filesystem>
#include <string>

// What a name stands for in a commit.
enum class place_role {
    temporary,  // a file written whole under a temporary name, renamed to its output
    output,     // the output a temporary file is renamed to
    removal,    // an output of an earlier run removed at commit
};

struct place_check {
    std::string fault;  // what is wrong with the name, empty when it may be changed
    // The name from the top of the work tree, its folder resolved, for
    // comparing two names; empty when the folder does not exist (a removal
    // whose folder is gone has nothing to remove).
    std::filesystem::path resolved;
};

// Checks a name, relative to the working directory (PROG/_exe_files), in
// its role.  Faults, in the order they are looked for: an empty name, a name
// that is not relative, one that leads out of the tree by "..", a folder
// that does not exist (but for a removal), a folder that leads out of the
// tree through a link, a file that is not of DATA, TMP_files, PICS,
// PROG/_exe_files or the top of the work tree, the lock file, the journal or
// an installed program (a file of PROG/_exe_files without an ending or
// executable), and by role: a temporary name that is not a regular file; a
// removal of what no run removes at commit (is_removable_output), of a
// folder, or of a link leading out of the tree.
place_check check_place(const std::string& name, place_role role);

// Checks a folder that a program makes (with its parents) or writes in,
// named relative to the working directory (PROG/_exe_files), before any
// part of it is made: its deepest part that exists, as the system resolves
// it (every link and ".." followed), with the parts still to be made, must
// be the top of the work tree, PROG/_exe_files or a folder of DATA,
// TMP_files or PICS.  Returns what is wrong with the name, empty when the
// folder may be made and written in: an empty name, one that leads out of
// the tree by "..", one that leads out of the tree through a link (naming
// where it leads), one that leads elsewhere in the tree, and a part that
// cannot be resolved.  An absolute name names no folder of a work tree (the
// programs name every folder relative to their working directory) and is
// not checked.
std::string check_folder_place(const std::string& folder);

// The name as the journal writes it: relative to the working directory,
// its folder resolved (absolute or roundabout names of a program become the
// names the check decided on).  The name unchanged when its folder cannot be
// resolved.
std::string journal_form(const std::string& name);

// Whether the path names one of the outputs that a run removes at commit:
// the files of the section drawings that a run leaves out (a section with
// coinciding ends, a Vp/Vs ratio without S rays): mark_<nn>.dat and .bln of
// TMP_files/vert and TMP_files/loc, vpvs_<nn>.xyz and .grd of TMP_files/vert,
// <nn> a field of blanks and digits.  Decided on the last three parts of the
// path.
bool is_removable_output(const std::filesystem::path& p);
