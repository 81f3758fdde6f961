// visual: the plotting program of the suite.
//
// Started in a working directory, it reads the figure description named by
// its argument (config.txt there when started without one; the drawing
// programs give each of several pictures drawn at once a description of its
// own), the layer files and colour scales that it names, and writes the
// picture named in its header.  It never reads
// standard input.  Exit status 0 when the picture is written; 1 when the
// description is missing or its header unreadable, or the picture cannot be
// written, after a message that names the file (and the line).
#include <exception>
#include <iostream>

#include "figure_description.hpp"
#include "renderer.hpp"
#include "text_records.hpp"

namespace {

int draw(const char* description) {
    try {
        const visual::figure_description d = visual::read_figure_description(description);
        for (const std::string& w : d.warnings) std::cout << w << '\n';
        visual::render_figure(d, std::cout);
        std::cout << " picture written: " << visual::shown_name(d.picture_path) << std::endl;
        return 0;
    } catch (const visual::visual_error& e) {
        std::cout << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cout << " visual stopped: " << e.what() << std::endl;
    } catch (...) {
        std::cout << " visual stopped on an unexpected error" << std::endl;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) { return draw(argc > 1 ? argv[1] : "config.txt"); }
