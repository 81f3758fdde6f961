// The station files of the exchange formats: StationXML, the FDSN text
// format and the "sta lat lon elev" list, read as import_picks reads them.
//
// Input: the file (no selector; the format is recognised from the content).
// What must hold after a read that succeeds: latitudes within -90..90,
// longitudes within -360..360, every depth -elevation / 1000 finite and
// within the station list's -10..1000 km, every epoch ending after it
// starts, codes not empty; the stations written as a station list read back
// by the chain's reader at the same positions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "exchange/station_formats.hpp"
#include "fuzz_support.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::inidata_path("stations.in");
    fuzz::put_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
    exchange_station_file f;
    try {
        f = read_station_file(path);
    } catch (const program_end&) {
        return 0;
    }
    fuzz::check(!f.stations.empty(), "a station file without stations was accepted");
    std::vector<station> list;
    for (const exchange_station& s : f.stations) {
        const std::string at = " (line " + std::to_string(s.line) + ")";
        fuzz::check(!s.code.empty(), "a station without code was accepted" + at);
        fuzz::check(std::fabs(s.latitude) <= 90.0 && std::fabs(s.longitude) <= 360.0,
                    "a position out of range was accepted" + at);
        fuzz::check_finite(s.elevation, "an elevation" + at);
        const float z = station_depth_km(s);
        fuzz::check(z >= station_depth_top && z <= station_depth_bottom, "a depth out of range was accepted" + at);
        if (s.has_start) fuzz::check_finite(s.start, "an epoch start" + at);
        if (s.has_end) fuzz::check_finite(s.end, "an epoch end" + at);
        if (s.has_start && s.has_end) fuzz::check(s.start < s.end, "an epoch ending before its start" + at);
        station st;
        st.fi = static_cast<float>(s.longitude);
        st.tet = static_cast<float>(s.latitude);
        st.z = z;
        st.code = fit_width(s.code, 5);
        list.push_back(st);
    }
    std::vector<station> back;
    try {
        back = read_station_list(text_file::from_text("stat_ft.dat", station_list_text(list, true)), true);
    } catch (const program_end& e) {
        fuzz::fail(std::string("the chain's reader refuses the stations as a station list: ") + e.what());
    }
    fuzz::check(back.size() == list.size(), "the station count changed through the station list");
    for (size_t i = 0; i < back.size() && i < list.size(); ++i)
        fuzz::check(fuzz::same(back[i].fi, list[i].fi) && fuzz::same(back[i].tet, list[i].tet) &&
                        fuzz::same(back[i].z, list[i].z),
                    "a station moved through the station list");
    return 0;
}
