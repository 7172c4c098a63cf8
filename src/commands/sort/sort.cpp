// sort: sorts, merges or checks lines; an external merge sort within a memory budget.
#include "commands/sort/sort.hpp"
#include "util/util.hpp"
#include "lib/linereader.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "commands/sort/order.hpp"
#include "lib/vector.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][67] = {
    "Usage: sort [OPTION]... [FILE]...\n",
    "Sort lines of text files.\n",
    "\n",
    "    -b    ignore leading blanks\n",
    "    -c    check for sorted input; do not sort\n",
    "    -C    like -c, but do not report first bad line\n",
    "    -f    fold lower case to upper case characters\n",
    "    -m    merge already sorted files; do not sort\n",
    "    -o    FILE -- write result to FILE instead of standard output\n",
    "    -r    reverse the result of comparisons\n",
    "    -S    SIZE -- use SIZE for main memory buffer\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr int opt_check = 1000, opt_sort = 1001, opt_parallel = 1002;
constexpr e_longoption long_options[] = {
    {"--ignore-leading-blanks", 'b'},
    {"--check", opt_check},
    {"--ignore-case", 'f'},
    {"--general-numeric-sort", 'g'},
    {"--key", 'k'},
    {"--merge", 'm'},
    {"--month-sort", 'M'},
    {"--numeric-sort", 'n'},
    {"--human-numeric-sort", 'h'},
    {"--version-sort", 'V'},
    {"--random-sort", 'R'},
    {"--sort", opt_sort},
    {"--output", 'o'},
    {"--reverse", 'r'},
    {"--stable", 's'},
    {"--buffer-size", 'S'},
    {"--field-separator", 't'},
    {"--temporary-directory", 'T'},
    {"--unique", 'u'},
    {"--zero-terminated", 'z'},
    {"--parallel", opt_parallel},
    {},
};
// Values of --check (none: diagnose-first) and --sort, as the letters they stand for.
constexpr e_longoption check_ways[] = {{"diagnose-first", 'c'}, {"quiet", 'C'}, {"silent", 'C'}, {}};
constexpr e_longoption sort_ways[] = {{"general-numeric", 'g'}, {"human-numeric", 'h'}, {"month", 'M'},
                                      {"numeric", 'n'},         {"random", 'R'},        {"version", 'V'},
                                      {}};

// Charged per line as text length plus 9 (see qx_sort_sort), not as bytes read. With 55-byte lines
// each costs 64, so 16384 lines use up the default, and the next one read causes a spill.
constexpr uint64_t DEFAULT_BUDGET = 1048576;
constexpr size_t INPUT_BUFFER = 128 * 1024;

// Ties the key storage to the scope of qx_sort, which has many early returns. It is declared ahead
// of the work, so it frees only after the last comparison and after qx_sort_cleanup. The pointer
// has to be set again whenever keys.specs may have changed.
struct free_guard {
    void *p;
    ~free_guard() { free(p); }
};

int qx_sort_check(sort_ctx *c, int argc, char **argv);
int order_inputs(sort_ctx *c, int argc, char **argv);
int mergemode(sort_ctx *c, int argc, char **argv);

int usage()
{
    return qx_print_lines(usage_lines);
}

// --parallel=N as GNU reads it (blanks, '+', decimal digits; N >= 1). One thread sorts here
// whatever N is. False when refused (reported).
bool parallel_ok(const char *text)
{
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    p += *p == '+';
    const char *digits = p;
    bool nonzero = false;
    for (; *p >= '0' && *p <= '9'; ++p)
        nonzero |= *p != '0';
    if (p == digits)
        qx_warn("sort", 0, "invalid --parallel argument '%s'", text);
    else if (*p)
        qx_warn("sort", 0, "invalid suffix in --parallel argument '%s'", text);
    else if (!nonzero)
        qx_warn("sort", 0, "number in parallel must be nonzero");
    else
        return true;
    return false;
}


} // namespace

