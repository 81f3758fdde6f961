/*
 * Gives each fuzz process its own directory tree, moves the process into it, and supplies the file
 * helpers and the abort on which the targets' checks rest. enter_work_tree has to come first,
 * because the "../../" paths built and used here resolve only from the tree's PROG/_exe_files.
 * tree_root ties it together: it is empty until the tree exists, makes a second entry return at
 * once, and names what remove_tree deletes at exit.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace fuzz {

namespace {
std::string tree_root;

// Runs as an exit handler, so it uses the error_code form: an exception leaving the handler would
// terminate the program. An abort skips exit handlers, so a process ended by fail leaves its tree
// on disk.
void remove_tree() {
    if (tree_root.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(tree_root, ec);
}
}  // namespace

namespace {
// These strings own the characters that absolute_argv points to. Both live at namespace scope
// because *argv still refers to them after the function has returned.
std::vector<std::string> absolute_args;
std::vector<char*> absolute_argv;

std::string absolute(const std::string& p) {
    if (p.empty() || p[0] == '/') return p;
    std::string a = (std::filesystem::current_path() / p).string();
    // An artifact prefix may end in a slash that must stay.
    if (p.back() == '/' && a.back() != '/') a += '/';
    return a;
}

// Has to run before the working directory changes, since relative paths are resolved against the
// current one. The argument count stays the same.
void make_paths_absolute(int* argc, char*** argv) {
    static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-merge_control_file=", "-features_dir="};
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i == 0) {
            // The fuzzer refuses a changed program name: the fork mode needs
            // it absolute (tools/run_fuzz.sh runs the targets so).
        } else if (a.empty() || a[0] != '-') {
            a = absolute(a);
        } else {
            for (const char* f : path_flags) {
                const std::string flag = f;
                // Started in /w, "-dict=a.txt" becomes "-dict=/w/a.txt"; a flag with an empty
                // value keeps it empty.
                if (a.compare(0, flag.size(), flag) == 0) {
                    a = flag + absolute(a.substr(flag.size()));
                    break;
                }
            }
        }
        absolute_args.push_back(a);
    }
    // The pointers are taken only once every string is in place, because a growing vector moves
    // its strings and would leave earlier pointers dangling.
    for (std::string& a : absolute_args) absolute_argv.push_back(a.data());
    absolute_argv.push_back(nullptr);
    *argv = absolute_argv.data();
}
}  // namespace

void enter_work_tree(int* argc, char*** argv) {
    if (!tree_root.empty()) return;
    if (argc && argv) make_paths_absolute(argc, argv);
    const char* base = std::getenv("TOMO_FUZZ_TMP");
    std::filesystem::path parent = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(parent);
    // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real folder
    // name.
    std::string pattern = (parent / "tomo_fuzz.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    tree_root = pattern;
    for (const char* dir : {"PROG/_exe_files", "DATA/FUZZAREA/MODEL_01/data", "DATA/FUZZAREA/inidata", "COMMON",
                            "TMP_files/tmp", "PICS"})
        std::filesystem::create_directories(tree_root + "/" + dir);
    std::filesystem::current_path(tree_root + "/PROG/_exe_files");
    std::atexit(remove_tree);
    // The readers' console lines would only slow the runs down.
    std::cout.setstate(std::ios::badbit);
}

void put_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write the input file " + path);
}

void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string data_path(const std::string& name) { return "../../DATA/" + area + "/" + model + "/data/" + name; }
std::string model_path(const std::string& name) { return "../../DATA/" + area + "/" + model + "/" + name; }
std::string inidata_path(const std::string& name) { return "../../DATA/" + area + "/inidata/" + name; }

void fail(const std::string& what) {
    std::fprintf(stderr, "\n==FINDING== %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The bytes 03 00 a b c d give "abc" and leave "d"; 05 00 a b gives "ab" and leaves nothing. A
// text of fewer than two bytes is returned whole.
std::string_view take_part(std::string_view& text) {
    if (text.size() < 2) {
        std::string_view all = text;
        text = {};
        return all;
    }
    size_t n = static_cast<unsigned char>(text[0]) | (static_cast<size_t>(static_cast<unsigned char>(text[1])) << 8);
    text.remove_prefix(2);
    n = std::min(n, text.size());
    std::string_view part = text.substr(0, n);
    text.remove_prefix(n);
    return part;
}

}  // namespace fuzz
