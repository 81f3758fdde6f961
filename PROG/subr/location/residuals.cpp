/*
 * Turns residual events into free-format text and back, the header's pick count marking where the
 * next event begins.
 */
#include "location/residuals.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

// npicks must equal the append_residual calls that follow, or read_residuals misreads the next
// header.
void append_residual_header(std::string& out, float x, float y, float depth, int npicks) {
    out += free_line(x, y, depth, npicks) + "\n";
}

void append_residual(std::string& out, int ips, int ist, float res) { out += free_line(ips, ist, res) + "\n"; }

std::vector<residual_event> read_residuals(const std::string& path) {
    text_file f = text_file::open_required(path);
    std::vector<residual_event> evs;
    while (!f.only_blank_left()) {
        residual_event e;
        int n = 0;
        // Taken before the read advances, so the error points at the header.
        const long line = f.line();
        f.read(e.x, e.y, e.depth, n);
        if (n < 0) f.fail_at(line, "a negative pick count");
        for (int k = 0; k < n; ++k) {
            residual_pick p;
            f.read(p.ips, p.ist, p.res);
            e.picks.push_back(p);
        }
        // An event with n = 0 is kept, its picks empty.
        evs.push_back(std::move(e));
    }
    return evs;
}
