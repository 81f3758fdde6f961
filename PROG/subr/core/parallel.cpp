#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.hpp"

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body) {
    const std::size_t nthreads = std::min<std::size_t>(work_threads(), n);
    if (nthreads <= 1) {
        for (std::size_t i = 0; i < n; ++i) body(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::exception_ptr first_error;
    std::size_t first_index = n;
    auto worker = [&] {
        while (true) {
            std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            try {
                body(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (i < first_index) first_index = i, first_error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(nthreads);
    try {
        for (std::size_t t = 0; t < nthreads; ++t) threads.push_back(start_worker_thread(worker));
    } catch (...) {
        // No further call is begun; the ones under way end first.
        next.store(n);
        for (std::thread& t : threads) t.join();
        throw;
    }
    for (std::thread& t : threads) t.join();
    if (first_error) std::rethrow_exception(first_error);
}

std::size_t ordered_window(std::size_t block) {
    return std::max<std::size_t>({block, 2 * static_cast<std::size_t>(work_threads()), 1});
}

void run_ordered_pipeline(std::size_t n, std::size_t window, const std::function<void(std::size_t)>& fill,
                          const std::function<void(std::size_t)>& work, const std::function<void(std::size_t)>& take) {
    const std::size_t threads = std::min<std::size_t>(work_threads(), n);
    if (threads <= 1 || window < 2) {
        for (std::size_t i = 0; i < n; ++i) {
            fill(i);
            work(i);
            take(i);
        }
        return;
    }
    // Job i lives in slot i % window from its fill to its take.  Counters
    // and slot states change under the lock; fill, work and take run outside
    // it, each on a slot no other thread touches at that time.
    std::mutex m;
    std::condition_variable filled_one;  // wakes workers: a job to claim, or the end
    std::condition_variable worked_one;  // wakes the calling thread: the next job to take is worked
    std::size_t filled = 0, claimed = 0, taken = 0;
    bool stop = false;
    std::vector<char> worked(window, 0);
    std::vector<std::exception_ptr> errors(window);
    auto worker = [&] {
        std::unique_lock<std::mutex> lock(m);
        while (true) {
            filled_one.wait(lock, [&] { return stop || claimed < filled; });
            if (stop) return;
            const std::size_t i = claimed++;
            lock.unlock();
            std::exception_ptr error;
            try {
                work(i);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            errors[i % window] = error;
            worked[i % window] = 1;
            if (i == taken) worked_one.notify_one();
        }
    };
    std::vector<std::thread> team;
    team.reserve(threads);
    auto end_team = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        filled_one.notify_all();
        for (std::thread& t : team) t.join();
    };
    try {
        for (std::size_t t = 0; t < threads; ++t) team.push_back(start_worker_thread(worker));
        while (taken < n) {
            // Fill ahead into the free slots.
            while (filled < n && filled - taken < window) {
                fill(filled);
                {
                    std::lock_guard<std::mutex> lock(m);
                    ++filled;
                }
                filled_one.notify_one();
            }
            const std::size_t slot = taken % window;
            std::exception_ptr error;
            {
                std::unique_lock<std::mutex> lock(m);
                worked_one.wait(lock, [&] { return worked[slot] != 0; });
                error = errors[slot];
            }
            if (error) std::rethrow_exception(error);
            take(taken);
            std::lock_guard<std::mutex> lock(m);
            worked[slot] = 0;
            errors[slot] = nullptr;
            ++taken;
        }
    } catch (...) {
        end_team();
        throw;
    }
    end_team();
}

work_team::work_team(std::size_t threads) {
    // Room for every worker first: a push_back that cannot allocate would
    // drop a running thread.
    workers_.reserve(threads > 1 ? threads - 1 : 0);
    try {
        for (std::size_t t = 1; t < threads; ++t) workers_.push_back(start_worker_thread([this] { serve(); }));
    } catch (...) {
        end_workers();
        throw;
    }
}

work_team::~work_team() { end_workers(); }

void work_team::end_workers() {
    stop_.store(true);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

void work_team::keep_stop(std::size_t piece, std::exception_ptr stop) {
    const std::lock_guard<std::mutex> lock(stops_);
    if (!piece_stop_ || piece < piece_stop_index_) {
        piece_stop_ = std::move(stop);
        piece_stop_index_ = piece;
    }
}

namespace {
// Runs the calling thread's side work, if any; its stop is kept, to be
// passed on once the pieces of the round are done.
std::exception_ptr run_side(const std::function<void()>& side) {
    if (!side) return nullptr;
    try {
        side();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
}  // namespace

void work_team::run(std::size_t count, const std::function<void(std::size_t)>& body,
                    const std::function<void()>& side) {
    if (workers_.empty() || count == 0) {
        const std::exception_ptr side_stop = run_side(side);
        std::exception_ptr piece_stop;
        // Every piece is done, as on several threads; the first that throws
        // is the lowest.
        for (std::size_t b = 0; b < count; ++b) {
            try {
                body(b);
            } catch (...) {
                if (!piece_stop) piece_stop = std::current_exception();
            }
        }
        if (side_stop) std::rethrow_exception(side_stop);
        if (piece_stop) std::rethrow_exception(piece_stop);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(stops_);
        piece_stop_ = nullptr;
    }
    // The claims move to the new round before its task and count are
    // written: a worker that still reads the old round's and sees any of
    // the new values finds the claims in another round and stops.
    const std::uint64_t round = round_.load(std::memory_order_relaxed) + 1;
    claim_.store(round << 32, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    task_.store(&body, std::memory_order_release);
    count_.store(count, std::memory_order_release);
    round_.store(round, std::memory_order_release);
    round_.notify_all();
    const std::exception_ptr side_stop = run_side(side);
    work(round);
    for (int spin = 0;; ++spin) {
        const std::size_t d = done_.load(std::memory_order_acquire);
        if (d == count) break;
        if (spin < 64) std::this_thread::yield();
        else done_.wait(d, std::memory_order_acquire);
    }
    if (side_stop) std::rethrow_exception(side_stop);
    std::exception_ptr piece_stop;
    {
        const std::lock_guard<std::mutex> lock(stops_);
        piece_stop.swap(piece_stop_);
    }
    if (piece_stop) std::rethrow_exception(piece_stop);
}

// Claims and runs pieces of the given round until none is left.
void work_team::work(std::uint64_t round) {
    const std::function<void(std::size_t)>* task = task_.load(std::memory_order_acquire);
    const std::size_t count = count_.load(std::memory_order_acquire);
    std::uint64_t c = claim_.load(std::memory_order_acquire);
    while (true) {
        if ((c >> 32) != round || (c & 0xffffffffu) >= count) return;
        if (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
        const std::size_t piece = static_cast<std::size_t>(c & 0xffffffffu);
        try {
            (*task)(piece);
        } catch (...) {
            keep_stop(piece, std::current_exception());
        }
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) done_.notify_all();
        c = claim_.load(std::memory_order_acquire);
    }
}

void work_team::serve() {
    std::uint64_t seen = 0;
    while (true) {
        std::uint64_t r = round_.load(std::memory_order_acquire);
        for (int spin = 0; r == seen; ++spin) {
            if (spin < 64) std::this_thread::yield();
            else round_.wait(seen, std::memory_order_acquire);
            r = round_.load(std::memory_order_acquire);
        }
        if (stop_.load()) return;
        seen = r;
        work(r);
    }
}
