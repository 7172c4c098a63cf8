// The mode compiler of chmod.
#include "lib/modespec.hpp"
#include "lib/posix_mode.hpp"

#include <sys/stat.h>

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
    uint32_t mask;  // bits a clause without who letters leaves alone (POSIX mode: the umask)
    char op;        // '+', '-' or '='
    char copy;      // POSIX mode: 'u', 'g' or 'o' to copy that class's permissions, else 0
    uint32_t perms; // r, w, x, s and t, not yet limited to `who`
    bool x_if_any;  // X
};

bool is_op(char c)
{
    return c == '+' || c == '-' || c == '=';
}

// One action starting at `*p`, with the clause's who letters before it when `first`; `*p` is
// left on the ',' or the end that closes the clause, or (POSIX mode) on the next action's op.
bool read_clause(const char **p, clause *c, bool first, uint32_t mask)
{
    const char *s = *p;
    if (first) {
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
        c->mask = who ? 0 : mask;
    }
    c->op = *s;
    if (!is_op(c->op))
        return false;
    c->perms = 0;
    c->x_if_any = false;
    c->copy = 0;
    s++;
    if (qx_posix_mode && (*s == 'u' || *s == 'g' || *s == 'o')) {
        c->copy = *s++;
        *p = s;
        return !*s || *s == ',' || is_op(*s);
    }
    for (; *s && *s != ',' && !(qx_posix_mode && is_op(*s)); s++) {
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
    if (c.copy) {
        uint32_t from = (now >> (c.copy == 'u' ? 6 : c.copy == 'g' ? 3 : 0)) & 7;
        value = from << 6 | from << 3 | from;
    }
    if (c.x_if_any && (dir || (now & exec_bits)))
        value |= exec_bits;
    value &= c.who & ~c.mask;
    if (c.op == '+')
        return now | value;
    if (c.op == '-')
        return now & ~value;
    // A directory keeps the set-ID bits that '=' does not give it.
    uint32_t kept = ~c.who | (dir ? set_id_bits & ~value : 0);
    return (now & kept) | value;
}

// The bits a clause without who letters leaves alone: none, or in POSIX mode the umask.
uint32_t who_less_mask()
{
    if (!qx_posix_mode)
        return 0;
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<uint32_t>(mask) & 0777;
}

// The next action of the clauses at `*p` (a new clause after a ','); false at the end.
bool next_action(const char **p, bool *first)
{
    if (**p == 0)
        return false;
    *first = **p == ',';
    if (*first)
        ++*p;
    return true;
}

} // namespace

qx_mode_error qx_mode_compile(const char *text, qx_mode_change *out)
{
    if (is_octal_digit(*text))
        return compile_octal(text, out);
    qx_mode_change m{text, 0, 0, 0, 0, false, who_less_mask()};
    const char *p = text;
    clause c;
    for (bool first = true;;) {
        if (!read_clause(&p, &c, first, m.who_less_mask))
            return qx_mode_error::syntax;
        uint32_t given = c.copy ? 0 : c.perms & c.who & ~c.mask;
        // X and a copied class: decided by each file
        uint32_t maybe = c.copy ? 0777 & c.who & ~c.mask : c.x_if_any ? exec_bits & c.who & ~c.mask : 0;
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
            if (c.who == all_bits && !c.x_if_any && !c.copy && !c.mask)
                m.fixed = true;
        }
        if (!next_action(&p, &first))
            break;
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
    clause c;
    for (bool first = true;;) {
        if (!read_clause(&p, &c, first, change.who_less_mask)) // checked by qx_mode_compile
            return now;
        now = apply_clause(c, now, dir);
        if (!next_action(&p, &first))
            return now;
    }
}
