// The record-file reader and the reference travel-time table read through
// it.
//
// Input: a selector byte, then the bytes of the file.  Selector even: a
// record file read record by record, each record taken apart as integers
// and reals; a file read to its end is written again record by record and
// must come out byte for byte the same.  Selector odd: data/table.dat loaded
// by prepare_ref and looked up at a few distances and depths.  What must
// hold: no value of the loaded table is non-finite, and each lookup in a
// table of plausible values gives at most max_arrivals finite arrivals.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "rays/reftable.hpp"

namespace {

void record_file(std::string_view bytes) {
    const std::string path = fuzz::data_path("records.dat");
    const std::string copy = fuzz::data_path("records_copy.dat");
    fuzz::put_file(path, bytes);
    std::vector<record> all;
    try {
        record_reader rd(path);
        record r;
        while (rd.next(r)) {
            // Take the record apart both ways: the reads stop at its end.
            record ints = r, reals = r;
            while (ints.remaining() >= 4) (void)ints.get_int();
            while (reals.remaining() >= 4) (void)reals.get_float();
            all.push_back(r);
        }
        fuzz::check(rd.index() == static_cast<long>(all.size()), "the record index does not count the records");
    } catch (const program_end&) {
        return;
    }
    try {
        record_writer w(copy);
        for (const record& r : all) w.write(r);
        w.close();
    } catch (const program_end& e) {
        fuzz::fail(std::string("the records read cannot be written again:") + e.what());
    }
    fuzz::check(fuzz::file_bytes(copy) == bytes, "a record file read whole and written again differs");
}

void reference_table(std::string_view bytes) {
    fuzz::put_file(fuzz::data_path("table.dat"), bytes);
    reset_param_records();
    reftable_param.zztmax = 100.0f;
    try {
        prepare_ref(fuzz::area, fuzz::model);
    } catch (const program_end&) {
        return;
    }
    const reftable_t& t = reftable;
    fuzz::check(t.izttab >= 2, "a table of fewer than two levels was loaded");
    // Lookups are checked on tables of values a ray sweep can give; on
    // others (times of 1e37 s) the interpolation may overflow.
    bool plausible = true;
    for (int k = 0; k < 2; ++k)
        for (int iz = 0; iz < t.izttab; ++iz) {
            const std::string at = " (level " + std::to_string(iz + 1) + ", phase " + std::to_string(k + 1) + ")";
            fuzz::check_finite(t.hzttab[k][static_cast<size_t>(iz)], "a level depth" + at);
            for (const table_ray& r : t.rays[k][static_cast<size_t>(iz)]) {
                fuzz::check_finite(r.dist, "a ray's distance" + at);
                fuzz::check_finite(r.time, "a ray's time" + at);
                fuzz::check_finite(r.alfa, "a ray's take-off angle" + at);
                fuzz::check_finite(r.hmax, "a ray's deepest depth" + at);
                for (float v : {r.dist, r.time, r.alfa, r.hmax}) plausible = plausible && std::fabs(v) < 1e6f;
            }
            plausible = plausible && std::fabs(t.hzttab[k][static_cast<size_t>(iz)]) < 1e6f;
        }
    if (!plausible) return;
    // A depth outside every level waits for the user: no one answers here.
    static std::istringstream no_answer;
    no_answer.clear();
    no_answer.str("");
    set_wait_input(&no_answer);
    const float top = t.hzttab[0].front(), bottom = t.hzttab[0].back();
    for (int ips = 1; ips <= 2; ++ips)
        for (float dist : {0.0f, 1.0f, 17.5f, 120.0f, 1000.0f})
            for (float depth : {top, 0.5f * (top + bottom), bottom, 10.0f}) {
                int nall = -1;
                float tall[max_arrivals], hall[max_arrivals], aall[max_arrivals];
                try {
                    refmod_all(dist, depth, ips, nall, tall, hall, aall);
                } catch (const program_end&) {
                    continue;
                }
                fuzz::check(nall >= 0 && nall <= max_arrivals, "a lookup with an arrival count out of range");
                for (int i = 0; i < nall; ++i) {
                    fuzz::check_finite(tall[i], "a looked-up time");
                    fuzz::check_finite(hall[i], "a looked-up deepest depth");
                    fuzz::check_finite(aall[i], "a looked-up take-off angle");
                }
            }
    set_wait_input(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    if (in.selector % 2 == 0)
        record_file(in.rest);
    else
        reference_table(in.rest);
    return 0;
}
