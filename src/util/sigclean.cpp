// Cleanup of temporary files on terminating signals.
#include "util/sigclean.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Default action "terminate" or "core", besides the real-time signals.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,
};
// Those that report a fault of the process itself.
constexpr int fault_signals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// What the handler removes; written only with the signals blocked. The name is held on the
// heap, grown as needed: static storage is touched by every command's start.
struct temp_guard {
    volatile sig_atomic_t armed;
    int dirfd;
    char *name;
    size_t room;
};
temp_guard guard;

void remove_guarded(int sig)
{
    if (guard.armed)
        unlinkat(guard.dirfd, guard.name, 0);
    qx_end_by_signal(sig);
}

void block_all(sigset_t *old)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, old);
}

} // namespace

void qx_fatal_signal_set(sigset_t *set, bool faults)
{
    sigemptyset(set);
    for (int sig : ending_signals)
        sigaddset(set, sig);
    if (faults)
        for (int sig : fault_signals)
            sigaddset(set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(set, sig);
}

void qx_catch_fatal_signals(void (*handler)(int), bool faults)
{
    sigset_t set;
    qx_fatal_signal_set(&set, faults);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&set, sig) != 1)
            continue;
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // a signal the caller chose to ignore stays ignored
        struct sigaction sa{};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void qx_end_by_signal(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached for a signal that ends the process
}

void qx_temp_guard_set(int dirfd, const char *name)
{
    static bool installed = false;
    if (!installed) {
        qx_catch_fatal_signals(remove_guarded, true);
        installed = true;
    }
    sigset_t old;
    block_all(&old);
    guard.armed = 0;
    size_t n = strlen(name);
    if (n >= guard.room) {
        free(guard.name);
        guard.name = static_cast<char *>(malloc(n + 1));
        guard.room = guard.name ? n + 1 : 0;
    }
    if (guard.name) {
        memcpy(guard.name, name, n + 1);
        guard.dirfd = dirfd;
        guard.armed = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void qx_temp_guard_clear()
{
    guard.armed = 0;
}
