/*
 * Checks the code that describes a picture in config.txt and then has a separate plotting program
 * draw it. Each test fills the shared parameter records, runs the figure calls from
 * PROG/_exe_files of a work tree, and compares the text, console output and status with literal
 * expectations. initialize_figure starts the description afresh, the layer calls append blocks to
 * it, create_figure copies and starts the program, and finish_figures clears up. Copying and
 * starting go through the replaceable figure_runner, so some tests record the steps while others
 * really run them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "figures/figure.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

// Opens each layer block in config.txt. The header has no such line, so the first row of stars
// comes right after its 14 records.
const std::string stars(44, '*');

// Elements of arr1 count from 1 here, so red, green and blue are elements 1 to 3 and not 0 to 2.
arr1<int, 3> colour(int r, int g, int b) {
    arr1<int, 3> c;
    c(1) = r;
    c(2) = g;
    c(3) = b;
    return c;
}

// Returns the label coordinates in the order in which the block writes them: x in element 1, y in
// element 2.
arr1<float, 2> position(float x, float y) {
    arr1<float, 2> p;
    p(1) = x;
    p(2) = y;
    return p;
}

// A work tree with the records in their starting state; figure calls run in
// its PROG/_exe_files.
class Figure : public testing::Test {
protected:
    // The parameter records and figure_runner are shared by all tests of the process, so each test
    // must begin from known values. Tests that set only a few fields, such as the section ones,
    // rely on the rest being reset here.
    void SetUp() override {
        reset_param_records();
        reset_picture_param();
        figure_runner = run_figure_step;
    }
    // Puts the real runner back as well as the records. Without it, a test that installed
    // recording_runner would leave it in place for whatever runs next, and no copy or start would
    // really happen.
    void TearDown() override {
        figure_runner = run_figure_step;
        reset_param_records();
        reset_picture_param();
    }
    // Runs the body in PROG/_exe_files, which is why paths inside the bodies climb with ../../
    // while paths given to t start at the root of the tree. Changes the body makes to captured
    // variables are seen afterwards, and the tests depend on that to get results out. A stop
    // inside the body comes back as the status.
    run_result in_exe(const std::function<void()>& body) { return run_in(t.exe_dir(), body); }
    std::string config() const { return t.read("PROG/_exe_files/config.txt"); }

    // The map window of the examples: 4 degrees by 2 around the centre.
    static void set_map(float fi0, float tet0, int npix_f, int npix_t) {
        center.fi0 = fi0;
        center.tet0 = tet0;
        visual_param.fmap1 = -2;
        visual_param.fmap2 = 2;
        visual_param.tmap1 = -1;
        visual_param.tmap2 = 1;
        visual_param.npix_f = npix_f;
        visual_param.npix_t = npix_t;
        visual_param.tick_f = 1;
        visual_param.tick_t = 0.5f;
    }

    work_tree t;
};

// What set_map(27.5f, 0, 0, 700) must give. The window is 4 by 2 degrees, so a height of 700 makes
// the width 700 * 4 / 2 = 1400. Values stand in the odd records and captions in the even ones, 14
// in all, and later tests count their record numbers from that.
const char* const map_header =
    " 1400  700\n"
    "_______ Size of the picture in pixels (nx,ny)\n"
    "  25.500   29.500\n"
    "_______ Physical coordinates along X (xmin,xmax)\n"
    "  -1.000    1.000\n"
    "_______ Physical coordinates along Y (ymin,ymax)\n"
    "  1.000   0.500\n"
    "_______ Spacing of ticks on axes (dx,dy)\n"
    "../../PICS/AREA0001/MODEL_01/LOC/loc_hor1.png\n"
    "_______ Path of the output picture\n"
    " Sources and stations\n"
    "_______ Title of the plot on the upper axe\n"
    "1\n"
    "_______ Number of layers\n";

// The path comes in with backslashes and 200 trailing blanks, and the title with three trailing
// blanks. The file must show forward slashes and no trailing blanks, while the leading blank of
// the title has to survive.
TEST_F(Figure, MapHeaderIsWrittenRecordForRecord) {
    set_map(27.5f, 0, 0, 700);
    std::string fig = "..\\..\\PICS\\AREA0001\\MODEL_01\\LOC\\loc_hor1.png" + std::string(200, ' ');
    run_result r = in_exe([&] { initialize_figure(fig, " Sources and stations   ", 1); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(config(), map_header);
    // The caller's path is normalised in place; its trailing blanks stay.
    EXPECT_EQ(fig, "../../PICS/AREA0001/MODEL_01/LOC/loc_hor1.png" + std::string(200, ' '));
    EXPECT_EQ(r.out, "");
}

TEST_F(Figure, MapAboutAGivenCentreLeavesTheSharedCentreAlone) {
    // The shared centre is deliberately far from the one passed in. Were it used by mistake, X
    // would run from -102 to -98 and the width at latitude 60 would be 699 instead of 1400, so the
    // comparison with map_header would fail.
    set_map(-100.0f, 60.0f, 0, 700);
    std::string fig = "../../PICS/AREA0001/MODEL_01/LOC/loc_hor1.png";
    run_result r = in_exe([&] { initialize_figure(fig, " Sources and stations", 1, frame_centre{27.5f, 0.0f}); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(config(), map_header);
    EXPECT_EQ(center.fi0, -100.0f);
    EXPECT_EQ(center.tet0, 60.0f);
}

// A section has distance along X and negated depth along Y, so depths 0 to 50 become -50 to 0 with
// the deepest value first. The width comes from the same scale on both axes: 300 * 150 / 50 = 900.
TEST_F(Figure, SectionHeaderIsWrittenRecordForRecord) {
    visual_param.npix_x0 = 0;
    visual_param.npix_z = 300;
    visual_param.dist = 150;
    visual_param.zminsec = 0;  // its negation is written as 0.000, not -0.000
    visual_param.zmaxsec = 50;
    visual_param.tick_x = 10;
    visual_param.tick_z = 5;
    // The name holds a blank of its own before the padding. Only the trailing blanks may be cut,
    // so the path cannot be ended at the first blank.
    std::string fig = "../../PICS/AREA0001/MODEL_01/IT1/ver_dv1 1.png" + std::string(210, ' ');
    run_result r = in_exe([&] { initialize_figure(fig, " P anomalies, section=1A - 1B", 2); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(config(),
              "  900  300\n"
              "_______ Size of the picture in pixels (nx,ny)\n"
              "   0.000  150.000\n"
              "_______ Physical coordinates along X (xmin,xmax)\n"
              " -50.000    0.000\n"
              "_______ Physical coordinates along Y (ymin,ymax)\n"
              " 10.000   5.000\n"
              "_______ Spacing of ticks on axes (dx,dy)\n"
              "../../PICS/AREA0001/MODEL_01/IT1/ver_dv1 1.png\n"
              "_______ Path of the output picture\n"
              " P anomalies, section=1A - 1B\n"
              "_______ Title of the plot on the upper axe\n"
              "1\n"
              "_______ Number of layers\n");
}

// Record 1 of the header for the ways the picture size is found.
TEST_F(Figure, PictureSizeFollowsTheWindowAspect) {
    struct row {
        const char* what;
        int key;  // 1 map, 2 section
        float tet0;
        int npix_f, npix_t;
        float tmap2;  // upper latitude offset (the window is 4 by tmap2 + 1 degrees)
        int npix_x0, npix_z;
        float dist, zmin, zmax;
        const char* want;
    };
    // On a map the width is height * 4 * cos(latitude) / window height, and a given width is
    // turned round: 800 * 2 / 4 = 400. The fraction is cut off, not rounded, hence 699 at latitude
    // 60. Where the divisor vanishes, as for a window of zero height, a centre at the pole or an
    // empty depth range, the derived side is written as 0. When both sides are given, they are
    // taken as they are, whatever the shape of the window.
    const row rows[] = {
        {"equator, height given", 1, 0, 0, 700, 1, 0, 0, 0, 0, 0, " 1400  700"},
        // 2 * 700 * cos 60 deg is 699.99994 in single precision.
        {"latitude 60, height given", 1, 60, 0, 700, 1, 0, 0, 0, 0, 0, "  699  700"},
        {"width given", 1, 0, 800, 0, 1, 0, 0, 0, 0, 0, "  800  400"},
        {"both given", 1, 60, 640, 480, 1, 0, 0, 0, 0, 0, "  640  480"},
        {"both missing", 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, "    0    0"},
        {"window of zero height", 1, 0, 0, 700, -1, 0, 0, 0, 0, 0, "    0  700"},
        {"centre at the pole, width given", 1, 90, 800, 0, 1, 0, 0, 0, 0, 0, "  800    0"},
        {"section, width derived", 2, 0, 0, 0, 1, 0, 300, 150, 0, 50, "  900  300"},
        {"section, width given", 2, 0, 0, 0, 1, 1000, 300, 150, 0, 50, " 1000  300"},
        {"section of zero depth range", 2, 0, 0, 0, 1, 0, 300, 150, 20, 20, "    0  300"},
        {"section width too wide", 2, 0, 0, 0, 1, 0, 99999, 150, 0, 50, " 299997 99999"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        reset_param_records();
        set_map(0, c.tet0, c.npix_f, c.npix_t);
        // Must follow set_map, which sets tmap2 to 1. The lower edge stays at -1, so 1 gives a
        // window 2 degrees high and -1 gives one of zero height.
        visual_param.tmap2 = c.tmap2;
        visual_param.npix_x0 = c.npix_x0;
        visual_param.npix_z = c.npix_z;
        visual_param.dist = c.dist;
        visual_param.zminsec = c.zmin;
        visual_param.zmaxsec = c.zmax;
        std::string fig = "a.png";
        run_result r = in_exe([&] { initialize_figure(fig, "", c.key); });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines_of(config()).at(0), c.want);
    }
}

// Values too wide for their fields keep every digit, one blank in front, and
// read back as the values written.
TEST_F(Figure, OverWideValuesStayReadable) {
    struct row {
        const char* what;
        float fi0, fmap1, fmap2, tmap1, tmap2, tick_f, tick_t;
        int npix_f, npix_t;
        int record;  // 1-based record of config.txt
        const char* want;
        std::vector<double> values;  // what a blank-separated read must give
    };
    // Frame values have 8 columns, ticks 7 and pixel sizes 5, with one separating blank before the
    // second value. 12345.678 needs 9 columns, so it grows to 10 with its leading blank, and the
    // second value keeps its separator besides. A 99999 that exactly fills its field is not
    // widened. A value that rounds to zero loses its minus sign.
    const row rows[] = {
        {"frame value 12345.678", 12345.678f, 0, 1, -1, 1, 1, 1, 800, 600, 3, " 12345.678  12346.678",
         {12345.678, 12346.678}},
        {"km window edge below -999.999", 0, -1500, 1500, -1000, 1000, 1, 1, 800, 600, 5, " -1000.000 1000.000",
         {-1000, 1000}},
        {"tick spacing of 1000", 0, -1500, 1500, -1, 1, 1000, 250, 800, 600, 7, " 1000.000 250.000", {1000, 250}},
        {"width of 6 digits", 0, -2, 2, -1, 1, 1, 1, 123456, 99999, 1, " 123456 99999", {123456, 99999}},
        {"height of 6 digits", 0, -2, 2, -1, 1, 1, 1, 99999, 123456, 1, "99999 123456", {99999, 123456}},
        {"both sizes filling their fields", 0, -2, 2, -1, 1, 1, 1, 99999, 99999, 1, "99999 99999", {99999, 99999}},
        {"values that round to zero", 0, -0.0004f, 0.0004f, -0.0f, 0, 1, 1, 800, 600, 3, "   0.000    0.000",
         {0, 0}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        // Each row sets only the map fields it needs, so the reset keeps the values of the
        // previous row from leaking in.
        reset_param_records();
        center.fi0 = c.fi0;
        visual_param.fmap1 = c.fmap1;
        visual_param.fmap2 = c.fmap2;
        visual_param.tmap1 = c.tmap1;
        visual_param.tmap2 = c.tmap2;
        visual_param.tick_f = c.tick_f;
        visual_param.tick_t = c.tick_t;
        visual_param.npix_f = c.npix_f;
        visual_param.npix_t = c.npix_t;
        std::string fig = "a.png";
        run_result r = in_exe([&] { initialize_figure(fig, "", 1); });
        ASSERT_EQ(r.status, 0) << r.out;
        std::string rec = lines_of(config()).at(c.record - 1);
        EXPECT_EQ(rec, c.want);
        // A Fortran style formatted write fills a field that is too narrow with asterisks, which
        // would lose the number. None may appear.
        EXPECT_EQ(rec.find('*'), std::string::npos);
        std::istringstream is(rec);
        for (double v : c.values) {
            double got = 0;
            ASSERT_TRUE(is >> got);
            // The tolerance is 0.0005 up to a magnitude of 1 and grows in proportion above that.
            // The exact text has been compared already; this read shows that neighbouring numbers
            // have not run together.
            EXPECT_NEAR(got, v, 5e-4 * std::max(1.0, std::fabs(v)));
        }
        double extra = 0;
        // A further successful read would mean that one value had been split in two or that
        // something unexpected followed it.
        EXPECT_FALSE(is >> extra);
    }
}

TEST_F(Figure, LayerBlocksOfEveryKind) {
    // The layer calls leave a block out when its file does not exist, so the three files have to
    // be there first. Their short contents suffice because nothing is plotted in this test.
    t.write("TMP_files/hor/dv1 1.grd", "DSAA\n");
    t.write("DATA/AREA0001/map/coastal_line.bln", "2\n0 0\n1 1\n");
    t.write("TMP_files/loc/srces_hor1.dat", "27.5 0.5 10\n");
    set_map(27.5f, 0, 0, 700);
    std::string fig = "../../PICS/AREA0001/MODEL_01/LOC/loc_hor1.png";
    std::string grd = "../../TMP_files/hor/dv1 1.grd" + std::string(100, ' ');
    std::string bln = "../../DATA/AREA0001/map/coastal_line.bln";
    std::string dat = "../../TMP_files/loc/srces_hor1.dat ";
    std::vector<bool> written;
    // The order of the calls is the order of the blocks in the file. The grid path, scale name,
    // dots path and label text carry trailing blanks, which must neither hide an existing file nor
    // reach the description. A label needs no file, so it has no result to collect.
    run_result r = in_exe([&] {
        initialize_figure(fig, " Sources and stations", 1);
        written.push_back(add_grd_layer(grd, "blue_red.scl        ", -5, 5));
        written.push_back(add_line_layer(bln, 3, colour(100, 0, 0)));
        written.push_back(add_point_layer(dat, 1, 5, colour(255, 0, 0)));
        add_label_layer(" 1 - A   ", position(10.5f, -3), 1, 12, colour(0, 0, 0));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(written, (std::vector<bool>{true, true, true}));
    // The captions differ slightly between blocks and are compared to the byte: the colour caption
    // of the dots begins with a blank, and only the key caption of the label mentions key 5. The
    // scale name gets its folder in front, and the label has key 5, not 4.
    EXPECT_EQ(config(), std::string(map_header) + stars + "\n" +
                            "1\n"
                            "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                            "../../TMP_files/hor/dv1 1.grd\n"
                            "_______ Location of the GRD file\n"
                            "../../COMMON/scales_scl/blue_red.scl\n"
                            "_______ Scale for visualization\n"
                            " -5.00   5.00\n"
                            "_______ scale diapason\n" +
                            stars + "\n" +
                            "2\n"
                            "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                            "../../DATA/AREA0001/map/coastal_line.bln\n"
                            "_______ Location of the BLN file\n"
                            " 3\n"
                            "_______ Thickness of line in pixels\n"
                            "100   0   0\n"
                            "_______ RGB color\n" +
                            stars + "\n" +
                            "3\n"
                            "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                            "../../TMP_files/loc/srces_hor1.dat\n"
                            "_______ Location of the DAT file\n"
                            "1\n"
                            "_______ Symbol (1: circle, 2: square)\n"
                            " 5\n"
                            "_______ Size of dots in pixels\n"
                            "255   0   0\n"
                            " _______ RGB color\n" +
                            stars + "\n" +
                            "5\n"
                            "_______ Key of the layer (1: contour, 2: line, 3:dots, 5:label)\n"
                            " 1 - A\n"
                            "_______ Text to output\n"
                            "  10.500   -3.000\n"
                            "_______ Coordinates\n"
                            "1\n"
                            "_______ Type (1: Arial, 2: Times New Romans)\n"
                            " 12\n"
                            "_______ Size\n"
                            "  0   0   0\n"
                            "_______ RGB color\n");
    EXPECT_EQ(r.out, "");
}

// Over-wide and negative-zero values inside the layer blocks.
TEST_F(Figure, LayerValuesTooWideForTheirFields) {
    t.write("a.grd", "DSAA\n");
    t.write("a.bln", "1\n0 0\n");
    t.write("a.dat", "0 0\n");
    std::string fig = "a.png", grd = "../../a.grd", bln = "../../a.bln", dat = "../../a.dat";
    run_result r = in_exe([&] {
        initialize_figure(fig, "", 1);
        add_grd_layer(grd, "black_white.scl", -100, 1000);
        add_line_layer(bln, 120, colour(1000, -5, 255));
        add_point_layer(dat, 12, 100, colour(0, 0, 0));
        add_label_layer("x", position(-0.0001f, 12345.678f), 10, 1000, colour(0, 0, 0));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> l = lines_of(config());
    // The header has 14 records, followed by the grid, line, dots and label blocks in the order of
    // the calls, 56 in all. The record numbers below are the end of the previous block plus the
    // place inside the block, so the grid range is 14 + 8 = 22.
    ASSERT_EQ(l.size(), 14u + 9u + 9u + 11u + 13u);
    struct row {
        size_t record;  // 1-based
        const char* want;
    };
    // A value that overflows its field gets one blank in front and pushes the rest to the right.
    // In the colour 1000, -5, 255 only the first number is widened, and the other two keep their
    // usual columns after it.
    const row rows[] = {
        {14 + 8, " -100.00  1000.00"},         // range, F6.2 twice
        {23 + 6, " 120"},                      // thickness, I2
        {23 + 8, " 1000  -5 255"},             // colour, 3 x I3
        {32 + 6, " 12"},                       // symbol, I1
        {32 + 8, " 100"},                      // size, I2
        {43 + 6, "   0.000  12345.678"},       // label position, F8.3 twice (-0.0001 -> 0.000)
        {43 + 8, " 10"},                       // font, I1
        {43 + 10, " 1000"},                    // size, I3
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(l.at(c.record - 1), c.want);
    }
}

TEST_F(Figure, MissingLayerFilesLeaveTheirBlocksOut) {
    t.write("TMP_files/loc/coast.bln", "2\n0 0\n1 1\n");
    // On Unix a backslash is an ordinary character, so this makes one file named odd\name.dat in
    // the working folder and not a file inside a folder named odd.
    t.write("PROG/_exe_files/odd\\name.dat", "0 0\n");
    set_map(27.5f, 0, 0, 700);
    std::string fig = "../../PICS/AREA0001/MODEL_01/LOC/loc_hor1.png";
    std::string dat = "../../TMP_files/loc/missing.dat";
    std::string grd = "../../TMP_files/loc/missing.grd";
    std::string bln = "../../TMP_files/loc/coast.bln";
    // Tested as given: on Unix the backslash form names another file.
    std::string bln_as_windows = "..\\..\\TMP_files\\loc\\coast.bln";
    // A name that exists as given is normalised after the test.
    std::string odd = "odd\\name.dat";
    std::vector<bool> written;
    run_result r = in_exe([&] {
        initialize_figure(fig, " Sources and stations", 1);
        written.push_back(add_point_layer(dat, 1, 5, colour(255, 0, 0)));
        written.push_back(add_grd_layer(grd, "blue_red.scl", -5, 5));
        written.push_back(add_line_layer(bln_as_windows, 3, colour(100, 0, 0)));
        written.push_back(add_line_layer(bln, 3, colour(100, 0, 0)));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // The third call fails although coast.bln exists, because the existence test uses the path
    // before its slashes are changed. The fourth, with forward slashes, finds the same file.
    EXPECT_EQ(written, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(r.out, "");  // left out silently
    EXPECT_EQ(config(), std::string(map_header) + stars + "\n" +
                            "2\n"
                            "_______ Key of the layer (1: contour, 2: line, 3:dots)\n"
                            "../../TMP_files/loc/coast.bln\n"
                            "_______ Location of the BLN file\n"
                            " 3\n"
                            "_______ Thickness of line in pixels\n"
                            "100   0   0\n"
                            "_______ RGB color\n");
    // A path whose file is missing is not touched.
    EXPECT_EQ(bln_as_windows, "..\\..\\TMP_files\\loc\\coast.bln");

    // There is no initialize_figure here, so the block is appended to the description that the
    // first run left behind.
    r = in_exe([&] { EXPECT_TRUE(add_point_layer(odd, 2, 4, colour(0, 0, 255))); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(odd, "odd/name.dat");
    // The index counts from 0: after 14 header records and the 9 of the line block, the path is
    // the fourth record of the new block, which is index 26.
    EXPECT_EQ(lines_of(config()).at(14 + 9 + 3), "odd/name.dat");
}

TEST_F(Figure, ReportingVariantNamesTheMissingPointFile) {
    std::string fig = "a.png";
    std::string dat = "../../TMP_files/rays/rays_ver1 1.dat  ";
    run_result r = in_exe([&] {
        initialize_figure(fig, "", 2);
        add_point_layer(dat, 1, 2, colour(0, 0, 0), missing_point_file::report);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // The message shows the path as a field of 256 characters filled up with blanks, so the two
    // blanks already in dat count towards that width.
    std::string padded = dat + std::string(256 - dat.size(), ' ');
    EXPECT_EQ(r.out, "  CANNOT FIND datfile_path=" + padded + "\n");
    // Reporting the missing file changes only the console output. The block is still left out, so
    // just the header remains.
    EXPECT_EQ(lines_of(config()).size(), 14u);
}

TEST_F(Figure, SecondPictureRewritesTheDescription) {
    t.write("a.bln", "1\n0 0\n");
    std::string first = "first.png", second = "second.png", bln = "../../a.bln";
    set_map(0, 0, 400, 200);
    run_result r = in_exe([&] {
        initialize_figure(first, " first", 1);
        add_line_layer(bln, 1, colour(0, 0, 0));
        add_label_layer("one", position(0, 0), 1, 10, colour(0, 0, 0));
        initialize_figure(second, " second", 1);
        add_label_layer("two", position(1, 1), 2, 12, colour(1, 2, 3));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> l = lines_of(config());
    // The 9 line records and 13 label records of the first picture must be gone. What is left is
    // the second header and its one label, whose text is record 14 + 4, index 17.
    ASSERT_EQ(l.size(), 14u + 13u);
    EXPECT_EQ(l[8], "second.png");
    EXPECT_EQ(l[10], " second");
    EXPECT_EQ(l[17], "two");
    EXPECT_EQ(config().find("first"), std::string::npos);
}

// The steps that create_figure hands to its runner.
std::vector<figure_step> steps_seen;
// The statuses that recording_runner answers with. They and steps_seen stand outside the fixture,
// and SetUp does not reset them, so a test must set what it uses before running.
int status_of_start = 0;
int status_of_copy = 0;
// Stands in for run_figure_step: it notes the step and returns the chosen status without copying
// or starting anything. create_figure therefore has only the returned status to go by.
int recording_runner(const figure_step& s) {
    steps_seen.push_back(s);
    return s.what == figure_step::action::copy ? status_of_copy : status_of_start;
}

TEST_F(Figure, CreateFigureCopiesWhenTheCopyIsNotWhole) {
    struct row {
        const char* what;
        const char* copy;  // the working copy in place (nullptr: none)
        int start_status;
        std::vector<std::string> want;  // command texts in order
        const char* console;
    };
    const char* const installed = "#!/bin/sh\nexit 0\n";
    const std::vector<std::string> copy_and_start = {"cp ../../COMMON/visual_exe/visual  layers", "./layers"};
    // A start without a copy is expected only when the working copy equals the installed program
    // byte for byte. The row with exit 9 has the same length as the installed text, so comparing
    // sizes would miss it. A plotting program that fails is reported and its status returned, but
    // it does not stop the run.
    const row rows[] = {
        {"no copy yet", nullptr, 0, copy_and_start, ""},
        {"whole copy in place", installed, 0, {"./layers"}, ""},
        {"a copy cut short (a full disk)", "#!/bin/sh\nex", 0, copy_and_start, ""},
        {"a copy of another build, same size", "#!/bin/sh\nexit 9\n", 0, copy_and_start, ""},
        {"an empty copy", "", 0, copy_and_start, ""},
        {"plotting program fails", installed, 3, {"./layers"},
         "  picture ../../PICS/x.png not made: the plotting program ended with status 3\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(t.path("PROG/_exe_files/layers"));
        std::filesystem::remove(t.path("COMMON/visual_exe/visual"));  // the built program, if any
        t.write("COMMON/visual_exe/visual", installed);
        if (c.copy) t.write("PROG/_exe_files/layers", c.copy);
        steps_seen.clear();
        status_of_copy = 0;
        status_of_start = c.start_status;
        figure_runner = recording_runner;
        std::string fig = "../../PICS/x.png";
        // Begins at -1, which no row expects, so a run that ended before create_figure returned
        // would show up in the comparison.
        int status = -1;
        run_result r = in_exe([&] {
            initialize_figure(fig, "", 1);
            status = create_figure();
        });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(status, c.start_status);
        EXPECT_EQ(r.out, c.console);
        std::vector<std::string> texts;
        for (const figure_step& s : steps_seen) texts.push_back(s.text);
        EXPECT_EQ(texts, c.want);
        // Two commands mean a copy followed by a start, so the first step must also carry the
        // right source and target, not just the right text.
        if (c.want.size() == 2) {
            EXPECT_EQ(steps_seen.front().what, figure_step::action::copy);
            EXPECT_EQ(steps_seen.front().from, "../../COMMON/visual_exe/visual");
            EXPECT_EQ(steps_seen.front().to, "layers");
        }
        EXPECT_EQ(steps_seen.back().what, figure_step::action::start);
        EXPECT_EQ(steps_seen.back().to, "./layers");
        // The end of the program removes the description and the copy, and
        // ends with status 1 when a picture was not made.
        t.write("PROG/_exe_files/layers", "");
        r = in_exe([] { finish_figures(); });
        EXPECT_EQ(r.status, c.start_status == 0 ? 0 : 1) << r.out;
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
        EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
    }
}

TEST_F(Figure, FailedCopyStopsBeforeAnyStart) {
    steps_seen.clear();
    // With no working copy in place the copy step comes first, and its failure ends the run with
    // exit_stop. A start after it would run a missing or partial program, so exactly one step may
    // have been recorded.
    status_of_copy = 1;
    figure_runner = recording_runner;
    run_result r = in_exe([] { create_figure(); });
    EXPECT_EQ(r.status, exit_stop);
    EXPECT_EQ(r.out, " cannot copy the plotting program ../../COMMON/visual_exe/visual to layers\n");
    ASSERT_EQ(steps_seen.size(), 1u);
    EXPECT_EQ(steps_seen[0].what, figure_step::action::copy);
}

// The system name is an argument, so the Windows commands can be checked on Unix and the other way
// round. The copy has its own name beside config.txt, and the Unix start needs ./ because the
// shell does not search the current folder by default.
TEST_F(Figure, CommandFormsOfBothSystems) {
    const figure_commands& w = figure_commands_for("Wind");
    EXPECT_EQ(w.installed, "..\\..\\COMMON\\visual_exe\\visual.exe");
    EXPECT_EQ(w.copy_name, "layers.exe");
    EXPECT_EQ(w.copy_text, "copy ..\\..\\COMMON\\visual_exe\\visual.exe  layers.exe");
    EXPECT_EQ(w.start, "layers.exe");
    const figure_commands& u = figure_commands_for("Unix");
    EXPECT_EQ(u.installed, "../../COMMON/visual_exe/visual");
    EXPECT_EQ(u.copy_name, "layers");
    EXPECT_EQ(u.copy_text, "cp ../../COMMON/visual_exe/visual  layers");
    EXPECT_EQ(u.start, "./layers");
}

// The real steps, with a stand-in for the plotting program that records its
// start and that it found config.txt.
TEST_F(Figure, RealStepsCopyOnceAndStartTheCopy) {
    const std::string installed = "COMMON/visual_exe/visual";
    std::filesystem::remove(t.path(installed));  // the built program, if any
    // Each start adds a line to starts.txt only if config.txt is present in the working folder, so
    // the number of lines counts the starts that found a description.
    t.write(installed, "#!/bin/sh\ntest -f config.txt && echo drawn >> starts.txt\nexit 0\n");
    ::chmod(t.path(installed).c_str(), 0755);
    std::string fig = "a.png";
    int first = -1, second = -1;
    run_result r = in_exe([&] {
        initialize_figure(fig, "", 1);
        first = create_figure();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(first, 0);
    ASSERT_TRUE(t.exists("PROG/_exe_files/layers"));
    EXPECT_EQ(t.read("PROG/_exe_files/starts.txt"), "drawn\n");

    // A second picture uses the whole copy in place: it is not copied again.
    struct stat before {};
    ::stat(t.path("PROG/_exe_files/layers").c_str(), &before);
    r = in_exe([&] {
        initialize_figure(fig, "", 1);
        second = create_figure();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(second, 0);
    EXPECT_EQ(t.read("PROG/_exe_files/starts.txt"), "drawn\ndrawn\n");
    struct stat after {};
    ::stat(t.path("PROG/_exe_files/layers").c_str(), &after);
    // The same inode means that no new file has taken the name layers between the two pictures.
    // Equal contents alone would not show this, since a second copy would look just the same.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A copy that differs from the installed program (another build, a copy
    // cut short) is replaced before it is started; the end of the program
    // removes it.
    struct case_row {
        const char* what;
        std::string copy;  // the working copy in place
        const char* installed;
        int status;
    };
    const std::string drawing = slurp(t.path("PROG/_exe_files/layers"));
    // The first case keeps the installed script and halves the copy; status 0 and one more drawn
    // line show that the full script ran. The second keeps the old copy and installs a script that
    // ends with 5, so only a fresh copy can return 5.
    const case_row cases[] = {
        {"a copy cut short", drawing.substr(0, drawing.size() / 2), nullptr, 0},
        {"a copy of an older build", drawing, "#!/bin/sh\nexit 5\n", 5},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.what);
        t.write("PROG/_exe_files/layers", c.copy);
        ::chmod(t.path("PROG/_exe_files/layers").c_str(), 0755);
        if (c.installed) t.write(installed, c.installed);
        r = in_exe([&] {
            initialize_figure(fig, "", 1);
            second = create_figure();
            finish_figures();
        });
        EXPECT_EQ(second, c.status);
        EXPECT_EQ(r.status, c.status == 0 ? 0 : exit_stop) << r.out;
        EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
        EXPECT_FALSE(t.exists("PROG/_exe_files/layers.new"));
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    }
    // Two lines come from the first two pictures and one from the case that was cut short. The
    // script ending with 5 writes nothing, so the count stays at three.
    EXPECT_EQ(t.read("PROG/_exe_files/starts.txt"), "drawn\ndrawn\ndrawn\n");
    EXPECT_EQ(r.out,
              "  picture a.png not made: the plotting program ended with status 5\n"
              "  pictures not made: 1\n");

    // A copy that cannot be made whole stops before any start and leaves no
    // working copy: here its temporary name is taken by a folder.
    t.write("PROG/_exe_files/layers.new/x", "");
    t.write("PROG/_exe_files/layers", drawing.substr(0, 10));
    r = in_exe([&] {
        initialize_figure(fig, "", 1);
        create_figure();
    });
    EXPECT_EQ(r.status, exit_stop);
    EXPECT_EQ(r.out, " cannot copy the plotting program ../../COMMON/visual_exe/visual to layers\n");
    // The failed attempt must not touch the file already under the final name: it still holds the
    // same 10 characters.
    EXPECT_EQ(t.read("PROG/_exe_files/layers"), drawing.substr(0, 10));
}

// The whole way with our plotting program, when it is built: a map with a
// grid, a polyline, dots and a label becomes a PNG.
TEST_F(Figure, EndToEndWithThePlottingProgram) {
    if (!std::filesystem::exists(t.path("COMMON/visual_exe/visual")))
        GTEST_SKIP() << "the plotting program visual is not built";
    t.write("TMP_files/hor/board.grd",
            "DSAA\n 3 3\n 25.5 29.5\n -1 1\n -999 999\n -5 0 5\n 0 -999 0\n 5 0 -5\n");
    t.write("TMP_files/hor/coast.bln", "3,0\n25.5 -1\n27.5 0.5\n29.5 1\n");
    t.write("TMP_files/hor/stations.dat", "26 0 st1\n29 -0.5 st2\n");
    // A height of 300 with a window of 4 by 2 degrees at the equator gives a picture 600 pixels
    // wide.
    set_map(27.5f, 0, 0, 300);
    std::string fig = "../../PICS/AREA0001/map.png";
    std::string grd = "../../TMP_files/hor/board.grd", bln = "../../TMP_files/hor/coast.bln";
    std::string dat = "../../TMP_files/hor/stations.dat";
    int status = -1;
    run_result r = in_exe([&] {
        // The folder for the picture is made before the plotting program is started, relative to
        // PROG/_exe_files like the other paths in this body.
        make_dirs("../../PICS/AREA0001");
        initialize_figure(fig, " Checkerboard, stations", 1);
        add_grd_layer(grd, "blue_red.scl", -5, 5);
        add_line_layer(bln, 2, colour(0, 0, 0));
        add_point_layer(dat, 2, 6, colour(255, 0, 0));
        add_label_layer(" A", position(26, 0.5f), 1, 12, colour(0, 0, 0));
        status = create_figure();
        finish_figures();
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(status, 0) << r.out;
    std::string png = t.read("PICS/AREA0001/map.png");
    // 24 bytes cover the 8 byte PNG signature and the start of the first chunk up to its width and
    // height: 4 each for length, type, width and height. The check also keeps substr from working
    // on a file that is too short.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_FALSE(t.exists("PROG/_exe_files/layers"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
}

}  // namespace
