// Writes the starting corpora of the fuzz targets from the repository's own
// files (the example area, the test fixtures, COMMON) and from small files
// made here with the system's own writers.
//
//     make_fuzz_seeds <repository root> <corpus folder>
//
// Each target gets the folder <corpus folder>/<target>; a seed is the
// target's selector byte (where it has one) followed by the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "exchange/quakeml.hpp"
#include "exchange/quakeml_writer.hpp"
#include "fuzz_support.hpp"
#include "io/console.hpp"
#include "io/record_io.hpp"
#include "io/text_io.hpp"
#include "location/handover.hpp"

namespace {

namespace fs = std::filesystem;
// Set once by main from its arguments, before the first call of seed or records_of, which both
// build their paths from corpus.
fs::path repo, corpus;

// Ends the program with status 1 when the file cannot be opened, so a missing input stops the run
// instead of producing an empty seed.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, " make_fuzz_seeds: cannot read %s\n", p.c_str());
        std::exit(1);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the target's folder on demand and truncates an existing file, so a second run replaces
// seeds of the same name and leaves other files in the folder alone.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(corpus / target);
    std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}
// The count-and-character constructor keeps a zero byte: sel(0) is a string of length 1, where a C
// string would be empty. Only the low eight bits of s survive, so callers must keep their packed
// values within 0 to 255.
std::string sel(int s) { return std::string(1, static_cast<char>(s)); }

// The bytes of a record file written by the system's writer.
template <class F>
std::string records_of(F body) {
    // The scratch file lies directly in the corpus folder, outside the targets' folders. That
    // folder exists by the first call because earlier seed calls have created folders below it.
    const fs::path tmp = corpus / "records.tmp";
    {
        record_writer w(tmp.string());
        body(w);
        // The writer is closed and destroyed before the file is read back and removed.
        w.close();
    }
    std::string b = read_file(tmp);
    fs::remove(tmp);
    return b;
}

// Low byte first, the order that take_part expects: 300 is 0x012c and gives 2c 01. Sizes above
// 65535 do not fit and lose their upper bits.
std::string two_bytes(size_t n) { return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff)}; }

}  // namespace

