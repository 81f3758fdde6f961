#include "io/program_end.hpp"

#include <cstring>
#include <iostream>
#include <new>

#include "platform/threads.hpp"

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
        // A thread count that means nothing stops the program before it
        // begins, whether or not its work reaches a parallel loop.
        work_threads();
        body();
    } catch (const program_end& e) {
        if (*e.what() != '\0') std::cout << e.what() << '\n';
        std::cout.flush();
        return e.status;
    } catch (const std::bad_alloc&) {
        std::cout << " out of memory" << std::endl;
        return exit_stop;
    } catch (const thread_setting_refused& e) {
        std::cout << e.what() << std::endl;
        return exit_stop;
    } catch (const thread_start_failure& e) {
        // The system's threads end where its memory does: a thread's stack
        // is memory, and the limit on a process's memory stops it first.
        std::cout << " out of memory: cannot start a thread (" << e.code().message() << ")" << std::endl;
        return exit_stop;
    }
    std::cout.flush();
    return exit_ok;
}
