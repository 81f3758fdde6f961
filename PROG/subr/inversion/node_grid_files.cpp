#include "inversion/node_grid_files.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

void put_int(std::string& out, long long v) {
    out += ' ';
    out += std::to_string(v);
}

void put_real(std::string& out, float v) {
    out += ' ';
    out += free_real(v);
}

text_file open_input(const std::string& path, bool must_exist) {
    return must_exist ? text_file::open_required(path) : text_file::load(path);
}

// Reads n integers into v (one read, continued over records as needed).
void read_ints(text_file& f, std::vector<int>& v, size_t first, size_t n) {
    if (n == 0) return;
    std::vector<value_ref> dest;
    dest.reserve(n);
    for (size_t i = 0; i < n; ++i) dest.emplace_back(v[first + i]);
    f.read_values(dest);
}

}  // namespace

// ---- Coverage file -------------------------------------------------------

ray_coverage::ray_coverage(int nx, int ny, int nz)
    : nxpl(nx), nypl(ny), nzpl(nz),
      km(static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz), 0.0f) {}

void write_coverage_file(const std::string& path, const ray_coverage& c) {
    std::string out;
    const size_t per_level = static_cast<size_t>(c.nxpl) * static_cast<size_t>(c.nzpl);
    out.reserve(c.km.size() * 8 + static_cast<size_t>(c.nypl));
    for (int iy = 0; iy < c.nypl; ++iy) {
        for (size_t k = 0; k < per_level; ++k) put_real(out, c.km[static_cast<size_t>(iy) * per_level + k]);
        out += '\n';
    }
    write_text_file(path, out);
}

ray_coverage read_coverage_file(const std::string& path, int nxpl, int nypl, int nzpl) {
    text_file f = text_file::open_required(path);
    ray_coverage c(nxpl, nypl, nzpl);
    const size_t per_level = static_cast<size_t>(nxpl) * static_cast<size_t>(nzpl);
    std::vector<value_ref> dest;
    dest.reserve(per_level);
    for (int iy = 0; iy < nypl; ++iy) {
        if (per_level == 0) break;
        dest.clear();
        for (size_t k = 0; k < per_level; ++k) dest.emplace_back(c.km[static_cast<size_t>(iy) * per_level + k]);
        f.read_values(dest);
    }
    return c;
}

// ---- Node grid -----------------------------------------------------------

void write_node_file(const std::string& path, const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) {
        put_int(out, static_cast<long long>(l.nodes.size()));
        put_real(out, l.y);
        out += '\n';
        for (const grid_node& n : l.nodes) {
            put_real(out, n.x);
            put_real(out, n.z);
            put_int(out, n.npop);
            out += '\n';
        }
    }
    write_text_file(path, out);
}

std::vector<grid_level> read_node_file(const std::string& path, int nlev, bool must_exist, bool levels_may_end) {
    text_file f = open_input(path, must_exist);
    std::vector<grid_level> levels(static_cast<size_t>(nlev > 0 ? nlev : 0));
    for (grid_level& l : levels) {
        int cnt = 0;
        float y = 0.0f;
        if (levels_may_end) {
            if (!f.read_optional(cnt, y)) {
                if (f.only_blank_left()) break;
                f.read(cnt, y);  // a damaged header: its read error
            }
        } else {
            f.read(cnt, y);
        }
        if (cnt < 0) f.fail_at(f.line() - 1, "a node count of at least 0 was expected");
        l.y = y;
        l.nodes.resize(static_cast<size_t>(cnt));
        for (grid_node& n : l.nodes) f.read(n.x, n.z, n.npop);
    }
    return levels;
}

void write_level_file(const std::string& path, const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) {
        put_int(out, static_cast<long long>(l.nodes.size()));
        put_real(out, l.y);
        out += '\n';
    }
    write_text_file(path, out);
}

std::vector<level_info> read_level_file(const std::string& path, bool must_exist) {
    text_file f = open_input(path, must_exist);
    std::vector<level_info> out;
    level_info r;
    while (f.read_optional(r.count, r.y)) out.push_back(r);
    if (!f.only_blank_left()) f.read(r.count, r.y);  // a damaged record: its read error
    return out;
}

void write_node_count_file(const std::string& path, const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) put_int(out, static_cast<long long>(l.nodes.size()));
    out += '\n';
    write_text_file(path, out);
}

void write_parameter_file(const std::string& path, const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) {
        if (l.nodes.empty()) continue;
        for (const grid_node& n : l.nodes) put_int(out, n.npop);
        out += '\n';
    }
    write_text_file(path, out);
}

parameter_table parameter_table_of(const std::vector<grid_level>& levels) {
    parameter_table t;
    for (size_t iy = 0; iy < levels.size(); ++iy)
        for (size_t k = 0; k < levels[iy].nodes.size(); ++k)
            if (levels[iy].nodes[k].npop != 0) {
                t.pos.push_back(static_cast<int>(k + 1));
                t.level.push_back(static_cast<int>(iy + 1));
            }
    return t;
}

