/*
 * Parses a figure description by moving one cursor over its records, so the order of the read and
 * skip calls is itself the file layout. The header comes first, and a fault there is thrown to the
 * caller. The layer blocks follow in a loop that turns a fault into a warning and resumes at the
 * next asterisk record. The cursor does not check its own bounds, so the number of records left is
 * tested before the header and before each block is read.
 */
#include "figure_description.hpp"

#include <span>

#include "text_records.hpp"

namespace visual {

namespace {

// Fewest asterisks in a record that opens a layer block.  The writer puts 44;
// an overflowed number field is at most 9 columns wide, so a long run of
// asterisks cannot be mistaken for one.
constexpr size_t min_block_stars = 20;

bool is_block_start(const std::string& rec) {
    std::string_view t = trim(rec);
    return t.size() >= min_block_stars && is_overflow_field(t);
}

// Reads widths.size() numbers from a record (see the header comment for the
// rule on fixed columns).  Returns an empty text on success, else what went
// wrong.
std::string read_numbers(const std::string& rec, std::span<const int> widths, bool whole,
                         std::vector<double>& out) {
    // The number of widths is also the number of values expected; further values in the record are
    // ignored.
    const size_t n = widths.size();
    out.assign(n, 0.0);
    // Whole numbers pass through an int before they are stored as double, so the casts back to int
    // in the callers lose nothing.
    auto take = [&](std::string_view tok, size_t k) {
        if (whole) {
            int v = 0;
            if (!parse_whole(tok, v)) return false;
            out[k] = v;
            return true;
        }
        return parse_real(tok, out[k]);
    };
    std::vector<std::string_view> toks = split_values(rec);
    for (size_t k = 0; k < toks.size() && k < n; ++k)
        if (is_overflow_field(toks[k]))
            return "a field is filled with asterisks (its value did not fit), read \"" +
                   trim_right(rec) + "\"";
    // Once there are enough separated values the columns are not tried, even when a value fails to
    // parse; the record is then refused.
    if (toks.size() >= n) {
        bool ok = true;
        for (size_t k = 0; k < n && ok; ++k) ok = take(toks[k], k);
        if (ok) return {};
    } else {
        // Touching fields: with widths 5 and 5, " 120010000" is a single separated value, but its
        // columns give 1200 and 10000. A record that ends before the last column of a field is
        // refused.
        size_t pos = 0;
        bool ok = true;
        for (size_t k = 0; k < n && ok; ++k) {
            size_t w = static_cast<size_t>(widths[k]);
            ok = pos + w <= rec.size() && take(trim(std::string_view(rec).substr(pos, w)), k);
            pos += w;
        }
        if (ok) return {};
    }
    return "expected " + std::to_string(n) + (n == 1 ? (whole ? " integer" : " number")
                                                     : (whole ? " integers" : " numbers")) +
           ", read \"" + trim_right(rec) + "\"";
}

// Positional reader over the records of one description.
class record_reader {
public:
    record_reader(std::string path, std::vector<std::string> recs)
        : path_(std::move(path)), recs_(std::move(recs)) {}

    bool at_end() const { return cur_ >= recs_.size(); }
    size_t remaining() const { return recs_.size() - cur_; }
    // Counts from 1 and names the record the cursor stands on. After text() or numbers() the
    // cursor has moved on, so a check of the value just read reports line() - 1.
    long line() const { return static_cast<long>(cur_) + 1; }
    const std::string& path() const { return path_; }
    const std::string& peek() const { return recs_[cur_]; }
    void skip(size_t n = 1) { cur_ += n; }

    // Needs a record under the cursor, as do peek() and numbers(); callers make sure of it
    // beforehand.
    std::string text() { return trim_right(recs_[cur_++]); }

