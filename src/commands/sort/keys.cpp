// sort's keys: reading -k and -t values (refusals reported with GNU sort's messages), finding a
// key's bytes in a line, and numbers as -n reads them.
#include "commands/sort/order.hpp"
#include "commands/sort/sort.hpp"
#include "lib/posix_mode.hpp"

#include "util/util.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Field separation and -b skip spaces, tabs and (in NUL-terminated lines) newlines.
inline bool is_field_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

inline bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A decimal count; saturates rather than wraps. Null when no digit starts `s`.
const char *read_count(const char *s, size_t *out)
{
    if (!is_digit(static_cast<unsigned char>(*s)))
        return nullptr;
    size_t v = 0;
    for (; is_digit(static_cast<unsigned char>(*s)); ++s) {
        size_t d = static_cast<size_t>(*s - '0');
        v = v > (SIZE_MAX - d) / 10 ? SIZE_MAX : v * 10 + d;
    }
    *out = v;
    return s;
}

// The letters after a position; b goes to the start or the end of the key.
const char *read_letters(const char *s, qx_sort_keyspec *key, bool at_end)
{
    for (;; ++s) {
        switch (*s) {
        case 'b': (at_end ? key->skip_end : key->skip_start) = 1; break;
        case 'f': key->fold = 1; break;
        case 'n': key->numeric = 1; break;
        case 'r': key->reverse = 1; break;
        case 'g': key->general = 1; break;
        case 'h': key->human = 1; break;
        case 'M': key->month = 1; break;
        case 'V': key->version = 1; break;
        case 'R': key->random = 1; break;
        case 'd':
        case 'i':
            if (!qx_posix_mode) // POSIX's letters, known in POSIX mode only
                return s;
            (*s == 'd' ? key->dictionary : key->printable) = 1;
            break;
        default: return s;
        }
    }
}

// A number under -n: sign, integer digits without leading zeros, fraction digits without
// trailing zeros. Zero has no sign.
struct number {
    bool negative;
    const char *integer;
    size_t intlen;
    const char *fraction;
    size_t fraclen;
};

number read_number(const char *p, size_t len)
{
    const char *end = p + len;
    while (p < end && is_field_blank(static_cast<unsigned char>(*p)))
        ++p;
    number n{false, p, 0, p, 0};
    if (p < end && *p == '-') {
        n.negative = true;
        ++p;
    }
    while (p < end && *p == '0')
        ++p;
    n.integer = p;
    while (p < end && is_digit(static_cast<unsigned char>(*p)))
        ++p;
    n.intlen = static_cast<size_t>(p - n.integer);
    if (p < end && *p == '.') {
        n.fraction = ++p;
        while (p < end && is_digit(static_cast<unsigned char>(*p)))
            ++p;
        n.fraclen = static_cast<size_t>(p - n.fraction);
        while (n.fraclen > 0 && n.fraction[n.fraclen - 1] == '0')
            --n.fraclen;
    }
    if (n.intlen == 0 && n.fraclen == 0)
        n.negative = false;
    return n;
}

int compare_magnitude(const number &a, const number &b)
{
    if (a.intlen != b.intlen)
        return a.intlen < b.intlen ? -1 : 1;
    int c = a.intlen ? memcmp(a.integer, b.integer, a.intlen) : 0;
    if (c != 0)
        return c;
    size_t n = a.fraclen < b.fraclen ? a.fraclen : b.fraclen;
    c = n ? memcmp(a.fraction, b.fraction, n) : 0;
    if (c != 0)
        return c;
    return a.fraclen < b.fraclen ? -1 : a.fraclen > b.fraclen ? 1 : 0;
}

} // namespace

