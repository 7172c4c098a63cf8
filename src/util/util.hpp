// Helpers shared by the commands: paths, sizes, colours and type marks, time stamps,
// whole-buffer I/O, fixed error texts, diagnostics, and thin wrappers over the C library.
// Texts returned as `char *` are new heap blocks the caller frees (null when memory is
// exhausted); `const char *` results are constants. Nothing here keeps state.
#pragma once

#include "lib/io.hpp"
#include "lib/vector.hpp"
#include "util/diag.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

// --- Paths and texts ---
// On Linux '\\' is an ordinary byte of a file name, so only '/' separates: a name such as
// "\\x" inside a directory must never be taken for a path of its own.

bool qx_is_separator(char c);
// The text after the last separator (all of `path` when it has none).
const char *qx_basename(const char *path);

// `name` alone when it begins with '/'; else dir + '/' + name (no '/' added when dir is
// empty or already ends in '/').
char *qx_joinpath(const char *dir, const char *name);
// Where a link's relative target points from the link's own directory; absolute targets
// and links without a separator give the target unchanged.
char *qx_substlink(const char *link_path, const char *target);
char *qx_strcata(const char *a, const char *b);
char *qorvex_strndup(const char *text, size_t max);

// --- Numbers and sizes ---

// Number with automatic base and an optional suffix (K, kB, KiB ...; with `block_units`
// also c ×1, w ×2, b ×512). 1 and *out set, or 0 with *out untouched.
int qx_parse_size(const char *text, uint64_t *out, int block_units);
// Prints `value` scaled to k, M, G, T or P so it fits in `width` digits ("??" for width <= 0).
int qx_printsize(int width, uint64_t value);
char qx_hexchar(unsigned value);
unsigned qx_safe_st_blksize(const struct stat *st); // clamped to 512..262144
blkcnt_t qx_safe_st_blocks(const struct stat *st);

// --- File types and colours ---

struct qx_color_indicator {
    uint64_t len;
    const char *seq; // null: no colour
};
// Rows 0..15 by (mode & 0xF000) >> 12; row 16 for executable regular files.
extern const qx_color_indicator qx_color_indicators[17];

const char *qx_begin_color(unsigned mode);
const char *qx_end_color();
// "/" directory, "@" link, "|" FIFO, "=" socket, "*" owner-executable file, else "".
const char *qx_getprintfiletype(unsigned mode);
// The mode as GNU's tools show it: the type letter, then rwx with s, S, t, T ("drwxr-xr-x").
void qx_mode_text(unsigned mode, char out[11]);

// --- Times and whole-buffer I/O ---

// "YYYY-MM-DD hh:mm:ss.nnnnnnnnn" in UTC or local time, or "-" for a zero stamp.
int qx_print_timespec(FILE *out, struct timespec ts, int utc);
// Reads until `count` bytes, end of file or an error. A short result sets *eof to 1 at end
// of file, 0 on an error (errno kept).
size_t qx_full_read(int fd, void *buf, size_t count, int *eof);
// Writes until `count` bytes or an error; short only after an error (errno kept).
size_t qx_full_write(int fd, const void *data, size_t count);
// Before the kernel copies `bytes` into `fd`: a pipe's buffer grows to 256 KiB when the copy is
// larger, so its reader is woken a quarter as often. Anything else is left as it is.
void qx_widen_pipe(int fd, uint64_t bytes);
// qx_stdout_failed, qx_stdout_errno and qx_io_buffer: lib/io.hpp.

// --- Error texts and diagnostics ---

const char *qx_strerror_ENOTFILE(); // "Not a file"
const char *qx_strerror_EIO();


// Prints a usage table (one text per line, each with its own "\n") on standard output.
int qx_print_lines(const char *const *lines, size_t count);
template <size_t N>
int qx_print_lines(const char *const (&lines)[N])
{
    return qx_print_lines(lines, N);
}
// The same text for a command that was misused (a wrong operand count, an option value it
// cannot read), and 1: a script must not take the usage text for a result. In POSIX mode
// GNU's hint on standard error and GNU's status instead (qx_posix_usage_error).
int qx_usage_error(const char *const *lines, size_t count);
template <size_t N>
int qx_usage_error(const char *const (&lines)[N])
{
    return qx_usage_error(lines, N);
}
// The same for a table kept as rows of characters, `width` bytes each: it holds no pointers,
// so the loader has nothing to relocate in it when a command starts.
int qx_print_rows(const char *rows, size_t count, size_t width);
template <size_t N, size_t W>
int qx_print_lines(const char (&rows)[N][W])
{
    return qx_print_rows(rows[0], N, W);
}
int qx_usage_error_rows(const char *rows, size_t count, size_t width);
template <size_t N, size_t W>
int qx_usage_error(const char (&rows)[N][W])
{
    return qx_usage_error_rows(rows[0], N, W);
}

// Frees every element (heap texts) from the back, then releases the vector. -1 for null.
int qx_vector_release_charptr(vector *v);

// --- Pass-through wrappers ---

int symlink_wrap(const char *target, const char *link_path);
int link_wrap(const char *existing, const char *new_path);
char *realpath_wrap(const char *path, char *resolved);
int gmtime_wrap(const time_t *seconds, struct tm *out);    // 0 or -1
int localtime_wrap(const time_t *seconds, struct tm *out); // 0 or -1
size_t qorvex_strnlen(const char *text, size_t max);
