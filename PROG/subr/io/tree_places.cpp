#include "io/tree_places.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "io/commit_journal.hpp"
#include "io/run_lock.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* top_from_exe = "../..";
constexpr const char* output_folders[] = {"DATA", "TMP_files", "PICS"};
const std::string allowed_places = "DATA, TMP_files, PICS, PROG/_exe_files or the top of the work tree";
const std::string allowed_folders = "the top of the work tree, PROG/_exe_files or a folder of DATA, TMP_files or PICS";

// The outputs that a run removes at commit, as
// TMP_files/<folder>/<stem><number><ending>, the number written in a field
// of blanks and digits (" 1", "12", "2 1").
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

std::vector<std::string> parts_of(const fs::path& p) {
    std::vector<std::string> parts;
    for (const fs::path& e : p) parts.push_back(e.string());
    return parts;
}

// Whether the path x lies in the folder top or below it (both resolved).
bool lies_in(const fs::path& top, const fs::path& x) {
    const fs::path r = x.lexically_relative(top);
    return !r.empty() && *r.begin() != "..";
}

// What a file of PROG/_exe_files is that no commit may change, empty for
// any other file.  `parts` are those of its name from the top of the work
// tree, `resolved` its resolved path.
std::string protected_file(const std::vector<std::string>& parts, const fs::path& resolved) {
    if (parts.size() != 3 || parts[0] != "PROG" || parts[1] != "_exe_files") return {};
    const std::string& name = parts[2];
    if (name == run_lock_file) return "the lock file of the work tree";
    if (name == commit_journal || name == std::string(commit_journal) + ".part") return "the commit journal";
    // The installed programs carry no ending; a file that may be run is
    // taken for one too.
    struct stat st {};
    const bool executable = lstat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
    if (name.find('.', 1) == std::string::npos || executable) return "an installed program";
    return {};
}

// Whether the parts of a name from the top of the work tree name a file of
// the places the programs write in.
bool in_allowed_place(const std::vector<std::string>& parts) {
    const bool top_file = parts.size() == 1;
    const bool in_output_folder = parts.size() >= 2 && std::find(std::begin(output_folders), std::end(output_folders),
                                                                 parts.front()) != std::end(output_folders);
    const bool in_exe_folder = parts.size() >= 3 && parts[0] == "PROG" && parts[1] == "_exe_files";
    return top_file || in_output_folder || in_exe_folder;
}

}  // namespace

bool is_removable_output(const fs::path& p) {
    const std::vector<std::string> parts = parts_of(p.lexically_normal());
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

place_check check_place(const std::string& name, place_role role) {
    const fs::path p(name);
    if (name.empty()) return {"an empty name", {}};
    if (p.has_root_name() || p.has_root_directory()) return {name + " is not a relative path", {}};
    const fs::path exe = fs::path("PROG") / "_exe_files";
    const std::vector<std::string> written = parts_of((exe / p).lexically_normal());
    if (!written.empty() && written.front() == "..") return {name + " leads out of the work tree", {}};
    const std::string file = p.filename().string();
    if (file.empty() || file == "." || file == ".." || !in_allowed_place(written))
        return {name + " is not a file of " + allowed_places, {}};

    // The folder as the system resolves it, from the top of the work tree.
    std::error_code ec;
    const fs::path top = fs::canonical(top_from_exe, ec);
    if (ec) return {name + ": the top of the work tree cannot be found", {}};
    const fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
    if (ec) {
        if (role == place_role::removal) return {};  // nothing there to remove
        return {"the folder of " + name + " does not exist", {}};
    }
    if (!lies_in(top, folder)) return {name + " leads out of the work tree through a link", {}};
    const fs::path resolved = folder / file;
    const fs::path rel = resolved.lexically_relative(top);
    const std::vector<std::string> parts = parts_of(rel);
    if (!in_allowed_place(parts)) return {name + " is not a file of " + allowed_places, rel};
    if (const std::string what = protected_file(parts, resolved); !what.empty())
        return {name + " is " + what + ", which no commit replaces or removes", rel};

    const fs::file_type type = fs::symlink_status(resolved, ec).type();
    switch (role) {
        case place_role::output:
            // A folder in the way is a write failure of the rename; a link
            // is replaced by it, never written through.
            return {{}, rel};
        case place_role::temporary:
            // The programs write it as a regular file.
            if (type == fs::file_type::not_found || type == fs::file_type::regular) return {{}, rel};
            return {name + " is not a regular file", rel};
        case place_role::removal:
            if (parts.size() != 3 || !is_removable_output(rel))
                return {name + " is not an output that a run removes at commit", rel};
            if (type == fs::file_type::not_found || type == fs::file_type::regular) return {{}, rel};
            if (type == fs::file_type::directory) return {name + " is a folder, not a file", rel};
            if (type == fs::file_type::symlink) {
                // Removing the link removes the name only; one leading out
                // of the tree is still left for the user to look at.
                const fs::path target = fs::weakly_canonical(resolved, ec);
                if (ec || !lies_in(top, target)) return {name + " is a link leading out of the work tree", rel};
                return {{}, rel};
            }
            return {name + " is not a regular file", rel};
    }
    return {{}, rel};
}

std::string check_folder_place(const std::string& name) {
    if (name.empty()) return "an empty name";
    const fs::path p(name);
    if (p.has_root_name() || p.has_root_directory()) return {};
    const std::vector<std::string> written = parts_of((fs::path("PROG") / "_exe_files" / p).lexically_normal());
    if (!written.empty() && written.front() == "..") return name + " leads out of the work tree";
    std::error_code ec;
    const fs::path top = fs::canonical(top_from_exe, ec);
    if (ec) return name + ": the top of the work tree cannot be found";
    // The deepest part that stands (a link among them, dangling or not,
    // stands), and the parts still to be made below it, which are made as
    // plain folders and so resolve by their names.
    fs::path standing = p;
    std::vector<fs::path> to_make;
    while (!standing.empty() && !fs::exists(fs::symlink_status(standing, ec))) {
        if (!standing.filename().empty()) to_make.push_back(standing.filename());
        standing = standing.parent_path();
    }
    fs::path resolved = fs::canonical(standing.empty() ? fs::path(".") : standing, ec);
    if (ec) return standing.string() + " cannot be followed: " + ec.message();
    for (auto part = to_make.rbegin(); part != to_make.rend(); ++part) resolved /= *part;
    resolved = resolved.lexically_normal();
    if (!lies_in(top, resolved)) return name + " leads out of the work tree through a link, to " + resolved.string();
    std::vector<std::string> parts = parts_of(resolved.lexically_relative(top));
    while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
    const bool top_itself = parts.empty();
    const bool exe_folder = parts.size() == 2 && parts[0] == "PROG" && parts[1] == "_exe_files";
    const bool output_folder = !parts.empty() && std::find(std::begin(output_folders), std::end(output_folders),
                                                           parts.front()) != std::end(output_folders);
    if (!top_itself && !exe_folder && !output_folder) {
        std::string rel = "../..";
        for (const std::string& part : parts) rel += "/" + part;
        return name + " leads to " + rel + ", which is not " + allowed_folders;
    }
    return {};
}

std::string journal_form(const std::string& name) {
    const fs::path p(name);
    std::error_code folder_ec, here_ec;
    const fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), folder_ec);
    const fs::path here = fs::canonical(".", here_ec);
    if (folder_ec || here_ec) return name;
    const fs::path rel = (folder / p.filename()).lexically_relative(here);
    return rel.empty() ? name : rel.string();
}
