// Pieces of an ls line: the mode string, sizes, dates, owner and group names cached by id,
// and the growable text in which a name with its colours, quotes and link target is composed.
#pragma once

#include "lib/btree.hpp"

#include <cstddef>
#include <cstdint>

// A text that grows as needed; `failed` is set (and the text left as it was) when it cannot.
struct qx_ls_text {
    char *data;
    size_t len;
    size_t cap;
    bool failed;
};

bool qx_ls_text_init(qx_ls_text *t, size_t cap);
void qx_ls_text_free(qx_ls_text *t);
void qx_ls_text_put(qx_ls_text *t, const char *s, size_t n);
void qx_ls_text_puts(qx_ls_text *t, const char *s);
// Bytes of a name or link target; with `safe`, each byte that is not printable becomes '?'.
void qx_ls_text_put_name(qx_ls_text *t, const char *s, size_t n, bool safe);

// Which type marks follow names: none, every mark (-F), or only '/' after a directory's own
// name (-p).
enum qx_ls_marks { QX_LS_MARKS_NONE, QX_LS_MARKS_ALL, QX_LS_MARKS_DIRS };

// How names are shown, and the texts a name is composed in.
struct qx_ls_names {
    bool colorize, quote;
    qx_ls_marks indicator;
    bool safe; // standard output is a terminal: names go out in their safe form
    qx_ls_text line;
    char *link; // readlink buffer
    size_t link_cap;
};

// Colour, quotes, the text itself (safe form where asked) and its type mark, onto `line`.
void qx_ls_put_named(qx_ls_names *n, unsigned mode, const char *text, size_t len);
// " -> " and the whole target of the link at `path` (`size` from its lstat), shown like a
// name; a target that cannot be examined counts as a regular file. Nothing when readlink
// gives nothing; memory exhaustion marks `line` failed.
void qx_ls_put_target(qx_ls_names *n, const char *path, int64_t size);
void qx_ls_names_free(qx_ls_names *n);

// Type letter and rwx bits, ten characters and a zero byte.
void qx_ls_modestr(unsigned mode, char out[11]);
// "%llu" of the size, or with `human` the size shifted to the first unit it exceeds 256 of.
void qx_ls_sizestr(uint64_t size, bool human, char out[32]);
// The date text of the last time stamp asked for; listings often hold many entries of one time.
struct qx_ls_date {
    int64_t seconds;
    bool utc;
    bool valid;
    char text[64];
};
// "Y-MM-DD hh:mm:ss" (hour padded with a space) in UTC or local time, kept in `d`; null when
// the time cannot be broken down.
const char *qx_ls_datestr(qx_ls_date *d, int64_t seconds, bool utc);

// Maps from a signed 64-bit id to an owned name: filled from the user or group database.
btree *qx_ls_idmap_new();
void qx_ls_idmap_release(btree *map);
void qx_ls_idmap_fill_users(btree *map);
void qx_ls_idmap_fill_groups(btree *map);
// The cached name of an id; an unknown id gets its decimal text, which is cached in turn.
// "?" when even that cannot be stored.
const char *qx_ls_idname(btree *map, int64_t id);
