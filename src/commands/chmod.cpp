// chmod: change the permission bits of files, optionally of whole trees.
#include "util/util.hpp"
#include "util/walk.hpp"
#include "lib/modespec.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

namespace {

constexpr char usage_lines[][71] = {
    "Usage: chmod [OPTION]... MODE[,MODE]... FILE...\n",
    "Change permissions of a file. MODE can be an octal number (e.g 777)\n",
    "or a modification command '[ugoa]*[+-=][rwx]+'.\n",
    "\n",
    "  -c, --changes    like verbose but report only when a change is made\n",
    "  -f, --silent     suppress most error messages\n",
    "  -M, --showmode   display the resultant mode and mask to work with\n",
    "  -R, --recursive  change files and directories recursively\n",
    "  -v, --verbose    output a diagnostic for every file processed\n",
};

struct settings {
    bool verbose, silent, changes, recursive, show_mode;
    qx_mode_change change;
    mutable bool surprised; // POSIX mode: the umask kept a bit a clause meant to clear
};

// GNU's long options, in GNU's order (an ambiguity report lists them so), and --showmode.
constexpr int opt_reference = 1000;
constexpr e_longoption long_options[] = {
    {"--changes", 'c'}, {"--recursive", 'R'}, {"--quiet", 'f'},    {"--reference", opt_reference},
    {"--silent", 'f'},  {"--verbose", 'v'},   {"--showmode", 'M'}, {},
};

enum scan_result {
    scan_file,
    scan_flags,
    scan_mode,
    scan_help,
    scan_version,
    scan_unknown,
    scan_ambiguous,
    scan_end,
    scan_reference
};

scan_result scan_argument(const char *arg, settings *s);
int compile_mode(const char *mode, settings *s);
int reference_mode(const char *file, settings *s);
bool do_chmod(const settings *s, const char *path);

} // namespace

int qx_chmod(int argc, char **argv)
{
    settings s{};
    if (argc == 0) {
        qx_warn("chmod", 0, "missing operand");
        return 1;
    }
    // File operands gather at the front of argv, never over an argument not yet looked at.
    int files = 0;
    bool have_mode = false;
    for (int i = 0; i < argc; i++) {
        if (have_mode) {
            argv[files++] = argv[i];
            continue;
        }
        switch (scan_argument(argv[i], &s)) {
        case scan_file: argv[files++] = argv[i]; break;
        case scan_flags: break;
        case scan_help: return qx_print_lines(usage_lines);
        case scan_version: return qx_print_version("chmod");
        case scan_unknown: qx_warn("chmod", 0, "unknown argument: '%s'", argv[i]); return 1;
        case scan_ambiguous: qx_ambiguous_option("chmod", argv[i], long_options); return 1;
        case scan_end:
            // "--": the next argument is the mode whatever it looks like ("chmod -- -w f").
            if (++i == argc)
                break;
            if (int status = compile_mode(argv[i], &s))
                return status;
            have_mode = true;
            break;
        case scan_mode:
            if (int status = compile_mode(argv[i], &s))
                return status;
            have_mode = true;
            break;
        case scan_reference: {
            // --reference=FILE or --reference FILE: FILE's mode takes the place of MODE.
            const char *file = strchr(argv[i], '=');
            if (file)
                file++;
            else if (++i < argc)
                file = argv[i];
            else {
                qx_warn("chmod", 0, "option '--reference' requires an argument");
                return 1;
            }
            if (int status = reference_mode(file, &s))
                return status;
            have_mode = true;
            break;
        }
        }
    }
    if (files == 0) {
        qx_warn("chmod", 0, "missing operand");
        return 1;
    }
    if (!have_mode) {
        qx_warn("chmod", 0, "invalid mode: %s", argv[0]);
        return 2;
    }
    if (s.show_mode) {
        qx_warn("chmod", 0, "attr=0%o", s.change.set);
        qx_warn("chmod", 0, "mask=0%o", s.change.affected & (0777 | s.change.named));
    }
    int status = 0;
    for (int i = 0; i < files; i++)
        if (!do_chmod(&s, argv[i]))
            status = 1;
    return s.surprised ? 1 : status;
}

