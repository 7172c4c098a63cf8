// Line, word and byte counts, 64 bytes at a time with SSE2 masks where available.
#include "lib/textcount.hpp"

#include "lib/bytescan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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
    uint64_t prev_space = tc->inword ? 0 : 1;
    for (; i + 64 <= len; i += 64) {
        uint64_t space = space_mask64(data + i);
        uint64_t starts = ~space & ((space << 1) | prev_space);
        prev_space = space >> 63;
        tc->words += static_cast<uint64_t>(__builtin_popcountll(starts));
        uint64_t nl = qx_byte_mask64(data + i, '\n');
        tc->lines += static_cast<uint64_t>(__builtin_popcountll(nl));
        if (!want_longest)
            continue;
        unsigned from = 0;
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
    tc->inword = prev_space ? 0 : 1;
    feed_bytes(tc, data + i, len - i, want_longest);
}

void qx_textcount_end(qx_textcount *tc)
{
    if (tc->linelen > tc->longest)
        tc->longest = tc->linelen;
}
