// seq: print an arithmetic sequence of unsigned integers, each followed by a separator.
#include "commands/seq/seq.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char usage_lines[][58] = {
    "Usage: seq [OPTION]... [FIRST [INCREMENT]] LAST\n",
    "Print numbers from FIRST to LAST, in steps of INCREMENT.\n",
    "\n",
    "    -f    use printf style unsigned-long-long FORMAT\n",
    "    -s    use STRING to separate numbers (default: \\n)\n",
    "    -w    equalize width by padding with leading zeroes\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--equal-width", 'w'},
    {"--format", 'f'},
    {"--separator", 's'},
    {},
};

constexpr int max_digits = 20; // UINT64_MAX has 20 decimal digits
constexpr size_t out_buffer_size = 64 * 1024;

using wide = __int128;

struct count_range {
    uint64_t first;
    uint64_t step;
    uint64_t last;
};

int print_formatted(const count_range &r, const char *format, const char *sep);
int print_decimal(const count_range &r, int width, const char *sep);
bool read_number(const char *text, wide *value);
int print_signed(int argc, const wide *value, char **argv, const char *format, const char *sep, bool equal_width);

} // namespace

int qx_seq(int argc, char **argv)
{
    const char *format = nullptr;
    const char *sep = "\n";
    bool equal_width = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'f':
            if (!(format = e_opt_getstr(&st)))
                return qx_usage_error(usage_lines);
            break;
        case 's':
            if (!(sep = e_opt_getstr(&st)))
                return qx_usage_error(usage_lines);
            break;
        case 'w':
            equal_width = true;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            // A word starting with a dash and a digit is a negative number: an operand, in
            // its place among the others.
            if (c >= '0' && c <= '9' && st.charpos == 2) {
                st.operands[st.operand_count++] = st.args[st.index];
                st.charpos = st.arglen;
                break;
            }
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &st);
        }
    }
    if (argc < 1 || argc > 3)
        return qx_usage_error(usage_lines);
    wide value[3];
    for (int i = 0; i < argc; ++i) {
        if (!read_number(argv[i], &value[i])) {
            qx_warn("seq", 0, "invalid number: '%s'", argv[i]);
            return 1;
        }
    }
    for (int i = 0; i < argc; ++i)
        if (value[i] < 0)
            return print_signed(argc, value, argv, format, sep, equal_width);

    count_range r{1, 1, static_cast<uint64_t>(value[argc - 1])};
    if (argc >= 2)
        r.first = static_cast<uint64_t>(value[0]);
    if (argc == 3)
        r.step = static_cast<uint64_t>(value[1]);
    // A step of 0 would print FIRST until the disk is full.
    if (r.step == 0) {
        qx_warn("seq", 0, "invalid increment: '%s'", argv[1]);
        return 1;
    }

    if (format) {
        if (!qx_seq_format_ok(format)) {
            qx_say(stdout, "seq", 0, "invalid format string.");
            return 1;
        }
        return print_formatted(r, format, sep);
    }
    unsigned long long last = r.last;
    int width = equal_width ? snprintf(nullptr, 0, "%llu", last) : 0;
    return print_decimal(r, width, sep);
}

namespace {

// Digits of a width or precision; false when they do not fit printf's int.
bool field(const char **p)
{
    long long value = 0;
    for (; **p >= '0' && **p <= '9'; ++*p) {
        value = value * 10 + (**p - '0');
        if (value > INT_MAX)
            return false;
    }
    return true;
}

} // namespace

// The format reaches printf with a single unsigned long long argument, so it must hold
// exactly one conversion that takes one: flags, width, precision, "ll", then u, x, X or o.
// "%%" may appear anywhere; everything else (%*, %n, %s, %d, a second conversion) is refused.
bool qx_seq_format_ok(const char *format)
{
    int conversions = 0;
    for (const char *p = format; *p;) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && strchr("-+ #0", *p))
            ++p;
        if (!field(&p))
            return false;
        if (*p == '.' && !field(&++p))
            return false;
        if (p[0] != 'l' || p[1] != 'l')
            return false;
        p += 2;
        if (!*p || !strchr("uxXo", *p))
            return false;
        ++p;
        ++conversions;
    }
    return conversions == 1;
}

