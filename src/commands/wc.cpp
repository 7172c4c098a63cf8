// wc: newline, word and byte counts and the longest line of each input, in aligned columns.
#include "util/util.hpp"
#include "lib/bytescan.hpp"
#include "lib/linereader.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "lib/textcount.hpp"
#include "lib/vector.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][67] = {
    "Usage: wc [OPTION]... [FILE]\n",
    "Print newline, word, and byte counts for each FILE,\n",
    "and a total line if more than one FILE is specified.\n",
    "With no FILE, or when FILE is -, read standard input.\n",
    "\n",
    "    -c    --bytes            print the byte counts\n",
    "    -l    --lines            print the newline counts\n",
    "    -L    --max-line-length  print the length of the longest line\n",
    "    -w    --words            print the word counts\n",
};

// In GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--bytes", 'c'}, {"--chars", 'm'}, {"--lines", 'l'}, {"--words", 'w'}, {"--max-line-length", 'L'}, {},
};

// Display bits, and the column order lines, words, characters, bytes, longest.
enum : unsigned { SHOW_BYTES = 1, SHOW_WORDS = 2, SHOW_LINES = 4, SHOW_LONGEST = 8, SHOW_CHARS = 16 };

struct input_counts {
    uint64_t bytes;
    uint64_t words;
    uint64_t lines;
    uint64_t longest;
    int32_t valid; // 1 counted; 0 not (no row); -1 POSIX mode: a read failed, the counts so far shown
    int32_t error; // errno of the failed open or read
    const char *name;
    uint64_t chars; // -m
};
static_assert(sizeof(input_counts) == 56);

constexpr size_t READ_SIZE = 128 * 1024;

void qx_wc_stat(const char *name, input_counts *rec, unsigned mode, bool utf8, char *buf);
bool utf8_locale();
int qx_wc_numwidth(uint64_t value);
void show(const vector *records, unsigned mode, const input_counts *total, int posix_width);
int posix_width(int argc, char **argv, unsigned mode);

// Releases the record vector and the read buffer on every way out.
struct run_storage {
    vector *records = vector_new(sizeof(input_counts), 16);
    char *buf = qx_io_buffer(READ_SIZE);
    ~run_storage()
    {
        vector_release(records);
        free(buf);
    }
};

} // namespace

int qx_wc(int argc, char **argv)
{
    run_storage store;
    vector *records = store.records;
    char *buf = store.buf;
    if (!records || !buf) {
        qx_warn("wc", 0, "out of memory");
        return 1;
    }
    unsigned mode = SHOW_BYTES | SHOW_WORDS | SHOW_LINES;
    bool chosen = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int opt; (opt = e_getoption(&st)) != E_OPT_END;) {
        unsigned bit = 0;
        switch (opt) {
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        case 'c': bit = SHOW_BYTES; break;
        case 'w': bit = SHOW_WORDS; break;
        case 'l': bit = SHOW_LINES; break;
        case 'L': bit = SHOW_LONGEST; break;
        case 'm': bit = SHOW_CHARS; break;
        default:
            return qx_unknown_switch(nullptr, opt, qx_switch_msg::bare_stdout, &st);
        }
        if (!chosen)
            mode = 0;
        chosen = true;
        mode |= bit;
    }
    bool utf8 = (mode & SHOW_CHARS) && utf8_locale();
    input_counts total{0, 0, 0, 0, 1, 0, "total", 0};
    static char stdin_name[] = "";
    char *no_operand[] = {stdin_name, nullptr};
    if (argc == 0) {
        argc = 1;
        argv = no_operand;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        input_counts rec;
        qx_wc_stat(argv[i], &rec, mode, utf8, buf);
        if (vector_pushback(records, &rec) != 0) {
            qx_warn("wc", 0, "out of memory");
            return 1;
        }
        if (rec.valid != 1)
            status = 1;
        total.bytes += rec.bytes;
        total.words += rec.words;
        total.lines += rec.lines;
        total.chars += rec.chars;
        if (rec.longest > total.longest)
            total.longest = rec.longest;
    }
    if (argc > 1 && vector_pushback(records, &total) != 0) {
        qx_warn("wc", 0, "out of memory");
        return 1;
    }
    show(records, mode, &total, qx_posix_mode ? posix_width(argc, argv, mode) : 0);
    return status;
}