namespace {

bool set_flag(char letter, settings *s)
{
    switch (letter) {
    case 'f': s->silent = true; return true;
    case 'v': s->verbose = true; return true;
    case 'R': s->recursive = true; return true;
    case 'c': s->changes = true; return true;
    case 'M': s->show_mode = true; return true;
    default: return false;
    }
}

// A mode such as -w looks like an option, so the arguments are read here, not by the parser.
scan_result scan_argument(const char *arg, settings *s)
{
    if (arg[0] == '-') {
        if (arg[1] == 0)
            return scan_mode;
        if (arg[1] == '-') {
            if (strcmp(arg, "--help") == 0)
                return scan_help;
            if (arg[2] == 0)
                return scan_end;
            // Whole names or unambiguous prefixes, as the option parser takes them.
            int code = e_longoption_code(long_options, arg);
            if (code == opt_reference)
                return scan_reference;
            if (code == E_OPT_AMBIGUOUS)
                return scan_ambiguous;
            if (code == 0 || strchr(arg, '=') || code == E_OPT_HELP)
                return scan_unknown; // "--help" itself was taken above
            if (code == E_OPT_VERSION)
                return scan_version;
            return set_flag(static_cast<char>(code), s) ? scan_flags : scan_unknown;
        }
        for (const char *p = arg + 1; *p; p++) {
            if (strchr("rwxXst", *p))
                return scan_mode;
            if (!set_flag(*p, s))
                return scan_unknown;
        }
        return scan_flags;
    }
    if (arg[0] && strchr("ugoa+-=", arg[0]))
        return scan_mode;
    if (arg[0] >= '0' && arg[0] <= '7')
        return scan_mode;
    return scan_file;
}

int compile_mode(const char *mode, settings *s)
{
    switch (qx_mode_compile(mode, &s->change)) {
    case qx_mode_error::none: return 0;
    case qx_mode_error::syntax: qx_warn("chmod", 0, "MODE sytax error"); break;
    case qx_mode_error::non_octal: qx_warn("chmod", 0, "non-octal digit found in MODE"); break;
    case qx_mode_error::too_big: qx_warn("chmod", 0, "invalid mode: %s", mode); break;
    }
    return 2;
}

// The mode of `file` (followed when it is a link), every bit of it, for directories too.
int reference_mode(const char *file, settings *s)
{
    struct stat st;
    if (stat(file, &st) != 0) {
        qx_warn("chmod", errno, "failed to get attributes of '%s'", file);
        return 1;
    }
    s->change = qx_mode_exact(st.st_mode);
    return 0;
}

// rwx for owner, group and others, '-' for each clear bit.
void render_mode(char *text, unsigned mode)
{
    static constexpr char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; i++)
        text[i] = mode & (0400u >> i) ? letters[i] : '-';
    text[9] = 0;
}

// POSIX mode, as GNU chmod: a bit the umask kept although a clause without who letters
// would clear it is reported, and the status is 1.
void check_umask_kept(const settings *s, const char *path, unsigned mode, unsigned new_mode)
{
    if (!s->change.who_less_mask)
        return;
    qx_mode_change naive = s->change;
    naive.who_less_mask = 0;
    unsigned expected = qx_mode_apply(naive, mode);
    if (!(new_mode & ~expected))
        return;
    char got[10], meant[10];
    render_mode(got, new_mode);
    render_mode(meant, expected);
    if (!s->silent)
        qx_warn("chmod", 0, "%s: new permissions are %s, not %s", path, got, meant);
    s->surprised = true;
}

