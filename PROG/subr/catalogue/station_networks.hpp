// inidata/networks.dat: the network code of each station of the station
// list inidata/stat_ft.dat, kept beside it by the import of picks (the
// station list itself holds codes of up to 5 characters and no network).
// One line per station, in the order of the list: "<station number from 1>
// <network code>", or the number alone where the import knew no network
// (a station list of the "sta lat lon elev" kind has none).  Network codes
// hold no blank, tab or line end.  The one writer and the one reader of the
// layout.
#pragma once

#include <string>
#include <vector>

// The text of the list: one line per station, in order.
std::string station_networks_text(const std::vector<std::string>& networks);
// Reads the list: the numbers must run 1, 2, 3, ... and each line hold at
// most one code; anything else (a blank line between stations included) is
// a read error naming the file and the line.  A missing file stops with
// " file <path> does not exist".
std::vector<std::string> read_station_networks(const std::string& path);
