// What head and tail share: options, the header rule, the operand loop and its messages,
// the per-line -c cut, and a window of the most recent lines of a stream.
#pragma once

#include "lib/linereader.hpp"
#include "lib/option.hpp"

#include <cstddef>
#include <cstdint>

// The per-line -c cut as a stream: the input's lines come out cut, one for one, newlines kept.
// A line is never held whole: at most |K| of its bytes wait here, plus one block of input.
struct qx_linecut {
    int fd;
    int64_t k;
    bool tail;      // tail's cut, else head's
    char *raw;      // one read of input
    char *hold;     // bytes of the current line kept back (at most |K|)
    size_t hold_len, hold_cap;
    char *out;      // cut bytes not yet handed out
    size_t out_pos, out_len, out_cap;
    uint64_t seen;  // text bytes of the current line so far
    int eof;
    int nomem;      // a held part could not grow
    char eol;       // the byte that ends a line
};

struct qx_headtail_settings {
    int64_t bytes;     // -c K; 0 prints whole lines
    int64_t lines;     // -n K
    int header;        // -1 automatic, 0 always (-v), 1 never (-q)
    int status;        // 1 once an operand failed
    int print_headers; // decided after the options
    qx_linereader in;  // reader, re-aimed at every input (through `cut` when -c is given)
    qx_linecut cut;
    bool tail_cut;     // -c keeps the end of each line
    int follow;        // tail: 0, 'f' (by descriptor) or 'F' (by name, retrying)
    int interval_ms;   // tail -s: pause between checks when polling
    bool no_inotify;   // tail: poll even where inotify works
    // POSIX mode: -c and -n count the bytes or lines of the whole input (the last one given
    // wins; `bytes` stays 0) and `lines` holds the count; tail's '+' counts from the start.
    bool posix_bytes;  // the count is of bytes
    bool from_start;   // tail +N: `lines` holds N - 1, the lines or bytes skipped
    char eol;          // the byte that ends a line: '\n', or NUL with -z
};

// Code of tail's "---disable-inotify": follow by polling (how the tests reach that path).
constexpr int QX_NO_INOTIFY = 1000;
// Code of tail's "--follow[=descriptor]", which is -f.
constexpr int QX_FOLLOW = 1001;
// Code of tail's "--lines=K": -n K for an unsigned K. GNU's signed forms mean other things
// than -n's (+K from line K; -K the last K lines) and are refused.
constexpr int QX_UNSIGNED_LINES = 1002;

// An input kept open (or, with -F, named) for following once every input has been printed.
struct qx_follow_input {
    const char *name;
    int fd;     // -1: the name could not be opened yet
    bool stdin; // standard input, followed by descriptor whatever the mode
};

// Per-input routine: 0 done; -1 read error (errno set); -2 memory exhausted; -3 standard
// output failed (nothing more is printed).
using qx_headtail_fn = int (*)(qx_headtail_settings *s, int fd, const char *name);

struct qx_headtail_cmd {
    const char *name;           // "head" or "tail"
    const char *const *usage;   // usage lines
    size_t usage_count;
    qx_headtail_fn per_input;
    bool tail_cut; // -c keeps the end of each line (tail), else its start (head)
    // tail: follows the inputs after they were printed (-f, -F, -s); null for head. Returns
    // the exit status once output has gone away.
    int (*follow)(qx_headtail_settings *s, qx_follow_input *inputs, int count);
    const e_longoption *longopts;
    const e_longoption *posix_longopts; // POSIX mode's: with --bytes, as -c counts the input's bytes
};

// The whole command: options, operands, messages; returns the exit status.
int qx_headtail_main(int argc, char **argv, const qx_headtail_cmd *cmd);

// The part of a line's text (without its newline) that -c K keeps: [*from, *from + *count).
void qx_head_cut(size_t textlen, int64_t k, size_t *from, size_t *count);
void qx_tail_cut(size_t textlen, int64_t k, size_t *from, size_t *count);

// Starts cutting `fd` with -c K (head's cut, or tail's): 0, or -2 without memory. The
// buffers stay for the next input; qx_linecut_free releases them.
int qx_linecut_start(qx_linecut *c, int fd, int64_t k, bool tail, char eol);
// read(2) on the cut stream: bytes, 0 at the end, -1 read error (errno set; also -1 with
// ENOMEM when a held part cannot grow). `cut` is a qx_linecut.
long qx_linecut_read(void *cut, char *buf, size_t len);
void qx_linecut_free(qx_linecut *c);

// "==> NAME <==\n" (after a "\n" with `after_blank`), the name shown safely on a terminal.
void qx_headtail_header(const char *name, bool after_blank);
// Writes bytes to standard output: 0, or -3 once it has failed.
int qx_headtail_emit(const char *data, size_t len);
// Takes the next n lines off the reader (cut lines arrive cut), printing them when `print`
// is set: 1 done and more input may follow, 0 the input ended first, -1 read error (errno
// set), -3 standard output failed.
int qx_headtail_lines(qx_linereader *r, uint64_t n, bool print, char eol);
// The same with n bytes in place of n lines when `bytes` is set.
int qx_headtail_take(qx_linereader *r, uint64_t n, bool print, bool bytes, char eol);
// Copies the rest of the reader's input to standard output. 0, -1, -3.
int qx_headtail_rest(qx_linereader *r);
// Aims the reader (and the -c cut) at `fd` from its current offset: 0, or -2 without memory.
int qx_headtail_aim(qx_headtail_settings *s, int fd);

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
    size_t read_size; // bytes asked of each read; 0: the reader's usual size
    char eol = '\n'; // the byte that ends a line
};

// Reads once from the reader's source into the window: 1 read, 0 end, -1 read error, -2 no
// memory. The reader's own buffer is not used.
int qx_linewindow_read(qx_linewindow *w, const qx_linereader *src);
// Lines held, counting an unterminated last line.
uint64_t qx_linewindow_count(const qx_linewindow *w);
// Takes the first n complete lines (n <= lines) off the front; gives their bytes.
void qx_linewindow_take(qx_linewindow *w, uint64_t n, const char **data, size_t *len);
// Drops all but the last n lines (n >= 1), counting an unterminated last line.
void qx_linewindow_keep_last(qx_linewindow *w, uint64_t n);
void qx_linewindow_free(qx_linewindow *w);
