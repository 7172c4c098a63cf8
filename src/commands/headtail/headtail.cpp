// Shared shape of head and tail: option scan, header rule, operand checks and messages,
// the per-line byte cut, and the line window used where the last lines must be held.
#include "commands/headtail/headtail.hpp"

#include "util/util.hpp"
#include "lib/bytescan.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t READ_SIZE = 128 * 1024;

// Values of tail's --follow. Following by name without retrying (GNU's --follow=name) is
// not built: -F retries.
constexpr e_longoption follow_ways[] = {{"descriptor", 'f'}, {}};

int usage(const qx_headtail_cmd *cmd)
{
    return qx_print_lines(cmd->usage, cmd->usage_count);
}

int usage_error(const qx_headtail_cmd *cmd)
{
    return qx_usage_error(cmd->usage, cmd->usage_count);
}

enum { GO_ON = 0, STOP_OUTPUT = 1, STOP_MEMORY = 2 };

int out_of_memory(const qx_headtail_cmd *cmd)
{
    qx_warn(cmd->name, 0, "out of memory");
    return STOP_MEMORY;
}

// Runs the per-input routine and reports what it could not do: GO_ON, STOP_OUTPUT (standard
// output failed; reported at the end) or STOP_MEMORY (reported).
int run_input(const qx_headtail_cmd *cmd, qx_headtail_settings *s, int fd, const char *name)
{
    if (s->print_headers && (qx_headtail_header(name, false), qx_stdout_failed()))
        return STOP_OUTPUT;
    if (qx_headtail_aim(s, fd) < 0)
        return out_of_memory(cmd);
    int rc = cmd->per_input(s, fd, name);
    if (rc == -2 || (rc == -1 && s->bytes != 0 && s->cut.nomem))
        return out_of_memory(cmd);
    if (rc == -3)
        return STOP_OUTPUT;
    if (rc == -1) {
        int err = errno;
        if (fflush(stdout) != 0) // what was printed comes before the message
            qx_stdout_failed();
        qx_report(cmd->name, name, strerror(err));
        s->status = 1;
    }
    return qx_stdout_failed() ? STOP_OUTPUT : GO_ON;
}

bool is_readable_kind(mode_t mode)
{
    return S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode);
}

// "-NUM", the old spelling of "-n NUM" that scripts still use: the whole word is digits.
bool is_count_word(const char *w)
{
    return w[0] == '-' && w[1] >= '0' && w[1] <= '9' && strspn(w + 1, "0123456789") == strlen(w + 1);
}

// The decimal count of "-NUM" (leading zeros are not octal here); the largest count when
// it does not fit.
int64_t count_word_value(const char *w)
{
    uint64_t v = 0;
    for (const char *p = w + 1; *p; ++p) {
        if (v > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(*p - '0')) / 10)
            return INT64_MAX;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    return static_cast<int64_t>(v);
}

// K of -c and -n: a size, or '-' and a size (a negative K); both sides of an int64_t.
// "", "K" and "-" have no digits and are no count.
bool read_count(const char *text, int64_t *out)
{
    if (!text)
        return false;
    bool minus = text[0] == '-';
    uint64_t v = 0;
    if ((minus && !isdigit(static_cast<unsigned char>(text[1]))) || !qx_parse_size(text + minus, &v, 0) ||
        v > static_cast<uint64_t>(INT64_MAX))
        return false;
    *out = minus ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// tail -s: seconds, fractions allowed; false for anything else.
bool parse_interval(const char *text, int *ms)
{
    char *end = nullptr;
    errno = 0;
    double secs = text[0] >= '0' && text[0] <= '9' ? strtod(text, &end) : -1;
    if (secs < 0 || end == text || *end || errno == ERANGE)
        return false;
    // poll() waits at most INT_MAX ms (some 24 days) at a time: longer intervals are that.
    double rounded = secs * 1000 + 0.5;
    *ms = rounded < static_cast<double>(INT_MAX) ? static_cast<int>(rounded) : INT_MAX;
    return true;
}

// POSIX mode's counts, as GNU's head and tail read them: blanks, an optional '+', decimal
// digits and at most one suffix: b (512), k K m M G T P E (powers of 1024), those with "B"
// (powers of 1000) or "iB". False for anything else and beyond 64 bits.
bool posix_count(const char *text, uint64_t *out)
{
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+')
        ++text;
    if (!isdigit(static_cast<unsigned char>(*text)))
        return false;
    uint64_t v = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text)
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, static_cast<uint64_t>(*text - '0'), &v))
            return false;
    uint64_t mult = 1;
    if (*text == 'b' && !text[1]) {
        mult = 512;
    } else if (*text) {
        static constexpr char letters[] = "KMGTPE";
        char letter = *text == 'k' || *text == 'm' ? static_cast<char>(*text - 'a' + 'A') : *text;
        const char *at = strchr(letters, letter);
        const char *rest = text + 1;
        uint64_t base = !*rest ? 1024 : strcmp(rest, "B") == 0 ? 1000 : strcmp(rest, "iB") == 0 ? 1024 : 0;
        if (!letter || !at || !base)
            return false;
        for (const char *p = letters; p <= at; ++p)
            mult *= base;
    }
    return !__builtin_mul_overflow(v, mult, out);
}