// Reports one change; `err` is the errno of a failed change, 0 after success.
void report_change(const settings *s, const char *path, unsigned old_mode, unsigned new_mode, int err)
{
    char was[10], now[10];
    render_mode(was, old_mode);
    render_mode(now, new_mode);
    // Once standard output has failed nothing more is written to it; the failure is kept
    // right after the write that met it.
    bool out_ok = !qx_stdout_failed();
    if (err) {
        if (!s->silent)
            qx_warn("chmod", err, "changing permissions of '%s'", path);
        if (s->verbose && out_ok)
            qx_say(stdout, nullptr, 0, "failed to change mode of '%s' changes from 0%o (%s) to 0%o (%s)", path,
                   old_mode, was, new_mode, now);
    } else if (old_mode == new_mode) {
        if (s->verbose && out_ok)
            qx_say(stdout, nullptr, 0, "mode of '%s' retained as 0%o (%s)", path, old_mode, was);
    } else if ((s->changes || s->verbose) && out_ok) {
        qx_say(stdout, nullptr, 0, "mode of '%s' changed from 0%o (%s) to 0%o (%s)", path, old_mode, was, new_mode,
               now);
    }
    qx_stdout_failed();
}

// chmod of the entry `name` of `dirfd` itself, never of what a link there points to (a link
// gives EOPNOTSUPP). 0 or -1 with errno.
int set_entry_mode(int dirfd, const char *name, mode_t mode)
{
    // The kernel's own no-follow chmod where it has one; the C library's way round otherwise.
    static bool no_fchmodat2 = false;
    if (!no_fchmodat2) {
        long r = syscall(SYS_fchmodat2, dirfd, name, mode, AT_SYMLINK_NOFOLLOW);
        if (r == 0)
            return 0;
        if (errno != ENOSYS)
            return -1;
        no_fchmodat2 = true;
    }
    return fchmodat(dirfd, name, mode, AT_SYMLINK_NOFOLLOW);
}

// Inside a tree a link is neither changed nor entered; everything else is changed as listed.
qx_walk_step visit_entry(void *ctx, const qx_walk_node *node)
{
    auto *s = static_cast<const settings *>(ctx);
    if (S_ISLNK(node->ent->mode))
        return QX_WALK_NEXT;
    unsigned old_mode = node->ent->mode & 07777;
    unsigned new_mode = qx_mode_apply(s->change, node->ent->mode);
    int err = set_entry_mode(node->dirfd, node->name, new_mode) == 0 ? 0 : errno;
    report_change(s, node->path, old_mode, new_mode, err);
    if (err)
        return QX_WALK_FAILED;
    check_umask_kept(s, node->path, node->ent->mode, new_mode);
    return S_ISDIR(node->ent->mode) ? QX_WALK_DESCEND : QX_WALK_NEXT;
}

void walk_failed(void *ctx, const char *path, int err)
{
    auto *s = static_cast<const settings *>(ctx);
    if (err == ENOMEM)
        qx_warn("chmod", 0, "out of memory");
    else if (s->silent)
        return;
    else if (err == ESTALE)
        qx_warn("chmod", 0, "'%s': %s", path, QX_WALK_CHANGED);
    else
        qx_warn("chmod", err, "cannot access '%s'", path);
}

// One operand, followed when it is a link, and with -R the tree below it.
bool do_chmod(const settings *s, const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        if (!s->silent)
            qx_warn("chmod", errno, "cannot access '%s'", path);
        return false;
    }
    unsigned old_mode = st.st_mode & 07777;
    unsigned new_mode = qx_mode_apply(s->change, st.st_mode);
    int err = chmod(path, new_mode) == 0 ? 0 : errno;
    report_change(s, path, old_mode, new_mode, err);
    if (err)
        return false;
    check_umask_kept(s, path, st.st_mode, new_mode);
    if (!s->recursive || !S_ISDIR(st.st_mode))
        return true;
    int fd = qx_walk_open_path(path, true, &st);
    if (fd < 0) {
        walk_failed(const_cast<settings *>(s), path, errno);
        return false;
    }
    static constexpr qx_walk_ops ops = {visit_entry, nullptr, nullptr, walk_failed};
    // Where a file's old mode does not matter, files need not be examined unless they are to
    // be reported (directories always are, for their set-ID bits).
    bool need_modes = !s->change.fixed || s->verbose || s->changes;
    qx_walk_opts opts{};
    opts.read.details = need_modes ? QX_DETAILS_ALL : QX_DETAILS_DIRS;
    opts.read.fresh = true;
    opts.path = path;
    int walked = qx_walk_tree(fd, -1, &opts, &ops, const_cast<settings *>(s));
    close(fd);
    return walked == 0;
}

} // namespace
