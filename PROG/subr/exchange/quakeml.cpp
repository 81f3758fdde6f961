#include "exchange/quakeml.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

constexpr double seconds_per_day = 86400.0;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based algorithms of H. Hinnant, exact for every year).
long long days_from_civil(long long y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int days_in_month(int y, int m) {
    static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : n[m - 1];
}

bool digits(const std::string& s, size_t pos, size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

std::string trimmed(const char* t) {
    std::string s(t);
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The local name of an element: its name without a namespace prefix.
const char* local_name(const pugi::xml_node& n) {
    const char* name = n.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_node child(const pugi::xml_node& n, const char* name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(local_name(c), name) == 0) return c;
    return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node& n, const char* name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(local_name(c), name) == 0) out.push_back(c);
    return out;
}

// Line numbers of the elements, from their offsets in the parsed text.
class line_index {
public:
    explicit line_index(const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') ends_.push_back(static_cast<std::ptrdiff_t>(i));
    }
    long line_of(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        return static_cast<long>(std::lower_bound(ends_.begin(), ends_.end(), offset) - ends_.begin()) + 1;
    }

private:
    std::vector<std::ptrdiff_t> ends_;
};

struct reader {
    const std::string& file;
    const line_index& lines;

    long line(const pugi::xml_node& n) const { return lines.line_of(n.offset_debug()); }

    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) const { read_error(file, line(n), what); }

    std::string public_id(const pugi::xml_node& n) const {
        const std::string id = trimmed(n.attribute("publicID").value());
        if (id.empty()) fail(n, std::string("<") + local_name(n) + "> without publicID");
        return id;
    }

    // The text of a simple element, or of the <value> of a quantity
    // (<latitude><value>..</value></latitude>).
    bool text_of(const pugi::xml_node& parent, const char* name, bool quantity, std::string& s,
                 pugi::xml_node& where) const {
        pugi::xml_node n = child(parent, name);
        if (!n) return false;
        where = n;
        if (quantity) {
            pugi::xml_node v = child(n, "value");
            if (!v) fail(n, std::string("<") + name + "> without <value>");
            where = v;
            n = v;
        }
        s = trimmed(n.child_value());
        return true;
    }

    bool number(const pugi::xml_node& parent, const char* name, bool quantity, double& v, bool required) const {
        std::string s;
        pugi::xml_node where;
        if (!text_of(parent, name, quantity, s, where)) {
            if (required) fail(parent, std::string("<") + local_name(parent) + "> without <" + name + ">");
            return false;
        }
        if (!parse_exchange_number(s, v)) fail(where, std::string("<") + name + "> \"" + s + "\" is not a number");
        return true;
    }

    double time(const pugi::xml_node& parent, long long& whole, double& frac) const {
        std::string s;
        pugi::xml_node where;
        if (!text_of(parent, "time", true, s, where))
            fail(parent, std::string("<") + local_name(parent) + "> without <time>");
        if (!parse_iso_time(s, whole, frac))
            fail(where, "time \"" + s + "\" is not a date-time of the form 2024-01-14T14:22:57.074Z");
        return static_cast<double>(whole) + frac;
    }

    quakeml_origin origin(const pugi::xml_node& o) const {
        quakeml_origin r;
        r.public_id = public_id(o);
        r.line = line(o);
        r.time = time(o, r.time_whole, r.time_frac);
        number(o, "latitude", true, r.latitude, true);
        number(o, "longitude", true, r.longitude, true);
        if (!(std::fabs(r.latitude) <= 90.0)) fail(o, "latitude outside -90..90 degrees");
        if (!(std::fabs(r.longitude) <= 360.0)) fail(o, "longitude outside -360..360 degrees");
        r.has_depth = number(o, "depth", true, r.depth, false);
        for (const pugi::xml_node& a : children(o, "arrival")) {
            quakeml_arrival x;
            x.line = line(a);
            pugi::xml_node where;
            if (!text_of(a, "pickID", false, x.pick_id, where) || x.pick_id.empty())
                fail(a, "<arrival> without <pickID>");
            if (!text_of(a, "phase", false, x.phase, where) || x.phase.empty()) fail(a, "<arrival> without <phase>");
            x.has_time_residual = number(a, "timeResidual", false, x.time_residual, false);
            x.has_time_weight = number(a, "timeWeight", false, x.time_weight, false);
            r.arrivals.push_back(x);
        }
        return r;
    }

    quakeml_pick pick(const pugi::xml_node& p) const {
        quakeml_pick r;
        r.public_id = public_id(p);
        r.line = line(p);
        r.time = time(p, r.time_whole, r.time_frac);
        const pugi::xml_node w = child(p, "waveformID");
        if (!w) fail(p, "<pick> without <waveformID>");
        r.network = trimmed(w.attribute("networkCode").value());
        r.station = trimmed(w.attribute("stationCode").value());
        r.location = trimmed(w.attribute("locationCode").value());
        r.channel = trimmed(w.attribute("channelCode").value());
        if (r.station.empty()) fail(w, "<waveformID> without stationCode");
        pugi::xml_node where;
        text_of(p, "phaseHint", false, r.phase_hint, where);
        return r;
    }

    quakeml_event event(const pugi::xml_node& e) const {
        quakeml_event r;
        r.public_id = public_id(e);
        r.line = line(e);
        const std::vector<pugi::xml_node> origins = children(e, "origin");
        std::string pref;
        pugi::xml_node where;
        if (text_of(e, "preferredOriginID", false, pref, where) && !pref.empty()) {
            pugi::xml_node chosen;
            for (const pugi::xml_node& o : origins)
                if (public_id(o) == pref) chosen = o;
            if (!chosen) fail(where, "preferredOriginID \"" + pref + "\" names no origin of the event");
            r.origin = origin(chosen);
            r.has_origin = true;
        } else if (!origins.empty()) {
            r.origin = origin(origins.front());
            r.has_origin = true;
        }
        const std::vector<pugi::xml_node> mags = children(e, "magnitude");
        pugi::xml_node mag;
        if (text_of(e, "preferredMagnitudeID", false, pref, where) && !pref.empty()) {
            for (const pugi::xml_node& m : mags)
                if (public_id(m) == pref) mag = m;
            if (!mag) fail(where, "preferredMagnitudeID \"" + pref + "\" names no magnitude of the event");
        } else if (!mags.empty()) {
            mag = mags.front();
        }
        if (mag) {
            public_id(mag);
            number(mag, "mag", true, r.magnitude, true);
            r.has_magnitude = true;
            text_of(mag, "type", false, r.magnitude_type, where);
        }
        for (const pugi::xml_node& p : children(e, "pick")) r.picks.push_back(pick(p));
        return r;
    }
};

}  // namespace

