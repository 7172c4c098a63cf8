// Arbitrary bytes through the text scans: the 64-byte-block counts and searches, the counts
// fed in pieces, and the sort key against the full comparison must all agree with plain loops.
#include "lib/bytescan.hpp"
#include "commands/sort/order.hpp"
#include "lib/textcount.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Runs one input through three checks and aborts on the first disagreement. The scans and counts
// are compared with byte-at-a-time loops, the sort comparison with its own reverse and with the
// sort key. The low two bits of the first byte become the sort flags and the other six the piece
// size; the remaining bytes are the text.
void check(bool ok)
{
    if (!ok)
        abort();
}

bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void check_scans(const char *data, size_t len)
{
    uint64_t total = 0;
    for (size_t i = 0; i < len; ++i)
        total += data[i] == '\n';
    check(qx_count_byte(data, len, '\n') == total);
    uint64_t seen = 0;
    // Goes one past the total to cover the search that finds nothing, which must return null and
    // leave the total in seen.
    for (uint64_t n = 1; n <= total + 1 && n < 70; ++n) {
        const char *p = qx_find_nth_byte(data, len, '\n', n, &seen);
        const char *q = qx_rfind_nth_byte(data, len, '\n', n, &seen);
        if (n > total) {
            check(!p && !q && seen == total);
            continue;
        }
        uint64_t k = 0;
        size_t i = 0;
        for (; i < len; ++i)
            if (data[i] == '\n' && ++k == n)
                break;
        // The forward search returns the byte after the match, the backward one the match itself:
        // for "a\nb\n" and n = 1, data + 2 and data + 3.
        check(p == data + i + 1);
        k = 0;
        for (i = len; i-- > 0;)
            if (data[i] == '\n' && ++k == n)
                break;
        check(q == data + i);
    }
}

void check_counts(const char *data, size_t len, size_t piece)
{
    qx_textcount tc{};
    // piece must not be 0, or off would never advance. Length 10 with piece 4 feeds 4, 4 and 2
    // bytes.
    for (size_t off = 0; off < len; off += piece)
        qx_textcount_feed(&tc, data + off, len - off < piece ? len - off : piece, true);
    qx_textcount_end(&tc);
    uint64_t words = 0, lines = 0, longest = 0, cur = 0;
    bool in = false;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            ++lines;
            longest = cur > longest ? cur : longest;
            cur = 0;
        } else {
            ++cur;
        }
        // The assignment inside the condition marks the word as entered, so only its first byte
        // counts.
        if (is_space(c))
            in = false;
        else if (!in && (in = true))
            ++words;
    }
    // A last line without a newline counts for longest but not for lines.
    longest = cur > longest ? cur : longest;
    check(tc.bytes == len && tc.words == words && tc.lines == lines && tc.longest == longest);
}

void check_order(const char *a, size_t alen, const char *b, size_t blen, unsigned flags)
{
    const qx_sort_order o{static_cast<int>(flags & 1), static_cast<int>((flags >> 1) & 1), 0};
    int c = qx_sort_compare(&o, a, alen, b, blen);
    int r = qx_sort_compare(&o, b, blen, a, alen);
    check((c < 0) == (r > 0) && (c == 0) == (r == 0));
    uint64_t ka = qx_sort_key(&o, a, alen), kb = qx_sort_key(&o, b, blen);
    // Different texts may share a key, so only unequal keys must predict the comparison.
    if (ka != kb)
        check((ka < kb) == (c < 0) && c != 0);
    if (c == 0)
        check(ka == kb);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    unsigned flags = bytes[0];
    const char *data = reinterpret_cast<const char *>(bytes + 1);
    size_t len = size - 1;
    check_scans(data, len);
    // Gives a piece size from 1 to 64.
    check_counts(data, len, (flags >> 2) + 1);
    check_order(data, len / 2, data + len / 2, len - len / 2, flags);
    return 0;
}
