// The shared text reader: records, blank-separated reads of every kind, the
// fixed-column and token reads, and the write-then-load of a text file.
//
// Input: one byte n, then n operation bytes (at most 32), then the text.
// Each operation byte chooses a read and the kinds of its destinations; the
// operations run in order until one ends the program.  What must hold: a
// real that is read is finite and its shortest form reads back to the same
// number; an integer reads back from its decimal form; the line number never
// goes back; a text written with write_text_file loads as the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

void check_real(float v) {
    fuzz::check_finite(v, "a real of a blank-separated read");
    float back = 0.0f;
    const std::string s = free_real(v);
    fuzz::check(parse_real_token(s, back) && fuzz::same(back, v), "the shortest form " + s + " does not read back");
}

void check_int(int v) {
    int back = 0;
    const std::string s = std::to_string(v);
    fuzz::check(parse_int_token(s, back) && back == v, "the integer " + s + " does not read back");
}

// One read chosen by op; the destinations' kinds come from its upper bits.
void run_op(text_file& f, uint8_t op) {
    const unsigned count = 1 + ((op >> 3) & 3);
    std::vector<int> ints(count);
    std::vector<float> reals(count);
    std::vector<std::string> texts(count);
    std::vector<value_ref> dest;
    for (unsigned k = 0; k < count; ++k) {
        switch ((op >> (5 + (k % 3))) & 1 ? (k % 2 ? 2 : 1) : 0) {
            case 0: dest.emplace_back(ints[k]); break;
            case 1: dest.emplace_back(reals[k]); break;
            default: dest.emplace_back(texts[k]); break;
        }
    }
    auto check_dest = [&] {
        for (const value_ref& d : dest) {
            if (d.kind == value_ref::float_value) check_real(*static_cast<float*>(d.ptr));
            if (d.kind == value_ref::int_value) check_int(*static_cast<int*>(d.ptr));
        }
    };
    switch (op & 7) {
        case 0:
            f.read_values(dest);
            check_dest();
            break;
        case 1: {
            const long before = f.line();
            const bool ok = f.read_values_optional(dest);
            if (!ok) fuzz::check(f.line() == before, "an optional read that failed moved the position");
            check_dest();
            break;
        }
        case 2: {
            const long before = f.line();
            const text_file::read_status st = f.try_read_values(dest);
            if (st == text_file::read_status::bad_value || st == text_file::read_status::end_of_file)
                fuzz::check(f.line() == before, "a read that found a bad value moved the position");
            check_dest();
            break;
        }
        case 3: {
            const size_t n = 1 + (op >> 3);
            fuzz::check(f.fixed(n).size() == n, "a fixed read of the wrong width");
            break;
        }
        case 4: {
            const size_t n = 1 + (op >> 3);
            fuzz::check(f.read_token(n).size() <= n, "a token longer than asked");
            break;
        }
        case 5: {
            std::string rec;
            if (f.next_record(rec))
                fuzz::check(rec.find_first_of("\r\n") == std::string::npos, "a record holds a line end");
            break;
        }
        case 6: f.skip(); break;
        default: {
            const bool blank = f.only_blank_left();
            if (blank) {
                for (size_t i = static_cast<size_t>(f.line() - 1); i < f.nrecords(); ++i)
                    for (char c : f.record(i))
                        fuzz::check(is_separator(c), "only_blank_left with a record that is not blank");
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t nops = std::min<size_t>({static_cast<size_t>(data[0] % 33), size - 1});
    const std::vector<uint8_t> ops(data + 1, data + 1 + nops);
    const std::string text(reinterpret_cast<const char*>(data) + 1 + nops, size - 1 - nops);

    text_file f = text_file::from_text("fuzz.txt", text);
    fuzz::check(f.nrecords() == split_records(text).size(), "from_text and split_records disagree");
    try {
        long line = f.line();
        for (uint8_t op : ops) {
            run_op(f, op);
            fuzz::check(f.line() >= line, "the line number went back");
            line = f.line();
        }
    } catch (const program_end& e) {
        fuzz::check(e.status == exit_read_error || e.status == exit_stop, "a program end with status 0 from a read");
    }

    // Write, then load: the same records.
    const std::string path = "../../TMP_files/tmp/fuzz.txt";
    write_text_file(path, text);
    const text_file g = text_file::load(path);
    fuzz::check(g.exists(), "a written text file does not exist");
    fuzz::check(g.nrecords() == f.nrecords(), "a written text file loads with another record count");
    for (size_t i = 0; i < g.nrecords(); ++i)
        fuzz::check(g.record(i) == f.record(i), "record " + std::to_string(i + 1) + " changed through a file");
    return 0;
}