int qx_sort(int argc, char **argv)
{
    sort_ctx c{};
    c.budget = DEFAULT_BUDGET;
    c.eol = '\n';
    int saw_c = 0;
    sort_keys keys{};
    keys.room = static_cast<size_t>(argc) + 1; // a key per argument, or the whole line
    free_guard keys_guard{};
    free_guard dirs_guard{};
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int opt; (opt = e_getoption(&st)) != E_OPT_END;) {
        if (opt == opt_check)
            opt = e_opt_getchoice(&st, check_ways, 'c');
        else if (opt == opt_sort)
            opt = e_opt_getchoice(&st, sort_ways, 0);
        switch (opt) {
        case E_OPT_HELP: return usage();
        case 'k':
        case 't': {
            const char *value = e_opt_getstr(&st);
            if (!value)
                return qx_usage_error(usage_lines);
            bool ok = opt == 'k' ? qx_sort_add_key(&keys, value) : qx_sort_set_tab(&keys, value);
            keys_guard.p = keys.specs;
            if (!ok)
                return 2;
            break;
        }
        case 'n': keys.global.numeric = keys.used = 1; break;
        case 'g': keys.global.general = keys.used = 1; break;
        case 'h': keys.global.human = keys.used = 1; break;
        case 'M': keys.global.month = keys.used = 1; break;
        case 'V': keys.global.version = keys.used = 1; break;
        case 'R': keys.global.random = keys.used = 1; break;
        case 'T': {
            const char *dir = e_opt_getstr(&st);
            if (!dir)
                return qx_usage_error(usage_lines);
            if (!c.tmpdirs && !(dirs_guard.p = c.tmpdirs = static_cast<const char **>(malloc(static_cast<size_t>(argc) * sizeof(char *))))) {
                qx_warn("sort", 0, "out of memory");
                return 2;
            }
            c.tmpdirs[c.ntmpdirs++] = dir;
            break;
        }
        case opt_parallel: {
            const char *n = e_opt_getstr(&st);
            if (!n)
                return qx_usage_error(usage_lines);
            if (!parallel_ok(n))
                return 2;
            break;
        }
        case 's': keys.stable = keys.used = 1; break;
        case 'u': c.unique = keys.used = 1; break;
        case 'z': c.eol = '\0'; keys.used = 1; break;
        case 'b': c.ignore_blanks = 1; break;
        case 'd':
        case 'i':
            if (!qx_posix_mode) // POSIX's letters, known in POSIX mode only
                return qx_unknown_switch("sort", opt, qx_switch_msg::named, &st);
            (opt == 'd' ? keys.global.dictionary : keys.global.printable) = 1;
            break;
        case 'c': c.check = saw_c = 1; break;
        case 'C': c.check = c.quiet = 1; break;
        case 'f': c.fold = 1; break;
        case 'm': c.merge = 1; break;
        case 'r': c.reverse = 1; break;
        case 'o':
            if (!(c.output = e_opt_getstr(&st)))
                return qx_usage_error(usage_lines);
            break;
        case 'S': {
            const char *value = e_opt_getstr(&st);
            if (!value || !qx_parse_size(value, &c.budget, 0))
                return qx_usage_error(usage_lines);
            break;
        }
        default:
            return qx_unknown_switch("sort", opt, qx_switch_msg::named, &st);
        }
    }
    if (saw_c && c.quiet) {
        qx_warn("sort", 0, "options '-cC' are incompatible");
        return 2;
    }
    c.order = qx_sort_order{c.ignore_blanks, c.fold, c.reverse};
    // POSIX mode compares as GNU's sort always does, with or without those letters.
    if ((keys.used || qx_posix_mode) && !qx_sort_use_keys(&c, &keys))
        return 2;
    // -S bounds all the memory a run takes, except where the cut between runs shows in the
    // output: lines that compare equal under -f or -b without keys come out latest first
    // within a run, so there a line costs its length + 9 bytes, as it always has.
    c.cut_by_lengths = !c.order.keyed && (c.fold || c.ignore_blanks);
    keys_guard.p = keys.specs;
    const char *tmp = getenv("TEMP");
    if (!tmp || !*tmp)
        tmp = getenv("TMP");
    c.tmpdir = tmp && *tmp ? tmp : "/tmp";
    if (qx_sort_reader_open(&c.in, 0, INPUT_BUFFER, c.eol) < 0) {
        qx_warn("sort", 0, "out of memory: could not create internal line buffer");
        return 2;
    }
    if (qx_sort_run_init(&c.lines) < 0) {
        qx_sort_reader_close(&c.in);
        qx_warn("sort", 0, "out of memory: could not create internal deque");
        return 2;
    }
    // -u without keys: equal lines are identical, and a run need hold only one of them.
    c.lines.distinct = c.unique && c.order.keyed && c.order.nkeys == 0;
    c.runs = vector_new(sizeof(sort_runentry), static_cast<size_t>(argc));
    int status;
    if (!c.runs) {
        qx_warn("sort", 0, "out of memory: could not create internal vector");
        status = 2;
    } else if (c.check) {
        status = qx_sort_check(&c, argc, argv);
    } else {
        qx_sort_catch_signals(&c);
        status = c.merge ? mergemode(&c, argc, argv) : order_inputs(&c, argc, argv);
    }
    qx_sort_cleanup(&c);
    return status;
}

