// The one door for diagnostics: every message and report line a command prints goes out
// through these, so each has one shape and names cannot steer a terminal. On a terminal,
// bytes that are not printable show as '?'; to a pipe or a file they go as stored.
#pragma once

#include <cstdio>

// "CMD: " (when `cmd` is not null), the text formatted as printf does, ": " + strerror(err)
// when `err` is not 0, and "\n", on `stream`.
void qx_say(FILE *stream, const char *cmd, int err, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
// qx_say on standard error.
void qx_warn(const char *cmd, int err, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// qx_warn's message with the bytes `tail` (as stored, NULs included; '?' for the
// unprintable ones on a terminal) between the formatted text and "\n".
void qx_warn_with(const char *tail, size_t tail_len, const char *cmd, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// A line that rewrites the one it stands on, on standard error (a progress report): "\r",
// the text formatted as printf does, blanks over what the previous one (`previous` bytes)
// left longer, no line end, flushed. Returns the text's length, for the next call.
int qx_rewrite_line(int previous, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A question: "CMD: " and the text on standard error without a line end, then one line of
// standard input as the answer, yes when it begins with 'y' or 'Y' (as GNU's tools read an
// answer in the C locale). The end of the input is no.
bool qx_ask(const char *cmd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// "CMD: OPERAND: TEXT\n" on standard error; "CMD: TEXT\n" when operand is null.
void qx_report(const char *cmd, const char *operand, const char *text);
// qx_report with strerror(errno), errno taken at the call.
void qx_report_errno(const char *cmd, const char *operand);

// The four ways the commands name an option letter they do not know.
enum class qx_switch_msg {
    named,         // "CMD: unknown switch: -X" on standard error
    named_capital, // "CMD: Unknown switch: -X" on standard error
    bare_stdout,   // "Unknown switch: -X" on standard output
    bare_stderr,   // "Unknown switch: -X" on standard error
};
struct e_option_state;
struct e_longoption;

// Prints the message for `letter` in the command's form; returns 100, the usual status.
// In POSIX mode: "NAME: unknown switch: -X" on standard error for every command, with the
// status GNU's command of that name gives (1 for most).
// E_OPT_VERSION is no unknown switch: it prints the version line and returns 0.
// E_OPT_AMBIGUOUS is reported as GNU reports it (qx_ambiguous_option on the word `st` is at).
int qx_unknown_switch(const char *cmd, int letter, qx_switch_msg form, const e_option_state *st);
// "NAME: option 'WORD' is ambiguous; possibilities: '--a' '--b'" and "Try 'NAME --help' for
// more information." on standard error, NAME being qx_command_name or else `cmd`.
void qx_ambiguous_option(const char *cmd, const char *word, const e_longoption *table);

// POSIX mode's answer to a misused command: "Try 'NAME --help' for more information." on
// standard error, and the status GNU's command of that name gives for misuse (1 for most).
int qx_posix_usage_error();

// The name the front end runs the command under (null until it does): the version line
// names it, also for the commands whose messages carry no name.
extern const char *qx_command_name;
// "NAME (qorvex) VERSION" on standard output, NAME being qx_command_name or else `cmd`;
// returns 0.
int qx_print_version(const char *cmd);

// Text shown for `text` on a terminal: each byte that is not printable becomes '?'.
// Writes `len` bytes to `out`.
void qx_terminal_safe(const char *text, size_t len, char *out);
// Writes `len` bytes of `text` to `stream`, in the form qx_terminal_safe gives when
// `terminal` is set.
void qx_put_shown(FILE *stream, const char *text, size_t len, bool terminal);
// Writes the name `name` to `stream` as the door shows text there: on a terminal each
// unprintable byte as '?', to a pipe or a file as stored. For names inside a command's
// own output lines (headers, counts, reports).
void qx_put_name(FILE *stream, const char *name);
