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
// Every child program is registered too, from its start until it has
// ended (io/platform starts them all): a termination request first passes
// itself on to every registered child and waits for it, so that no child
// writes after the files are removed, and only then removes the files.  A
// chain program that the driver runs is sent the same signal (then SIGCONT,
// so that a stopped one sees it): it removes its own temporary files and
// ends as signalled, before the driver ends the same way.  A plotting
// program of a drawing program, whose files the drawing program removes
// itself, is ended by SIGKILL.
//
// A SIGKILL cannot be caught: its temporary files stay until the next run
// writes the same outputs, and its children run to their end.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>

#include "platform/threads.hpp"

// From the call on, a termination request removes the file tmp.  Called
// before the file is created (or, for a file another program writes, before
// that program is started), so that no moment is left in which the file
// stands and is not registered.
void remove_on_termination(const std::string& tmp);
// The file tmp is no longer removed on a termination request (it was
// renamed into place, removed, or handed to a commit journal).
void keep_on_termination(const std::string& tmp);

// termination_held (platform/threads.hpp) holds termination requests back
// for steps that must not be cut between two of their system calls.

// How a termination request reaches a registered child.
enum class child_ending {
    same_signal,  // sent the signal the program received, then SIGCONT
    killed,       // sent SIGKILL
};

// Starts a child program that a termination request ends as `ending`
// says, and waits for: start() creates the child and returns its process
// id, or -1 when it could not be started; it must neither allocate nor take
// a lock (posix_spawn with everything prepared), and should give the child
// child_signal_mask() and child_default_signals().  Termination requests
// are held in the calling thread from before the start until the child is
// registered, and a termination under way in another thread waits for the
// start to be registered, so that no child escapes it.  Returns the process
// id, or -1 when start failed or a termination is under way (nothing
// started).
pid_t start_registered_child(const std::function<pid_t()>& start, child_ending ending);
// The calling thread's signal mask with the termination signals let
// through: the mask of a child program, whatever the caller holds.
sigset_t child_signal_mask();
// The termination signals that the program was not started with ignored:
// a child begins with their default action, whatever handler the program
// has put in place.  One that the program inherited as ignored (nohup, a
// shell's background job) stays ignored in the child too, so that the
// whole run goes on.
sigset_t child_default_signals();
// Waits for a child of start_registered_child to end and takes it back;
// returns its wait status, or -1 when the child is lost.  The child is
// taken back only after it has ended and before it is reaped, so that its
// process id cannot be given to another process while it is registered.
// When a termination in another thread has reaped the child, the call
// waits for that termination to end the program.
int wait_registered_child(pid_t pid);
// Ends every registered child (SIGKILL) without waiting, and every child
// started from now on as soon as it is registered, until
// allow_children_again(): their waiters in wait_registered_child see them
// end.  For a program that stops while children run, or are being started.
void end_registered_children();
void allow_children_again();
