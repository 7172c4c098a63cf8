// mkdir: create directories, with -p also every missing ancestor.
#include "util/util.hpp"
#include "lib/modespec.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][67] = {
    "Usage: mkdir [OPTION]... DIRECTORY...\n",
    "Create the DIRECTORY(ies), if they are not already exist.\n",
    "\n",
    "    -p    no error if existing, make parent directories as needed\n",
    "    -v    print a message for each created directory\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--mode", 'm'},
    {"--parents", 'p'},
    {"--verbose", 'v'},
    {},
};

constexpr mode_t dir_mode = 0755;

// The mode of the directories the operands name: 0755 less the umask, or exactly the mode
// of -m (parents made by -p keep the default).
struct new_mode {
    bool given;
    mode_t mode;    // for a new directory that has no set-group-ID bit
    mode_t in_sgid; // for one that inherits the set-group-ID bit of its parent
};

bool parse_mode(const char *text, new_mode *m);
int make_one(const char *path, bool verbose, new_mode m);
int make_with_parents(const char *operand, bool verbose, new_mode m);

} // namespace

int qx_mkdir(int argc, char **argv)
{
    bool parents = false, verbose = false;
    new_mode m{false, dir_mode, dir_mode};
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'p': parents = true; break;
        case 'v': verbose = true; break;
        case 'm':
            if (!parse_mode(e_opt_getstr(&st), &m))
                return 1;
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("mkdir", c, qx_switch_msg::named, &st);
        }
    }
    if (argc == 0)
        return qx_usage_error(usage_lines);
    int status = 0;
    for (int i = 0; i < argc; i++) {
        if (parents) {
            if (make_with_parents(argv[i], verbose, m) != 0)
                status = 1;
        } else if (make_one(argv[i], verbose, m) != 0) {
            return 1; // later operands are not attempted
        }
    }
    return status;
}

