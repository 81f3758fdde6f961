// Independent pieces of work (events) spread over the machine's cores.  Each
// piece writes only its own results and the thread-local work records, so
// the results are the same as in one thread, in any order of execution.
#pragma once

#include <cstddef>
#include <functional>

// Number of threads used: the value of the environment variable
// TOMO_THREADS when it is a whole number from 1 to max_work_threads (to run
// with one thread, or to compare runs on different thread counts), else the
// cores of the machine, at least 1.
constexpr unsigned max_work_threads = 1024;
unsigned work_threads();

// Calls body(i) for i = 0 .. n-1 on up to work_threads() threads and waits
// for all.  An exception thrown by a call is passed on after all threads end:
// the one of the lowest i.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body);