void write_parameter_table(const std::string& path, const parameter_table& t) {
    std::string out;
    put_int(out, t.npop());
    out += '\n';
    for (int p : t.pos) put_int(out, p);
    for (int l : t.level) put_int(out, l);
    out += '\n';
    write_text_file(path, out);
}

int read_parameter_count(const std::string& path) {
    text_file f = text_file::open_required(path);
    int n = 0;
    f.read(n);
    if (n < 0) f.fail_at(f.line() - 1, "a parameter count of at least 0 was expected");
    return n;
}

parameter_table read_parameter_table(const std::string& path) {
    text_file f = text_file::open_required(path);
    int n = 0;
    f.read(n);
    if (n < 0) f.fail_at(f.line() - 1, "a parameter count of at least 0 was expected");
    parameter_table t;
    t.pos.resize(static_cast<size_t>(n));
    t.level.resize(static_cast<size_t>(n));
    if (n == 0) return t;
    std::vector<int> both(2 * static_cast<size_t>(n));
    read_ints(f, both, 0, both.size());
    for (size_t k = 0; k < both.size(); ++k)
        if (both[k] < 1) f.fail_at(f.line() - 1, "positions and levels of at least 1 were expected");
    for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
        t.pos[k] = both[k];
        t.level[k] = both[static_cast<size_t>(n) + k];
    }
    return t;
}

line_index::line_index(int nx, int ny)
    : nxpl(nx), nypl(ny), pairs(2 * static_cast<size_t>(nx) * static_cast<size_t>(ny), 0) {}

void write_line_index_file(const std::string& path, const line_index& t) {
    std::string out;
    put_int(out, t.nxpl);
    put_int(out, t.nypl);
    out += '\n';
    const size_t per_level = 2 * static_cast<size_t>(t.nxpl);
    for (int iy = 0; iy < t.nypl; ++iy) {
        for (size_t k = 0; k < per_level; ++k) put_int(out, t.pairs[static_cast<size_t>(iy) * per_level + k]);
        out += '\n';
    }
    write_text_file(path, out);
}

line_index read_line_index_file(const std::string& path) {
    text_file f = text_file::open_required(path);
    int nx = 0, ny = 0;
    f.read(nx, ny);
    if (nx < 0 || ny < 0) f.fail_at(f.line() - 1, "line and level counts of at least 0 were expected");
    line_index t(nx, ny);
    const size_t per_level = 2 * static_cast<size_t>(nx);
    for (int iy = 1; iy <= ny; ++iy) {
        read_ints(f, t.pairs, static_cast<size_t>(iy - 1) * per_level, per_level);
        for (int ix = 1; ix <= nx; ++ix) {
            const int a = t.first(ix, iy), b = t.last(ix, iy);
            const bool none = a == 0 && b == 0;
            if (!none && !(a >= 1 && b >= a))
                f.fail_at(f.line() - 1, "pairs of positions 0 0, or first at least 1 and not after last, were expected");
        }
    }
    return t;
}

void check_line_index(const line_index& t, const std::vector<grid_level>& levels, const std::string& path) {
    if (static_cast<size_t>(t.nypl) != levels.size())
        stop_program(list_line(" line index file " + path + " has", t.nypl, " levels, the node grid",
                               static_cast<long long>(levels.size())));
    for (int iy = 1; iy <= t.nypl; ++iy) {
        const long long n = static_cast<long long>(levels[static_cast<size_t>(iy - 1)].nodes.size());
        for (int ix = 1; ix <= t.nxpl; ++ix)
            if (t.last(ix, iy) > n)
                stop_program(list_line(" line index file " + path + ": line", ix, " of level", iy, " ends at node",
                                       t.last(ix, iy), " of", n));
    }
}

// ---- Link files ----------------------------------------------------------

void write_link_file(const std::string& path, const std::vector<node_link>& links) {
    std::string out;
    put_int(out, static_cast<long long>(links.size()));
    out += '\n';
    for (const node_link& l : links) {
        put_int(out, l.a);
        put_int(out, l.b);
        out += '\n';
    }
    write_text_file(path, out);
}

int read_link_count(const std::string& path) {
    text_file f = text_file::open_required(path);
    int n = 0;
    f.read(n);
    if (n < 0) f.fail_at(f.line() - 1, "a link count of at least 0 was expected");
    return n;
}

std::vector<node_link> read_link_file(const std::string& path, int npop) {
    text_file f = text_file::open_required(path);
    int n = 0;
    f.read(n);
    if (n < 0) f.fail_at(f.line() - 1, "a link count of at least 0 was expected");
    std::vector<node_link> links(static_cast<size_t>(n));
    for (node_link& l : links) {
        f.read(l.a, l.b);
        if (l.a < 1 || l.a > npop || l.b < 1 || l.b > npop)
            stop_program(list_line(" link file " + path + " line", f.line() - 1, ": parameter numbers", l.a, l.b,
                                   " outside 1 ..", npop));
    }
    return links;
}
