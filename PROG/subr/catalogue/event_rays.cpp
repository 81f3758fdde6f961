#include "catalogue/event_rays.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/parallel.hpp"

#include "geometry/frame.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/scratch_files.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

constexpr std::size_t events_per_piece = 64;  // events of the file parsed by one thread at a time

// Reads the event that begins at f's position into e (the count of events
// before it is `before`, for a message); false when the file holds only a
// last true-position line, without its event.  line_offset is added to f's
// line numbers to give the file's (f may hold a piece of the file).
bool read_one_event(text_file& f, const std::string& path, int nst, bool true_lines, bool strict_dates,
                    std::size_t before, long line_offset, ray_event& e) {
    int n = 0;
    if (true_lines) {
        f.read(e.xtrue, e.ytrue, e.ztrue);
        if (f.only_blank_left()) return false;  // a last true-position line without its event
    }
    e.line = f.line() + line_offset;
    f.read(e.x, e.y, e.depth, n);
    if (n < 0) f.fail_at(e.line, "a negative pick count");
    const long date_line = f.line() + line_offset;
    std::string why;
    const std::string date_text = f.next_record();
    date_line_read st = read_date_line(date_text, e.date, why);
    if (st == date_line_read::not_a_date_line)
        f.fail_at(date_line, (strict_dates ? date_line_expected(static_cast<long>(before) + 1, date_text) + ": "
                                           : std::string("a date line was expected: ")) +
                                 why);
    if (st == date_line_read::out_of_range) refused_value(path, date_line, why);
    // The picks grow as their lines are read: the count of the header is
    // not trusted with an allocation.
    for (int k = 0; k < n; ++k) {
        ray_pick p;
        f.read(p.ips, p.ist, p.tobs, p.tref);
        const long line = f.line() - 1 + line_offset;  // the record of the last value
        if (p.ips != 1 && p.ips != 2)
            refused_value(path, line, "phase " + std::to_string(p.ips) + " is not 1 (P) or 2 (S)");
        if (p.ist < 1 || p.ist > nst)
            refused_value(path, line, "station " + std::to_string(p.ist) + " is not in the station list (" +
                                          std::to_string(nst) + " stations)");
        e.picks.push_back(p);
    }
    return true;
}

// A run of whole events of the text, as the layout places them when every
// record holds what it should: the header's fourth value is the pick count.
struct event_piece {
    std::size_t begin = 0, end = 0;  // bytes of the text
    long first_line = 1;             // line of begin
    std::size_t first_event = 0;     // events before it
    std::size_t events = 0;
    std::vector<ray_event> read;
    bool ok = false;  // read as the layout places them, to its end
};

// Where the next line of text begins after pos (text.size() at the end).
std::size_t next_line(std::string_view text, std::size_t pos) {
    const std::size_t nl = text.find('\n', pos);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

// The pick count of a header line when the line is the four values of a
// header with a plain whole number last; -1 otherwise.
long plain_pick_count(std::string_view line) {
    std::size_t tokens = 0, at = 0;
    std::string_view last;
    while (at < line.size()) {
        while (at < line.size() && is_separator(line[at])) ++at;
        if (at == line.size()) break;
        const std::size_t from = at;
        while (at < line.size() && !is_separator(line[at])) ++at;
        last = line.substr(from, at - from);
        ++tokens;
    }
    if (tokens != 4 || last.empty() || last.size() > 9) return -1;
    long n = 0;
    for (char c : last) {
        if (c < '0' || c > '9') return -1;
        n = 10 * n + (c - '0');
    }
    return n;
}

// Cuts the text into pieces of whole events from its start, as far as the
// layout holds plainly; returns the byte where that stops.
std::size_t cut_event_pieces(std::string_view text, bool true_lines, std::vector<event_piece>& pieces) {
    std::size_t pos = 0, events = 0;
    long line = 1;
    event_piece cur;
    auto close = [&] {
        if (cur.events > 0) pieces.push_back(std::move(cur));
        cur = event_piece{};
        cur.begin = pos, cur.first_line = line, cur.first_event = events;
    };
    close();
    while (pos < text.size()) {
        std::size_t at = pos;
        long at_line = line;
        if (true_lines) at = next_line(text, at), ++at_line;
        if (at >= text.size()) break;
        const std::size_t header_end = next_line(text, at);
        std::string_view header = text.substr(at, header_end - at);
        if (!header.empty() && header.back() == '\n') header.remove_suffix(1);
        const long n = plain_pick_count(header);
        if (n < 0) break;
        at = header_end, ++at_line;
        bool whole = true;
        for (long k = 0; k <= n; ++k) {  // the date line and the pick lines
            if (at >= text.size()) {
                whole = false;
                break;
            }
            at = next_line(text, at), ++at_line;
        }
        if (!whole) break;
        pos = at, line = at_line;
        ++events, ++cur.events;
        cur.end = pos;
        if (cur.events == events_per_piece) close();
    }
    close();
    return pos;
}

}  // namespace

