/*
 * Turns the ray coverage, node levels, parameter table, line index and links of one grid into text
 * files and back. Each write function passes the string of its _text partner to write_text_file.
 * Readers move a text_file cursor forward record by record and end in a read error or stop_program
 * when counts or values do not fit. Positions, levels and parameter numbers are 1-based in the
 * files while the vectors are 0-based, and 0 marks a fixed node or a line without nodes. Checks
 * that need two tables, check_line_index and check_node_levels, work on data already read.
 */
#include "inversion/node_grid_files.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

// The blank goes in front of the value, so the first item of a record needs no special case and
// the record does not end in a blank. put_real keeps the same rule.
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
    // An empty request does no read, so the cursor stays where it was.
    if (n == 0) return;
    std::vector<value_ref> dest;
    dest.reserve(n);
    // Each value_ref points into v itself, so v must already have its full size and may not grow
    // before read_values has filled it.
    for (size_t i = 0; i < n; ++i) dest.emplace_back(v[first + i]);
    f.read_values(dest);
}

}  // namespace

// ---- Coverage file -------------------------------------------------------

ray_coverage::ray_coverage(int nx, int ny, int nz)
    : nxpl(nx),
      nypl(ny),
      nzpl(nz),
      km(static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz), 0.0f) {}

// km already lies in file order, so record iy is the slice of per_level values from iy * per_level
// on. With nxpl = 3 and nzpl = 2 the second record takes km[6] to km[11].
std::string coverage_file_text(const ray_coverage& c) {
    std::string out;
    const size_t per_level = static_cast<size_t>(c.nxpl) * static_cast<size_t>(c.nzpl);
    // Eight characters per value is an estimate that saves regrowth; longer numbers just make the
    // string grow.
    out.reserve(c.km.size() * 8 + static_cast<size_t>(c.nypl));
    for (int iy = 0; iy < c.nypl; ++iy) {
        for (size_t k = 0; k < per_level; ++k) put_real(out, c.km[static_cast<size_t>(iy) * per_level + k]);
        out += '\n';
    }
    return out;
}

void write_coverage_file(const std::string& path, const ray_coverage& c) {
    write_text_file(path, coverage_file_text(c));
}

namespace {

// Values of one record: items between separators.
size_t count_items(const std::string& rec) {
    // An item is counted where a non-separator follows a separator or the start of the record, so
    // " 0.5  12 3" gives 3 and a blank record gives 0.
    size_t n = 0;
    bool in_item = false;
    for (char ch : rec) {
        const bool sep = is_separator(ch);
        if (!sep && !in_item) ++n;
        in_item = !sep;
    }
    return n;
}

// Refuses a coverage file laid out for another grid box: it holds enough
// values, but not nypl records of per_level values each (a file of another
// orientation's or area's grid read with these parameters).  A file with
// too few values is left to the read, whose error names the line.
void check_coverage_layout(const text_file& f, size_t per_level, int nypl, const scratch_origin& origin) {
    // levels counts the records that hold values, and odd_level is the 1-based number of the first
    // one of the wrong size, 0 meaning none. Take nx*nz = 6 and ny = 4, which is 24 values: six
    // records of 4 reach that total but are refused at level 1, and five records of 6 are refused
    // for holding 5 levels.
    size_t total = 0, levels = 0, odd_level = 0, odd_count = 0;
    for (size_t i = 0; i < f.nrecords(); ++i) {
        const size_t n = count_items(f.record(i));
        if (n == 0) continue;
        ++levels;
        total += n;
        if (n != per_level && odd_level == 0) odd_level = levels, odd_count = n;
    }
    if (total < per_level * static_cast<size_t>(nypl)) return;
    if (levels == static_cast<size_t>(nypl) && odd_level == 0) return;
    const std::string why =
        odd_level != 0 ? list_line("level", static_cast<long long>(odd_level), " holds", static_cast<long long>(odd_count),
                                   " values, the grid box nx*nz=", static_cast<long long>(per_level))
                       : list_line("it holds", static_cast<long long>(levels), " levels, the grid box ny=", nypl);
    if (!origin.data_set.empty()) refuse_foreign_scratch(f.path(), origin, why.substr(1));
    if (odd_level != 0) stop_program(" coverage file " + f.path() + ":" + why);
    // Cutting three characters removes the blank and "it" from the reason, so that the path
    // becomes the subject of "holds".
    stop_program(" coverage file " + f.path() + why.substr(3));
}

}  // namespace

