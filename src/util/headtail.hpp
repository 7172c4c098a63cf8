// What head and tail share: options, the header rule, the operand loop and its messages,
// the per-line -c cut, and a window of the most recent lines of a stream.
#pragma once

#include "lib/linereader.hpp"

#include <cstddef>
#include <cstdint>

struct qx_headtail_settings {
    int64_t bytes;     // -c K; 0 prints whole lines
    int64_t lines;     // -n K
    int header;        // -1 automatic, 0 always (-v), 1 never (-q)
    int status;        // 1 once an operand failed
    int print_headers; // decided after the options
    qx_linereader in;  // reader, re-aimed at every input
};

// Per-input routine: 0 done; -1 read error (errno set); -2 memory exhausted.
using qx_headtail_fn = int (*)(qx_headtail_settings *s, int fd, const char *name);

struct qx_headtail_cmd {
    const char *name;           // "head" or "tail"
    const char *const *usage;   // usage lines
    size_t usage_count;
    qx_headtail_fn per_input;
};

// The whole command: options, operands, messages; returns the exit status.
int qx_headtail_main(int argc, char **argv, const qx_headtail_cmd *cmd);

// The part of a line's text (without its newline) that -c K keeps: [*from, *from + *count).
void qx_head_cut(size_t textlen, int64_t k, size_t *from, size_t *count);
void qx_tail_cut(size_t textlen, int64_t k, size_t *from, size_t *count);

// Writes one line (with its newline, if any) cut for -c K; `cut` is one of the two above.
using qx_cut_fn = void (*)(size_t, int64_t, size_t *, size_t *);
void qx_headtail_print(const char *line, size_t len, int64_t k, qx_cut_fn cut);
// Writes every line of data[0, len) with the cut; whole when k is 0.
void qx_headtail_emit(const char *data, size_t len, int64_t k, qx_cut_fn cut);
// Copies the rest of the reader's input to standard output with the cut. 0, -1, -2.
int qx_headtail_rest(qx_linereader *r, int64_t k, qx_cut_fn cut);

// Magnitude of a count, also for INT64_MIN.
inline uint64_t qx_count_abs(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// The bytes of a stream from a line start on, in one buffer that grows with what is held.
struct qx_linewindow {
    char *buf;
    size_t cap;
    size_t start;   // first held byte (a line start)
    size_t end;     // end of held bytes
    uint64_t lines; // newlines in [start, end)
};

// Reads once from `fd` into the window: 1 read, 0 end, -1 read error, -2 no memory.
int qx_linewindow_read(qx_linewindow *w, int fd);
// Lines held, counting an unterminated last line.
uint64_t qx_linewindow_count(const qx_linewindow *w);
// Takes the first n complete lines (n <= lines) off the front; gives their bytes.
void qx_linewindow_take(qx_linewindow *w, uint64_t n, const char **data, size_t *len);
void qx_linewindow_free(qx_linewindow *w);
