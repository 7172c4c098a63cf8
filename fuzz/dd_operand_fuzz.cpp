// Operand lists through dd's reader: block sizes never come out zero or beyond 63 bits, a
// number never wraps or goes negative, and an operand read twice gives the same settings.
#include "commands/dd/dd.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool same(const qx_dd_settings &a, const qx_dd_settings &b)
{
    return a.ibs == b.ibs && a.obs == b.obs && a.has_count == b.has_count && a.count == b.count &&
           a.seek == b.seek && a.skip == b.skip && a.in_path == b.in_path && a.out_path == b.out_path &&
           a.dots == b.dots && a.dashes == b.dashes;
}

// A number written only with decimal digits and one of the listed suffixes, as a model; the
// product may lie beyond 64 bits.
bool plain_decimal(const char *v, unsigned __int128 *out)
{
    unsigned __int128 n = 0;
    const char *p = v;
    if (*p < '1' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<unsigned>(*p - '0');
        if (n > UINT64_MAX)
            n = static_cast<unsigned __int128>(UINT64_MAX) + 1; // stays too large, never wraps
    }
    static const struct {
        const char *suffix;
        unsigned __int128 m;
    } units[] = {{"", 1}, {"c", 1}, {"w", 2}, {"b", 512}, {"K", 1024}, {"kB", 1000}, {"M", 1u << 20},
                 {"MB", 1000000}, {"G", 1u << 30}, {"E", static_cast<unsigned __int128>(1) << 60},
                 {"Z", static_cast<unsigned __int128>(1) << 70}, {"ZB", static_cast<unsigned __int128>(1000000000000000000ull) * 1000}};
    for (const auto &u : units)
        if (strcmp(p, u.suffix) == 0) {
            *out = n * u.m;
            return true;
        }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    std::vector<std::string> words;
    std::string cur;
    for (size_t i = 0; i <= size && words.size() < 16; ++i) {
        if (i == size || data[i] == 0) {
            words.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    qx_dd_settings s;
    for (const std::string &w : words) {
        bool ok = qx_dd_operand(&s, w.c_str());
        check(s.ibs != 0 && s.obs != 0 && (s.ibs >> 63) == 0 && (s.obs >> 63) == 0);
        const char *eq = strchr(w.c_str(), '=');
        std::string key = eq ? std::string(w.c_str(), eq) : std::string();
        const char *value = eq ? eq + 1 : "";
        unsigned __int128 model = 0;
        bool number = key == "count" || key == "seek" || key == "skip" || key == "ibs" || key == "bs" || key == "obs";
        bool modelled = number && plain_decimal(value, &model);
        if (modelled && (model > UINT64_MAX || (key != "count" && key != "seek" && key != "skip" && (model >> 63) != 0)))
            check(!ok); // too large: refused, never taken modulo 2^64
        if (!ok)
            continue;
        check(eq != nullptr);
        qx_dd_settings again = s;
        check(qx_dd_operand(&again, w.c_str()) && same(again, s));
        uint64_t *field = key == "count" ? &s.count : key == "seek" ? &s.seek : key == "skip" ? &s.skip
                        : key == "ibs" || key == "bs" ? &s.ibs : key == "obs" ? &s.obs : nullptr;
        if (field && modelled)
            check(*field == static_cast<uint64_t>(model));
        if (key == "bs")
            check(s.obs == s.ibs);
        if (key == "if")
            check(s.in_path == value);
        if (key == "of")
            check(s.out_path == value);
    }
    return 0;
}
