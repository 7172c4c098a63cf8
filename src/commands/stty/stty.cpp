// stty: show or change the settings and window size of a terminal.
#include "commands/stty/stty.hpp"
#include "util/util.hpp"
#include "util/version.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][75] = {
    "Usage: stty [-F DEVICE | --file=DEVICE] [SETTING]...\n",
    "  or:  stty [-F DEVICE | --file=DEVICE] [-a|--all]\n",
    "  or:  stty [-F DEVICE | --file=DEVICE] [-g|--save]\n",
    "Print or change terminal characteristics.\n",
    "\n",
    "    -a, --all          print all current settings in human-readable form\n",
    "    -g, --save         print all current settings in a stty-readable form\n",
    "    -F, --file=DEVICE  open and use the specified DEVICE instead of stdin\n",
    "    --help             display this help and exit\n",
    "    --version          output version information and exit\n",
};

enum class action { settings, list_short, list_full, list_saved };

// The terminal worked on: standard input ("-") or an opened device, closed on every path.
struct terminal {
    int fd = 0;
    const char *name = "-";
    ~terminal()
    {
        // Descriptor 0 is standard input, which belongs to the caller and stays open.
        if (fd > 0)
            close(fd);
    }
};

bool is(const char *word, const char *a, const char *b = nullptr)
{
    return strcmp(word, a) == 0 || (b && strcmp(word, b) == 0);
}

// GNU's long options, in GNU's order: whole or by an unambiguous prefix.
constexpr e_longoption long_options[] = {{"--all", 'a'}, {"--save", 'g'}, {"--file", 'F'}, {}};

// The code `word` stands for as a long option ("--sa" is --save); 0 for any other word.
int long_code(const char *word)
{
    return strncmp(word, "--", 2) == 0 && word[2] ? e_longoption_code(long_options, word) : 0;
}

// -a or --all (or a prefix of it) for 'a', -g or --save for 'g'; no value attached.
bool is_option(const char *word, char letter)
{
    return (word[0] == '-' && word[1] == letter && !word[2]) || (!strchr(word, '=') && long_code(word) == letter);
}

int open_device(terminal *term, int argc, char **argv, int *next);
int run_action(const terminal &term, action what, int count, char **words);
int change_settings(const terminal &term, termios *t, int count, char **words);
bool read_window_size(const terminal &term, winsize *ws);

} // namespace

int qx_stty(int argc, char **argv)
{
    terminal term;
    int i = 0;
    if (int status = open_device(&term, argc, argv, &i))
        return status;
    // "--" ends the options: every word after it is a setting ("stty -- -echo").
    if (i < argc && strcmp(argv[i], "--") == 0) {
        ++i;
        return run_action(term, i == argc ? action::list_short : action::settings, argc - i, argv + i);
    }
    action what = i == argc ? action::list_short : action::settings;
    for (int j = i; j < argc && j < i + 2; ++j) {
        if (long_code(argv[j]) == E_OPT_AMBIGUOUS) {
            qx_ambiguous_option("stty", argv[j], long_options);
            return 1;
        }
    }
    if (i < argc && is_option(argv[i], 'a')) {
        if (i + 1 < argc && is_option(argv[i + 1], 'g')) {
            qx_warn("stty", 0, "verbose and stty-readable output styles are mutually exlusive");
            return 1;
        }
        what = i + 1 == argc ? action::list_full : action::settings;
        ++i;
    } else if (i < argc && is_option(argv[i], 'g')) {
        what = i + 1 == argc ? action::list_saved : action::settings;
        ++i;
    }
    if (i < argc && (is(argv[i], "--help") || (!strchr(argv[i], '=') && long_code(argv[i]) == E_OPT_HELP)))
        return qx_print_lines(usage_lines);
    if (i < argc && !strchr(argv[i], '=') && long_code(argv[i]) == E_OPT_VERSION) {
        printf("stty v%s\n", qx_version);
        return 0;
    }
    return run_action(term, what, argc - i, argv + i);
}

namespace {

// -F DEVICE or --file=DEVICE as the first words; *next is the word after them.
int open_device(terminal *term, int argc, char **argv, int *next)
{
    if (argc == 0)
        return 0;
    const char *device = nullptr;
    if (is(argv[0], "-F")) {
        if (argc < 2) {
            qx_warn("stty", 0, "missing or invalid operand");
            return 2;
        }
        device = argv[1];
        *next = 2;
    } else if (strncmp(argv[0], "--file", 6) == 0 || long_code(argv[0]) == 'F') {
        // --file=DEVICE, or a prefix of it ("--fi=DEVICE"); "--fileX" is no such word.
        size_t name = strcspn(argv[0], "=");
        if (name > 6) {
            qx_warn("stty", 0, "unknown switch: %s", argv[0]);
            return 100;
        }
        if (argv[0][name] != '=') {
            qx_warn("stty", 0, "missing or invalid operand");
            return 2;
        }
        device = argv[0] + name + 1;
        *next = 1;
    } else {
        return 0;
    }
    // Non-blocking, so a serial line without carrier does not hold the open; never made
    // the controlling terminal.
    int fd = open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qx_warn("stty", errno, "cannot open '%s'", device);
        return 1;
    }
    term->fd = fd;
    term->name = device;
    return 0;
}

int run_action(const terminal &term, action what, int count, char **words)
{
    termios t;
    if (tcgetattr(term.fd, &t) != 0) {
        qx_warn("stty", errno, "failed to get attributes of '%s'", term.name);
        return 1;
    }
    switch (what) {
    case action::list_short: qx_stty_list_short(stdout, &t); return 0;
    case action::list_saved: qx_stty_list_saved(stdout, &t); return 0;
    case action::list_full: {
        winsize ws;
        if (!read_window_size(term, &ws))
            return 1;
        qx_stty_list_full(stdout, &t, &ws);
        return 0;
    }
    case action::settings: break;
    }
    // The record just read is the starting point, so fields that no setting touches go back as
    // they were.
    return change_settings(term, &t, count, words);
}

// All words are applied to the record before the terminal is touched, so one bad word changes
// nothing there. The size comes last: if that step fails, the new attributes are already in force.
int change_settings(const terminal &term, termios *t, int count, char **words)
{
    qx_stty_size size;
    const char *bad = nullptr;
    if (qx_stty_apply(t, count, words, &size, &bad) != 0) {
        qx_warn("stty", 0, "invalid argument '%s'", bad);
        return 1;
    }
    // TCSANOW applies the change at once, without waiting for pending output to drain.
    if (tcsetattr(term.fd, TCSANOW, t) != 0) {
        qx_warn("stty", errno, "failed to set attributes of '%s'", term.name);
        return 1;
    }
    if (!size.rows_given && !size.cols_given)
        return 0;
    // TIOCSWINSZ sets the whole structure, so the present size is read first. Asking only for 40
    // rows on a 24 by 80 terminal thus gives 40 by 80.
    winsize ws;
    if (!read_window_size(term, &ws))
        return 1;
    if (size.rows_given)
        ws.ws_row = size.rows;
    if (size.cols_given)
        ws.ws_col = size.cols;
    if (ioctl(term.fd, TIOCSWINSZ, &ws) != 0) {
        qx_warn("stty", errno, "failed to set window size of '%s'", term.name);
        return 1;
    }
    return 0;
}

// Reports its own failure, so callers just return 1.
bool read_window_size(const terminal &term, winsize *ws)
{
    if (ioctl(term.fd, TIOCGWINSZ, ws) == 0)
        return true;
    qx_warn("stty", errno, "failed to get window size of '%s'", term.name);
    return false;
}

} // namespace
