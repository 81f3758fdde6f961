#include "catalogue/catalogue.hpp"

#include <filesystem>

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"

namespace {

// Columns of the date line: first column (0-based), width, implied decimals.
struct date_field {
    size_t first, width;
    int decimals;
};
constexpr date_field f_year{0, 5, 0}, f_month{5, 3, 0}, f_day{8, 3, 0}, f_hour{11, 3, 0}, f_minute{14, 3, 0},
    f_sec{17, 7, 3}, f_mag{24, 4, 1};
constexpr size_t date_line_width = 28;
// The placeholder seconds 99.9999 as the seconds field writes them (100.000).
constexpr float placeholder_seconds_written = 100.0f;

// The field's characters with blanks (which count as nothing) removed.
std::string field_text(std::string_view line, const date_field& fd) {
    std::string s;
    for (size_t i = fd.first; i < fd.first + fd.width && i < line.size(); ++i)
        if (line[i] != ' ') s += line[i];
    return s;
}

bool read_int_field(std::string_view line, const date_field& fd, int& v) {
    std::string s = field_text(line, fd);
    if (s.empty()) {
        v = 0;
        return true;
    }
    return parse_int_token(s, v);
}

// A real field: a written point stands; without one the last `decimals`
// digits of the mantissa are the decimals.  The point is put into the text
// so that the value is rounded once, from its decimal form.
bool read_real_field(std::string_view line, const date_field& fd, float& v) {
    std::string s = field_text(line, fd);
    if (s.empty()) {
        v = 0.0f;
        return true;
    }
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
        size_t d = static_cast<size_t>(fd.decimals);
        if (mant.size() <= d) mant.insert(0, d + 1 - mant.size(), '0');
        mant.insert(mant.size() - d, ".");
        s = sign + mant + expo;
    }
    return parse_real_token(s, v);
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

[[noreturn]] void problem(const text_file& f, long nline, const pick* p) {
    std::string msg = list_line(" Problem in file " + file_name_of(f.path()) + " around line:", nline);
    if (p) msg += "\n" + list_line(" ips=", p->ips, " ist=", p->ist);
    stop_program(msg);
}

// Line number of the next record that holds anything.
long next_value_line(const text_file& f) {
    for (size_t i = static_cast<size_t>(f.line() - 1); i < f.nrecords(); ++i)
        for (char c : f.record(i))
            if (!is_separator(c)) return static_cast<long>(i) + 1;
    return f.line();
}

// The phase and station of a pick of event iev just read, in the reading
// that requires date lines: refused with the file and line.
void check_pick_numbers(const text_file& f, long iev, const pick& p, int nst) {
    const std::string where = list_line(" event", iev, ", pick at line", f.line() - 1, " of " + f.path() + ":");
    if (p.ips != 1 && p.ips != 2) stop_program(where + " phase " + std::to_string(p.ips) + " is not 1 (P) or 2 (S)");
    if (p.ist < 1 || p.ist > nst)
        stop_program(where + " station " + std::to_string(p.ist) + " is not in the station list (1 to " +
                         std::to_string(nst) + ")");
}

// Why a pass did not fit the layout tried.
struct layout_fault {
    bool wrong = false;
    bool phase = false;  // the phase of `bad` was the fault
    pick bad;
};

layout_fault read_pass(text_file& f, catalogue_mode mode, int nst, catalogue& c) {
    const bool checked = mode == catalogue_mode::date_only_checked;
    layout_fault fault;
    f.rewind();
    while (!f.only_blank_left()) {
        catalogue_event ev;
        ev.line = next_value_line(f);
        int n = 0;
        f.read(ev.fi, ev.tet, ev.z, n);
        if (n < 0) f.fail_at(ev.line, "the number of picks " + std::to_string(n) + " is negative");
        if (checked) ++c.nline;
        if (c.k_format == 1) {
            if (f.at_end()) {
                if (checked) problem(f, c.nline, nullptr);
                f.fail("end of file, the date line of the event was expected");
            }
            std::string rec = f.next_record();
            if (mode == catalogue_mode::dated) {
                if (!is_date_line(rec, ev.date))
                    f.fail_at(f.line() - 1, date_line_expected(static_cast<long>(c.events.size()) + 1, rec));
            } else if (!parse_date_line(rec, ev.date)) {
                fault.wrong = true;
                return fault;
            }
        }
        for (int k = 0; k < n; ++k) {
            pick p;
            if (checked) ++c.nline;
            text_file::read_status st = f.try_read(p.ips, p.ist, p.tobs);
            if (mode == catalogue_mode::full) ++c.nline;
            if (st == text_file::read_status::end_of_file) {
                if (checked) problem(f, c.nline, nullptr);
                f.fail("end of file, " + std::to_string(n) + " pick lines were announced at line " +
                       std::to_string(ev.line));
            }
            if (st == text_file::read_status::bad_value) {
                if (checked) problem(f, c.nline, nullptr);
                if (mode == catalogue_mode::full) {
                    fault.wrong = true;
                    return fault;
                }
                f.read(p.ips, p.ist, p.tobs);  // reports the value that cannot be read
            }
            if (p.ips != 1 && p.ips != 2) {
                if (checked) problem(f, c.nline, &p);
                if (mode == catalogue_mode::full) {
                    fault.wrong = true;
                    fault.phase = true;
                    fault.bad = p;
                    return fault;
                }
            }
            if (checked && (p.ist < 1 || p.ist > nst)) problem(f, c.nline, &p);
            if (mode == catalogue_mode::dated) check_pick_numbers(f, static_cast<long>(c.events.size()) + 1, p, nst);
            ev.picks.push_back(p);
        }
        if (!checked) ++c.nline;
        for (const pick& p : ev.picks)
            if (p.ist < 1 || p.ist > nst) problem(f, c.nline, &p);
        if (n > locate_t::nkrmax && mode != catalogue_mode::dated)
            stop_program(list_line(" the event at line", ev.line, " of file " + f.path() + " has", n,
                                   " picks; at most", locate_t::nkrmax, " picks per event are held"));
        c.events.push_back(std::move(ev));
    }
    return fault;
}

}  // namespace

