// The plotting program run as the drawing programs run it: in a work tree's
// PROG/_exe_files with standard input from /dev/null, on small figure
// descriptions written here.  Pictures are read back with cairo.  Grid colours
// are checked against an independent evaluation of the colour scale at the
// value that bilinear interpolation must reproduce exactly for a linear field.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Colour channels may differ by one unit from rounding of the interpolated colour.
constexpr int colour_tol = 1;

struct rgb {
    int r = 0, g = 0, b = 0;
};

std::string show(const rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool near(const rgb& a, const rgb& b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// A work tree in a temporary folder; the program runs in PROG/_exe_files.
class work_tree {
public:
    work_tree() {
        std::string templ = (fs::temp_directory_path() / "visual_test_XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        root_ = templ;
        fs::create_directories(exe_dir());
        fs::create_directories(root_ / "COMMON" / "scales_scl");
    }
    ~work_tree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    work_tree(const work_tree&) = delete;
    work_tree& operator=(const work_tree&) = delete;

    fs::path exe_dir() const { return root_ / "PROG" / "_exe_files"; }

    // Writes a file given by its path relative to the program's folder.
    void write(const std::string& rel, const std::string& text) const {
        fs::path p = exe_dir() / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void install_scale(const std::string& name) const {
        fs::copy_file(fs::path(VISUAL_SCALES_DIR) / name, root_ / "COMMON" / "scales_scl" / name,
                      fs::copy_options::overwrite_existing);
    }
    fs::path file(const std::string& rel) const { return exe_dir() / rel; }

private:
    fs::path root_;
};

struct run_result {
    int status = -1;
    std::string out;
};

// Runs the program with no arguments, standard input from /dev/null and
// standard output and error caught in a file beside the work tree.  In a
// sanitizer build the font library's caches, kept until exit by design, are
// not reported as leaks.
run_result run_visual(const work_tree& wt) {
    const fs::path log = wt.exe_dir().parent_path() / "visual_out.txt";
    const fs::path supp = wt.exe_dir().parent_path() / "leaks.supp";
    std::ofstream(supp) << "leak:libfontconfig\n";
    const std::string lsan = "suppressions=" + supp.string();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
            chdir(wt.exe_dir().c_str()) != 0 || setenv("LSAN_OPTIONS", lsan.c_str(), 1) != 0)
            _exit(99);
        execl(VISUAL_EXE, VISUAL_EXE, static_cast<char*>(nullptr));
        _exit(98);
    }
    run_result r;
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    std::ifstream f(log);
    r.out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return r;
}

struct image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // opaque ARGB
    rgb at(int x, int y) const {
        const uint32_t v = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
    }
};

image read_png(const fs::path& p) {
    image im;
    cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        im.w = cairo_image_surface_get_width(s);
        im.h = cairo_image_surface_get_height(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < im.h; ++y)
            for (int x = 0; x < im.w; ++x) im.px.push_back(reinterpret_cast<const uint32_t*>(d + y * stride)[x]);
    }
    cairo_surface_destroy(s);
    return im;
}

// The frame-to-pixel map of a picture, from the program's report of where it
// put the plot area; the rest is the linear map of frame onto that area.
struct frame_map {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    int left = 0, top = 0, pw = 0, ph = 0;
    bool found = false;

    int col(double x) const { return static_cast<int>(std::floor(left + (x - x0) / (x1 - x0) * pw)); }
    int row(double y) const { return static_cast<int>(std::floor(top + (y1 - y) / (y1 - y0) * ph)); }
    // Frame coordinates of the centre of a pixel.
    double x_of(int c) const { return x0 + (c - left + 0.5) / pw * (x1 - x0); }
    double y_of(int r) const { return y1 - (r - top + 0.5) / ph * (y1 - y0); }
};

frame_map plot_frame(const std::string& out, double x0, double x1, double y0, double y1) {
    frame_map m{x0, x1, y0, y1};
    const size_t at = out.find(" plot frame:");
    m.found = at != std::string::npos &&
              std::sscanf(out.c_str() + at, " plot frame: left %d, top %d, width %d, height %d", &m.left, &m.top,
                          &m.pw, &m.ph) == 4;
    return m;
}

