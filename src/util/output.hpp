// Standard output's first failed write. A later flush of a failed stream only says "Input/
// output error", so the error number of the write that failed first is kept and reported;
// commands ask after each write whether standard output still works and stop when it does not.
#pragma once

#include <cstdio>

// After writing to `f`: true while the stream has not failed. The first time standard output
// is found failed, errno (that of the failing write, when asked right after it) is kept.
bool qx_out_ok(FILE *f);
// A failed write to descriptor 1 made without stdio: keeps `err` unless one is kept already.
void qx_out_failed(int err);
// The kept error number; 0 while standard output has not failed.
int qx_out_error();
// At the end of a command: flushes standard output and, when it failed, prints
// "CMD: write error: TEXT" with the first error's text and gives 1 (else `status`). What is
// left in the stream is dropped and its error cleared, so the failure is reported once.
int qx_out_finish(const char *cmd, int status);

// Descriptors 0, 1 and 2 that are closed get /dev/null opened read-only on them, so files a
// command opens never take their numbers: writing to a closed standard output still fails
// (EBADF), but no longer lands in a file the command opened for itself.
void qx_hold_std_descriptors();
