// tree: print the contents of directories recursively as an indented tree.
#include "commands/tree/tree.hpp"
#include "lib/option.hpp"
#include "lib/vector.hpp"
#include "util/linktext.hpp"
#include "util/readdir.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][92] = {
    "Usage: tree [OPTION]... [-L level] [DIRECTORY]...\n",
    "List contents of directories in a tree-like format.\n",
    "\n",
    "    -C    colorize the output\n",
    "    -d    sort by date (and name)\n",
    "    -F    append indicator (one of */=>@|) to entries\n",
    "    -i    inverse sort order\n",
    "    -l    follows symbolic links if they point to directories, as if they were directories\n",
    "    -L    max display depth of the directory tree\n",
    "    -n    sort by name (this is the default sort order)\n",
    "    -s    sort by size (and name)\n",
};

// Level bytes: more entries follow at this level, the entry drawn is the level's last, the
// level's last entry has been drawn.
constexpr uint8_t level_more = 1, level_last = 2, level_done = 0;

struct tree_settings {
    bool follow = false, indicator = false, color = false, inverse = false;
    bool safe = false; // standard output is a terminal: unprintable bytes show as '?'
    bool dead = false; // standard output failed: nothing more is printed
    int order = QX_SORT_NAME;
    int details = QX_DETAILS_ALL; // names and types do when nothing else is shown or sorted by
    vector *levels = nullptr;
};

int qx_tree_top(tree_settings *s, const char *path);
int qx_tree_list(tree_settings *s, dir_level *here, const char *path, int64_t depth);

} // namespace

int qx_tree(int argc, char **argv)
{
    tree_settings s;
    int64_t depth = -1;
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'C': s.color = true; break;
        case 'd': s.order = QX_SORT_DATE; break;
        case 'F': s.indicator = true; break;
        case 'i': s.inverse = true; break;
        case 'l': s.follow = true; break;
        case 'n': s.order = QX_SORT_NAME; break;
        case 's': s.order = QX_SORT_SIZE; break;
        case 'L':
            if (e_opt_getint(&opts, &depth) != 0)
                return qx_usage_error(usage_lines);
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("tree", c, qx_switch_msg::named);
        }
    }
    s.levels = vector_new(1, 256);
    if (!s.levels) {
        qx_warn("tree", 0, "out of memory");
        return 101;
    }
    s.safe = isatty(STDOUT_FILENO) == 1;
    if (s.order == QX_SORT_NAME && !s.color && !s.indicator)
        s.details = QX_DETAILS_TYPE;
    int status = 0;
    static char dot[] = ".";
    char *here[] = {dot};
    if (argc == 0) {
        argc = 1;
        argv = here;
    }
    for (int i = 0; i < argc && !s.dead; ++i) {
        dir_level top;
        if (qx_tree_top(&s, argv[i]) != 0) {
            status = 1;
            continue;
        }
        top.fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        struct stat st;
        if (top.fd < 0 || fstat(top.fd, &st) != 0) {
            qx_warn("tree", 0, "%s: failed to read directory", argv[i]);
            if (top.fd >= 0)
                close(top.fd);
            status = 1;
            continue;
        }
        top.dev = static_cast<int64_t>(st.st_dev);
        top.ino = static_cast<int64_t>(st.st_ino);
        if (qx_tree_list(&s, &top, argv[i], depth) != 0) {
            vector_clear(s.levels);
            status = 1;
        }
        if (top.fd >= 0)
            close(top.fd);
    }
    vector_release(s.levels);
    return s.dead ? 1 : status;
}

namespace {

// Bytes of a name, in their safe form on a terminal.
void put_text(const tree_settings *s, const char *text)
{
    qx_put_shown(stdout, text, strlen(text), s->safe);
}

void qx_tree_printname(const tree_settings *s, unsigned mode, const char *name)
{
    if (s->color)
        fputs_unlocked(qx_begin_color(mode), stdout);
    put_text(s, name);
    if (s->color)
        fputs_unlocked(qx_end_color(), stdout);
    if (s->indicator)
        fputs_unlocked(qx_getprintfiletype(mode), stdout);
}

// Ends a line; once standard output has failed, the walk stops.
void end_line(tree_settings *s)
{
    fputc_unlocked('\n', stdout);
    if (qx_stdout_failed())
        s->dead = true;
}

// The operand's own line.
int qx_tree_top(tree_settings *s, const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        qx_warn("tree", errno, "%s", path);
        return 1;
    }
    qx_tree_printname(s, st.st_mode, path);
    end_line(s);
    return 0;
}

void print_prefix(const vector *levels)
{
    const uint8_t *b = static_cast<const uint8_t *>(levels->data);
    size_t n = levels->count;
    for (size_t i = 0; i + 1 < n; ++i)
        fputs_unlocked(b[i] == level_done ? "    " : "|   ", stdout);
    uint8_t *last = static_cast<uint8_t *>(vector_back(levels));
    if (*last == level_more) {
        fputs_unlocked("|-- ", stdout);
    } else if (*last == level_last) {
        fputs_unlocked("`-- ", stdout);
        *last = level_done;
    } else {
        fputs_unlocked("??? ", stdout);
    }
}

