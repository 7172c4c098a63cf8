// ls: lists files and the contents of directories, one entry per line, short or long.
#include "colprint/colprint.hpp"
#include "commands/ls/ls.hpp"
#include "commands/ls/posix.hpp"
#include "util/walk.hpp"
#include "util/util.hpp"
#include "lib/btree.hpp"
#include "lib/deque.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][70] = {
    "Usage: ls [OPTIONS]... [FILES]...\n",
    "List information about the FILEs (the current directory by default).\n",
    "\n",
    "    -1    list one file per line\n",
    "    -a    do not ignore entries starting with .\n",
    "    -A    almost all (do not list implied . and ..)\n",
    "    -c    colorize the output\n",
    "    -C    remove previous -c option\n",
    "    -d    sort by date (and name)\n",
    "    -e    print filesystem entry IDs (inode numbers)\n",
    "    -F    append indicator (one of */=>@|) to entries\n",
    "    -h    print sizes in human readable format\n",
    "    -i    inverse sort order\n",
    "    -l    use a long listing format\n",
    "    -L    show symlink target\n",
    "    -m    show mode bits\n",
    "    -M    hide mode bits\n",
    "    -n    sort by name (this is the default sort order)\n",
    "    -Q    enclose entry names in double quotes\n",
    "    -R    list subdirectories recursively\n",
    "    -s    sort by size (and name)\n",
    "    -t    show date\n",
    "    -T    hide date\n",
    "    -u    display UTC time instead of local time\n",
    "    -U    list entries unsorted\n",
};

constexpr int QX_LS_COLOR = 1000, QX_LS_DIRS_FIRST = 1001;
constexpr int opt_classify = 1002, opt_indicator_style = 1003, opt_format = 1004, opt_sort = 1005;
// GNU's long options for the letters that have GNU's meaning, in GNU's order (an ambiguity
// report lists them so). -d, -s, -t, -c, -C, -L, -m, -n and -u mean other things here: their
// GNU names stay refused (--reverse is -r, --inode -e, --sort=size -S).
constexpr e_longoption long_options[] = {
    {"--all", 'a'},
    {"--group-directories-first", QX_LS_DIRS_FIRST},
    {"--human-readable", 'h'},
    {"--inode", 'e'},
    {"--kibibytes", 'k'},
    {"--reverse", 'r'},
    {"--almost-all", 'A'},
    {"--classify", opt_classify},
    {"--ignore", 'I'},
    {"--indicator-style", opt_indicator_style},
    {"--quote-name", 'Q'},
    {"--recursive", 'R'},
    {"--format", opt_format},
    {"--sort", opt_sort},
    {"--color", QX_LS_COLOR},
    {},
};
// The values of those that have a letter here.
constexpr e_longoption classify_when[] = {{"always", 'F'}, {"yes", 'F'}, {"force", 'F'}, {}};
constexpr e_longoption indicator_styles[] = {{"slash", 'p'}, {"classify", 'F'}, {}};
constexpr e_longoption formats[] = {{"long", 'l'}, {"verbose", 'l'}, {"single-column", '1'}, {}};
constexpr e_longoption sort_keys[] = {{"none", 'U'}, {"size", 'S'}, {}};

// Starting size of the name text; it grows for longer paths and link targets.
constexpr size_t QX_LS_LINE = 8202;
constexpr int QX_LS_GO_ON = -1;
constexpr int QX_LS_ENOMEM = 101;
constexpr int QX_LS_ECOLPRINT = 5;
constexpr int QX_LS_EOUTPUT = 1; // standard output failed: reported once, at the end
constexpr int QX_LS_EUSAGE = 2;  // an option without its value

// A row held back until the directory's other entries are in (--group-directories-first).
struct later_row {
    qx_dirent ent;
    char *path;
};

struct run_state {
    bool long_format, show_mode, show_date, show_link, show_inode;
    bool show_owner, show_group; // long format; -g and -o drop them
    bool human;
    bool hidden, dots, recursive, utc, inverse;
    bool dirs_first;
    const char **ignore; // -I patterns
    int nignore;
    deque *later; // later_row records of the listing being gathered
    int order;
    int details; // what the directory reader examines (QX_DETAILS_*)
    colp *table;
    deque *queue;  // owned path texts of operand directories still to list
    char *header;  // the path heading the listing whose rows are being gathered, or null
    int stopped;   // why the listing ended early (an output or memory failure), else 0
    btree *users, *groups;
    qx_ls_names names; // colours, quotes, marks and the name text
    qx_ls_date date;
    int status; // 1 once an operand or a directory could not be listed
};

