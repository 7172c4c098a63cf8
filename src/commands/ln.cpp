// ln: make hard or symbolic links, one by name or several into a directory.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "lib/random.hpp"
#include "util/canonical.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][53] = {
    "Usage: ln TARGET [LINKNAME]\n",
    "Create a link to TARGET with the name LINKNAME.\n",
    "\n",
    "    -s    make symbolic links instead of hard links\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--force", 'f'},
    {"--no-target-directory", 'T'},
    {"--no-dereference", 'n'},
    {"--relative", 'r'},
    {"--symbolic", 's'},
    {"--target-directory", 't'},
    {"--verbose", 'v'},
    {},
};

constexpr int temp_attempts = 100;

struct link_options {
    bool symbolic = false;
    bool force = false;    // -f: an existing LINKNAME is replaced
    bool verbose = false;  // -v: each link made is named
    bool relative = false; // -r: a symbolic link's text leads from its own directory
};

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A symbolic link to a directory: with -n not a directory to link into.
bool is_link_to_directory(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && is_directory(path);
}

int make_named_link(const link_options *o, const char *target, const char *name);
int link_into_directory(const link_options *o, int count, char **targets, const char *dir);
int make_link(const link_options *o, const char *target, const char *name);

} // namespace

int qx_ln(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    link_options o;
    const char *target_dir = nullptr;
    bool no_target = false, no_deref = false;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (c == 's')
            o.symbolic = true;
        else if (c == 'f')
            o.force = true;
        else if (c == 'v')
            o.verbose = true;
        else if (c == 'r')
            o.relative = true;
        else if (c == 'n')
            no_deref = true;
        else if (c == 'T')
            no_target = true;
        else if (c == 't' && (target_dir = e_opt_getstr(&opts)))
            continue;
        else if (c == 't')
            return qx_usage_error(usage_lines);
        else
            return qx_unknown_switch("ln", c, qx_switch_msg::named, &opts);
    }
    if (o.relative && !o.symbolic) {
        qx_warn("ln", 0, "cannot do --relative without --symbolic");
        return 1;
    }
    if (target_dir && no_target) {
        qx_warn("ln", 0, "cannot combine --target-directory and --no-target-directory");
        return 1;
    }
    if (target_dir) {
        struct stat st;
        if (argc < 1)
            return qx_usage_error(usage_lines);
        if (stat(target_dir, &st) != 0) {
            qx_warn("ln", errno, "failed to access '%s'", target_dir);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            qx_warn("ln", 0, "target '%s' is not a directory", target_dir);
            return 1;
        }
        return link_into_directory(&o, argc, argv, target_dir);
    }
    // More operands than two go into a directory named last; without one they stay a
    // wrong operand count (the usage text). -T: exactly TARGET LINKNAME.
    if (argc > 2 && !no_target && no_deref && is_link_to_directory(argv[argc - 1])) {
        qx_warn("ln", ENOTDIR, "target '%s'", argv[argc - 1]);
        return 1;
    }
    if (argc > 2 && !no_target && is_directory(argv[argc - 1]))
        return link_into_directory(&o, argc - 1, argv, argv[argc - 1]);
    // POSIX: a directory named last takes the link inside it (with -n not one behind a link).
    if (qx_posix_mode && argc == 2 && !no_target && is_directory(argv[1]) && !(no_deref && is_link_to_directory(argv[1])))
        return link_into_directory(&o, 1, argv, argv[1]);
    if (argc != 1 && argc != 2)
        return qx_usage_error(usage_lines);
    if (no_target && argc != 2)
        return qx_usage_error(usage_lines);
    const char *target = argv[0];
    // One operand: the link goes into the working directory under TARGET's last component
    // (only '/' separates; '\' is part of the name).
    const char *name = argc == 2 ? argv[1] : qx_basename(target);
    return make_named_link(&o, target, name);
}

namespace {

// TARGET LINKNAME: the link is LINKNAME itself, also where that is a directory.
int make_named_link(const link_options *o, const char *target, const char *name)
{
    int r = make_link(o, target, name);
    if (r < 0) {
        if (qx_posix_mode) // GNU's message names the link
            qx_warn("ln", errno, "failed to create %s link '%s'", o->symbolic ? "symbolic" : "hard", name);
        else
            qx_warn("ln", errno, "failed to create %s link", o->symbolic ? "symbolic" : "hard");
        return 1;
    }
    return r;
}

// TARGET... DIRECTORY: each link is DIRECTORY/the last component of its TARGET.
int link_into_directory(const link_options *o, int count, char **targets, const char *dir)
{
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const char *target = targets[i];
        // "x/y/" links as y: the separators at its end name no component.
        size_t len = strlen(target);
        while (len > 1 && target[len - 1] == '/')
            --len;
        char *trimmed = qorvex_strndup(target, len);
        char *name = trimmed ? qx_joinpath(dir, qx_basename(trimmed)) : nullptr;
        free(trimmed);
        if (!name) {
            qx_warn("ln", ENOMEM, "%s", target);
            return 1;
        }
        struct stat source;
        if (!o->symbolic && lstat(target, &source) != 0) {
            qx_warn("ln", errno, "failed to access '%s'", target);
            status = 1;
        } else {
            int r = make_link(o, target, name);
            if (r < 0)
                qx_warn("ln", errno, "failed to create %s link '%s'", o->symbolic ? "symbolic" : "hard", name);
            status |= r != 0;
        }
        free(name);
    }
    return status;
}

