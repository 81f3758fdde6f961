#include "io/output_set.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "io/console.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "io/text_io.hpp"

namespace fs = std::filesystem;

const char* const commit_journal = "commit.pending";

namespace {

// Keywords of the journal's lines.
constexpr std::string_view from_key = "from ", to_key = "to ", remove_key = "remove ", end_key = "end ";

bool is_temporary_name_of(const std::string& tmp, const std::string& path) {
    return !path.empty() && (tmp == path + ".part" || tmp == part_path_keeping_ending(path));
}

bool starts_with(const std::string& s, std::string_view key) { return s.compare(0, key.size(), key) == 0; }

// The outputs that a run removes at commit: files of the section drawings
// that a run leaves out (a section with coinciding ends, a Vp/Vs ratio
// without S rays), as TMP_files/<folder>/<stem><number><ending>, the number
// written in a field of blanks and digits (" 1", "12", "2 1").
struct removable_form {
    const char* folder;
    const char* stem;
    const char* endings[2];
};
constexpr removable_form removable_forms[] = {
    {"vert", "mark_", {".dat", ".bln"}},  // section marks of the result drawings
    {"loc", "mark_", {".dat", ".bln"}},   // section marks of the location drawings
    {"vert", "vpvs_", {".xyz", ".grd"}},  // Vp/Vs ratio along a section
};
constexpr size_t longest_number_field = 4;

bool is_number_field(std::string_view f) {
    if (f.empty() || f.size() > longest_number_field) return false;
    bool digit_seen = false;
    for (char c : f) {
        if (c >= '0' && c <= '9')
            digit_seen = true;
        else if (c != ' ')
            return false;
    }
    return digit_seen;
}

// Whether the last three parts of the path name a file of removable_forms.
bool is_removable_output(const fs::path& p) {
    std::vector<std::string> parts;
    for (const fs::path& e : p.lexically_normal()) parts.push_back(e.string());
    if (parts.size() < 3 || parts[parts.size() - 3] != "TMP_files") return false;
    const std::string& folder = parts[parts.size() - 2];
    const std::string_view name = parts.back();
    for (const removable_form& f : removable_forms) {
        const std::string_view stem = f.stem;
        if (folder != f.folder || name.substr(0, stem.size()) != stem) continue;
        for (const std::string_view ending : f.endings) {
            if (name.size() < stem.size() + ending.size() || name.substr(name.size() - ending.size()) != ending)
                continue;
            if (is_number_field(name.substr(stem.size(), name.size() - stem.size() - ending.size()))) return true;
        }
    }
    return false;
}

// Puts the journal of a commit in place before its first step, when it has
// more than one (a single rename is all-or-nothing as it is); returns
// whether it did.  A journal left by a killed run that did not pass through
// the common start-up is completed first, as this one takes its name.  A
// stop here leaves the temporary files to the set, which removes them.
// Once the journal stands, a termination request leaves the temporary
// files to it (removing some of them between two renames would leave a
// mix); until then it removes them.  Both changes are made with termination
// requests held back, so that no request falls between them.
bool write_journal(const std::vector<std::pair<std::string, std::string>>& renames,
                   const std::vector<std::string>& removals) {
    if (file_exists(commit_journal)) finish_interrupted_commit();
    if (renames.size() + removals.size() < 2) return false;
    std::string text;
    for (const auto& [tmp, path] : renames)
        text.append(from_key).append(tmp).append("\n").append(to_key).append(path).append("\n");
    for (const std::string& p : removals) text.append(remove_key).append(p).append("\n");
    text.append(end_key).append(std::to_string(renames.size() + removals.size())).append("\n");
    // A line end inside a name would break the journal's lines.
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines != 2 * renames.size() + removals.size() + 1 || text.find('\r') != std::string::npos)
        stop_program(std::string(" cannot write file ") + commit_journal + ": a name of an output holds a line end");
    const termination_held held;
    write_text_file(commit_journal, text);
    for (const auto& r : renames) keep_on_termination(r.first);
    return true;
}

// The name under which two paths of one set are compared.
std::string compared_name(const std::string& path) { return fs::path(path).lexically_normal().string(); }

}  // namespace

