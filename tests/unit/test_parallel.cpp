#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/parallel.hpp"
#include "platform/threads.hpp"

namespace {

// Sets TOMO_THREADS for the life of the object.
struct thread_count {
    explicit thread_count(int n) { setenv("TOMO_THREADS", std::to_string(n).c_str(), 1); }
    ~thread_count() { unsetenv("TOMO_THREADS"); }
};

// A job whose cost varies strongly with its number, so that the threads
// finish out of order.
struct sum_job {
    long n = 0;
    long sum = 0;
};
void work_on(sum_job& j) {
    j.sum = 0;
    for (long k = 0; k < (j.n % 7) * 20000 + 1; ++k) j.sum += (k ^ j.n) % 13;
}

TEST(OrderedParallelLoop, TakesEveryJobOnceInJobOrderOnAnyThreadCount) {
    std::vector<std::string> logs;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        thread_count tc(threads);
        // The filled form, with blocks that do not divide the job count.
        std::string log;
        std::size_t next = 0;
        ordered_parallel_loop<sum_job>(
            101, 16, [](std::size_t i, sum_job& j) { j.n = static_cast<long>(i); }, work_on,
            [&](std::size_t i, const sum_job& j) {
                EXPECT_EQ(i, next++);
                EXPECT_EQ(j.n, static_cast<long>(i));
                log += std::to_string(j.sum) + " ";
            });
        EXPECT_EQ(next, 101u);
        // The form over jobs filled beforehand gives the same.
        std::vector<sum_job> jobs(101);
        for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].n = static_cast<long>(i);
        std::string log2;
        ordered_parallel_loop(jobs, 16, work_on, [&](const sum_job& j) { log2 += std::to_string(j.sum) + " "; });
        EXPECT_EQ(log2, log);
        logs.push_back(log);
    }
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(logs[2], logs[0]);
}

TEST(OrderedParallelLoop, AStopOfOneJobComesAfterEveryEarlierJobIsTaken) {
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        thread_count tc(threads);
        std::vector<std::size_t> taken;
        auto run = [&] {
            ordered_parallel_loop<sum_job>(
                50, 8, [](std::size_t i, sum_job& j) { j.n = static_cast<long>(i); },
                [](sum_job& j) {
                    if (j.n == 21 || j.n == 30) throw std::runtime_error("job " + std::to_string(j.n));
                },
                [&](std::size_t i, const sum_job&) { taken.push_back(i); });
        };
        try {
            run();
            ADD_FAILURE() << "no stop";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "job 21");  // the first in job order, whichever ended first
        }
        ASSERT_EQ(taken.size(), 21u);
        EXPECT_EQ(taken.back(), 20u);
    }
}

// No block boundary holds the threads: while an early job is slow, the
// later jobs of the window are worked (and filled) beside it.  Job 0 waits
// until job 9 is worked; a loop that worked its jobs block by block, 8 at a
// time, would never reach job 9 before job 0 ended.
TEST(OrderedParallelLoop, LaterJobsAreWorkedWhileAnEarlierOneIsSlow) {
    thread_count tc(8);
    std::atomic<bool> ninth_worked{false};
    bool waited_in_vain = false;
    std::vector<std::size_t> taken;
    ordered_parallel_loop<sum_job>(
        40, 8, [](std::size_t i, sum_job& j) { j.n = static_cast<long>(i); },
        [&](sum_job& j) {
            if (j.n == 9) ninth_worked.store(true);
            if (j.n != 0) return;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!ninth_worked.load() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waited_in_vain = !ninth_worked.load();
        },
        [&](std::size_t i, const sum_job&) { taken.push_back(i); });
    EXPECT_FALSE(waited_in_vain);
    ASSERT_EQ(taken.size(), 40u);
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);
}

