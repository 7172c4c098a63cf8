// realpath: print resolved absolute file names.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "util/canonical.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char usage_lines[][75] = {
    "Usage: realpath [OPTION]... FILE...\n",
    "Print the resolved absolute file name;\n",
    "all but the last component must exist\n",
    "\n",
    "    -e    --canonicalize-existing ; all components of the path must exist\n",
    "    -q    --quiet ; suppress most error messages\n",
    "    -z    --zero ; end each output line with NUL, not newline\n",
};

constexpr int RELATIVE_TO = 1001, RELATIVE_BASE = 1002;

// In GNU's order (an ambiguity report lists them so).
constexpr e_longoption _qx_realpath_longs[] = {
    {"--canonicalize-existing", 'e'},
    {"--canonicalize-missing", 'm'},
    {"--relative-to", RELATIVE_TO},
    {"--relative-base", RELATIVE_BASE},
    {"--quiet", 'q'},
    {"--strip", 's'},
    {"--no-symlinks", 's'},
    {"--zero", 'z'},
    {"--logical", 'L'},
    {"--physical", 'P'},
    {},
};

struct settings {
    bool existing = false;
    bool quiet = false;
    char end = '\n';
    // -m, -s, -L or -P given: names are resolved as GNU realpath resolves them.
    bool gnu_modes = false;
    qx_canon_exist exist = qx_canon_exist::all_but_last;
    qx_canon_links links = qx_canon_links::physical;
    char *relative_to = nullptr; // canonical, or null
    char *relative_base = nullptr;
};

int resolve_one(const settings &s, const char *file, char *buffer);
char *resolve_parent(const settings &s, const char *file, char *buffer);
char *absolute_name(const settings &s, const char *file, char *buffer);
bool directory_option(settings *s, char **slot, const char *dir, char *buffer);

} // namespace

int qx_realpath(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, _qx_realpath_longs);
    settings s;
    const char *relative_to = nullptr, *relative_base = nullptr;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'e': s.existing = true; s.exist = qx_canon_exist::all; break;
        case 'm': s.existing = false; s.exist = qx_canon_exist::none; s.gnu_modes = true; break;
        case 'q': s.quiet = true; break;
        case 'z': s.end = '\0'; break;
        case 's': s.links = qx_canon_links::none; s.gnu_modes = true; break;
        case 'L': s.links = qx_canon_links::logical; s.gnu_modes = true; break;
        case 'P': s.links = qx_canon_links::physical; s.gnu_modes = true; break;
        case RELATIVE_TO:
        case RELATIVE_BASE: {
            const char *dir = e_opt_getstr(&opts);
            if (!dir) {
                qx_warn("realpath", 0, "missing operand");
                return 1;
            }
            (c == RELATIVE_TO ? relative_to : relative_base) = dir;
            break;
        }
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
        }
    }
    // POSIX mode: every name resolved whole, as GNU realpath resolves it.
    if (qx_posix_mode)
        s.gnu_modes = true;
    if (s.gnu_modes && s.existing)
        s.exist = qx_canon_exist::all;
    if (argc == 0) {
        qx_warn("realpath", 0, "missing operand");
        return 1;
    }
    char *buffer = static_cast<char *>(malloc(4096));
    if (!buffer) {
        qx_warn("realpath", 0, "out of memory");
        return 1;
    }
    int status = 0;
    // The directories are resolved as the names are; one that cannot be ends the command.
    if ((relative_to && !directory_option(&s, &s.relative_to, relative_to, buffer)) ||
        (relative_base && !directory_option(&s, &s.relative_base, relative_base, buffer))) {
        status = 1;
        argc = 0;
    }
    // A DIR of --relative-to outside the base: every name is printed whole.
    if (s.relative_to && s.relative_base && !qx_is_below(s.relative_to, s.relative_base)) {
        free(s.relative_to);
        free(s.relative_base);
        s.relative_to = s.relative_base = nullptr;
    }
    for (int i = 0; i < argc && !qx_stdout_failed(); ++i)
        status |= resolve_one(s, argv[i], buffer);
    free(s.relative_to);
    free(s.relative_base);
    free(buffer);
    return status;
}

namespace {

int resolve_one(const settings &s, const char *file, char *buffer)
{
    if (file[0] == '\0') {
        if (!s.quiet)
            qx_warn("realpath", ENOENT, "''");
        return 1;
    }
    char *name = absolute_name(s, file, buffer);
    if (!name) {
        if (errno && !s.quiet)
            qx_warn("realpath", errno, "%s", file);
        return 1;
    }
    // --relative-to DIR, or --relative-base DIR for the names below it; both: DIR for the
    // names below the base, whole names for the others.
    const char *dir = s.relative_base && !qx_is_below(name, s.relative_base) ? nullptr
                      : s.relative_to                                        ? s.relative_to
                                                                             : s.relative_base;
    char *relative = dir ? qx_relative_name(name, dir) : nullptr;
    if (dir && !relative) {
        if (!s.quiet)
            qx_warn("realpath", ENOMEM, "%s", file);
        free(name);
        return 1;
    }
    fputs(relative ? relative : name, stdout);
    fputc(s.end, stdout);
    free(relative);
    free(name);
    return 0;
}

// The absolute name as a heap text, or null with errno set (0 once reported here).
char *absolute_name(const settings &s, const char *file, char *buffer)
{
    if (s.gnu_modes)
        return qx_canonicalize(file, s.exist, s.links);
    if (s.existing) {
        if (!realpath_wrap(file, buffer))
            return nullptr;
        char *copy = strdup(buffer);
        if (!copy)
            errno = ENOMEM;
        return copy;
    }
    return resolve_parent(s, file, buffer);
}

// DIR of --relative-to and --relative-base. Without -m, -s, -L or -P it is resolved as GNU
// realpath resolves it by default (its last component too), not as the names are.
bool directory_option(settings *s, char **slot, const char *dir, char *buffer)
{
    settings gnu = *s;
    gnu.gnu_modes = true;
    *slot = dir[0] ? absolute_name(gnu, dir, buffer) : nullptr;
    if (!*slot) {
        if (!dir[0])
            errno = ENOENT;
        if (errno)
            qx_warn("realpath", errno, "%s", dir[0] ? dir : "''");
        return false;
    }
    return true;
}

// Everything up to the last '/' is resolved; the last component is kept as written and
// need not exist. A '\' is an ordinary byte of a name here, never a separator.
char *resolve_parent(const settings &s, const char *file, char *buffer)
{
    char *copy = qx_strcata(file[0] == '/' ? "/./" : "./", file);
    if (!copy) {
        if (!s.quiet)
            qx_warn("realpath", 0, "%s: out of memory", file);
        errno = 0;
        return nullptr;
    }
    char *last = strrchr(copy, '/');
    *last++ = '\0';
    if (!realpath_wrap(copy, buffer)) {
        int err = errno;
        free(copy);
        errno = err;
        return nullptr;
    }
    size_t len = strlen(buffer);
    bool slash = len == 0 || buffer[len - 1] != '/';
    char *name = qx_strcata(buffer, slash ? "/" : "");
    char *whole = name ? qx_strcata(name, last) : nullptr;
    free(name);
    free(copy);
    if (!whole)
        errno = ENOMEM;
    return whole;
}

} // namespace
