#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/parallel.hpp"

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
