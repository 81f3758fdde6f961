// Cell of a regular axis that holds a coordinate: the direct index (u − o)/d,
// corrected with the same products (u − b_k)·(u − b_(k+1)) as a forward scan
// of the cells, so that a point on an inner node takes the lower cell, as
// the scan does.  Nodes b_k = o + k·d, k = 0..m, bound the m cells.
#pragma once

namespace grid_cell_detail {
inline float node(float o, float d, int k) { return o + static_cast<float>(k) * d; }
}  // namespace grid_cell_detail

// Cell k (0-based) holding u, or the nearest end cell: a point before the
// first node takes cell 0 and one beyond the last node (rounding can leave a
// computed grid end short of it) takes cell m − 1.
inline int cell_of(float u, float o, float d, int m) {
    using grid_cell_detail::node;
    float g = (u - o) / d;
    int c = 0;
    if (g > 0.0f) c = g >= static_cast<float>(m - 1) ? m - 1 : static_cast<int>(g);
    while (c > 0 && u < node(o, d, c)) --c;
    while (c < m - 1 && u > node(o, d, c + 1)) ++c;
    while (c > 0 && (u - node(o, d, c - 1)) * (u - node(o, d, c)) <= 0.0f) --c;
    return c;
}

// The first cell k (0-based) whose ends give (u − b_k)·(u − b_(k+1)) ≤ 0;
// −1 when none does (u outside the axis, or not a number).
inline int cell_holding(float u, float o, float d, int m) {
    using grid_cell_detail::node;
    if (!(u == u)) return -1;
    const int c = cell_of(u, o, d, m);
    if (!((u - node(o, d, c)) * (u - node(o, d, c + 1)) <= 0.0f)) return -1;
    return c;
}

// The same rule for an axis whose ends are given by a function end(k),
// k = 0..m, increasing (for example the bands o + (k + 1/2)·d that are
// centred on the nodes of another axis): the first cell k (0-based) with
// (u − end(k))·(u − end(k+1)) ≤ 0, −1 when none.  g is the cell that a
// direct index suggests ((u − end(0))/d); the neighbours are checked with the
// same products, so the result is that of a forward scan.
template <class End>
inline int cell_holding_ends(float u, float g, int m, End end) {
    if (!(u == u) || m < 1) return -1;
    int c = 0;
    if (g > 0.0f) c = g >= static_cast<float>(m - 1) ? m - 1 : static_cast<int>(g);
    while (c > 0 && u < end(c)) --c;
    while (c < m - 1 && u > end(c + 1)) ++c;
    while (c > 0 && (u - end(c - 1)) * (u - end(c)) <= 0.0f) --c;
    if (!((u - end(c)) * (u - end(c + 1)) <= 0.0f)) return -1;
    return c;
}