// A stop in take or fill is passed on at once: the jobs after it are
// neither taken nor filled beyond the window, and the threads have ended
// when the stop arrives (nothing runs on after the loop).
TEST(OrderedParallelLoop, AStopOfTakeOrFillEndsTheLoopAtOnce) {
    for (const bool in_take : {true, false}) {
        for (int threads : {1, 8}) {
            SCOPED_TRACE(std::string(in_take ? "take" : "fill") + " " + std::to_string(threads));
            thread_count tc(threads);
            std::atomic<int> working{0};
            std::size_t filled = 0, taken = 0;
            try {
                ordered_parallel_loop<sum_job>(
                    1000, 8,
                    [&](std::size_t i, sum_job& j) {
                        if (!in_take && i == 30) throw std::runtime_error("fill 30");
                        ++filled;
                        j.n = static_cast<long>(i);
                    },
                    [&](sum_job& j) {
                        working.fetch_add(1);
                        work_on(j);
                        working.fetch_sub(1);
                    },
                    [&](std::size_t i, const sum_job&) {
                        if (in_take && i == 30) throw std::runtime_error("take 30");
                        ++taken;
                    });
                ADD_FAILURE() << "no stop";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), in_take ? "take 30" : "fill 30");
            }
            EXPECT_EQ(working.load(), 0);
            EXPECT_LE(taken, 30u);
            EXPECT_LE(filled, 30u + ordered_window(8));
        }
    }
}

TEST(OrderedParallelLoop, NoJobsNoCalls) {
    int calls = 0;
    ordered_parallel_loop<sum_job>(
        0, 8, [&](std::size_t, sum_job&) { ++calls; }, [&](sum_job&) { ++calls; },
        [&](std::size_t, const sum_job&) { ++calls; });
    std::vector<sum_job> none;
    ordered_parallel_loop(none, 8, [&](sum_job&) { ++calls; }, [&](const sum_job&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

// The long-lived team: in every round each piece is done exactly once,
// whatever the number of threads; the side work of the calling thread runs
// once per round beside the pieces, and a stop of it comes only once every
// piece of its round is done.
TEST(WorkTeam, EveryPieceOnceAndASideStopAfterThePieces) {
    for (std::size_t threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        work_team team(threads);
        EXPECT_EQ(team.size(), threads);
        for (std::size_t count : {0u, 1u, 7u, 1000u}) {
            SCOPED_TRACE(count);
            std::vector<std::atomic<int>> done(count);
            int sides = 0;
            team.run(count, [&](std::size_t i) { done[i].fetch_add(1); }, [&] { ++sides; });
            EXPECT_EQ(sides, 1);
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(done[i].load(), 1) << i;
        }
        std::vector<std::atomic<int>> done(500);
        try {
            team.run(
                done.size(),
                [&](std::size_t i) {
                    sum_job j{static_cast<long>(i)};
                    work_on(j);
                    done[i].fetch_add(1);
                },
                [] { throw std::runtime_error("side"); });
            ADD_FAILURE() << "no stop";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "side");
            for (std::size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i].load(), 1) << i;
        }
        // The team goes on after a stop.
        std::atomic<int> n{0};
        team.run(64, [&](std::size_t) { n.fetch_add(1); });
        EXPECT_EQ(n.load(), 64);
    }
}

}  // namespace

namespace {

// The threads of this process, as the system lists them.
std::size_t live_threads() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists() ? 1 : 0;
    return n;
}

