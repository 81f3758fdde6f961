// The residual file data/resid<it>.dat of a location: per event the record
// x, y (local frame, km), depth (km) and pick count n as in the event
// header of the event ray file (no date line), then n records of phase,
// station number and residual (observed minus computed time, s).  Free
// format; the one writer and the one reader of the layout.
#pragma once

#include <string>
#include <vector>

struct residual_pick {
    int ips = 0;      // 1 P, 2 S
    int ist = 0;      // station number
    float res = 0.0f; // s
};

struct residual_event {
    float x = 0.0f, y = 0.0f, depth = 0.0f;  // km
    std::vector<residual_pick> picks;
};

void append_residual_header(std::string& out, float x, float y, float depth, int npicks);
void append_residual(std::string& out, int ips, int ist, float res);

// Reads a whole residual file; the end of the file is allowed only where an
// event record would begin, and a negative pick count is a read error.  A
// missing file stops the program with " file <path> does not exist".
std::vector<residual_event> read_residuals(const std::string& path);
