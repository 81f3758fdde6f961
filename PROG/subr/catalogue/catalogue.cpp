#include "catalogue/catalogue.hpp"

#include <filesystem>
#include <optional>

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"

namespace {

// Columns of the date line: first column (0-based), width, implied decimals.
struct date_field {
    size_t first, width;
    int decimals;
    const char* name;
};
constexpr date_field f_year{0, 5, 0, "year"}, f_month{5, 3, 0, "month"}, f_day{8, 3, 0, "day"},
    f_hour{11, 3, 0, "hour"}, f_minute{14, 3, 0, "minute"}, f_sec{17, 7, 3, "seconds"}, f_mag{24, 4, 1, "magnitude"};
constexpr size_t date_line_width = 28;

// Ranges that the columns can hold when the values are written back.
constexpr int year_lo = 0, year_hi = 99999;
constexpr float sec_lo = -99.999f, sec_hi = 999.999f;
constexpr float mag_lo = -9.9f, mag_hi = 99.9f;

std::string columns_of(const date_field& fd) {
    return "columns " + std::to_string(fd.first + 1) + "-" + std::to_string(fd.first + fd.width);
}

// The field's value: its characters without the blanks before and after
// it.  False when blanks split the field into more than one value.
bool field_text(std::string_view line, const date_field& fd, std::string& s) {
    std::string_view raw = line.substr(std::min(fd.first, line.size()), fd.width);
    size_t b = raw.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        s.clear();
        return true;
    }
    size_t e = raw.find_last_not_of(' ');
    s = std::string(raw.substr(b, e - b + 1));
    return s.find(' ') == std::string::npos;
}

