// Counting lines, words, bytes and the longest line of a byte stream fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

struct qx_textcount {
    uint64_t bytes;
    uint64_t words;   // maximal runs of bytes that are not white space (isspace in the C locale)
    uint64_t lines;   // newline bytes
    uint64_t longest; // bytes of the longest line, newline excluded
    uint64_t linelen; // bytes of the line in progress
    int inword;       // the last byte fed ended inside a word
};

// Adds data[0, len) to the counts. `longest` is kept only when `want_longest` is set.
void qx_textcount_feed(qx_textcount *tc, const char *data, size_t len, bool want_longest);
// Ends the input: the unterminated last line counts for `longest`.
void qx_textcount_end(qx_textcount *tc);

// Characters of UTF-8 text fed in pieces, counted as glibc's decoder sees them: a byte
// that cannot begin or continue a sequence (overlong forms, surrogates) is no character,
// and decoding starts again at the byte after the sequence's first. An unfinished
// sequence at the end is no character either.
struct qx_utf8count {
    uint64_t chars;
    int need;             // continuation bytes still to come
    unsigned char lo, hi; // range of the next continuation byte
};

void qx_utf8count_feed(qx_utf8count *uc, const char *data, size_t len);