int parse_options(run_state *st, int *argc, char ***argv);
int nomem();
int set_up_table(run_state *st);
int list_operand(run_state *st, const char *path, bool single);
int print_listing(run_state *st);
void release_state(run_state *st);

} // namespace

int qx_ls(int argc, char **argv)
{
    if (qx_posix_mode)
        return qx_ls_posix(argc, argv);
    run_state st{};
    st.order = 1;
    st.show_owner = st.show_group = true;
    st.names.safe = isatty(1);
    st.names.colorize = st.names.safe;
    int r = parse_options(&st, &argc, &argv);
    if (r == QX_LS_GO_ON)
        r = set_up_table(&st);
    if (r == QX_LS_GO_ON) {
        r = 0;
        if (argc == 0)
            r = list_operand(&st, ".", true);
        for (int i = 0; i < argc && r == 0; i++)
            r = list_operand(&st, argv[i], argc == 1);
        if (r == 0)
            r = print_listing(&st);
        if (r == 0)
            r = st.status;
    }
    release_state(&st);
    return r;
}

namespace {

int parse_options(run_state *st, int *argc, char ***argv)
{
    const int nargs = *argc;
    e_option_state os;
    e_initoption(&os, argc, argv, 1);
    e_setlongoption(&os, long_options);
    for (;;) {
        int c = e_getoption(&os);
        if (c == opt_classify)
            c = e_opt_getchoice(&os, classify_when, 'F');
        else if (c == opt_indicator_style)
            c = e_opt_getchoice(&os, indicator_styles, 0);
        else if (c == opt_format)
            c = e_opt_getchoice(&os, formats, 0);
        else if (c == opt_sort)
            c = e_opt_getchoice(&os, sort_keys, 0);
        switch (c) {
        case E_OPT_END:
            return QX_LS_GO_ON;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        case '1': break;
        case 'a': st->hidden = st->dots = true; break;
        case 'A': st->hidden = true; break;
        case 'c': st->names.colorize = true; break;
        case 'C': st->names.colorize = false; break;
        case 'd': st->order = 2; break;
        case 'e': st->show_inode = true; break;
        case 'F': st->names.indicator = QX_LS_MARKS_ALL; break;
        case 'p': st->names.indicator = QX_LS_MARKS_DIRS; break;
        case 'h': st->human = true; break;
        case 'i':
        case 'r': st->inverse = true; break;
        case 'o':
        case 'g':
            (c == 'o' ? st->show_group : st->show_owner) = false;
            [[fallthrough]];
        case 'l': st->long_format = st->show_mode = st->show_date = st->show_link = true; break;
        case 'k': break; // sizes are shown in bytes already
        case 'I': {
            const char *pattern = e_opt_getstr(&os);
            if (!pattern) {
                qx_warn("ls", 0, "option requires an argument -- 'I'");
                return QX_LS_EUSAGE;
            }
            // Room for every pattern: there are fewer than the arguments.
            if (!st->ignore && !(st->ignore = static_cast<const char **>(malloc(sizeof(char *) * size_t(nargs)))))
                return nomem();
            st->ignore[st->nignore++] = pattern;
            break;
        }
        case 'L': st->show_link = true; break;
        case 'm': st->show_mode = true; break;
        case 'M': st->show_mode = false; break;
        case 'n': st->order = 1; break;
        case 'Q': st->names.quote = true; break;
        case 'R': st->recursive = true; break;
        case 's': st->order = 3; break;
        case 'S': st->order = QX_SORT_LARGEST; break;
        case 't': st->show_date = true; break;
        case 'T': st->show_date = false; break;
        case 'u': st->utc = true; break;
        case 'U': st->order = 0; break;
        case QX_LS_COLOR: {
            const char *v = e_opt_getstr(&os);
            st->names.colorize = !v || strcmp(v, "auto") == 0 || strcmp(v, "always") == 0;
            break;
        }
        case QX_LS_DIRS_FIRST: st->dirs_first = true; break;
        default:
            return qx_unknown_switch("ls", c, qx_switch_msg::named, &os);
        }
    }
}

int colprint_error(int32_t err)
{
    qx_warn("ls", 0, "colprint error: %s", colp_strerror(err));
    return QX_LS_ECOLPRINT;
}

int nomem()
{
    qx_warn("ls", 0, "out of memory");
    return QX_LS_ENOMEM;
}

int32_t column(colp *t, uint32_t type, uint32_t just)
{
    int32_t err = colp_begincolumn(t, type);
    if (!err)
        err = colp_setcolumn_celljust(t, just);
    if (!err)
        err = colp_endcolumn(t);
    return err;
}

int32_t build_header(const run_state *st)
{
    colp *t = st->table;
    int32_t err = colp_setstyle(t, COLP_SIMPLE);
    if (st->long_format) {
        struct {
            bool shown;
            uint32_t type;
        } cols[] = {
            {st->show_inode, COLP_UINT}, {st->show_mode, COLP_STRING}, {true, COLP_UINT}, // inode, mode, links
            {st->show_owner, COLP_STRING}, {st->show_group, COLP_STRING}, {true, COLP_STRING}, // owner, group, size
            {st->show_date, COLP_STRING},
        };
        for (const auto &col : cols)
            if (!err && col.shown)
                err = column(t, col.type, COLP_RIGHT);
    }
    if (!err)
        err = column(t, COLP_STRING, COLP_LEFT);
    if (!err)
        err = colp_endheader(t);
    return err;
}

// Names and types from the directory entries suffice unless a column, a sort key, or a
// colour or mark that depends on the execute bit needs the entry examined.
int reader_details(const run_state *st)
{
    bool more = st->long_format || st->order == QX_SORT_DATE || st->order == QX_SORT_SIZE ||
                st->order == QX_SORT_LARGEST || st->names.colorize || st->names.indicator == QX_LS_MARKS_ALL;
    return more ? QX_DETAILS_ALL : QX_DETAILS_TYPE;
}

int set_up_table(run_state *st)
{
    st->table = colp_new();
    if (!st->table) {
        qx_warn("ls", 0, "could not allocate colprint");
        return QX_LS_ENOMEM;
    }
    if (int32_t err = build_header(st)) {
        colp_delete(st->table);
        st->table = nullptr;
        return colprint_error(err);
    }
    st->queue = deque_new(sizeof(char *));
    st->later = deque_new(sizeof(later_row));
    st->details = reader_details(st);
    st->users = qx_ls_idmap_new();
    st->groups = qx_ls_idmap_new();
    if (!qx_ls_text_init(&st->names.line, QX_LS_LINE) || !st->queue || !st->later || !st->users || !st->groups)
        return nomem();
    // Only the long format shows names; the databases are read once, up front.
    if (st->long_format) {
        qx_ls_idmap_fill_users(st->users);
        qx_ls_idmap_fill_groups(st->groups);
    }
    return QX_LS_GO_ON;
}

void release_state(run_state *st)
{
    if (st->queue) {
        while (char **p = static_cast<char **>(deque_front(st->queue))) {
            free(*p);
            deque_pop_front(st->queue);
        }
        deque_release(st->queue);
    }
    if (st->later) {
        for (; st->later->count; deque_pop_front(st->later))
            free(static_cast<later_row *>(deque_front(st->later))->path);
        deque_release(st->later);
    }
    free(st->ignore);
    free(st->header);
    qx_ls_idmap_release(st->users);
    qx_ls_idmap_release(st->groups);
    qx_ls_names_free(&st->names);
    colp_delete(st->table);
}

int32_t details(run_state *st, const qx_dirent *e)
{
    colp *t = st->table;
    int32_t err = 0;
    if (st->show_inode && (err = colp_addcell_uint(t, uint64_t(e->ino))))
        return err;
    if (st->show_mode) {
        char mode[11];
        qx_ls_modestr(e->mode, mode);
        if ((err = colp_addcell_string(t, mode)))
            return err;
    }
    char size[32];
    qx_ls_sizestr(uint64_t(e->size), st->human, size);
    if ((err = colp_addcell_uint(t, uint64_t(e->nlink))) ||
        (st->show_owner && (err = colp_addcell_string(t, qx_ls_idname(st->users, e->uid)))) ||
        (st->show_group && (err = colp_addcell_string(t, qx_ls_idname(st->groups, e->gid)))) ||
        (err = colp_addcell_string(t, size)))
        return err;
    if (st->show_date) {
        const char *date = qx_ls_datestr(&st->date, int64_t(e->mtime.tv_sec), st->utc);
        err = colp_addcell_string(t, date ? date : "?");
    }
    return err;
}

// One row for entry `e`, whose path is `path`, shown as `shown`.
int add_row(run_state *st, const char *path, const qx_dirent *e, const char *shown)
{
    colp *t = st->table;
    int32_t err = colp_beginrow(t);
    if (!err && st->long_format)
        err = details(st, e);
    if (err)
        return colprint_error(err);
    qx_ls_text *l = &st->names.line;
    l->len = 0;
    l->data[0] = '\0';
    qx_ls_put_named(&st->names, e->mode, shown, strlen(shown));
    if (st->show_link && (e->mode & 0xF000) == 0xA000)
        qx_ls_put_target(&st->names, path, e->size);
    if (l->failed)
        return nomem();
    err = colp_addcell_string(t, l->data);
    if (!err)
        err = colp_endrow(t);
    return err ? colprint_error(err) : 0;
}

// Listings stay in the stream's buffer across directories; what it holds goes out before a
// message, so that where output and messages meet (2>&1) each message follows the listing
// before it. Output found failed then ends the listing, and only that is reported, at the end.
int cannot_access(run_state *st, const char *path, int err)
{
    if (fflush(stdout) != 0 && qx_stdout_failed())
        return QX_LS_EOUTPUT;
    if (err == ESTALE)
        qx_report("ls", path, QX_WALK_CHANGED);
    else
        qx_warn("ls", err, "cannot access %s", path);
    st->status = 1;
    return 0;
}

int flush_rows(run_state *st)
{
    int32_t err = colp_print(st->table, COLP_PRINT_ROWS, stdout);
    if (err)
        return colprint_error(err);
    colp_removerows(st->table);
    return qx_stdout_failed() ? QX_LS_EOUTPUT : 0;
}

// The header line of a listed directory, in the safe form on a terminal.
int put_header(run_state *st, const char *dir)
{
    qx_ls_text *l = &st->names.line;
    l->len = 0;
    qx_ls_text_put_name(l, dir, strlen(dir), st->names.safe);
    qx_ls_text_put(l, ":\n", 2);
    if (l->failed)
        return nomem();
    fputs(l->data, stdout);
    return qx_stdout_failed() ? QX_LS_EOUTPUT : 0;
}

// The rows held back for after the directories, in their order.
int put_later_rows(run_state *st)
{
    int r = 0;
    for (; st->later->count; deque_pop_front(st->later)) {
        auto *l = static_cast<later_row *>(deque_front(st->later));
        if (r == 0)
            r = add_row(st, l->path, &l->ent, l->ent.name);
        free(l->path);
    }
    return r;
}

// Ends the listing being gathered: its header, its rows, and a blank line when `more` are to
// come. Nothing at all for the rows of file operands when there are none.
int end_listing(run_state *st, bool more)
{
    if (int r = put_later_rows(st))
        return r;
    if (!st->header && !colp_getrowcount(st->table))
        return 0;
    int r = st->header ? put_header(st, st->header) : 0;
    free(st->header);
    st->header = nullptr;
    if (r == 0)
        r = flush_rows(st);
    if (r == 0 && more) {
        fputs("\n", stdout);
        r = qx_stdout_failed() ? QX_LS_EOUTPUT : 0;
    }
    return r;
}

// Starts the listing of the directory `path`, once the one before it is out.
int begin_listing(run_state *st, const char *path)
{
    int r = end_listing(st, true);
    if (r == 0 && !(st->header = strdup(path)))
        r = nomem();
    return r;
}

// Whether -I leaves the entry `name` out.
bool ignored(const run_state *st, const char *name)
{
    for (int i = 0; i < st->nignore; i++)
        if (fnmatch(st->ignore[i], name, FNM_PERIOD) == 0)
            return true;
    return false;
}

// --group-directories-first: a directory, or a link to one, comes with the directories.
bool with_directories(const qx_walk_node *node)
{
    struct stat sb;
    if ((node->ent->mode & 0xF000) == 0xA000)
        return fstatat(node->dirfd, node->name, &sb, 0) == 0 && S_ISDIR(sb.st_mode);
    return (node->ent->mode & 0xF000) == 0x4000;
}

// Holds the row of `node` back until the directory's other entries are in.
int hold_row(run_state *st, const qx_walk_node *node)
{
    later_row l{*node->ent, strdup(node->path)};
    if (!l.path || !deque_push_back(st->later, &l)) {
        free(l.path);
        return nomem();
    }
    return 0;
}

// A row for every entry of a listed directory; with -R its subdirectories are entered once
// all its rows are in, the last listed first, each with its whole subtree.
qx_walk_step list_entry(void *ctx, const qx_walk_node *node)
{
    auto *st = static_cast<run_state *>(ctx);
    const qx_dirent *e = node->ent;
    if (st->stopped)
        return QX_WALK_STOP;
    if ((e->name[0] == '.' && !st->hidden) || ignored(st, e->name))
        return QX_WALK_NEXT;
    bool later = st->dirs_first && !with_directories(node);
    if (int r = later ? hold_row(st, node) : add_row(st, node->path, e, e->name)) {
        st->stopped = r;
        return QX_WALK_STOP;
    }
    bool dot = strcmp(e->name, ".") == 0 || strcmp(e->name, "..") == 0;
    return st->recursive && (e->mode & 0xF000) == 0x4000 && !dot ? QX_WALK_DESCEND : QX_WALK_NEXT;
}

void cannot_list(void *ctx, const char *path, int err)
{
    auto *st = static_cast<run_state *>(ctx);
    if (!st->stopped)
        st->stopped = cannot_access(st, path, err);
}

// A subdirectory gets a listing of its own, also when it cannot be listed.
int enter_subdir(void *ctx, const qx_walk_node *node, int err)
{
    auto *st = static_cast<run_state *>(ctx);
    if (st->stopped)
        return -1;
    if (int r = begin_listing(st, node->path)) {
        st->stopped = r;
        return -1;
    }
    if (err)
        cannot_list(st, node->path, err);
    return err ? 1 : 0;
}

// Rows for the entries of the open directory `fd` (closed here), whose path is `path`, and
// with -R the listings of everything below it.
int list_directory(run_state *st, int fd, const char *path)
{
    static constexpr qx_walk_ops ops = {list_entry, enter_subdir, nullptr, cannot_list};
    qx_walk_opts opts{};
    opts.read.order = st->order;
    opts.read.reverse = st->inverse;
    opts.read.all = st->dots;
    opts.read.details = st->details;
    opts.read.fresh = true;
    opts.flags = QX_WALK_SUBDIRS_LAST;
    opts.path = path;
    qx_walk_tree(fd, -1, &opts, &ops, st);
    close(fd);
    return st->stopped;
}

// One operand: a row for a file, the listing (single) or a place in the queue (multiple) for a
// directory.
int list_operand(run_state *st, const char *path, bool single)
{
    struct stat sb;
    if ((st->long_format ? lstat(path, &sb) : stat(path, &sb)) != 0)
        return cannot_access(st, path, errno);
    if (!S_ISDIR(sb.st_mode)) {
        const char *base = qx_basename(path);
        qx_dirent e;
        qx_stat_to_qx_dirent(&sb, base, &e);
        return add_row(st, path, &e, single ? base : path);
    }
    if (single) {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return cannot_access(st, path, errno);
        return list_directory(st, fd, path);
    }
    char *copy = strdup(path);
    if (!copy || !deque_push_back(st->queue, &copy)) {
        free(copy);
        qx_warn("ls", 0, "ran out of memory");
        st->status = 1;
    }
    return 0;
}

int print_listing(run_state *st)
{
    if (int r = end_listing(st, st->queue->count > 0))
        return r;
    while (st->queue->count) {
        char *dir = *static_cast<char **>(deque_front(st->queue));
        deque_pop_front(st->queue);
        st->header = dir;
        int r = list_operand(st, dir, true);
        if (r == 0)
            r = end_listing(st, st->queue->count > 0);
        if (r)
            return r;
    }
    return 0;
}

} // namespace