ray_coverage read_coverage_file(const std::string& path, int nxpl, int nypl, int nzpl, const scratch_origin& origin) {
    text_file f = text_file::open_required(path);
    ray_coverage c(nxpl, nypl, nzpl);
    const size_t per_level = static_cast<size_t>(nxpl) * static_cast<size_t>(nzpl);
    // The check looks at the records through a const reference and leaves the cursor at the start
    // for the reads below. With nxpl or nzpl 0 there is nothing to compare or read, and the result
    // has no values.
    if (per_level > 0) check_coverage_layout(f, per_level, nypl, origin);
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

std::string node_file_text(const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) {
        // The count comes first because read_node_file learns from it how many node records
        // follow. A level without nodes is just a header with count 0.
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
    return out;
}

void write_node_file(const std::string& path, const std::vector<grid_level>& levels) {
    write_text_file(path, node_file_text(levels));
}

std::vector<grid_level> read_node_file(const std::string& path, int nlev, bool must_exist, bool levels_may_end,
                                       bool refuse_more) {
    text_file f = open_input(path, must_exist);
    // A negative nlev becomes 0 here; cast to size_t it would ask for a huge vector.
    std::vector<grid_level> levels(static_cast<size_t>(nlev > 0 ? nlev : 0));
    for (grid_level& l : levels) {
        int cnt = 0;
        float y = 0.0f;
        if (levels_may_end) {
            // A false result can mean the end of the file or a header that does not read, and
            // only_blank_left tells them apart. At a plain end the remaining levels keep y = 0 and
            // no nodes.
            if (!f.read_optional(cnt, y)) {
                if (f.only_blank_left()) break;
                f.read(cnt, y);  // a damaged header: its read error
            }
        } else {
            f.read(cnt, y);
        }
        // The cursor is past the header by now, so line() - 1 names the record that holds the
        // count. The other readers use the same offset in their messages.
        if (cnt < 0) f.fail_at(f.line() - 1, "a node count of at least 0 was expected");
        l.y = y;
        // The nodes grow as their records are read: the count alone never
        // sizes an allocation.
        for (int i = 0; i < cnt; ++i) {
            grid_node n;
            f.read(n.x, n.z, n.npop);
            l.nodes.push_back(n);
        }
    }
    // After an early break nothing but blank records is left, so this can refuse a file only when
    // all nlev levels were read.
    if (refuse_more && !f.only_blank_left())
        stop_program(list_line(" node file " + path + " holds more than", static_cast<long long>(levels.size()),
                               " levels: line", f.line(), " begins level", static_cast<long long>(levels.size() + 1)));
    return levels;
}

std::string level_file_text(const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) {
        put_int(out, static_cast<long long>(l.nodes.size()));
        put_real(out, l.y);
        out += '\n';
    }
    return out;
}

void write_level_file(const std::string& path, const std::vector<grid_level>& levels) {
    write_text_file(path, level_file_text(levels));
}

std::vector<level_info> read_level_file(const std::string& path, bool must_exist) {
    text_file f = open_input(path, must_exist);
    std::vector<level_info> out;
    level_info r;
    while (f.read_optional(r.count, r.y)) out.push_back(r);
    if (!f.only_blank_left()) f.read(r.count, r.y);  // a damaged record: its read error
    return out;
}

std::string node_count_file_text(const std::vector<grid_level>& levels) {
    std::string out;
    // Empty levels are written as 0, so the nth number belongs to level n.
    for (const grid_level& l : levels) put_int(out, static_cast<long long>(l.nodes.size()));
    out += '\n';
    return out;
}

void write_node_count_file(const std::string& path, const std::vector<grid_level>& levels) {
    write_text_file(path, node_count_file_text(levels));
}

