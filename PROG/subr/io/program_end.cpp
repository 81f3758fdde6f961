#include "io/program_end.hpp"

#include <cstring>
#include <iostream>

void stop_program(const std::string& message) { throw program_end(exit_stop, message); }

void read_error(const std::string& file, long line, const std::string& what) {
    std::string msg = " read error in file " + file;
    if (line > 0) msg += ", line " + std::to_string(line);
    msg += ": " + what;
    throw program_end(exit_read_error, msg);
}

void refused_value(const std::string& file, long line, const std::string& what) {
    std::string msg = " refused value in file " + file;
    if (line > 0) msg += ", line " + std::to_string(line);
    msg += ": " + what;
    throw program_end(exit_stop, msg);
}

void stop_with_reason(const std::string& message, int err) {
    if (err == 0) stop_program(message);
    stop_program(message + ": " + std::strerror(err));
}

int run_main(const std::function<void()>& body) {
    try {
        body();
    } catch (const program_end& e) {
        if (*e.what() != '\0') std::cout << e.what() << '\n';
        std::cout.flush();
        return e.status;
    } catch (const std::bad_alloc&) {
        std::cout << " out of memory" << std::endl;
        return exit_stop;
    }
    std::cout.flush();
    return exit_ok;
}
