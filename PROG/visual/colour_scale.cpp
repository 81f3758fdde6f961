/*
 * Reads a colour scale from a text file and looks up interpolated colours on it. Reading ends
 * either with stops that passed the checks or with the grey ramp and a reason in `problem`, so the
 * caller gets a usable scale in both cases. The lookup relies on those checks: it takes for
 * granted that the stops start at 0, never fall and end at 1. scale_position turns a data value
 * into the kind of position that at() takes.
 */
#include "colour_scale.hpp"

#include <cmath>
#include <optional>

#include "text_records.hpp"

namespace visual {

colour_scale colour_scale::grey_ramp() { return colour_scale({{0.0, 0, 0, 0}, {1.0, 255, 255, 255}}); }

scale_colour colour_scale::at(double t) const {
    if (!std::isfinite(t)) t = 0.5;
    // The two end tests also keep the search below in bounds: past them t lies strictly between
    // the end stops, so stop k + 1 exists.
    if (t <= stops_.front().t) return {stops_.front().r, stops_.front().g, stops_.front().b};
    if (t >= stops_.back().t) return {stops_.back().r, stops_.back().g, stops_.back().b};
    // Last stop at or below t; the next one lies strictly above it, so a pair
    // of equal positions (a sharp step) is never divided by.
    size_t k = 0;
    while (k + 1 < stops_.size() && stops_[k + 1].t <= t) ++k;
    const colour_stop& a = stops_[k];
    const colour_stop& b = stops_[k + 1];
    // Stops at 0.4 and 1.0 with t = 0.55 give u = 0.15 / 0.6 = 0.25, so a red going from 100 to
    // 200 becomes 125.
    const double u = (t - a.t) / (b.t - a.t);
    return {a.r + u * (b.r - a.r), a.g + u * (b.g - a.g), a.b + u * (b.b - a.b)};
}

// The result is not held to 0..1: v = 15 on 10..14 gives 1.25, which at() takes as the high end.
// With vmin above vmax the scale runs backwards.
double scale_position(double v, double vmin, double vmax) {
    if (vmax == vmin) return 0.5;
    return (v - vmin) / (vmax - vmin);
}

namespace {

bool valid_scale_name(std::string_view name) {
    if (name.empty() || name.find_first_not_of('.') == std::string_view::npos) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

colour_scale read_colour_scale(const std::string& path, std::string& problem) {
    problem.clear();
    // Only the part after the last slash of either kind is checked; a path ending in a slash
    // leaves an empty name and is refused.
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!valid_scale_name(name)) {
        problem = " colour scale " + path + ": the name may hold only A-Z a-z 0-9 _ . -; a grey ramp is used";
        return colour_scale::grey_ramp();
    }
    std::optional<std::vector<std::string>> recs = read_records(path);
    if (!recs) {
        problem = " file " + path + " does not exist or cannot be read; a grey ramp is used";
        return colour_scale::grey_ramp();
    }
    std::vector<colour_stop> stops;
    for (size_t i = 0; i < recs->size(); ++i) {
        std::string_view rec = (*recs)[i];
        rec = rec.substr(0, rec.find('#'));
        std::vector<std::string_view> v = split_values(rec);
        if (v.empty()) continue;
        const long line = static_cast<long>(i) + 1;
        colour_stop s;
        double* dst[4] = {&s.t, &s.r, &s.g, &s.b};
        bool ok = v.size() == 4;
        for (size_t k = 0; ok && k < 4; ++k) ok = parse_real(v[k], *dst[k]);
        ok = ok && s.r >= 0 && s.r <= 255 && s.g >= 0 && s.g <= 255 && s.b >= 0 && s.b <= 255;
        if (!ok) {
            problem = where(path, line, "expected a position and red, green, blue in 0..255, read \"" +
                                            trim_right(rec) + "\"; a grey ramp is used");
            return colour_scale::grey_ramp();
        }
        const bool first = stops.empty();
        // The negated test makes a NaN position fail too. Equal positions pass: 0, 0.5, 0.5, 1
        // gives a sharp step at 0.5.
        if ((first && s.t != 0.0) || (!first && !(s.t >= stops.back().t && s.t <= 1.0))) {
            problem = where(path, line, "positions must rise from 0 to 1; a grey ramp is used");
            return colour_scale::grey_ramp();
        }
        stops.push_back(s);
    }
    // The loop only caps positions at 1, so a list that stops at 0.8 is caught here.
    if (stops.size() < 2 || stops.back().t != 1.0) {
        problem = " colour scale " + path + ": needs at least two colours, the last at position 1; a grey ramp is used";
        return colour_scale::grey_ramp();
    }
    return colour_scale(std::move(stops));
}

}  // namespace visual
