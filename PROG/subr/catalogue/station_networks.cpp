/*
 * Converts the stations' network codes to and from numbered lines. A code's place in the vector is
 * its station number minus one, so a station without a code keeps an empty entry, written as the
 * bare number.
 */
#include "catalogue/station_networks.hpp"

#include <sstream>

#include "io/program_end.hpp"
#include "io/text_io.hpp"

std::string station_networks_text(const std::vector<std::string>& networks) {
    std::string out;
    for (size_t i = 0; i < networks.size(); ++i)
        out += std::to_string(i + 1) + (networks[i].empty() ? "" : " " + networks[i]) + "\n";
    return out;
}

std::vector<std::string> read_station_networks(const std::string& path) {
    text_file f = text_file::open_required(path);
    std::vector<std::string> networks;
    // Blank lines are accepted at the end only: the first one starts a search of the remaining
    // records, and text found there is an error.
    for (size_t i = 0; i < f.nrecords(); ++i) {
        const long line = static_cast<long>(i) + 1;
        std::istringstream is(f.record(i));
        std::string num, code, extra;
        if (!(is >> num)) {
            // Blank lines may end the file, but never stand between stations.
            for (size_t k = i + 1; k < f.nrecords(); ++k)
                if (f.record(k).find_first_not_of(" \t") != std::string::npos)
                    read_error(path, line, "an empty line where a station number and its network were expected");
            break;
        }
        const std::string want = std::to_string(networks.size() + 1);
        if (num != want) read_error(path, line, "station number \"" + num + "\" where " + want + " was expected");
        is >> code;
        if (is >> extra) read_error(path, line, "more than one network code after station number " + want);
        // With the number alone on the line, code is still empty and is stored, which keeps later
        // stations in place.
        networks.push_back(code);
    }
    return networks;
}
