// Buffers for read(), waiting on a non-blocking descriptor, and the state of standard output:
// what readers and printers of every layer share.
#pragma once

#include <cstddef>

// A buffer for read() to fill: 64-byte aligned (the kernel copies into a misaligned one
// several times slower). Released with free(); null when memory is exhausted.
char *qx_io_buffer(size_t size);
// True once standard output has failed. The first call that sees the failure keeps errno,
// the error of the write that failed; call it right after writing, since a later flush
// would only say "Input/output error".
bool qx_stdout_failed();
// That kept error number, or 0 when no failure was seen through qx_stdout_failed.
int qx_stdout_errno();
// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), as a non-blocking descriptor that
// gave EAGAIN must be waited for rather than retried at full speed: 0, or -1 (errno set).
int qx_wait_ready(int fd, short events);