// ---------------------------------------------------------------- description text

std::string fmt(const char* f, double a, double b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}
std::string fmt_i(const char* f, int a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a);
    return buf;
}
std::string fmt_rgb(rgb c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3d %3d %3d", c.r, c.g, c.b);
    return buf;
}

const std::string stars(44, '*');
const std::string key_caption = "_______ Key of the layer (1: contour, 2: line, 3:dots)";

std::string header(int npx, int npy, double x0, double x1, double y0, double y1, double dx, double dy,
                   const std::string& picture, const std::string& title) {
    char size[32];
    std::snprintf(size, sizeof size, "%5d%5d", npx, npy);
    return std::string(size) + "\n_______ Size of the picture in pixels (nx,ny)\n" + fmt("%8.3f %8.3f", x0, x1) +
           "\n_______ Physical coordinates along X (xmin,xmax)\n" + fmt("%8.3f %8.3f", y0, y1) +
           "\n_______ Physical coordinates along Y (ymin,ymax)\n" + fmt("%7.3f %7.3f", dx, dy) +
           "\n_______ Spacing of ticks on axes (dx,dy)\n" + picture + "\n_______ Path of the output picture\n" +
           title + "\n_______ Title of the plot on the upper axe\n1\n_______ Number of layers\n";
}

std::string grid_block(const std::string& grd, const std::string& scale, double lo, double hi) {
    return stars + "\n1\n" + key_caption + "\n" + grd + "\n_______ Location of the GRD file\n../../COMMON/scales_scl/" +
           scale + "\n_______ Scale for visualization\n" + fmt("%6.2f %6.2f", lo, hi) + "\n_______ scale diapason\n";
}

std::string line_block(const std::string& bln, int thick, rgb c) {
    return stars + "\n2\n" + key_caption + "\n" + bln + "\n_______ Location of the BLN file\n" + fmt_i("%2d", thick) +
           "\n_______ Thickness of line in pixels\n" + fmt_rgb(c) + "\n_______ RGB color\n";
}

std::string dots_block(const std::string& dat, int symbol, int size, rgb c) {
    return stars + "\n3\n" + key_caption + "\n" + dat + "\n_______ Location of the DAT file\n" + fmt_i("%1d", symbol) +
           "\n_______ Symbol (1: circle, 2: square)\n" + fmt_i("%2d", size) + "\n_______ Size of dots in pixels\n" +
           fmt_rgb(c) + "\n _______ RGB color\n";
}

std::string label_block(const std::string& text, double x, double y, int size, rgb c) {
    return stars + "\n5\n_______ Key of the layer (1: contour, 2: line, 3:dots, 5:label)\n" + text +
           "\n_______ Text to output\n" + fmt("%8.3f %8.3f", x, y) +
           "\n_______ Coordinates\n1\n_______ Type (1: Arial, 2: Times New Romans)\n" + fmt_i("%3d", size) +
           "\n_______ Size\n" + fmt_rgb(c) + "\n_______ RGB color\n";
}

// A Surfer ASCII grid of z = f(x, y), rows from the lowest Y upward.
std::string surfer_grid(int nx, int ny, double x0, double x1, double y0, double y1,
                        const std::function<double(double, double)>& f) {
    std::ostringstream s;
    s << "DSAA\n " << nx << ' ' << ny << "\n " << x0 << ' ' << x1 << "\n " << y0 << ' ' << y1 << "\n -999 999\n";
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i)
            s << ' ' << f(x0 + (x1 - x0) * i / (nx - 1), y0 + (y1 - y0) * j / (ny - 1));
        s << '\n';
    }
    return s.str();
}

