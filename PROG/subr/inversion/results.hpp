// Node anomaly files of the inversion (data/ of the model), text of
// blank-separated values, one record per line:
//   vel_p_<it><gr>.dat, vel_s_<it><gr>.dat: per parameter, in parameter
//     order, the accumulated anomaly (km/s) and the reference velocity
//     (km/s) of the node.
// The writer and the reader of the layout (the correction files of the same
// inversion are in inversion/corrections).
#pragma once

#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "io/run_context.hpp"

struct node_anomaly {
    float dv = 0.0f;    // accumulated anomaly (km/s)
    float vref = 0.0f;  // reference velocity (km/s)
};

// Why no velocity model can hold the node's anomaly, or empty when one can:
// a reference velocity outside (0, velocity_max], an anomaly of magnitude
// above velocity_max (km/s), or a sum of the two that is not positive.
std::string node_anomaly_fault(const node_anomaly& n);

// The text of the file; write_node_anomalies writes it whole.
std::string node_anomalies_text(const std::vector<node_anomaly>& a);
void write_node_anomalies(const std::string& path, const std::vector<node_anomaly>& a);
// Reads the first count records.  A missing file stops the program as a
// missing input, a file with fewer records is a read error; with exact set,
// a file with more records is refused too (it belongs to another node grid),
// naming both counts.  A record that no velocity model can hold
// (node_anomaly_fault) is refused with its line.
std::vector<node_anomaly> read_node_anomalies(const std::string& path, int count, bool exact);

// The file that shows that the inversion of iteration it has been run, for
// the programs that read its node models (require_iteration): the node
// anomalies of orientation 1 of the first phase with rays; with no grid
// orientation or no rays, the relocation's source list of the iteration.
std::vector<iteration_need::mark> inversion_marks(const std::string& ar, const std::string& md, int it,
                                                  const ray_counts& nrps, int nornt);
