// head: the first lines of each input.
#include "commands/headtail/headtail.hpp"
#include "lib/bytescan.hpp"

#include <cerrno>
#include <cstdio>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: head [OPTION]... [FILE]...\n",
    "Print the first 10 lines of each FILE to standard output.\n",
    "\n",
    "    -c    print the first K bytes of each file; with the leading '-', print all but the last K bytes of each file\n",
    "    -n    print the first K lines instead of the first 10; with the leading '-', print all but the last K lines of each file\n",
    "    -q    never print headers giving file names\n",
    "    -v    always print headers giving file names\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
// Not --bytes: -c cuts each line, where GNU's counts the bytes of the whole input.
constexpr e_longoption long_options[] = {
    {"--lines", 'n'}, {"--quiet", 'q'}, {"--silent", 'q'}, {"--verbose", 'v'}, {"--zero-terminated", 'z'}, {},
};

// POSIX mode's: --bytes too, as -c counts the input's bytes there. Sized, so the pages,
// which list the default's rows, leave it to the POSIX mode's table.
constexpr e_longoption posix_long_options[7] = {
    {"--bytes", 'c'},   {"--lines", 'n'},           {"--quiet", 'q'}, {"--silent", 'q'},
    {"--verbose", 'v'}, {"--zero-terminated", 'z'}, {},
};

int qx_head_head(qx_headtail_settings *s, int fd, const char *name);

constexpr qx_headtail_cmd head_cmd = {"head", usage_lines, sizeof usage_lines / sizeof *usage_lines, qx_head_head,
                                       false, nullptr, long_options, posix_long_options};

// All but the last m lines (or bytes): a line goes out once m further lines have begun after it.
int allbut(const qx_linereader *r, uint64_t m, bool bytes, char eol)
{
    qx_linewindow w{};
    w.eol = eol;
    int rc;
    while ((rc = qx_linewindow_read(&w, r)) > 0) {
        uint64_t held = bytes ? w.end - w.start : qx_linewindow_count(&w);
        if (held > m) {
            const char *data = w.buf + w.start;
            size_t len = static_cast<size_t>(held - m);
            if (bytes)
                w.start += len;
            else
                qx_linewindow_take(&w, held - m, &data, &len);
            if (qx_headtail_emit(data, len) != 0) {
                rc = -3;
                break;
            }
        }
    }
    int err = errno;
    qx_linewindow_free(&w);
    errno = err;
    return rc;
}

int qx_head_head(qx_headtail_settings *s, int /*fd*/, const char * /*name*/)
{
    if (s->lines >= 0) {
        int rc = qx_headtail_take(&s->in, static_cast<uint64_t>(s->lines), true, s->posix_bytes, s->eol);
        return rc > 0 ? 0 : rc;
    }
    return allbut(&s->in, qx_count_abs(s->lines), s->posix_bytes, s->eol);
}

} // namespace

int qx_head(int argc, char **argv)
{
    return qx_headtail_main(argc, argv, &head_cmd);
}