// Independent evaluation of a scale given as (position, colour) stops.
struct stop {
    double t;
    rgb c;
};
rgb scale_colour(const std::vector<stop>& st, double t) {
    t = std::clamp(t, 0.0, 1.0);
    for (size_t k = 0; k + 1 < st.size(); ++k)
        if (t <= st[k + 1].t) {
            const double u = (t - st[k].t) / (st[k + 1].t - st[k].t);
            auto mix = [u](int a, int b) { return static_cast<int>(std::lround(a + u * (b - a))); };
            return {mix(st[k].c.r, st[k + 1].c.r), mix(st[k].c.g, st[k + 1].c.g), mix(st[k].c.b, st[k + 1].c.b)};
        }
    return st.back().c;
}

std::string scale_file(const std::vector<stop>& st) {
    std::string s = "# test scale\n";
    for (const stop& p : st)
        s += std::to_string(p.t) + " " + std::to_string(p.c.r) + " " + std::to_string(p.c.g) + " " +
             std::to_string(p.c.b) + "\n";
    return s;
}

const std::vector<stop> red_white_blue = {{0.0, {255, 0, 0}}, {0.5, {255, 255, 255}}, {1.0, {0, 0, 255}}};

}  // namespace

// A map with a grid, a polyline, two kinds of dots and a label, checked
// pixel by pixel where each layer must show.
TEST(Visual, MapDrawsEveryLayerKindWhereItBelongs) {
    work_tree wt;
    wt.write("../../COMMON/scales_scl/rwb.scl", scale_file(red_white_blue));
    // z = x - 12 over 10..14 x 40..42 on a 5 x 3 node grid, the north-east node missing.
    std::string grd = surfer_grid(5, 3, 10, 14, 40, 42, [](double x, double y) {
        return (x > 13.5 && y > 41.5) ? -999.0 : x - 12.0;
    });
    wt.write("../../TMP_files/hor/map.grd", grd);
    wt.write("../../TMP_files/hor/diag.bln", "2\n10 40\n14 42\n");
    wt.write("../../TMP_files/hor/round dots.dat", "12.5 41.6 extra values\n\n10.8 41.0\n");
    wt.write("../../TMP_files/hor/square.dat", "13.2 40.4\n");
    wt.write("config.txt",
             header(800, 400, 10, 14, 40, 42, 1, 0.5, "../../PICS/AREA/map test.png", " Map with every layer") +
                 grid_block("../../TMP_files/hor/map.grd", "rwb.scl", -2, 2) +
                 line_block("../../TMP_files/hor/diag.bln", 3, {0, 128, 0}) +
                 dots_block("../../TMP_files/hor/round dots.dat", 1, 9, {255, 0, 255}) +
                 dots_block("../../TMP_files/hor/square.dat", 2, 9, {0, 200, 200}) +
                 label_block(" Mark", 10.1, 41.75, 12, {0, 0, 0}));

    run_result r = run_visual(wt);
    ASSERT_EQ(r.status, 0) << r.out;
    image im = read_png(wt.file("../../PICS/AREA/map test.png"));
    ASSERT_EQ(im.w, 800);
    ASSERT_EQ(im.h, 400);
    frame_map m = plot_frame(r.out, 10, 14, 40, 42);
    ASSERT_TRUE(m.found) << r.out;

    std::set<uint32_t> colours(im.px.begin(), im.px.end());
    EXPECT_GT(colours.size(), 100u) << "a colour ramp, lines, symbols and text give many colours";

    // Grid: z is linear, so the bilinear value at a pixel centre is x - 12 exactly.
    struct probe {
        double x, y;
    };
    for (probe p : {probe{10.05, 40.6}, probe{10.6, 41.7}, probe{11.5, 40.2}, probe{12.0, 40.5},
                    probe{13.4, 40.9}, probe{13.95, 40.02}}) {
        SCOPED_TRACE("grid at x=" + std::to_string(p.x) + " y=" + std::to_string(p.y));
        const int c = m.col(p.x), rr = m.row(p.y);
        const rgb want = scale_colour(red_white_blue, (m.x_of(c) - 12.0 + 2.0) / 4.0);
        EXPECT_TRUE(near(im.at(c, rr), want, colour_tol)) << show(im.at(c, rr)) << " want " << show(want);
    }
    // Within half a cell of the missing node the picture stays white.
    EXPECT_TRUE(near(im.at(m.col(13.9), m.row(41.9)), {255, 255, 255}, 0));
    EXPECT_TRUE(near(im.at(m.col(13.6), m.row(41.6)), {255, 255, 255}, 0));

    // The diagonal polyline: centre pixels of the 3-pixel line carry its colour.
    for (double x : {10.5, 11.0, 13.0}) {
        SCOPED_TRACE("line at x=" + std::to_string(x));
        const double y = 40.0 + (x - 10.0) / 2.0;
        EXPECT_TRUE(near(im.at(m.col(x), m.row(y)), {0, 128, 0}, 2)) << show(im.at(m.col(x), m.row(y)));
    }

    // Symbols: the centre and 2 pixels off carry the colour; 8 pixels off is grid again.
    struct dot {
        double x, y;
        rgb c;
    };
    for (dot d : {dot{12.5, 41.6, {255, 0, 255}}, dot{10.8, 41.0, {255, 0, 255}}, dot{13.2, 40.4, {0, 200, 200}}}) {
        SCOPED_TRACE("dot at x=" + std::to_string(d.x) + " y=" + std::to_string(d.y));
        const int c = m.col(d.x), rr = m.row(d.y);
        for (auto [dc, dr] : {std::pair{0, 0}, {2, 0}, {0, -2}, {-2, 2}})
            EXPECT_TRUE(near(im.at(c + dc, rr + dr), d.c, 0)) << show(im.at(c + dc, rr + dr));
        EXPECT_FALSE(near(im.at(c + 8, rr), d.c, 20));
    }
    // The square reaches its corners; the circle does not.
    EXPECT_TRUE(near(im.at(m.col(13.2) + 3, m.row(40.4) + 3), {0, 200, 200}, 0));
    EXPECT_FALSE(near(im.at(m.col(12.5) + 4, m.row(41.6) + 4), {255, 0, 255}, 0));

    // The label: dark text pixels just above and right of its anchor.
    int dark = 0;
    for (int y = m.row(41.75) - 14; y < m.row(41.75); ++y)
        for (int x = m.col(10.1); x < m.col(10.1) + 50; ++x) {
            rgb c = im.at(x, y);
            dark += c.r < 90 && c.g < 90 && c.b < 90;
        }
    EXPECT_GT(dark, 20);

    // Frame just outside the plot area, and the colour bar to its right with
    // the high end (blue) above the low end (red).
    EXPECT_TRUE(near(im.at(m.left - 1, m.top + m.ph / 2), {0, 0, 0}, 60));
    int blue_row = -1, red_row = -1;
    for (int y = 0; y < im.h; ++y)
        for (int x = m.left + m.pw + 2; x < im.w; ++x) {
            if (blue_row < 0 && near(im.at(x, y), {0, 0, 255}, 2)) blue_row = y;
            if (near(im.at(x, y), {255, 0, 0}, 2)) red_row = y;
        }
    EXPECT_GE(blue_row, 0);
    EXPECT_GT(red_row, blue_row);
}

