// stat's %N: names quoted so a shell reads them back as they are.
#include "stat.hpp"

#include <cstdlib>
#include <cstring>

namespace {

// Quotes a name in two passes: the first sorts its bytes and sizes the result, the second writes
// one of two forms. A printable name with a single quote and nothing special goes into double
// quotes; others go into single quotes, switching to $'...' around bytes that put_escape has to
// spell out.
void put_escape(char *&out, unsigned char c)
{
    const char *letters = "\a\b\f\n\r\t\v";
    const char *names = "abfnrtv";
    *out++ = '\\';
    // strchr also matches the terminating null byte, hence the test of c.
    if (c && strchr(letters, c)) {
        *out++ = names[strchr(letters, c) - letters];
        return;
    }
    *out++ = static_cast<char>('0' + (c >> 6));
    *out++ = static_cast<char>('0' + ((c >> 3) & 7));
    *out++ = static_cast<char>('0' + (c & 7));
}

} // namespace

char *stat_shell_quoted(const char *name)
{
    size_t len = strlen(name);
    bool printable = true, single = false, dq_special = false;
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        printable &= c >= 0x20 && c < 0x7f;
        single |= c == '\'';
        dq_special |= strchr("$`\"\\!", c) != nullptr && c;
    }
    // The costliest byte is an unprintable one after a printable one: three characters to switch
    // and four for the octal form. The 3 covers the outer quotes and the null byte.
    char *text = static_cast<char *>(malloc(len * 8 + 3));
    if (!text)
        return nullptr;
    char *out = text;
    if (single && printable && !dq_special) {
        *out++ = '"';
        memcpy(out, name, len);
        out += len;
        *out++ = '"';
        *out = '\0';
        return text;
    }
    bool escaping = false; // inside $'...' rather than '...'
    *out++ = '\'';
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7f) {
            // Ends the $'...' part and opens a plain one: a, newline, b becomes 'a'$'\n''b'.
            if (escaping) {
                *out++ = '\'';
                *out++ = '\'';
                escaping = false;
            }
            if (c == '\'') {
                memcpy(out, "'\\''", 4);
                out += 4;
            } else {
                *out++ = static_cast<char>(c);
            }
            continue;
        }
        if (!escaping) {
            memcpy(out, "'$'", 3);
            out += 3;
            escaping = true;
        }
        put_escape(out, c);
    }
    *out++ = '\'';
    *out = '\0';
    return text;
}