int create(const link_options *o, const char *target, const char *name)
{
    return o->symbolic ? symlink_wrap(target, name) : link_wrap(target, name);
}

bool same_directory(const char *a, const char *b)
{
    auto dir_of = [](const char *path) {
        const char *slash = strrchr(path, '/');
        return slash ? qorvex_strndup(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : strdup(".");
    };
    char *da = dir_of(a), *db = dir_of(b);
    struct stat sa, sb;
    bool same = da && db && stat(da, &sa) == 0 && stat(db, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    free(da);
    free(db);
    return same;
}

// -f over an existing NAME: the new link is made under a free name beside it and renamed
// over it, so NAME never goes missing. A directory is not replaced, nor the target itself.
int replace_link(const link_options *o, const char *target, const char *name)
{
    struct stat dest, source;
    if (lstat(name, &dest) != 0)
        return -1;
    if (S_ISDIR(dest.st_mode)) {
        qx_warn("ln", 0, "%s: cannot overwrite directory", name);
        return 1;
    }
    // Where removing NAME would remove TARGET, refuse as GNU ln does. (A link NAME is never
    // the file a symbolic TARGET resolves to.)
    bool have_source = !(o->symbolic && S_ISLNK(dest.st_mode)) &&
                       (o->symbolic ? stat(target, &source) : lstat(target, &source)) == 0;
    if (have_source && source.st_dev == dest.st_dev && source.st_ino == dest.st_ino) {
        if (source.st_nlink == 1 ||
            (strcmp(qx_basename(target), qx_basename(name)) == 0 && same_directory(target, name))) {
            qx_warn("ln", 0, "'%s' and '%s' are the same file", target, name);
            return 1;
        }
        if (!o->symbolic)
            return 0; // NAME is already a hard link to TARGET
    }
    size_t len = strlen(name);
    char *temp = static_cast<char *>(malloc(len + 32));
    if (!temp) {
        errno = ENOMEM;
        return -1;
    }
    const char *slash = strrchr(name, '/');
    size_t dir_len = slash ? static_cast<size_t>(slash - name) + 1 : 0;
    int r = -1;
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        snprintf(temp, len + 32, "%.*s.ln%08x", static_cast<int>(dir_len), name, static_cast<unsigned>(qx_rand()));
        if (create(o, target, temp) == 0) {
            r = 0;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    if (r == 0 && rename(temp, name) != 0) {
        int err = errno;
        unlink(temp);
        errno = err;
        r = -1;
    }
    free(temp);
    return r;
}

// The text of a symbolic link `name` to `target` with -r: the way from the link's directory
// to the target, both resolved as far as they exist, as GNU ln -r makes it. A heap text, or
// null with errno.
char *relative_text(const char *target, const char *name)
{
    const char *slash = strrchr(name, '/');
    char *dir = slash ? qorvex_strndup(name, slash == name ? 1 : static_cast<size_t>(slash - name)) : strdup(".");
    char *from = dir ? qx_canonicalize(dir, qx_canon_exist::none, qx_canon_links::physical) : nullptr;
    char *to = from ? qx_canonicalize(target, qx_canon_exist::none, qx_canon_links::physical) : nullptr;
    char *text = to ? qx_relative_name(to, from) : nullptr;
    int err = errno;
    free(dir);
    free(from);
    free(to);
    if (!text)
        errno = err ? err : ENOMEM;
    return text;
}

// 0 made, 1 refused and reported, -1 failed with errno.
int make_link(const link_options *o, const char *target, const char *name)
{
    char *text = nullptr;
    if (o->relative && !(text = relative_text(target, name)))
        return -1;
    const char *made = text ? text : target;
    int r = create(o, made, name) == 0 ? 0 : errno != EEXIST || !o->force ? -1 : replace_link(o, made, name);
    int err = errno;
    if (r == 0 && o->verbose)
        qx_say(stdout, nullptr, 0, "'%s' %s '%s'", name, o->symbolic ? "->" : "=>", made);
    free(text);
    errno = err;
    return r;
}

} // namespace