// Symbols and labels at the edge of the frame: a station on the edge of a
// window fitted to the data, the name of a section end on the frame.  They
// are drawn whole, the same as in the middle of the plot; a symbol whose
// centre lies outside the frame is not drawn.
TEST(Visual, SymbolsAndLabelsAtTheFrameAreDrawnWhole) {
    struct row {
        const char* name;
        double dot_x;    // symbol position (frame X; Y is 41)
        double label_x;  // label anchor (frame X; Y is 40.5)
    };
    const row rows[] = {
        {"in the middle", 12.0, 12.0},
        {"on the frame", 10.0, 13.98},
        {"outside the frame", 9.9, 14.5},
    };
    std::vector<int> dot_pixels, label_pixels;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree wt;
        wt.write("../../TMP_files/loc/dot.dat", std::to_string(c.dot_x) + " 41\n");
        const std::string head = header(600, 300, 10, 14, 40, 42, 1, 0.5, "../../PICS/AREA/edge.png", " Edges");
        const std::string dots = dots_block("../../TMP_files/loc/dot.dat", 1, 20, {255, 0, 255});
        const std::string label = label_block(" 1 - B", c.label_x, 40.5, 12, {0, 160, 0});
        wt.write("config.txt", head + dots + label);
        run_result r = run_visual(wt);
        ASSERT_EQ(r.status, 0) << r.out;
        image im = read_png(wt.file("../../PICS/AREA/edge.png"));
        ASSERT_EQ(im.w, 600);
        int d = 0, l = 0;
        for (int y = 0; y < im.h; ++y)
            for (int x = 0; x < im.w; ++x) {
                const rgb p = im.at(x, y);
                d += near(p, {255, 0, 255}, 0);
                l += p.g > 100 && p.r < 100 && p.b < 100;  // the label's green, anti-aliased edges included
            }
        dot_pixels.push_back(d);
        label_pixels.push_back(l);
    }
    ASSERT_GT(dot_pixels[0], 200);  // a 20-pixel circle: about 314
    ASSERT_GT(label_pixels[0], 30);
    // On the frame, the frame line (a pixel or two wide) covers a strip of
    // the symbol; the rest of it shows, also outside the plot area.
    EXPECT_GT(dot_pixels[1], 0.75 * dot_pixels[0]) << dot_pixels[1] << " of " << dot_pixels[0];
    EXPECT_NEAR(label_pixels[1], label_pixels[0], 0.1 * label_pixels[0]);
    EXPECT_EQ(dot_pixels[2], 0);
    EXPECT_EQ(label_pixels[2], 0);
}

