// The threads a program starts for its work.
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
#pragma once

#include <thread>
#include <utility>

#include "io/temporary_files.hpp"

// std::thread(f), with the termination signals blocked in the new thread.
template <class F>
std::thread start_worker_thread(F&& f) {
    const termination_held held;
    return std::thread(std::forward<F>(f));
}
