// Size texts through the commands' size reader (qx_parse_size) and the option parser's
// e_opt_getsize, against a model of the grammar: a number with automatic base and an optional
// suffix. Both refuse what does not fit in 64 bits (unsigned for qx_parse_size, signed for
// e_opt_getsize) instead of wrapping.
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

using u128 = unsigned __int128;

// The multiplier of a suffix, or 0 when the suffix is not one.
u128 multiplier(const std::string &s, bool block_units)
{
    if (s.empty())
        return 1;
    if (block_units && s.size() == 1 && strchr("cwb", s[0]))
        return s[0] == 'c' ? 1 : s[0] == 'w' ? 2 : 512;
    static const char letters[] = "KMGTPEZY";
    char letter = s[0] == 'k' ? 'K' : s[0];
    const char *at = letter ? strchr(letters, letter) : nullptr;
    if (!at)
        return 0;
    u128 base;
    if (s.size() == 1)
        base = 1024;
    else if (s.size() == 2 && (s[1] == 'B' || s[1] == 'b'))
        base = 1000;
    else if (s.size() == 3 && s[1] == 'i' && s[2] == 'B')
        base = 1024;
    else
        return 0;
    u128 m = 1;
    for (const char *p = letters; p <= at; ++p)
        m *= base;
    return m;
}

// Digits of an unsigned number after optional blanks and '+': automatic base. false when
// there are no digits, a '-' sign, or the number does not fit in 64 bits.
bool model_number(const std::string &t, size_t *pos, u128 *value)
{
    size_t i = 0;
    while (i < t.size() && isspace(static_cast<unsigned char>(t[i])))
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-')
            return false;
        ++i;
    }
    unsigned base = 10;
    if (i + 2 < t.size() + 0 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && isxdigit(static_cast<unsigned char>(t[i + 2]))) {
        base = 16;
        i += 2;
    } else if (i < t.size() && t[i] == '0') {
        base = 8;
    }
    size_t first = i;
    u128 v = 0;
    for (; i < t.size(); ++i) {
        int c = static_cast<unsigned char>(t[i]);
        int d = isdigit(c) ? c - '0' : isxdigit(c) ? (tolower(c) - 'a' + 10) : 99;
        if (d >= static_cast<int>(base))
            break;
        v = v * base + static_cast<unsigned>(d);
        if (v > UINT64_MAX)
            return false;
    }
    if (i == first)
        return false;
    *pos = i;
    *value = v;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 1 || size > 64)
        return 0;
    int block_units = data[0] & 1;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));

    size_t pos = 0;
    u128 number = 0;
    u128 m = 0;
    bool ok = model_number(text, &pos, &number) && (m = multiplier(text.substr(pos), block_units)) != 0 &&
              m <= UINT64_MAX && number * m <= UINT64_MAX;
    uint64_t got = 0x5a5a5a5a;
    int r = qx_parse_size(text.c_str(), &got, block_units);
    check(r == 0 || r == 1);
    if (ok)
        check(r == 1 && got == static_cast<uint64_t>(number * m));
    else
        check(r == 0 && got == 0x5a5a5a5a);

    // e_opt_getsize: the value of "-s TEXT", signed; refused when it does not fit.
    std::string copy = text;
    char opt[] = "-s";
    char *argv[] = {opt, copy.data(), nullptr};
    char **args = argv;
    int argc = 2;
    e_option_state st;
    e_initoption(&st, &argc, &args, 1);
    check(e_getoption(&st) == 's');
    int64_t value = 0;
    int g = e_opt_getsize(&st, &value);
    check(g == 0 || g == 2);
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(text.c_str(), &end, 0);
    bool range = errno == ERANGE;
    u128 exact = multiplier(end, false);
    // Z and Y multipliers (up to 2^80) times a 64-bit number can overflow even __int128: the
    // product is formed only for multipliers within 64 bits, where |n| * m < 2^127.
    bool fits = exact != 0 && exact <= UINT64_MAX && !range;
    __int128 product = 0;
    if (fits) {
        product = static_cast<__int128>(n) * static_cast<__int128>(exact);
        fits = product >= INT64_MIN && product <= INT64_MAX;
    }
    check((g == 0) == fits);
    if (g == 0)
        check(value == static_cast<int64_t>(product));
    return 0;
}
