// The one way a program creates or replaces a file: never through a link.
//
// A user may link shared files into a work tree (a master model, a
// catalogue), so links are normal there and are read through; but an output
// written through a link would change a file outside the tree, or one the
// link was never meant to give to this run.  Every file a program creates is
// therefore made afresh at its own name: whatever stands there (a stale
// temporary file of a killed run, a link, dangling or not) is removed first
// -- the name itself, never the file a link points to -- and the file is
// then created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW), which fails
// rather than follow a link that appears meanwhile.  An output put in place
// by a rename replaces a link standing at its name, as rename does.
#pragma once

#include <cstdio>
#include <string>

// The temporary name beside an output under which a run writes it whole
// before its commit is "<path>.part"; for outputs whose writer picks the
// format by the ending, one that keeps the ending: "a/b.png" gives
// "a/b.part.png".
std::string part_path_keeping_ending(const std::string& path);

// Removes whatever stands at path but a folder, as said above: the name
// itself, never what a link there points to.  0 when the name is free (or
// was), EISDIR for a folder in the way (left as it was), else the errno of
// the removal.  For writers that create the file themselves exclusively
// (O_EXCL: never through a link, nor over a name put back meanwhile).
int remove_stale_name(const std::string& path);

// Creates the file at path, empty, for writing, as said above.  Returns its
// descriptor (close-on-exec), or -1 with errno set (EISDIR for a folder in
// the way, whose name is left as it was).
int create_file_fresh(const std::string& path);
// The same as a stdio stream for binary writing ("wb"); nullptr with errno
// set on a failure.
std::FILE* create_stream_fresh(const std::string& path);

// Writes the whole buffer to the descriptor, again after an interruption;
// 0, or the errno of the write that failed.
int write_all(int fd, const void* data, std::size_t size);

// Writes text whole into a fresh file at tmp (the temporary name of the
// output `shown`), registered for removal on a termination request from
// before its creation.  On a failure the file is removed, the name taken
// back, and the program stops with " cannot create file <shown>: <reason>"
// or " cannot write file <shown>: <reason>".  On success tmp stays
// registered: the caller takes it back once it is renamed or handed on.
void write_fresh_file(const std::string& tmp, const std::string& text, const std::string& shown);

// Writes text into the file at path in place, without following a link at
// the name: `append` adds it at the end of the file (created if missing; a
// link at the name is refused with ELOOP), otherwise the file is made
// afresh (create_file_fresh).  For the figure descriptions that a drawing
// program builds piece by piece.  Stops the program with " cannot write
// <path>: <reason>" on a failure.
void write_in_place(const std::string& path, const std::string& text, bool append);