int64_t clamp_count(uint64_t v)
{
    return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

// POSIX mode's -c or -n value: head's leading '-' keeps all but the last N; tail's '+'
// counts from the start (and stays, as in GNU's tail, for a later -c or -n without it).
bool posix_count_option(const qx_headtail_cmd *cmd, qx_headtail_settings *s, int opt, const char *text)
{
    if (!text) {
        qx_warn(cmd->name, 0, "option requires an argument -- '%c'", opt);
        return false;
    }
    bool tail = cmd->follow != nullptr;
    bool minus = text[0] == '-';
    if (tail && text[0] == '+')
        s->from_start = true;
    uint64_t v = 0;
    if (!posix_count(text + minus, &v)) {
        qx_warn(cmd->name, 0, "invalid number of %s: '%s'", opt == 'c' ? "bytes" : "lines", text);
        return false;
    }
    s->posix_bytes = opt == 'c';
    s->lines = clamp_count(v);
    if (!tail && minus)
        s->lines = v == 0 ? INT64_MAX : -s->lines; // all but the last none: everything
    return true;
}

// POSIX mode's old spellings in the first word. head: "-NUM" and letters of c, l (bytes,
// lines), b, k, m (bytes times 512, 1024, 1048576), q, v. tail, only with at most one file
// after it: "+NUM" or "-NUM" (NUM 10 when left out) and one of b, c, l, then f. True when
// the word was one and is taken; *bad is set when it was malformed (reported).
bool posix_old_count(const qx_headtail_cmd *cmd, qx_headtail_settings *s, int argc, char **argv, bool *bad)
{
    const char *w = argc > 0 ? argv[0] : "";
    bool tail = cmd->follow != nullptr;
    if (!tail) {
        if (w[0] != '-' || !isdigit(static_cast<unsigned char>(w[1])))
            return false;
    } else {
        bool alone = argc == 1 || (argc == 2 && !(argv[1][0] == '-' && argv[1][1])) ||
                     ((argc == 2 || argc == 3) && strcmp(argv[1], "--") == 0);
        if (!alone || (w[0] != '+' && w[0] != '-') || (w[0] == '-' && (!w[1] || strcmp(w + 1, "c") == 0)))
            return false;
    }
    const char *p = w + 1;
    uint64_t v = 0;
    bool digits = isdigit(static_cast<unsigned char>(*p));
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, static_cast<uint64_t>(*p - '0'), &v)) {
            qx_warn(cmd->name, 0, "invalid number: '%s'", w);
            *bad = true;
            return true;
        }
    if (!digits)
        v = 10;
    uint64_t mult = 1;
    bool bytes = false;
    if (!tail) {
        for (; *p; ++p) {
            switch (*p) {
            case 'c': bytes = true; mult = 1; break;
            case 'b': bytes = true; mult = 512; break;
            case 'k': bytes = true; mult = 1024; break;
            case 'm': bytes = true; mult = 1048576; break;
            case 'l': bytes = false; break;
            case 'q': s->header = 1; break;
            case 'v': s->header = 0; break;
            default:
                qx_warn(cmd->name, 0, "invalid trailing option -- %c", *p);
                *bad = true;
                return true;
            }
        }
    } else {
        if (*p == 'b' || *p == 'c' || *p == 'l') {
            bytes = *p != 'l';
            mult = *p == 'b' ? 512 : 1;
            ++p;
        }
        if (*p == 'f') {
            s->follow = 'f';
            ++p;
        }
        if (*p) // no old count: "+5x" is a file name, "-5x" options
            return false;
        s->from_start = w[0] == '+';
    }
    if (__builtin_mul_overflow(v, mult, &v))
        v = UINT64_MAX;
    s->posix_bytes = bytes;
    s->lines = clamp_count(v);
    return true;
}

