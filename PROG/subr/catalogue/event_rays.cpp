#include "catalogue/event_rays.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

std::vector<ray_event> read_event_rays(const std::string& path, int nst, bool must_exist) {
    text_file f = must_exist ? text_file::open_required(path) : text_file::load(path);
    std::vector<ray_event> out;
    while (!f.only_blank_left()) {
        ray_event e;
        int n = 0;
        e.line = f.line();
        f.read(e.x, e.y, e.depth, n);
        if (n < 0) f.fail_at(e.line, "a negative pick count");
        const long date_line = f.line();
        std::string why;
        date_line_read st = read_date_line(f.next_record(), e.date, why);
        if (st == date_line_read::not_a_date_line) f.fail_at(date_line, "a date line was expected: " + why);
        if (st == date_line_read::out_of_range) refused_value(path, date_line, why);
        // The picks grow as their lines are read: the count of the header
        // is not trusted with an allocation.
        for (int k = 0; k < n; ++k) {
            ray_pick p;
            f.read(p.ips, p.ist, p.tobs, p.tref);
            const long line = f.line() - 1;  // the record of the last value
            if (p.ips != 1 && p.ips != 2)
                refused_value(path, line, "phase " + std::to_string(p.ips) + " is not 1 (P) or 2 (S)");
            if (p.ist < 1 || p.ist > nst)
                refused_value(path, line, "station " + std::to_string(p.ist) + " is not in the station list (" +
                                              std::to_string(nst) + " stations)");
            e.picks.push_back(p);
        }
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
