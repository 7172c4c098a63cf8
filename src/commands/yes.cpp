// yes: print a line again and again until output fails.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char usage_lines[][63] = {
    "Usage: yes [STRING]...\n",
    "  or:  yes OPTION\n",
    "Repeatedly output a line with all specified STRING(s), or \"y\"\n",
};

// Output goes out in blocks of whole lines of about this size, not one line per call;
// blocks of a pipe page or two keep the reader on the other end busiest.
constexpr size_t block_target = 8 * 1024;

// The operands joined by single blanks, with the newline: a new heap text.
char *build_line(int argc, char **argv, size_t *len)
{
    size_t total = 0;
    for (int i = 0; i < argc; ++i)
        total += strlen(argv[i]) + 1;
    char *line = static_cast<char *>(malloc(total + 1));
    if (!line)
        return nullptr;
    char *p = line;
    for (int i = 0; i < argc; ++i) {
        size_t n = strlen(argv[i]);
        memcpy(p, argv[i], n);
        p += n;
        *p++ = i + 1 < argc ? ' ' : '\n';
    }
    *p = '\0';
    *len = total;
    return line;
}

} // namespace

int qx_yes(int argc, char **argv)
{
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    // No long options of its own: --help and --version still go by a prefix.
    e_setlongoption(&st, e_standard_options);
    int code = e_getoption(&st);
    if (code == E_OPT_HELP)
        return qx_print_lines(usage_lines);
    if (code != E_OPT_END) {
        return qx_unknown_switch("yes", code, qx_switch_msg::named, &st);
    }

    static char default_line[] = "y\n";
    size_t len = 2;
    char *line = argc > 0 ? build_line(argc, argv, &len) : default_line;
    size_t copies = len < block_target ? block_target / len : 1;
    char *block = line ? static_cast<char *>(malloc(copies * len)) : nullptr;
    if (!block) {
        qx_warn("yes", 0, "out of memory");
        if (line != default_line)
            free(line);
        return 1;
    }
    for (size_t i = 0; i < copies; ++i)
        memcpy(block + i * len, line, len);
    // Only a failed write (closed pipe, full disk) ends the loop.
    size_t block_len = copies * len;
    while (qx_full_write(1, block, block_len) == block_len) {
    }
    qx_report_errno("yes", "write error");
    free(block);
    if (line != default_line)
        free(line);
    return 1;
}
