// Independent pieces of work (events, rays, matrix rows) spread over the
// machine's cores.  Each piece writes only its own results and the
// thread-local work records, so the results are the same as in one thread,
// in any order of execution.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.hpp"

// work_threads() (platform/threads.hpp) gives the number of threads used.

// Calls body(i) for i = 0 .. n-1 on up to work_threads() threads and waits
// for all.  An exception thrown by a call is passed on after all threads end:
// the one of the lowest i.  A thread that cannot be started ends the loop:
// no further call is begun, the threads already started are joined, and
// the thread_start_failure is passed on.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body);

// The engine of the ordered parallel loops below: fill(i) in the calling
// thread in job order, work(i) on up to work_threads() worker threads as soon
// as job i is filled, take(i) in the calling thread in job order as soon as
// job i and every earlier one are taken and job i is worked; at most
// `window` jobs lie between their fill and their take, so fill(i) comes only
// once job i - window was taken.  The calling thread fills ahead while the
// workers work, and takes while they work on later jobs: no thread waits for
// a whole block to end.  A stop of work(i) is passed on when job i's turn to
// be taken comes; a stop of fill or take at once; in both cases after the
// jobs being worked have ended, and no further job is begun.  A thread that
// cannot be started is passed on so too, before any job is filled.
void run_ordered_pipeline(std::size_t n, std::size_t window, const std::function<void(std::size_t)>& fill,
                          const std::function<void(std::size_t)>& work, const std::function<void(std::size_t)>& take);

// The jobs held at once by an ordered loop of `block` jobs: at least two per
// thread, so that the threads find work while the calling thread waits for
// a slow job to take.
std::size_t ordered_window(std::size_t block);

// The ordered parallel loop.  Jobs 0 .. n-1 are filled one after the other
// in job order by fill(i, job) in the calling thread, worked on all cores by
// work(job) (each call touches only its job and the calling thread's work
// records), then handed to take(i, job) in job order in the calling thread,
// which collects the outputs, counters and console lines.  What take sees,
// and so every output, is the same for any number of threads.  Fill and take
// run beside the work of other jobs: they touch only their job and the
// caller's own state.
//
// About `block` jobs are held at once (ordered_window): their slots are
// reused by later jobs (a job keeps its buffers; fill must set everything
// work reads).  A stop of work(job i) is passed on when job i's turn to be
// taken comes, after every earlier job was taken; a stop of fill or take is
// passed on at once.
template <class Job, class Fill, class Work, class Take>
void ordered_parallel_loop(std::size_t n, std::size_t block, Fill&& fill, Work&& work, Take&& take) {
    const std::size_t window = ordered_window(block);
    std::vector<Job> slots(n < window ? n : window);
    if (slots.empty()) return;
    const std::size_t held = slots.size();
    run_ordered_pipeline(
        n, held, [&](std::size_t i) { fill(i, slots[i % held]); }, [&](std::size_t i) { work(slots[i % held]); },
        [&](std::size_t i) { take(i, slots[i % held]); });
}

// The ordered parallel loop over jobs filled beforehand: work(job) on all
// cores, take(job) in the order of the vector, about `block` jobs at a time
// (so that take's console lines come as the run goes).  A job is reset to
// Job{} once taken, so that the results held at any time are those of the
// jobs in flight; stops are passed on as above.
template <class Job, class Work, class Take>
void ordered_parallel_loop(std::vector<Job>& jobs, std::size_t block, Work&& work, Take&& take) {
    run_ordered_pipeline(
        jobs.size(), ordered_window(block), [](std::size_t) {}, [&](std::size_t i) { work(jobs[i]); },
        [&](std::size_t i) {
            take(jobs[i]);
            jobs[i] = Job{};
        });
}

// Threads kept for a whole run: started once, they wait between rounds
// instead of being started for each one, so that a long pass over many
// blocks of work keeps one set of threads (and their thread-local work
// records) from its start to its end.  run(count, body) hands out body(0) ..
// body(count-1) to the workers and the calling thread, each piece to
// whoever asks first, and returns when every piece is done.  A piece is
// claimed together with the number of its round, so that a worker that
// wakes late for a round that is over claims nothing of the next.  A body
// that throws, on a worker or on the calling thread, ends its own piece
// only: every piece of the round is still done, and run then passes on the
// stop of the lowest piece index that threw (so the same one on any number
// of threads), once no thread runs a piece of the round any more.
class work_team {
public:
    // A team of `threads` threads, the calling thread included.  A thread
    // that cannot be started ends the team's start: the workers started
    // before it are ended and joined, and the thread_start_failure is
    // passed on.
    explicit work_team(std::size_t threads);
    work_team(const work_team&) = delete;
    work_team& operator=(const work_team&) = delete;
    ~work_team();
    std::size_t size() const { return workers_.size() + 1; }

    void run(std::size_t count, const std::function<void(std::size_t)>& body) { run(count, body, nullptr); }
    // The same, with side() done first by the calling thread while the
    // workers begin the pieces; the calling thread then claims pieces too.
    // A stop of side is passed on once every piece is done, before any stop
    // of a piece.
    void run(std::size_t count, const std::function<void(std::size_t)>& body, const std::function<void()>& side);

private:
    void work(std::uint64_t round);
    void serve();
    void end_workers();
    // Keeps the stop of a piece if it is the lowest that threw this round.
    void keep_stop(std::size_t piece, std::exception_ptr stop);

    std::vector<std::thread> workers_;
    std::atomic<std::uint64_t> round_{0};
    std::atomic<std::uint64_t> claim_{0};  // round << 32 | next piece
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<const std::function<void(std::size_t)>*> task_{nullptr};
    std::atomic<bool> stop_{false};
    std::mutex stops_;               // guards the two below
    std::exception_ptr piece_stop_;  // the stop of the lowest piece that threw this round
    std::size_t piece_stop_index_ = 0;
};
