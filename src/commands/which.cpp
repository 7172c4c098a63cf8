// which: show where in PATH each program is found.
#include "lib/option.hpp"
#include "lib/pathsearch.hpp"
#include "util/util.hpp"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][70] = {
    "Usage: which [OPTION]... PROGRAM...\n",
    "Shows the full path of commands.\n",
    "\n",
    "    -a    print all matching executables in PATH, not just the first\n",
};

// GNU which's long option for -a.
constexpr e_longoption long_options[] = {
    {"--all", 'a'},
    {},
};

vector *split_path(const char *path);
bool try_candidate(const char *candidate);
bool search(vector *dirs, const char *program, bool all);

} // namespace

int qx_which(int argc, char **argv)
{
    bool all = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (c != 'a')
            return qx_unknown_switch("which", c, qx_switch_msg::named, &st);
        all = true;
    }
    const char *path = getenv("PATH");
    if (!path)
        path = "";
    vector *dirs = split_path(path);
    if (!dirs) {
        qx_warn("which", 0, "out of memory");
        return 101;
    }
    int missing = 0;
    for (int i = 0; i < argc; ++i) {
        // A name with a '/' is a path of its own: it is checked as given.
        bool found = strchr(argv[i], '/') ? try_candidate(argv[i]) : search(dirs, argv[i], all);
        if (!found) {
            qx_warn("which", 0, "no %s in (%s)", argv[i], path);
            ++missing;
        }
    }
    qx_vector_release_charptr(dirs);
    return missing;
}

namespace {

// Owned copies of the elements of PATH to try, in order; null when memory ran out.
vector *split_path(const char *path)
{
    vector *dirs = vector_new(sizeof(char *), 16);
    if (!dirs)
        return nullptr;
    qx_path_walk walk{path};
    const char *elem;
    size_t len;
    while (qx_path_next(&qx_path_which, &walk, &elem, &len)) {
        char *dir = strndup(elem, len);
        if (!dir || vector_pushback_as(dirs, dir) != 0) {
            free(dir);
            qx_vector_release_charptr(dirs);
            return nullptr;
        }
    }
    return dirs;
}

// Prints the candidate when it is an executable regular file.
bool try_candidate(const char *candidate)
{
    struct stat st;
    if (access(candidate, X_OK) != 0 || stat(candidate, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    qx_say(stdout, nullptr, 0, "%s", candidate);
    return true;
}

bool search(vector *dirs, const char *program, bool all)
{
    bool found = false;
    for (size_t i = 0; i < dirs->count; ++i) {
        const char *dir = *vector_at_as<char *>(dirs, i);
        char *candidate = qx_path_candidate(&qx_path_which, nullptr, dir, strlen(dir), program);
        if (!candidate)
            continue;
        bool hit = try_candidate(candidate);
        free(candidate);
        if (hit) {
            found = true;
            if (!all)
                break;
        }
    }
    return found;
}

} // namespace