std::string parameter_file_text(const std::vector<grid_level>& levels) {
    std::string out;
    for (const grid_level& l : levels) {
        // Record numbers are therefore not level numbers: with nodes on levels 1 and 3 alone,
        // level 3 is record 2. Fixed nodes do appear, as 0.
        if (l.nodes.empty()) continue;
        for (const grid_node& n : l.nodes) put_int(out, n.npop);
        out += '\n';
    }
    return out;
}

void write_parameter_file(const std::string& path, const std::vector<grid_level>& levels) {
    write_text_file(path, parameter_file_text(levels));
}

// npop is tested against 0 but its value is not used, so slot k-1 belongs to parameter k because
// number_nodes counts in this same order. Nodes numbered 0 1 0 on level 1 and 2 3 on level 2 give
// pos 2 1 2 and level 1 2 2.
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

std::string parameter_table_text(const parameter_table& t) {
    std::string out;
    put_int(out, t.npop());
    out += '\n';
    for (int p : t.pos) put_int(out, p);
    for (int l : t.level) put_int(out, l);
    out += '\n';
    return out;
}

void write_parameter_table(const std::string& path, const parameter_table& t) {
    write_text_file(path, parameter_table_text(t));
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
    // Without parameters record 2 is empty, and the table is complete without reading it.
    if (n == 0) return t;
    const size_t total = 2 * static_cast<size_t>(n);
    // This bounds the allocation below by what the file can still hold. The doubling is done in
    // size_t because twice a large n can overflow an int.
    if (total > f.most_values_left())
        f.fail_at(f.line() - 1, std::to_string(n) + " parameters announced, more than the rest of the file holds");
    std::vector<int> both(total);
    read_ints(f, both, 0, total);
    t.pos.resize(static_cast<size_t>(n));
    t.level.resize(static_cast<size_t>(n));
    // One loop covers positions and levels alike. No upper limit is applied, as that would need
    // the node grid.
    for (size_t k = 0; k < both.size(); ++k)
        if (both[k] < 1) f.fail_at(f.line() - 1, "positions and levels of at least 1 were expected");
    for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
        // both holds n positions and then n levels: for n = 3, parameter 2 takes its position from
        // both[1] and its level from both[4].
        t.pos[k] = both[k];
        t.level[k] = both[static_cast<size_t>(n) + k];
    }
    return t;
}

// All pairs start as 0 0, the mark of a line without nodes, so code that fills the index needs to
// touch just the lines that have some. The casts make the product a size_t calculation.
line_index::line_index(int nx, int ny)
    : nxpl(nx), nypl(ny), pairs(2 * static_cast<size_t>(nx) * static_cast<size_t>(ny), 0) {}

std::string line_index_file_text(const line_index& t) {
    std::string out;
    put_int(out, t.nxpl);
    put_int(out, t.nypl);
    out += '\n';
    const size_t per_level = 2 * static_cast<size_t>(t.nxpl);
    for (int iy = 0; iy < t.nypl; ++iy) {
        for (size_t k = 0; k < per_level; ++k) put_int(out, t.pairs[static_cast<size_t>(iy) * per_level + k]);
        out += '\n';
    }
    return out;
}

void write_line_index_file(const std::string& path, const line_index& t) {
    write_text_file(path, line_index_file_text(t));
}

line_index read_line_index_file(const std::string& path) {
    text_file f = text_file::open_required(path);
    int nx = 0, ny = 0;
    f.read(nx, ny);
    if (nx < 0 || ny < 0) f.fail_at(f.line() - 1, "line and level counts of at least 0 were expected");
    // The pairs are allocated only after the file is known to have room for two values per line
    // and level; 40 lines on 25 levels need 2000.
    if (2 * static_cast<size_t>(nx) * static_cast<size_t>(ny) > f.most_values_left())
        f.fail_at(f.line() - 1, "a line index of " + std::to_string(nx) + " x " + std::to_string(ny) +
                                    " lines announced, more than the rest of the file holds");
    line_index t(nx, ny);
    const size_t per_level = 2 * static_cast<size_t>(nx);
    for (int iy = 1; iy <= ny; ++iy) {
        read_ints(f, t.pairs, static_cast<size_t>(iy - 1) * per_level, per_level);
        for (int ix = 1; ix <= nx; ++ix) {
            // The pair 3 3 is a line with one node and passes, while 0 3 and 4 2 are refused.
            // Whether last fits its level is left to check_line_index, which has the nodes.
            const int a = t.first(ix, iy), b = t.last(ix, iy);
            const bool none = a == 0 && b == 0;
            if (!none && !(a >= 1 && b >= a))
                f.fail_at(f.line() - 1,
                          "pairs of positions 0 0, or first at least 1 and not after last, were expected");
        }
    }
    return t;
}