// Lists the sub-directory `name` of `here`, open as `fd` and described by `st`, at `depth`.
int descend(tree_settings *s, dir_level *here, const char *path, const char *name, int fd, const struct stat *st,
            bool via_link, int64_t depth)
{
    dir_level child;
    child.fd = fd;
    child.name = name;
    child.via_link = via_link;
    child.depth = here->depth + 1;
    child.up = here;
    child.dev = static_cast<int64_t>(st->st_dev);
    child.ino = static_cast<int64_t>(st->st_ino);
    if (here->depth >= kept_levels) {
        close(here->fd);
        here->fd = -1;
    }
    int r = qx_tree_list(s, &child, path, depth);
    if (here->fd < 0 && tree_reopen(here, &child) != 0) {
        qx_warn("tree", errno, "%s", path);
        r = -1; // the directory above cannot be listed on
    }
    if (child.fd >= 0)
        close(child.fd);
    return r;
}

// The error text appended to an entry's line, naming `what`.
void append_error(const tree_settings *s, const char *what, int err)
{
    fputs_unlocked("   tree: ", stdout);
    put_text(s, what);
    fputs_unlocked(": ", stdout);
    fputs_unlocked(strerror(err), stdout);
}

// One entry's line, and its listing when it is a directory (or, with -l, a link to one).
// 1 after an error, -1 when the directory being listed cannot be gone on with.
int list_entry(tree_settings *s, dir_level *here, const char *path, const qx_dirent *e, int64_t depth)
{
    bool is_dir = S_ISDIR(e->mode), is_link = S_ISLNK(e->mode);
    char *entry_path = nullptr;
    if (is_dir || is_link) {
        entry_path = qx_joinpath(path, e->name);
        if (!entry_path) {
            qx_warn("tree", 0, "out of memory");
            return 1;
        }
    }
    print_prefix(s->levels);
    qx_tree_printname(s, e->mode, e->name);
    int result = 0;
    int fd = -1;
    char *text = nullptr; // a link's text
    if (is_link) {
        text = qx_read_link(here->fd, e->name, static_cast<size_t>(e->size));
        struct stat target;
        if (!text && errno == ENOMEM) {
            fputs_unlocked("   tree: out of memory", stdout);
            result = 1;
        } else if (text && fstatat(here->fd, e->name, &target, 0) != 0) {
            int err = errno;
            char *shown = qx_joinpath(path, text);
            append_error(s, shown ? shown : text, err);
            free(shown);
            result = 1;
        } else if (text) {
            fputs_unlocked(" -> ", stdout);
            qx_tree_printname(s, target.st_mode, text);
            if (S_ISDIR(target.st_mode) && s->follow && depth != 0)
                fd = openat(here->fd, e->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
            else
                is_link = false; // not entered
        }
    } else if (is_dir && depth != 0) {
        fd = qx_walk_open(here->fd, e->name, s->details == QX_DETAILS_ALL ? e : nullptr);
    }
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) != 0) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0 &&
        tree_on_path(here, static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino))) {
        // Already being listed further up (a link back up, or a directory mounted inside
        // itself): listing it again would never end.
        char *shown = is_link ? qx_joinpath(path, text) : nullptr;
        append_error(s, shown ? shown : is_link ? text : entry_path, ELOOP);
        free(shown);
        close(fd);
        fd = -1;
        result = 1;
    } else if (((is_link && text) || (is_dir && depth != 0)) && fd < 0 && result == 0) {
        end_line(s);
        qx_warn("tree", 0, "%s: failed to read directory", entry_path);
        free(text);
        free(entry_path);
        return 1;
    }
    free(text);
    end_line(s);
    if (fd >= 0) {
        if (s->dead) {
            close(fd);
        } else {
            int r = descend(s, here, entry_path, e->name, fd, &st, is_link, depth - 1);
            if (r != 0)
                result = r;
        }
    }
    free(entry_path);
    return result;
}

// Lists the directory `here`, reached as `path`, with `depth` levels still to enter.
int qx_tree_list(tree_settings *s, dir_level *here, const char *path, int64_t depth)
{
    deque *list = qx_readdirat_ex(here->fd, s->order, s->inverse, 0, s->details);
    if (!list) {
        qx_warn("tree", 0, "%s: failed to read directory", path);
        return 1;
    }
    if (list->count == 0) {
        deque_release(list);
        return 0;
    }
    uint8_t more = level_more;
    if (vector_pushback(s->levels, &more) != 0) {
        qx_warn("tree", 0, "out of memory");
        deque_release(list);
        return 1;
    }
    int result = 0;
    for (size_t i = 0; i < list->count && !s->dead; ++i) {
        if (i + 1 == list->count)
            *static_cast<uint8_t *>(vector_back(s->levels)) = level_last;
        int r = list_entry(s, here, path, deque_at_as<qx_dirent>(list, i), depth);
        if (r != 0)
            result = 1;
        if (r < 0)
            break;
    }
    vector_popback(s->levels);
    deque_release(list);
    return result;
}

} // namespace