// A followed input stays open; anything else is closed now.
void keep_for_follow(qx_headtail_settings *s, qx_follow_input *list, int *count, const char *name, int fd)
{
    struct stat sb;
    if (list && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
        // With -n 0 nothing was read: following starts at the end.
        if (s->lines == 0)
            lseek(fd, 0, SEEK_END);
        list[(*count)++] = {name, fd, fd == 0};
        return;
    }
    if (fd != 0)
        close(fd);
}

// POSIX mode's operand loop, as GNU's: "-" (and no operand) is standard input, named
// "standard input"; every file is opened and read whatever its kind, so a directory fails
// on reading, after its header; a blank line comes only before a header that follows one.
int posix_inputs(const qx_headtail_cmd *cmd, qx_headtail_settings *s, int argc, char **argv, qx_follow_input *follow,
                 int *following)
{
    static char dash[] = "-";
    char *only[] = {dash, nullptr};
    if (argc == 0) {
        argc = 1;
        argv = only;
    }
    int rc = GO_ON;
    bool headed = false;
    for (int i = 0; i < argc && rc == GO_ON; ++i) {
        bool is_stdin = strcmp(argv[i], "-") == 0;
        const char *name = is_stdin ? "standard input" : argv[i];
        int fd = is_stdin ? 0 : open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (fflush(stdout) != 0) {
                qx_stdout_failed();
                rc = STOP_OUTPUT;
            }
            qx_report(cmd->name, name, strerror(err));
            s->status = 1;
            if (s->follow == 'F')
                follow[(*following)++] = {argv[i], -1, false};
            continue;
        }
        if (s->print_headers && headed && (fputs("\n", stdout), qx_stdout_failed()))
            rc = STOP_OUTPUT;
        else
            rc = run_input(cmd, s, fd, name);
        headed = true;
        if (rc == GO_ON)
            keep_for_follow(s, follow, following, is_stdin ? "-" : argv[i], fd);
        else if (fd != 0)
            close(fd);
    }
    return rc;
}

} // namespace

