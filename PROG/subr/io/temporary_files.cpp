#include "io/temporary_files.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
// The registered children, as a list of slots that only grows, built the
// same way; a slot whose child has ended is marked free (pid 0) and taken
// again by a later child (by compare-and-swap, without the lock).  A
// program runs a few children at once, so the list stays as short as the
// most that ran at once.
struct child_slot {
    std::atomic<pid_t> pid;
    child_slot* next;
    std::atomic<bool> same_signal;  // the child is sent the program's signal, not SIGKILL
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads the children through lock-free atomics only");
std::atomic<child_slot*> child_slots{nullptr};
// Starts between the creation of a child and its registration, and whether
// a termination is under way: a start counts itself and then looks at the
// flag, the handler sets the flag and then waits for the count to be zero,
// so either the start sees the termination and creates no child, or the
// handler sees the child registered (both sequentially consistent).
std::atomic<int> children_starting{0};
std::atomic<bool> termination_under_way{false};
// Set while a stopping program ends its children: a child registered
// meanwhile (its start raced with the stop) is ended by the thread that
// started it.  The stop sets the flag before it ends the registered
// children, a start registers its child before it looks at the flag, so
// one of the two ends it.
std::atomic<bool> children_refused{false};

// Serialises the writers of the lists (never taken by the handler).
std::mutex registry_mutex;
bool handler_installed = false;

// Uses only what is safe in a signal handler: lock-free atomic loads and
// stores, kill, waitpid, unlink, sigaction, raise and pthread_sigmask.  The
// termination signals are blocked while the handler runs; the signal raised
// again is let through alone at the end, so the program ends by it, with
// its default action, even when another termination signal came meanwhile.
extern "C" void remove_temporaries_and_end(int sig) {
    const int saved_errno = errno;
    termination_under_way.store(true);
    // A start in another thread registers its child in a few system calls.
    while (children_starting.load() > 0) {
    }
    // A chain program gets the same request and removes its own temporary
    // files; SIGCONT lets a stopped one see it.
    for (child_slot* c = child_slots.load(); c; c = c->next) {
        const pid_t pid = c->pid.load();
        if (pid <= 0) continue;
        if (c->same_signal.load()) {
            kill(pid, sig);
            kill(pid, SIGCONT);
        } else {
            kill(pid, SIGKILL);
        }
    }
    // Waited for (and reaped here, unless its own waiter was quicker) so
    // that no child writes a file after it is removed.
    for (child_slot* c = child_slots.load(); c; c = c->next) {
        const pid_t pid = c->pid.load();
        if (pid > 0)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    errno = saved_errno;
    for (temporary_name* n = temporary_names.load(); n; n = n->next)
        if (n->live.load()) unlink(n->path);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, sig);
    pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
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

void install_handler_once() {
    if (!handler_installed) {
        install_handler();
        handler_installed = true;
    }
}

// A free slot, taken for a child about to start (pid -1 until it has
// one); made before the start, since a start must neither allocate nor
// take a lock that a thread stopped by the handler might hold.
child_slot* reserve_child_slot(child_ending ending) {
    const bool same_signal = ending == child_ending::same_signal;
    for (child_slot* c = child_slots.load(); c; c = c->next) {
        pid_t free_slot = 0;
        if (c->pid.compare_exchange_strong(free_slot, -1)) {
            c->same_signal.store(same_signal);
            return c;
        }
    }
    const std::lock_guard<std::mutex> lock(registry_mutex);
    child_slot* c = new child_slot{{-1}, child_slots.load(), {same_signal}};
    child_slots.store(c);
    return c;
}

}  // namespace

void remove_on_termination(const std::string& tmp) {
    char* path = new char[tmp.size() + 1];
    std::memcpy(path, tmp.c_str(), tmp.size() + 1);
    const std::lock_guard<std::mutex> lock(registry_mutex);
    temporary_name* n = new temporary_name{path, temporary_names.load(), {true}};
    temporary_names.store(n);
    install_handler_once();
}

void keep_on_termination(const std::string& tmp) {
    const std::lock_guard<std::mutex> lock(registry_mutex);
    for (temporary_name* n = temporary_names.load(); n; n = n->next)
        if (n->live.load() && tmp == n->path) n->live.store(false);
}

sigset_t child_signal_mask() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int sig : termination_signals) sigdelset(&mask, sig);
    return mask;
}

sigset_t child_default_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : termination_signals) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
        if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}

pid_t start_registered_child(const std::function<pid_t()>& start, child_ending ending) {
    {
        // The handler is in place before the first child runs.
        const std::lock_guard<std::mutex> lock(registry_mutex);
        install_handler_once();
    }
    child_slot* slot = reserve_child_slot(ending);
    const sigset_t held = termination_signal_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    ++children_starting;
    pid_t pid = -1;
    if (!termination_under_way.load()) pid = start();
    slot->pid.store(pid > 0 ? pid : 0);
    --children_starting;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid > 0 && children_refused.load()) kill(pid, SIGKILL);
    return pid;
}

int wait_registered_child(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    for (child_slot* c = child_slots.load(); c; c = c->next) {
        pid_t mine = pid;
        if (c->pid.compare_exchange_strong(mine, 0)) break;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        // Reaped by a termination under way in another thread, which ends
        // the program in a moment.
        while (termination_under_way.load()) pause();
        return -1;
    }
    return status;
}

void end_registered_children() {
    children_refused.store(true);
    for (child_slot* c = child_slots.load(); c; c = c->next) {
        const pid_t pid = c->pid.load();
        if (pid > 0) kill(pid, SIGKILL);
    }
}

void allow_children_again() { children_refused.store(false); }