    // Numbers of one record; throws visual_error naming the line.
    std::vector<double> numbers(std::span<const int> widths, bool whole, const std::string& what) {
        std::vector<double> v;
        // The cursor moves only after a successful read, so on a fault line() still names the bad
        // record.
        std::string err = read_numbers(recs_[cur_], widths, whole, v);
        if (!err.empty()) throw visual_error(where(path_, line(), what + ": " + err));
        ++cur_;
        return v;
    }

private:
    std::string path_;
    std::vector<std::string> recs_;
    size_t cur_ = 0;
};

constexpr int w_size[] = {5, 5};
constexpr int w_frame[] = {8, 8};
constexpr int w_tick[] = {7, 7};
constexpr int w_range[] = {6, 6};
constexpr int w_rgb[] = {3, 3, 3};
constexpr int w_i1[] = {1};
constexpr int w_i2[] = {2};
constexpr int w_i3[] = {3};

constexpr size_t header_records = 14;

rgb_colour read_rgb(record_reader& rd) {
    std::vector<double> v = rd.numbers(w_rgb, true, "colour (red, green, blue)");
    for (double c : v)
        if (c < 0 || c > 255) throw visual_error(where(rd.path(), rd.line() - 1, "colour values must lie in 0..255"));
    return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
}

std::string read_path(record_reader& rd, const char* what) {
    std::string p = rd.text();
    // Trimming serves only the test for emptiness; leading blanks stay in the returned path.
    if (trim(p).empty()) throw visual_error(where(rd.path(), rd.line() - 1, std::string("empty ") + what));
    return p;
}

// Reads one block after its kind record; the reader stands on the key caption.
layer read_block(record_reader& rd, int kind) {
    rd.skip();  // caption of the key
    switch (kind) {
    case 1: {
        grid_layer g;
        g.grid_path = read_path(rd, "grid file path");
        rd.skip();
        g.scale_path = read_path(rd, "colour-scale path");
        rd.skip();
        std::vector<double> r = rd.numbers(w_range, false, "colour-scale range (min, max)");
        g.scale_min = r[0];
        g.scale_max = r[1];
        rd.skip();
        return g;
    }
    case 2: {
        line_layer l;
        l.path = read_path(rd, "polyline file path");
        rd.skip();
        l.thickness = static_cast<int>(rd.numbers(w_i2, true, "line thickness")[0]);
        rd.skip();
        l.colour = read_rgb(rd);
        rd.skip();
        return l;
    }
    case 3: {
        dots_layer d;
        d.path = read_path(rd, "point file path");
        rd.skip();
        d.symbol = static_cast<int>(rd.numbers(w_i1, true, "symbol")[0]);
        rd.skip();
        d.size = static_cast<int>(rd.numbers(w_i2, true, "dot size")[0]);
        rd.skip();
        d.colour = read_rgb(rd);
        rd.skip();
        return d;
    }
    // Only kind 5 arrives here, because the caller refuses kinds for which block_records gives 0.
    // Unlike a path, the text may be empty.
    default: {
        label_layer t;
        t.text = rd.text();
        rd.skip();
        std::vector<double> p = rd.numbers(w_frame, false, "label position (x, y)");
        t.x = p[0];
        t.y = p[1];
        rd.skip();
        t.font = static_cast<int>(rd.numbers(w_i1, true, "label font")[0]);
        rd.skip();
        t.size = static_cast<int>(rd.numbers(w_i3, true, "label size")[0]);
        rd.skip();
        t.colour = read_rgb(rd);
        rd.skip();
        return t;
    }
    }
}

// Records of a block, counting the asterisks and the kind.
size_t block_records(int kind) {
    // Must agree with the records read_block consumes, since the caller's length test rests on it.
    // Kind 2 has the asterisks, the kind, the key caption, then path, thickness and colour, each
    // followed by one skipped record: 3 + 6 = 9. A new kind needs a case in both functions.
    switch (kind) {
    case 1: return 9;
    case 2: return 9;
    case 3: return 11;
    case 5: return 13;
    default: return 0;
    }
}

// Leaves the cursor on the asterisk record, not past it, so that the main loop sees it as the
// start of a block.
void skip_to_next_block(record_reader& rd) {
    while (!rd.at_end() && !is_block_start(rd.peek())) rd.skip();
}

}  // namespace

figure_description read_figure_description(const std::string& path) {
    std::optional<std::vector<std::string>> recs = read_records(path);
    if (!recs) throw visual_error(" file " + path + " does not exist or cannot be read");
    // The header reads below consume exactly 14 records, so this one test keeps them all in
    // bounds.
    if (recs->size() < header_records)
        throw visual_error(where(path, static_cast<long>(recs->size()) + 1,
                                 "the file ends inside the picture header, which has 14 records"));
    record_reader rd(path, std::move(*recs));
    figure_description d;

    std::vector<double> v = rd.numbers(w_size, true, "picture size in pixels (nx, ny)");
    d.npx = static_cast<int>(v[0]);
    d.npy = static_cast<int>(v[1]);
    rd.skip();
    v = rd.numbers(w_frame, false, "frame along X (xmin, xmax)");
    d.xmin = v[0];
    d.xmax = v[1];
    // Written as a negation so that a NaN limit is refused along with an empty or reversed frame.
    if (!(d.xmin < d.xmax)) throw visual_error(where(path, rd.line() - 1, "xmin must be less than xmax"));
    rd.skip();
    v = rd.numbers(w_frame, false, "frame along Y (ymin, ymax)");
    d.ymin = v[0];
    d.ymax = v[1];
    if (!(d.ymin < d.ymax)) throw visual_error(where(path, rd.line() - 1, "ymin must be less than ymax"));
    rd.skip();
    v = rd.numbers(w_tick, false, "tick spacing (dx, dy)");
    d.tick_x = v[0];
    d.tick_y = v[1];
    rd.skip();
    d.picture_path = rd.text();
    if (trim(d.picture_path).empty()) throw visual_error(where(path, rd.line() - 1, "empty picture path"));
    rd.skip();
    d.title = rd.text();
    rd.skip();
    rd.skip(2);  // the layer count is not trusted: blocks are read to the end

    while (!rd.at_end()) {
        if (trim(rd.peek()).empty()) {
            rd.skip();
            continue;
        }
        if (!is_block_start(rd.peek())) {
            d.warnings.push_back(where(path, rd.line(), "expected the asterisk record that opens a layer; "
                                                        "records up to the next one are passed over"));
            skip_to_next_block(rd);
            continue;
        }
        // Kept because the cursor moves on: the warnings below name the asterisk record as start
        // and the kind record as start + 1.
        const long start = rd.line();
        rd.skip();
        int kind = 0;
        // The end test must come first, since the asterisks may be the last record and peek()
        // would then read past the end.
        if (rd.at_end() || !parse_whole(trim(rd.peek()), kind) || block_records(kind) == 0) {
            d.warnings.push_back(where(path, start + 1, "unknown layer kind \"" +
                                                            (rd.at_end() ? std::string() : trim_right(rd.peek())) +
                                                            "\"; the layer is left out"));
            skip_to_next_block(rd);
            continue;
        }
        // The cursor is on the kind record with the asterisks already consumed, hence the - 1: a
        // block of kind 2 needs 8 records from here.
        if (rd.remaining() < block_records(kind) - 1) {
            d.warnings.push_back(where(path, start, "the file ends inside this layer; the layer is left out"));
            break;
        }
        rd.skip();
        try {
            // The layer is added only once read_block has returned, so a faulty block leaves no
            // half-filled layer behind. Layers keep the order of the file, which is the drawing
            // order.
            d.layers.push_back(read_block(rd, kind));
        } catch (const visual_error& e) {
            d.warnings.push_back(std::string(e.what()) + "; the layer is left out");
            // The fault may have left the cursor anywhere inside the block; moving to the next
            // asterisk record lets the later layers still be read.
            skip_to_next_block(rd);
        }
    }
    return d;
}

}  // namespace visual