int qx_headtail_main(int argc, char **argv, const qx_headtail_cmd *cmd)
{
    qx_headtail_settings s{};
    s.lines = 10;
    s.eol = '\n';
    s.header = -1;
    s.tail_cut = cmd->tail_cut;
    s.interval_ms = 1000;
    if (qx_posix_mode) {
        bool bad = false;
        if (posix_old_count(cmd, &s, argc, argv, &bad)) {
            if (bad)
                return 1;
            --argc;
            ++argv;
        }
    }
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    if (cmd->longopts)
        e_setlongoption(&st, qx_posix_mode ? cmd->posix_longopts : cmd->longopts);
    for (;;) {
        int opt = e_getoption(&st);
        if (opt == E_OPT_END)
            break;
        if (opt == E_OPT_HELP)
            return usage(cmd);
        if (opt == QX_FOLLOW)
            opt = e_opt_getchoice(&st, follow_ways, 'f');
        switch (opt) {
        case 'c':
        case 'n':
            if (qx_posix_mode) {
                if (!posix_count_option(cmd, &s, opt, e_opt_getstr(&st)))
                    return 1;
                break;
            }
            if (!read_count(e_opt_getstr(&st), opt == 'c' ? &s.bytes : &s.lines))
                return usage_error(cmd);
            break;
        case QX_UNSIGNED_LINES: {
            const char *text = e_opt_getstr(&st);
            if (text && (text[0] == '+' || text[0] == '-'))
                return qx_unknown_switch(cmd->name, '-', qx_switch_msg::named, &st);
            if (!read_count(text, &s.lines))
                return usage_error(cmd);
            break;
        }
        case 'z':
            s.eol = '\0';
            break;
        case 'q':
            s.header = 1;
            break;
        case 'v':
            s.header = 0;
            break;
        case 'f':
        case 'F':
            if (!cmd->follow)
                return qx_unknown_switch(cmd->name, opt, qx_switch_msg::named, &st);
            s.follow = opt;
            break;
        case 's': {
            if (!cmd->follow)
                return qx_unknown_switch(cmd->name, opt, qx_switch_msg::named, &st);
            const char *text = e_opt_getstr(&st);
            if (!text && qx_posix_mode) {
                qx_warn(cmd->name, 0, "option requires an argument -- 's'");
                return 1;
            }
            if (!text)
                return usage_error(cmd);
            if (!parse_interval(text, &s.interval_ms)) {
                qx_warn(cmd->name, 0, "invalid number of seconds: '%s'", text);
                return 1;
            }
            break;
        }
        case QX_NO_INOTIFY:
            s.no_inotify = true;
            break;
        default:
            // "-5" is "-n 5"; a digit anywhere else is no option (in POSIX mode only the
            // first word can be a count).
            if (opt >= '0' && opt <= '9' && st.charpos == 2 && is_count_word(st.args[st.index]) && !qx_posix_mode) {
                s.lines = count_word_value(st.args[st.index]);
                st.charpos = st.arglen;
                break;
            }
            return qx_unknown_switch(cmd->name, opt, qx_switch_msg::named, &st);
        }
    }
    s.print_headers = (argc > 1 || s.header == 0) && s.header <= 0;
    if (qx_lr_open(&s.in, 0, READ_SIZE) < 0) {
        qx_warn(cmd->name, 0, "out of memory");
        return 2;
    }
    // Inputs to follow; with -F also the names that could not be opened yet.
    qx_follow_input *follow = nullptr;
    int following = 0;
    if (s.follow && !(follow = static_cast<qx_follow_input *>(calloc(argc ? argc : 1, sizeof *follow)))) {
        qx_lr_close(&s.in);
        return out_of_memory(cmd);
    }
    int rc = GO_ON;
    if (qx_posix_mode) {
        rc = posix_inputs(cmd, &s, argc, argv, follow, &following);
    } else if (argc == 0) {
        rc = run_input(cmd, &s, 0, "-");
        if (rc == GO_ON)
            keep_for_follow(&s, follow, &following, "-", 0);
    } else {
        for (int i = 0; i < argc && rc == GO_ON; ++i) {
            const char *path = argv[i];
            struct stat sb;
            const char *why = nullptr;
            if (stat(path, &sb) != 0)
                why = strerror(errno);
            else if (!is_readable_kind(sb.st_mode))
                why = qx_strerror_ENOTFILE();
            int fd = why ? -1 : open(path, O_RDONLY | O_CLOEXEC);
            if (!why && fd < 0)
                why = strerror(errno);
            if (why) {
                if (fflush(stdout) != 0) {
                    qx_stdout_failed();
                    rc = STOP_OUTPUT;
                }
                qx_report(cmd->name, path, why);
                s.status = 1;
                if (fd >= 0)
                    close(fd);
                if (s.follow == 'F')
                    follow[following++] = {path, -1, false};
                continue;
            }
            if (i > 0 && (fputs("\n", stdout), qx_stdout_failed()))
                rc = STOP_OUTPUT;
            else
                rc = run_input(cmd, &s, fd, path);
            if (rc == GO_ON)
                keep_for_follow(&s, follow, &following, path, fd);
            else
                close(fd);
        }
    }
    // The last lines must have reached the output before following begins: a full disk or
    // a closed output ends tail now, not when an input grows.
    if (rc == GO_ON && following > 0 && (fflush(stdout) != 0 || qx_stdout_failed())) {
        qx_stdout_failed();
        rc = STOP_OUTPUT;
    }
    if (rc == GO_ON && following > 0) {
        int status = cmd->follow(&s, follow, following);
        if (status > s.status)
            s.status = status;
        rc = qx_stdout_failed() ? STOP_OUTPUT : GO_ON;
    }
    free(follow);
    qx_lr_close(&s.in);
    qx_linecut_free(&s.cut);
    return rc == STOP_MEMORY ? 2 : s.status;
}

void qx_head_cut(size_t textlen, int64_t k, size_t *from, size_t *count)
{
    uint64_t mag = qx_count_abs(k);
    *from = 0;
    *count = textlen;
    if (k > 0 && mag < textlen)
        *count = static_cast<size_t>(mag);
    else if (k < 0 && mag < textlen)
        *count = textlen - static_cast<size_t>(mag);
}

void qx_tail_cut(size_t textlen, int64_t k, size_t *from, size_t *count)
{
    uint64_t mag = qx_count_abs(k);
    *from = 0;
    if (k > 0 && mag < textlen)
        *from = textlen - static_cast<size_t>(mag);
    else if (k < 0 && mag < textlen)
        *from = static_cast<size_t>(mag);
    *count = textlen - *from;
}

void qx_headtail_header(const char *name, bool after_blank)
{
    fputs_unlocked(after_blank ? "\n==> " : "==> ", stdout);
    qx_put_name(stdout, name);
    fputs_unlocked(" <==\n", stdout);
}

