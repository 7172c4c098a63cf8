// Interval texts of watch -n.
#include "lib/interval.hpp"

#include <cerrno>
#include <cstdlib>

// Converts seconds to milliseconds in integers: strtoul takes the whole part, a loop the fraction,
// and a final check bounds the sum.
bool qx_parse_interval(const char *text, uint32_t *ms)
{
    // strtoul alone would skip blanks and take "-0.5" as half a second.
    if (!text || !((*text >= '0' && *text <= '9') || *text == '.'))
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long whole = strtoul(text, &end, 10);
    if (errno == ERANGE || whole > UINT32_MAX / 1000)
        return false;
    // For ".25" strtoul consumes nothing, so the fraction must supply the digit; a lone "." is
    // refused.
    bool digits = end != text;
    uint64_t total = static_cast<uint64_t>(whole) * 1000;
    if (*end == '.') {
        unsigned fraction = 0;
        int count = 0;
        for (const char *f = end + 1; *f; ++f, ++count) {
            if (*f < '0' || *f > '9')
                return false;
            if (count < 3)
                fraction = fraction * 10 + static_cast<unsigned>(*f - '0');
        }
        digits = digits || count > 0;
        // Scales short fractions to thousandths: "0.5" goes 5, 50, 500.
        for (int i = count; i < 3; ++i)
            fraction *= 10;
        total += fraction;
    } else if (*end) {
        return false;
    }
    // 4294967 passes the earlier limit, yet "4294967.296" exceeds 32 bits by one.
    if (!digits || total > UINT32_MAX)
        return false;
    *ms = static_cast<uint32_t>(total);
    return true;
}