bool parse_exchange_number(const std::string& s, double& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double x = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(x)) return false;
    v = x;
    return true;
}

std::string read_exchange_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) stop_program(" file " + path + " does not exist");
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

bool parse_iso_time(const std::string& s, double& epoch) {
    long long whole = 0;
    double frac = 0.0;
    if (!parse_iso_time(s, whole, frac)) return false;
    epoch = static_cast<double>(whole) + frac;
    return true;
}

bool parse_iso_time(const std::string& s, long long& whole_out, double& frac_out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || sec > 60) return false;
    size_t pos = 19;
    double frac = 0.0;
    if (pos < s.size() && s[pos] == '.') {
        size_t e = pos + 1;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
        if (e == pos + 1) return false;
        frac = std::strtod(s.substr(pos, e - pos).c_str(), nullptr);
        pos = e;
    }
    int offset_min = 0;
    if (pos < s.size()) {
        if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
            pos = s.size();
        } else if ((s[pos] == '+' || s[pos] == '-') && s.size() == pos + 6 && s[pos + 3] == ':') {
            int oh = 0, om = 0;
            if (!digits(s, pos + 1, 2, oh) || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) return false;
            offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        } else {
            return false;
        }
    }
    const long long days = days_from_civil(y, mo, d);
    whole_out = days * 86400LL + h * 3600LL + mi * 60LL + sec - offset_min * 60LL;
    frac_out = frac;
    return true;
}