output_set::~output_set() {
    for (const staged& f : files_) {
        std::remove(f.tmp.c_str());
        keep_on_termination(f.tmp);
    }
}

void output_set::write_text(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".part";
    remove_on_termination(tmp);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        const int err = errno;
        keep_on_termination(tmp);
        stop_with_reason(" cannot create file " + path, err);
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::remove(tmp.c_str());
        keep_on_termination(tmp);
        stop_with_reason(" cannot write file " + path, err);
    }
    files_.push_back({tmp, path});
}

void output_set::adopt(record_writer& w) {
    const std::string path = w.path();
    files_.push_back({w.close_unrenamed(), path});
}

void output_set::adopt_file(const std::string& tmp, const std::string& path) {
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

std::string part_path_keeping_ending(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".part";
    return path.substr(0, dot) + ".part" + path.substr(dot);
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
        if (fs::is_directory(f.path, ec)) stop_with_reason(" cannot write file " + f.path, EISDIR);
    }
    for (const std::string& p : removals_) name_once(p);
}

void output_set::commit() {
    // Refusals come before the first step; the set then removes its
    // temporary files as it goes.
    check_targets();
    std::vector<std::pair<std::string, std::string>> renames;
    for (const staged& f : files_) renames.emplace_back(f.tmp, f.path);
    const bool journal = write_journal(renames, removals_);
    std::vector<staged> files;
    files.swap(files_);
    std::vector<std::string> removals;
    removals.swap(removals_);
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        fs::rename(files[i].tmp, files[i].path, ec);
        if (!ec) continue;
        if (i == 0) {
            // Nothing is in place yet: the set is given up whole, the
            // journal first, so that it never lists files already gone.
            if (journal) std::remove(commit_journal);
            for (const staged& f : files) {
                std::remove(f.tmp.c_str());
                keep_on_termination(f.tmp);
            }
        } else {
            // Part of the set is in place: the journal stays with the
            // temporary files it lists, and the next program to start puts
            // the rest in place, so that the outputs are never a mix
            // without a journal that completes them.
            say(std::string(" the outputs of this run not yet in place are listed in ") + commit_journal +
                ": the next program to start puts them in place");
        }
        stop_with_reason(" cannot write file " + files[i].path, ec.value());
    }
    for (const staged& f : files) keep_on_termination(f.tmp);
    for (const std::string& p : removals) std::remove(p.c_str());
    if (journal) std::remove(commit_journal);
}

void check_writable_folders(const std::vector<std::string>& folders) {
    for (const std::string& d : folders) {
        std::string probe = d;
        if (!probe.empty() && probe.back() != '/' && probe.back() != '\\') probe += '/';
        probe += ".write_probe.part";
        remove_on_termination(probe);
        std::FILE* f = std::fopen(probe.c_str(), "wb");
        const int err = errno;
        if (f) {
            std::fclose(f);
            std::remove(probe.c_str());
        }
        keep_on_termination(probe);
        if (!f) stop_with_reason(" cannot write in folder " + d, err);
    }
}

namespace {

// Where the names of a journal may lead.  The programs run in
// PROG/_exe_files, two folders below the top of the work tree, and put
// outputs only in DATA, TMP_files, PICS, PROG/_exe_files and the top
// itself; a journal names nothing else.
constexpr const char* exe_folder = "PROG/_exe_files";
constexpr const char* top_from_exe = "../..";
constexpr const char* output_folders[] = {"DATA", "TMP_files", "PICS"};
const std::string allowed_places = "DATA, TMP_files, PICS, PROG/_exe_files or the top of the work tree";

// Whether the resolved path x lies in the folder top or below it.
bool lies_in(const fs::path& top, const fs::path& x) {
    const fs::path r = x.lexically_relative(top);
    return !r.empty() && *r.begin() != "..";
}

// What a name of the journal stands for.
enum class journal_role { temporary, output, removal };

class journal_names {
public:
    journal_names() {
        std::error_code ec;
        top_ = fs::weakly_canonical(top_from_exe, ec);
    }

