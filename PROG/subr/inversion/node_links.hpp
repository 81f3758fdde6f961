// Links between neighbouring parameter nodes of one phase, which the
// inversion turns into smoothing rows: X links between the nodes of two
// neighbouring vertical lines of a level, Y links between the nodes of one
// line on two neighbouring levels, Z links between consecutive nodes of a
// line.  X and Y links pair two runs of nodes at different depths by a
// zipper that walks down both runs and always links the two current nodes.
#pragma once

#include <vector>

#include "inversion/node_grid_files.hpp"

// Zipper between runs A and B (top to bottom): depths za, zb and parameter
// numbers pa, pb of equal lengths per run.  Starting from the two top nodes
// it links the current pair, then advances in A when |zA(i) − zB(j+1)| >
// |zB(j) − zA(i+1)|, else in B (B on equal distances), or in the run that
// still has nodes; nA + nB − 1 links, appended to links.
void zip_runs(const float* za, const int* pa, int na, const float* zb, const int* pb, int nb,
              std::vector<node_link>& links);

// X links of every level with nodes, line ix with line ix + 1 when both have
// parameter nodes (kod: the line index of parameter nodes).
void x_links(const std::vector<grid_level>& levels, const line_index& kod, std::vector<node_link>& links);
// Y links of every line, level iy with level iy + 1 when the line has
// parameter nodes on both.
void y_links(const std::vector<grid_level>& levels, const line_index& kod, std::vector<node_link>& links);
// Z links of every line of every level with nodes: consecutive parameter
// nodes.
void z_links(const std::vector<grid_level>& levels, const line_index& kod, std::vector<node_link>& links);

// Refuses (stop with a message naming the file) a line index of parameter
// nodes that does not fit the node grid read with it: another level count,
// a pair beyond its level's nodes, or a pair that takes in a fixed node.
void check_parameter_lines(const line_index& kod, const std::vector<grid_level>& levels, const std::string& path);