namespace {

// Stops before a step that would pass LAST; since LAST is at most UINT64_MAX, this also
// stops where the sum would wrap around.
bool next(const count_range &r, uint64_t *value)
{
    if (r.last - *value < r.step)
        return false;
    *value += r.step;
    return true;
}

int print_formatted(const count_range &r, const char *format, const char *sep)
{
    if (r.first > r.last)
        return 0;
    uint64_t v = r.first;
    do {
        if (printf(format, static_cast<unsigned long long>(v)) < 0) {
            // A failed standard output is reported at the end; anything else here.
            if (!qx_stdout_failed())
                qx_warn("seq", 0, "%s", strerror(errno));
            return 1;
        }
        fputs(sep, stdout);
        if (qx_stdout_failed())
            return 1;
    } while (next(r, &v));
    return 0;
}

struct out_buffer {
    char buf[out_buffer_size];
    size_t len;
    bool failed;
};

void write_out(out_buffer *o, const char *p, size_t n)
{
    if (n && !o->failed) {
        fwrite(p, 1, n, stdout);
        o->failed = qx_stdout_failed();
    }
}

void flush_out(out_buffer *o)
{
    write_out(o, o->buf, o->len);
    o->len = 0;
}

void put_bytes(out_buffer *o, const char *p, size_t n)
{
    if (o->len + n > out_buffer_size) {
        flush_out(o);
        if (n > out_buffer_size) {
            write_out(o, p, n);
            return;
        }
    }
    memcpy(o->buf + o->len, p, n);
    o->len += n;
}

// Writes the digits of v right-aligned into digits[0..max_digits), zeros in front;
// returns the number of significant digits.
int to_digits(char *digits, uint64_t v)
{
    memset(digits, '0', max_digits);
    int i = max_digits;
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return max_digits - i;
}

// "%llu" or "%0Wllu" without printf. The decimal text is kept with the separator right
// behind it and counted up in place for a step of one (rebuilt for other steps); with a
// short separator each number is one fixed-size copy into the output buffer.
int print_decimal(const count_range &r, int width, const char *sep)
{
    if (r.first > r.last)
        return 0;
    constexpr size_t COPY = 32;
    out_buffer out;
    out_buffer *o = &out;
    o->len = 0;
    o->failed = false;
    size_t sep_len = strlen(sep);
    bool short_sep = sep_len <= COPY - max_digits;
    char line[max_digits + COPY] = {};
    char *digits = line;
    if (short_sep)
        memcpy(line + max_digits, sep, sep_len);
    uint64_t v = r.first;
    int used = to_digits(digits, v);
    // The last digit lives in a register and is patched into the output: loading the
    // text right after a byte store into it would stall on every number.
    char last = digits[max_digits - 1];
    for (;;) {
        size_t shown = used > width ? used : width;
        if (short_sep) {
            if (o->len > out_buffer_size - COPY)
                flush_out(o);
            char *at = o->buf + o->len;
            memcpy(at, digits + max_digits - shown, COPY);
            at[shown - 1] = last;
            o->len += shown + sep_len;
        } else {
            digits[max_digits - 1] = last;
            put_bytes(o, digits + max_digits - shown, shown);
            put_bytes(o, sep, sep_len);
        }
        if (o->failed || !next(r, &v))
            break;
        if (r.step != 1) {
            used = to_digits(digits, v);
            last = digits[max_digits - 1];
        } else if (last != '9') {
            ++last;
        } else {
            last = '0';
            digits[max_digits - 1] = '0';
            int i = max_digits - 2; // UINT64_MAX starts with 1, so a carry always finds a digit
            while (digits[i] == '9')
                digits[i--] = '0';
            ++digits[i];
            if (max_digits - i > used)
                used = max_digits - i;
        }
    }
    flush_out(o);
    return o->failed ? 1 : 0;
}

// Sequences with a negative FIRST, INCREMENT or LAST, which the unsigned sequences above
// never meet: counted in a wider signed type, printed with a '-' where negative.

// An operand as people write it: blanks, a sign, then decimal digits (a leading zero is
// decimal too) or "0x" and hex digits, and nothing after them. Values past 2^64 - 1 stay
// there; negative ones reach down to -2^63 (below that they stay there).
bool read_number(const char *text, wide *value)
{
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool minus = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
        p += 2;
    if (hex ? !isxdigit(static_cast<unsigned char>(*p)) : *p < '0' || *p > '9')
        return false;
    char *end = nullptr;
    unsigned long long mag = strtoull(p, &end, hex ? 16 : 10);
    if (*end != '\0')
        return false;
    constexpr unsigned long long lowest = 1ull << 63;
    *value = minus ? -static_cast<wide>(mag < lowest ? mag : lowest) : static_cast<wide>(mag);
    return true;
}

// The decimal text of v, its digits zero-padded so that the whole (sign included) fills
// `width`; returns the length.
int signed_text(char *out, wide v, int width)
{
    char digits[48];
    int n = 0;
    unsigned __int128 mag = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    } while (mag);
    int len = 0;
    if (v < 0)
        out[len++] = '-';
    for (int pad = width - n - len; pad > 0; --pad)
        out[len++] = '0';
    while (n)
        out[len++] = digits[--n];
    out[len] = '\0';
    return len;
}

// FORMAT with its conversion letter made signed ('u' → 'd'), for the negative values; null
// when the conversion cannot show a sign (x, X, o) or memory runs out.
char *signed_format(const char *format)
{
    char *copy = strdup(format);
    if (!copy)
        return nullptr;
    for (char *p = copy; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        p = strstr(p, "ll") + 2; // the one conversion, checked by qx_seq_format_ok
        if (*p == 'u') {
            *p = 'd';
            return copy;
        }
        break;
    }
    free(copy);
    return nullptr;
}

int print_signed(int argc, const wide *value, char **argv, const char *format, const char *sep, bool equal_width)
{
    wide first = argc >= 2 ? value[0] : 1;
    wide step = argc == 3 ? value[1] : 1;
    wide last = value[argc - 1];
    if (step == 0) {
        qx_warn("seq", 0, "invalid increment: '%s'", argv[1]);
        return 1;
    }
    if (step > 0 ? first > last : first < last)
        return 0;
    // The lowest value printed, to know whether a sign will be needed.
    wide lowest = step > 0 ? first : first + (first - last) / -step * step;
    char *negative_format = nullptr;
    if (format) {
        if (!qx_seq_format_ok(format) || (lowest < 0 && !(negative_format = signed_format(format)))) {
            qx_say(stdout, "seq", 0, "invalid format string.");
            return 1;
        }
    }
    int width = 0;
    if (equal_width && !format) {
        char text[48];
        int a = signed_text(text, first, 0), b = signed_text(text, last, 0);
        width = a > b ? a : b;
    }
    char text[48];
    for (wide v = first; step > 0 ? v <= last : v >= last; v += step) {
        if (!format) {
            signed_text(text, v, width);
            fputs(text, stdout);
        } else if (v < 0) {
            printf(negative_format, static_cast<long long>(v));
        } else {
            printf(format, static_cast<unsigned long long>(v));
        }
        fputs(sep, stdout);
        if (qx_stdout_failed())
            break;
    }
    free(negative_format);
    return qx_stdout_failed() ? 1 : 0;
}

} // namespace
