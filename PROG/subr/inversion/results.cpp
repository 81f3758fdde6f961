/*
 * Turns the anomaly and reference velocity of each parameter into text records and reads them
 * back. The range test runs record by record on reading, not on writing, so a refusal can name the
 * place in the file. The last function picks the file whose presence shows that an iteration has
 * been run.
 */
#include "inversion/results.hpp"

#include <cmath>

#include "io/console.hpp"
#include "io/paths.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "models/velocity.hpp"

std::string node_anomaly_fault(const node_anomaly& n) {
    // Comparisons written so that NaN fails them.
    const std::string bound = free_line(velocity_max) + " km/s";
    if (!(n.vref > 0.0f && n.vref <= velocity_max))
        return free_line("reference velocity", n.vref, " km/s outside 0 ..") + bound +
               ": no seismic velocity is 0 or less, or that high";
    if (!(std::abs(n.dv) <= velocity_max))
        return free_line("anomaly", n.dv, " km/s of magnitude above") + bound + ": larger than any seismic velocity";
    // The sum must be strictly positive: a reference of 5 with an anomaly of -5 passes both tests
    // above but gives 0 and is refused here.
    if (!(n.vref + n.dv > 0.0f))
        return free_line("anomaly", n.dv, " km/s with reference velocity", n.vref,
                         " km/s: the velocity would not stay positive (reference + anomaly <= 0)");
    return "";
}

std::string node_anomalies_text(const std::vector<node_anomaly>& a) {
    std::string s;
    // The order, anomaly before reference velocity, must stay the one that read_node_anomalies
    // uses.
    for (const node_anomaly& n : a) s += free_line(n.dv, n.vref) + "\n";
    return s;
}

void write_node_anomalies(const std::string& path, const std::vector<node_anomaly>& a) {
    write_text_file(path, node_anomalies_text(a));
}

std::vector<node_anomaly> read_node_anomalies(const std::string& path, int count, bool exact) {
    std::vector<node_anomaly> a(static_cast<size_t>(count > 0 ? count : 0));
    // With nothing to read and no exact match asked for, the file is not even opened, so it may be
    // missing. With exact set, a count of 0 still opens it and accepts only blank content.
    if (count <= 0 && !exact) return a;
    text_file f = text_file::open_required(path);
    for (node_anomaly& n : a) {
        // Taken before the read, so that a refusal points to where this record began.
        const long line = f.line();
        f.read(n.dv, n.vref);
        const std::string fault = node_anomaly_fault(n);
        if (!fault.empty()) refused_value(path, line, fault);
    }
    // Blank lines after the last record do not count as surplus.
    if (exact && !f.only_blank_left()) {
        long records = 0;
        for (size_t i = 0; i < f.nrecords(); ++i)
            if (f.record(i).find_first_not_of(" \t\r") != std::string::npos) ++records;
        refused_value(path, 0,
                      free_line("the file holds", records, " records, the node grid has", count,
                                " parameters: the file belongs to another node grid"));
    }
    return a;
}

std::vector<iteration_need::mark> inversion_marks(const std::string& ar, const std::string& md, int it,
                                                  const ray_counts& nrps, int nornt) {
    // Phase 1 is tried before phase 2, and one file is enough as the mark.
    if (nornt >= 1)
        for (int ips = 1; ips <= 2; ++ips)
            if (rays_of(nrps, ips) > 0) return {{it, node_anomaly_file(ar, md, ips, it, 1)}};
    return {{it, srces_file(ar, md, it)}};
}
