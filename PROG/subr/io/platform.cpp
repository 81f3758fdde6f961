#include "io/platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "geometry/frame.hpp"
#include "io/fresh_files.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/tree_places.hpp"

extern char** environ;

std::string classify_directory(std::string_view dir) {
    // A backslash among the first characters (C:\dir, \\host\share) marks a Windows path.
    constexpr size_t prefix_chars = 5;
    for (size_t i = 0; i < prefix_chars && i < dir.size(); ++i)
        if (dir[i] == '\\') return "Wind";
    return "Unix";
}

std::string oper_system() {
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    if (ec) dir.clear();
    return classify_directory(dir);
}

void norm_path(std::string& path) {
    bool wind = oper_system() == "Wind";
    for (char& c : path) {
        if (wind && c == '/') c = '\\';
        if (!wind && c == '\\') c = '/';
    }
}

int int_best(float a) {
    // Beyond +-2^31 (or NaN) the truncation below is undefined.
    constexpr float int_range = 2147483520.0f;  // largest float below 2^31
    if (!(std::fabs(a) <= int_range))
        stop_program(" a value of " + std::to_string(a) + " cannot be rounded to an integer");
    int i1 = static_cast<int>(a);
    int i2 = i1 + 1;
    int i3 = i1 - 1;
    float d1 = std::fabs(static_cast<float>(i1) - a);
    if (d1 > std::fabs(static_cast<float>(i2) - a)) return i2;
    if (d1 > std::fabs(static_cast<float>(i3) - a)) return i3;
    return i1;
}

float epic_dist(float fi1, float tet1, float fi2, float tet2) {
    const float per = trigon.per;
    float f1 = fi1 * per, t1 = tet1 * per, f2 = fi2 * per, t2 = tet2 * per;
    float x1 = std::cos(f1) * std::cos(t1), y1 = std::sin(f1) * std::cos(t1), z1 = std::sin(t1);
    float x2 = std::cos(f2) * std::cos(t2), y2 = std::sin(f2) * std::cos(t2), z2 = std::sin(t2);
    // Below this chord (km) the chord is taken as the arc: the acos of a
    // cosine near 1 would lose most of its digits in single precision.
    constexpr float chord_as_arc = 50.0f;
    float d = earth_radius * std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
    if (d < chord_as_arc) return d / earth_radius / per;
    // Rounding can push the cosine of nearly antipodal points past -1.
    float c = x1 * x2 + y1 * y2 + z1 * z2;
    c = std::fmax(-1.0f, std::fmin(1.0f, c));
    return std::acos(c) / per;
}

namespace {

// Closes a pipe's end once, on every way out.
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

// A child's wait status as the caller's status: its exit status, or 128 +
// the signal that ended it.
int end_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return 1;
}

}  // namespace

int run_program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                std::string* output, child_ending ending) {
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
    // creates the child (io/temporary_files).
    const sigset_t mask = child_signal_mask();
    const sigset_t defaults = child_default_signals();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
    int spawn_error = 0;
    const pid_t pid = start_registered_child(
        [&]() -> pid_t {
            pid_t child = 0;
            spawn_error = posix_spawn(&child, path.c_str(), &actions, &attr, argv.data(), envp.data());
            return spawn_error == 0 ? child : -1;
        },
        ending);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    write_end.close_now();
    if (pid < 0) {
        // No error: a termination request is being carried out, which ends
        // this program in a moment.
        stop_program(" cannot start " + path + ": " +
                     (spawn_error != 0 ? std::strerror(spawn_error) : "the program is being ended"));
    }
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
    return end_status(st);
}

int run_program(const std::string& path) { return run_program(path, {}, {}, nullptr, child_ending::same_signal); }

std::vector<char*> environment_with(const std::vector<std::string>& env) {
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env) replaced = replaced || std::string_view(mine).starts_with(name);
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    return envp;
}

bool make_dirs(const std::string& path) {
    // Where the folder leads is decided before any part of it is made.
    if (const std::string fault = check_folder_place(path); !fault.empty())
        stop_program(" cannot write in folder " + path + ": " + fault + "; nothing was made there");
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec && std::filesystem::is_directory(path, ec);
}

bool copy_file_over(const std::string& from, const std::string& to) {
    // The source is read through a link; the copy is made afresh at its own
    // name, never through one.
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = create_file_fresh(to);
    int err = out < 0 ? errno : 0;
    // The copy has the source's permissions, as a copy of a program must.
    struct stat st {};
    if (err == 0 && fstat(in, &st) == 0 && fchmod(out, st.st_mode & 0777) != 0) err = errno;
    constexpr size_t copy_block = 1 << 16;  // bytes read and written at a time
    std::vector<char> buf(out < 0 ? 0 : copy_block);
    while (err == 0) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        err = write_all(out, buf.data(), static_cast<size_t>(n));
    }
    close(in);
    if (out >= 0 && close(out) != 0 && err == 0) err = errno;
    if (err != 0 && out >= 0) unlink(to.c_str());
    errno = err;
    return err == 0;
}

void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}