// A real field: a written point stands; without one the last `decimals`
// digits of the mantissa are the decimals.  The point is put into the text
// so that the value is rounded once, from its decimal form.
bool read_real_text(std::string s, int decimals, float& v) {
    if (s.find('.') == std::string::npos) {
        size_t e = s.find_first_of("eEdD");
        std::string mant = s.substr(0, e), expo = e == std::string::npos ? "" : s.substr(e);
        std::string sign;
        if (!mant.empty() && (mant[0] == '+' || mant[0] == '-')) {
            sign = mant.substr(0, 1);
            mant.erase(0, 1);
        }
        if (mant.empty()) return false;
        for (char c : mant)
            if (c < '0' || c > '9') return false;
        size_t d = static_cast<size_t>(decimals);
        if (mant.size() <= d) mant.insert(0, d + 1 - mant.size(), '0');
        mant.insert(mant.size() - d, ".");
        s = sign + mant + expo;
    }
    return parse_real_token(s, v);
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// " <path>, line <n>: <what>": the line that says where and what.
std::string where(const std::string& path, long line, const std::string& what) {
    return " " + path + ", line " + std::to_string(line) + ": " + what;
}

// The report of a fault of a pick or a date line: " Problem in file
// rays.dat around line:" with the file line of the fault, the phase and
// station of the pick when they are the fault, then the line that names the
// file and the line and says what was wrong.  A record that cannot be read
// as the layout says is a read error; a readable value outside its meaning
// (a phase, a station) is the program's own stop.
[[noreturn]] void problem(const text_file& f, long line, const pick* p, int status, const std::string& what) {
    std::string msg = list_line(" Problem in file " + file_name_of(f.path()) + " around line:", line);
    if (p) msg += "\n" + list_line(" ips=", p->ips, " ist=", p->ist);
    msg += "\n" + (status == exit_read_error ? " read error in file" + where(f.path(), line, what)
                                             : where(f.path(), line, what));
    throw program_end(status, msg);
}

std::string phase_fault(int ips) { return "phase " + std::to_string(ips) + " is not 1 (P) or 2 (S)"; }
std::string station_fault(int ist, int nst) {
    return "station " + std::to_string(ist) + " is not in the station list (" + std::to_string(nst) + " stations)";
}

// Line number of the next record that holds anything.
long next_value_line(const text_file& f) {
    for (size_t i = static_cast<size_t>(f.line() - 1); i < f.nrecords(); ++i)
        for (char c : f.record(i))
            if (!is_separator(c)) return static_cast<long>(i) + 1;
    return f.line();
}

// The station of a pick of event iev just read, in the reading that requires
// date lines (its phase is checked where every mode checks it): refused with
// the file and line.
void check_pick_station(const text_file& f, long iev, const pick& p, int nst) {
    if (p.ist < 1 || p.ist > nst)
        stop_program(list_line(" event", iev, ", pick at line", f.line() - 1, " of " + f.path() + ":") + " station " +
                     std::to_string(p.ist) + " is not in the station list (1 to " + std::to_string(nst) + ")");
}

// One pass over the catalogue in the layout c.k_format.  Every fault ends
// the pass with a program_end; `at` holds the file line of the record in
// hand, so that a reader that tries both layouts can tell how far each got.
void read_pass(text_file& f, catalogue_mode mode, int nst, catalogue& c, long& at) {
    const bool checked = mode == catalogue_mode::date_only_checked;
    const bool dated = mode == catalogue_mode::dated;
    const bool km = general.key_ft1_xy2 == 2;
    f.rewind();
    std::vector<long> pick_line;
    while (!f.only_blank_left()) {
        catalogue_event ev;
        ev.line = at = next_value_line(f);
        int n = 0;
        f.read(ev.fi, ev.tet, ev.z, n);
        if (n < 0) f.fail_at(ev.line, "the number of picks " + std::to_string(n) + " is negative");
        check_position(f.path(), ev.line, ev.fi, ev.tet, ev.z, km);
        if (checked) ++c.nline;
        const long iev = static_cast<long>(c.events.size()) + 1;
        if (c.k_format == 1) {
            at = f.line();
            if (f.at_end()) {
                const std::string why = "end of file, the date line of the event at line " + std::to_string(ev.line) +
                                        " was expected";
                if (dated) f.fail(why);
                problem(f, at, nullptr, exit_read_error, why);
            }
            std::string rec = f.next_record(), why;
            date_line_read st = read_date_line(rec, ev.date, why);
            if (st == date_line_read::out_of_range) refused_value(f.path(), at, why);
            if (st == date_line_read::not_a_date_line) {
                if (dated) f.fail_at(at, date_line_expected(iev, rec) + ": " + why);
                problem(f, at, nullptr, exit_read_error, date_line_expected(iev, rec) + ": " + why);
            }
        }
        pick_line.clear();
        for (int k = 0; k < n; ++k) {
            pick p;
            if (checked) ++c.nline;
            const long line = at = next_value_line(f);
            text_file::read_status st = f.try_read(p.ips, p.ist, p.tobs);
            if (mode == catalogue_mode::full) ++c.nline;
            if (st == text_file::read_status::end_of_file) {
                const std::string why = "end of file, " + std::to_string(n) + " pick lines were announced at line " +
                                        std::to_string(ev.line);
                if (mode == catalogue_mode::full || checked) problem(f, line, nullptr, exit_read_error, why);
                f.fail(why);
            }
            if (st == text_file::read_status::bad_value) {
                const std::string why = "a pick line (phase, station, time) was expected, found \"" +
                                        rtrim(f.record(line - 1)) + "\" (pick " + std::to_string(k + 1) + " of the " +
                                        std::to_string(n) + " that the event at line " + std::to_string(ev.line) +
                                        " announces)";
                if (mode == catalogue_mode::full || checked) problem(f, line, nullptr, exit_read_error, why);
                f.read(p.ips, p.ist, p.tobs);  // reports the value that cannot be read
            }
            if (p.ips != 1 && p.ips != 2) problem(f, line, &p, exit_stop, phase_fault(p.ips));
            if (checked && (p.ist < 1 || p.ist > nst)) problem(f, line, &p, exit_stop, station_fault(p.ist, nst));
            if (dated) check_pick_station(f, iev, p, nst);
            ev.picks.push_back(p);
            pick_line.push_back(line);
        }
        if (!checked) ++c.nline;
        for (size_t k = 0; k < ev.picks.size(); ++k) {
            const pick& p = ev.picks[k];
            at = pick_line[k];
            if (p.ist < 1 || p.ist > nst) problem(f, at, &p, exit_stop, station_fault(p.ist, nst));
        }
        at = f.line() - 1;  // the pass got past the event's last line
        if (n > locate_t::nkrmax && !dated)
            stop_program(list_line(" the event at line", ev.line, " of file " + f.path() + " has", n,
                                   " picks; at most", locate_t::nkrmax, " picks per event are held"));
        c.events.push_back(std::move(ev));
    }
}

// The widened date line that the writer makes when a value does not fit
// its columns (or fills them next to another value): the seven values
// separated by blanks, five integers and two numbers read as written.
// False for any other record.
bool read_widened_date_line(std::string_view line, event_date& r) {
    std::vector<std::string_view> items;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ') ++end;
        if (end > pos) items.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    if (items.size() != 7) return false;
    int* ints[] = {&r.year, &r.month, &r.day, &r.hour, &r.minute};
    for (size_t k = 0; k < 5; ++k)
        if (!parse_int_token(items[k], *ints[k])) return false;
    return parse_real_token(items[5], r.sec) && parse_real_token(items[6], r.mag);
}

}  // namespace

