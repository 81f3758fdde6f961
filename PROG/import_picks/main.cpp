// import_picks: an area's pick catalogue (inidata/rays.dat, with date lines)
// and station list (inidata/stat_ft.dat, with codes) made from the files
// that pickers, locators and data centres write: picks in QuakeML or in the
// phase format of the double-difference location tools, stations in FDSN
// StationXML, the FDSN text format or a "sta lat lon elev" list.  Beside
// them it writes inidata/event_ids.dat (the source identifier of each event),
// inidata/networks.dat (the network code of each station, where the station
// file gives one) and inidata/import_report.txt (what was left out, and
// why).
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/station_networks.hpp"
#include "exchange/pick_import.hpp"
#include "exchange/quakeml.hpp"
#include "exchange/station_formats.hpp"
#include "io/output_set.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/run_lock.hpp"

namespace {

// Printed unchanged by --help, so nothing ties it to the code: a changed option, default label or
// rule has to be changed here by hand as well. The text starts right after the opening
// parenthesis, which keeps a blank line from coming out first.
const char* const usage = R"(usage: ./import_picks --area <AREA> --picks <file> --stations <file> [options]

Run from PROG/_exe_files; file names are taken relative to it.  Writes
DATA/<AREA>/inidata/rays.dat (pick catalogue with date lines), stat_ft.dat
(stations with codes), event_ids.dat (the source identifier of each event),
networks.dat (the network code of each station of stat_ft.dat, where the
station file gives one) and import_report.txt (what was left out and why,
also shown here).

Picks (the format is recognised from the content):
  QuakeML 1.2       per event the preferred origin (else the first): origin
                    time, latitude, longitude, depth (m); the preferred
                    magnitude (else the first; none: 0.0); its picks with
                    waveformID network and station codes.  A pick's phase is
                    the phase of the origin's arrival that refers to it,
                    else its phaseHint; its weight the arrival's timeWeight,
                    else 1.
  phase format      "# yr mo dy hr mn sc lat lon dep mag eh ez rms id" event
                    headers (dep in km), then "sta tt wght pha" pick lines
                    (tt the travel time in s).
Stations (the format is recognised from the content):
  FDSN StationXML, FDSN text (#Network|Station|Latitude|Longitude|Elevation|
  ...), or "sta lat lon elev" lines (elevation in m; without it, sea level).

Rules, in this order for each pick:
  1. class: P when the phase label is one of the P labels, S when one of the
     S labels (exact match); any other label leaves the pick out;
  2. a pick of weight 0 is left out (unless --keep-zero-weight), one of
     negative weight always;
  3. the station (network and code where both files give a network, else
     the code) must be in the station file;
  4. travel time = pick time - origin time (the origin time to the
     millisecond, as the date line holds it); 0 s or less leaves it out;
  5. one pick per event, station and class: the highest weight, then the
     earliest, then the first in the file.
An event is left out without origin or depth, with a depth outside -10..1000
km (negative: above sea level, kept as it is), a magnitude outside
-9.9..99.9, no pick left, or more than 500 picks.  A station listed with
epochs is placed by the epoch that holds the event's time; an entry that
repeats a network, code and epoch is passed over.  Stations written: those
an imported pick uses, numbered in the order of the station file, one number
per station and place; depth (km, negative above sea level) = -elevation (m)
/ 1000; codes of more than 5 characters are cut.

Options:
  --p-labels L1,L2,...   the P labels (default P,Pg,Pn,Pb,p,pg,pn,pb)
  --s-labels L1,L2,...   the S labels (default S,Sg,Sn,Sb,s,sg,sn,sb)
  --keep-zero-weight     take picks of weight 0
  --help                 this text

Exit status: 0 written; 1 a refused argument or nothing to import; 2 a read
error (the file and line are named; nothing is written).
)";

// What the command line asked for. An empty area, picks or stations means the option was not
// given; settings keeps the defaults of import_settings until an option replaces one.
struct arguments {
    std::string area, picks, stations;
    import_settings settings;
};

// Splits the text at commas into a set, so "P,Pg,P" gives the two labels P and Pg. Blanks are
// refused rather than trimmed: labels are matched exactly, and " Pg" out of "P, Pg" would never
// match a pick's "Pg". The option name opt serves the messages alone.
std::set<std::string> label_list(const std::string& opt, const std::string& text) {
    std::set<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l, ',');) {
        if (l.empty() || l.find_first_of(" \t") != std::string::npos)
            stop_program(" import_picks: " + opt + " \"" + text + "\" is not a list of labels separated by commas");
        out.insert(l);
    }
    // Reached with an empty set when the text itself is empty: getline then fails at once and the
    // loop body with its own check never runs.
    if (out.empty()) stop_program(" import_picks: " + opt + " needs at least one label");
    return out;
}

