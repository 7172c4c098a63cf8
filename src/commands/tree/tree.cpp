// tree: print the contents of directories recursively as an indented tree.
#include "lib/option.hpp"
#include "lib/vector.hpp"
#include "util/linktext.hpp"
#include "util/walk.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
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

// Of the tree program's options only --noreport has a long name there.
constexpr int opt_noreport = 1000;
constexpr e_longoption long_options[] = {{"--noreport", opt_noreport}, {}};

// Level bytes: more entries follow at this level, the entry drawn is the level's last, the
// level's last entry has been drawn.
constexpr uint8_t level_more = 1, level_last = 2, level_done = 0;

struct settings {
    bool follow = false, indicator = false, color = false, inverse = false;
    bool safe = false; // standard output is a terminal: unprintable bytes show as '?'
    bool dead = false; // standard output failed: nothing more is printed
    int order = QX_SORT_NAME;
    int details = QX_DETAILS_ALL; // names and types do when nothing else is shown or sorted by
    int64_t max_depth = -1;       // -L: levels below an operand to enter (-1: all)
    vector *levels = nullptr;
    char *link_text = nullptr; // of the link whose line waits for the walk to enter it
    bool full_path = false;    // -f: each entry by its path from the operand
    bool perms = false, user = false, human = false, date = false; // -p -u -h -D: "[...]" before names
    const char **ignore = nullptr, **only = nullptr; // -I and -P patterns
    int nignore = 0, nonly = 0;
    time_t now = 0; // -D: dates older than half a year show their year
    ~settings() { free(ignore); }
};

int list_operand(settings *s, const char *path);
int qx_tree_list(settings *s, int fd, const char *path);

} // namespace

int qx_tree(int argc, char **argv)
{
    settings s;
    // Room for a pattern per argument, -I's from the front and -P's from the middle.
    if (!(s.ignore = static_cast<const char **>(malloc(2 * static_cast<size_t>(argc + 1) * sizeof(char *))))) {
        qx_warn("tree", 0, "out of memory");
        return 101;
    }
    s.only = s.ignore + argc + 1;
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'a': break;          // every entry is listed already
        case opt_noreport: break; // there is no report to leave out
        case 'f': s.full_path = true; break;
        case 'p': s.perms = true; break;
        case 'u': s.user = true; break;
        case 'h': s.human = true; break;
        case 'D': s.date = true; break;
        case 'I':
        case 'P': {
            const char *pattern = e_opt_getstr(&opts);
            if (!pattern)
                return qx_usage_error(usage_lines);
            (c == 'I' ? s.ignore[s.nignore++] : s.only[s.nonly++]) = pattern;
            break;
        }
        case 'C': s.color = true; break;
        case 'd': s.order = QX_SORT_DATE; break;
        case 'F': s.indicator = true; break;
        case 'i': s.inverse = true; break;
        case 'l': s.follow = true; break;
        case 'n': s.order = QX_SORT_NAME; break;
        case 's': s.order = QX_SORT_SIZE; break;
        case 'L':
            if (e_opt_getint(&opts, &s.max_depth) != 0)
                return qx_usage_error(usage_lines);
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("tree", c, qx_switch_msg::named, &opts);
        }
    }
    s.levels = vector_new(1, 256);
    if (!s.levels) {
        qx_warn("tree", 0, "out of memory");
        return 101;
    }
    s.safe = isatty(STDOUT_FILENO) == 1;
    s.now = time(nullptr);
    if (s.order == QX_SORT_NAME && !s.color && !s.indicator && !s.perms && !s.user && !s.human && !s.date)
        s.details = QX_DETAILS_TYPE;
    int status = 0;
    static char dot[] = ".";
    char *here[] = {dot};
    if (argc == 0) {
        argc = 1;
        argv = here;
    }
    for (int i = 0; i < argc && !s.dead; ++i) {
        if (list_operand(&s, argv[i]) != 0) {
            status = 1;
            continue;
        }
        int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            qx_warn("tree", 0, "%s: failed to read directory", argv[i]);
            status = 1;
            continue;
        }
        if (qx_tree_list(&s, fd, argv[i]) != 0)
            status = 1;
        vector_clear(s.levels);
        close(fd);
    }
    vector_release(s.levels);
    return s.dead ? 1 : status;
}