// Reads the shared inputs first and then writes the seeds target by target. The station list, the
// shortened catalogue and the colour scales each serve several targets, and the station count also
// goes into selector bytes, so a change of the example data changes many seeds at once.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, " usage: make_fuzz_seeds <repository root> <corpus folder>\n");
        return 1;
    }
    repo = argv[1];
    corpus = argv[2];
    const fs::path ex = repo / "DATA/EXAMPLE1";
    const std::string stations = read_file(ex / "inidata/stat_ft.dat");
    const std::string topo = read_file(ex / "inidata/topo.grd");
    const std::string sources = read_file(ex / "inidata/true_sources.dat");
    const std::string param = read_file(ex / "MODEL_01/MAJOR_PARAM.DAT");
    const std::string param_template = read_file(repo / "tests/data/MAJOR_PARAM_template.DAT");
    const std::string run_list = read_file(repo / "all_areas.dat");
    const std::vector<std::string> ref_models = {read_file(ex / "MODEL_01/ref_start.dat"),
                                                 read_file(repo / "COMMON/various/ref_start.dat")};
    // The order of a directory iteration is unspecified, so the numbers in the scale seeds' names,
    // and the scale that scales.front() picks below, can differ between machines. At least one
    // .scl file has to be present for that front() call.
    std::vector<std::string> scales;
    for (const auto& e : fs::directory_iterator(repo / "COMMON/scales_scl"))
        if (e.path().extension() == ".scl") scales.push_back(read_file(e.path()));

    // A few events of the example catalogue, in both layouts.
    const int nst = static_cast<int>(read_station_list(text_file::from_text("stat_ft.dat", stations)).size());
    catalogue cat = read_catalogue(text_file::from_text("rays.dat", read_file(ex / "inidata/rays.dat")),
                                   catalogue_mode::full, nst);
    // Cuts the catalogue to at most 4 events of at most 12 picks, which keeps every seed made from
    // it small. The min matters because resize would otherwise pad a shorter list with
    // default-made entries.
    cat.events.resize(std::min<size_t>(cat.events.size(), 4));
    for (catalogue_event& e : cat.events) e.picks.resize(std::min<size_t>(e.picks.size(), 12));
    const std::string cat_dated = catalogue_text(cat.events, true);
    const std::string cat_plain = catalogue_text(cat.events, false);

    // text_io: a mix of reads over the repository's text files.
    const std::string ops = {16, 0x00, 0x28, 0x41, 0x62, 0x0b, 0x14, 0x05, 0x3e, 0x07, 0x61, 0x2a, 0x18, 0x06, 0x71,
                             0x22, 0x03};
    // ops opens with 16, the number of operation bytes after it, so the text begins right behind
    // them. As the text target decodes them, 0x0b is operation 3 (0x0b & 7), a fixed read of 1 +
    // (0x0b >> 3) = 2 characters.
    int k = 0;
    for (const std::string* t : std::vector<const std::string*>{&stations, &topo, &param, &param_template, &run_list, &ref_models[0], &cat_dated,
                                 &cat_plain, &scales.front()})
        seed("text_io", "text" + std::to_string(++k), ops + *t);

    seed("params", "example", param);
    seed("params", "template", param_template);
    // The leading newline puts SRCE_LIM at the start of a line whether or not param ends with one.
    seed("params", "with_srce_lim", param + "\nSRCE_LIM\n 30.\n 4 12.\n 29.5 39.5\n 30.5 39.5\n 30.5 40.5\n 29.5 40.5\n");

    // catalogue: every mode with room for every station.
    for (int mode = 0; mode < 4; ++mode) {
        // The low two bits carry the mode and the upper six the station count less one: 20
        // stations in mode 2 give 19 << 2 | 2 = 78. The byte has room for 64 stations, since 63 <<
        // 2 | 3 = 255.
        seed("catalogue", "dated" + std::to_string(mode), sel((nst - 1) << 2 | mode) + cat_dated);
        if (mode != 3) seed("catalogue", "plain" + std::to_string(mode), sel((nst - 1) << 2 | mode) + cat_plain);
    }

    seed("run_files", "stations", sel(0) + stations);
    seed("run_files", "stations_codes", sel(6) + stations);
    // The shift binds before the or, so the selector is 1 | 12 = 13; its low bits are the same 1
    // as in the area-only seed that follows.
    seed("run_files", "model_dat", sel(1 | 3 << 2) + "EXAMPLE1\nMODEL_01\n2\n0\n");
    seed("run_files", "model_dat_area", sel(1) + "EXAMPLE1\n");
    seed("run_files", "all_areas", sel(2) + run_list);

    // record_table: a record file of integers and reals, and a small table.
    seed("record_table", "records", sel(0) + records_of([](record_writer& w) {
             w.write_values(int32_t{3}, 1.5f, -2.0f);
             w.write_values(0.25f);
             // Nothing is put into this record, so the file has an empty one between filled ones.
             w.write(record{});
             w.write_values(int32_t{-7}, int32_t{9}, 1e-3f, 6371.0f);
         }));
    seed("record_table", "table", sel(1) + records_of([](record_writer& w) {
             // Three depths times two values of ips give six blocks, each a head line of values
             // followed by five rows. The 5 in the head must stay equal to the bound of the row
             // loop.
             for (float depth : {0.0f, 10.0f, 20.0f})
                 for (int ips = 1; ips <= 2; ++ips) {
                     const float v = ips == 1 ? 6.0f : 3.5f;
                     w.write_values(depth, int32_t{5});
                     // For depth 10, ips 1 and i = 2 the row is dist 50, (50 + 10) / 6 = 10, then
                     // 90 - 30 = 60 and 11.
                     for (int i = 0; i < 5; ++i) {
                         const float dist = 25.0f * static_cast<float>(i);
                         w.write_values(dist, (dist + depth) / v, 90.0f - 15.0f * static_cast<float>(i), depth + 1.0f);
                     }
                 }
         }));

    // models: a 3-D model of 3 x 3 x 2 nodes, the zero-count form, the
    // reference models, the topography.
    auto model_file = [](float scale) {
        return records_of([scale](record_writer& w) {
            w.write_values(-10.0f, int32_t{3}, 10.0f);
            w.write_values(-10.0f, int32_t{3}, 10.0f);
            w.write_values(0.0f, int32_t{2}, 15.0f);
            // One record per layer, with 9 = 3 x 3 values to match the counts written above. With
            // scale 0.05 the first layer runs from -0.20 to 0.20 and the second from -0.15 to
            // 0.25, so both signs and a zero occur.
            for (int iz = 0; iz < 2; ++iz) {
                record r;
                for (int i = 0; i < 9; ++i) r.put(scale * static_cast<float>(i - 4 + iz));
                w.write(r);
            }
        });
    };
    const std::string p_model = model_file(0.05f), s_model = model_file(-0.03f);
    // The length stands in front of the first model only; the second is whatever remains. This is
    // the layout that take_part splits, and without the length the border between the two record
    // files would be lost.
    seed("models", "model3d", sel(0) + two_bytes(p_model.size()) + p_model + s_model);
    const std::string zero = records_of([](record_writer& w) { w.write_values(0.0f, int32_t{0}, 0.0f); });
    seed("models", "model3d_zero_s", sel(0) + two_bytes(p_model.size()) + p_model + zero);
    seed("models", "refmod_example", sel(1) + ref_models[0]);
    seed("models", "refmod_common", sel(1) + ref_models[1]);
    seed("models", "topo", sel(2) + topo);

    // event_rays: the catalogue's first events as an event ray file, and
    // source lists.
    std::string rays;
    for (const catalogue_event& e : cat.events) {
        // The header states the number of picks, so it has to equal the number of append_ray_pick
        // calls that follow. The coordinates are shifted by 30 and 40: an event at fi 30.5 and tet
        // 39.75 is written with 0.5 and -0.25.
        append_event_header(rays, e.fi - 30.0f, e.tet - 40.0f, e.z, static_cast<int>(e.picks.size()), e.date);
        for (const pick& p : e.picks) append_ray_pick(rays, p.ips, p.ist, p.tobs, p.tobs - 0.125f);
    }
    // Ray files get an even selector and source lists an odd one. With 20 stations this is 38; up
    // to 128 stations fit, as 2 * 127 = 254.
    seed("event_rays", "rays", sel(2 * (nst - 1)) + rays);
    std::string srces;
    // Unlike the ray headers, the source list takes the coordinates unshifted.
    for (const catalogue_event& e : cat.events) append_source(srces, e.fi, e.tet, e.z);
    seed("event_rays", "sources", sel(1) + srces);
    seed("event_rays", "true_sources", sel(1) + sources);

    // visual: a figure description with one layer of each kind, and the
    // layer files.
    const std::string stars(44, '*');
    const std::string key = "_______ Key of the layer (1: contour, 2: line, 3:dots, 5:label)\n";
    // Value lines alternate with caption lines. The number of layers, 4, must match the blocks
    // that each begin with a row of stars; their kinds are 1, 2, 3 and 5.
    const std::string config =
        "  800  400\n_______ Size of the picture in pixels (nx,ny)\n  28.800   31.200\n"
        "_______ Physical coordinates along X (xmin,xmax)\n  39.000   41.000\n"
        "_______ Physical coordinates along Y (ymin,ymax)\n  0.500   0.500\n_______ Spacing of ticks on axes (dx,dy)\n"
        "../../PICS/FUZZAREA/map.png\n_______ Path of the output picture\n Map\n"
        "_______ Title of the plot on the upper axe\n4\n_______ Number of layers\n" +
        stars + "\n1\n" + key + "../../TMP_files/hor/map.grd\n_______ Location of the GRD file\n" +
        "../../COMMON/scales_scl/blue_red.scl\n_______ Scale for visualization\n -2.00   2.00\n_______ scale diapason\n" +
        stars + "\n2\n" + key + "../../DATA/FUZZAREA/map/coastal_line.bln\n_______ Location of the BLN file\n 2\n" +
        "_______ Thickness of line in pixels\n  0 128   0\n_______ RGB color\n" + stars + "\n3\n" + key +
        "../../TMP_files/hor/stations.dat\n_______ Location of the DAT file\n1\n_______ Symbol (1: circle, 2: square)\n" +
        " 7\n_______ Size of dots in pixels\n255   0 255\n _______ RGB color\n" + stars + "\n5\n" + key +
        " Station E001\n_______ Text to output\n  30.400   39.900\n_______ Coordinates\n1\n"
        "_______ Type (1: Arial, 2: Times New Romans)\n 12\n_______ Size\n  0   0   0\n_______ RGB color\n";
    seed("visual", "config", sel(0) + config);
    seed("visual", "grid", sel(1) + topo);
    // Two polylines whose head lines differ in form, one with a comma and one with a blank. The
    // first number of each head is the number of points below it, 4 and 2, and the first line
    // closes on its starting point.
    seed("visual", "bln", sel(2) + "4,0\n29.0 39.5\n30.0 39.5\n30.0 40.5\n29.0 39.5\n2 1\n28.9 39.1\n31.1 40.9\n");
    seed("visual", "points", sel(3) + stations);
    seed("visual", "sources", sel(3) + sources);
    // Starts the count again, so the scale seeds are numbered from 1.
    k = 0;
    for (const std::string& s : scales) seed("visual", "scale" + std::to_string(++k), sel(4) + s);

    // exchange_stations: the example's stations in the three station
    // formats, the text formats with epochs (a station moved in 2015).
    const std::vector<station> coded = read_station_list(text_file::from_text("stat_ft.dat", stations), true);
    // Strips blanks from both ends of the code and falls back on the position counted from 1, so a
    // blank code at i = 2 becomes "S3". The station files and the pick files both take their names
    // from here, which keeps them consistent. The index is not checked and must be below
    // coded.size().
    auto code_of = [&](size_t i) {
        std::string c = coded[i].code;
        while (!c.empty() && c.back() == ' ') c.pop_back();
        while (!c.empty() && c.front() == ' ') c.erase(c.begin());
        return c.empty() ? "S" + std::to_string(i + 1) : c;
    };
    // The format must take exactly one double; text beyond 63 characters would be cut.
    auto num = [](double v, const char* f) {
        char b[64];
        std::snprintf(b, sizeof b, f, v);
        return std::string(b);
    };
    std::string sta_list, fdsn = "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n";
    std::string sxml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" "
        "schemaVersion=\"1.1\">\n<Source>made</Source>\n<Network code=\"XX\">\n";
    for (size_t i = 0; i < coded.size(); ++i) {
        const station& s = coded[i];
        // Elevation is z with its sign turned and multiplied by 1000, so a z of -1.25 is written
        // as 1250.0. Latitude comes from tet and longitude from fi.
        const std::string lat = num(s.tet, "%.5f"), lon = num(s.fi, "%.5f"), elev = num(-1000.0 * s.z, "%.1f");
        sta_list += code_of(i) + " " + lat + " " + lon + " " + elev + "\n";
        // Only the first station gets an end time; for the others the field stays empty while its
        // separators remain.
        fdsn += "XX|" + code_of(i) + "|" + lat + "|" + lon + "|" + elev + "|site|2010-01-01T00:00:00|" +
                (i == 0 ? "2015-01-01T00:00:00" : "") + "\n";
        sxml += "<Station code=\"" + code_of(i) + "\" startDate=\"2010-01-01T00:00:00\"" +
                (i == 0 ? " endDate=\"2015-01-01T00:00:00\"" : "") + ">\n<Latitude>" + lat +
                "</Latitude>\n<Longitude>" + lon + "</Longitude>\n<Elevation>" + elev + "</Elevation>\n</Station>\n";
    }
    // The second epoch of the first station starts at the moment the first one ends and lies 0.1
    // further in latitude. It exists only in this format; the XML has just the closed epoch.
    fdsn += "XX|" + code_of(0) + "|" + num(coded[0].tet + 0.1, "%.5f") + "|" + num(coded[0].fi, "%.5f") +
            "|0|moved|2015-01-01T00:00:00|\n";
    sxml += "</Network>\n</FDSNStationXML>\n";
    seed("exchange_stations", "station_list", sta_list);
    seed("exchange_stations", "fdsn_text", fdsn);
    seed("exchange_stations", "stationxml", sxml);
    // The three bytes in front are the UTF-8 byte order mark, so the same document is also tried
    // with a mark before its XML declaration.
    seed("exchange_stations", "stationxml_bom", "\xEF\xBB\xBF" + sxml);

    // exchange_picks: the example's first events in the phase format and in
    // QuakeML (by the QuakeML writer), a hand-made QuakeML file across a
    // leap second, and an identifier list.
    std::string phase;
    quakeml_catalogue qc;
    std::vector<std::string> ids;
    // Each event is written twice from the same data, as phase text and as a QuakeML object. The
    // number i + 1 ends the phase header and the public identifier, so the two forms and the
    // identifier list can be matched.
    for (size_t i = 0; i < cat.events.size(); ++i) {
        const catalogue_event& e = cat.events[i];
        char h[200];
        std::snprintf(h, sizeof h, "# %d %d %d %d %d %.3f %.5f %.5f %.3f %.1f 0.1 0.2 0.05 %zu\n", e.date.year,
                      e.date.month, e.date.day, e.date.hour, e.date.minute, static_cast<double>(e.date.sec),
                      static_cast<double>(e.tet), static_cast<double>(e.fi), static_cast<double>(e.z),
                      static_cast<double>(e.date.mag), i + 1);
        phase += h;
        const std::string id = "smi:local/EXAMPLE1/event/" + std::to_string(i + 1);
        ids.push_back(id);
        quakeml_event q;
        q.public_id = id;
        q.has_origin = true;
        q.origin.public_id = id + "/origin";
        q.origin.time = epoch_of(
            {e.date.year, e.date.month, e.date.day, e.date.hour, e.date.minute, static_cast<double>(e.date.sec)});
        q.origin.latitude = e.tet;
        q.origin.longitude = e.fi;
        q.origin.has_depth = true;
        // Depth is z times 1000 without a change of sign, unlike the stations' elevation: 12.5
        // becomes 12500.
        q.origin.depth = 1000.0 * e.z;
        q.has_magnitude = true;
        q.magnitude = e.date.mag;
        for (size_t j = 0; j < e.picks.size(); ++j) {
            const pick& p = e.picks[j];
            // ist counts stations from 1, so it is lowered by one to index the station list.
            const std::string code = code_of(static_cast<size_t>(p.ist - 1));
            phase += code + " " + num(p.tobs, "%.3f") + " 1.0 " + (p.ips == 1 ? "P" : "S") + "\n";
            quakeml_pick qp;
            qp.public_id = id + "/pick/" + std::to_string(j + 1);
            // tobs counts seconds from the origin. The phase text keeps it relative, while the
            // QuakeML pick needs an absolute time: a tobs of 4.25 becomes the origin time plus
            // 4.25.
            qp.time = q.origin.time + static_cast<double>(p.tobs);
            qp.network = "XX";
            qp.station = code;
            qp.phase_hint = p.ips == 1 ? "P" : "S";
            quakeml_arrival a;
            // The arrival belongs to the origin and the pick to the event; this identifier is the
            // only link between them, so it has to be copied after public_id is set.
            a.pick_id = qp.public_id;
            a.phase = qp.phase_hint;
            a.has_time_weight = true;
            a.time_weight = 1.0;
            q.origin.arrivals.push_back(a);
            q.picks.push_back(qp);
        }
        qc.events.push_back(q);
    }
    const std::string qml = quakeml_text(qc, {"smi:local/EXAMPLE1/events", "smi:local/seed", "seed", "1", {}});
    // The preferred origin is the second one, inside the leap second at 23:59:60.5, half a second
    // before midnight. Pick p1 at 09:00:04.523+09:00 is 00:00:04.523 UTC and so 5.023 s after it;
    // p2 follows after 7.75 s. The phase of p1 stands only in its hint and that of p2 only in the
    // arrival, so both sources occur. Needs at least two stations, for code_of(1).
    const std::string leap =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" "
        "xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n<eventParameters publicID=\"smi:made/ep\">\n"
        "<event publicID=\"smi:made/e1\"><preferredOriginID>smi:made/o2</preferredOriginID>\n"
        "<origin publicID=\"smi:made/o1\"><time><value>2016-12-31T23:59:50Z</value></time><latitude><value>0"
        "</value></latitude><longitude><value>0</value></longitude></origin>\n"
        "<origin publicID=\"smi:made/o2\"><time><value>2016-12-31T23:59:60.500Z</value></time>"
        "<latitude><value>-33.25</value></latitude><longitude><value>-70.5</value></longitude>"
        "<depth><value>12500</value></depth><arrival publicID=\"smi:made/a1\"><pickID>smi:made/p2</pickID>"
        "<phase>Sg</phase><timeWeight>0.5</timeWeight></arrival></origin>\n"
        "<magnitude publicID=\"smi:made/m1\"><mag><value>2.5</value></mag><type>ML</type></magnitude>\n"
        "<pick publicID=\"smi:made/p1\"><time><value>2017-01-01T09:00:04.523+09:00</value></time>"
        "<waveformID networkCode=\"XX\" stationCode=\"" +
        code_of(0) +
        "\"/><phaseHint>P</phaseHint></pick>\n"
        "<pick publicID=\"smi:made/p2\"><time><value>2017-01-01T00:00:07.25Z</value></time>"
        "<waveformID networkCode=\"XX\" stationCode=\"" +
        code_of(1) +
        "\"/></pick>\n"
        "</event>\n</eventParameters>\n</q:quakeml>\n";
    // Phase text and QuakeML share selector 0, so that byte does not tell them apart. The seeds
    // below repeat the same texts under other selectors, which gives the fuzzer a valid starting
    // input for each.
    seed("exchange_picks", "phase", sel(0) + phase);
    seed("exchange_picks", "phase_zero_weights", sel(1) + phase);
    seed("exchange_picks", "quakeml", sel(0) + qml);
    seed("exchange_picks", "quakeml_leap", sel(0) + leap);
    seed("exchange_picks", "quakeml_writer", sel(2) + qml);
    seed("exchange_picks", "quakeml_writer_leap", sel(2) + leap);
    seed("exchange_picks", "event_ids", sel(3) + event_ids_text(ids));
    return 0;
}
