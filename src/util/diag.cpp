// The diagnostic door.
#include "util/diag.hpp"
#include "lib/io.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "util/version.hpp"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// isatty of standard output and standard error, asked once each.
bool is_terminal(FILE *stream)
{
    // Indexed by descriptor number: -1 not asked yet, 0 no terminal, 1 terminal. Only 0 to 2 have
    // a slot, so a higher descriptor is asked anew at each call.
    static signed char known[3] = {-1, -1, -1};
    int fd = fileno(stream);
    if (fd < 0)
        return false;
    if (fd > 2)
        return isatty(fd) == 1;
    if (known[fd] < 0)
        known[fd] = isatty(fd) == 1 ? 1 : 0;
    return known[fd] == 1;
}

// Common body of the message functions: prefix, formatted text, optional tail, optional error
// text, optional line end, in that order. The caller starts `ap` and ends it. `err` arrives by
// value, so calls in here that change errno do not alter the reported error.
void say(FILE *stream, const char *cmd, int err, const char *tail, size_t tail_len, const char *fmt, va_list ap,
         bool line = true)
{
    char small[512];
    va_list again;
    // The first vsnprintf uses up `ap`; a second pass over the arguments needs its own copy, taken
    // before that.
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    char *text = small;
    char *big = nullptr;
    // A formatting failure leaves an empty text, so the prefix, the tail and the error text still
    // go out.
    if (n < 0) {
        n = 0;
        small[0] = 0;
    } else if (static_cast<size_t>(n) >= sizeof small) {
        big = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (big) {
            vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
            text = big;
        } else {
            n = sizeof small - 1; // without memory the message is cut, not lost
        }
    }
    va_end(again);
    bool terminal = is_terminal(stream);
    if (cmd) {
        qx_put_shown(stream, cmd, strlen(cmd), terminal);
        fwrite_unlocked(": ", 1, 2, stream);
    }
    qx_put_shown(stream, text, static_cast<size_t>(n), terminal);
    if (tail)
        qx_put_shown(stream, tail, tail_len, terminal);
    if (err) {
        fwrite_unlocked(": ", 1, 2, stream);
        const char *why = strerror(err);
        fwrite_unlocked(why, 1, strlen(why), stream);
    }
    if (line)
        fputc_unlocked('\n', stream);
    free(big);
}

} // namespace

// Works byte by byte, so a newline or an escape byte becomes '?' too. No NUL is added, and `out`
// needs room for `len` bytes. The cast matters because isprint is undefined for negative values
// other than EOF.
void qx_terminal_safe(const char *text, size_t len, char *out)
{
    for (size_t i = 0; i < len; ++i)
        out[i] = isprint(static_cast<unsigned char>(text[i])) ? text[i] : '?';
}

void qx_put_shown(FILE *stream, const char *text, size_t len, bool terminal)
{
    if (!terminal) {
        fwrite_unlocked(text, 1, len, stream);
        return;
    }
    char shown[256];
    // Converts through a fixed buffer so that no length needs heap memory: 600 bytes go out as
    // 256, 256 and 88.
    while (len > 0) {
        size_t n = len < sizeof shown ? len : sizeof shown;
        qx_terminal_safe(text, n, shown);
        fwrite_unlocked(shown, 1, n, stream);
        text += n;
        len -= n;
    }
}

void qx_put_name(FILE *stream, const char *name)
{
    qx_put_shown(stream, name, strlen(name), is_terminal(stream));
}

void qx_say(FILE *stream, const char *cmd, int err, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    say(stream, cmd, err, nullptr, 0, fmt, ap);
    va_end(ap);
}

void qx_warn(const char *cmd, int err, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    say(stderr, cmd, err, nullptr, 0, fmt, ap);
    va_end(ap);
}

void qx_warn_with(const char *tail, size_t tail_len, const char *cmd, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    say(stderr, cmd, 0, tail, tail_len, fmt, ap);
    va_end(ap);
}

int qx_rewrite_line(int previous, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0)
        return previous;
    // A cut text counts as the 511 bytes really shown, so the padding here and the caller's next
    // `previous` match the line on the screen.
    if (n >= static_cast<int>(sizeof text))
        n = sizeof text - 1;
    fputc_unlocked('\r', stderr);
    qx_put_shown(stderr, text, static_cast<size_t>(n), is_terminal(stderr));
    // With `previous` 20 and a new text of 14 bytes, six blanks wipe out the old end.
    for (int i = n; i < previous; ++i)
        fputc_unlocked(' ', stderr);
    fflush(stderr);
    return n;
}

// Operand and text are passed as arguments to "%s", never as the format, so a '%' in a file name
// prints as it is.
void qx_report(const char *cmd, const char *operand, const char *text)
{
    if (operand)
        qx_warn(cmd, 0, "%s: %s", operand, text);
    else
        qx_warn(cmd, 0, "%s", text);
}

void qx_report_errno(const char *cmd, const char *operand)
{
    qx_report(cmd, operand, strerror(errno));
}

