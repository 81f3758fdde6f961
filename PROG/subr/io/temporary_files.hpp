// The temporary files of a run, removed when the run is asked to end.
//
// Every writer of the suite registers the temporary name of its output
// before it creates the file, and takes the name back once the file is
// renamed into place or removed.  The first registration installs, for each
// of SIGTERM, SIGINT and SIGHUP that the program did not inherit as ignored,
// a handler that removes every registered file and then ends the program as
// the signal would have ended it (status 128 + the signal), so that a run
// asked to end leaves no file of its own beside the earlier outputs.  A
// signal inherited as ignored (SIGHUP under nohup, SIGINT in a shell's
// background job) stays ignored: the run goes on.
//
// A SIGKILL cannot be caught: its temporary files stay until the next run
// writes the same outputs.
#pragma once

#include <csignal>
#include <string>

// From the call on, a termination request removes the file tmp.  Called
// before the file is created (or, for a file another program writes, before
// that program is started), so that no moment is left in which the file
// stands and is not registered.
void remove_on_termination(const std::string& tmp);
// The file tmp is no longer removed on a termination request (it was
// renamed into place, removed, or handed to a commit journal).
void keep_on_termination(const std::string& tmp);

// Holds termination requests back while it lives: one that comes meanwhile
// is acted on when it ends.  For steps that must not be cut between two of
// their system calls (putting a commit journal in place and handing it the
// temporary files).
class termination_held {
public:
    termination_held();
    ~termination_held();
    termination_held(const termination_held&) = delete;
    termination_held& operator=(const termination_held&) = delete;

private:
    sigset_t previous_;
};