utc_fields utc_of(double epoch) {
    const double whole = std::floor(epoch);
    return utc_of(static_cast<long long>(whole), epoch - whole);
}

utc_fields utc_of(long long whole, double frac) {
    const long long ms = whole * 1000LL + std::llround(frac * 1000.0);
    long long day = ms / 86400000LL;
    long long rest = ms % 86400000LL;
    if (rest < 0) {
        rest += 86400000LL;
        --day;
    }
    utc_fields f;
    civil_from_days(day, f.year, f.month, f.day);
    f.hour = static_cast<int>(rest / 3600000LL);
    f.minute = static_cast<int>(rest / 60000LL % 60);
    f.sec = static_cast<double>(rest % 60000LL) / 1000.0;
    return f;
}

double epoch_of(const utc_fields& f) {
    const long long days = days_from_civil(f.year, f.month, f.day);
    return static_cast<double>(days * 86400LL + f.hour * 3600LL + f.minute * 60LL) + f.sec;
}

void split_time_of(const utc_fields& f, long long& whole, double& frac) {
    const double s = std::floor(f.sec);
    whole = days_from_civil(f.year, f.month, f.day) * 86400LL + f.hour * 3600LL + f.minute * 60LL +
            static_cast<long long>(s);
    frac = f.sec - s;
}

std::string iso_time_text(double epoch) {
    const utc_fields f = utc_of(epoch);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%06.3fZ", f.year, f.month, f.day, f.hour, f.minute, f.sec);
    return buf;
}

quakeml_catalogue read_quakeml_text(const std::string& name, const std::string& text) {
    const line_index lines(text);
    pugi::xml_document doc;
    const pugi::xml_parse_result res = doc.load_buffer(text.data(), text.size());
    if (!res) read_error(name, lines.line_of(res.offset), std::string("not well-formed XML: ") + res.description());
    pugi::xml_node root = doc.document_element();
    const reader rd{name, lines};
    if (std::strcmp(local_name(root), "quakeml") != 0)
        rd.fail(root, std::string("root element <") + root.name() + "> where <quakeml> was expected");
    quakeml_catalogue cat;
    for (const pugi::xml_node& ep : children(root, "eventParameters"))
        for (const pugi::xml_node& e : children(ep, "event")) cat.events.push_back(rd.event(e));
    return cat;
}

quakeml_catalogue read_quakeml(const std::string& path) { return read_quakeml_text(path, read_exchange_file(path)); }

std::string event_ids_text(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += std::to_string(i + 1) + " " + ids[i] + "\n";
    return out;
}

std::vector<std::string> read_event_ids(const std::string& path) {
    text_file f = text_file::open_required(path);
    std::vector<std::string> ids;
    for (size_t i = 0; i < f.nrecords(); ++i) {
        const long line = static_cast<long>(i) + 1;
        std::istringstream is(f.record(i));
        std::string num, id, extra;
        if (!(is >> num)) {
            // Blank lines may end the file, but never stand between events.
            for (size_t k = i + 1; k < f.nrecords(); ++k)
                if (f.record(k).find_first_not_of(" \t") != std::string::npos)
                    read_error(path, line, "an empty line where an event number and its identifier were expected");
            break;
        }
        const std::string want = std::to_string(ids.size() + 1);
        if (num != want) read_error(path, line, "event number \"" + num + "\" where " + want + " was expected");
        if (!(is >> id)) read_error(path, line, "event " + want + " without an identifier");
        if (is >> extra) read_error(path, line, "more than one identifier after event number " + want);
        ids.push_back(id);
    }
    return ids;
}
