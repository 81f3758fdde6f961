// One run at a time per work tree.  A run holds an advisory lock (flock) on
// the programs' working directory, PROG/_exe_files, and on run_lock_file in
// it: the driver for the whole chain, a chain program started alone for its
// own run.  The folder cannot be removed while it holds the programs, so a
// removed or replaced lock file lets no second run in; the lock file is
// opened without following a link, and is locked again when its name no
// longer names the file locked.  The kernel releases the locks when the
// last process holding them ends, so a run that was killed leaves nothing
// that means "locked": the file stays, holding the process id of the last
// run that took the lock, for the message of a run refused beside it.
//
// The driver passes its lock on to the chain programs it starts: the locked
// descriptor of the lock file is inherited (the folder stays locked by the
// driver), and run_lock_variable names it.  A program given
// that descriptor locks it again, which the kernel grants only when the
// descriptor shares the lock in hand (the same open file), so a wrong or
// stale variable cannot let a second run in.  A program handed the
// descriptor of a lock file that no longer stands at its name (removed or
// replaced while the run that took the lock goes on; the locked folder
// still keeps every other run out), known by the process id that its
// parent wrote into it, stops having changed nothing: " this program can
// no longer find the lock it was handed: the lock file run.lock of this
// work tree was removed during the run of process <pid>; ...".  The
// program closes the descriptor in the programs it starts in turn (the
// plotting program needs no lock).
#pragma once

#include <string>
#include <sys/types.h>

// The lock file, in the working directory of the programs.
extern const char* const run_lock_file;
// The environment variable that names an inherited locked descriptor.
extern const char* const run_lock_variable;

// The lock of the work tree whose working directory is `folder`, held as
// long as the object lives.  Taking it stops the program when another run
// holds it, with " another run is active in this work tree: process <pid>
// ..." (status 1), before anything is written; or when the lock file can be
// neither opened nor made, naming it and the system's reason.
class run_lock {
public:
    explicit run_lock(const std::string& folder = ".");
    ~run_lock();
    run_lock(const run_lock&) = delete;
    run_lock& operator=(const run_lock&) = delete;

    // Lets the programs this process starts run under the lock: the
    // descriptor stays open across their start and run_lock_variable names it.
    void pass_to_children() const;
    // The identity of the lock file (device and inode).
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }

private:
    void lock_folder(const std::string& folder, const std::string& path);
    int lock_named_file(const std::string& path);
    int fd_ = -1;
    int folder_fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Takes the lock of the working directory's work tree for the rest of the
// process (the common start of every program that writes), under an
// inherited lock when run_lock_variable names one.  Called again in the
// same working directory it does nothing; in another (tests) it leaves the
// first lock and takes the new one.
void hold_run_lock();
// hold_run_lock(), then run_lock::pass_to_children(): the driver's start.
void hold_run_lock_for_children();

// Stops the program when the lock file of the lock that this process holds
// no longer stands at its name (removed or replaced during the run), as the
// programs it would start could not find the lock they are handed: " the
// lock file run.lock of this work tree was removed during this run: ...;
// the run stops <where> and changes nothing more".  The driver's check
// before each program it starts, so that such a run stops once, saying
// what happened, rather than each data set at its next stage.
void check_lock_file_in_place(const std::string& where);
