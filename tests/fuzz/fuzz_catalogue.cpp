// The pick catalogue: read in each of the readers' modes, then written in
// both layouts (with and without date lines) and read back.
//
// Input: a selector byte (mode: low two bits; station count: 1 + the upper
// six bits), then the catalogue.  What must hold after a read that
// succeeds: positions within the coordinate ranges, dates within their
// fields, phases 1 or 2, station numbers within the list, no event above
// the pick limit; the catalogue written in either layout reads back as the
// same events, with the layout found again, and the dates the same when
// they were read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/catalogue.hpp"
#include "fuzz_support.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"

namespace {

const catalogue_mode modes[4] = {catalogue_mode::full, catalogue_mode::date_only, catalogue_mode::date_only_checked,
                                 catalogue_mode::dated};

std::string at(const catalogue_event& e) { return " (event of line " + std::to_string(e.line) + ")"; }

void check_read(const catalogue& c, int nst) {
    for (const catalogue_event& e : c.events) {
        fuzz::check(e.fi >= -360.0f && e.fi <= 360.0f, "a longitude outside -360..360 was accepted" + at(e));
        fuzz::check(e.tet >= -90.0f && e.tet <= 90.0f, "a latitude outside -90..90 was accepted" + at(e));
        fuzz::check(e.z >= -10.0f && e.z <= 1000.0f, "a depth outside -10..1000 km was accepted" + at(e));
        if (c.k_format == 1) {
            fuzz::check_finite(e.date.sec, "seconds" + at(e));
            fuzz::check(e.date.sec >= -99.999f && e.date.sec <= 999.999f, "seconds outside their field" + at(e));
            fuzz::check(e.date.mag >= -9.9f && e.date.mag <= 99.9f, "a magnitude outside its field" + at(e));
            fuzz::check(e.date.year >= 0 && e.date.year <= 99999, "a year outside its field" + at(e));
        }
        fuzz::check(e.picks.size() <= static_cast<size_t>(locate_t::nkrmax), "an event above the pick limit" + at(e));
        for (const pick& p : e.picks) {
            fuzz::check(p.ips == 1 || p.ips == 2, "phase " + std::to_string(p.ips) + " was accepted" + at(e));
            fuzz::check(p.ist >= 1 && p.ist <= nst, "station " + std::to_string(p.ist) + " was accepted" + at(e));
            fuzz::check_finite(p.tobs, "a pick time" + at(e));
        }
    }
}

// Dates are compared as written: the fixed columns keep three decimals of
// the seconds and one of the magnitude, so a value read with more comes
// back rounded to the field, and must then stay as it is.
bool same_date(const event_date& a, const event_date& b) { return format_date_line(a) == format_date_line(b); }

void check_same(const catalogue& a, const catalogue& b, bool with_dates, bool dates_read) {
    const std::string layout = with_dates ? " (written with date lines)" : " (written without date lines)";
    fuzz::check(a.events.size() == b.events.size(), "the event count changed through a write and read" + layout);
    if (!a.events.empty()) fuzz::check(b.k_format == (with_dates ? 1 : 2), "the layout was not found again" + layout);
    for (size_t i = 0; i < a.events.size(); ++i) {
        const catalogue_event &x = a.events[i], &y = b.events[i];
        const std::string ev = " event " + std::to_string(i + 1) + layout;
        fuzz::check(fuzz::same(x.fi, y.fi) && fuzz::same(x.tet, y.tet) && fuzz::same(x.z, y.z),
                    "a position changed through a write and read:" + ev);
        if (with_dates && dates_read) fuzz::check(same_date(x.date, y.date), "a date changed through a write and read:" + ev);
        fuzz::check(x.picks.size() == y.picks.size(), "a pick count changed through a write and read:" + ev);
        for (size_t k = 0; k < x.picks.size(); ++k)
            fuzz::check(x.picks[k].ips == y.picks[k].ips && x.picks[k].ist == y.picks[k].ist &&
                            fuzz::same(x.picks[k].tobs, y.picks[k].tobs),
                        "a pick changed through a write and read:" + ev);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    const catalogue_mode mode = modes[in.selector & 3];
    const int nst = 1 + static_cast<int>(in.selector >> 2);
    const std::string path = fuzz::inidata_path("rays.dat");
    fuzz::put_file(path, in.rest);
    catalogue c;
    try {
        c = read_catalogue(path, mode, nst);
    } catch (const program_end&) {
        return 0;
    }
    check_read(c, nst);
    for (bool with_dates : {true, false}) {
        if (mode == catalogue_mode::dated && !with_dates) continue;  // that reader requires the date lines
        const std::string back_path = fuzz::data_path("rays_syn.dat");
        catalogue back;
        try {
            write_catalogue(back_path, c.events, with_dates);
            back = read_catalogue(back_path, mode, nst);
        } catch (const program_end& e) {
            fuzz::fail(std::string("a catalogue the writer wrote") + (with_dates ? " with" : " without") +
                       " date lines is refused:" + e.what());
        }
        check_same(c, back, with_dates, c.k_format == 1);
    }
    return 0;
}
