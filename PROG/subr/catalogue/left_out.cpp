/*
 * Tallies what a stage drops: each call raises one reason's counts and the running totals
 * together, so the reason lines add up to the headline, whose outgoing numbers are input minus
 * left out.
 */
#include "catalogue/left_out.hpp"

#include <utility>

#include "io/console.hpp"

left_out_tally::left_out_tally(std::string stage, std::string input, std::vector<std::string> reasons)
    : stage_(std::move(stage)), input_(std::move(input)) {
    for (std::string& r : reasons) reasons_.push_back({std::move(r), 0, 0, {}});
}

void left_out_tally::event_out(int r, long line, int picks) {
    // r is not range-checked, so it must be a valid index into the constructor's list.
    reason& x = reasons_[static_cast<size_t>(r)];
    ++x.events;
    x.picks += picks;
    ++events_left_;
    picks_left_ += picks;
    if (x.lines.size() < static_cast<size_t>(left_out_examples)) x.lines.push_back(line);
}

void left_out_tally::pick_out(int r, long line) {
    reason& x = reasons_[static_cast<size_t>(r)];
    ++x.picks;
    ++picks_left_;
    // Event and pick lines of one reason share these five places, in call order.
    if (x.lines.size() < static_cast<size_t>(left_out_examples)) x.lines.push_back(line);
}

std::string left_out_tally::text() const {
    std::string s = list_line(" " + stage_ + ": events in", events_in_, ", out", events_out(), ", left out", events_left_,
                              "; picks in", picks_in_, ", out", picks_out(), ", left out", picks_left_) + "\n";
    for (const reason& r : reasons_) {
        s += list_line("   left out, ", r.why, ": events", r.events, ", picks", r.picks);
        if (!r.lines.empty()) {
            s += "; first at lines of " + input_ + ":";
            for (long l : r.lines) s += free_line(l);
        }
        s += "\n";
    }
    return s;
}

long catalogue_pick_line(long header_line, int k_format, int k) {
    return header_line + (k_format == 1 ? 1 : 0) + k;
}
