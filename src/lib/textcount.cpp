// Line, word and byte counts, 64 bytes at a time with SSE2 masks where available.
#include "lib/textcount.hpp"

#include "lib/bytescan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Counts bytes, white-space-separated words and newlines, optionally the longest line in bytes,
// and separately the characters of UTF-8 text, over input that arrives in pieces. Whatever a piece
// leaves open, be it a word, a line or a multi-byte sequence, is kept in the caller's record, so a
// cut may fall at any byte. Full 64-byte blocks become bit masks whose set bits are counted, and
// the remaining bytes go through a plain loop that shares the same state. The closing call must
// follow the last piece for an unterminated line to compete for the longest.
inline bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Bit i set when data[i] is white space.
inline uint64_t space_mask64(const char *data)
{
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i four = _mm_set1_epi8(4);
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i));
        // The subtraction wraps in unsigned bytes, so one comparison checks both ends of 9..13: 13
        // gives 4 and passes, 14 gives 5 and 8 gives 255, which both fail.
        __m128i t = _mm_sub_epi8(x, nine);
        __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t); // 9..13
        __m128i s = _mm_or_si128(ctl, _mm_cmpeq_epi8(x, blank));
        m |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(s))) << (16 * i);
    }
    return m;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i)
        m |= static_cast<uint64_t>(is_space(static_cast<unsigned char>(data[i]))) << i;
    return m;
#endif
}

void feed_bytes(qx_textcount *tc, const char *data, size_t len, bool want_longest)
{
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            ++tc->lines;
            if (tc->linelen > tc->longest)
                tc->longest = tc->linelen;
            tc->linelen = 0;
        } else if (want_longest) {
            ++tc->linelen;
        }
        if (is_space(c)) {
            tc->inword = 0;
        } else if (!tc->inword) {
            tc->inword = 1;
            ++tc->words;
        }
    }
}

} // namespace

void qx_textcount_feed(qx_textcount *tc, const char *data, size_t len, bool want_longest)
{
    tc->bytes += len;
    size_t i = 0;
    // A word still open from the last piece must not be counted again, so its state enters as the
    // bit before the first byte.
    uint64_t prev_space = tc->inword ? 0 : 1;
    for (; i + 64 <= len; i += 64) {
        uint64_t space = space_mask64(data + i);
        // A word starts at a non-space byte whose predecessor is a space. For "ab cd" after a
        // space, the space mask has bit 2, the shifted mask has bits 0 and 3, and both survive:
        // two words.
        uint64_t starts = ~space & ((space << 1) | prev_space);
        prev_space = space >> 63;
        tc->words += static_cast<uint64_t>(__builtin_popcountll(starts));
        uint64_t nl = qx_byte_mask64(data + i, '\n');
        tc->lines += static_cast<uint64_t>(__builtin_popcountll(nl));
        if (!want_longest)
            continue;
        unsigned from = 0;
        // Takes newlines from the lowest bit up. With 10 bytes carried in and newlines at 5 and
        // 20, the lines measure 15 and 14, and 43 bytes are carried on.
        while (nl) {
            unsigned at = static_cast<unsigned>(__builtin_ctzll(nl));
            uint64_t line = tc->linelen + (at - from);
            if (line > tc->longest)
                tc->longest = line;
            tc->linelen = 0;
            from = at + 1;
            nl &= nl - 1;
        }
        tc->linelen += 64 - from;
    }
    // Must precede the tail loop, which reads the word state from the record. With no full block
    // this puts back the state that came in.
    tc->inword = prev_space ? 0 : 1;
    feed_bytes(tc, data + i, len - i, want_longest);
}

void qx_textcount_end(qx_textcount *tc)
{
    if (tc->linelen > tc->longest)
        tc->longest = tc->linelen;
}

namespace {

// Starts a sequence at lead byte b: counts it when it is a whole character by itself.
inline void utf8_start(qx_utf8count *uc, unsigned char b)
{
    // The usual continuation range; some lead bytes below narrow it for the byte that follows
    // them. A byte that can start nothing, such as 0x80 or 0xC1, leaves `need` at 0 and is passed
    // over uncounted.
    uc->lo = 0x80;
    uc->hi = 0xBF;
    if (b < 0x80)
        ++uc->chars;
    else if (b >= 0xC2 && b <= 0xDF)
        uc->need = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
        uc->need = 2;
        if (b == 0xE0)
            uc->lo = 0xA0; // shorter forms are overlong
        else if (b == 0xED)
            uc->hi = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xFD) {
        // As glibc decodes: the old five- and six-byte forms and values past U+10FFFF
        // count too; only their overlong forms do not.
        uc->need = b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
        if (b == 0xF0)
            uc->lo = 0x90;
        else if (b == 0xF8)
            uc->lo = 0x88;
        else if (b == 0xFC)
            uc->lo = 0x84;
    }
}

} // namespace

void qx_utf8count_feed(qx_utf8count *uc, const char *data, size_t len)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + len;
    while (p < end) {
        if (uc->need == 0) {
            // Plain ASCII runs eight bytes at a time.
            while (end - p >= 8) {
                uint64_t w;
                memcpy(&w, p, 8);
                // One set high bit means a non-ASCII byte among the eight, so the bytes before it
                // are taken singly until the sequence starts.
                if (w & 0x8080808080808080ull)
                    break;
                uc->chars += 8;
                p += 8;
            }
            if (p == end)
                break;
            utf8_start(uc, *p++);
            continue;
        }
        unsigned char b = *p;
        if (b < uc->lo || b > uc->hi) {
            // b is not consumed. The continuation bytes already taken could start nothing
            // themselves, so resuming here counts the same as resuming right after the lead: E2 82
            // 41 yields one character, the 41.
            uc->need = 0; // the sequence is broken: b starts afresh
            continue;
        }
        ++p;
        // Only the byte right after the lead has a narrowed range.
        uc->lo = 0x80;
        uc->hi = 0xBF;
        if (--uc->need == 0)
            ++uc->chars;
    }
}
