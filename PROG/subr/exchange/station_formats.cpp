/*
 * Reads a station file in one of three formats into one list of station records. read_station_text
 * drops a byte order mark, tells the format from the first characters or the first filled line,
 * and hands the content to that format's reader. The readers differ in how they find the values,
 * but each passes its codes to check_code and its finished record to check_station before keeping
 * it, so the same limits hold for the three formats. Faults go to read_error, and the readers
 * count on that call not returning.
 */
#include "exchange/station_formats.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "exchange/exchange_text.hpp"
#include "exchange/xml_document.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

std::string trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// Ten digits, so that a value just past a limit does not print as the limit: 90.00000001 would
// show as 90 with the six digits of plain %g.
std::string shown(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

void check_station(const std::string& file, const exchange_station& s) {
    // The limits are tested as a negated "inside", so that a NaN, for which the comparison is
    // false, is refused too.
    if (!(std::fabs(s.latitude) <= 90.0))
        read_error(file, s.line, "latitude " + shown(s.latitude) + " outside -90..90 degrees");
    if (!(std::fabs(s.longitude) <= 360.0))
        read_error(file, s.line, "longitude " + shown(s.longitude) + " outside -360..360 degrees");
    // The station list holds the depth in km as a float, within the range
    // its readers take.
    const float depth = station_depth_km(s);
    // An elevation of 2500 m gives -2.5 km and passes; 12000 m gives -12 km, above the top, and is
    // refused.
    if (!(depth >= station_depth_top && depth <= station_depth_bottom))
        read_error(file, s.line,
                   "elevation " + shown(s.elevation) + " m gives a depth outside -10..1000 km (-elevation / 1000)");
    // Equal times are refused as well, since holds() excludes the end and such an epoch would
    // contain no time.
    if (s.has_start && s.has_end && !(s.start < s.end))
        read_error(file, s.line, "the epoch of station " + s.code + " ends before it starts");
}

// A code goes into the station list and the exported picks as it stands:
// valid UTF-8 without control characters or blanks.
void check_code(const std::string& file, long line, const char* what, const std::string& code) {
    // Empty passes here: a network code may be absent, and the readers rule out an empty station
    // code themselves.
    if (code.empty()) return;
    const std::string why = identifier_fault(code);
    if (!why.empty()) read_error(file, line, std::string("the ") + what + " cannot be taken: " + why);
}

// A start or end of an epoch; "" leaves it open.
void read_epoch_time(const std::string& file, long line, const char* what, const std::string& text, bool& has,
                     double& t) {
    // An empty text leaves has and t untouched, so the caller's initial values stand for an open
    // side.
    if (text.empty()) return;
    long long whole = 0;
    double frac = 0.0;
    std::string why;
    if (!parse_iso_time(text, whole, frac, &why))
        read_error(file, line, std::string(what) + " \"" + text + "\" " + why);
    has = true;
    t = static_cast<double>(whole) + frac;
}

std::vector<exchange_station> read_stationxml(const std::string& file, std::string_view text) {
    const xml_document doc(file, text);
    const pugi::xml_node root = doc.root();
    auto line = [&](const pugi::xml_node& n) { return doc.line(n); };
    if (std::strcmp(local_name(root), "FDSNStationXML") != 0)
        read_error(file, line(root),
                   std::string("root element <") + root.name() + "> where <FDSNStationXML> was expected");
    std::vector<exchange_station> out;
    for (const pugi::xml_node& net : children(root, "Network")) {
        const std::string ncode = trimmed_value(net.attribute("code").value());
        if (ncode.empty()) read_error(file, line(net), "<Network> without code");
        for (const pugi::xml_node& st : children(net, "Station")) {
            exchange_station s;
            s.network = ncode;
            s.code = trimmed_value(st.attribute("code").value());
            s.line = line(st);
            if (s.code.empty()) read_error(file, s.line, "<Station> without code");
            check_code(file, line(net), "network code", ncode);
            check_code(file, s.line, "station code", s.code);
            read_epoch_time(file, s.line, "startDate", trimmed_value(st.attribute("startDate").value()), s.has_start,
                            s.start);
            read_epoch_time(file, s.line, "endDate", trimmed_value(st.attribute("endDate").value()), s.has_end, s.end);
            struct field {
                const char* name;
                double* to;
            };
            for (const field& f :
                 {field{"Latitude", &s.latitude}, field{"Longitude", &s.longitude}, field{"Elevation", &s.elevation}}) {
                const std::vector<pugi::xml_node> v = children(st, f.name);
                if (v.empty()) read_error(file, s.line, "<Station> " + s.code + " without <" + f.name + ">");
                const std::string t = trimmed_value(v.front().child_value());
                if (!parse_exchange_number(t, *f.to))
                    read_error(file, line(v.front()), std::string("<") + f.name + "> \"" + t + "\" is not a number");
            }
            check_station(file, s);
            // Each Station element becomes a record of its own, so a station listed with several
            // epochs appears several times.
            out.push_back(s);
        }
    }
    return out;
}

// Gives one field more than there are bars, keeping empty ones so that columns stay in place: A||B
// gives A, an empty field and B, and A| ends with an empty field.
std::vector<std::string> split_bars(const std::string& rec) {
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
        const size_t e = rec.find('|', b);
        out.push_back(trim(std::string_view(rec).substr(b, e == std::string::npos ? std::string::npos : e - b)));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Maps columns by the names in the header line, so their order is free and columns of other names
// are ignored. first is the index of that line in recs; data lines follow it. For
// #Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime, col is 0 to 4 and
// epoch_col 6 and 7.
std::vector<exchange_station> read_fdsn_text(const std::string& file, const std::vector<std::string>& recs,
                                             size_t first) {
    std::vector<std::string> head = split_bars(recs[first]);
    if (!head.empty() && !head[0].empty() && head[0][0] == '#') head[0] = trim(head[0].substr(1));
    const char* names[] = {"network", "station", "latitude", "longitude", "elevation"};
    size_t col[5];
    for (size_t k = 0; k < 5; ++k) {
        auto it = std::find_if(head.begin(), head.end(), [&](const std::string& h) { return lower(h) == names[k]; });
        if (recs[first].find('#') != recs[first].find_first_not_of(" \t") || it == head.end())
            read_error(file, static_cast<long>(first) + 1,
                       std::string("the header line of the FDSN text format (#Network|Station|Latitude|Longitude|"
                                   "Elevation|...) was expected, without a column ") +
                           names[k]);
        col[k] = static_cast<size_t>(it - head.begin());
    }
    // The columns of the epoch, where the header names them.
    size_t epoch_col[2] = {head.size(), head.size()};
    const char* epoch_names[] = {"starttime", "endtime"};
    for (size_t k = 0; k < 2; ++k)
        for (size_t c = 0; c < head.size(); ++c)
            if (lower(head[c]) == epoch_names[k]) epoch_col[k] = c;
    std::vector<exchange_station> out;
    for (size_t i = first + 1; i < recs.size(); ++i) {
        const std::string t = trim(recs[i]);
        if (t.empty() || t[0] == '#') continue;
        const long line = static_cast<long>(i) + 1;
        const std::vector<std::string> v = split_bars(recs[i]);
        // This makes each column index taken from the header valid for v. Further fields at the
        // end of a line are let through.
        if (v.size() < head.size())
            read_error(file, line,
                       std::to_string(head.size()) + " columns separated by | were expected, found " +
                           std::to_string(v.size()));
        exchange_station s;
        s.network = v[col[0]];
        s.code = v[col[1]];
        s.line = line;
        if (s.code.empty()) read_error(file, line, "a station without code");
        check_code(file, line, "network code", s.network);
        check_code(file, line, "station code", s.code);
        double* to[] = {&s.latitude, &s.longitude, &s.elevation};
        for (size_t k = 2; k < 5; ++k)
            if (!parse_exchange_number(v[col[k]], *to[k - 2]))
                read_error(file, line, std::string(names[k]) + " \"" + v[col[k]] + "\" is not a number");
        if (epoch_col[0] < head.size()) read_epoch_time(file, line, "StartTime", v[epoch_col[0]], s.has_start, s.start);
        if (epoch_col[1] < head.size()) read_epoch_time(file, line, "EndTime", v[epoch_col[1]], s.has_end, s.end);
        check_station(file, s);
        out.push_back(s);
    }
    return out;
}

// Values are separated by blanks, with no header and no network code. Line numbers come from the
// index in recs, so blank lines are skipped but still counted.
std::vector<exchange_station> read_station_list_dd(const std::string& file, const std::vector<std::string>& recs) {
    std::vector<exchange_station> out;
    for (size_t i = 0; i < recs.size(); ++i) {
        std::istringstream is(recs[i]);
        std::vector<std::string> v;
        for (std::string w; is >> w;) v.push_back(w);
        if (v.empty()) continue;
        const long line = static_cast<long>(i) + 1;
        if (v.size() != 3 && v.size() != 4)
            read_error(
                file, line,
                "a station line \"sta lat lon elev\" was expected, found " + std::to_string(v.size()) + " values");
        exchange_station s;
        s.code = v[0];
        check_code(file, line, "station code", s.code);
        s.line = line;
        // With three values the loop below stops before elevation, which keeps its initial value;
        // has_elevation tells this from an elevation that was read.
        s.has_elevation = v.size() == 4;
        const char* what[] = {"latitude", "longitude", "elevation"};
        double* to[] = {&s.latitude, &s.longitude, &s.elevation};
        for (size_t k = 1; k < v.size(); ++k)
            if (!parse_exchange_number(v[k], *to[k - 1]))
                read_error(file, line, std::string(what[k - 1]) + " \"" + v[k] + "\" is not a number");
        check_station(file, s);
        out.push_back(s);
    }
    return out;
}

}  // namespace

const char* station_format_name(station_format f) {
    switch (f) {
        case station_format::stationxml: return "FDSN StationXML";
        case station_format::fdsn_text: return "FDSN text";
        case station_format::station_list: return "station list (sta lat lon elev)";
    }
    return "";
}

// Elevation counts upwards in metres, depth downwards in kilometres: 1250 m becomes -1.25 km.
float station_depth_km(const exchange_station& s) { return static_cast<float>(-s.elevation / 1000.0); }

// The start belongs to the epoch and the end does not, so of two epochs that meet at a time, the
// later one holds it.
bool exchange_station::holds(double t) const { return (!has_start || start <= t) && (!has_end || t < end); }

exchange_station_file read_station_text(const std::string& name, std::string_view whole) {
    // The mark goes first, or it would be taken for the first character and hide the < that tells
    // XML.
    const std::string_view text = without_byte_order_mark(whole);
    exchange_station_file r;
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b != std::string::npos && text[b] == '<') {
        r.format = station_format::stationxml;
        r.stations = read_stationxml(name, text);
    } else {
        const std::vector<std::string> recs = split_records(text);
        size_t first = 0;
        while (first < recs.size() && trim(recs[first]).empty()) ++first;
        // Only the first line that is not blank decides; a file with no such line falls to the
        // station list and ends as having no station.
        if (first < recs.size() && recs[first].find('|') != std::string::npos) {
            r.format = station_format::fdsn_text;
            r.stations = read_fdsn_text(name, recs, first);
        } else {
            r.format = station_format::station_list;
            r.stations = read_station_list_dd(name, recs);
        }
    }
    if (r.stations.empty())
        read_error(name, 0, std::string("no station in this ") + station_format_name(r.format) + " file");
    return r;
}

exchange_station_file read_station_file(const std::string& path) {
    return read_station_text(path, read_exchange_file(path));
}
