#include "io/temporary_files.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int termination_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The registered names, as a list that only grows and that the signal
// handler walks without a lock: a node is complete before it is published,
// and a name taken back is only marked, never freed or overwritten, so that
// the handler never meets a half-made, freed or half-rewritten node.  A run
// registers one name per output it writes, so the list stays small.
struct temporary_name {
    const char* path;
    temporary_name* next;
    std::atomic<bool> live;
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<temporary_name*>::is_always_lock_free,
              "the signal handler reads the list through lock-free atomics only");
std::atomic<temporary_name*> temporary_names{nullptr};
// Serialises the writers of the list (never taken by the handler).
std::mutex registry_mutex;
bool handler_installed = false;

// Uses only what is safe in a signal handler: lock-free atomic loads,
// unlink, sigaction and raise.  The signal is blocked while the handler
// runs, so the one raised again is delivered, with its default action, as
// soon as the handler returns.
extern "C" void remove_temporaries_and_end(int sig) {
    for (temporary_name* n = temporary_names.load(); n; n = n->next)
        if (n->live.load()) unlink(n->path);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
}

void install_handler() {
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_end;
    sigemptyset(&sa.sa_mask);
    for (int sig : termination_signals) sigaddset(&sa.sa_mask, sig);
    for (int sig : termination_signals) {
        struct sigaction inherited {};
        if (sigaction(sig, nullptr, &inherited) != 0) continue;
        if (!(inherited.sa_flags & SA_SIGINFO) && inherited.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

void remove_on_termination(const std::string& tmp) {
    char* path = new char[tmp.size() + 1];
    std::memcpy(path, tmp.c_str(), tmp.size() + 1);
    const std::lock_guard<std::mutex> lock(registry_mutex);
    temporary_name* n = new temporary_name{path, temporary_names.load(), {true}};
    temporary_names.store(n);
    if (!handler_installed) {
        install_handler();
        handler_installed = true;
    }
}

void keep_on_termination(const std::string& tmp) {
    const std::lock_guard<std::mutex> lock(registry_mutex);
    for (temporary_name* n = temporary_names.load(); n; n = n->next)
        if (n->live.load() && tmp == n->path) n->live.store(false);
}

termination_held::termination_held() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : termination_signals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

termination_held::~termination_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
