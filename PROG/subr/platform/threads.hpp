// The threads a program starts for its work, and the hold of the
// termination signals they need.
//
// A termination request (SIGTERM, SIGINT, SIGHUP) is handled on the main
// thread only: the handler removes the run's temporary files, and
// termination_held holds requests back in the calling thread while a commit
// journal is put in place.  Were any other thread able to take the signal,
// the handler would run there at once, in the middle of a held section.  So
// every worker thread of the suite is started with the three signals
// blocked, for its whole life: a thread inherits the signal mask of the
// thread that starts it, and start_worker_thread starts it from inside a
// held section.
//
// This layer sits below every other: it uses the C++ and POSIX libraries
// only.
#pragma once

#include <signal.h>

#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

// Number of threads used by the parallel loops: the value of the
// environment variable TOMO_THREADS, a whole number from 1 to
// max_work_threads written in decimal digits only (to run with one thread,
// or to compare runs on different thread counts); unset or empty, the cores
// of the machine, at least 1.  Any other value throws thread_setting_refused,
// whose message names TOMO_THREADS, the value and the range: a run on a
// thread count other than the one asked for would be a silent surprise.
constexpr unsigned max_work_threads = 1024;
struct thread_setting_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
unsigned work_threads();

// The signals that ask a run to end.
inline constexpr int termination_signals[] = {SIGTERM, SIGINT, SIGHUP};
// The same, as a signal set.
sigset_t termination_signal_set();

// Holds termination requests back in the calling thread while it lives:
// one that comes meanwhile is acted on when it ends.  For steps that must
// not be cut between two of their system calls (putting a commit journal in
// place and handing it the temporary files), and for starting threads.
class termination_held {
public:
    termination_held();
    ~termination_held();
    termination_held(const termination_held&) = delete;
    termination_held& operator=(const termination_held&) = delete;

private:
    sigset_t previous_;
};

// A worker thread that could not be started: the system has no thread, or
// no memory for one's stack, left (error code as std::thread gives it).
// Programs end on it as on a failed allocation.
struct thread_start_failure : std::system_error {
    explicit thread_start_failure(std::error_code ec) : std::system_error(ec, "cannot start a thread") {}
};

// For tests of what a program does when the system runs out of threads:
// from the call on, the next `starts` calls of start_worker_thread start
// their thread and the later ones fail as a system without threads left
// makes them fail; a negative value (the default) lifts the limit.
void limit_thread_starts(long starts);

// Counts one start against the limit of limit_thread_starts; throws
// thread_start_failure when none is left.
void count_thread_start();

// std::thread(f), with the termination signals blocked in the new thread.
// A thread that cannot be started throws thread_start_failure; the caller
// joins the threads it started before and passes the failure on.
template <class F>
std::thread start_worker_thread(F&& f) {
    count_thread_start();
    const termination_held held;
    try {
        return std::thread(std::forward<F>(f));
    } catch (const std::system_error& e) {
        throw thread_start_failure(e.code());
    }
}
