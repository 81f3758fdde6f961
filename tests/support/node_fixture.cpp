/*
 * Turns a list of levels, columns and nodes into the text files of one parameter grid. A single
 * pass fills all the streams together, which keeps node order, parameter numbers and velocity rows
 * in step.
 */
#include "node_fixture.hpp"

#include <sstream>

// Writes levinfo, gr, obr and vel_<ph>_ files of phase ips, iteration it and
// orientation igr, numbering the parameters in file order.
void write_model(const work_tree& t, const std::vector<fx_level>& levels, int ips, int it, int igr,
                 const std::string& data_rel) {
    const std::string ps = std::to_string(ips), gr = std::to_string(igr);
    std::ostringstream lev, grf, vel, obr_nodes, obr_levels;
    int nobr = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        int count = 0;
        for (const fx_col& c : levels[l].cols) count += static_cast<int>(c.nodes.size());
        lev << count << ' ' << levels[l].y << '\n';
        grf << count << ' ' << levels[l].y << '\n';
        // Counts through all columns of a level, fixed nodes included, and restarts at the next
        // level.
        int inode = 0;
        for (const fx_col& c : levels[l].cols)
            for (const fx_node& n : c.nodes) {
                ++inode;
                // 0 marks a node without a parameter; such a node gets no velocity row.
                int p = 0;
                if (n.param) {
                    p = ++nobr;
                    vel << n.value << " 6.0\n";
                    obr_nodes << ' ' << inode;
                    obr_levels << ' ' << l + 1;
                }
                grf << c.x << ' ' << n.z << ' ' << p << '\n';
            }
    }
    t.write(data_rel + "levinfo" + ps + gr + ".dat", lev.str());
    t.write(data_rel + "gr" + ps + gr + ".dat", grf.str());
    // All node indices come first, then all levels: parameters at node 2 of level 1 and node 1 of
    // level 2 give "2 1 1 2".
    t.write(data_rel + "obr" + ps + gr + ".dat", std::to_string(nobr) + "\n" + obr_nodes.str() + obr_levels.str() + "\n");
    t.write(data_rel + (ips == 1 ? "vel_p_" : "vel_s_") + std::to_string(it) + gr + ".dat", vel.str());
}

