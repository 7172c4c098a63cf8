// mktemp: create a uniquely named temporary file or directory and print its name.
#include "lib/io.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][133] = {
    "Usage: mktemp [OPTION]... [TEMPLATE]\n",
    "Create a temporary file or directory.\n",
    "\n",
    "    -d    create a directory, not a file\n",
    "    -q    suppress diagnostics about file/dir-creation failure\n",
    "    -u    do not create anything; merely print a name (unsafe)\n",
    "    --suffix    SUFF -- append SUFF to TEMPLATE. SUFF must not contain slash. This option is implied if TEMPLATE does not end in X.\n",
    "    --tmpdir    PATH -- interpret TEMPLATE relative to DIR\n",
};

// GNU's long options, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--directory", 'd'}, {"--quiet", 'q'}, {"--dry-run", 'u'}, {"--suffix", 1001}, {"--tmpdir", 1000}, {},
};

constexpr const char default_template[] = "tmp.XXXXXXXXXX";
constexpr char name_chars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t min_random = 3;
constexpr int create_attempts = 100; // a name already taken is drawn again, up to this often

struct settings {
    bool directory = false, quiet = false, dry_run = false, tmpdir_given = false;
    bool one_component = false; // -t: TEMPLATE is a name inside the base directory
    bool relative_only = false; // -p: TEMPLATE must not be absolute
    const char *base = nullptr;
    const char *suffix = nullptr;
};

// The run of X's in a name that random characters replace.
struct random_run {
    char *start;
    size_t length;
};

const char *environment_base();
char *build_template(const settings &s, int argc, char **argv, int *status);
bool find_run(char *name, random_run *run);
bool random_chars(char *out, size_t count);
int create_unique(const settings &s, char *name, const random_run &run);

} // namespace

int qx_mktemp(int argc, char **argv)
{
    settings s;
    const char *environment = environment_base();
    s.base = environment ? environment : "/tmp";
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'd': s.directory = true; break;
        case 'q': s.quiet = true; break;
        case 'u': s.dry_run = true; break;
        case 't':
            s.one_component = true;
            s.tmpdir_given = true;
            break;
        case 'p': {
            // --tmpdir DIR; an empty DIR keeps the default base, as an unset variable would.
            const char *dir = e_opt_getstr(&st);
            if (!dir) {
                qx_warn("mktemp", 0, "option requires an argument -- 'p'");
                return 1;
            }
            s.tmpdir_given = s.relative_only = true;
            if (*dir)
                s.base = dir;
            break;
        }
        case 1000:
            s.tmpdir_given = true;
            if (const char *dir = e_opt_getstr(&st))
                s.base = dir;
            break;
        case 1001:
            s.suffix = e_opt_getstr(&st);
            if (!s.suffix)
                return 1;
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("mktemp", c, qx_switch_msg::bare_stderr, &st);
        }
    }
    // -t takes the environment's directory before the one of -p or --tmpdir.
    if (s.one_component && environment && *environment)
        s.base = environment;
    int status = 0;
    char *name = build_template(s, argc, argv, &status);
    if (!name)
        return status;
    random_run run;
    if (!find_run(name, &run) || !random_chars(run.start, run.length)) {
        if (!s.quiet)
            qx_warn("mktemp", 0, "failed to generate temporary name");
        free(name);
        return 2;
    }
    if (s.dry_run) {
        qx_say(stdout, nullptr, 0, "%s", name);
        free(name);
        return 0;
    }
    status = create_unique(s, name, run);
    free(name);
    return status;
}