namespace {

// Whether characters are UTF-8 for the user (LC_ALL, LC_CTYPE, LANG). Only -m asks; the
// C locale is restored, so nothing else depends on it.
bool utf8_locale()
{
    if (!setlocale(LC_CTYPE, ""))
        return false;
    // nl_langinfo describes the locale in force, so the comparison has to happen before "C" is set
    // again.
    bool utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
    return utf8;
}

// For a count of bytes alone: a regular file's size says how many lie past the offset. Seeks
// to a page before that size and gives the bytes skipped; the reading that follows counts the
// rest to the real end, so a file whose stated size is short or rounded (0 or a page in /proc
// and /sys) still counts what it holds.
uint64_t skip_by_size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // The sizes of /sys are rounded up to a page: the last page is always read.
    constexpr off_t read_anyway = 4096;
    off_t at = lseek(fd, 0, SEEK_CUR);
    off_t to = st.st_size - read_anyway;
    if (at < 0 || to <= at || lseek(fd, to, SEEK_SET) != to)
        return 0;
    return static_cast<uint64_t>(to - at);
}

// POSIX mode counts words and line widths as GNU's wc does in the C locale: a word is a run of
// printable bytes that white space ends (other bytes neither begin nor end one); a tab moves
// the width to the next multiple of 8, other unprintable bytes take none, and '\r' and '\f'
// end a line for -L as '\n' does.
struct gnu_count {
    bool in_word;
    uint64_t pos; // width of the line so far
};

void gnu_count_feed(gnu_count *g, qx_textcount *tc, const char *buf, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(buf[i]);
        if (isspace(c)) {
            g->in_word = false;
            if (c == '\n' || c == '\r' || c == '\f') {
                tc->lines += c == '\n';
                if (g->pos > tc->longest)
                    tc->longest = g->pos;
                g->pos = 0;
            } else if (c == '\t') {
                g->pos += 8 - g->pos % 8;
            } else if (c == ' ') {
                ++g->pos;
            }
        } else if (isprint(c)) {
            tc->words += !g->in_word;
            g->in_word = true;
            ++g->pos;
        }
    }
    tc->bytes += n;
}

void gnu_count_end(gnu_count *g, qx_textcount *tc)
{
    if (g->pos > tc->longest)
        tc->longest = g->pos;
}

// Counts one input; "" and "-" are standard input. A failed open or read leaves the
// record invalid with zero counts and the error number kept. Characters are UTF-8
// characters when `utf8` is set, else bytes.
void qx_wc_stat(const char *name, input_counts *rec, unsigned mode, bool utf8, char *buf)
{
    *rec = input_counts{0, 0, 0, 0, 0, 0, name, 0};
    bool is_stdin = name[0] == '\0' || strcmp(name, "-") == 0;
    int fd = is_stdin ? 0 : open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        rec->error = errno;
        return;
    }
    // Newlines alone are much cheaper to count than words.
    bool lines_only = (mode & (SHOW_WORDS | SHOW_LONGEST)) == 0;
    bool bytes_only = lines_only && !(mode & SHOW_LINES) && !utf8;
    bool want_longest = (mode & SHOW_LONGEST) != 0;
    bool gnu = qx_posix_mode && !lines_only;
    gnu_count g{};
    qx_textcount tc{};
    qx_utf8count uc{};
    if (bytes_only)
        tc.bytes = skip_by_size(fd);
    long n;
    while ((n = qx_read_some(fd, buf, READ_SIZE)) > 0) {
        if (utf8)
            qx_utf8count_feed(&uc, buf, static_cast<size_t>(n));
        if (bytes_only) {
            tc.bytes += static_cast<uint64_t>(n);
        } else if (gnu) {
            gnu_count_feed(&g, &tc, buf, static_cast<size_t>(n));
        } else if (lines_only) {
            tc.bytes += static_cast<uint64_t>(n);
            tc.lines += qx_count_byte(buf, static_cast<size_t>(n), '\n');
        } else {
            qx_textcount_feed(&tc, buf, static_cast<size_t>(n), want_longest);
        }
    }
    int err = n < 0 ? errno : 0;
    if (!is_stdin)
        close(fd);
    // POSIX mode, as GNU: after a read error the counts so far still get their row.
    if (err && !qx_posix_mode) {
        rec->error = err;
        return;
    }
    if (gnu)
        gnu_count_end(&g, &tc);
    else
        qx_textcount_end(&tc);
    *rec = input_counts{tc.bytes, tc.words, tc.lines, tc.longest, err ? 0 : 1, err, name, utf8 ? uc.chars : tc.bytes};
    if (err)
        rec->valid = -1;
}

