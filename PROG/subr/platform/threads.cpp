/*
 * Turns an environment setting into a thread count, and guards thread starts with the caller's
 * signal mask and one process-wide atomic counter. A start is counted before the mask changes, so
 * a refused one leaves the mask alone. The guard's end restores the mask even when the thread
 * failed to start.
 */
#include "platform/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace {
// Starts left before they fail (limit_thread_starts); negative: no limit.
std::atomic<long> thread_starts_left{-1};
}  // namespace

unsigned work_threads() {
    const char* s = std::getenv("TOMO_THREADS");
    if (!s || *s == '\0') return std::max(1u, std::thread::hardware_concurrency());
    unsigned long n = 0;
    bool whole = true;
    for (const char* c = s; *c && whole; ++c) {
        whole = *c >= '0' && *c <= '9';
        // Beyond the limit already: no need to read on (nor to overflow).
        if (whole && n <= max_work_threads) n = n * 10 + static_cast<unsigned long>(*c - '0');
    }
    // For 99999 the reading stops growing at 9999, still above 1024, so it is refused; +8 fails on
    // its sign.
    if (!whole || n < 1 || n > max_work_threads)
        throw thread_setting_refused(" TOMO_THREADS=" + std::string(s) +
                                     " is not a number of threads: a whole number from 1 to " +
                                     std::to_string(max_work_threads) + " is needed (unset or empty: all cores)");
    return static_cast<unsigned>(n);
}

sigset_t termination_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : termination_signals) sigaddset(&set, sig);
    return set;
}

termination_held::termination_held() {
    const sigset_t held = termination_signal_set();
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restoring the saved mask, rather than unblocking the three signals, keeps an outer hold in force
// when an inner one ends.
termination_held::~termination_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void limit_thread_starts(long starts) { thread_starts_left.store(starts < 0 ? -1 : starts); }

void count_thread_start() {
    long left = thread_starts_left.load();
    while (left >= 0) {
        // The error the system gives when it cannot make another thread.
        if (left == 0) throw thread_start_failure(std::make_error_code(std::errc::resource_unavailable_try_again));
        // A failed exchange reloads left: of two threads after the last start, one takes it and
        // the other sees 0 and throws.
        if (thread_starts_left.compare_exchange_weak(left, left - 1)) return;
    }
}
