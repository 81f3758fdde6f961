#include "layer_files.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "text_records.hpp"

namespace visual {

namespace {

std::vector<std::string> load(const std::string& path) {
    std::optional<std::vector<std::string>> recs = read_records(path);
    if (!recs) throw visual_error(" file " + path + " does not exist or cannot be read");
    return std::move(*recs);
}

// Values of a file taken one after another across records, remembering the
// line of each, so that a grid row may be long or wrapped.
class value_stream {
public:
    value_stream(std::string path, const std::vector<std::string>& recs) : path_(std::move(path)), recs_(recs) {}

    // The next value, or an error naming what was expected.
    std::string_view next(const char* what) {
        while (k_ >= vals_.size()) {
            if (line_ >= recs_.size())
                throw visual_error(where(path_, static_cast<long>(recs_.size()),
                                         std::string("the file ends where ") + what + " is expected"));
            vals_ = split_values(recs_[line_++]);
            k_ = 0;
        }
        return vals_[k_++];
    }
    double real(const char* what) {
        std::string_view t = next(what);
        double v = 0.0;
        if (!parse_real(t, v)) fail(what, t);
        return v;
    }
    int whole(const char* what) {
        std::string_view t = next(what);
        int v = 0;
        if (!parse_whole(t, v)) fail(what, t);
        return v;
    }
    [[noreturn]] void fail(const char* what, std::string_view t) const {
        throw visual_error(where(path_, static_cast<long>(line_),
                                 std::string("expected ") + what + ", read \"" + std::string(t) + "\""));
    }
    long line() const { return static_cast<long>(line_); }

private:
    std::string path_;
    const std::vector<std::string>& recs_;
    size_t line_ = 0;  // records consumed
    std::vector<std::string_view> vals_;
    size_t k_ = 0;
};

// First two values of a record as a point, or an error naming the line.
frame_point read_xy(const std::string& path, std::string_view rec, long line) {
    size_t pos = 0;
    const std::string_view x = next_value(rec, pos), y = next_value(rec, pos);
    frame_point p;
    if (y.empty() || !parse_real(x, p.x) || !parse_real(y, p.y))
        throw visual_error(where(path, line, "expected X and Y, read \"" + trim_right(rec) + "\""));
    return p;
}

}  // namespace

surfer_grid read_surfer_grid(const std::string& path) {
    std::vector<std::string> recs = load(path);
    value_stream in(path, recs);
    std::string_view tag = in.next("the tag DSAA");
    if (tag != "DSAA") in.fail("the tag DSAA of a Surfer ASCII grid", tag);
    surfer_grid g;
    g.nx = in.whole("the node count nx");
    g.ny = in.whole("the node count ny");
    if (g.nx < 1 || g.ny < 1 || static_cast<long long>(g.nx) * g.ny > max_grid_nodes)
        throw visual_error(where(path, in.line(), "node counts " + std::to_string(g.nx) + " x " +
                                                      std::to_string(g.ny) + " are out of range"));
    g.xmin = in.real("xmin");
    g.xmax = in.real("xmax");
    g.ymin = in.real("ymin");
    g.ymax = in.real("ymax");
    in.real("zmin");  // the writers put a fixed pair here, not the true range
    in.real("zmax");
    // The values grow as they are read, so that a header alone never sizes
    // the grid; a value beyond single precision is refused, not stored as
    // an infinity.
    const size_t n = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
    for (size_t k = 0; k < n; ++k) {
        const double v = in.real("a node value");
        if (!(std::fabs(v) <= std::numeric_limits<float>::max()))
            throw visual_error(where(path, in.line(), "a node value beyond single precision"));
        g.z.push_back(static_cast<float>(v));
    }
    return g;
}

namespace {

// A file whose records are viewed in place: ray files hold hundreds of
// thousands of short records.
struct viewed_file {
    std::string text;
    std::vector<std::string_view> recs;
};

viewed_file load_views(const std::string& path) {
    std::optional<std::string> text = read_text(path);
    if (!text) throw visual_error(" file " + path + " does not exist or cannot be read");
    viewed_file f{std::move(*text), {}};
    f.recs = record_views(f.text);
    return f;
}

}  // namespace

std::vector<std::vector<frame_point>> read_bln(const std::string& path) {
    const viewed_file f = load_views(path);
    const std::vector<std::string_view>& recs = f.recs;
    std::vector<std::vector<frame_point>> lines;
    size_t i = 0;
    while (i < recs.size()) {
        size_t pos = 0;
        const std::string_view count = next_value(recs[i], pos);
        if (count.empty()) {
            ++i;
            continue;
        }
        int n = 0;
        if (!parse_whole(count, n) || n < 0)
            throw visual_error(where(path, static_cast<long>(i) + 1,
                                     "expected the point count of a polyline, read \"" + trim_right(recs[i]) + "\""));
        if (recs.size() - i - 1 < static_cast<size_t>(n))
            throw visual_error(where(path, static_cast<long>(i) + 1,
                                     "the polyline of " + std::to_string(n) + " points runs past the end of the file"));
        std::vector<frame_point> pts;
        pts.reserve(static_cast<size_t>(n));
        for (int k = 1; k <= n; ++k) pts.push_back(read_xy(path, recs[i + k], static_cast<long>(i + k) + 1));
        lines.push_back(std::move(pts));
        i += static_cast<size_t>(n) + 1;
    }
    return lines;
}

std::vector<frame_point> read_point_list(const std::string& path) {
    const viewed_file f = load_views(path);
    std::vector<frame_point> pts;
    for (size_t i = 0; i < f.recs.size(); ++i) {
        if (trim(f.recs[i]).empty()) continue;
        pts.push_back(read_xy(path, f.recs[i], static_cast<long>(i) + 1));
    }
    return pts;
}

}  // namespace visual
