#include "io/output_set.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>

#include "io/console.hpp"
#include "io/fresh_files.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "io/tree_places.hpp"

namespace fs = std::filesystem;

namespace {

// The name under which two paths of one set are compared.
std::string compared_name(const std::string& path) { return fs::path(path).lexically_normal().string(); }

bool name_stands(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Where an output and its temporary name lead is decided before the
// temporary file is made, as the commit will decide it (check_place), so
// that no file of the set is ever made outside the places a run writes in.
// A folder that does not exist is left to the creation of the file, which
// names the system's reason, and so is anything standing at the temporary
// name: a stale file or link there is replaced by the fresh file.
void check_before_writing(const std::string& tmp, const std::string& path) {
    for (const std::string& name : {path, tmp}) {
        std::error_code ec;
        const fs::path folder = fs::path(name).parent_path();
        if (!fs::is_directory(folder.empty() ? fs::path(".") : folder, ec)) continue;
        const place_check c = check_place(journal_form(name), place_role::output);
        if (!c.fault.empty())
            stop_program(" cannot write file " + path + ": " + c.fault +
                         "; none of the outputs of this run was put in place");
    }
}

}  // namespace

output_set::~output_set() {
    for (const staged& f : files_) {
        unlink(f.tmp.c_str());
        keep_on_termination(f.tmp);
    }
}

void output_set::write_text(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".part";
    check_before_writing(tmp, path);
    write_fresh_file(tmp, text, path);
    files_.push_back({tmp, path});
}

void output_set::adopt(record_writer& w) {
    const std::string path = w.path();
    files_.push_back({w.close_unrenamed(), path});
}

void output_set::adopt_file(const std::string& tmp, const std::string& path) {
    check_before_writing(tmp, path);
    remove_on_termination(tmp);
    files_.push_back({tmp, path});
}

void output_set::remove_at_commit(const std::string& path) {
    if (!is_removable_output(path))
        stop_program(" " + path + " is not an output that a run removes at commit (a section file of TMP_files)");
    removals_.push_back(path);
}

std::string output_set::staged_path(const std::string& path) const {
    // The latest entry wins (a set that names a path twice is refused at
    // its commit).
    for (auto f = files_.rbegin(); f != files_.rend(); ++f)
        if (f->path == path) return f->tmp;
    return path;
}

void output_set::check_targets() const {
    std::set<std::string> named;
    auto name_once = [&](const std::string& path) {
        if (!named.insert(compared_name(path)).second)
            stop_program(" the outputs of this run name " + path + " twice; none was put in place");
    };
    for (const staged& f : files_) {
        name_once(f.path);
        // A rename cannot replace a folder.
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(f.path, ec))) stop_with_reason(" cannot write file " + f.path, EISDIR);
    }
    for (const std::string& p : removals_) name_once(p);
}

void output_set::commit() {
    // Refusals come before the first step; the set then removes its
    // temporary files as it goes.
    check_targets();
    commit_steps steps;
    for (const staged& f : files_) steps.renames.emplace_back(f.tmp, f.path);
    for (const std::string& p : removals_)
        if (name_stands(p)) steps.removals.push_back(p);
    check_commit_steps(steps);
    const bool journal = write_commit_journal(steps);
    std::vector<staged> files;
    files.swap(files_);
    removals_.clear();
    // Part of the set is in place once a step is made: the journal stays
    // with the temporary files it lists, and the next program to start
    // makes the rest, so that the outputs are never a mix without a journal
    // that completes them.
    auto leave_to_journal = [&] {
        if (journal)
            say(std::string(" the outputs of this run not yet in place are listed in ") + commit_journal +
                ": the next program to start puts them in place");
    };
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        fs::rename(files[i].tmp, files[i].path, ec);
        if (!ec) continue;
        if (i == 0) {
            // Nothing is in place yet: the set is given up whole, the
            // journal first, so that it never lists files already gone.
            if (journal) remove_output(commit_journal);
            for (const staged& f : files) {
                unlink(f.tmp.c_str());
                keep_on_termination(f.tmp);
            }
        } else {
            leave_to_journal();
        }
        stop_with_reason(" cannot write file " + files[i].path, ec.value());
    }
    for (const staged& f : files) keep_on_termination(f.tmp);
    for (const std::string& p : steps.removals)
        if (const int err = remove_output(p); err != 0) {
            leave_to_journal();
            stop_with_reason(" cannot remove file " + p, err);
        }
    if (journal) remove_output(commit_journal);
}

void check_writable_folders(const std::vector<std::string>& folders) {
    for (const std::string& d : folders) {
        if (const std::string fault = check_folder_place(d); !fault.empty())
            stop_program(" cannot write in folder " + d + ": " + fault);
        std::string probe = d;
        if (!probe.empty() && probe.back() != '/' && probe.back() != '\\') probe += '/';
        probe += ".write_probe.part";
        remove_on_termination(probe);
        const int fd = create_file_fresh(probe);
        const int err = errno;
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        }
        keep_on_termination(probe);
        if (fd < 0) stop_with_reason(" cannot write in folder " + d, err);
    }
}
