#include "inversion/results.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

void write_node_anomalies(const std::string& path, const std::vector<node_anomaly>& a) {
    std::string s;
    for (const node_anomaly& n : a) s += free_line(n.dv, n.vref) + "\n";
    write_text_file(path, s);
}

std::vector<node_anomaly> read_node_anomalies(const std::string& path, int count, bool exact) {
    std::vector<node_anomaly> a(static_cast<size_t>(count > 0 ? count : 0));
    if (count <= 0 && !exact) return a;
    text_file f = text_file::open_required(path);
    for (node_anomaly& n : a) f.read(n.dv, n.vref);
    if (exact && !f.only_blank_left())
        f.fail("more records than the " + std::to_string(count) + " parameters of the node grid");
    return a;
}
