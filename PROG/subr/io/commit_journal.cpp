/*
 * Carries a set of renames and removals across a kill by listing them in a journal that a later
 * start can replay. check_commit_steps runs first and stops on a refused name;
 * write_commit_journal then puts the whole list in place, and the caller makes the steps and
 * removes the journal. finish_interrupted_commit reads the same format back, checks it all, and
 * then makes the steps still open. Writer and reader share the keywords and check_place, so a
 * change to one side must be matched in the other.
 */
#include "io/commit_journal.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string_view>

#include "io/console.hpp"
#include "io/fresh_files.hpp"
#include "io/program_end.hpp"
#include "io/temporary_files.hpp"
#include "io/text_io.hpp"
#include "io/tree_places.hpp"

namespace fs = std::filesystem;

const char* const commit_journal = "commit.pending";

namespace {

// Keywords of the journal's lines.
constexpr std::string_view from_key = "from ", to_key = "to ", remove_key = "remove ", end_key = "end ";

bool starts_with(const std::string& s, std::string_view key) { return s.compare(0, key.size(), key) == 0; }

bool name_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The name under which two names of one commit are compared: from the top
// of the work tree, its folder resolved where it exists.
std::string compared_name(const place_check& c, const std::string& name) {
    // Two spellings of one file must give one key. Without a resolved path the name is taken from
    // the journal's folder and normalised as text: "../a.dat" becomes "PROG/a.dat".
    if (!c.resolved.empty()) return c.resolved.string();
    return (fs::path("PROG/_exe_files") / name).lexically_normal().string();
}

}  // namespace

bool is_temporary_name_of(const std::string& tmp, const std::string& path) {
    // For "a/b.png" both "a/b.png.part" and "a/b.part.png" pass. An empty path is refused, or a
    // bare ".part" would count as its temporary name.
    return !path.empty() && (tmp == path + ".part" || tmp == part_path_keeping_ending(path));
}

int remove_output(const std::string& path) {
    // A name already gone counts as success, so a removal can be repeated after a kill.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

void check_commit_steps(const commit_steps& steps) {
    auto check = [](const std::string& output, const std::string& name, place_role role) {
        const place_check c = check_place(journal_form(name), role);
        if (!c.fault.empty())
            stop_program(" cannot write file " + output + ": " + c.fault +
                         "; none of the outputs of this run was put in place");
    };
    for (const auto& [tmp, path] : steps.renames) {
        check(path, path, place_role::output);
        check(path, tmp, place_role::temporary);
    }
    for (const std::string& p : steps.removals) check(p, p, place_role::removal);
}

bool write_commit_journal(const commit_steps& steps) {
    if (name_exists(commit_journal)) finish_interrupted_commit();
    const size_t n = steps.renames.size() + steps.removals.size();
    if (n < 2) return false;
    std::string text;
    for (const auto& [tmp, path] : steps.renames)
        text.append(from_key)
            .append(journal_form(tmp))
            .append("\n")
            .append(to_key)
            .append(journal_form(path))
            .append("\n");
    for (const std::string& p : steps.removals) text.append(remove_key).append(journal_form(p)).append("\n");
    text.append(end_key).append(std::to_string(n)).append("\n");
    // A line end inside a name would break the journal's lines.
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // Two renames and one removal give 2 * 2 + 1 + 1 = 6 lines; a line feed inside a name makes it
    // more. A carriage return leaves the count as it is, so it is searched for by itself.
    if (lines != 2 * steps.renames.size() + steps.removals.size() + 1 || text.find('\r') != std::string::npos)
        stop_program(std::string(" cannot write file ") + commit_journal + ": a name of an output holds a line end");
    const termination_held held;
    write_text_file(commit_journal, text);
    for (const auto& r : steps.renames) keep_on_termination(r.first);
    return true;
}

bool finish_interrupted_commit() {
    const std::string journal = commit_journal;
    const std::string cut_journal = journal + ".part";
    const text_file f = text_file::load(journal);
    if (!f.exists()) {
        remove_output(cut_journal);
        return false;
    }
    // The whole journal is read and checked before the first step.
    struct step {
        std::string from, to;  // from empty: a removal of to
    };
    std::vector<step> steps;
    std::map<std::string, long> named;  // every name, as compared, with its line
    auto check = [&](long line, const std::string& name, place_role role) {
        const place_check c = check_place(name, role);
        if (!c.fault.empty()) f.fail_at(line, c.fault);
        // emplace keeps the entry of an earlier equal name, so it->second is the line where the
        // name came first.
        const auto [it, first] = named.emplace(compared_name(c, name), line);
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
            // The ++i consumes the "to" line, while line still numbers the "from" line; hence line
            // + 1 for the output below.
            const std::string to = f.record(++i).substr(to_key.size());
            // Also keeps an empty from out of steps, where it would be taken for a removal of to.
            if (!is_temporary_name_of(from, to)) f.fail_at(line, from + " is not a temporary name of " + to);
            check(line, from, place_role::temporary);
            check(line + 1, to, place_role::output);
            steps.push_back({from, to});
        } else if (starts_with(rec, remove_key) && rec.size() > remove_key.size()) {
            const std::string target = rec.substr(remove_key.size());
            check(line, target, place_role::removal);
            steps.push_back({"", target});
        } else if (starts_with(rec, end_key)) {
            int n = -1;
            // The number counts steps, not lines: two renames and one removal take five lines and
            // close with "end 3".
            if (!parse_int_token(rtrim(rec.substr(end_key.size())), n) || n != static_cast<int>(steps.size()))
                f.fail_at(line, "the end line does not give the " + std::to_string(steps.size()) + " steps listed");
            ended = true;
        } else {
            f.fail_at(line, "a line \"from\", \"to\", \"remove\" or \"end\" was expected, not \"" + rec + "\"");
        }
    }
    if (!ended) f.fail_at(static_cast<long>(f.nrecords()) + 1, "end of file, the end line was expected");

    remove_output(cut_journal);
    int renamed = 0, removed = 0;
    // Renames come before removals, as in the commit that was cut, so old files go only once the
    // new outputs are in place.
    for (const step& s : steps) {
        if (s.from.empty()) continue;
        if (!name_exists(s.from)) continue;  // renamed before the kill
        std::error_code ec;
        fs::rename(s.from, s.to, ec);
        if (ec) stop_with_reason(" cannot write file " + s.to + ", listed in " + journal, ec.value());
        ++renamed;
    }
    for (const step& s : steps) {
        if (!s.from.empty()) continue;
        std::error_code ec;
        // symlink_status looks at the name itself, so a dangling link still counts as present and
        // is removed; a missing name is skipped and not counted.
        if (!fs::exists(fs::symlink_status(s.to, ec))) continue;
        if (const int err = remove_output(s.to); err != 0)
            stop_with_reason(" cannot remove file " + s.to + ", listed in " + journal, err);
        ++removed;
    }
    // The journal goes last. A kill before this line leaves it standing, and the next start passes
    // over the steps already made and goes on with the rest.
    remove_output(journal);
    say("an interrupted commit of an earlier run was completed (" + journal + "): renames " + std::to_string(renamed) +
        ", removals " + std::to_string(removed));
    return true;
}
