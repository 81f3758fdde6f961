#include "io/output_set.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "io/console.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "io/text_io.hpp"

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

const char* const commit_journal = "commit.pending";

namespace {

// Keywords of the journal's lines.
constexpr std::string_view from_key = "from ", to_key = "to ", remove_key = "remove ", end_key = "end ";

bool is_temporary_name_of(const std::string& tmp, const std::string& path) {
    return !path.empty() && (tmp == path + ".part" || tmp == part_path_keeping_ending(path));
}

bool starts_with(const std::string& s, std::string_view key) { return s.compare(0, key.size(), key) == 0; }

// Puts the journal of a commit in place before its first step, when it has
// more than one (a single rename is all-or-nothing as it is); returns
// whether it did.  A journal left by a killed run that did not pass through
// the common start-up is completed first, as this one takes its name.  A
// stop here leaves the temporary files to the set, which removes them.
// From here on a termination request leaves the temporary files to the
// journal: removing some of them between two renames would leave a mix.
bool write_journal(const std::vector<std::pair<std::string, std::string>>& renames,
                   const std::vector<std::string>& removals) {
    if (file_exists(commit_journal)) finish_interrupted_commit();
    if (renames.size() + removals.size() < 2) return false;
    for (const auto& r : renames) forget_temporary(r.first);
    std::string text;
    for (const auto& [tmp, path] : renames)
        text.append(from_key).append(tmp).append("\n").append(to_key).append(path).append("\n");
    for (const std::string& p : removals) text.append(remove_key).append(p).append("\n");
    text.append(end_key).append(std::to_string(renames.size() + removals.size())).append("\n");
    // A line end inside a name would break the journal's lines.
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines != 2 * renames.size() + removals.size() + 1 || text.find('\r') != std::string::npos)
        stop_program(std::string(" cannot write file ") + commit_journal);
    write_text_file(commit_journal, text);
    return true;
}

// Removes the journal when the commit ends, done or stopped by a failed
// rename (whose temporary files are then gone); only a kill leaves it.
struct journal_guard {
    bool written;
    explicit journal_guard(bool w) : written(w) {}
    journal_guard(const journal_guard&) = delete;
    journal_guard& operator=(const journal_guard&) = delete;
    ~journal_guard() {
        if (written) std::remove(commit_journal);
    }
};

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
    std::vector<std::pair<std::string, std::string>> renames;
    for (const staged& f : files_) renames.emplace_back(f.tmp, f.path);
    const journal_guard journal(write_journal(renames, removals_));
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

bool finish_interrupted_commit() {
    const std::string journal = commit_journal;
    std::remove((journal + ".part").c_str());
    const text_file f = text_file::load(journal);
    if (!f.exists()) return false;
    // The whole journal is read and checked before the first step.
    struct step {
        std::string from, to;  // from empty: a removal of to
    };
    std::vector<step> steps;
    bool ended = false;
    for (size_t i = 0; i < f.nrecords(); ++i) {
        const std::string& rec = f.record(i);
        const long line = static_cast<long>(i) + 1;
        if (ended) {
            if (rtrim(rec).empty()) continue;
            f.fail_at(line, "nothing was expected after the end line");
        }
        if (starts_with(rec, from_key)) {
            const std::string from = rec.substr(from_key.size());
            if (i + 1 >= f.nrecords() || !starts_with(f.record(i + 1), to_key))
                f.fail_at(line + 1, "a line \"to <output>\" was expected after the line \"from " + from + "\"");
            const std::string to = f.record(++i).substr(to_key.size());
            if (!is_temporary_name_of(from, to)) f.fail_at(line, from + " is not a temporary name of " + to);
            steps.push_back({from, to});
        } else if (starts_with(rec, remove_key) && rec.size() > remove_key.size()) {
            steps.push_back({"", rec.substr(remove_key.size())});
        } else if (starts_with(rec, end_key)) {
            int n = -1;
            if (!parse_int_token(rtrim(rec.substr(end_key.size())), n) || n != static_cast<int>(steps.size()))
                f.fail_at(line, "the end line does not give the " + std::to_string(steps.size()) + " steps listed");
            ended = true;
        } else {
            f.fail_at(line, "a line \"from\", \"to\", \"remove\" or \"end\" was expected, not \"" + rec + "\"");
        }
    }
    if (!ended) f.fail_at(static_cast<long>(f.nrecords()) + 1, "end of file, the end line was expected");

    int renamed = 0, removed = 0;
    for (const step& s : steps) {
        if (s.from.empty()) continue;
        if (!file_exists(s.from)) continue;  // renamed before the kill
        std::error_code ec;
        std::filesystem::rename(s.from, s.to, ec);
        if (ec) stop_program(" cannot write file " + s.to + ", listed in " + journal);
        ++renamed;
    }
    for (const step& s : steps)
        if (s.from.empty() && file_exists(s.to)) {
            std::remove(s.to.c_str());
            ++removed;
        }
    std::remove(journal.c_str());
    say("an interrupted commit of an earlier run was completed (" + journal + "): renames " + std::to_string(renamed) +
        ", removals " + std::to_string(removed));
    return true;
}