const char *qx_sort_parse_key(const char *spec, qx_sort_keyspec *key)
{
    *key = qx_sort_keyspec{0, 0, SIZE_MAX, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const char *s = read_count(spec, &key->sword);
    if (!s)
        return "invalid number at field start";
    if (key->sword-- == 0)
        return "field number is zero";
    if (*s == '.') {
        if (!(s = read_count(s + 1, &key->schar)))
            return "invalid number after '.'";
        if (key->schar-- == 0)
            return "character offset is zero";
    }
    s = read_letters(s, key, false);
    if (*s == ',') {
        if (!(s = read_count(s + 1, &key->eword)))
            return "invalid number after ','";
        if (key->eword-- == 0)
            return "field number is zero";
        if (*s == '.' && !(s = read_count(s + 1, &key->echar)))
            return "invalid number after '.'";
        s = read_letters(s, key, true);
    }
    return *s ? "stray character in field spec" : nullptr;
}

void qx_sort_inherit(qx_sort_keyspec *key, const qx_sort_keyspec *global)
{
    if (key->skip_start || key->skip_end || key->fold || key->numeric || key->reverse || key->general ||
        key->human || key->month || key->version || key->random || key->dictionary || key->printable)
        return;
    key->skip_start = global->skip_start;
    key->skip_end = global->skip_end;
    key->fold = global->fold;
    key->numeric = global->numeric;
    key->reverse = global->reverse;
    key->general = global->general;
    key->human = global->human;
    key->month = global->month;
    key->version = global->version;
    key->random = global->random;
    key->dictionary = global->dictionary;
    key->printable = global->printable;
}

const char *qx_sort_clash(const qx_sort_keyspec *k, char out[16])
{
    int numbers = k->numeric + k->general + k->human + k->month;
    if (numbers + (k->version | k->random) < 2 && !(numbers && (k->dictionary | k->printable)))
        return nullptr;
    // GNU names the key's letters in this order, and f with them.
    const struct {
        char letter;
        uint8_t on;
    } letters[] = {{'d', k->dictionary}, {'f', k->fold},    {'g', k->general}, {'h', k->human},
                   {'i', k->printable},  {'M', k->month},   {'n', k->numeric}, {'R', k->random},
                   {'V', k->version}};
    char *p = out;
    for (const auto &l : letters)
        if (l.on)
            *p++ = l.letter;
    *p = '\0';
    return out;
}

namespace {

// Where field `to` starts, walking from `p`, the start of field `from` (to >= from). A field
// starts after a separator byte, or (without -t) where the blanks before its text begin.
const char *field_start(const char *p, const char *end, int tab, size_t from, size_t to)
{
    for (size_t n = to - from; p < end && n > 0; --n) {
        if (tab >= 0) {
            const void *sep = memchr(p, tab, static_cast<size_t>(end - p));
            p = sep ? static_cast<const char *>(sep) + 1 : end;
        } else {
            while (p < end && is_field_blank(static_cast<unsigned char>(*p)))
                ++p;
            while (p < end && !is_field_blank(static_cast<unsigned char>(*p)))
                ++p;
        }
    }
    return p;
}

const char *skip_field_blanks(const char *p, const char *end)
{
    while (p < end && is_field_blank(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

} // namespace

void qx_sort_field(const qx_sort_order *o, const qx_sort_keyspec *key, const char *text, size_t len,
                   const char **beg, const char **lim)
{
    const char *const end = text + len;
    const int tab = o->tab;
    // Start: field `sword`, past its blanks with b, then `schar` bytes.
    const char *field = field_start(text, end, tab, 0, key->sword);
    const char *p = key->skip_start ? skip_field_blanks(field, end) : field;
    p = static_cast<size_t>(end - p) < key->schar ? end : p + key->schar;
    // End: the whole of field `eword` when `echar` is 0, else `echar` bytes into it.
    const char *q = end;
    if (key->eword != SIZE_MAX) {
        q = key->eword >= key->sword ? field_start(field, end, tab, key->sword, key->eword)
                                     : field_start(text, end, tab, 0, key->eword);
        if (key->echar == 0) {
            if (tab >= 0) {
                const void *sep = q < end ? memchr(q, tab, static_cast<size_t>(end - q)) : nullptr;
                q = sep ? static_cast<const char *>(sep) : end;
            } else {
                q = field_start(q, end, tab, 0, 1);
            }
        } else {
            if (key->skip_end)
                q = skip_field_blanks(q, end);
            q = static_cast<size_t>(end - q) < key->echar ? end : q + key->echar;
        }
    }
    // A key that ends before it starts is empty.
    *beg = p;
    *lim = q < p ? p : q;
}

int qx_sort_numcompare(const char *a, size_t alen, const char *b, size_t blen)
{
    number x = read_number(a, alen), y = read_number(b, blen);
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    int c = compare_magnitude(x, y);
    return x.negative ? -c : c;
}

uint64_t qx_sort_numprefix(const char *text, size_t len)
{
    // Two bits of sign class (negative, zero, positive), 14 bits of integer length, then
    // twelve digits of four bits; a negative number's magnitude bits are inverted.
    constexpr uint64_t LOW62 = (uint64_t(1) << 62) - 1, LEN_CAP = (1 << 14) - 1;
    number n = read_number(text, len);
    if (n.intlen == 0 && n.fraclen == 0)
        return uint64_t(1) << 62;
    uint64_t m;
    if (n.intlen >= LEN_CAP) {
        m = LEN_CAP << 48; // too long to tell apart here: the full comparison decides
    } else {
        m = static_cast<uint64_t>(n.intlen) << 48;
        size_t i = 0;
        for (; i < 12 && i < n.intlen; ++i)
            m |= static_cast<uint64_t>(n.integer[i] - '0') << (44 - 4 * i);
        for (size_t j = 0; i < 12 && j < n.fraclen; ++i, ++j)
            m |= static_cast<uint64_t>(n.fraction[j] - '0') << (44 - 4 * i);
    }
    return n.negative ? (~m & LOW62) : (uint64_t(2) << 62 | m);
}

namespace {

bool room_for_keys(sort_keys *k)
{
    if (!k->specs && !(k->specs = static_cast<qx_sort_keyspec *>(malloc(k->room * sizeof(qx_sort_keyspec))))) {
        qx_warn("sort", 0, "out of memory");
        return false;
    }
    return true;
}

} // namespace

bool qx_sort_add_key(sort_keys *k, const char *spec)
{
    k->used = 1;
    if (!room_for_keys(k))
        return false;
    if (const char *why = qx_sort_parse_key(spec, &k->specs[k->count])) {
        bool count = why[0] == 'i'; // "invalid number ...": the count itself is unreadable
        const char *at = spec;
        if (count && why[strlen(why) - 2] == '.')
            at = strrchr(spec, '.') + 1;
        else if (count && why[strlen(why) - 2] == ',')
            at = strchr(spec, ',') + 1;
        if (count)
            qx_warn("sort", 0, "%s: invalid count at start of '%s'", why, at);
        else
            qx_warn("sort", 0, "%s: invalid key '%s'", why, spec);
        return false;
    }
    ++k->count;
    return true;
}

bool qx_sort_set_tab(sort_keys *k, const char *value)
{
    k->used = 1;
    int tab;
    if (!*value) {
        qx_warn("sort", 0, "empty tab");
        return false;
    }
    if (value[1] == '\0')
        tab = static_cast<unsigned char>(value[0]);
    else if (strcmp(value, "\\0") == 0)
        tab = 0;
    else {
        qx_warn("sort", 0, "multi-character tab '%s'", value);
        return false;
    }
    if (k->tab && k->tab != tab + 1) {
        qx_warn("sort", 0, "incompatible tabs");
        return false;
    }
    k->tab = tab + 1;
    return true;
}

// Keys without letters take the command's; without -k, -b, -f or a kind letter make the whole
// line one key.
bool qx_sort_use_keys(sort_ctx *c, sort_keys *k)
{
    qx_sort_keyspec global = k->global;
    global.skip_start = global.skip_end = static_cast<uint8_t>(c->ignore_blanks);
    global.fold = static_cast<uint8_t>(c->fold);
    global.reverse = static_cast<uint8_t>(c->reverse);
    // Each key's own letters, then the command's, must go together.
    char letters[16];
    for (size_t i = 0; i <= k->count; ++i) {
        if (const char *clash = qx_sort_clash(i < k->count ? &k->specs[i] : &global, letters)) {
            qx_warn("sort", 0, "options '-%s' are incompatible", clash);
            return false;
        }
    }
    bool kind = global.numeric || global.general || global.human || global.month || global.version || global.random ||
                global.dictionary || global.printable;
    if (k->count == 0 && (c->ignore_blanks || c->fold || kind)) {
        if (!room_for_keys(k))
            return false;
        k->specs[k->count++] = qx_sort_keyspec{0, 0, SIZE_MAX, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    for (size_t i = 0; i < k->count; ++i)
        qx_sort_inherit(&k->specs[i], &global);
    c->order.keyed = 1;
    c->order.stable = k->stable || c->unique;
    c->order.tab = k->tab ? k->tab - 1 : -1;
    c->order.nkeys = k->count;
    c->order.keys = k->specs;
    return true;
}
