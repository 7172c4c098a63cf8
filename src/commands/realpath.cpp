// realpath: print resolved absolute file names.
#include "lib/option.hpp"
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

constexpr e_longoption _qx_realpath_longs[] = {
    {"--canonicalize-existing", 'e'},
    {"--quiet", 'q'},
    {"--zero", 'z'},
    {},
};

struct settings {
    bool existing = false;
    bool quiet = false;
    char end = '\n';
};

int resolve_one(const settings &s, const char *file, char *buffer);
int resolve_parent(const settings &s, const char *file, char *buffer);

} // namespace

int qx_realpath(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, _qx_realpath_longs);
    settings s;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'e': s.existing = true; break;
        case 'q': s.quiet = true; break;
        case 'z': s.end = '\0'; break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
        }
    }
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
    for (int i = 0; i < argc && !qx_stdout_failed(); ++i)
        status |= resolve_one(s, argv[i], buffer);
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
    if (!s.existing)
        return resolve_parent(s, file, buffer);
    if (!realpath_wrap(file, buffer)) {
        if (!s.quiet)
            qx_warn("realpath", errno, "%s", file);
        return 1;
    }
    fputs(buffer, stdout);
    fputc(s.end, stdout);
    return 0;
}

// Everything up to the last '/' is resolved; the last component is printed as written and
// need not exist. A '\' is an ordinary byte of a name here, never a separator.
int resolve_parent(const settings &s, const char *file, char *buffer)
{
    char *copy = qx_strcata(file[0] == '/' ? "/./" : "./", file);
    if (!copy) {
        if (!s.quiet)
            qx_warn("realpath", 0, "%s: out of memory", file);
        return 1;
    }
    char *last = strrchr(copy, '/');
    *last++ = '\0';
    if (!realpath_wrap(copy, buffer)) {
        if (!s.quiet)
            qx_warn("realpath", errno, "%s", file);
        free(copy);
        return 1;
    }
    size_t len = strlen(buffer);
    fputs(buffer, stdout);
    if (len == 0 || buffer[len - 1] != '/')
        fputc('/', stdout);
    fputs(last, stdout);
    fputc(s.end, stdout);
    free(copy);
    return 0;
}

} // namespace