namespace {

// The first of the variables that is set, even when empty; null when none is.
const char *environment_base()
{
    static constexpr const char *vars[] = {"TMP", "TEMP", "TMPDIR"};
    for (const char *var : vars)
        if (const char *value = getenv(var))
            return value;
    return nullptr;
}

// The template with its directory and suffix; null (and *status set) after a message.
char *build_template(const settings &s, int argc, char **argv, int *status)
{
    *status = 1;
    if (argc > 1) {
        qx_warn("mktemp", 0, "extra operand '%s'", argv[1]);
        return nullptr;
    }
    if (s.one_component && argc == 1 && strchr(argv[0], '/')) {
        qx_warn("mktemp", 0, "invalid template, '%s', contains directory separator", argv[0]);
        return nullptr;
    }
    if (s.relative_only && argc == 1 && argv[0][0] == '/') {
        qx_warn("mktemp", 0, "invalid template, '%s'; with --tmpdir, it may not be absolute", argv[0]);
        return nullptr;
    }
    char *name;
    if (argc == 0)
        name = qx_joinpath(s.base, default_template);
    else if (s.tmpdir_given)
        name = qx_joinpath(s.base, argv[0]);
    else
        name = strdup(argv[0]);
    if (!name) {
        qx_warn("mktemp", 0, "out of memory");
        return nullptr;
    }
    size_t len = strlen(name);
    if (len == 0) {
        qx_warn("mktemp", 0, "template too short");
        free(name);
        return nullptr;
    }
    if (s.suffix) {
        if (name[len - 1] != 'X') {
            qx_say(stdout, "mktemp", 0, "with --suffix, template '%s' must end in X", name);
            free(name);
            return nullptr;
        }
        char *longer = qx_strcata(name, s.suffix);
        free(name);
        if (!longer) {
            qx_warn("mktemp", ENOMEM, "could not allocate buffer");
            return nullptr;
        }
        name = longer;
    }
    *status = 0;
    return name;
}

// Characters of name_chars, uniformly, from the kernel's random source.
bool random_chars(char *out, size_t count)
{
    unsigned char pool[64];
    size_t have = 0, used = 0;
    constexpr unsigned limit = 256 - 256 % (sizeof name_chars - 1); // keeps the choice uniform
    while (count > 0) {
        if (used == have) {
            ssize_t n = getrandom(pool, sizeof pool, 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            have = static_cast<size_t>(n);
            used = 0;
        }
        unsigned char b = pool[used++];
        if (b >= limit)
            continue;
        *out++ = name_chars[b % (sizeof name_chars - 1)];
        count--;
    }
    return true;
}

// The run of X's just before the name's last X; that last X stays literal. False when the
// run is shorter than three.
bool find_run(char *name, random_run *run)
{
    char *last = strrchr(name, 'X');
    if (!last)
        return false;
    char *start = last;
    while (start > name && start[-1] == 'X')
        start--;
    *run = {start, static_cast<size_t>(last - start)};
    return run->length >= min_random;
}

// Made new, never through an existing name or a link planted there: files 0600, directories
// 0700. 0, or -1 with errno (EEXIST: the name is taken).
int make_new(const settings &s, const char *name)
{
    if (s.directory)
        return mkdir(name, 0700);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    return fd < 0 ? -1 : close(fd);
}

// A name already taken gets new random characters, up to create_attempts names in all. The
// name printed is the caller's only way to find what was made: when it cannot be written,
// what was made goes again.
int create_unique(const settings &s, char *name, const random_run &run)
{
    const char *kind = s.directory ? "dir" : "file";
    int made = make_new(s, name);
    for (int attempt = 1; made != 0 && errno == EEXIST && attempt < create_attempts; ++attempt) {
        if (!random_chars(run.start, run.length))
            break;
        made = make_new(s, name);
    }
    if (made != 0) {
        bool exists = errno == EEXIST;
        if (!s.quiet) {
            if (exists)
                qx_warn("mktemp", 0, "%s: %s exists", name, kind);
            else
                qx_warn("mktemp", 0, "%s: failed to create %s", name, kind);
        }
        return exists ? 2 : 1;
    }
    qx_say(stdout, nullptr, 0, "%s", name);
    fflush(stdout);
    if (qx_stdout_failed()) { // the front end reports the write error
        if (s.directory)
            rmdir(name);
        else
            unlink(name);
        return 1;
    }
    return 0;
}

} // namespace