date_line_read read_date_line(std::string_view line, event_date& d, std::string& why) {
    auto shape = [&](const std::string& w) {
        why = w;
        return date_line_read::not_a_date_line;
    };
    if (line.find('\t') != std::string_view::npos) return shape("a tab has no column in a date line");
    event_date r;
    bool widened = false;
    if (line.size() > date_line_width) {
        size_t extra = line.find_first_not_of(' ', date_line_width);
        if (extra != std::string_view::npos) {
            if (!read_widened_date_line(line, r))
                return shape("column " + std::to_string(extra + 1) + " holds \"" + std::string(line.substr(extra)) +
                             "\" after the magnitude's columns 25-28");
            widened = true;
        }
    }
    if (!widened) {
        int* ints[] = {&r.year, &r.month, &r.day, &r.hour, &r.minute};
        const date_field* int_fields[] = {&f_year, &f_month, &f_day, &f_hour, &f_minute};
        std::string s;
        for (int k = 0; k < 5; ++k) {
            const date_field& fd = *int_fields[k];
            if (!field_text(line, fd, s) || s.empty() || !parse_int_token(s, *ints[k]))
                return shape("the " + std::string(fd.name) + " in " + columns_of(fd) + " holds \"" +
                             std::string(line.substr(std::min(fd.first, line.size()), fd.width)) + "\", not one integer");
        }
        for (const date_field* fd : {&f_sec, &f_mag}) {
            float& v = fd == &f_sec ? r.sec : r.mag;
            const bool may_be_blank = fd == &f_mag;
            if (!field_text(line, *fd, s) || (s.empty() && !may_be_blank) || (!s.empty() && !read_real_text(s, fd->decimals, v)))
                return shape("the " + std::string(fd->name) + " in " + columns_of(*fd) + " holds \"" +
                             std::string(line.substr(std::min(fd->first, line.size()), fd->width)) + "\", not one number");
            if (s.empty()) v = 0.0f;
        }
    }
    if (r.year < year_lo || r.year > year_hi) {
        why = "year " + std::to_string(r.year) + " of the date line is outside 0..99999";
        return date_line_read::out_of_range;
    }
    if (!(r.sec >= sec_lo && r.sec <= sec_hi)) {
        why = list_line("seconds", r.sec, " of the date line are outside -99.999..999.999").substr(1);
        return date_line_read::out_of_range;
    }
    if (!(r.mag >= mag_lo && r.mag <= mag_hi)) {
        why = list_line("magnitude", r.mag, " of the date line is outside -9.9..99.9").substr(1);
        return date_line_read::out_of_range;
    }
    d = r;
    return date_line_read::ok;
}

bool parse_date_line(std::string_view line, event_date& d) {
    std::string why;
    return read_date_line(line, d, why) == date_line_read::ok;
}

std::string date_line_expected(long iev, std::string_view rec) {
    return "event " + std::to_string(iev) + ": a date line was expected after its header, found \"" +
           std::string(rec) + "\"";
}

std::string format_date_line(const event_date& d) {
    auto w = [](const date_field& fd) { return static_cast<int>(fd.width); };
    return join_fields({fixed_int(d.year, w(f_year)), fixed_int(d.month, w(f_month)), fixed_int(d.day, w(f_day)),
                        fixed_int(d.hour, w(f_hour)), fixed_int(d.minute, w(f_minute)),
                        fixed_real(d.sec, w(f_sec), f_sec.decimals), fixed_real(d.mag, w(f_mag), f_mag.decimals)});
}