    // What is wrong with a name of the journal in its role, or empty when
    // it may be renamed or removed.
    std::string fault(const std::string& name, journal_role role) const {
        const fs::path p(name);
        if (name.empty()) return "an empty name";
        if (p.has_root_name() || p.has_root_directory()) return name + " is not a relative path";
        const fs::path rel = from_top(name);
        std::vector<std::string> parts;
        for (const fs::path& e : rel) parts.push_back(e.string());
        if (!parts.empty() && parts.front() == "..") return name + " leads out of the work tree";
        const bool names_file = !parts.empty() && parts.back() != "" && parts.back() != "." && parts.back() != "..";
        const bool top_file = parts.size() == 1;
        const bool in_output_folder =
            parts.size() >= 2 &&
            std::find(std::begin(output_folders), std::end(output_folders), parts.front()) != std::end(output_folders);
        const bool in_exe_folder = parts.size() >= 3 && parts[0] == "PROG" && parts[1] == "_exe_files";
        if (!names_file || !(top_file || in_output_folder || in_exe_folder))
            return name + " is not a file of " + allowed_places;
        // A link among the folders could lead elsewhere.
        std::error_code ec;
        const fs::path folder = fs::weakly_canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
        if (ec || top_.empty() || !lies_in(top_, folder)) return name + " leads out of the work tree through a link";
        const fs::file_type type = fs::symlink_status(p, ec).type();
        switch (role) {
            case journal_role::output:
                // A folder in the way is a write failure of the rename.
                return {};
            case journal_role::temporary:
                // The programs write it as a regular file.
                if (type == fs::file_type::not_found || type == fs::file_type::regular) return {};
                return name + " is not a regular file";
            case journal_role::removal:
                if (parts.size() != 3 || !is_removable_output(rel))
                    return name + " is not an output that a run removes at commit";
                if (type == fs::file_type::not_found || type == fs::file_type::regular) return {};
                if (type == fs::file_type::directory) return name + " is a folder, not a file";
                if (type == fs::file_type::symlink) {
                    const fs::path target = fs::weakly_canonical(p, ec);
                    if (ec || !lies_in(top_, target)) return name + " is a link leading out of the work tree";
                    if (fs::is_regular_file(target, ec)) return {};
                }
                return name + " is not a regular file";
        }
        return {};
    }

    // The name relative to the top of the work tree, as compared.
    static fs::path from_top(const std::string& name) { return (fs::path(exe_folder) / name).lexically_normal(); }

private:
    fs::path top_;
};

}  // namespace

bool finish_interrupted_commit() {
    const std::string journal = commit_journal;
    const std::string cut_journal = journal + ".part";
    const text_file f = text_file::load(journal);
    if (!f.exists()) {
        std::remove(cut_journal.c_str());
        return false;
    }
    // The whole journal is read and checked before the first step.
    struct step {
        std::string from, to;  // from empty: a removal of to
    };
    std::vector<step> steps;
    const journal_names names;
    std::map<std::string, long> named;  // every name, from the top, with its line
    auto check = [&](long line, const std::string& name, journal_role role) {
        const std::string what = names.fault(name, role);
        if (!what.empty()) f.fail_at(line, what);
        const auto [it, first] = named.emplace(journal_names::from_top(name).string(), line);
        if (!first)
            f.fail_at(line, name + " is named a second time (first on line " + std::to_string(it->second) + ")");
    };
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
            check(line, from, journal_role::temporary);
            check(line + 1, to, journal_role::output);
            steps.push_back({from, to});
        } else if (starts_with(rec, remove_key) && rec.size() > remove_key.size()) {
            const std::string target = rec.substr(remove_key.size());
            check(line, target, journal_role::removal);
            steps.push_back({"", target});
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

    std::remove(cut_journal.c_str());
    int renamed = 0, removed = 0;
    for (const step& s : steps) {
        if (s.from.empty()) continue;
        if (!file_exists(s.from)) continue;  // renamed before the kill
        std::error_code ec;
        fs::rename(s.from, s.to, ec);
        if (ec) stop_with_reason(" cannot write file " + s.to + ", listed in " + journal, ec.value());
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
