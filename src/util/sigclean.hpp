// Removing a half-made file when a signal ends the process.
#pragma once

#include <csignal>

// Every signal whose default action ends the process, the real-time ones included; with
// `faults` also those that report a fault of the process itself (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS), after which its own tables may not be trusted.
void qx_fatal_signal_set(sigset_t *set, bool faults);
// Installs `handler` for each signal of that set (not those the caller has set to be
// ignored). The handler does its cleaning, then calls qx_end_by_signal(sig).
void qx_catch_fatal_signals(void (*handler)(int), bool faults);
// Ends the process by `sig` as its default action would.
[[noreturn]] void qx_end_by_signal(int sig);

// One temporary file (an entry `name` of the open directory `dirfd`, or AT_FDCWD and a path)
// that a terminating signal removes. The name is copied; a name too long to hold is not
// guarded. Set again to change it; clear before the name is renamed or removed.
void qx_temp_guard_set(int dirfd, const char *name);
void qx_temp_guard_clear();