// A vertical section: Y is negative depth, drawn with depth growing downward.
TEST(Visual, SectionDrawsDepthDownward) {
    work_tree wt;
    const std::vector<stop> ramp = {{0.0, {0, 0, 0}}, {1.0, {250, 200, 150}}};
    wt.write("../../COMMON/scales_scl/ramp.scl", scale_file(ramp));
    // z = depth = -y, so the colour must darken toward the top.
    wt.write("sec.grd", surfer_grid(4, 6, 0, 150, -50, 0, [](double, double y) { return -y; }));
    wt.write("event.dat", "75.0 -40.0\n");
    wt.write("config.txt", header(600, 200, 0, 150, -50, -0.0, 10, 5, "../../PICS/AREA/ver 1.png", " Section 1A - 1B") +
                               grid_block("sec.grd", "ramp.scl", 0, 50) + dots_block("event.dat", 1, 7, {255, 0, 0}));
    run_result r = run_visual(wt);
    ASSERT_EQ(r.status, 0) << r.out;
    image im = read_png(wt.file("../../PICS/AREA/ver 1.png"));
    ASSERT_EQ(im.w, 600);
    ASSERT_EQ(im.h, 200);
    frame_map m = plot_frame(r.out, 0, 150, -50, 0);
    ASSERT_TRUE(m.found) << r.out;
    EXPECT_NEAR(static_cast<double>(m.pw) / m.ph, 3.0, 0.05) << "equal km scales kept";

    for (double depth : {1.0, 12.5, 30.0, 49.0}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const int c = m.col(30.0), rr = m.row(-depth);
        const rgb want = scale_colour(ramp, -m.y_of(rr) / 50.0);
        EXPECT_TRUE(near(im.at(c, rr), want, colour_tol)) << show(im.at(c, rr)) << " want " << show(want);
    }
    // The event at 40 km depth lies in the lower part of the plot.
    const int er = m.row(-40.0);
    EXPECT_GT(er, m.top + m.ph * 3 / 4);
    EXPECT_TRUE(near(im.at(m.col(75.0), er), {255, 0, 0}, 0));
}