namespace {

// --- Sorting ---

// Sorts the in-memory run and writes it to a new temporary run: 0, or 2 (reported).
int spill_run(sort_ctx *c)
{
    qx_sort_run_sort(&c->lines, &c->order);
    char name[256];
    int fd = qx_sort_tempname(c, name);
    if (fd == TEMP_NONAME)
        return 2;
    if (fd == TEMP_NOOPEN) {
        qx_report("sort", name, strerror(errno));
        qx_warn("sort", 0, "%s: could not create temporary file", name);
        return 2;
    }
    qx_sort_keep_end(c);
    sort_out o;
    bool ok = qx_sort_out_open(&o, fd, c->eol);
    if (ok) {
        qx_sort_dump(c, &o);
        ok = qx_sort_out_close(&o);
    } else {
        close(fd);
    }
    if (!ok) {
        qx_warn("sort", 0, "%s: I/O error", name);
        qx_warn("sort", 0, "%s: could not create temporary file", name);
        qx_sort_forget_last_run(c);
        return 2;
    }
    return 0;
}

// Reads one input into the in-memory run, spilling whenever the budget is used up.
// 0, or 2 (reported).
int qx_sort_sort(sort_ctx *c, int fd, const char *name)
{
    qx_sort_read_from(&c->in, fd);
    for (;;) {
        const char *text;
        size_t len;
        int rc = qx_sort_getln(&c->in, &text, &len);
        if (rc == 0)
            return 0;
        if (rc == -1) {
            qx_report_errno("sort", name);
            return 2;
        }
        // Every run holds at least one line, however small the budget.
        if (rc == 1 && c->used >= c->budget && qx_sort_run_count(&c->lines) > 0 && spill_run(c) != 0)
            return 2;
        // A long line gathered by the reader becomes the record as it lies.
        char *block = rc == 1 && len >= QX_SORT_ADOPT_MIN ? qx_sort_reader_take(&c->in, text) : nullptr;
        int added = block ? qx_sort_run_adopt(&c->lines, &c->order, block, len)
                    : rc == 1 ? qx_sort_run_add(&c->lines, &c->order, text, len)
                              : -1;
        if (added < 0) {
            qx_warn("sort", 0, "%s: out of memory", name);
            return 2;
        }
        if (added == 0)
            c->used = c->cut_by_lengths ? c->used + len + 9 : qx_sort_run_bytes(&c->lines);
    }
}

// --- Modes ---

// The sorted result of the inputs read: written only now, since -o may name one of them.
int write_result(sort_ctx *c)
{
    qx_sort_run_sort(&c->lines, &c->order);
    return c->runs->count == 0 ? qx_sort_result_dump(c) : qx_sort_merge_all(c, 0, qx_sort_run_count(&c->lines) > 0);
}

// POSIX mode, as GNU's sort: "-" is standard input; every operand is opened and read
// whatever its kind, and one that cannot be is reported and ends the command (status 2)
// before anything is written.
int posix_inputs(sort_ctx *c, int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        bool is_stdin = strcmp(argv[i], "-") == 0;
        int fd = is_stdin ? 0 : open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            qx_report_errno("sort", argv[i]);
            return 2;
        }
        int rc = qx_sort_sort(c, fd, argv[i]);
        if (!is_stdin)
            close(fd);
        if (rc != 0)
            return 2;
    }
    return write_result(c);
}

int order_inputs(sort_ctx *c, int argc, char **argv)
{
    int status = 0;
    // An input not read to its end (a failed spill, a read error) leaves -o FILE as it was:
    // FILE may be that input, and the result would lack lines. The runs go at cleanup.
    if (argc == 0 && (status = qx_sort_sort(c, 0, "-")) != 0 && c->output)
        return status;
    if (qx_posix_mode)
        return posix_inputs(c, argc, argv);
    for (int i = 0; i < argc; ++i) {
        const char *path = argv[i];
        struct stat sb;
        if (stat(path, &sb) != 0) {
            qx_report_errno("sort", path);
            status = 1;
            continue;
        }
        if (!S_ISREG(sb.st_mode)) {
            qx_warn("sort", 0, "%s: not a regular file", path);
            status = 1;
            continue;
        }
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            qx_warn("sort", 0, "%s: failed to open file", path);
            status = 1;
            // Writing the result would empty the very file that could not be read.
            struct stat out;
            if (c->output && stat(c->output, &out) == 0 && out.st_dev == sb.st_dev && out.st_ino == sb.st_ino)
                return status;
            continue;
        }
        int rc = qx_sort_sort(c, fd, path);
        close(fd);
        if (rc != 0) {
            status = 1;
            if (c->output)
                return status;
        }
    }
    // Nothing is written until every input has been read: -o may name one of them.
    int rc = write_result(c);
    return rc ? rc : status;
}