std::vector<ray_event> read_event_rays(const std::string& path, int nst, bool must_exist, bool true_lines,
                                        bool strict_dates) {
    // The text is read at once into a buffer of the file's size, of huge
    // pages where the system has them: a fresh buffer of small pages costs
    // more in page faults than the reading.
    byte_buffer bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            if (must_exist) stop_program(" file " + path + " does not exist");
            return {};
        }
        long size = 0;
        if (std::fseek(f, 0, SEEK_END) == 0 && (size = std::ftell(f)) > 0) {
            std::rewind(f);
            bytes.resize(static_cast<std::size_t>(size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        }
        unsigned char more[1 << 16];
        std::size_t n = 0;
        while ((n = std::fread(more, 1, sizeof more, f)) > 0) bytes.insert(bytes.end(), more, more + n);
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) read_error(path, 0, "the file cannot be read");
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The events are read on all cores, a piece of whole events each, where
    // the layout is plain (one record per header, date and pick); from the
    // first piece that does not read as its records say, the reading goes
    // on in one thread, which gives the same events and the same faults as
    // reading the whole file so.
    std::vector<event_piece> pieces;
    std::size_t rest = text.find('\r') == std::string_view::npos ? cut_event_pieces(text, true_lines, pieces) : 0;
    parallel_for(pieces.size(), [&](std::size_t i) {
        event_piece& pc = pieces[i];
        try {
            text_file f = text_file::from_text(path, text.substr(pc.begin, pc.end - pc.begin));
            pc.read.resize(pc.events);
            for (std::size_t k = 0; k < pc.events; ++k)
                if (!read_one_event(f, path, nst, true_lines, strict_dates, pc.first_event + k, pc.first_line - 1,
                                    pc.read[k]))
                    return;
            pc.ok = f.at_end();
        } catch (...) {
            pc.ok = false;
        }
    });
    std::vector<ray_event> out;
    for (event_piece& pc : pieces) {
        if (!pc.ok) {
            rest = pc.begin;
            break;
        }
        for (ray_event& e : pc.read) out.push_back(std::move(e));
    }
    if (text.find_first_not_of(" \t,\n", rest) == std::string_view::npos) return out;
    text_file f = text_file::from_text(path, text);
    f.seek_record(static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(rest), '\n')));
    while (!f.only_blank_left()) {
        ray_event e;
        if (!read_one_event(f, path, nst, true_lines, strict_dates, out.size(), 0, e)) break;
        out.push_back(std::move(e));
    }
    return out;
}

void append_event_header(std::string& out, float x, float y, float depth, int npicks, const event_date& date) {
    out += free_line(x, y, depth, npicks);
    out += '\n';
    out += format_date_line(date);
    out += '\n';
}

void append_ray_pick(std::string& out, int ips, int ist, float tobs, float tref) {
    out += free_line(ips, ist, tobs, tref);
    out += '\n';
}

void append_true_position(std::string& out, float x, float y, float z) {
    out += free_line(x, y, z);
    out += '\n';
}

std::string ray_counts_text(const ray_counts& n) { return free_line(n.p, n.s) + "\n"; }

ray_counts read_ray_counts(const std::string& path) {
    text_file f = text_file::open_required(path);
    ray_counts n;
    f.read(n.p, n.s);
    if (n.p < 0 || n.s < 0) f.fail_at(1, "a negative ray count");
    return n;
}

void check_pick_stations(const std::vector<ray_event>& events, size_t nstations, const std::string& rays_path) {
    for (const ray_event& e : events)
        for (const ray_pick& p : e.picks)
            if (p.ist < 1 || static_cast<size_t>(p.ist) > nstations)
                refused_value(rays_path, e.line,
                              "station " + std::to_string(p.ist) + " of a pick of this event is outside 1 .. " +
                                  std::to_string(nstations) + " (the stations of data/stat_xy.dat)");
}

std::vector<path_ends> pick_path_ends(const std::vector<ray_event>& events, const std::vector<station>& stations,
                                      int key_flat1, const std::string& rays_path) {
    check_pick_stations(events, stations.size(), rays_path);
    std::vector<path_ends> ends;
    for (const ray_event& e : events) {
        const ray_node source{e.x, e.y, flat_sph(key_flat1, e.x, e.y, e.depth)};
        for (const ray_pick& p : e.picks) {
            const station& s = stations[static_cast<size_t>(p.ist - 1)];
            ends.push_back({source, {s.fi, s.tet, flat_sph(key_flat1, s.fi, s.tet, s.z)}, e.line, p.ist});
        }
    }
    return ends;
}

void require_own_ray_paths(const run_context& rc, const std::vector<ray_event>& events) {
    const std::string rays_path = rays_file(rc.ar, rc.md, rc.it);
    const std::vector<station> stations = read_station_list(stat_xy_file(rc.ar, rc.md));
    const std::vector<path_ends> ends = pick_path_ends(events, stations, general.key_flat1, rays_path);
    const std::string paths_path = ray_paths_file(rc.it);
    const std::string why = ray_paths_mismatch(paths_path, ends, rays_path);
    if (!why.empty())
        refuse_foreign_scratch(paths_path, data_set_name(rc), why,
                               chain_stage("refine_sources_3d", "the relocation", rc.it));
}
