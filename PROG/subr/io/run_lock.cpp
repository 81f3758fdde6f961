#include "io/run_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>

#include "io/program_end.hpp"

const char* const run_lock_file = "run.lock";
const char* const run_lock_variable = "TOMO_RUN_LOCK_FD";

namespace {

std::string lock_path(const std::string& folder) {
    return folder == "." ? std::string(run_lock_file) : folder + "/" + run_lock_file;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// flock without waiting, again after an interruption; 0 or the errno.
int try_lock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// The process id that the holder wrote into the lock file, 0 when none can
// be read.  The holder writes it just after it takes the lock, so a file
// found empty is read again for a short while.
long holder_pid(int fd) {
    constexpr int attempts = 20;
    constexpr auto pause = std::chrono::milliseconds(5);
    for (int k = 0; k < attempts; ++k) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            char* end = nullptr;
            const long pid = std::strtol(text, &end, 10);
            if (end != text && *end == '\n' && pid > 0) return pid;
        }
        std::this_thread::sleep_for(pause);
    }
    return 0;
}

[[noreturn]] void another_run_active(int fd, const std::string& path) {
    const long pid = fd >= 0 ? holder_pid(fd) : 0;
    if (fd >= 0) close(fd);
    const std::string who = pid > 0 ? "process " + std::to_string(pid) : "another process";
    stop_program(" another run is active in this work tree: " + who + " holds its lock " + path +
                 "; this run stops and changes nothing");
}

// Whether the open descriptor is the regular file that path names (a link
// at path names no lock file).
bool names_file(int fd, const std::string& path) {
    struct stat open_file {}, named {};
    return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           same_file(open_file, named);
}

// What stands at the name of a lock file that no longer names the lock.
std::string what_became_of(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "removed";
    if (S_ISLNK(st.st_mode)) return "replaced by a link";
    return S_ISDIR(st.st_mode) ? "replaced by a folder" : "replaced by another file";
}

// Opens the lock file at path without following a link: a link standing
// there (dangling or not) is removed -- the link itself, never its target --
// and a regular file made in its place.  A lock file that cannot be written
// is still a lock.  -1 with errno on a failure.
int open_lock_file(const std::string& path) {
    constexpr int attempts = 100;  // links put back as fast as they are removed
    for (int k = 0; k < attempts; ++k) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ELOOP) return fd;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = ELOOP;
    return -1;
}

// The descriptor named by run_lock_variable when it is an open descriptor
// of the lock file at path, else -1.  The variable is removed: the programs
// this one starts do not inherit the descriptor.
int inherited_descriptor(const std::string& path) {
    const char* named = std::getenv(run_lock_variable);
    if (!named) return -1;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    const bool number = end != named && *end == '\0' && fd >= 0 && fd < 1024 * 1024;
    unsetenv(run_lock_variable);
    if (!number) return -1;
    if (names_file(static_cast<int>(fd), path)) return static_cast<int>(fd);
    // The lock file of the parent's run, open here but no longer at its
    // name (removed or replaced during the run): the run goes on under its
    // locked folder, so this program would otherwise be told that another
    // run is active; it says what happened instead.
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) == 0 && S_ISREG(st.st_mode) &&
        holder_pid(static_cast<int>(fd)) == static_cast<long>(getppid()))
        stop_program(" this program can no longer find the lock it was handed: the lock file " + path +
                     " of this work tree was " + what_became_of(path) + " during the run of process " +
                     std::to_string(getppid()) + "; this run stops and changes nothing");
    return -1;
}

}  // namespace

run_lock::run_lock(const std::string& folder) {
    const std::string path = lock_path(folder);
    int fd = inherited_descriptor(path);
    const bool inherited = fd >= 0;
    if (inherited) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        const int err = try_lock(fd);
        if (err == EWOULDBLOCK) another_run_active(fd, path);
        if (err != 0) {
            close(fd);
            stop_program(" cannot lock the lock file " + path + " of this work tree: " + std::strerror(err));
        }
    } else {
        lock_folder(folder, path);
        fd = lock_named_file(path);
    }
    struct stat st {};
    if (fstat(fd, &st) == 0) dev_ = st.st_dev, ino_ = st.st_ino;
    fd_ = fd;
    // Under an inherited lock the id of the run that took it stays.
    if (inherited) return;
    // The id only informs a second run's message: the lock holds without it
    // (a lock file that cannot be written).
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == std::ssize(pid);
    static_cast<void>(written);
}

// The folder itself is locked first: it holds the installed programs, so
// no removal or replacement of the lock file takes it away from the run in
// hand.  A file system that cannot lock a folder leaves the lock file
// alone to do it.  A second run stops here having opened nothing for
// writing; the process id it names is read from the lock file, never
// through a link.
void run_lock::lock_folder(const std::string& folder, const std::string& path) {
    folder_fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) return;
    const int err = try_lock(folder_fd_);
    if (err == 0) return;
    close(folder_fd_);
    folder_fd_ = -1;
    if (err == EWOULDBLOCK) another_run_active(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), path);
}

// Opens and locks the lock file, then checks that its name still names the
// file locked (a removal or a replacement between the open and the lock
// would leave a lock on a file no other run finds); otherwise again, with
// the file that the name now gives.
int run_lock::lock_named_file(const std::string& path) {
    constexpr int attempts = 100;  // the name changed under every lock taken
    for (int k = 0; k < attempts; ++k) {
        const int fd = open_lock_file(path);
        if (fd < 0) {
            const int err = errno;
            stop_program(" cannot open the lock file " + path + " of this work tree: " + std::strerror(err));
        }
        const int err = try_lock(fd);
        if (err == EWOULDBLOCK) another_run_active(fd, path);
        if (err != 0) {
            close(fd);
            stop_program(" cannot lock the lock file " + path + " of this work tree: " + std::strerror(err));
        }
        if (names_file(fd, path)) return fd;
        close(fd);
    }
    stop_program(" cannot lock the lock file " + path + " of this work tree: it is replaced again and again");
}

run_lock::~run_lock() {
    if (fd_ >= 0) close(fd_);
    if (folder_fd_ >= 0) close(folder_fd_);
}

void run_lock::pass_to_children() const {
    const int flags = fcntl(fd_, F_GETFD);
    if (flags < 0 || fcntl(fd_, F_SETFD, flags & ~FD_CLOEXEC) != 0)
        stop_program(std::string(" cannot pass the lock of this work tree on: ") + std::strerror(errno));
    setenv(run_lock_variable, std::to_string(fd_).c_str(), 1);
}

namespace {
std::unique_ptr<run_lock> held;

run_lock& hold() {
    struct stat st {};
    if (held && lstat(run_lock_file, &st) == 0 && st.st_dev == held->device() && st.st_ino == held->inode())
        return *held;
    held.reset();
    held = std::make_unique<run_lock>();
    return *held;
}
}  // namespace

void hold_run_lock() { hold(); }

void hold_run_lock_for_children() { hold().pass_to_children(); }

void check_lock_file_in_place(const std::string& where) {
    struct stat st {};
    if (!held || (lstat(run_lock_file, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == held->device() &&
                  st.st_ino == held->inode()))
        return;
    stop_program(std::string(" the lock file ") + run_lock_file + " of this work tree was " +
                 what_became_of(run_lock_file) +
                 " during this run: the programs it starts could no longer find the lock they are handed; the "
                 "run stops " +
                 where + ", and changes nothing more");
}
