#include "inversion/results.hpp"

#include "io/console.hpp"
#include "io/paths.hpp"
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

void write_station_corrections(const std::string& path, const std::vector<float>& cor) {
    std::string s;
    for (float c : cor) s += free_line(c) + "\n";
    write_text_file(path, s);
}

void write_source_corrections(const std::string& path, const std::vector<source_correction>& cor) {
    std::string s;
    for (const source_correction& c : cor) s += free_line(c.dx, c.dy, c.dz, c.dt) + "\n";
    write_text_file(path, s);
}

std::vector<float> read_station_corrections(const std::string& ar, const std::string& md, int it, int nornt,
                                            int nst, int ips) {
    std::vector<float> cor(static_cast<size_t>(nst), 0.0f);
    for (int g = 1; g <= nornt; ++g) {
        text_file f = text_file::load(station_correction_file(ar, md, ips, it, g));
        for (int i = 0; i < nst; ++i) {
            if (f.only_blank_left()) break;
            float v = 0.0f;
            f.read(v);
            cor[static_cast<size_t>(i)] += v;
        }
    }
    for (float& c : cor) c /= static_cast<float>(nornt);
    return cor;
}

std::vector<source_correction> read_source_corrections(const std::string& ar, const std::string& md, int it,
                                                       int nornt, size_t nevents) {
    std::vector<source_correction> cor(nevents);
    for (int g = 1; g <= nornt; ++g) {
        text_file f = text_file::open_required(source_correction_file(ar, md, it, g));
        for (size_t e = 0; e < nevents; ++e) {
            if (f.only_blank_left())
                f.fail("end of file: the source corrections of event " + std::to_string(e + 1) + " of " +
                       std::to_string(nevents) + " were expected");
            float dx, dy, dz, dt;
            f.read(dx, dy, dz, dt);
            cor[e].dx += dx, cor[e].dy += dy, cor[e].dz += dz, cor[e].dt += dt;
        }
    }
    const float n = static_cast<float>(nornt);
    for (source_correction& c : cor) c.dx /= n, c.dy /= n, c.dz /= n, c.dt /= n;
    return cor;
}