// True once the threads of this process are n or fewer again: a joined
// thread may stay listed for a moment after its join returned, while the
// system releases it (so may one of an earlier test, counted in n); one
// that still runs stays listed.
bool threads_back_to(std::size_t n) {
    constexpr auto patience = std::chrono::seconds(5);
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (live_threads() > n && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return live_threads() <= n;
}

// Lifts the limit on thread starts when it goes, whatever the test did.
struct thread_start_limit {
    explicit thread_start_limit(long starts) { limit_thread_starts(starts); }
    ~thread_start_limit() { limit_thread_starts(-1); }
};

// A stop of a piece on any thread of the team comes to the calling thread
// once the round is over: every piece is still done exactly once, no piece
// runs any more when the stop arrives, the stop is that of the lowest piece
// that threw (the same on any number of threads), a stop of the side work
// comes before it, and the team goes on with the next round.
TEST(WorkTeam, AStopOfAPieceOnAnyThreadComesToTheCallerAfterTheRound) {
    enum class thrower { pieces_37_and_400, caller_only, workers_only, allocation_at_5, side_and_piece_9 };
    struct row {
        const char* name;
        thrower who;
        std::vector<std::size_t> threads;
    };
    const row rows[] = {
        {"pieces 37 and 400 throw, on whichever thread", thrower::pieces_37_and_400, {1, 3, 8}},
        {"every piece run by the calling thread throws", thrower::caller_only, {1, 3, 8}},
        {"every piece run by a worker throws", thrower::workers_only, {3, 8}},
        {"an allocation fails in piece 5", thrower::allocation_at_5, {1, 3, 8}},
        {"the side work and piece 9 throw", thrower::side_and_piece_9, {1, 3, 8}},
    };
    constexpr std::size_t pieces = 1000;
    for (const row& c : rows) {
        for (std::size_t threads : c.threads) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            work_team team(threads);
            const std::thread::id caller = std::this_thread::get_id();
            std::vector<std::atomic<int>> done(pieces);
            std::atomic<int> running{0};
            std::mutex m;
            std::size_t lowest_thrown = pieces;  // the lowest piece that threw
            // So that the calling thread and the workers both run pieces,
            // in the rows that throw on one of them only: the other side
            // waits for the first piece of the throwing side.
            std::atomic<bool> caller_ran{false}, worker_ran{false};
            auto body = [&](std::size_t i) {
                running.fetch_add(1);
                const bool on_caller = std::this_thread::get_id() == caller;
                (on_caller ? caller_ran : worker_ran).store(true);
                const std::atomic<bool>* wait_for = nullptr;
                if (c.who == thrower::caller_only && !on_caller) wait_for = &caller_ran;
                if (c.who == thrower::workers_only && on_caller) wait_for = &worker_ran;
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (wait_for && !wait_for->load() && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                sum_job j{static_cast<long>(i)};
                work_on(j);
                done[i].fetch_add(1);
                bool throws = false;
                switch (c.who) {
                    case thrower::pieces_37_and_400: throws = i == 37 || i == 400; break;
                    case thrower::caller_only: throws = on_caller; break;
                    case thrower::workers_only: throws = !on_caller; break;
                    case thrower::allocation_at_5: throws = i == 5; break;
                    case thrower::side_and_piece_9: throws = i == 9; break;
                }
                if (throws) {
                    const std::lock_guard<std::mutex> lock(m);
                    lowest_thrown = std::min(lowest_thrown, i);
                }
                running.fetch_sub(1);
                if (!throws) return;
                if (c.who == thrower::allocation_at_5) throw std::bad_alloc();
                throw std::runtime_error("piece " + std::to_string(i));
            };
            std::function<void()> side;
            if (c.who == thrower::side_and_piece_9) side = [] { throw std::runtime_error("side"); };
            std::string stop;
            try {
                team.run(pieces, body, side);
                ADD_FAILURE() << "no stop";
            } catch (const std::bad_alloc&) {
                stop = "bad_alloc";
                EXPECT_EQ(running.load(), 0);
            } catch (const std::runtime_error& e) {
                stop = e.what();
                EXPECT_EQ(running.load(), 0);
            }
            for (std::size_t i = 0; i < pieces; ++i) ASSERT_EQ(done[i].load(), 1) << i;
            switch (c.who) {
                case thrower::pieces_37_and_400: EXPECT_EQ(stop, "piece 37"); break;
                case thrower::allocation_at_5: EXPECT_EQ(stop, "bad_alloc"); break;
                case thrower::side_and_piece_9: EXPECT_EQ(stop, "side"); break;
                default:
                    ASSERT_LT(lowest_thrown, pieces);
                    EXPECT_EQ(stop, "piece " + std::to_string(lowest_thrown));
            }
            std::atomic<int> n{0};
            team.run(64, [&](std::size_t) { n.fetch_add(1); });
            EXPECT_EQ(n.load(), 64);
        }
    }
}

// A thread that cannot be started (the system has none left) ends the
// team's start, the parallel loop and the ordered loop cleanly: the
// thread_start_failure comes to the caller, every thread already started
// has been joined, no piece or job runs any more, and with the limit lifted
// the same loop runs to its end.  The rows with exactly enough starts run
// to their end at once.
TEST(ParallelLoops, AThreadThatCannotStartEndsTheLoopCleanly) {
    enum class loop { team, parallel_for, ordered };
    struct row {
        const char* name;
        loop kind;
        long starts;  // thread starts that succeed
        bool fails;
    };
    const row rows[] = {
        {"team of 8: no thread starts", loop::team, 0, true},
        {"team of 8: the fourth start fails", loop::team, 3, true},
        {"team of 8: its 7 workers start", loop::team, 7, false},
        {"parallel loop on 8: no thread starts", loop::parallel_for, 0, true},
        {"parallel loop on 8: the third start fails", loop::parallel_for, 2, true},
        {"parallel loop on 8: its 8 threads start", loop::parallel_for, 8, false},
        {"ordered loop on 8: no thread starts", loop::ordered, 0, true},
        {"ordered loop on 8: the sixth start fails", loop::ordered, 5, true},
        {"ordered loop on 8: its 8 threads start", loop::ordered, 8, false},
    };
    thread_count tc(8);
    constexpr std::size_t jobs = 200;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const std::size_t threads_before = live_threads();
        std::atomic<int> running{0};
        std::vector<std::atomic<int>> done(jobs);
        std::size_t filled = 0, taken = 0;
        auto piece = [&](std::size_t i) {
            running.fetch_add(1);
            sum_job j{static_cast<long>(i)};
            work_on(j);
            done[i].fetch_add(1);
            running.fetch_sub(1);
        };
        auto run = [&] {
            switch (c.kind) {
                case loop::team: {
                    work_team team(8);
                    team.run(jobs, piece);
                    break;
                }
                case loop::parallel_for: parallel_for(jobs, piece); break;
                case loop::ordered:
                    ordered_parallel_loop<sum_job>(
                        jobs, 16,
                        [&](std::size_t i, sum_job& j) {
                            ++filled;
                            j.n = static_cast<long>(i);
                        },
                        [&](sum_job& j) { piece(static_cast<std::size_t>(j.n)); },
                        [&](std::size_t, const sum_job&) { ++taken; });
                    break;
            }
        };
        {
            const thread_start_limit limit(c.starts);
            try {
                run();
                EXPECT_FALSE(c.fails) << "no stop";
            } catch (const thread_start_failure& e) {
                EXPECT_TRUE(c.fails) << e.what();
                EXPECT_EQ(e.code(), std::make_error_code(std::errc::resource_unavailable_try_again));
                EXPECT_EQ(running.load(), 0);
                EXPECT_TRUE(threads_back_to(threads_before));
                // The ordered loop starts its threads before it fills a job.
                if (c.kind == loop::ordered) {
                    EXPECT_EQ(filled, 0u);
                }
                EXPECT_EQ(taken, 0u);
            }
        }
        EXPECT_TRUE(threads_back_to(threads_before));
        if (c.fails) {
            for (std::atomic<int>& d : done) d.store(0);
            filled = taken = 0;
            run();
        }
        for (std::size_t i = 0; i < jobs; ++i) ASSERT_EQ(done[i].load(), 1) << i;
        if (c.kind == loop::ordered) {
            EXPECT_EQ(taken, jobs);
        }
    }
}

}  // namespace
