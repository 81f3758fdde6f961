// File layouts of the parameterisation of one grid orientation and phase, each
// with its one writer and its one reader:
//   coverage file     TMP_files/tmp/plotray<ps><gr>.dat  ray length per cell
//   node file         data/gr<ps><gr>.dat               levels and their nodes
//   level file        data/levinfo<ps><gr>.dat          node count and y' per level
//   node count file   data/npar<ps><gr>.dat             node counts of the levels (written only)
//   parameter file    data/pop<ps><gr>.dat              parameter numbers per level (written only)
//   parameter table   data/obr<ps><gr>.dat              position and level of every parameter
//   line index files  data/kall_xy<ps><gr>.dat, kod_xy<ps><gr>.dat
//                                                       first and last node of each vertical line
//   link files        data/link_hor<ps><gr>.dat, link_ver<ps><gr>.dat
//                                                       pairs of neighbouring parameters
// All are text of blank-separated values, every record beginning with a
// blank; reals are written in their shortest form that reads back to the same
// single-precision value, so that a written file reads back exactly.  Files
// are written whole through a temporary name, or handed as text to the
// outputs of a run.  Readers never create files; values that would index
// outside a table are refused with a message naming the file.
#pragma once

#include <string>
#include <vector>

#include "io/scratch_files.hpp"

// ---- Coverage file -------------------------------------------------------

// Ray length (km) of one phase in each cell of the grid box: nypl records,
// record iy holding the nzpl * nxpl values, iz outer and ix inner (x fastest).
struct ray_coverage {
    int nxpl = 0, nypl = 0, nzpl = 0;
    std::vector<float> km;  // ix fastest, then iz, then iy

    ray_coverage() = default;
    ray_coverage(int nx, int ny, int nz);
    // Cell (ix, iy, iz), 1-based as in the files, and its place in km.
    float& at(int ix, int iy, int iz) { return km[index(ix, iy, iz)]; }
    size_t index(int ix, int iy, int iz) const { return cell_index(nxpl, nzpl, ix, iy, iz); }
    static size_t cell_index(int nx, int nz, int ix, int iy, int iz) {
        return static_cast<size_t>(ix - 1) +
               static_cast<size_t>(nx) * (static_cast<size_t>(iz - 1) + static_cast<size_t>(nz) * (iy - 1));
    }
    float at(int ix, int iy, int iz) const { return const_cast<ray_coverage*>(this)->at(ix, iy, iz); }
};

// Each layout's text, for a run that commits its outputs together, and its
// writer of one file.
std::string coverage_file_text(const ray_coverage& c);
void write_coverage_file(const std::string& path, const ray_coverage& c);
// Reads the nypl * nzpl * nxpl values of a grid of the given size; the file
// must exist, and one with fewer values is a read error naming it.  A file
// of another grid box (other than nypl records of nxpl * nzpl values) is
// refused with a message naming the file, the level and both counts; with an
// origin, as a file that does not belong to its data set (the coverage files
// of TMP_files are shared by every data set of the work tree).
ray_coverage read_coverage_file(const std::string& path, int nxpl, int nypl, int nzpl,
                                const scratch_origin& origin = {});

// ---- Node grid -----------------------------------------------------------

// A node of a level: grid-frame x' and depth z (km) and its parameter number
// (1.. for a parameter node, 0 for a fixed node).
struct grid_node {
    float x = 0.0f;
    float z = 0.0f;
    int npop = 0;
};

// A level: the vertical plane at grid-frame y' (km) with its ordered nodes.
struct grid_level {
    float y = 0.0f;
    std::vector<grid_node> nodes;
};

// Node file: per level a header record (node count, y'), then one record per
// node (x', z, parameter number).
std::string node_file_text(const std::vector<grid_level>& levels);
void write_node_file(const std::string& path, const std::vector<grid_level>& levels);
// Reads nlev levels.  must_exist: a missing file stops the program as a
// missing input; otherwise it reads as empty.  levels_may_end: the end of the
// file (or only blank records) where a level header is due ends the reading
// and leaves the remaining levels without nodes (the node-model reader's
// rule); otherwise it is a read error.  The y' of a level comes from its
// header.  A negative node count is a read error.  refuse_more: a file that
// holds more than nlev levels (one of another grid box) is refused with a
// message naming the file and the level count expected.
std::vector<grid_level> read_node_file(const std::string& path, int nlev, bool must_exist, bool levels_may_end,
                                       bool refuse_more = false);

