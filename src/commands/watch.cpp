// watch: run a command again and again, clearing the screen and showing a title line.
#include "host/host.hpp"
#include "lib/exec_spawn_frontends.hpp"
#include "lib/interval.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"
#include "util/winsize.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr char usage_lines[][81] = {
    "Usage: watch [OPTION]... COMMAND [ARG]...\n",
    "\n",
    "    -e, --errexit           exit if command has non-zero exit\n",
    "    -n, --interval SECS     seconds to wait between updates (fractions allowed)\n",
    "    -t, --no-title          turn off header\n",
    "    -x, --exec              pass command to exec instead of \"sh -c\"\n",
};

// procps watch's long options for these letters, in its order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--interval", 'n'},
    {"--errexit", 'e'},
    {"--exec", 'x'},
    {"--no-title", 't'},
    {},
};

constexpr uint32_t default_interval_ms = 2000;
constexpr size_t host_name_size = 64;

struct title_line {
    char prefix[48];      // "Every 2.5s: "
    char host[host_name_size];
    long long field;      // width of the command field; may come out negative
};

char *join_operands(int argc, char **argv);
bool build_title(title_line *t, uint32_t ms);
int print_title(const title_line *t, const char *command);

} // namespace

int qx_watch(int argc, char **argv)
{
    bool errexit = false, no_title = false, direct = false;
    uint32_t interval = default_interval_ms;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 0);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        case 'e': errexit = true; break;
        case 't': no_title = true; break;
        case 'x': direct = true; break;
        case 'n':
            if (!qx_parse_interval(e_opt_getstr(&st), &interval)) {
                qx_warn("watch", 0, "missing or invalid operand of -%c", 'n');
                return 2;
            }
            break;
        default: return qx_unknown_switch("watch", c, qx_switch_msg::named, &st) ? 1 : 0; // --version: 0
        }
    }
    if (argc == 0) {
        qx_warn("watch", 0, "missing operand");
        return 3;
    }
    char *command = join_operands(argc, argv);
    if (!command)
        return 2;
    char *sh_words[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), command, nullptr};
    char **words = direct ? argv : sh_words;

    title_line title;
    if (!build_title(&title, interval)) {
        qx_warn("watch", 0, "%s", strerror(errno));
        free(command);
        return 3;
    }
    for (;;) {
        errno = 0;
        if (qx_full_write(1, "\033c", 2) != 2 || (!no_title && print_title(&title, command) < 0) ||
            fflush(stdout) != 0) {
            qx_report("watch", "write error", strerror(errno ? errno : EIO));
            free(command);
            return 1;
        }
        int status = static_cast<int>(static_cast<uint32_t>(e_spawnvp(1, words[0], words)));
        if (errexit && status != 0) {
            printf("\ncommand exit with %i\n", status);
            free(command);
            return 8;
        }
        TickSleep(interval);
    }
}

namespace {

// The operands joined by single blanks; null (reported) when memory is exhausted.
char *join_operands(int argc, char **argv)
{
    // Elements are single bytes, so each one-byte push below adds one character and the push of ""
    // adds the terminating zero.
    vector *text = vector_new(1, 128);
    bool ok = text != nullptr;
    for (int i = 0; ok && i < argc; ++i) {
        if (i > 0)
            ok = vector_pushback(text, " ") == 0;
        ok = ok && vector_pushmulti(text, argv[i], strlen(argv[i])) == 0;
    }
    ok = ok && vector_pushback(text, "") == 0;
    if (!ok) {
        qx_warn("watch", 0, "%s", strerror(ENOMEM));
        vector_release(text);
        return nullptr;
    }
    // The caller gets a plain heap string it can free() without knowing about the vector.
    char *copy = strdup(static_cast<const char *>(text->data));
    vector_release(text);
    return copy;
}

// Prefix ("Every 1.25s: ", trailing zeros of the fraction dropped), host name and the
// width left for the command: the whole line is one column narrower than the terminal.
bool build_title(title_line *t, uint32_t ms)
{
    int n = snprintf(t->prefix, sizeof t->prefix, "Every %u.%03u", ms / 1000, ms % 1000);
    if (n < 0)
        return false;
    while (n > 0 && t->prefix[n - 1] == '0' && t->prefix[n - 2] != '.')
        t->prefix[--n] = 0;
    memcpy(t->prefix + n, "s: ", 4);
    if (gethostname(t->host, sizeof t->host) != 0 || !memchr(t->host, 0, sizeof t->host))
        memcpy(t->host, "???", 4);
    int cols = 80;
    qorvex_getwinsize(&cols, nullptr);
    t->field = static_cast<long long>(cols) - static_cast<long long>(strlen(t->prefix)) - 1 -
               static_cast<long long>(strlen(t->host)) - 24;
    return true;
}

int print_title(const title_line *t, const char *command)
{
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // A host name too long for any command text leaves the field empty rather than
    // letting a negative width break the line.
    long long w = t->field < 0 ? 0 : t->field;
    size_t len = strlen(command);
    int width = static_cast<int>(w), precision = width;
    const char *more = "";
    if (len > static_cast<unsigned long long>(w)) {
        if (w >= 3) {
            width = precision = static_cast<int>(w - 3);
            more = "...";
        }
    }
    return printf("%s%-*.*s%s  %s: %*u.%02u.%02u %02u:%02u:%02u\n", t->prefix, width, precision, command, more,
                  t->host, 5, static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                  static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                  static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

} // namespace