void check_position(const std::string& path, long line, float fi, float tet, float z, bool km) {
    constexpr float max_km = 20000.0f;  // half the Earth's circumference, about
    auto refuse = [&](const char* what, float v, const char* range) {
        refused_value(path, line, list_line(what, v, range).substr(1));
    };
    if (km) {
        if (!(fi >= -max_km && fi <= max_km)) refuse("x", fi, " km is outside -20000..20000");
        if (!(tet >= -max_km && tet <= max_km)) refuse("y", tet, " km is outside -20000..20000");
    } else {
        if (!(fi >= -360.0f && fi <= 360.0f)) refuse("longitude", fi, " is outside -360..360");
        if (!(tet >= -90.0f && tet <= 90.0f)) refuse("latitude", tet, " is outside -90..90");
    }
    if (!(z >= -10.0f && z <= 1000.0f)) refuse("depth", z, " km is outside -10..1000");
}

catalogue read_catalogue(text_file f, catalogue_mode mode, int nst) {
    catalogue c;
    long at = 0;
    if (mode == catalogue_mode::dated) {
        read_pass(f, mode, nst, c, at);
        return c;
    }
    // The layout with date lines first; when that pass fails, the whole file
    // is read again without them.  When the second pass fails too, the
    // catalogue fits neither layout: the one of the two passes that read
    // further (on a tie the one with date lines, whose fault is the more
    // telling) is taken as the catalogue's layout, and only its fault is
    // reported.  So a faulty line of a catalogue with date lines is reported
    // as itself, not as the date line that a reading without them stumbles
    // on first, and the layout change is announced only when it was made.
    std::optional<program_end> first;
    long first_line = 0;
    try {
        read_pass(f, mode, nst, c, at);
        return c;
    } catch (const program_end& e) {
        first = e;
        first_line = at;
    }
    c = catalogue{};
    c.k_format = 2;
    try {
        read_pass(f, mode, nst, c, at);
    } catch (const program_end&) {
        if (at <= first_line) throw *first;
        say(" Change the format: k_format=", 2);
        throw;
    }
    say(" Change the format: k_format=", 2);
    return c;
}

catalogue read_catalogue(const std::string& path, catalogue_mode mode, int nst, bool must_exist) {
    return read_catalogue(must_exist ? text_file::open_required(path) : text_file::load(path), mode, nst);
}

std::string catalogue_text(const std::vector<catalogue_event>& events, bool with_dates) {
    std::string out;
    for (const catalogue_event& ev : events) {
        out += free_line(ev.fi, ev.tet, ev.z, static_cast<long long>(ev.picks.size())) + "\n";
        if (with_dates) out += format_date_line(ev.date) + "\n";
        for (const pick& p : ev.picks)
            out += free_line(p.ips, p.ist, p.tobs) + "\n";
    }
    return out;
}

void write_catalogue(const std::string& path, const std::vector<catalogue_event>& events, bool with_dates) {
    write_text_file(path, catalogue_text(events, with_dates));
}

std::vector<station> read_station_list(text_file f, bool with_code) {
    std::vector<station> list;
    const bool km = file_name_of(f.path()) == "stat_xy.dat";
    while (!f.only_blank_left()) {
        size_t first = static_cast<size_t>(next_value_line(f) - 1);
        station s;
        f.read(s.fi, s.tet, s.z);
        check_position(f.path(), static_cast<long>(first) + 1, s.fi, s.tet, s.z, km);
        // The code is the fourth item of the station's own record.
        if (with_code && static_cast<size_t>(f.line() - 1) == first + 1) {
            const std::string& r = f.record(first);
            size_t pos = 0;
            for (int item = 0; item < 4 && pos < r.size(); ++item) {
                while (pos < r.size() && is_separator(r[pos])) ++pos;
                size_t end = pos;
                while (end < r.size() && !is_separator(r[end]) && r[end] != '/') ++end;
                if (item == 3 && end > pos) s.code = fit_width(std::string_view(r).substr(pos, end - pos), 5);
                pos = end;
            }
        }
        list.push_back(s);
    }
    return list;
}

std::string station_list_text(const std::vector<station>& list, bool with_code) {
    std::string out;
    for (const station& s : list) {
        out += free_line(s.fi, s.tet, s.z);
        const std::string code = rtrim(s.code);
        const size_t b = code.find_first_not_of(' ');
        if (with_code && b != std::string::npos) out += " " + code.substr(b);
        out += "\n";
    }
    return out;
}

std::vector<station> read_station_list(const std::string& path, bool with_code, bool must_exist) {
    return read_station_list(must_exist ? text_file::open_required(path) : text_file::load(path), with_code);
}
