// The one owner of the plotting programs a drawing program starts.
#include "figures/plotting_programs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/temporary_files.hpp"
#include "platform/threads.hpp"

namespace {

// Set while a batch stops: a plotting program registered meanwhile (its
// start raced with the stop) is ended by the thread that started it.  The
// stop sets the flag before it ends the registered programs, a start
// registers its program before it looks at the flag, so one of the two
// ends it.
std::atomic<bool> batch_stopping{false};

// One plotting program of a batch: what its run reported.
struct plotting_job {
    int status = 0;
    std::exception_ptr error;  // a start that failed
    bool done = false;
};

// Closes a pipe's end once.
struct pipe_end {
    int fd = -1;
    ~pipe_end() {
        if (fd >= 0) close(fd);
    }
    void close_now() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

}  // namespace

int run_plotting_program(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, std::string* output) {
    std::cout.flush();
    std::fflush(stdout);
    std::vector<char*> envp = environment_with(env);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Both ends close on exec, so that a program started meanwhile by
    // another thread holds no write end and this pipe's end is seen; the
    // child's standard output is a duplicate, which stays open.
    pipe_end read_end, write_end;
    if (output) {
        output->clear();
        int fd[2];
        if (pipe2(fd, O_CLOEXEC) != 0) stop_program(" cannot start " + path + ": " + std::strerror(errno));
        read_end.fd = fd[0];
        write_end.fd = fd[1];
    }
    // Everything the start needs is made before it: the start itself only
    // creates the child (temporary_files.hpp).
    const sigset_t mask = child_signal_mask();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
    int spawn_error = 0;
    const pid_t pid = start_registered_child([&]() -> pid_t {
        pid_t child = 0;
        spawn_error = posix_spawn(&child, path.c_str(), &actions, &attr, argv.data(), envp.data());
        return spawn_error == 0 ? child : -1;
    });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    write_end.close_now();
    if (pid < 0) {
        // No error: a termination request is being carried out, which ends
        // this program in a moment.
        stop_program(" cannot start " + path + ": " +
                     (spawn_error != 0 ? std::strerror(spawn_error) : "the program is being ended"));
    }
    if (batch_stopping.load()) kill(pid, SIGKILL);
    if (output) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(read_end.fd, buf, sizeof buf);
            if (n > 0) {
                output->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        read_end.close_now();
    }
    const int st = wait_registered_child(pid);
    if (st < 0) stop_program(" lost the child program " + path);
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return 1;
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
            if (stopping) {
                batch_stopping = true;
                end_registered_children();
            }
            for (std::thread& t : pool) t.join();
            batch_stopping = false;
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
