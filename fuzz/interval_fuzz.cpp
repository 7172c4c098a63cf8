// Interval texts through watch's reader, against a model: decimal digits (no blanks, no
// sign), optionally '.' and digits (three count), at least one digit, within 32 bits of
// milliseconds. Anything else leaves the result untouched.
#include "lib/interval.hpp"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool model(const std::string &t, uint64_t *ms)
{
    size_t i = 0;
    uint64_t whole = 0;
    size_t digits = 0;
    for (; i < t.size() && isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        whole = whole * 10 + static_cast<unsigned>(t[i] - '0');
        if (whole > UINT32_MAX)
            return false;
    }
    uint64_t fraction = 0;
    size_t fdigits = 0;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size(); ++i, ++fdigits) {
            if (!isdigit(static_cast<unsigned char>(t[i])))
                return false;
            if (fdigits < 3)
                fraction = fraction * 10 + static_cast<unsigned>(t[i] - '0');
        }
        for (size_t k = fdigits; k < 3; ++k)
            fraction *= 10;
    }
    if (i != t.size() || digits + fdigits == 0)
        return false;
    uint64_t total = whole * 1000 + fraction;
    if (total > UINT32_MAX)
        return false;
    *ms = total;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size > 48)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    uint64_t want = 0;
    bool ok = model(text, &want);
    uint32_t ms = 0xabcdef;
    bool got = qx_parse_interval(text.c_str(), &ms);
    check(got == ok);
    check(got ? ms == want : ms == 0xabcdef);
    return 0;
}
