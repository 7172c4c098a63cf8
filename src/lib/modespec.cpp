// The mode compiler of chmod.
#include "lib/modespec.hpp"

namespace {

bool is_octal_digit(char c)
{
    return c >= '0' && c <= '7';
}

// Directories keep these unless a mode says them outright.
constexpr uint32_t set_id_bits = 06000;

qx_mode_error compile_octal(const char *text, qx_mode_change *out)
{
    uint32_t value = 0;
    const char *p = text;
    for (; *p; p++) {
        if (!is_octal_digit(*p))
            return qx_mode_error::non_octal;
        if (value <= 0777) // past that the value is refused anyway; stop it from wrapping
            value = value * 8 + static_cast<uint32_t>(*p - '0');
    }
    if (value > 0777)
        return qx_mode_error::too_big;
    // As GNU chmod: five digits or more also clear a directory's set-ID bits.
    *out = {value, 07777, p - text >= 5 ? 0 : set_id_bits};
    return qx_mode_error::none;
}

// One clause starting at `*p`; `*p` is left on the ',' or the end that closes it.
bool compile_clause(const char **p, qx_mode_change *m)
{
    const char *s = *p;
    uint32_t who = 0; // with each class's special bit, which only '=' reaches
    for (;; s++) {
        if (*s == 'u')
            who |= 04700;
        else if (*s == 'g')
            who |= 02070;
        else if (*s == 'o')
            who |= 01007;
        else if (*s == 'a')
            who = 07777;
        else
            break;
    }
    if (who == 0)
        who = 07777;
    char op = *s;
    if (op != '+' && op != '-' && op != '=')
        return false;
    uint32_t bits = 0;
    for (s++; *s && *s != ','; s++) {
        if (*s == 'r')
            bits |= 0444;
        else if (*s == 'w')
            bits |= 0222;
        else if (*s == 'x')
            bits |= 0111;
        else
            return false;
    }
    bits &= who;
    if (op == '+') {
        m->set |= bits;
        m->affected |= bits;
    } else if (op == '-') {
        m->set &= ~bits;
        m->affected |= bits;
    } else {
        m->set = (m->set & ~who) | bits;
        m->affected |= who;
    }
    *p = s;
    return true;
}

} // namespace

qx_mode_error qx_mode_compile(const char *text, qx_mode_change *out)
{
    if (is_octal_digit(*text))
        return compile_octal(text, out);
    qx_mode_change m{0, 0, set_id_bits};
    const char *p = text;
    for (;;) {
        if (!compile_clause(&p, &m))
            return qx_mode_error::syntax;
        if (*p == 0)
            break;
        p++; // the ',' before the next clause
    }
    *out = m;
    return qx_mode_error::none;
}