// Copies an input's lines into a new temporary run: 0; TEMP_NONAME or TEMP_NOOPEN (the
// latter with errno and `name`); 1 a read or write failure (reported).
int copy_to_temp(sort_ctx *c, int fd, const char *what, char name[256])
{
    int out = qx_sort_tempname(c, name);
    if (out < 0)
        return out;
    sort_out o;
    if (!qx_sort_out_open(&o, out, c->eol)) {
        close(out);
        qx_sort_forget_last_run(c);
        qx_warn("sort", 0, "%s: out of memory", what);
        return 1;
    }
    qx_sort_read_from(&c->in, fd);
    const char *text;
    size_t len;
    int rc;
    while ((rc = qx_sort_getln(&c->in, &text, &len)) == 1)
        qx_sort_out_line(&o, text, len);
    if (rc == -1)
        qx_report_errno("sort", what);
    else if (rc == -2)
        qx_warn("sort", 0, "%s: out of memory", what);
    // Closed even after a read error, because this also frees the buffer and the descriptor. A
    // failed write may show only here, when the last buffered lines are flushed.
    bool written = qx_sort_out_close(&o);
    if (!written)
        qx_warn("sort", 0, "%s: I/O error", name);
    if (rc != 0 || !written) {
        qx_sort_forget_last_run(c);
        return 1;
    }
    return 0;
}

int mergemode(sort_ctx *c, int argc, char **argv)
{
    int status = 0;
    char name[256];
    struct stat out_sb;
    bool out_exists = c->output && stat(c->output, &out_sb) == 0;
    for (int i = 0; i < argc; ++i) {
        // An input that is also the result is merged from a copy, since writing the result
        // empties it.
        struct stat sb;
        // POSIX mode: "-" is standard input, merged from a copy like the result's own file.
        if (qx_posix_mode && strcmp(argv[i], "-") == 0) {
            int rc = copy_to_temp(c, 0, "-", name);
            if (rc == TEMP_NOOPEN)
                qx_report("sort", name, strerror(errno));
            if (rc != 0)
                return 2;
            continue;
        }
        if (out_exists && stat(argv[i], &sb) == 0 && sb.st_dev == out_sb.st_dev && sb.st_ino == out_sb.st_ino) {
            int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
            int rc = fd < 0 ? 1 : copy_to_temp(c, fd, argv[i], name);
            if (fd < 0)
                qx_warn("sort", 0, "%s: no such file or directory", argv[i]);
            else
                close(fd);
            if (rc == TEMP_NOOPEN)
                qx_report("sort", name, strerror(errno));
            if (rc != 0)
                return 2;
            continue;
        }
        if (qx_sort_add_run(c, strdup(argv[i])) != 0) {
            qx_warn("sort", 0, "failed to store file name");
            status = 1;
        }
    }
    if (argc == 0) {
        int rc = copy_to_temp(c, 0, "-", name);
        if (rc == TEMP_NOOPEN)
            qx_warn("sort", 0, "-: failed to open temporary file");
        if (rc != 0) {
            qx_warn("sort", 0, "failed to redirect stdin");
            status = 1;
        }
    }
    int rc = c->runs->count == 0 ? qx_sort_result_dump(c) : qx_sort_merge_all(c, 0, false);
    return rc ? rc : status;
}

int qx_sort_check(sort_ctx *c, int argc, char **argv)
{
    if (argc > 1) {
        qx_warn("sort", 0, "extra operand not allowed with -c");
        return 2;
    }
    const char *name = argc ? argv[0] : "-";
    bool is_stdin = argc == 0 || (qx_posix_mode && strcmp(name, "-") == 0);
    int fd = is_stdin ? 0 : open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qx_report_errno("sort", name);
        return 2;
    }
    char *prev = nullptr;
    size_t prev_len = 0, prev_cap = 0;
    long long lineno = 0;
    int status = 0;
    qx_sort_read_from(&c->in, fd);
    for (;;) {
        const char *text;
        size_t len;
        int rc = qx_sort_getln(&c->in, &text, &len);
        if (rc != 1) {
            if (rc == -1)
                qx_report_errno("sort", name);
            else if (rc == -2)
                qx_warn("sort", 0, "%s: out of memory", name);
            status = rc == 0 ? 0 : 2;
            break;
        }
        ++lineno;
        // With -u equal neighbours are out of order too.
        int cmp = lineno > 1 ? qx_sort_compare(&c->order, text, len, prev, prev_len) : 1;
        if (cmp < 0 || (cmp == 0 && c->unique)) {
            if (!c->quiet) {
                qx_warn_with(text, len, "sort", "%s:%lli: disorder: ", name, lineno);
            }
            status = 1;
            break;
        }
        if (len > prev_cap) {
            char *bigger = static_cast<char *>(realloc(prev, len));
            if (!bigger) {
                qx_warn("sort", 0, "%s: out of memory", name);
                status = 2;
                break;
            }
            prev = bigger;
            prev_cap = len;
        }
        if (len)
            memcpy(prev, text, len);
        prev_len = len;
    }
    free(prev);
    if (!is_stdin)
        close(fd);
    return status;
}

} // namespace