// Failures and faults: what the program says, its exit status, and whether a
// picture is still made.
TEST(Visual, ReportsFaultsWithFileAndLine) {
    const std::string good_header = header(300, 200, 0, 3, 0, 2, 1, 1, "../../PICS/p.png", " t");
    struct row {
        const char* name;
        std::function<void(const work_tree&)> setup;
        int status;
        std::vector<std::string> says;
        bool picture;
    };
    const std::vector<row> rows = {
        {"no description", [](const work_tree&) {}, 1, {" file config.txt does not exist"}, false},
        {"words where the frame belongs",
         [](const work_tree& wt) {
             std::string h = header(300, 200, 0, 3, 0, 2, 1, 1, "../../PICS/p.png", "");
             h.replace(h.find("   0.000    3.000"), 17, "   abc      def");
             wt.write("config.txt", h);
         },
         1, {"config.txt, line 3", "abc"}, false},
        {"asterisks of an overflowed field",
         [](const work_tree& wt) {
             std::string h = header(300, 200, 0, 3, 0, 2, 1, 1, "../../PICS/p.png", "");
             h.replace(h.find("   0.000    2.000"), 17, "********    2.000");
             wt.write("config.txt", h);
         },
         1, {"config.txt, line 5", "asterisks"}, false},
        {"header cut short",
         [](const work_tree& wt) {
             std::string h = header(300, 200, 0, 3, 0, 2, 1, 1, "../../PICS/p.png", "");
             wt.write("config.txt", h.substr(0, h.find("_______ Path")));
         },
         1, {"config.txt, line 10"}, false},
        {"picture folder is a file",
         [](const work_tree& wt) {
             wt.write("blocker", "x");
             wt.write("config.txt", header(300, 200, 0, 3, 0, 2, 1, 1, "blocker/p.png", ""));
         },
         1, {"blocker/p.png"}, false},
        {"missing layer file",
         [&](const work_tree& wt) {
             wt.write("config.txt", good_header + line_block("../../DATA/AREA/map/nowhere.bln", 2, {0, 0, 0}));
         },
         0, {"../../DATA/AREA/map/nowhere.bln", "left out"}, true},
        {"unknown layer kind, then a good layer",
         [&](const work_tree& wt) {
             wt.write("p.dat", "1 1\n");
             wt.write("config.txt", good_header + stars + "\n4\nsomething\n" + dots_block("p.dat", 1, 5, {9, 9, 9}));
         },
         0, {"config.txt, line 16", "unknown layer kind", "points p.dat: 1"}, true},
        {"grid file with a bad value",
         [&](const work_tree& wt) {
             wt.write("g.grd", "DSAA\n 2 2\n 0 3\n 0 2\n -999 999\n 1 2\n 3 x\n");
             wt.write("config.txt", good_header + grid_block("g.grd", "none.scl", 0, 1));
         },
         0, {"g.grd, line 7", "left out"}, true},
        {"grid file with a value beyond single precision",
         [&](const work_tree& wt) {
             wt.write("g.grd", "DSAA\n 2 2\n 0 3\n 0 2\n -999 999\n 1 2\n 3 1e39\n");
             wt.write("config.txt", good_header + grid_block("g.grd", "none.scl", 0, 1));
         },
         0, {"g.grd, line 7", "beyond single precision", "left out"}, true},
        {"polyline longer than its file",
         [&](const work_tree& wt) {
             wt.write("l.bln", "2,1\n0 0\n1 1\n3 0\n1 1\n");
             wt.write("config.txt", good_header + line_block("l.bln", 1, {0, 0, 0}));
         },
         0, {"l.bln, line 4", "past the end"}, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree wt;
        c.setup(wt);
        run_result r = run_visual(wt);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << "want \"" << s << "\" in\n" << r.out;
        EXPECT_EQ(r.out.rfind(" ", 0), 0u) << "messages begin with a blank";
        EXPECT_EQ(fs::exists(wt.file("../../PICS/p.png")), c.picture);
    }
}

// Values too wide for their fields are written wider with a blank before
// them; line ends may be LF, CRLF or CR.  Every form gives the same picture,
// and its colours show that the wide frame and range were read right.
TEST(Visual, ReadsWideFieldsAndAnyLineEnd) {
    // Frame -1000..1000 km needs 9 columns where 8 are given, tick 1000 needs
    // 8 of 7, and the scale range -150..150 needs 7 of 6.
    std::string wide = header(600, 300, -1000, 1000, -500, 500, 1000, 250, "../../PICS/wide.png", " km map") +
                       grid_block("w.grd", "rwb.scl", -150, 150);
    ASSERT_NE(wide.find("-1000.000 1000.000"), std::string::npos);
    ASSERT_NE(wide.find("1000.000 250.000"), std::string::npos);
    ASSERT_NE(wide.find("-150.00 150.00"), std::string::npos);
    auto with_ends = [](std::string s, const std::string& eol) {
        std::string o;
        for (char ch : s) o += ch == '\n' ? eol : std::string(1, ch);
        return o;
    };
    std::string spaced = wide;
    spaced.replace(spaced.find("  600  300"), 10, "600    300  ");

    struct row {
        const char* name;
        std::string text;
    };
    const std::vector<row> rows = {{"LF", wide},
                                   {"CRLF", with_ends(wide, "\r\n")},
                                   {"CR", with_ends(wide, "\r")},
                                   {"free spacing of the size", spaced}};
    std::vector<uint32_t> first;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree wt;
        wt.write("../../COMMON/scales_scl/rwb.scl", scale_file(red_white_blue));
        wt.write("w.grd", surfer_grid(3, 2, -1000, 1000, -500, 500, [](double x, double) { return x / 10.0; }));
        wt.write("config.txt", c.text);
        run_result r = run_visual(wt);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;
        image im = read_png(wt.file("../../PICS/wide.png"));
        ASSERT_EQ(im.w, 600);
        ASSERT_EQ(im.h, 300);
        frame_map m = plot_frame(r.out, -1000, 1000, -500, 500);
        ASSERT_TRUE(m.found);
        for (double x : {-990.0, -400.0, 0.0, 700.0, 990.0}) {
            const int col = m.col(x), rr = m.row(100.0);
            const rgb want = scale_colour(red_white_blue, (m.x_of(col) / 10.0 + 150.0) / 300.0);
            EXPECT_TRUE(near(im.at(col, rr), want, colour_tol)) << "x " << x << ": " << show(im.at(col, rr))
                                                                << " want " << show(want);
        }
        if (first.empty())
            first = im.px;
        else
            EXPECT_TRUE(first == im.px) << "the picture differs from the LF form";
    }
}

