// Test support: a file or folder that the programs cannot change, for the
// rows of the fault tables that need a write to fail with the system's
// reason.  File modes do not stop a root user, so for root the immutable
// attribute of the file system is set instead (as chattr +i does).
#pragma once

#include <string>

// Sets or clears the immutable flag of a file (no process, root included,
// may change or remove it); false where the file system has no such flag.
bool set_immutable(const std::string& path, bool on);

class unwritable {
public:
    // Makes the path unwritable: a folder refuses new files and renames,
    // a file refuses being written, replaced or removed.
    explicit unwritable(const std::string& path);
    // Makes it writable again.
    ~unwritable();
    unwritable(const unwritable&) = delete;
    unwritable& operator=(const unwritable&) = delete;

    // False when the path could not be made unwritable (a file system
    // without the immutable attribute): the row is then skipped.
    bool made() const { return made_; }
    // The system's reason for a file that cannot be created in the folder
    // (a folder) or opened for writing (a file), found by trying it: the
    // oracle of the message a program gives.
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    bool made_ = false;
    bool immutable_ = false;
    unsigned mode_ = 0;  // the mode it had
    std::string reason_;
};
