// The small files that set up a run: the station list, the run-context file
// model.dat and the run list all_areas.dat.
//
// Input: a selector byte, then the file.  Selector mod 3: 0 station list
// (with station codes when bit 2 is set), 1 run-context file (1 to 4
// records read: bits 2-3), 2 run list.  What must hold after a read that
// succeeds: station positions within the coordinate ranges and codes of at
// most 5 characters, written back and read again as the same stations;
// names of 8 valid characters and one-digit numbers, taken whole from their
// fields (a longer name or number is refused, not cut), and the same values
// after the system's own writer wrote them and the reader read them again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "fuzz_support.hpp"
#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/run_list.hpp"
#include "io/text_io.hpp"

namespace {

std::vector<std::string> fields(const std::string& rec) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < rec.size()) {
        while (p < rec.size() && (rec[p] == ' ' || rec[p] == '\t')) ++p;
        size_t e = p;
        while (e < rec.size() && rec[e] != ' ' && rec[e] != '\t') ++e;
        if (e > p) out.push_back(rec.substr(p, e - p));
        p = e;
    }
    return out;
}

void station_list(std::string_view text, bool with_code) {
    const std::string path = fuzz::inidata_path("stat_ft.dat");
    fuzz::put_file(path, text);
    std::vector<station> list;
    try {
        list = read_station_list(path, with_code);
    } catch (const program_end&) {
        return;
    }
    std::string back;
    for (size_t i = 0; i < list.size(); ++i) {
        const station& s = list[i];
        const std::string at = " (station " + std::to_string(i + 1) + ")";
        fuzz::check(s.fi >= -360.0f && s.fi <= 360.0f, "a longitude outside -360..360 was accepted" + at);
        fuzz::check(s.tet >= -90.0f && s.tet <= 90.0f, "a latitude outside -90..90 was accepted" + at);
        fuzz::check(s.z >= -10.0f && s.z <= 1000.0f, "a depth outside -10..1000 km was accepted" + at);
        fuzz::check(s.code.size() == 5, "a station code of the wrong width" + at);
        back += free_line(s.fi, s.tet, s.z);
        if (with_code && rtrim(s.code).size() > 0) back += " " + rtrim(s.code);
        back += '\n';
    }
    std::vector<station> again;
    try {
        again = read_station_list(text_file::from_text("stat_ft.dat", back), with_code);
    } catch (const program_end& e) {
        fuzz::fail(std::string("a station list written back is refused:") + e.what());
    }
    fuzz::check(again.size() == list.size(), "the station count changed through a write and read");
    for (size_t i = 0; i < list.size(); ++i)
        fuzz::check(fuzz::same(again[i].fi, list[i].fi) && fuzz::same(again[i].tet, list[i].tet) &&
                        fuzz::same(again[i].z, list[i].z) && (!with_code || rtrim(again[i].code) == rtrim(list[i].code)),
                    "station " + std::to_string(i + 1) + " changed through a write and read");
}

void run_context_file(std::string_view text, int nrec) {
    fuzz::put_file(run_context_path, text);
    run_context rc;
    try {
        rc = read_run_context(nrec);
        const std::string ar = read_run_context_area();
        fuzz::check(ar == rc.ar, "the two readers of model.dat give different areas");
    } catch (const program_end&) {
        return;
    }
    fuzz::check(valid_name(rc.ar), "an area name \"" + rc.ar + "\" was accepted");
    if (nrec >= 2) fuzz::check(valid_name(rc.md), "a model name \"" + rc.md + "\" was accepted");
    if (nrec >= 3) fuzz::check(rc.it >= 0 && rc.it <= 9, "an iteration outside 0..9 was accepted");
    if (nrec >= 4) fuzz::check(rc.igr >= 0 && rc.igr <= 9, "an orientation outside 0..9 was accepted");
    if (nrec < 2) return;
    run_context again;
    try {
        write_run_context(rc, nrec, run_context_path);
        again = read_run_context(nrec);
    } catch (const program_end& e) {
        fuzz::fail(std::string("a model.dat written back is refused:") + e.what());
    }
    fuzz::check(again.ar == rc.ar && again.md == rc.md && again.it == rc.it && again.igr == rc.igr,
                "model.dat changed through a write and read");
}

void run_list_file(std::string_view text) {
    fuzz::put_file(run_list_path, text);
    std::vector<run_list_entry> sets;
    try {
        sets = read_run_list();
    } catch (const program_end&) {
        return;
    }
    fuzz::check(sets.size() <= static_cast<size_t>(max_data_sets), "more data sets than the list holds");
    const text_file f = text_file::from_text("all_areas.dat", text);
    for (size_t i = 0; i < sets.size(); ++i) {
        const run_list_entry& e = sets[i];
        const std::string at = " (data set " + std::to_string(i + 1) + ")";
        fuzz::check(valid_name(e.ar) && valid_name(e.md), "a name that breaks the rule was accepted" + at);
        fuzz::check(e.niter >= 0 && e.niter <= 9, "an iteration count outside 0..9" + at);
        // The values are the record's fields whole: nothing was cut off.
        const std::vector<std::string> items = fields(f.record(4 + i));
        fuzz::check(items.size() >= 2 && items[0] == e.ar && items[1] == e.md,
                    "a name was taken from part of its field" + at);
        if (items.size() >= 3)
            fuzz::check(items[2] == std::to_string(e.niter), "the iteration count was taken from part of its field" + at);
    }
    std::vector<run_list_entry> again;
    try {
        write_run_list(sets);
        again = read_run_list();
    } catch (const program_end& e) {
        fuzz::fail(std::string("a run list written back is refused:") + e.what());
    }
    fuzz::check(again.size() == sets.size(), "the data-set count changed through a write and read");
    for (size_t i = 0; i < sets.size(); ++i)
        fuzz::check(again[i].ar == sets[i].ar && again[i].md == sets[i].md && again[i].niter == sets[i].niter,
                    "data set " + std::to_string(i + 1) + " changed through a write and read");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    switch (in.selector % 3) {
        case 0: station_list(in.rest, (in.selector & 4) != 0); break;
        case 1: run_context_file(in.rest, 1 + static_cast<int>((in.selector >> 2) & 3)); break;
        default: run_list_file(in.rest); break;
    }
    return 0;
}