// Decimal digits of the value, at least one: 0 gives 1, 9 gives 1, 1234 gives 4.
int qx_wc_numwidth(uint64_t value)
{
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// POSIX mode's one width for every column, as GNU's: the digits of the sizes of the inputs
// that are regular files, at least 7 when one is not (a pipe, a directory); 1 for one count
// of one input. Inputs that cannot be examined do not count.
int posix_width(int argc, char **argv, unsigned mode)
{
    if (argc == 1 && __builtin_popcount(mode) == 1)
        return 1;
    uint64_t regular = 0;
    int minimum = 1;
    for (int i = 0; i < argc; ++i) {
        struct stat st;
        bool is_stdin = argv[i][0] == '\0' || strcmp(argv[i], "-") == 0;
        if ((is_stdin ? fstat(0, &st) : stat(argv[i], &st)) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            regular += static_cast<uint64_t>(st.st_size);
        else
            minimum = 7;
    }
    int width = qx_wc_numwidth(regular);
    return width < minimum ? minimum : width;
}

// `posix_width`: POSIX mode's width of every column (0 in the default, where each column is
// as wide as its total); standard input without an operand then has no name after its counts.
void show(const vector *records, unsigned mode, const input_counts *total, int posix_width)
{
    struct column {
        unsigned bit;
        uint64_t input_counts::*field;
    };
    static constexpr column columns[] = {
        {SHOW_LINES, &input_counts::lines},
        {SHOW_WORDS, &input_counts::words},
        {SHOW_CHARS, &input_counts::chars},
        {SHOW_BYTES, &input_counts::bytes},
        {SHOW_LONGEST, &input_counts::longest},
    };
    constexpr int ncols = sizeof columns / sizeof *columns;
    int width[ncols];
    for (int c = 0; c < ncols; ++c)
        width[c] = posix_width ? posix_width : qx_wc_numwidth(total->*columns[c].field);
    for (size_t i = 0; i < records->count; ++i) {
        const input_counts *rec = vector_at_as<input_counts>(records, i);
        if (rec->valid <= 0) {
            bool flushed = fflush(stdout) == 0; // the rows before come first
            if (!flushed)
                qx_stdout_failed();
            qx_report("wc", rec->name, strerror(rec->error));
            if (!flushed)
                return;
            if (rec->valid == 0)
                continue;
        }
        const char *sep = "";
        for (int c = 0; c < ncols; ++c) {
            if (!(mode & columns[c].bit))
                continue;
            printf("%s%*llu", sep, width[c], static_cast<unsigned long long>(rec->*columns[c].field));
            sep = " ";
        }
        if (posix_width && !rec->name[0]) {
            fputc('\n', stdout);
        } else {
            fputc_unlocked(' ', stdout);
            qx_put_name(stdout, rec->name);
            fputc_unlocked('\n', stdout);
        }
        if (qx_stdout_failed())
            return; // reported at the end; the other rows would fail alike
    }
}

} // namespace
