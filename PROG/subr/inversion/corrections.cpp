/*
 * Formats corrections as text, one record per line, and reads them back as means over the grid
 * orientations. Both readers add each orientation's file into one vector by position, so the
 * record order must match the station or event order, and divide once at the end. They differ on
 * short input: station files may end early, source files may not.
 */
#include "inversion/corrections.hpp"

#include "io/console.hpp"
#include "io/paths.hpp"
#include "io/text_io.hpp"

std::string station_corrections_text(const std::vector<float>& cor) {
    std::string t;
    for (float c : cor) t += free_line(c) + "\n";
    return t;
}

std::string source_corrections_text(const std::vector<source_correction>& cor) {
    std::string t;
    for (const source_correction& c : cor) t += free_line(c.dx, c.dy, c.dz, c.dt) + "\n";
    return t;
}

// The divisor stays nornt even when a file adds nothing, so an absent record weighs as zero: 0.2 s
// in one of two orientations gives 0.1 s.
std::vector<float> read_mean_station_corrections(const std::string& ar, const std::string& md, int it, int nornt,
                                                 int nst, int ips) {
    std::vector<float> cor(static_cast<size_t>(nst), 0.0f);
    for (int g = 1; g <= nornt; ++g) {
        text_file f = text_file::load(station_correction_file(ar, md, ips, it, g));
        for (int i = 0; i < nst; ++i) {
            // Testing before the read ends this orientation alone and keeps the sums gathered so
            // far.
            if (f.only_blank_left()) break;
            float v = 0.0f;
            f.read(v);
            cor[static_cast<size_t>(i)] += v;
        }
    }
    // A mean over no orientation is 0: no correction.
    if (nornt >= 1)
        for (float& c : cor) c /= static_cast<float>(nornt);
    return cor;
}

std::vector<source_correction> read_mean_source_corrections(const std::string& ar, const std::string& md, int it,
                                                            int nornt, size_t nevents) {
    std::vector<source_correction> cor(nevents);
    for (int g = 1; g <= nornt; ++g) {
        text_file f = text_file::open_required(source_correction_file(ar, md, it, g));
        for (size_t e = 0; e < nevents; ++e) {
            // Checked ahead of the read so that the error can name the event, counted from 1.
            if (f.only_blank_left())
                f.fail("end of file: the source corrections of event " + std::to_string(e + 1) + " of " +
                       std::to_string(nevents) + " were expected");
            float dx, dy, dz, dt;
            f.read(dx, dy, dz, dt);
            cor[e].dx += dx, cor[e].dy += dy, cor[e].dz += dz, cor[e].dt += dt;
        }
    }
    // Returning here also avoids 0 / 0, which would turn each correction into NaN.
    if (nornt < 1) return cor;  // a mean over no orientation is 0
    const float n = static_cast<float>(nornt);
    for (source_correction& c : cor) c.dx /= n, c.dy /= n, c.dz /= n, c.dt /= n;
    return cor;
}
