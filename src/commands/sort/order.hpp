// Line order for sort, and the in-memory run: line records kept in an arena, sorted by an
// 8-byte key prefix with the full comparison for ties. Allocates; prints nothing.
#pragma once

#include "lib/vector.hpp"

#include <cstddef>
#include <cstdint>

// One -k key: fields and characters counted from 0; `eword` SIZE_MAX is the end of the line,
// `echar` 0 the end of field `eword`.
struct qx_sort_keyspec {
    size_t sword, schar;
    size_t eword, echar;
    uint8_t skip_start; // b on POS1: leading blanks of the start field do not count
    uint8_t skip_end;   // b on POS2: nor those of the end field
    uint8_t fold;       // f
    uint8_t numeric;    // n
    uint8_t reverse;    // r
    uint8_t general;    // g: floating-point numbers as strtold reads them
    uint8_t human;      // h: numbers with a K, M, G... suffix
    uint8_t month;      // M: JAN to DEC, unknown names first
    uint8_t version;    // V: names with version numbers
    uint8_t random;     // R: by a hash of the key, equal keys together
    // POSIX mode's only:
    uint8_t dictionary; // d: only blanks and letters and digits count
    uint8_t printable;  // i: only printable bytes count
};

struct qx_sort_order {
    int ignore_blanks; // -b: leading white space does not count
    int fold;          // -f: a-z compare as A-Z
    int reverse;       // -r: descending
    // With -k, -n, -t, -s, -u or -z, lines compare key by key and then, unless `stable`, as
    // whole lines; the fields above then only act through `keys`.
    int keyed = 0;
    int stable = 0; // -s or -u: lines whose keys are equal are equal
    int tab = -1;   // -t: the field separator byte, or -1 for blank-separated fields
    size_t nkeys = 0;
    const qx_sort_keyspec *keys = nullptr;
};

// Whether equal key prefixes (qx_sort_key) order descending.
inline bool qx_sort_key_desc(const qx_sort_order *o)
{
    return o->keyed && o->nkeys ? o->keys[0].reverse : o->reverse;
}

// Reads a -k value ("F[.C][bfghMnrRV][,F[.C][bfghMnrRV]]"): null, or the text of what is wrong.
const char *qx_sort_parse_key(const char *spec, qx_sort_keyspec *key);
// A key with no letters of its own takes the command's (the letters of `global`).
void qx_sort_inherit(qx_sort_keyspec *key, const qx_sort_keyspec *global);
// The letters of a key that cannot go together (more than one of n g h M and V-or-R), as GNU
// names them ("fgn"), or null when they can.
const char *qx_sort_clash(const qx_sort_keyspec *key, char out[16]);
// Where `key` starts and ends in a line (fields as the order's -t says).
void qx_sort_field(const qx_sort_order *o, const qx_sort_keyspec *key, const char *text, size_t len,
                   const char **beg, const char **lim);
// A number's order as a 64-bit value: numbers with different values order as -n does.
uint64_t qx_sort_numprefix(const char *text, size_t len);
// The order of two numbers as -n reads them: leading blanks, '-', digits, '.', digits.
int qx_sort_numcompare(const char *a, size_t alen, const char *b, size_t blen);
// -h: the suffix (none, K or k, M, G, T, P, E, Z, Y) first, then as -n.
int qx_sort_humancompare(const char *a, size_t alen, const char *b, size_t blen);
uint64_t qx_sort_humanprefix(const char *text, size_t len);
// -g: texts that are no number first, then NaNs, then numbers by value.
int qx_sort_gencompare(const char *a, size_t alen, const char *b, size_t blen);
uint64_t qx_sort_genprefix(const char *text, size_t len);
// -M: 0 for no month name, else 1 (JAN) to 12 (DEC), after leading blanks, any case.
int qx_sort_month(const char *text, size_t len);
// -V: names holding version numbers (`fold`: a-z as A-Z).
int qx_sort_vercompare(const char *a, size_t alen, const char *b, size_t blen, bool fold);
uint64_t qx_sort_verprefix(const char *text, size_t len, bool fold);
// -R: the key's hash (`fold`: a-z as A-Z), seeded once per process at random, so that every
// run of one sort agrees and each sort gives another order.
uint64_t qx_sort_randomhash(const char *text, size_t len, bool fold);
// Key by key, then (unless stable) the whole lines.
int qx_sort_keyed_compare(const qx_sort_order *o, const char *a, size_t alen, const char *b, size_t blen);
// The prefix (see qx_sort_key) of the first key.
uint64_t qx_sort_keyed_prefix(const qx_sort_order *o, const char *text, size_t len);

