/*
 * Creates files at their own names, never through a link, and fills them. create_file_fresh clears
 * the name by remove_stale_name and opens it exclusively; the stream and text writers build on it,
 * except that appending opens the existing file. The lower functions report by errno or return
 * value, while write_fresh_file and write_in_place stop the program.
 */
#include "io/fresh_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/program_end.hpp"
#include "io/temporary_files.hpp"

namespace {

// Mode of a new file before the umask, as fopen gives.
constexpr mode_t new_file_mode = 0666;

int open_retrying(const std::string& path, int flags) {
    int fd;
    do fd = open(path.c_str(), flags, new_file_mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::string part_path_keeping_ending(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name is no ending: "a.b/c" gives "a.b/c.part".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".part";
    return path.substr(0, dot) + ".part" + path.substr(dot);
}

// unlink removes a link itself, never the file it points to.
int remove_stale_name(const std::string& path) {
    struct stat st {};
    // lstat sees a link itself, so a link to a folder is unlinked and only a real folder gives
    // EISDIR.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

int create_file_fresh(const std::string& path) {
    if (const int err = remove_stale_name(path); err != 0) {
        errno = err;
        return -1;
    }
    return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
}

std::FILE* create_stream_fresh(const std::string& path) {
    const int fd = create_file_fresh(path);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        // close and unlink may change errno, so the reason is saved before them.
        const int err = errno;
        close(fd);
        unlink(path.c_str());
        errno = err;
    }
    return f;
}

int write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing could repeat this loop forever, so it ends as EIO.
        if (n == 0) return EIO;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void write_fresh_file(const std::string& tmp, const std::string& text, const std::string& shown) {
    remove_on_termination(tmp);
    const int fd = create_file_fresh(tmp);
    if (fd < 0) {
        const int err = errno;
        keep_on_termination(tmp);
        stop_with_reason(" cannot create file " + shown, err);
    }
    int err = write_all(fd, text.data(), text.size());
    // close can report a late write error; an earlier one is kept as the reason.
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        unlink(tmp.c_str());
        // Comes after the unlink, so a termination request in between still finds the name
        // registered.
        keep_on_termination(tmp);
        stop_with_reason(" cannot write file " + shown, err);
    }
}

void write_in_place(const std::string& path, const std::string& text, bool append) {
    const int fd =
        append ? open_retrying(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC) : create_file_fresh(path);
    if (fd < 0) stop_with_reason(" cannot write " + path, errno);
    int err = write_all(fd, text.data(), text.size());
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) stop_with_reason(" cannot write " + path, err);
}
