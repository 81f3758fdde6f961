#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/section.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "work_tree.hpp"

namespace {

std::vector<std::string> descriptions;
int capture_runner(const figure_step& step) {
    if (step.what == figure_step::action::start) descriptions.push_back(slurp("config.txt"));
    return 0;
}

// The layer blocks of a description: each as its lines after the separator.
std::vector<std::vector<std::string>> blocks(const std::string& d) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(d);
    std::string l;
    while (std::getline(in, l)) {
        if (l == std::string(44, '*'))
            out.emplace_back();
        else if (!out.empty())
            out.back().push_back(l);
    }
    return out;
}

}  // namespace

// The section traces on a map: per section its polyline, its mark dots, the
// end labels and the distance labels of the inner marks; a section left out
// (no marks) adds nothing.
TEST(Picture, SectionTracesOnAMap) {
    reset_param_records();
    reset_picture_param();
    work_tree t;
    for (const char* f : {"TMP_files/vert/mark_ 1.bln", "TMP_files/vert/mark_ 1.dat", "TMP_files/vert/mark_ 3.bln",
                          "TMP_files/vert/mark_ 3.dat"})
        t.write(f, " 1\n 0 0\n");
    visual_param.fmap1 = -50, visual_param.fmap2 = 50, visual_param.tmap1 = -50, visual_param.tmap2 = 50;
    visual_param.npix_f = 400, visual_param.npix_t = 400;
    // Section 1 of 45 km with marks every 10 km, section 2 left out,
    // section 3 of 15 km.
    const section_geometry g1 = make_section(0, 0, 45, 0, false);
    const section_geometry g3 = make_section(0, 0, 0, 15, false);
    const std::vector<std::vector<section_mark>> marks = {
        trace_marks(g1, 45, 0, 10, marks_upto::below_end, false), {},
        trace_marks(g3, 0, 15, 10, marks_upto::below_end, false)};
    descriptions.clear();
    figure_runner = capture_runner;
    const run_result r = run_in(t.exe_dir(), [&] {
        begin_picture("../../PICS/map.png", " Traces", 1);
        const output_set none;
        add_section_traces(marks, 1.0f, 2.0f, none);
        create_figure();
    });
    figure_runner = run_figure_step;
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(descriptions.size(), 1u);
    std::vector<std::string> labels, files;
    for (const auto& b : blocks(descriptions[0])) {
        if (b[0] == "5") labels.push_back(b[2] + " at" + b[4]);
        if (b[0] == "2" || b[0] == "3") files.push_back(b[2]);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"../../TMP_files/vert/mark_ 1.bln", "../../TMP_files/vert/mark_ 1.dat",
                                               "../../TMP_files/vert/mark_ 3.bln", "../../TMP_files/vert/mark_ 3.dat"}));
    EXPECT_EQ(labels, (std::vector<std::string>{" 1 - A at   1.000    2.000", " 1 - B at  46.000    2.000",
                                                "  10 at  11.000    2.000", "  20 at  21.000    2.000",
                                                "  30 at  31.000    2.000", " 3 - A at   1.000    2.000",
                                                " 3 - B at   1.000   17.000"}));
    EXPECT_EQ(section_title(" P anomalies, section=", 3), " P anomalies, section=3A - 3B");
    EXPECT_EQ(section_title(" Vp/Vs ratio, section=", 12), " Vp/Vs ratio, section=12A - 12B");
    reset_param_records();
    reset_picture_param();
}
