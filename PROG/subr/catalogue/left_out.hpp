// The events and picks a stage of the chain leaves out, counted by reason,
// with the first few of each reason named by their line in the stage's
// input file.  Each stage prints the tally on the console and writes the
// same text to a file of its iteration (data/left_out<it>.dat,
// data/left_out_matr<it><gr>.dat), so that the events and picks in and out
// of a stage add up line by line.
#pragma once

#include <string>
#include <vector>

// Lines of the input file shown for each reason; the rest are counted.
constexpr int left_out_examples = 5;

class left_out_tally {
public:
    // `stage` names the stage in the headline, `input` the file whose
    // lines the examples give; the reasons are listed in this order, each
    // with its text.
    left_out_tally(std::string stage, std::string input, std::vector<std::string> reasons);

    // What went in: events and picks.
    void take_in(int events, int picks) { events_in_ += events, picks_in_ += picks; }
    // A whole event left out for reason r (index into the reasons), with
    // its picks still in it; line is the event's header line in the input.
    void event_out(int r, long line, int picks);
    // A pick of an event that goes on, left out for reason r; line is the
    // pick's line in the input.
    void pick_out(int r, long line);

    int events_out() const { return events_in_ - events_left_; }
    int picks_out() const { return picks_in_ - picks_left_; }
    // The tally as console lines and file text: a headline with the events
    // and picks in, out and left out, then one line per reason (also those
    // that left nothing out), each with its count and first input lines.
    std::string text() const;

private:
    struct reason {
        std::string why;
        int events = 0, picks = 0;
        std::vector<long> lines;
    };
    std::string stage_, input_;
    std::vector<reason> reasons_;
    int events_in_ = 0, picks_in_ = 0, events_left_ = 0, picks_left_ = 0;
};

// Line in the catalogue (rays.dat layout) of pick k (from 1) of the event
// whose header is at header_line: after the date line when the catalogue
// has date lines (k_format 1).
long catalogue_pick_line(long header_line, int k_format, int k);
