// The mode compiler of chmod.
#include "lib/modespec.hpp"

namespace {

bool is_octal_digit(char c)
{
    return c >= '0' && c <= '7';
}

constexpr uint32_t set_id_bits = 06000;
constexpr uint32_t all_bits = 07777;
constexpr uint32_t exec_bits = 0111;

qx_mode_error compile_octal(const char *text, qx_mode_change *out)
{
    uint32_t value = 0;
    const char *p = text;
    for (; *p; p++) {
        if (!is_octal_digit(*p))
            return qx_mode_error::non_octal;
        if (value <= all_bits) // past that the value is refused anyway; stop it from wrapping
            value = value * 8 + static_cast<uint32_t>(*p - '0');
    }
    if (value > all_bits)
        return qx_mode_error::too_big;
    // As GNU chmod: a directory keeps the set-ID bits the mode leaves clear, unless it has
    // five digits or more.
    uint32_t kept = p - text >= 5 ? 0 : set_id_bits & ~value;
    *out = {nullptr, value, all_bits, kept, value & 07000, true};
    return qx_mode_error::none;
}

struct clause {
    uint32_t who;   // the bits of the classes named, with their special bits; all without any
    char op;        // '+', '-' or '='
    uint32_t perms; // r, w, x, s and t, not yet limited to `who`
    bool x_if_any;  // X
};

// One clause starting at `*p`; `*p` is left on the ',' or the end that closes it.
bool read_clause(const char **p, clause *c)
{
    const char *s = *p;
    uint32_t who = 0;
    for (;; s++) {
        if (*s == 'u')
            who |= 04700;
        else if (*s == 'g')
            who |= 02070;
        else if (*s == 'o')
            who |= 01007;
        else if (*s == 'a')
            who = all_bits;
        else
            break;
    }
    c->who = who ? who : all_bits;
    c->op = *s;
    if (c->op != '+' && c->op != '-' && c->op != '=')
        return false;
    c->perms = 0;
    c->x_if_any = false;
    for (s++; *s && *s != ','; s++) {
        switch (*s) {
        case 'r': c->perms |= 0444; break;
        case 'w': c->perms |= 0222; break;
        case 'x': c->perms |= exec_bits; break;
        case 'X': c->x_if_any = true; break;
        case 's': c->perms |= set_id_bits; break;
        case 't': c->perms |= 01000; break;
        default: return false;
        }
    }
    *p = s;
    return true;
}

// `now` after clause `c`, for a directory or not.
uint32_t apply_clause(const clause &c, uint32_t now, bool dir)
{
    uint32_t value = c.perms;
    if (c.x_if_any && (dir || (now & exec_bits)))
        value |= exec_bits;
    value &= c.who;
    if (c.op == '+')
        return now | value;
    if (c.op == '-')
        return now & ~value;
    // A directory keeps the set-ID bits that '=' does not give it.
    uint32_t kept = ~c.who | (dir ? set_id_bits & ~value : 0);
    return (now & kept) | value;
}

} // namespace

qx_mode_error qx_mode_compile(const char *text, qx_mode_change *out)
{
    if (is_octal_digit(*text))
        return compile_octal(text, out);
    qx_mode_change m{text, 0, 0, 0, 0, false};
    const char *p = text;
    for (;;) {
        clause c;
        if (!read_clause(&p, &c))
            return qx_mode_error::syntax;
        uint32_t given = c.perms & c.who;
        uint32_t maybe = c.x_if_any ? exec_bits & c.who : 0; // X: decided by each file
        m.named |= given & 07000;
        if (c.op == '+') {
            m.set |= given;
            m.affected |= given | maybe;
        } else if (c.op == '-') {
            m.set &= ~(given | maybe);
            m.affected |= given | maybe;
        } else {
            m.set = (m.set & ~c.who) | given;
            m.affected |= c.who;
            // Everything is said from here on: later clauses start from a known mode.
            if (c.who == all_bits && !c.x_if_any)
                m.fixed = true;
        }
        if (*p == 0)
            break;
        p++; // the ',' before the next clause
    }
    *out = m;
    return qx_mode_error::none;
}

qx_mode_change qx_mode_exact(uint32_t mode)
{
    return {nullptr, mode & all_bits, all_bits, 0, mode & 07000, true};
}

uint32_t qx_mode_apply(const qx_mode_change &change, uint32_t mode)
{
    bool dir = (mode & 0170000) == 0040000;
    if (!change.clauses) {
        uint32_t kept = dir ? change.dir_kept : 0;
        return (mode & kept) | (change.set & ~kept);
    }
    uint32_t now = mode & all_bits;
    const char *p = change.clauses;
    for (;;) {
        clause c;
        if (!read_clause(&p, &c)) // checked by qx_mode_compile
            return now;
        now = apply_clause(c, now, dir);
        if (*p == 0)
            return now;
        p++;
    }
}