// Bytes of a line: where its first key lies (the whole line when there are no keys).
struct qx_sort_span {
    const char *text;
    size_t len;
};
qx_sort_span qx_sort_first_key(const qx_sort_order *o, const char *text, size_t len);
uint64_t qx_sort_span_prefix(const qx_sort_order *o, qx_sort_span key);
// qx_sort_keyed_compare with the first keys already found.
int qx_sort_keyed_compare_spans(const qx_sort_order *o, const char *a, size_t alen, qx_sort_span ka, const char *b,
                                size_t blen, qx_sort_span kb);

// Negative, zero or positive as a orders before, with or after b (descending with -r).
// Bytes compare unsigned; a text that is a prefix of the other orders first.
int qx_sort_compare(const qx_sort_order *o, const char *a, size_t alen, const char *b, size_t blen);

// The first eight compared bytes as a big-endian number (zero-padded): keys that differ
// order the texts as qx_sort_compare does without -r; equal keys say nothing.
uint64_t qx_sort_key(const qx_sort_order *o, const char *text, size_t len);

// A line record: {length: u64; text; NUL}, costing length + 9 bytes of the budget.
inline uint64_t qx_sort_rec_len(const char *rec)
{
    uint64_t len;
    __builtin_memcpy(&len, rec, sizeof len);
    return len;
}
inline const char *qx_sort_rec_text(const char *rec)
{
    return rec + 8;
}

struct qx_sort_entry {
    uint64_t key;
    char *rec;
    uint32_t key_off, key_len; // with keys: the first key in the text, unless key_off is UINT32_MAX
};

struct qx_sort_arena_block;

// The lines of one run, in reading order until sorted.
struct qx_sort_run {
    vector *entries; // qx_sort_entry
    qx_sort_arena_block *blocks;
    char *next;  // free space in the newest block
    size_t left; // bytes free there
    size_t arena_used; // bytes of records held
    // With `distinct` a line identical to one held is not added again: a table of the lines
    // held, each slot (hash << 32 | entry + 1) or 0, in reading order until sorted. A run
    // that found few such lines turns it off for the runs after it.
    bool distinct;
    bool table_lost; // the table could not grow: lines go in unchecked until the run is cleared
    uint64_t *table;
    size_t table_cap, table_used;
    uint64_t looked, found; // lines looked up in this run, and how many were held already
};

// 0, or -1 when memory is exhausted.
int qx_sort_run_init(qx_sort_run *run);
void qx_sort_run_free(qx_sort_run *run);
// Copies one line into the run: 0; 1 when it is left out, being identical to one held
// (`distinct`); -1 when memory is exhausted (the run is unchanged).
int qx_sort_run_add(qx_sort_run *run, const qx_sort_order *o, const char *text, size_t len);
// Bytes before a line's text in a block that qx_sort_run_adopt takes over.
constexpr size_t QX_SORT_RECORD_LEAD = 24;
// Lines at least this long are taken over rather than copied, where they can be.
constexpr size_t QX_SORT_ADOPT_MIN = 1 << 20;
// Takes over `block` (malloc'd: QX_SORT_RECORD_LEAD bytes, the line's len bytes, one more)
// as the line's record, so the line is not copied: 0; 1 left out as qx_sort_run_add does
// (`block` freed); -1 when memory is exhausted (the run is unchanged, and `block` freed).
int qx_sort_run_adopt(qx_sort_run *run, const qx_sort_order *o, char *block, size_t len);
// The memory the run takes: its records, their entries and the space sorting them needs,
// and its table of lines.
uint64_t qx_sort_run_bytes(const qx_sort_run *run);
size_t qx_sort_run_count(const qx_sort_run *run);
// Sorts the run; among equal lines a later one goes first (with keys: an earlier one).
void qx_sort_run_sort(qx_sort_run *run, const qx_sort_order *o);
// The record at position i.
const char *qx_sort_run_at(const qx_sort_run *run, size_t i);
// Drops every line (keeps one block for the next run).
void qx_sort_run_clear(qx_sort_run *run);