// One pass from left to right takes the options in whatever order they come; checks that involve
// several options wait until the loop is over. An option given twice keeps its last value.
arguments read_arguments(int argc, char** argv) {
    arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Handled ahead of the others because it takes no value; further down, the next argument
        // would be swallowed as one.
        if (opt == "--keep-zero-weight") {
            a.settings.keep_zero_weight = true;
            continue;
        }
        // Tested before a value is asked for, so that a misspelt last option is reported as
        // unknown and not as lacking its value. A new option with a value must be added both to
        // this list and to the assignments below.
        if (opt != "--area" && opt != "--picks" && opt != "--stations" && opt != "--p-labels" && opt != "--s-labels")
            stop_program(" import_picks: unknown argument \"" + opt + "\" (./import_picks --help shows the usage)");
        if (i + 1 >= argc) stop_program(" import_picks: " + opt + " needs a value");
        // Stepping i here keeps the loop from reading the value as an option. The value is taken
        // whatever it looks like: in "--area --picks x" the area becomes "--picks", and x is then
        // refused as an unknown argument.
        const std::string v = argv[++i];
        if (opt == "--area") a.area = v;
        if (opt == "--picks") a.picks = v;
        if (opt == "--stations") a.stations = v;
        // The list replaces the default labels and does not add to them: after "--p-labels P" a
        // pick labelled Pg is no longer a P pick.
        if (opt == "--p-labels") a.settings.p_labels = label_list(opt, v);
        if (opt == "--s-labels") a.settings.s_labels = label_list(opt, v);
    }
    // An option given with an empty value counts as missing too.
    if (a.area.empty() || a.picks.empty() || a.stations.empty())
        stop_program(
            " import_picks: --area, --picks and --stations are needed (./import_picks --help shows the usage)");
    // The name becomes part of the path of each output, so it is checked before a path is built
    // from it.
    if (!valid_name(a.area)) stop_program(" import_picks: the area name \"" + a.area + "\"" + name_rule);
    // A label in both sets would leave a pick's class undecided. The test has to follow the loop,
    // as either set may be the default one: "--p-labels P,S" alone stops here, since S is still
    // among the default S labels. Case counts, so P and p are different labels.
    for (const std::string& l : a.settings.p_labels)
        if (a.settings.s_labels.count(l))
            stop_program(" import_picks: the label \"" + l + "\" is both a P and an S label");
    return a;
}

// Arguments, input files and the rules all get their chance to stop the run before the first
// folder or output of the area is touched; keep new checks above step (4).
void import_catalogue(int argc, char** argv) {
    // (1) the work tree (its lock and an interrupted commit first, as in
    // every program; the usage alone touches nothing), then the arguments
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            // Found at whatever place it stands, even beside arguments that would be refused,
            // because the others have not been looked at yet.
            std::cout << usage;
            return;
        }
    // The lock comes before the leftover commit is finished, so that two programs do not work on
    // the same files at once.
    hold_run_lock();
    finish_interrupted_commit();
    const arguments a = read_arguments(argc, argv);
    std::cout << " import_picks: area " << a.area << '\n';

    // (2) the inputs, read whole before anything is written
    const source_picks picks = read_pick_file(a.picks);
    const exchange_station_file stations = read_station_file(a.stations);

    // (3) the rules
    const import_result r = import_picks(picks, stations, a.stations, a.settings);
    // Built once and used twice, so that the screen and import_report.txt show the same text.
    const std::string report = import_report(r, a.picks, picks.format, a.stations, stations.format);
    // Shown before the test for an empty result: when no event is left, the screen is the one
    // place that tells why, as the report file is not written then.
    std::cout << report;
    if (r.events.empty()) stop_program(" import_picks: no event is left to import; nothing is written");

    // (4) the outputs, put in place together
    make_dirs(inidata_dir(a.area));
    output_set out;
    // Station list and catalogue come from the same result r and belong together, because the
    // stations are numbered anew by each import; replacing one without the other would mix two
    // numberings.
    out.write_text(catalogue_stations_file(a.area), station_list_text(r.stations, true));
    out.write_text(catalogue_rays_file(a.area), catalogue_text(r.events, true));
    out.write_text(inidata_file(a.area, "event_ids.dat"), event_ids_text(r.event_ids));
    out.write_text(inidata_file(a.area, "networks.dat"), station_networks_text(r.networks));
    out.write_text(inidata_file(a.area, "import_report.txt"), report);
    out.commit();
    // Comes after the commit, so that the files are not named as written if it stops the program.
    std::cout << " written: " << catalogue_rays_file(a.area) << ", " << catalogue_stations_file(a.area) << ", "
              << inidata_file(a.area, "event_ids.dat") << ", " << inidata_file(a.area, "networks.dat") << ", "
              << inidata_file(a.area, "import_report.txt") << '\n';
}

}  // namespace

// run_main calls a function without arguments, hence the lambda; its references to argc and argv
// stay valid because the call ends before main does. The value it returns becomes the exit status.
int main(int argc, char** argv) {
    return run_main([&] { import_catalogue(argc, argv); });
}
