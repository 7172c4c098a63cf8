// sort below its modes: the sort context, temporary runs, buffered output, line reading
// and the merge of runs into the result. Failures are reported with sort's messages.
#pragma once

#include "lib/linereader.hpp"
#include "commands/sort/order.hpp"
#include "lib/vector.hpp"

#include <cstddef>
#include <cstdint>

// One file to merge; temporary runs are removed once merged (and on every way out).
struct sort_runentry {
    char *path;
    uint8_t temporary;
};
static_assert(sizeof(sort_runentry) == 16);

// A spilled run's last line (a copy of its record) and its number of lines: what a merge in
// passes needs to give equal lines the order a single merge of all runs would.
struct sort_runend {
    char *last;
    uint64_t lines;
};

// Lines from a descriptor: ending in '\n', or with -z in NUL. A line that lies whole in the
// read buffer is handed out from there; one that spans reads is gathered in `held`, after
// QX_SORT_RECORD_LEAD free bytes and with one byte to spare, so that the in-memory run can
// take it over as its record (a long line is then never copied).
struct sort_reader {
    qx_linereader lr;
    char eol;
    char *held;      // a line that spans reads, at held + QX_SORT_RECORD_LEAD
    size_t held_len, held_cap;
    bool held_given; // the held line was handed out: drop it on the next call
};

struct sort_ctx {
    int ignore_blanks;
    int check;
    int quiet;
    int fold;
    int merge;
    int reverse;
    uint64_t budget;
    uint64_t used;
    const char *output;
    qx_sort_run lines; // the in-memory run
    vector *runs;      // sort_runentry
    sort_reader in;
    const char *tmpdir;
    qx_sort_order order;
    vector *ends;  // sort_runend per spilled run (default mode), once a run was spilled
    int ends_lost; // one could not be kept: passes then break ties by run alone
    int unique;    // -u: only the first of each run of equal lines
    char eol;      // '\n', or NUL with -z
    char *result_temp; // -o's replacement while it is written, renamed over FILE when complete
    bool cut_by_lengths; // runs end where their lines' lengths + 9 reach -S (see qx_sort)
    // -T DIR, as often as given: temporary runs go to each in turn instead of `tmpdir`.
    const char **tmpdirs;
    size_t ntmpdirs, next_tmpdir;
};

// -k, -t and the letters that make lines compare by keys, as the options give them.
struct sort_keys {
    qx_sort_keyspec *specs; // made with room for `room` keys when the first is needed
    size_t count, room;
    int tab; // 0 none yet, else the byte + 1
    int stable, used;
    qx_sort_keyspec global; // the kind letters given as options (-n, -g, -h, -M, -V, -R)
};

// Adds a -k key, or sets the -t separator: false when the value is refused (reported).
bool qx_sort_add_key(sort_keys *k, const char *spec);
bool qx_sort_set_tab(sort_keys *k, const char *value);
// Makes the context's order compare by keys: false when there is no memory (reported).
bool qx_sort_use_keys(sort_ctx *c, sort_keys *k);

// Buffered output on a descriptor; the first failed write is kept.
struct sort_out {
    int fd;
    char *buf;
    size_t len;
    int failed;
    char eol; // ends every line
};

// Temporary runs go when SIGHUP, SIGINT, SIGPIPE or SIGTERM ends the process.
void qx_sort_catch_signals(sort_ctx *c);
// Removes the temporary runs that are left and frees the context's storage.
void qx_sort_cleanup(sort_ctx *c);

enum { TEMP_NONAME = -1, TEMP_NOOPEN = -2 };
// Creates a new temporary run (O_EXCL, mode 0600) and enters it in the run table.
// The descriptor, or TEMP_NONAME (reported) or TEMP_NOOPEN (errno set, `name` holds it).
int qx_sort_tempname(sort_ctx *c, char name[256]);
// Enters an input in the run table (the path is taken over): 0, or -1 with it freed.
int qx_sort_add_run(sort_ctx *c, char *path);
// Takes the last run out of the table, removing its file if temporary.
void qx_sort_forget_last_run(sort_ctx *c);
// Keeps the end of the in-memory run (sorted) for the run just entered in the table.
void qx_sort_keep_end(sort_ctx *c);

bool qx_sort_out_open(sort_out *o, int fd, char eol);
void qx_sort_out_line(sort_out *o, const char *text, size_t len); // the text and its end
// The tag's bytes, then the text and "\n".
void qx_sort_out_tagged(sort_out *o, const char *tag, size_t taglen, const char *text, size_t len);
// Flushes, closes (unless standard output) and frees: true when everything was written.
bool qx_sort_out_close(sort_out *o);
// -o FILE, or "-" for standard output.
const char *qx_sort_result_name(const sort_ctx *c);

// 0, or -1 when memory is exhausted.
int qx_sort_reader_open(sort_reader *r, int fd, size_t bufsize, char eol);
void qx_sort_reader_close(sort_reader *r);
// The next line without its trailing newline and carriage returns (with -z: without its
// NUL): 1, 0 end, -1 read error (errno set), -2 no memory.
int qx_sort_getln(sort_reader *r, const char **text, size_t *len);
// Points the reader at a new input.
void qx_sort_read_from(sort_reader *r, int fd);
// The line just handed out when it was gathered in `held`: that block (the caller frees it),
// and the reader gathers the next one in a new block. Null otherwise.
char *qx_sort_reader_take(sort_reader *r, const char *text);

// Entry i of the run table.
sort_runentry *qx_sort_run_entry(sort_ctx *c, size_t i);
// Removes a temporary run's file now; its entry stays, no longer temporary.
void qx_sort_drop_temp(sort_ctx *c, size_t i);
// Opens -o FILE for the result (or gives standard output): the descriptor, or -1.
// A regular FILE (or a new one) is written as a temporary beside it that replaces it only
// when complete, so a sort that fails while writing (a full disk) leaves FILE as it was.
int qx_sort_open_result(sort_ctx *c);
// After the result was closed: with `ok` the replacement takes FILE's place (false when that
// fails, reported), otherwise it is removed. Nothing to do for a result written in place.
bool qx_sort_finish_result(sort_ctx *c, bool ok);

// Writes the in-memory run to `o` in order and empties it.
void qx_sort_dump(sort_ctx *c, sort_out *o);
// Writes the in-memory run alone to the result: 0, or 2 (reported).
int qx_sort_result_dump(sort_ctx *c);
// Merges the runs from `lo` on (and the in-memory run after them) into the result, in
// passes when there are more than descriptors allow: 0, or 2 (reported).
int qx_sort_merge_all(sort_ctx *c, size_t lo, bool with_memory);
