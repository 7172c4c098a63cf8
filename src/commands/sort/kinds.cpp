// sort's key kinds beside text and -n, read as GNU sort reads them in the C locale: -h (sizes
// with a suffix), -g (floating point), -M (month names), -V (version numbers), -R (by hash).
#include "commands/sort/order.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace {

inline bool is_field_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

inline bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_alpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline unsigned char upper(unsigned char c, bool fold)
{
    return fold && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// --- -h ---

// The suffix's rank, negative for a negative number; 0 without a suffix, and for a number
// with no digit other than 0.
int unit_order(const char *p, size_t len)
{
    const char *end = p + len;
    while (p < end && is_field_blank(static_cast<unsigned char>(*p)))
        ++p;
    bool minus = p < end && *p == '-';
    p += minus;
    char max_digit = 0;
    while (p < end && is_digit(static_cast<unsigned char>(*p)))
        max_digit = *p > max_digit ? *p : max_digit, ++p;
    if (p < end && *p == '.')
        for (++p; p < end && is_digit(static_cast<unsigned char>(*p)); ++p)
            max_digit = *p > max_digit ? *p : max_digit;
    if (max_digit <= '0' || p == end)
        return 0;
    static const char units[] = "KMGTPEZY";
    int order = 0;
    if (*p == 'k')
        order = 1;
    else if (const char *u = *p ? strchr(units, *p) : nullptr)
        order = static_cast<int>(u - units) + 1;
    return minus ? -order : order;
}

// --- -g ---

// The leading part of a key that strtold may read: blanks, then the bytes of a number,
// "inf", "nan(...)" or a hex float. Copied out so that strtold stops at the key's end.
struct number_text {
    char small[64];
    char *big = nullptr;
    char *text = small;
    ~number_text() { free(big); }
};

bool may_be_in_number(unsigned char c)
{
    return is_digit(c) || is_alpha(c) || c == '.' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}

void copy_number(number_text *n, const char *p, size_t len)
{
    size_t i = 0;
    while (i < len && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r')))
        ++i;
    while (i < len && may_be_in_number(static_cast<unsigned char>(p[i])))
        ++i;
    if (i >= sizeof n->small) {
        n->big = static_cast<char *>(malloc(i + 1));
        if (!n->big) // no room: the number as far as the small copy holds it
            i = sizeof n->small - 1;
        else
            n->text = n->big;
    }
    if (i) // an empty key may have no text at all
        memcpy(n->text, p, i);
    n->text[i] = '\0';
}

// 0 no number, 1 NaN, 2 a number (in *v).
int read_general(const char *p, size_t len, long double *v)
{
    number_text n;
    copy_number(&n, p, len);
    char *end;
    *v = strtold(n.text, &end);
    if (end == n.text)
        return 0;
    return std::isnan(*v) ? 1 : 2;
}

// NaNs among themselves by the bytes of their value, as GNU sort orders them.
int nan_order(long double a, long double b)
{
    constexpr size_t SIG = LDBL_MANT_DIG == 64 ? 10 : sizeof(long double);
    unsigned char x[sizeof(long double)] = {}, y[sizeof(long double)] = {};
    memcpy(x, &a, SIG);
    memcpy(y, &b, SIG);
    return memcmp(x, y, sizeof x);
}

// --- -V ---

inline bool is_suffix_byte(unsigned char c)
{
    return is_alpha(c) || is_digit(c) || c == '~';
}

// The length of a name without its file suffixes: the longest ending of the form
// (\.[A-Za-z~][A-Za-z0-9~]*)*, which may be the whole of a name starting with '.'. Found
// from the end, so a long name costs only its suffixes.
size_t version_stem(const char *s, size_t n)
{
    for (size_t stem = n;;) {
        size_t j = stem;
        while (j > 0 && is_suffix_byte(static_cast<unsigned char>(s[j - 1])))
            --j;
        if (j == 0 || j == stem || s[j - 1] != '.' || !(is_alpha(static_cast<unsigned char>(s[j])) || s[j] == '~'))
            return stem;
        stem = j - 1;
    }
}

// A byte's weight outside digit runs: '~' lowest, then the end, then digits (where one
// name has a digit and the other not), letters, and every other byte.
int version_weight(const char *s, size_t pos, size_t len, bool fold)
{
    if (pos == len)
        return -1;
    unsigned char c = upper(static_cast<unsigned char>(s[pos]), fold);
    if (is_digit(c))
        return 0;
    if (is_alpha(c))
        return c;
    if (c == '~')
        return -2;
    return c + 256;
}

int version_runs(const char *a, size_t alen, const char *b, size_t blen, bool fold)
{
    // Bytes both share compare equal: start after them, back at the start of a digit run
    // they end in (its length still counts).
    size_t same = 0, most = alen < blen ? alen : blen;
    while (same < most && upper(static_cast<unsigned char>(a[same]), fold) == upper(static_cast<unsigned char>(b[same]), fold))
        ++same;
    while (same > 0 && is_digit(static_cast<unsigned char>(a[same - 1])))
        --same;
    size_t i = same, j = same;
    while (i < alen || j < blen) {
        while ((i < alen && !is_digit(static_cast<unsigned char>(a[i]))) ||
               (j < blen && !is_digit(static_cast<unsigned char>(b[j])))) {
            int x = version_weight(a, i, alen, fold), y = version_weight(b, j, blen, fold);
            if (x != y)
                return x - y;
            ++i;
            ++j;
        }
        while (i < alen && a[i] == '0')
            ++i;
        while (j < blen && b[j] == '0')
            ++j;
        int first = 0;
        for (; i < alen && j < blen && is_digit(static_cast<unsigned char>(a[i])) &&
               is_digit(static_cast<unsigned char>(b[j]));
             ++i, ++j)
            if (!first)
                first = a[i] - b[j];
        if (i < alen && is_digit(static_cast<unsigned char>(a[i])))
            return 1;
        if (j < blen && is_digit(static_cast<unsigned char>(b[j])))
            return -1;
        if (first)
            return first;
    }
    return 0;
}

// The empty name first, then ".", "..", other names starting with '.', the rest.
int version_class(const char *s, size_t n)
{
    if (n == 0)
        return 0;
    if (s[0] != '.')
        return 4;
    return n == 1 ? 1 : n == 2 && s[1] == '.' ? 2 : 3;
}

// Packs what the comparison reads first into the bits of a prefix, most significant first.
struct bit_packer {
    uint64_t v = 0;
    int left;
    explicit bit_packer(int bits) : left(bits) {}
    bool put(uint64_t x, int bits)
    {
        if (left < bits) {
            v = v << left | x >> (bits - left);
            left = 0;
            return false;
        }
        v = v << bits | x;
        left -= bits;
        return left > 0;
    }
    uint64_t done() const { return v << left; }
};

// Weights outside digit runs packed into 9 bits: '~' 1, the end of a run of non-digits 2,
// letters 3 to 54 in byte order, every other byte 55 + its value.
uint64_t packed_weight(unsigned char c)
{
    if (c == '~')
        return 1;
    if (c >= 'A' && c <= 'Z')
        return 3 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 29 + (c - 'a');
    return 55 + c;
}

} // namespace

int qx_sort_humancompare(const char *a, size_t alen, const char *b, size_t blen)
{
    int d = unit_order(a, alen) - unit_order(b, blen);
    return d ? d : qx_sort_numcompare(a, alen, b, blen);
}

uint64_t qx_sort_humanprefix(const char *text, size_t len)
{
    // The suffix's rank in five bits, then the number's own prefix less its lowest bits.
    uint64_t order = static_cast<uint64_t>(unit_order(text, len) + 9);
    return order << 59 | qx_sort_numprefix(text, len) >> 5;
}

int qx_sort_gencompare(const char *a, size_t alen, const char *b, size_t blen)
{
    long double x, y;
    int ka = read_general(a, alen, &x), kb = read_general(b, blen, &y);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == 0)
        return 0;
    if (ka == 1)
        return nan_order(x, y);
    return x < y ? -1 : x > y ? 1 : 0;
}