// Level file: one record per level, node count and y'.
struct level_info {
    int count = 0;
    float y = 0.0f;
};
std::string level_file_text(const std::vector<grid_level>& levels);
void write_level_file(const std::string& path, const std::vector<grid_level>& levels);
// Reads the records to the end of the file; a record that cannot be read is a
// read error.  must_exist as for the node file.
std::vector<level_info> read_level_file(const std::string& path, bool must_exist);

// Refuses, as a value of the node file gr_path, a node file whose first
// nlev levels disagree with the level file lev_path (nodes per level, y' of
// each level) or that holds nodes in a level beyond them, as a file of
// another orientation or another run put in place does.  gr is the node
// file read with nlev + 1 levels that may end, lev the level file of at
// least nlev records.
void check_node_levels(const std::string& gr_path, const std::vector<grid_level>& gr, const std::string& lev_path,
                       const std::vector<level_info>& lev, int nlev);

// Node count file: one record with the node counts of the levels.
std::string node_count_file_text(const std::vector<grid_level>& levels);
void write_node_count_file(const std::string& path, const std::vector<grid_level>& levels);
// Parameter file: one record per level with nodes, the parameter numbers of
// its nodes in node order.
std::string parameter_file_text(const std::vector<grid_level>& levels);
void write_parameter_file(const std::string& path, const std::vector<grid_level>& levels);

// Parameter table: for parameter k = 1..npop its position in its level's
// node list and its level (both 1-based).  Record 1 npop, record 2 all
// positions followed by all levels.
struct parameter_table {
    std::vector<int> pos;    // slot k-1: position of parameter k
    std::vector<int> level;  // slot k-1: level of parameter k
    int npop() const { return static_cast<int>(pos.size()); }
};
// The table of the parameter nodes of the levels, in level and node order
// (the numbering rule of the node grid).
parameter_table parameter_table_of(const std::vector<grid_level>& levels);
std::string parameter_table_text(const parameter_table& t);
void write_parameter_table(const std::string& path, const parameter_table& t);
// Only the parameter count of record 1 (the file must exist; a negative count
// is a read error).
int read_parameter_count(const std::string& path);
// The whole table; positions and levels below 1 are a read error.
parameter_table read_parameter_table(const std::string& path);

// Line index file: record 1 nxpl nypl, then per level a record of the nxpl
// pairs (first, last) of positions in the level's node list, 0 0 for a line
// without such nodes.
struct line_index {
    int nxpl = 0, nypl = 0;
    std::vector<int> pairs;  // 2 per line: ix fastest, then iy

    line_index() = default;
    line_index(int nx, int ny);
    int& first(int ix, int iy) { return pairs[slot(ix, iy)]; }
    int& last(int ix, int iy) { return pairs[slot(ix, iy) + 1]; }
    int first(int ix, int iy) const { return pairs[slot(ix, iy)]; }
    int last(int ix, int iy) const { return pairs[slot(ix, iy) + 1]; }

private:
    size_t slot(int ix, int iy) const {
        return 2 * (static_cast<size_t>(ix - 1) + static_cast<size_t>(nxpl) * static_cast<size_t>(iy - 1));
    }
};
std::string line_index_file_text(const line_index& t);
void write_line_index_file(const std::string& path, const line_index& t);
// The file must exist; negative counts or positions, or a pair with only one
// of its positions 0 or with first after last, are a read error.
line_index read_line_index_file(const std::string& path);
// Refuses (stop with a message naming the file) a line index whose level
// count differs from the node grid's, or a pair that points beyond its
// level's node list.
void check_line_index(const line_index& t, const std::vector<grid_level>& levels, const std::string& path);

// ---- Link files ----------------------------------------------------------

// A link: two parameter numbers of one phase.
struct node_link {
    int a = 0, b = 0;
    bool operator==(const node_link& o) const { return a == o.a && b == o.b; }
};

// Record 1 the number of links, then one record per link.
std::string link_file_text(const std::vector<node_link>& links);
void write_link_file(const std::string& path, const std::vector<node_link>& links);
// Only the link count of record 1 (the file must exist).
int read_link_count(const std::string& path);
// All links; a parameter number outside 1..npop is refused with a message
// naming the file and the record.
std::vector<node_link> read_link_file(const std::string& path, int npop);
