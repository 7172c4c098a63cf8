// echo: print the operands, optionally with backslash escapes.
#include "lib/posix_mode.hpp"
#include "util/util.hpp"
#include <cstdio>
#include <cstring>

namespace {

constexpr char usage_lines[][65] = {
    "Usage: echo [OPTION]... [STRING]...\n",
    "Echo the STRING(s) to standard output.\n",
    "\n",
    "    -e    enable interpretation of backslash escapes\n",
    "    -E    disable interpretation of backslash escapes (default)\n",
    "    -n    do not output the trailing newline\n",
    "\n",
    "  If -e is in effect, the following sequences are recognized:\n",
    "   \\\\     backslash\n",
    "   \\a     alert (BEL)\n",
    "   \\b     backspace\n",
    "   \\e     escape\n",
    "   \\n     new line\n",
    "   \\r     carriage return\n",
    "   \\t     horizontal tab\n",
    "   \\v     vertical tab\n",
    "   \\xHH   byte with hexadecimal value HH (exactly 2 digits)\n",
};

// Escape-mode output: bytes gather here and go out 256 at a time.
struct out_buffer {
    char bytes[256];
    int fill;
};

void qx_echo_flush(out_buffer *b)
{
    fwrite(b->bytes, 1, static_cast<size_t>(b->fill), stdout); // NUL bytes included
    b->fill = 0;
}

void qx_echo_put(out_buffer *b, char c)
{
    b->bytes[b->fill++] = c;
    if (b->fill == static_cast<int>(sizeof b->bytes))
        qx_echo_flush(b);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// At the 'x' of "\x": puts the byte of two hex digits, or the backslash and 'x' themselves.
// Returns where scanning goes on.
const char *qx_echo_hex(out_buffer *b, const char *x)
{
    int hi = hex_value(x[1]);
    int lo = hi >= 0 ? hex_value(x[2]) : -1;
    if (lo < 0) {
        qx_echo_put(b, '\\');
        qx_echo_put(b, 'x');
        return x + 1;
    }
    qx_echo_put(b, static_cast<char>(hi * 16 + lo));
    return x + 3;
}

char simple_escape(char c)
{
    switch (c) {
    case '\\': return '\\';
    case 'a': return '\a';
    case 'b': return '\b';
    case 'e': return '\033';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return 0;
    }
}

void put_escaped(out_buffer *b, const char *s)
{
    while (*s) {
        if (*s != '\\') {
            qx_echo_put(b, *s++);
            continue;
        }
        char next = s[1];
        if (next == '\0')
            return; // a trailing backslash is dropped
        if (next == 'x') {
            s = qx_echo_hex(b, s + 1);
        } else if (char e = simple_escape(next)) {
            qx_echo_put(b, e);
            s += 2;
        } else {
            qx_echo_put(b, '\\');
            qx_echo_put(b, next);
            s += 2;
        }
    }
}

int octal_value(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// POSIX mode's escapes, always on (GNU's echo under POSIXLY_CORRECT): those of -e and \f,
// "\0NNN" and "\NNN" in octal, "\xH" or "\xHH"; a lone trailing backslash stays. False at
// "\c", after which nothing more is printed.
bool put_posix_escaped(out_buffer *b, const char *s)
{
    while (*s) {
        if (*s != '\\' || s[1] == '\0') {
            qx_echo_put(b, *s++);
            continue;
        }
        char next = s[1];
        s += 2;
        if (next == 'c')
            return false;
        if (next == 'f') {
            qx_echo_put(b, '\f');
        } else if (char e = simple_escape(next)) {
            qx_echo_put(b, e);
        } else if (octal_value(next) >= 0) {
            int v = octal_value(next);
            int digits = next == '0' ? 3 : 2; // after "\0" three more, else two more
            for (; digits > 0 && octal_value(*s) >= 0; --digits)
                v = v * 8 + octal_value(*s++);
            qx_echo_put(b, static_cast<char>(v));
        } else if (next == 'x' && hex_value(*s) >= 0) {
            int v = hex_value(*s++);
            if (hex_value(*s) >= 0)
                v = v * 16 + hex_value(*s++);
            qx_echo_put(b, static_cast<char>(v));
        } else {
            qx_echo_put(b, '\\');
            qx_echo_put(b, next);
        }
    }
    return true;
}

// "-" followed only by the option letters.
bool is_option_cluster(const char *w)
{
    return w[0] == '-' && w[1] && strspn(w + 1, "eEn") == strlen(w + 1);
}

// POSIX mode, as GNU's echo under POSIXLY_CORRECT: options only after a first word "-n"
// (which also ends the line without its newline); escapes always; "--help" is text.
int posix_echo(int argc, char **argv)
{
    bool newline = true;
    int first = 0;
    if (argc > 0 && strcmp(argv[0], "-n") == 0) {
        newline = false;
        for (first = 1; first < argc && is_option_cluster(argv[first]); ++first) {
        }
    }
    out_buffer b;
    b.fill = 0;
    bool go_on = true;
    for (int i = first; i < argc && go_on && !qx_stdout_failed(); ++i) {
        if (i > first)
            qx_echo_put(&b, ' ');
        go_on = put_posix_escaped(&b, argv[i]);
    }
    qx_echo_flush(&b);
    if (go_on && newline && !qx_stdout_failed())
        fputc('\n', stdout);
    return 0;
}

} // namespace

int qx_echo(int argc, char **argv)
{
    if (qx_posix_mode)
        return posix_echo(argc, argv);
    bool escapes = false, newline = true;
    int first = 0;
    // Options end at the first word that is not a whole cluster of e, E and n: "-x",
    // "-nx", "--" and "-hello" are text, as scripts printing "$var" expect.
    for (; first < argc; ++first) {
        const char *w = argv[first];
        if (strcmp(w, "--help") == 0)
            return qx_print_lines(usage_lines);
        if (!is_option_cluster(w))
            break;
        for (const char *p = w + 1; *p; ++p) {
            if (*p == 'n')
                newline = false;
            else
                escapes = *p == 'e';
        }
    }
    argc -= first;
    argv += first;
    if (escapes) {
        out_buffer b;
        b.fill = 0;
        for (int i = 0; i < argc && !qx_stdout_failed(); ++i) {
            if (i > 0)
                qx_echo_put(&b, ' ');
            put_escaped(&b, argv[i]);
        }
        qx_echo_flush(&b);
    } else {
        for (int i = 0; i < argc && !qx_stdout_failed(); ++i) {
            if (i > 0)
                fputc(' ', stdout);
            fputs(argv[i], stdout);
        }
    }
    if (newline && !qx_stdout_failed())
        fputc('\n', stdout);
    return 0;
}