// Scale files: the shipped ones follow their colour conventions at both ends;
// a faulty or missing one is reported and drawn as a grey ramp.
TEST(Visual, ColourScalesShippedAndFaulty) {
    auto reddish = [](rgb c) { return c.r > c.b + 60; };
    auto bluish = [](rgb c) { return c.b > c.r + 60; };
    auto brownish = [](rgb c) { return c.r > c.b + 40 && c.g > c.b; };
    auto whitish = [](rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; };
    auto blackish = [](rgb c) { return c.r < 15 && c.g < 15 && c.b < 15; };
    auto grey = [](rgb c) { return c.r == c.g && c.g == c.b; };
    struct row {
        const char* scale;
        const char* content;  // nullptr: the shipped file
        const char* says;     // nullptr: no message about the scale
        std::function<bool(rgb)> low, high;
    };
    const std::vector<row> rows = {
        {"blue_red.scl", nullptr, nullptr, reddish, bluish},
        {"blue_brown.scl", nullptr, nullptr, brownish, bluish},
        {"rainbow_small.scl", nullptr, nullptr, reddish, bluish},
        {"black_white.scl", nullptr, nullptr, whitish, blackish},
        {"bad.scl", "# two colours\n0 0 0 0\n1 255 300 0\n", "bad.scl, line 3", grey, grey},
        {"falling.scl", "0 0 0 0\n0.7 9 9 9\n0.4 1 1 1\n1 2 2 2\n", "falling.scl, line 3", grey, grey},
        {"absent.scl", "", "absent.scl does not exist", grey, grey},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.scale);
        work_tree wt;
        if (!c.content)
            wt.install_scale(c.scale);
        else if (*c.content)
            wt.write(std::string("../../COMMON/scales_scl/") + c.scale, c.content);
        wt.write("g.grd", surfer_grid(2, 2, 0, 4, 0, 2, [](double x, double) { return x; }));
        wt.write("config.txt", header(400, 200, 0, 4, 0, 2, 1, 1, "../../PICS/s.png", "") +
                                   grid_block("g.grd", c.scale, 0, 4));
        run_result r = run_visual(wt);
        ASSERT_EQ(r.status, 0) << r.out;
        if (c.says)
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("grey ramp"), std::string::npos) << r.out;
        image im = read_png(wt.file("../../PICS/s.png"));
        frame_map m = plot_frame(r.out, 0, 4, 0, 2);
        ASSERT_TRUE(m.found);
        const int rr = m.row(1.3);  // off the tick rows
        const rgb lo = im.at(m.left, rr), hi = im.at(m.left + m.pw - 1, rr);
        EXPECT_TRUE(c.low(lo)) << show(lo);
        EXPECT_TRUE(c.high(hi)) << show(hi);
        EXPECT_FALSE(near(lo, hi, 30)) << "the two ends differ";
    }
}