void check_line_index(const line_index& t, const std::vector<grid_level>& levels, const std::string& path) {
    // The level count is compared first because the loop below indexes levels by iy.
    if (static_cast<size_t>(t.nypl) != levels.size())
        stop_program(list_line(" line index file " + path + " has", t.nypl, " levels, the node grid",
                               static_cast<long long>(levels.size())));
    for (int iy = 1; iy <= t.nypl; ++iy) {
        // Testing last is enough for an index from read_line_index_file, where first is never
        // after last. A pair 0 0 passes on any level.
        const long long n = static_cast<long long>(levels[static_cast<size_t>(iy - 1)].nodes.size());
        for (int ix = 1; ix <= t.nxpl; ++ix)
            if (t.last(ix, iy) > n)
                stop_program(list_line(" line index file " + path + ": line", ix, " of level", iy, " ends at node",
                                       t.last(ix, iy), " of", n));
    }
}

// ---- Link files ----------------------------------------------------------

std::string link_file_text(const std::vector<node_link>& links) {
    std::string out;
    put_int(out, static_cast<long long>(links.size()));
    out += '\n';
    for (const node_link& l : links) {
        put_int(out, l.a);
        put_int(out, l.b);
        out += '\n';
    }
    return out;
}

void write_link_file(const std::string& path, const std::vector<node_link>& links) {
    write_text_file(path, link_file_text(links));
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
    // The links grow as they are read: the count alone never sizes an
    // allocation.
    std::vector<node_link> links;
    for (int k = 0; k < n; ++k) {
        node_link l;
        f.read(l.a, l.b);
        links.push_back(l);
        // Checking each link as it arrives lets the message name its record. With npop = 50 the
        // link 50 51 stops the program, and so does a link to 0, the number of a fixed node.
        if (l.a < 1 || l.a > npop || l.b < 1 || l.b > npop)
            stop_program(list_line(" link file " + path + " line", f.line() - 1, ": parameter numbers", l.a, l.b,
                                   " outside 1 ..", npop));
    }
    return links;
}

void check_node_levels(const std::string& gr_path, const std::vector<grid_level>& gr, const std::string& lev_path,
                       const std::vector<level_info>& lev, int nlev) {
    auto refuse = [&](const std::string& what) { refused_value(gr_path, 0, what); };
    for (int n = 0; n < nlev; ++n) {
        const grid_level& l = gr[static_cast<size_t>(n)];
        const level_info& li = lev[static_cast<size_t>(n)];
        if (static_cast<int>(l.nodes.size()) != li.count)
            refuse(list_line("level", n + 1, " holds", static_cast<int>(l.nodes.size()), " nodes where " + lev_path + " gives",
                             li.count)
                       .substr(1));
        // Exact comparison works because both files get y from put_real, whose text reads back to
        // the same float. The negated form also refuses a NaN.
        if (!(l.y == li.y))
            refuse(list_line("level", n + 1, " lies at y'=", l.y, " where " + lev_path + " gives", li.y).substr(1));
    }
    // This extra level has no nodes when the node file ended after nlev levels, since
    // read_node_file leaves unread levels empty. A surplus header with count 0 passes as well.
    if (!gr[static_cast<size_t>(nlev)].nodes.empty())
        refuse(list_line("the node file holds more levels than the", nlev, " of " + lev_path).substr(1));
}
