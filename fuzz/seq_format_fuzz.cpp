// Formats through seq's check: an accepted format holds one conversion that takes an unsigned
// long long (checked here by formatting with it under the sanitizers and by a model of the
// directive), and a refused one never reaches printf.
#include "commands/seq/seq.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// Directives: "%%" or % flags width [.precision] ll [uxXo]; the count of conversions, or
// -1 for anything else. *widest is the largest width or precision.
int conversions(const char *p, long *widest)
{
    int n = 0;
    while (*p) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && strchr("-+ #0", *p))
            ++p;
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (*p != '.')
                    break;
                ++p;
            }
            long v = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                v = v * 10 + (*p - '0');
                if (v > 0x7fffffff)
                    return -1;
            }
            if (v > *widest)
                *widest = v;
        }
        if (p[0] != 'l' || p[1] != 'l' || !p[2] || !strchr("uxXo", p[2]))
            return -1;
        p += 3;
        ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size > 256)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    long widest = 0;
    int n = conversions(text.c_str(), &widest);
    bool ok = qx_seq_format_ok(text.c_str());
    check(ok == (n == 1));
    if (ok && widest < 4096) {
        char out[16384];
        unsigned long long values[] = {0, 1, 18446744073709551615ull, 01234567};
        for (unsigned long long v : values) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            int len = snprintf(out, sizeof out, text.c_str(), v);
#pragma GCC diagnostic pop
            check(len >= 0);
        }
    }
    return 0;
}
