// The event ray files (data/rays<it>.dat) and the source lists
// (data/srces<it>.dat and the like) handed from one location step to the
// next.
//
// Input: a selector byte, then the file.  Selector even: an event ray file
// of a network of 1 + selector / 2 stations; odd: a source list.  What must
// hold after a read that succeeds: phases 1 or 2, station numbers within the
// network, dates within their fields, and the events or sources written
// again by the system's own writer read back as the same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "fuzz_support.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "location/handover.hpp"

namespace {

// Dates are compared as written: the fixed columns keep three decimals of
// the seconds and one of the magnitude, so a value read with more comes
// back rounded to the field, and must then stay as it is.
bool same_date(const event_date& a, const event_date& b) { return format_date_line(a) == format_date_line(b); }

void event_rays(std::string_view input, int nst) {
    const std::string path = fuzz::data_path("rays1.dat");
    fuzz::put_file(path, input);
    std::vector<ray_event> events;
    try {
        events = read_event_rays(path, nst, true);
    } catch (const program_end&) {
        return;
    }
    std::string back;
    for (const ray_event& e : events) {
        const std::string at = " (event of line " + std::to_string(e.line) + ")";
        fuzz::check_finite(e.date.sec, "seconds" + at);
        fuzz::check(e.date.sec >= -99.999f && e.date.sec <= 999.999f, "seconds outside their field" + at);
        fuzz::check(e.date.mag >= -9.9f && e.date.mag <= 99.9f, "a magnitude outside its field" + at);
        fuzz::check(e.date.year >= 0 && e.date.year <= 99999, "a year outside its field" + at);
        for (const ray_pick& p : e.picks) {
            fuzz::check(p.ips == 1 || p.ips == 2, "phase " + std::to_string(p.ips) + " was accepted" + at);
            fuzz::check(p.ist >= 1 && p.ist <= nst, "station " + std::to_string(p.ist) + " was accepted" + at);
        }
        append_event_header(back, e.x, e.y, e.depth, static_cast<int>(e.picks.size()), e.date);
        for (const ray_pick& p : e.picks) append_ray_pick(back, p.ips, p.ist, p.tobs, p.tref);
    }
    std::vector<ray_event> again;
    try {
        write_text_file(path, back);
        again = read_event_rays(path, nst, true);
    } catch (const program_end& e) {
        fuzz::fail(std::string("an event ray file written back is refused:") + e.what());
    }
    fuzz::check(again.size() == events.size(), "the event count changed through a write and read");
    for (size_t i = 0; i < events.size(); ++i) {
        const ray_event &a = events[i], &b = again[i];
        const std::string ev = " (event " + std::to_string(i + 1) + ")";
        fuzz::check(fuzz::same(a.x, b.x) && fuzz::same(a.y, b.y) && fuzz::same(a.depth, b.depth),
                    "a position changed through a write and read" + ev);
        fuzz::check(same_date(a.date, b.date), "a date changed through a write and read" + ev);
        fuzz::check(a.picks.size() == b.picks.size(), "a pick count changed through a write and read" + ev);
        for (size_t k = 0; k < a.picks.size(); ++k)
            fuzz::check(a.picks[k].ips == b.picks[k].ips && a.picks[k].ist == b.picks[k].ist &&
                            fuzz::same(a.picks[k].tobs, b.picks[k].tobs) && fuzz::same(a.picks[k].tref, b.picks[k].tref),
                        "a pick changed through a write and read" + ev);
    }
}

void source_list(std::string_view input) {
    const std::string path = fuzz::data_path("srces1.dat");
    fuzz::put_file(path, input);
    std::vector<source_position> list;
    try {
        list = read_source_list(path);
    } catch (const program_end&) {
        return;
    }
    std::string back;
    for (const source_position& p : list) {
        fuzz::check_finite(p.fi, "a source longitude");
        fuzz::check_finite(p.tet, "a source latitude");
        fuzz::check_finite(p.z, "a source depth");
        append_source(back, p.fi, p.tet, p.z);
    }
    std::vector<source_position> again;
    try {
        write_text_file(path, back);
        again = read_source_list(path);
    } catch (const program_end& e) {
        fuzz::fail(std::string("a source list written back is refused:") + e.what());
    }
    fuzz::check(again.size() == list.size(), "the source count changed through a write and read");
    for (size_t i = 0; i < list.size(); ++i)
        fuzz::check(fuzz::same(again[i].fi, list[i].fi) && fuzz::same(again[i].tet, list[i].tet) &&
                        fuzz::same(again[i].z, list[i].z),
                    "source " + std::to_string(i + 1) + " changed through a write and read");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    if (in.selector % 2 == 0)
        event_rays(in.rest, 1 + static_cast<int>(in.selector / 2));
    else
        source_list(in.rest);
    return 0;
}
