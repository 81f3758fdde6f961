/*
 * Takes write access away from a path for the life of an object, by the immutable flag for root
 * and by mode bits for other users. The constructor then tries a write, and that outcome alone
 * decides made() and reason(). An object must go before the work tree holding its path, since an
 * immutable file cannot be deleted.
 */
#include "unwritable.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

bool set_immutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags are read first and only this bit is changed, so the file's other attributes
        // survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

namespace {

// The reason a write fails there, by trying one.
std::string tried_reason(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    const std::string probe = folder ? path + "/.probe_of_the_test" : path;
    // O_EXCL keeps the probe from opening an existing file, and O_APPEND without O_TRUNC leaves a
    // file's contents alone if the open succeeds.
    const int fd = open(probe.c_str(), folder ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY | O_APPEND, 0644);
    if (fd >= 0) {
        close(fd);
        if (folder) unlink(probe.c_str());
        // An empty reason means that the write was possible.
        return {};
    }
    return std::strerror(errno);
}

}  // namespace

unwritable::unwritable(const std::string& path) : path_(path) {
    struct stat st {};
    // With no such path, mode_ stays 0 and the destructor changes nothing.
    if (stat(path.c_str(), &st) != 0) return;
    // The file type bits are masked off, leaving what chmod can put back; 0644 becomes 0444 below
    // and returns to 0644 at the end.
    mode_ = st.st_mode & 07777;
    if (geteuid() == 0)
        immutable_ = set_immutable(path, true);
    else
        chmod(path.c_str(), mode_ & ~static_cast<unsigned>(S_IWUSR | S_IWGRP | S_IWOTH));
    reason_ = tried_reason(path);
    made_ = !reason_.empty();
}

unwritable::~unwritable() {
    if (immutable_)
        set_immutable(path_, false);
    else if (mode_ != 0)
        chmod(path_.c_str(), mode_);
}
