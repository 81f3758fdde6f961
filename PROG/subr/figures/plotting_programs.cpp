// The plotting programs a drawing program starts, and their batches.
#include "figures/plotting_programs.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "io/platform.hpp"
#include "io/temporary_files.hpp"
#include "platform/threads.hpp"

namespace {

// One plotting program of a batch: what its run reported.
struct plotting_job {
    int status = 0;
    std::exception_ptr error;  // a start that failed
    bool done = false;
};

}  // namespace

int run_plotting_program(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, std::string* output) {
    return run_program(path, args, env, output, child_ending::killed);
}

void run_plotting_jobs(size_t count, unsigned threads, const std::function<int(size_t)>& run,
                       const std::function<void(size_t)>& take) {
    std::vector<plotting_job> jobs(count);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++) {
            plotting_job& j = jobs[i];
            try {
                j.status = run(i);
            } catch (...) {
                j.error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(m);
            j.done = true;
            cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // On a stop: no job is begun after it, the plotting programs still
    // running are ended, and their threads, which wait for them, joined.
    struct ender {
        std::vector<std::thread>& pool;
        std::atomic<size_t>& next;
        size_t n;
        bool stopping = true;
        ~ender() {
            next = n;
            if (stopping) end_registered_children();
            for (std::thread& t : pool) t.join();
            if (stopping) allow_children_again();
        }
    } end_all{pool, next, count};
    const size_t wanted = std::min<size_t>(std::max(1u, threads), count);
    for (size_t t = 0; t < wanted; ++t) {
        try {
            pool.push_back(start_worker_thread(work));
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the running ones take the other jobs
        }
    }
    if (pool.empty()) work();
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return jobs[i].done; });
        }
        if (jobs[i].error) std::rethrow_exception(jobs[i].error);
        take(i);
    }
    end_all.stopping = false;
}