bool parse_date_line(std::string_view line, event_date& d) {
    std::string padded = fit_width(line, std::max(line.size(), date_line_width));
    event_date r;
    if (!read_int_field(padded, f_year, r.year) || !read_int_field(padded, f_month, r.month) ||
        !read_int_field(padded, f_day, r.day) || !read_int_field(padded, f_hour, r.hour) ||
        !read_int_field(padded, f_minute, r.minute) || !read_real_field(padded, f_sec, r.sec) ||
        !read_real_field(padded, f_mag, r.mag))
        return false;
    d = r;
    return true;
}

bool is_date_line(std::string_view line, event_date& d) {
    std::string padded = fit_width(line, std::max(line.size(), date_line_width));
    for (const date_field& fd : {f_year, f_month, f_day, f_hour, f_minute, f_sec, f_mag}) {
        // Right-justified and not blank: blanks only before the value.
        size_t i = fd.first;
        while (i < fd.first + fd.width && padded[i] == ' ') ++i;
        if (i == fd.first + fd.width) return false;
        for (; i < fd.first + fd.width; ++i)
            if (padded[i] == ' ') return false;
    }
    event_date r;
    if (!parse_date_line(padded, r)) return false;
    // Calendar ranges, or the placeholder 99 of a catalogue without dates.
    auto in = [](int v, int lo, int hi) { return (v >= lo && v <= hi) || v == 99; };
    if (!in(r.month, 1, 12) || !in(r.day, 1, 31) || !in(r.hour, 0, 23) || !in(r.minute, 0, 59)) return false;
    if (!(r.sec >= 0.0f && r.sec <= placeholder_seconds_written)) return false;
    d = r;
    return true;
}

std::string date_line_expected(long iev, std::string_view rec) {
    return "event " + std::to_string(iev) + ": a date line was expected after its header, found \"" +
           std::string(rec) + "\"";
}

std::string format_date_line(const event_date& d) {
    auto w = [](const date_field& fd) { return static_cast<int>(fd.width); };
    return fixed_int(d.year, w(f_year)) + fixed_int(d.month, w(f_month)) + fixed_int(d.day, w(f_day)) +
           fixed_int(d.hour, w(f_hour)) + fixed_int(d.minute, w(f_minute)) + fixed_real(d.sec, w(f_sec), f_sec.decimals) +
           fixed_real(d.mag, w(f_mag), f_mag.decimals);
}

catalogue read_catalogue(text_file f, catalogue_mode mode, int nst) {
    catalogue c;
    layout_fault fault = read_pass(f, mode, nst, c);
    if (!fault.wrong) return c;
    // Only a reader that tries both layouts gets here: the date lines are
    // not there, so the whole file is read again without them.
    say(" Change the format: k_format=", 2);
    c = catalogue{};
    c.k_format = 2;
    fault = read_pass(f, mode, nst, c);
    if (fault.wrong) problem(f, c.nline, fault.phase ? &fault.bad : nullptr);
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
    while (!f.only_blank_left()) {
        size_t first = static_cast<size_t>(next_value_line(f) - 1);
        station s;
        f.read(s.fi, s.tet, s.z);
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

std::vector<station> read_station_list(const std::string& path, bool with_code, bool must_exist) {
    return read_station_list(must_exist ? text_file::open_required(path) : text_file::load(path), with_code);
}