namespace {

// -m MODE, as chmod reads it, applied to a=rwx.
bool parse_mode(const char *text, new_mode *m)
{
    if (!text) {
        qx_warn("mkdir", 0, "option requires an argument -- 'm'");
        return false;
    }
    qx_mode_change change;
    if (qx_mode_compile(text, &change) != qx_mode_error::none) {
        qx_warn("mkdir", 0, "invalid mode '%s'", text);
        return false;
    }
    // A new directory starts as a=rwx, with the set-group-ID bit where its parent has one;
    // that bit it keeps, as chmod leaves it, unless MODE names it.
    m->given = true;
    m->mode = static_cast<mode_t>(qx_mode_apply(change, S_IFDIR | 0777));
    m->in_sgid = static_cast<mode_t>(qx_mode_apply(change, S_IFDIR | 02777));
    return true;
}

// The set-ID bits mkdir leaves to the parent (set-group-ID) or drops (set-user-ID): where -m
// asks otherwise, the new directory is changed after it is made. A failure to change it is
// reported here (1); the directory stays.
int fix_special_bits(int dfd, const char *path, const char *shown, new_mode m)
{
    int fd = openat(dfd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    int r = fd >= 0 ? fstat(fd, &st) : -1;
    if (r == 0) {
        mode_t want = st.st_mode & S_ISGID ? m.in_sgid : m.mode;
        if ((st.st_mode & 07777) != want)
            r = fchmod(fd, want);
    }
    if (r != 0)
        qx_warn("mkdir", errno, "'%s': cannot set permissions", shown);
    if (fd >= 0)
        close(fd);
    return r == 0 ? 0 : 1;
}

// mkdirat with the mode asked for: an -m mode exactly, without the umask taking bits away
// (one thread: the umask is set aside only for this call, and nothing else runs meanwhile).
// 0 made, -1 with errno not made, 1 made but its mode could not be set (reported).
int make_dir(int dfd, const char *path, const char *shown, new_mode m)
{
    if (!m.given)
        return mkdirat(dfd, path, dir_mode);
    mode_t saved = umask(0);
    int r = mkdirat(dfd, path, m.mode);
    int e = errno;
    umask(saved);
    errno = e;
    if (r == 0 && ((m.mode & (S_ISUID | S_ISGID)) || m.in_sgid != (m.mode | S_ISGID)))
        return fix_special_bits(dfd, path, shown, m);
    return r;
}

// Nothing more is written once standard output has failed; the failure is kept right after
// the write that met it.
void report_created(const char *path)
{
    if (qx_stdout_failed())
        return;
    qx_say(stdout, nullptr, 0, "'%s': directory created", path);
    qx_stdout_failed();
}

int make_one(const char *path, bool verbose, new_mode m)
{
    int made = make_dir(AT_FDCWD, path, path, m);
    if (made < 0) {
        qx_warn("mkdir", errno, "'%s': cannot create directory", path);
        return 1;
    }
    if (verbose)
        report_created(path);
    return made;
}

// Where mkdir -p stands: each directory made or found is opened, and the next one is made
// relative to it, so a deep path is not looked up again from its start for every level.
// Where a directory cannot be opened the rest goes by whole prefixes.
struct parents_walk {
    bool verbose;
    new_mode mode; // of the operand's own directory
    int dfd;      // AT_FDCWD, a directory, or -1: by whole prefixes from here on
    char *failed; // the first prefix that could not be made, and why
    int failed_err;
    bool mode_failed; // made, but its mode could not be set
};

bool is_directory(int dfd, const char *name)
{
    struct stat st;
    return fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// mkdir of one prefix (`name` is its last component, or null to make it by the whole prefix).
// A failure other than an existing directory is kept (the first one), so that, should the
// operand not exist in the end, the reason can be told.
// `own`: the prefix is the operand's directory itself (only separators follow it).
void make_prefix(parents_walk *w, const char *prefix, const char *name, bool last, bool own)
{
    bool relative = w->dfd != -1 && name;
    int dfd = relative ? w->dfd : AT_FDCWD;
    const char *at = relative ? name : prefix;
    int made = make_dir(dfd, at, prefix, own ? w->mode : new_mode{false, dir_mode, dir_mode});
    if (made >= 0) {
        if (w->verbose)
            report_created(prefix);
        if (made > 0)
            w->mode_failed = true;
    } else {
        int e = errno;
        if (!w->failed && !(e == EEXIST && is_directory(dfd, at))) {
            w->failed = strdup(prefix);
            w->failed_err = e;
        }
    }
    if (!relative || last)
        return;
    int next = openat(dfd, at, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (w->dfd >= 0)
        close(w->dfd);
    w->dfd = next;
}

// Every prefix ending before a '/' in turn, then the whole path. Existing directories are no
// error; a directory of the operand that could not be made is reported once.
int make_with_parents(const char *operand, bool verbose, new_mode m)
{
    char *path = strdup(operand);
    if (!path) {
        qx_warn("mkdir", 0, "'%s': out of memory", operand);
        return 1;
    }
    parents_walk w{verbose, m, AT_FDCWD, nullptr, 0, false};
    char *name = path;
    if (*path == '/') {
        w.dfd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (*name == '/')
            name++;
    }
    for (char *cut = strchr(name, '/'); cut; cut = strchr(cut, '/')) {
        bool own = cut[strspn(cut, "/")] == 0; // "a/b/": b is the operand's own directory
        *cut = 0;
        make_prefix(&w, path, name, false, own);
        *cut = '/';
        while (*cut == '/')
            cut++;
        name = cut;
    }
    if (*name)
        make_prefix(&w, path, name, true, true);
    else
        make_prefix(&w, path, nullptr, true, true); // a trailing '/': the whole path once more, as it is
    if (w.dfd >= 0)
        close(w.dfd);
    int status = 0;
    if (!is_directory(AT_FDCWD, path)) {
        if (w.failed)
            qx_warn("mkdir", w.failed_err, "'%s': cannot create directory", w.failed);
        else
            qx_warn("mkdir", ENOMEM, "'%s': cannot create directory", operand);
        status = 1;
    }
    if (w.mode_failed)
        status = 1;
    free(w.failed);
    free(path);
    return status;
}

} // namespace