// The drawing programs draw under temporary names that they rename when their
// run is complete: the picture "<stem>.part.<ending>" and layer files
// "<name>.part".  The picture is written under the name given, and the log
// names every file by the name it will have, so that the console of a drawing
// program shows its outputs.  Names that merely contain "part" stand as given.
TEST(Visual, TemporaryNamesOfTheDrawingProgramsAreLoggedUnderTheirFinalNames) {
    struct row {
        std::string picture, lines, dots;                      // as in the description
        std::string shown_picture, shown_lines, shown_dots;  // as logged
    };
    const row rows[] = {
        {"../../PICS/a/loc_ver0 1.part.png", "../../TMP_files/loc/topo_ 1.bln.part", "st.dat.part",
         "../../PICS/a/loc_ver0 1.png", "../../TMP_files/loc/topo_ 1.bln", "st.dat"},
        {"../../PICS/b.part.svg", "c.part/l.bln", "partial.dat", "../../PICS/b.svg", "c.part/l.bln", "partial.dat"},
        {"../../PICS/.part", "x.part.bln", "p.part.dat", "../../PICS/.part", "x.bln", "p.dat"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.picture);
        work_tree wt;
        wt.write(c.lines, "3\n0 0\n1 2\n3 1\n");
        wt.write(c.dots, "1 1\n2 1\n");
        wt.write("config.txt", header(300, 200, 0, 3, 0, 2, 1, 1, c.picture, " names") +
                                   line_block(c.lines, 2, {200, 0, 0}) + dots_block(c.dots, 1, 5, {0, 0, 200}));
        run_result r = run_visual(wt);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::is_regular_file(wt.file(c.picture)));
        if (c.shown_picture != c.picture) {
            EXPECT_FALSE(fs::exists(wt.file(c.shown_picture)));
        }
        EXPECT_NE(r.out.find(" picture " + c.shown_picture + ": 300 x 200 pixels\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" polylines " + c.shown_lines + ": 1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" points " + c.shown_dots + ": 2\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" picture written: " + c.shown_picture + "\n"), std::string::npos) << r.out;
    }
}

// The picture format follows the name's ending.
TEST(Visual, WritesPngPdfOrSvgByName) {
    struct row {
        const char* name;
        std::string signature;
    };
    for (row c : {row{"f.png", "\x89PNG"}, row{"f.PDF", "%PDF"}, row{"f.svg", "<?xml"}}) {
        SCOPED_TRACE(c.name);
        work_tree wt;
        wt.write("l.bln", "3\n0 0\n1 2\n3 1\n");
        wt.write("config.txt", header(300, 200, 0, 3, 0, 2, 1, 1, std::string("../../PICS/") + c.name, " formats") +
                                   line_block("l.bln", 2, {200, 0, 0}));
        run_result r = run_visual(wt);
        ASSERT_EQ(r.status, 0) << r.out;
        std::ifstream f(wt.file(std::string("../../PICS/") + c.name), std::ios::binary);
        std::string head(c.signature.size(), '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.signature);
    }
}
