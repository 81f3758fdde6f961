#include "catalogue/event_rays.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

std::vector<ray_event> read_event_rays(const std::string& path, bool must_exist, bool true_lines) {
    text_file f = must_exist ? text_file::open_required(path) : text_file::load(path);
    std::vector<ray_event> out;
    while (!f.only_blank_left()) {
        ray_event e;
        int n = 0;
        if (true_lines) f.read(e.xtrue, e.ytrue, e.ztrue);
        e.line = f.line();
        f.read(e.x, e.y, e.depth, n);
        if (n < 0) f.fail_at(e.line, "a negative pick count");
        std::string date = f.next_record();
        if (!parse_date_line(date, e.date)) f.fail_at(f.line() - 1, "a date line was expected");
        e.picks.resize(static_cast<size_t>(n));
        for (ray_pick& p : e.picks) f.read(p.ips, p.ist, p.tobs, p.tref);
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
