// Line order for sort, and the in-memory run: line records kept in an arena, sorted by an
// 8-byte key prefix with the full comparison for ties. Allocates; prints nothing.
#pragma once

#include "lib/vector.hpp"

#include <cstddef>
#include <cstdint>

struct qx_sort_order {
    int ignore_blanks; // -b: leading white space does not count
    int fold;          // -f: a-z compare as A-Z
    int reverse;       // -r: descending
};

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
};

struct qx_sort_arena_block;

// The lines of one run, in reading order until sorted.
struct qx_sort_run {
    vector *entries; // qx_sort_entry
    qx_sort_arena_block *blocks;
    char *next;  // free space in the newest block
    size_t left; // bytes free there
};

// 0, or -1 when memory is exhausted.
int qx_sort_run_init(qx_sort_run *run);
void qx_sort_run_free(qx_sort_run *run);
// Copies one line into the run: 0, or -1 when memory is exhausted (the run is unchanged).
int qx_sort_run_add(qx_sort_run *run, const qx_sort_order *o, const char *text, size_t len);
size_t qx_sort_run_count(const qx_sort_run *run);
// Sorts the run; among equal lines a later one goes first.
void qx_sort_run_sort(qx_sort_run *run, const qx_sort_order *o);
// The record at position i.
const char *qx_sort_run_at(const qx_sort_run *run, size_t i);
// Drops every line (keeps one block for the next run).
void qx_sort_run_clear(qx_sort_run *run);
