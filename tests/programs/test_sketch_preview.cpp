/*
 * Runs the sketch_preview program in a work tree and checks the config.txt it writes. lay_out
 * fills the tree, while header and label_block hold the parts of the figure description that
 * appear even when no layer file exists. The tests then vary one thing at a time: all four layer
 * files present, none present, or one setting of the parameter file spoiled after a good run. The
 * expected text is spelled out rather than computed, so a change of spacing, order or number
 * format in the program's output fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/text_io.hpp"
#include "result_area.hpp"
#include "work_tree.hpp"

namespace {

// A geographic area about 27.5 E, 38.2 N with a map window of +-10 degrees,
// pictures of 600 by 400 pixels, ticks of 0.6 degrees, S scale
// rainbow_small.scl from 2.5 to 5 km/s (the template's), iteration 1.
void lay_out(const work_tree& t) {
    result_area a;
    // Changes the first number below the line ending in "inversion" from 2 to 1, which the title
    // "iteration=1" in header relies on. The two numbers after it belong to the search text and
    // stay as they are. The edit has to be set before a.lay_out(t) runs.
    a.param_edits = {{"inversion\n 2\n 0\n 1\n", "inversion\n 1\n 0\n 1\n"}};
    a.lay_out(t);
}

const std::string header =
    "  600  400\n"
    "_______ Size of the picture in pixels (nx,ny)\n"
    "  17.500   37.500\n"
    "_______ Physical coordinates along X (xmin,xmax)\n"
    "  28.200   48.200\n"
    "_______ Physical coordinates along Y (ymin,ymax)\n"
    "  0.600   0.600\n"
    "_______ Spacing of ticks on axes (dx,dy)\n"
    "../../PICS/AREA_ONE/MODEL_01/LOC/loc_hor1.png\n"
    "_______ Path of the output picture\n"
    " Source locations: iteration=1\n"
    "_______ Title of the plot on the upper axe\n"
    "1\n"
    "_______ Number of layers\n";

// Begins with its own separator line, so it can follow either header or the last layer directly.
const std::string label_block =
    "********************************************\n"
    "5\n"
    "_______ Key of the layer (1: contour, 2: line, 3:dots, 5:label)\n"
    "   - A\n"
    "_______ Text to output\n"
    " 100.0  100.0\n"
    "_______ Coordinates\n"
    "1\n"
    "_______ Type (1: Arial, 2: Times New Romans)\n"
    " 12\n"
    "_______ Size\n"
    "  0   0   0\n"
    "_______ RGB color\n";

}  // namespace

// Every layer file present: the figure description as written by hand from
// the layout, byte for byte (the label's section number, which nothing
// computes, left as two blank columns); no plotting program is started.
TEST(SketchPreview, FigureDescriptionByteForByte) {
    work_tree t;
    lay_out(t);
    // One file for each layer in the expected text. The contents are a mere filler, since the
    // description holds the paths of these files and none of their numbers.
    for (const char* f : {"TMP_files/loc/srces_hor1.dat", "TMP_files/loc/stat_hor.dat", "DATA/AREA_ONE/map/polit_bound.bln",
                          "TMP_files/hor/dv23 1.grd"})
        t.write(f, " 1 1\n");
    const run_result r = t.run("sketch_preview");
    ASSERT_EQ(r.status, 0) << r.out;
    // Blanks count here: the RGB line of both dot layers starts with a blank while that of the
    // line layer does not, and the scale name is padded from 17 to 20 characters.
    const std::string want = header +
                             "********************************************\n"
                             "3\n"
                             "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                             "../../TMP_files/loc/srces_hor1.dat\n"
                             "_______ Location of the DAT file\n"
                             "1\n"
                             "_______ Symbol (1: circle, 2: square)\n"
                             " 4\n"
                             "_______ Size of dots in pixels\n"
                             "255   0   0\n"
                             " _______ RGB color\n"
                             "********************************************\n"
                             "3\n"
                             "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                             "../../TMP_files/loc/stat_hor.dat\n"
                             "_______ Location of the DAT file\n"
                             "2\n"
                             "_______ Symbol (1: circle, 2: square)\n"
                             " 5\n"
                             "_______ Size of dots in pixels\n"
                             "  0   0 255\n"
                             " _______ RGB color\n"
                             "********************************************\n"
                             "2\n"
                             "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                             "../../DATA/AREA_ONE/map/polit_bound.bln\n"
                             "_______ Location of the BLN file\n"
                             " 3\n"
                             "_______ Thickness of line in pixels\n"
                             "100   0   0\n"
                             "_______ RGB color\n"
                             "********************************************\n"
                             "1\n"
                             "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                             "../../TMP_files/hor/dv23 1.grd\n"
                             "_______ Location of the GRD file\n"
                             "rainbow_small.scl   \n"
                             "_______ Scale for visualization\n"
                             "  2.50   5.00\n"
                             "_______ scale diapason\n" +
                             label_block;
    EXPECT_EQ(t.read("PROG/_exe_files/config.txt"), want);
    EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
    // The description names this picture, but it must not exist after the run.
    EXPECT_FALSE(t.exists("PICS/AREA_ONE/MODEL_01/LOC/loc_hor1.png"));
}

// No layer file: the header and the label block only, without a message.
TEST(SketchPreview, NoLayerFiles) {
    work_tree t;
    lay_out(t);
    const run_result r = t.run("sketch_preview");
    ASSERT_EQ(r.status, 0) << r.out;
    // An absent file drops its whole layer, separator included, so nothing may stand between the
    // two constants.
    EXPECT_EQ(t.read("PROG/_exe_files/config.txt"), header + label_block);
    EXPECT_EQ(r.out.find("CANNOT"), std::string::npos) << r.out;
}

// Settings outside their meaning are refused when the parameters are read:
// status 1, the message names block, member and value, and the description
// of the run before stays byte for byte.
TEST(SketchPreview, RefusedSettingsLeaveTheEarlierDescription) {
    // Shared start of five of the six messages; the synthetic switch row spells out its own.
    const std::string pre = "PRELIMINARY PREVIEW in MAJOR_PARAM.DAT: ";
    struct row {
        const char* name;
        std::string from, to;  // the edit of the parameter file
        std::string line;      // the whole message line
    };
    // Each row spoils one setting. In the tick row only the second number becomes 0, so one bad
    // spacing of the pair is enough. Swapping " 2.5 5" to " 5 2.5" gives vs_min= 5 and vs_max=
    // 2.5, and the message quotes both.
    const row rows[] = {
        {"picture width -600", "  600  400     size", " -600  400     size", pre + "npix_f= -600 must not be negative"},
        {"map tick 0", "  0.6  0.6     ticks", "  0.6  0       ticks", pre + "tick_t= 0 must be positive"},
        {"synthetic switch 3", " 1        KEY 1: REAL", " 3        KEY 1: REAL",
         "Synthetic key in MAJOR_PARAM is not defined correctly: key_1real_2syn= 3"},
        {"S range inverted", " 2.5 5   ", " 5 2.5   ", pre + "vs_max= 2.5 must be above vs_min= 5"},
        {"phase 3", " 1 2\t\t\thorizontal", " 1 3\t\t\thorizontal", pre + "ips_pr= 3 must be 1 or 2"},
        {"preview key 3", " 1\tCreate", " 3\tCreate", pre + "key_preview= 3 must be 0, 1 or 2"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // A new tree for each row keeps the edits from adding up.
        work_tree t;
        lay_out(t);
        // This run has to succeed, or there would be no earlier description to compare with at the
        // end.
        ASSERT_EQ(t.run("sketch_preview").status, 0);
        const std::string before = t.read("PROG/_exe_files/config.txt");
        const std::string par = "DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT";
        t.write(par, replace_once(t.read(par), c.from, c.to));
        const run_result r = t.run("sketch_preview");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
        EXPECT_EQ(t.read("PROG/_exe_files/config.txt"), before);
    }
}