uint64_t qx_sort_genprefix(const char *text, size_t len)
{
    // 0 no number, 1 NaN, above that the value as a double (rounding keeps the order), -0 as 0.
    long double v;
    int kind = read_general(text, len, &v);
    if (kind < 2)
        return static_cast<uint64_t>(kind);
    double d = static_cast<double>(v);
    if (d == 0)
        d = 0;
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits >> 63 ? ~bits : bits | uint64_t(1) << 63;
}

int qx_sort_month(const char *text, size_t len)
{
    static const char names[][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const char *end = text + len;
    while (text < end && is_field_blank(static_cast<unsigned char>(*text)))
        ++text;
    if (end - text < 3)
        return 0;
    for (int m = 0; m < 12; ++m)
        if (upper(static_cast<unsigned char>(text[0]), true) == names[m][0] &&
            upper(static_cast<unsigned char>(text[1]), true) == names[m][1] &&
            upper(static_cast<unsigned char>(text[2]), true) == names[m][2])
            return m + 1;
    return 0;
}

int qx_sort_vercompare(const char *a, size_t alen, const char *b, size_t blen, bool fold)
{
    int ca = version_class(a, alen), cb = version_class(b, blen);
    if (ca != cb)
        return ca < cb ? -1 : 1;
    if (ca < 3)
        return 0;
    size_t sa = version_stem(a, alen), sb = version_stem(b, blen);
    int c = version_runs(a, sa, b, sb, fold);
    if (c || (sa == alen && sb == blen))
        return c;
    return version_runs(a, alen, b, blen, fold);
}

uint64_t qx_sort_verprefix(const char *s, size_t n, bool fold)
{
    // The class in three bits, then the stem as the comparison reads it: each run of
    // non-digits as 9-bit weights closed by 2 (for digits or the end, which the comparison
    // does not tell apart there), each digit run as its length (5 bits) and digits (4 bits
    // each) without leading zeros. Names the comparison finds equal get equal prefixes.
    bit_packer p(61);
    int cls = version_class(s, n);
    if (cls >= 3) {
        size_t len = version_stem(s, n), i = 0;
        bool room = true;
        while (room) {
            while (room && i < len && !is_digit(static_cast<unsigned char>(s[i])))
                room = p.put(packed_weight(upper(static_cast<unsigned char>(s[i++]), fold)), 9);
            if (!room || !p.put(2, 9))
                break;
            while (i < len && s[i] == '0')
                ++i;
            size_t d = i;
            while (d < len && is_digit(static_cast<unsigned char>(s[d])))
                ++d;
            if (d - i >= 31) { // too long to tell apart here
                p.put(31, 5);
                break;
            }
            room = p.put(d - i, 5);
            for (; room && i < d; ++i)
                room = p.put(static_cast<uint64_t>(s[i] - '0'), 4);
            // After the end the comparison sees ends and empty digit runs for ever.
            if (i == len)
                while (room && (room = p.put(2, 9)))
                    room = p.put(0, 5);
        }
    }
    return static_cast<uint64_t>(cls) << 61 | p.done();
}

namespace {

uint64_t g_random_seed;
bool g_seeded;

void seed_random()
{
    if (getrandom(&g_random_seed, sizeof g_random_seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof g_random_seed))
        g_random_seed = static_cast<uint64_t>(time(nullptr)) << 20 ^ static_cast<uint64_t>(getpid()) ^
                        static_cast<uint64_t>(clock());
    g_seeded = true;
}

inline uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

} // namespace

uint64_t qx_sort_randomhash(const char *text, size_t len, bool fold)
{
    if (!g_seeded)
        seed_random();
    uint64_t h = mix(g_random_seed ^ len);
    uint64_t word = 0;
    size_t i = 0;
    for (; i < len; ++i) {
        word = word << 8 | upper(static_cast<unsigned char>(text[i]), fold);
        if (i % 8 == 7) {
            h = mix(h ^ word) + 0x9e3779b97f4a7c15ull;
            word = 0;
        }
    }
    return mix(h ^ word ^ g_random_seed);
}
