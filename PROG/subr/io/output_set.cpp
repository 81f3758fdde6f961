#include "io/output_set.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "io/program_end.hpp"
#include "io/record_io.hpp"

namespace {

// The temporary names that a termination request removes, as a list that
// only grows and that the signal handler walks: a node is complete before it
// is published, and a name no longer temporary is only marked, never freed,
// so that the handler never meets a half-made or freed node.
struct temporary_name {
    char* path;
    temporary_name* next;
    std::atomic<bool> live;
};
std::atomic<temporary_name*> temporary_names{nullptr};
std::atomic<bool> termination_cleanup{false};

extern "C" void remove_temporaries_and_end(int sig) {
    for (temporary_name* n = temporary_names.load(); n; n = n->next)
        if (n->live.load()) unlink(n->path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void note_temporary(const std::string& tmp) {
    if (!termination_cleanup.load()) return;
    temporary_name* n = new temporary_name{strdup(tmp.c_str()), temporary_names.load(), {true}};
    temporary_names.store(n);
}

void forget_temporary(const std::string& tmp) {
    for (temporary_name* n = temporary_names.load(); n; n = n->next)
        if (n->live.load() && tmp == n->path) n->live.store(false);
}

}  // namespace

void remove_temporaries_on_termination() {
    termination_cleanup.store(true);
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_end;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void remove_on_termination(const std::string& tmp) { note_temporary(tmp); }

output_set::~output_set() {
    for (const staged& f : files_) {
        std::remove(f.tmp.c_str());
        forget_temporary(f.tmp);
    }
}

void output_set::write_text(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".part";
    note_temporary(tmp);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) stop_program(" cannot create file " + path);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(tmp.c_str());
        stop_program(" cannot write file " + path);
    }
    files_.push_back({tmp, path});
}

void output_set::adopt(record_writer& w) {
    files_.push_back({w.close_unrenamed(), w.path()});
    note_temporary(files_.back().tmp);
}

void output_set::adopt_file(const std::string& tmp, const std::string& path) {
    note_temporary(tmp);
    files_.push_back({tmp, path});
}

void output_set::remove_at_commit(const std::string& path) { removals_.push_back(path); }

std::string output_set::staged_path(const std::string& path) const {
    // The latest entry wins: a path written twice is read as last written.
    for (auto f = files_.rbegin(); f != files_.rend(); ++f)
        if (f->path == path) return f->tmp;
    return path;
}

std::string part_path_keeping_ending(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".part";
    return path.substr(0, dot) + ".part" + path.substr(dot);
}

void output_set::commit() {
    std::vector<staged> files;
    files.swap(files_);
    // A target that a rename cannot replace (a folder of that name) stops
    // the commit before anything is renamed.
    for (const staged& f : files) {
        std::error_code ec;
        if (std::filesystem::is_directory(f.path, ec)) {
            for (const staged& g : files) std::remove(g.tmp.c_str());
            stop_program(" cannot write file " + f.path);
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        std::filesystem::rename(files[i].tmp, files[i].path, ec);
        if (ec) {
            for (size_t j = i; j < files.size(); ++j) std::remove(files[j].tmp.c_str());
            stop_program(" cannot write file " + files[i].path);
        }
    }
    for (const staged& f : files) forget_temporary(f.tmp);
    std::vector<std::string> removals;
    removals.swap(removals_);
    for (const std::string& p : removals) std::remove(p.c_str());
}

void check_writable_folders(const std::vector<std::string>& folders) {
    for (const std::string& d : folders) {
        std::string probe = d;
        if (!probe.empty() && probe.back() != '/' && probe.back() != '\\') probe += '/';
        probe += ".write_probe.part";
        std::FILE* f = std::fopen(probe.c_str(), "wb");
        if (!f) stop_program(" cannot write in folder " + d);
        std::fclose(f);
        std::remove(probe.c_str());
    }
}