namespace {

// Bytes of a name, in their safe form on a terminal.
void put_text(const settings *s, const char *text)
{
    qx_put_shown(stdout, text, strlen(text), s->safe);
}

void qx_tree_printname(const settings *s, unsigned mode, const char *name)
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
void end_line(settings *s)
{
    fputc_unlocked('\n', stdout);
    if (qx_stdout_failed())
        s->dead = true;
}

// -h: the size in four places, with K, M, G, T, P or E from 1024 on.
void human_size(uint64_t size, char out[16])
{
    static const char units[] = "KMGTPE";
    if (size < 1024) {
        snprintf(out, 16, "%4llu", static_cast<unsigned long long>(size));
        return;
    }
    double v = static_cast<double>(size);
    int unit = -1;
    while (v >= 1024 && unit < 5) {
        v /= 1024;
        ++unit;
    }
    snprintf(out, 16, v < 9.95 ? "%3.1f%c" : "%3.0f%c", v, units[unit]);
}

// "[MODE USER SIZE DATE]  " for -p, -u, -h and -D, as the tree program shows them.
void print_details(const settings *s, unsigned mode, int64_t uid, int64_t size, time_t mtime)
{
    if (!s->perms && !s->user && !s->human && !s->date)
        return;
    char text[64];
    const char *sep = "";
    fputc_unlocked('[', stdout);
    if (s->perms) {
        qx_mode_text(mode, text);
        fputs_unlocked(text, stdout);
        sep = " ";
    }
    if (s->user) {
        const struct passwd *pw = getpwuid(static_cast<uid_t>(uid));
        if (!pw)
            snprintf(text, sizeof text, "%lld", static_cast<long long>(uid));
        printf("%s%-8s", sep, pw ? pw->pw_name : text);
        sep = " ";
    }
    if (s->human) {
        human_size(static_cast<uint64_t>(size), text);
        printf("%s%s", sep, text);
        sep = " ";
    }
    if (s->date) {
        constexpr time_t half_year = 15778476; // seconds in half a Gregorian year
        struct tm tm;
        bool old = mtime > s->now || s->now - mtime > half_year;
        if (!localtime_r(&mtime, &tm) || !strftime(text, sizeof text, old ? "%b %e  %Y" : "%b %e %H:%M", &tm))
            snprintf(text, sizeof text, "%lld", static_cast<long long>(mtime));
        printf("%s%s", sep, text);
    }
    fputs_unlocked("]  ", stdout);
}

// The operand's own line.
int list_operand(settings *s, const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        qx_warn("tree", errno, "%s", path);
        return 1;
    }
    print_details(s, st.st_mode, st.st_uid, st.st_size, st.st_mtime);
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

// The error text appended to an entry's line, naming `what`.
void append_error(const settings *s, const char *what, int err)
{
    fputs_unlocked("   tree: ", stdout);
    put_text(s, what);
    fputs_unlocked(": ", stdout);
    fputs_unlocked(strerror(err), stdout);
}

// A link's text as shown in messages: joined to the directory holding the link, whose entry
// is `node`. A new heap text, or null without memory.
char *link_shown(const qx_walk_node *node, const char *text)
{
    size_t dir_len = strlen(node->path) - strlen(node->name);
    char *dir = qorvex_strndup(node->path, dir_len);
    char *shown = dir ? qx_joinpath(dir, text) : nullptr;
    free(dir);
    return shown;
}

// One entry's line; a directory (or, with -l, a link to one) is entered unless -L says it is
// too deep, its line ended once the walk knows whether it can be.
qx_walk_step list_entry(void *ctx, const qx_walk_node *node)
{
    auto *s = static_cast<settings *>(ctx);
    if (s->dead)
        return QX_WALK_STOP;
    while (s->levels->count > static_cast<size_t>(node->depth))
        vector_popback(s->levels);
    uint8_t more = level_more;
    while (s->levels->count < static_cast<size_t>(node->depth)) {
        if (vector_pushback(s->levels, &more) != 0) {
            qx_warn("tree", 0, "out of memory");
            return QX_WALK_STOP;
        }
    }
    if (node->last)
        *static_cast<uint8_t *>(vector_back(s->levels)) = level_last;
    const qx_dirent *e = node->ent;
    const bool deeper = s->max_depth - (node->depth - 1) != 0;
    print_prefix(s->levels);
    print_details(s, e->mode, e->uid, e->size, e->mtime.tv_sec);
    qx_tree_printname(s, e->mode, s->full_path ? node->path : e->name);
    qx_walk_step step = QX_WALK_NEXT;
    char *text = nullptr; // a link's text
    if (S_ISLNK(e->mode)) {
        text = qx_read_link(node->dirfd, e->name, static_cast<size_t>(e->size));
        if (!text && errno == ENOMEM) {
            fputs_unlocked("   tree: out of memory", stdout);
            step = QX_WALK_FAILED;
        } else if (text && !node->target) {
            char *shown = link_shown(node, text);
            append_error(s, shown ? shown : text, node->target_err);
            free(shown);
            step = QX_WALK_FAILED;
        } else if (text) {
            fputs_unlocked(" -> ", stdout);
            qx_tree_printname(s, node->target->st_mode, text);
            if (S_ISDIR(node->target->st_mode) && s->follow && deeper)
                step = QX_WALK_DESCEND;
        }
    } else if (S_ISDIR(e->mode) && deeper) {
        step = QX_WALK_DESCEND;
    }
    if (step == QX_WALK_DESCEND) {
        s->link_text = text;
        return step;
    }
    free(text);
    end_line(s);
    return step;
}

// The line of a directory the walk enters, or with the reason it does not: already being
// listed further up (a link back up, or a directory mounted inside itself), which would never
// end, or not readable.
int enter_dir(void *ctx, const qx_walk_node *node, int err)
{
    auto *s = static_cast<settings *>(ctx);
    char *text = s->link_text;
    s->link_text = nullptr;
    if (err == ELOOP) {
        char *shown = text ? link_shown(node, text) : nullptr;
        append_error(s, shown ? shown : text ? text : node->path, ELOOP);
        free(shown);
    }
    free(text);
    end_line(s);
    if (err == ESTALE)
        qx_report("tree", node->path, QX_WALK_CHANGED);
    else if (err && err != ELOOP)
        qx_warn("tree", 0, "%s: failed to read directory", node->path);
    return err || s->dead ? -1 : 0;
}

void cannot_list(void *, const char *path, int err)
{
    if (err == ESTALE)
        qx_report("tree", path, QX_WALK_CHANGED);
    else if (err == ENOMEM)
        qx_warn("tree", 0, "out of memory");
    else
        qx_warn("tree", 0, "%s: failed to read directory", path);
}

// Whether a -I or -P pattern matches `name`: alternatives split by '|', each a shell
// wildcard; one ending in '/' matches directories only.
bool matches(const char *pattern, const char *name, bool dir)
{
    char alt[4096];
    for (const char *p = pattern;;) {
        const char *bar = strchr(p, '|');
        size_t n = bar ? static_cast<size_t>(bar - p) : strlen(p);
        if (n < sizeof alt) {
            memcpy(alt, p, n);
            alt[n] = '\0';
            bool dirs_only = n > 0 && alt[n - 1] == '/';
            if (dirs_only)
                alt[n - 1] = '\0';
            if ((!dirs_only || dir) && fnmatch(alt, name, 0) == 0)
                return true;
        }
        if (!bar)
            return false;
        p = bar + 1;
    }
}

// -I leaves out what a pattern matches; -P keeps only the files (not directories) one matches.
bool keep_entry(const qx_dirent *e, void *ctx)
{
    const auto *s = static_cast<const settings *>(ctx);
    bool dir = S_ISDIR(e->mode);
    for (int i = 0; i < s->nignore; ++i)
        if (matches(s->ignore[i], e->name, dir))
            return false;
    if (s->nonly == 0 || dir)
        return true;
    for (int i = 0; i < s->nonly; ++i)
        if (matches(s->only[i], e->name, false))
            return true;
    return false;
}

// Lists the directory open as `fd`, reached as `path`, and what lies below it.
int qx_tree_list(settings *s, int fd, const char *path)
{
    static constexpr qx_walk_ops ops = {list_entry, enter_dir, nullptr, cannot_list};
    qx_walk_opts opts{};
    if (s->nignore || s->nonly) {
        opts.read.keep = keep_entry;
        opts.read.keep_ctx = s;
    }
    opts.read.order = s->order;
    opts.read.reverse = s->inverse;
    opts.read.details = s->details;
    opts.read.fresh = true;
    opts.flags = QX_WALK_STAT_LINKS;
    opts.path = path;
    int r = qx_walk_tree(fd, -1, &opts, &ops, s);
    free(s->link_text);
    s->link_text = nullptr;
    return r != 0;
}

} // namespace
