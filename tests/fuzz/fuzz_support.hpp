// Support of the fuzz targets: a temporary work tree per process, inputs
// written where the readers look for them, and the checks that end a run
// with a finding.
//
// Each target reads its input as one or more files of a work-tree layout and
// calls the library's readers on them.  A reader may refuse an input by
// ending the program (program_end, or visual_error in the plotting
// program): that is a clean outcome.  Anything else that goes wrong (a
// sanitizer report, an exception of another kind, a check below that fails)
// is a finding.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Area and model of the work tree (valid 8-character names).
inline const std::string area = "FUZZAREA";
inline const std::string model = "MODEL_01";

// Creates this process's work tree once (under $TOMO_FUZZ_TMP, else the
// system's temporary folder), enters its PROG/_exe_files so that the
// readers' "../../" paths land inside it, and silences standard output.  The
// tree is removed when the process ends normally.  The fuzzer's own paths
// on the command line (corpus folders, artifact prefix and the like) are
// made absolute first, so that they still hold inside the tree.  The
// program itself must be named by an absolute path for the fork mode, whose
// jobs are started from inside the tree.
void enter_work_tree(int* argc, char*** argv);

// Writes bytes to a path relative to the program folder (for example
// "../../DATA/FUZZAREA/MODEL_01/data/table.dat"), replacing the file.
void put_file(const std::string& path, std::string_view bytes);
void remove_file(const std::string& path);
// The whole file, empty when it is missing.
std::string file_bytes(const std::string& path);

// Paths of the work tree's files.
std::string data_path(const std::string& name);     // ../../DATA/<area>/<model>/data/<name>
std::string model_path(const std::string& name);    // ../../DATA/<area>/<model>/<name>
std::string inidata_path(const std::string& name);  // ../../DATA/<area>/inidata/<name>

// Prints the finding on standard error and aborts, which the fuzzer records
// with the input that led to it.
[[noreturn]] void fail(const std::string& what);
inline void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}
inline void check_finite(float v, const std::string& what) {
    if (!std::isfinite(v)) fail("a non-finite value was accepted: " + what);
}
inline void check_finite(double v, const std::string& what) {
    if (!std::isfinite(v)) fail("a non-finite value was accepted: " + what);
}
// Bitwise equality of two reals (a round trip must give the same number; a
// negative zero and a positive zero count as equal).
inline bool same(float a, float b) { return a == b || (a != a && b != b); }

// An input cut into a selector byte and the rest.
struct selected {
    unsigned selector = 0;
    std::string_view rest;
};
inline selected split_selector(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// Takes a part of the input whose length is given by two leading bytes
// (little-endian, cut to what is there); the rest stays in text.
std::string_view take_part(std::string_view& text);

}  // namespace fuzz
