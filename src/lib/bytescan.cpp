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

// Counts bytes equal to a given value, or finds the n-th one from either end, by turning 64 bytes
// at a time into a bit mask whose set bits mark the matches. Population counts of the masks let
// whole blocks be skipped, and bit tricks pick the exact match inside the block that holds it;
// bytes that fill no block are compared one by one. The public functions choose between copies of
// the same bodies according to length and cached CPU features. Counting may first run an AVX2
// loop, which reports how far it got so that the shared body continues from there.
uint64_t qx_byte_mask64(const char *data, unsigned char c)
{
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(c));
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i));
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
enum : int { CPU_AVX2 = 1, CPU_POPCNT = 2 };

// Asked on first use, not at start-up: cpuid traps to the hypervisor on some machines, and
// most runs never scan a large buffer.
int cpu_features()
{
    // -1 means not yet asked; a CPU with neither feature stores 0, so cpuid is not repeated for it
    // either.
    static int known = -1;
    if (known < 0) {
        unsigned a, b, c, d;
        bool os_saves_ymm = false;
        int f = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            if (c & bit_POPCNT)
                f |= CPU_POPCNT;
            // xgetbv is an invalid instruction unless the OSXSAVE bit is set, so this test has to
            // come first.
            if (c & bit_OSXSAVE) {
                unsigned lo, hi;
                __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
                // Bits 1 and 2 say that the system preserves the XMM and YMM registers; without
                // both, AVX2 is unusable even if the CPU has it.
                os_saves_ymm = (lo & 6) == 6;
            }
        }
        if (os_saves_ymm && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2))
            f |= CPU_AVX2;
        known = f;
    }
    return known;
}

bool have_avx2()
{
    return cpu_features() & CPU_AVX2;
}

// Below this many bytes the first cpuid costs more than the instruction saves.
constexpr size_t POPCNT_MIN = 4096;

bool use_popcnt(size_t len)
{
    // The length is tested first so that a short buffer never triggers the cpuid query.
    return len >= POPCNT_MIN && (cpu_features() & CPU_POPCNT);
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
    while (i + 128 <= len) {
        __m256i acc = _mm256_setzero_si256();
        // 63 rounds add at most 63 * 4 = 252 to a byte counter; a 65th would allow 260, past the
        // limit of 255.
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

// The scans' bodies, inlined twice: as they are, and where the popcnt instruction may be used
// (x86-64's baseline lacks it, and __builtin_popcountll is then a call into libgcc).
namespace {

// Starts at offset i, so a caller can pass the position where a faster loop stopped, or 0 for the
// whole buffer.
__attribute__((always_inline)) inline uint64_t count_body(const char *data, size_t len, unsigned char c, size_t i)
{
    uint64_t total = 0;
    for (; i + 64 <= len; i += 64)
        total += static_cast<uint64_t>(__builtin_popcountll(qx_byte_mask64(data + i, c)));
    for (; i < len; ++i)
        total += static_cast<unsigned char>(data[i]) == c;
    return total;
}

__attribute__((always_inline)) inline const char *find_nth_body(const char *data, size_t len, unsigned char c,
                                                                uint64_t n, uint64_t *seen)
{
    uint64_t got = 0;
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        uint64_t m = qx_byte_mask64(data + i, c);
        uint64_t k = static_cast<uint64_t>(__builtin_popcountll(m));
        // got stays below n here, so the block holds the wanted match and m is nonzero. With got =
        // 3 and n = 5, one lowest set bit is cleared and the next one is the fifth match.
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
    // Written only when the search fails; a caller that doesn't need the number may pass null.
    if (seen)
        *seen = got;
    return nullptr;
}

__attribute__((always_inline)) inline const char *rfind_nth_body(const char *data, size_t len, unsigned char c,
                                                                 uint64_t n, uint64_t *seen)
{
    uint64_t got = 0;
    size_t end = len;
    // Takes the odd tail first, so that the rest is whole blocks: for len 130, bytes 129 and 128
    // are compared singly, then come blocks 64..127 and 0..63.
    for (; end % 64 != 0 && end > 0; --end)
        if (static_cast<unsigned char>(data[end - 1]) == c && ++got == n)
            return data + end - 1;
    for (; end >= 64; end -= 64) {
        uint64_t m = qx_byte_mask64(data + end - 64, c);
        uint64_t k = static_cast<uint64_t>(__builtin_popcountll(m));
        if (got + k >= n) {
            // Going backwards, the nearest match is the highest set bit, so skipped matches are
            // cleared from the top.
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

#if defined(__x86_64__)
// Forced inlining compiles the body under this function's target, which turns the builtin into the
// instruction; call it only after use_popcnt has agreed.
__attribute__((target("popcnt"))) uint64_t count_popcnt(const char *data, size_t len, unsigned char c, size_t i)
{
    return count_body(data, len, c, i);
}

__attribute__((target("popcnt"))) const char *find_nth_popcnt(const char *data, size_t len, unsigned char c,
                                                              uint64_t n, uint64_t *seen)
{
    return find_nth_body(data, len, c, n, seen);
}

__attribute__((target("popcnt"))) const char *rfind_nth_popcnt(const char *data, size_t len, unsigned char c,
                                                               uint64_t n, uint64_t *seen)
{
    return rfind_nth_body(data, len, c, n, seen);
}
#endif

} // namespace

uint64_t qx_count_byte(const char *data, size_t len, unsigned char c)
{
    uint64_t total = 0;
    size_t i = 0;
#if defined(__x86_64__)
    // Leaves fewer than 128 bytes for the code below: for len 1100, i becomes 1024 and 76 bytes
    // remain.
    if (len >= 1024 && have_avx2())
        total = count_avx2(data, len, c, &i);
    if (use_popcnt(len))
        return total + count_popcnt(data, len, c, i);
#endif
    return total + count_body(data, len, c, i);
}

const char *qx_find_nth_byte(const char *data, size_t len, unsigned char c, uint64_t n, uint64_t *seen)
{
#if defined(__x86_64__)
    if (use_popcnt(len))
        return find_nth_popcnt(data, len, c, n, seen);
#endif
    return find_nth_body(data, len, c, n, seen);
}

const char *qx_rfind_nth_byte(const char *data, size_t len, unsigned char c, uint64_t n, uint64_t *seen)
{
#if defined(__x86_64__)
    if (use_popcnt(len))
        return rfind_nth_popcnt(data, len, c, n, seen);
#endif
    return rfind_nth_body(data, len, c, n, seen);
}