int qx_headtail_emit(const char *data, size_t len)
{
    fwrite_unlocked(data, 1, len, stdout);
    return qx_stdout_failed() ? -3 : 0;
}

int qx_headtail_aim(qx_headtail_settings *s, int fd)
{
    qx_lr_aim(&s->in, fd);
    if (s->bytes != 0) {
        if (qx_linecut_start(&s->cut, fd, s->bytes, s->tail_cut, s->eol) < 0)
            return -2;
        s->in.source = qx_linecut_read;
        s->in.source_ctx = &s->cut;
    }
    return 0;
}

int qx_headtail_take(qx_linereader *r, uint64_t n, bool print, bool bytes, char eol)
{
    while (n > 0) {
        const char *data;
        size_t len;
        int got = qx_lr_fill(r, &data, &len);
        if (got <= 0) {
            errno = r->err;
            return got;
        }
        size_t use = len < n ? len : static_cast<size_t>(n);
        uint64_t seen = use;
        if (!bytes) {
            seen = 0;
            const char *stop = qx_find_nth_byte(data, len, eol, n, &seen);
            use = stop ? static_cast<size_t>(stop - data) : len;
            if (stop)
                seen = n;
        }
        qx_lr_consume(r, use);
        if (print && qx_headtail_emit(data, use) != 0)
            return -3;
        n -= seen;
    }
    return 1;
}

int qx_headtail_lines(qx_linereader *r, uint64_t n, bool print, char eol)
{
    return qx_headtail_take(r, n, print, false, eol);
}

int qx_headtail_rest(qx_linereader *r)
{
    for (;;) {
        const char *data;
        size_t len;
        int got = qx_lr_fill(r, &data, &len);
        if (got <= 0) {
            if (got == -1)
                errno = r->err;
            return got;
        }
        qx_lr_consume(r, len);
        if (qx_headtail_emit(data, len) != 0)
            return -3;
    }
}

int qx_linewindow_read(qx_linewindow *w, const qx_linereader *src)
{
    const size_t want = w->read_size ? w->read_size : READ_SIZE;
    if (w->start > 0 && (w->start >= w->cap / 2 || w->cap - w->end < want)) {
        memmove(w->buf, w->buf + w->start, w->end - w->start);
        w->end -= w->start;
        w->start = 0;
    }
    if (w->cap - w->end < want) {
        size_t cap = w->cap ? w->cap * 2 : 2 * want;
        while (cap - w->end < want)
            cap *= 2;
        char *bigger = qx_io_buffer(cap);
        if (!bigger)
            return -2;
        if (w->buf)
            memcpy(bigger, w->buf, w->end);
        free(w->buf);
        w->buf = bigger;
        w->cap = cap;
    }
    long n = qx_lr_read(src, w->buf + w->end, w->cap - w->end);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    w->lines += qx_count_byte(w->buf + w->end, static_cast<size_t>(n), w->eol);
    w->end += static_cast<size_t>(n);
    return 1;
}

uint64_t qx_linewindow_count(const qx_linewindow *w)
{
    bool partial = w->end > w->start && w->buf[w->end - 1] != w->eol;
    return w->lines + partial;
}

void qx_linewindow_take(qx_linewindow *w, uint64_t n, const char **data, size_t *len)
{
    *data = w->buf + w->start;
    *len = 0;
    if (n == 0)
        return;
    const char *stop = qx_find_nth_byte(*data, w->end - w->start, w->eol, n, nullptr);
    *len = static_cast<size_t>(stop - *data);
    w->start += *len;
    w->lines -= n;
}

void qx_linewindow_keep_last(qx_linewindow *w, uint64_t n)
{
    uint64_t held = qx_linewindow_count(w);
    if (held <= n)
        return;
    const char *data;
    size_t len;
    // Scan whichever side is shorter: the lines dropped from the front, or those kept.
    if (held - n < n) {
        qx_linewindow_take(w, held - n, &data, &len);
        return;
    }
    bool partial = w->buf[w->end - 1] != w->eol;
    uint64_t boundary = partial ? n : n + 1; // the newline before the first kept line, from the end
    const char *nl = qx_rfind_nth_byte(w->buf + w->start, w->end - w->start, w->eol, boundary, nullptr);
    w->start = static_cast<size_t>(nl + 1 - w->buf);
    w->lines = partial ? n - 1 : n;
}

void qx_linewindow_free(qx_linewindow *w)
{
    free(w->buf);
    *w = qx_linewindow{};
}
