// Byte scans built on 64-byte masks (SSE2 where available, plain loops otherwise).
#include "lib/bytescan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#include <cpuid.h>
#endif

// Reads all 64 bytes whatever the caller's length is, so callers must have 64 readable bytes at
// `data`; the loops below call it only while a whole block remains.
uint64_t qx_byte_mask64(const char *data, unsigned char c)
{
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(c));
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i));
        // Each 16-byte compare yields 16 bits, widened before the shift so the fourth group can
        // reach bits 48 to 63. A match at data[50] is lane 2 of group 3 and sets bit 50.
        m |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))) << (16 * i);
    }
    return m;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i)
        m |= static_cast<uint64_t>(static_cast<unsigned char>(data[i]) == c) << i;
    return m;
#endif
}

namespace {

#if defined(__x86_64__)
// Asked on first use, not at start-up: cpuid traps to the hypervisor on some machines, and
// most runs never count a large buffer.
bool have_avx2()
{
    // -1 means not asked yet; afterwards 0 or 1 is the remembered answer.
    static int known = -1;
    if (known < 0) {
        unsigned a, b, c, d;
        bool os_saves_ymm = false;
        // The processor's AVX2 bit is not enough: the system must also save the ymm registers.
        // OSXSAVE is tested first because xgetbv faults without it.
        if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE)) {
            unsigned lo, hi;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            // Bits 1 and 2 report that SSE and AVX state are enabled; both are required.
            os_saves_ymm = (lo & 6) == 6;
        }
        known = os_saves_ymm && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) ? 1 : 0;
    }
    return known == 1;
}
#endif

#if defined(__x86_64__)
// Equal bytes give -1 in a byte lane; subtracting adds 1 to that lane's counter (at most
// 4 per round), which is summed into 64-bit lanes after 63 rounds, before it can overflow.
__attribute__((target("avx2"))) uint64_t count_avx2(const char *data, size_t len, unsigned char c, size_t *done)
{
    const __m256i v = _mm256_set1_epi8(static_cast<char>(c));
    __m256i sums = _mm256_setzero_si256();
    size_t i = 0;
    // Takes whole 128-byte rounds only; *done tells the caller where to resume.
    while (i + 128 <= len) {
        __m256i acc = _mm256_setzero_si256();
        for (int round = 0; round < 63 && i + 128 <= len; ++round, i += 128) {
            const __m256i *p = reinterpret_cast<const __m256i *>(data + i);
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_loadu_si256(p), v));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), v));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 2), v));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 3), v));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(acc, _mm256_setzero_si256()));
    }
    *done = i;
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#endif

} // namespace

uint64_t qx_count_byte(const char *data, size_t len, unsigned char c)
{
    uint64_t total = 0;
    size_t i = 0;
#if defined(__x86_64__)
    // Shorter buffers never reach the cpuid query. Afterwards `i` is the count of bytes already
    // covered, so the loops below handle just the remainder, at most 127 bytes.
    if (len >= 1024 && have_avx2())
        total = count_avx2(data, len, c, &i);
#endif
    for (; i + 64 <= len; i += 64)
        total += static_cast<uint64_t>(__builtin_popcountll(qx_byte_mask64(data + i, c)));
    for (; i < len; ++i)
        total += static_cast<unsigned char>(data[i]) == c;
    return total;
}

const char *qx_find_nth_byte(const char *data, size_t len, unsigned char c, uint64_t n, uint64_t *seen)
{
    uint64_t got = 0;
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        uint64_t m = qx_byte_mask64(data + i, c);
        uint64_t k = static_cast<uint64_t>(__builtin_popcountll(m));
        // The wanted match lies in this block. With n = 5, got = 3 and k = 4, skip is 1: one
        // lowest set bit is cleared and the next one is the fifth match.
        if (got + k >= n) {
            for (uint64_t skip = n - got - 1; skip; --skip)
                m &= m - 1;
            return data + i + __builtin_ctzll(m) + 1;
        }
        got += k;
    }
    for (; i < len; ++i)
        if (static_cast<unsigned char>(data[i]) == c && ++got == n)
            return data + i + 1;
    // Written only on failure, and `seen` may be null; a successful search leaves it untouched.
    if (seen)
        *seen = got;
    return nullptr;
}

const char *qx_rfind_nth_byte(const char *data, size_t len, unsigned char c, uint64_t n, uint64_t *seen)
{
    uint64_t got = 0;
    size_t end = len;
    // Trims the tail bytewise until whole blocks counted from `data` remain. For len = 150, bytes
    // 149 down to 128 go singly, then the blocks at 64 and 0.
    for (; end % 64 != 0 && end > 0; --end)
        if (static_cast<unsigned char>(data[end - 1]) == c && ++got == n)
            return data + end - 1;
    for (; end >= 64; end -= 64) {
        uint64_t m = qx_byte_mask64(data + end - 64, c);
        uint64_t k = static_cast<uint64_t>(__builtin_popcountll(m));
        if (got + k >= n) {
            // Mirror of the forward scan: drops the highest set bit each time. Since k >= n - got,
            // at least one bit is left for clz, which is undefined on zero.
            for (uint64_t skip = n - got - 1; skip; --skip)
                m &= ~(uint64_t(1) << (63 - __builtin_clzll(m)));
            return data + end - 64 + (63 - __builtin_clzll(m));
        }
        got += k;
    }
    if (seen)
        *seen = got;
    return nullptr;
}
