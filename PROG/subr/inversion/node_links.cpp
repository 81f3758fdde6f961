/*
 * Builds the links between neighbouring parameter nodes from the node grid and the line index kod.
 * x_links and y_links copy two neighbouring lines into runs and let zip_runs pair them, while
 * z_links walks the nodes of one line directly. All three append to the caller's vector and use
 * the positions in kod as subscripts without a test, so the index has to fit the grid, which
 * check_parameter_lines establishes.
 */
#include "inversion/node_links.hpp"

#include <cmath>

#include "io/console.hpp"
#include "io/program_end.hpp"

void zip_runs(const float* za, const int* pa, int na, const float* zb, const int* pb, int nb,
              std::vector<node_link>& links) {
    int i = 0, j = 0;
    for (;;) {
        // The pair is linked before any test, so both runs need at least one node. Depths 10 40
        // against 12 20 45 give 10-12, then 10-20 (10 is not above 28), 40-20 (35 is above 20) and
        // 40-45.
        links.push_back({pa[i], pb[j]});
        const bool more_a = i + 1 < na, more_b = j + 1 < nb;
        if (more_a && more_b) {
            if (std::abs(za[i] - zb[j + 1]) > std::abs(zb[j] - za[i + 1])) ++i;
            else ++j;
        } else if (more_a) {
            ++i;
        } else if (more_b) {
            ++j;
        } else {
            break;
        }
    }
}

namespace {

// The parameter nodes of line ix on level iy as a run.
struct run {
    std::vector<float> z;
    std::vector<int> p;
};

bool line_run(const std::vector<grid_level>& levels, const line_index& kod, int ix, int iy, run& r) {
    const int first = kod.first(ix, iy), last = kod.last(ix, iy);
    r.z.clear();
    r.p.clear();
    // Returning false lets the callers skip the pair, which keeps empty runs out of zip_runs.
    if (first == 0) return false;
    const std::vector<grid_node>& nodes = levels[static_cast<size_t>(iy - 1)].nodes;
    for (int k = first; k <= last; ++k) {
        r.z.push_back(nodes[static_cast<size_t>(k - 1)].z);
        r.p.push_back(nodes[static_cast<size_t>(k - 1)].npop);
    }
    return true;
}

void zip(const run& a, const run& b, std::vector<node_link>& links) {
    zip_runs(a.z.data(), a.p.data(), static_cast<int>(a.z.size()), b.z.data(), b.p.data(),
             static_cast<int>(b.z.size()), links);
}

}  // namespace

void x_links(const std::vector<grid_level>& levels, const line_index& kod, std::vector<node_link>& links) {
    run a, b;
    for (int iy = 1; iy <= kod.nypl; ++iy) {
        if (levels[static_cast<size_t>(iy - 1)].nodes.empty()) continue;
        for (int ix = 1; ix < kod.nxpl; ++ix)
            if (line_run(levels, kod, ix, iy, a) && line_run(levels, kod, ix + 1, iy, b)) zip(a, b, links);
    }
}

// Gaps are not bridged: a line with nodes on levels 1 and 3 but none on level 2 gets no link.
void y_links(const std::vector<grid_level>& levels, const line_index& kod, std::vector<node_link>& links) {
    run a, b;
    for (int ix = 1; ix <= kod.nxpl; ++ix)
        for (int iy = 1; iy < kod.nypl; ++iy)
            if (line_run(levels, kod, ix, iy, a) && line_run(levels, kod, ix, iy + 1, b)) zip(a, b, links);
}

void z_links(const std::vector<grid_level>& levels, const line_index& kod, std::vector<node_link>& links) {
    for (int iy = 1; iy <= kod.nypl; ++iy) {
        const std::vector<grid_node>& nodes = levels[static_cast<size_t>(iy - 1)].nodes;
        if (nodes.empty()) continue;
        for (int ix = 1; ix <= kod.nxpl; ++ix) {
            const int first = kod.first(ix, iy), last = kod.last(ix, iy);
            if (first == 0) continue;
            // Position k is linked with position k + 1, so the loop stops before last and a line
            // with one node gives no link.
            for (int k = first; k < last; ++k)
                links.push_back({nodes[static_cast<size_t>(k - 1)].npop, nodes[static_cast<size_t>(k)].npop});
        }
    }
}

void check_parameter_lines(const line_index& kod, const std::vector<grid_level>& levels, const std::string& path) {
    // This comes first because it bounds last by the node list, which the subscripts below rely
    // on.
    check_line_index(kod, levels, path);
    for (int iy = 1; iy <= kod.nypl; ++iy) {
        const std::vector<grid_node>& nodes = levels[static_cast<size_t>(iy - 1)].nodes;
        for (int ix = 1; ix <= kod.nxpl; ++ix)
            for (int k = kod.first(ix, iy); k >= 1 && k <= kod.last(ix, iy); ++k)
                if (nodes[static_cast<size_t>(k - 1)].npop < 1)
                    stop_program(list_line(" line index file " + path + ": line", ix, " of level", iy,
                                           " takes in node", k, ", which is not a parameter node"));
    }
}