namespace {

// Standard input as the answers to questions come in: read a block at a time, the rest kept
// for the next question, as a pipe of answers is read by stdio.
struct answers {
    char *buf;
    size_t pos, len;
    bool ended;
};
// Starts zeroed, so pos equals len and the first call of answer_byte goes straight to a read.
answers input;
constexpr size_t answer_block = 4096;

// The next byte of standard input, or -1 at its end.
int answer_byte()
{
    if (input.pos == input.len) {
        // A failed allocation does not set `ended`, so a later question tries again for the
        // buffer.
        if (input.ended || (!input.buf && !(input.buf = qx_io_buffer(answer_block))))
            return -1;
        ssize_t n;
        do
            n = read(0, input.buf, answer_block);
        while (n < 0 && errno == EINTR);
        // End of input and a read error are both final: later questions get -1 without another
        // read.
        if (n <= 0) {
            input.ended = true;
            return -1;
        }
        input.pos = 0;
        input.len = static_cast<size_t>(n);
    }
    // The cast keeps a byte of 0xFF at 255, distinct from the -1 that means the end.
    return static_cast<unsigned char>(input.buf[input.pos++]);
}

} // namespace

bool qx_ask(const char *cmd, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Flushed first so that output already printed stands before the question.
    fflush(stdout);
    say(stderr, cmd, 0, nullptr, 0, fmt, ap, false);
    va_end(ap);
    fflush(stderr);
    int first = answer_byte();
    // Drops the rest of the line so the next question starts at its own answer: for "yes\n" the
    // first byte decides and "es\n" is thrown away. An empty line or the end of input skips the
    // loop and counts as no.
    for (int c = first; c >= 0 && c != '\n';)
        c = answer_byte();
    return first == 'y' || first == 'Y';
}

const char *qx_command_name = nullptr;

int qx_print_version(const char *cmd)
{
    const char *name = qx_command_name ? qx_command_name : cmd ? cmd : "qorvex";
    qx_say(stdout, nullptr, 0, "%s (qorvex) %s", name, qx_version);
    return 0;
}

namespace {

// POSIX mode: the status GNU's command of the same name gives for an option it does not
// know, where that is not 1.
struct usage_status {
    char name[8];
    int status;
};
constexpr usage_status gnu_usage_statuses[] = {
    {"chroot", 125}, {"cmp", 2}, {"env", 125}, {"ls", 2}, {"sort", 2}, {"time", 125}, {"tty", 2}, {"which", 2},
};

// A null name matches no entry and gives 1, like a name that is not in the table.
int posix_usage_status(const char *name)
{
    for (const usage_status &u : gnu_usage_statuses)
        if (name && strcmp(u.name, name) == 0)
            return u.status;
    return 1;
}

int posix_unknown_switch(const char *cmd, char c)
{
    const char *name = qx_command_name ? qx_command_name : cmd;
    qx_warn(name, 0, "unknown switch: -%c", c);
    return posix_usage_status(name);
}

} // namespace

int qx_posix_usage_error()
{
    const char *name = qx_command_name ? qx_command_name : "qorvex";
    qx_warn(nullptr, 0, "Try '%s --help' for more information.", name);
    return posix_usage_status(name);
}

namespace {

// Filled in two passes over the same candidates: the first adds up the length with `text` null,
// the second writes into a buffer of exactly that size.
struct candidate_list {
    char *text; // null while only measuring
    size_t len;
};

void add_candidate(const char *name, void *ctx)
{
    auto *list = static_cast<candidate_list *>(ctx);
    size_t n = strlen(name);
    if (list->text) {
        memcpy(list->text + list->len, " '", 2);
        memcpy(list->text + list->len + 2, name, n);
        // Each entry is a blank and the name in quotes, so a name of 5 bytes takes 8. No NUL is
        // written; the list is used by its length.
        list->text[list->len + 2 + n] = '\'';
    }
    list->len += n + 3;
}

} // namespace

void qx_ambiguous_option(const char *cmd, const char *word, const e_longoption *table)
{
    const char *name = qx_command_name ? qx_command_name : cmd ? cmd : "qorvex";
    candidate_list list{nullptr, 0};
    e_longoption_candidates(table, word, add_candidate, &list);
    list.text = static_cast<char *>(malloc(list.len));
    if (list.text) {
        // The measuring pass left the total here; writing has to begin at offset 0 again.
        list.len = 0;
        e_longoption_candidates(table, word, add_candidate, &list);
        // The list goes as the tail, outside the formatting, so its length is not bound by the
        // message buffer in `say`.
        qx_warn_with(list.text, list.len, name, "option '%s' is ambiguous; possibilities:", word);
        free(list.text);
    } else {
        qx_warn(name, ENOMEM, "option '%s' is ambiguous", word);
    }
    qx_warn(nullptr, 0, "Try '%s --help' for more information.", name);
}

int qx_unknown_switch(const char *cmd, int letter, qx_switch_msg form, const e_option_state *st)
{
    // The special codes are handled before `letter` is narrowed to a char, since they stand for
    // conditions and not for a letter to print.
    if (letter == E_OPT_VERSION)
        return qx_print_version(cmd);
    if (letter == E_OPT_AMBIGUOUS && st) {
        qx_ambiguous_option(cmd, st->args[st->index], st->longopts);
        return qx_posix_mode ? posix_usage_status(qx_command_name ? qx_command_name : cmd) : 100;
    }
    char c = static_cast<char>(letter);
    if (qx_posix_mode)
        return posix_unknown_switch(cmd, c); // on standard error with the name, whatever the form
    switch (form) {
    case qx_switch_msg::named: qx_warn(cmd, 0, "unknown switch: -%c", c); break;
    case qx_switch_msg::named_capital: qx_warn(cmd, 0, "Unknown switch: -%c", c); break;
    case qx_switch_msg::bare_stdout: qx_say(stdout, nullptr, 0, "Unknown switch: -%c", c); break;
    case qx_switch_msg::bare_stderr: qx_warn(nullptr, 0, "Unknown switch: -%c", c); break;
    }
    return 100;
}
