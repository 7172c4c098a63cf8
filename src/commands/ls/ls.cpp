// ls: lists files and the contents of directories, one entry per line, short or long.
#include "colprint/colprint.hpp"
#include "commands/ls/ls.hpp"
#include "util/readdir.hpp"
#include "util/util.hpp"
#include "lib/btree.hpp"
#include "lib/deque.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char u_ls_usage[][70] = {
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

constexpr int QX_LS_COLOR = 1000;
constexpr e_longoption u_ls_longopts[] = {{"--color", QX_LS_COLOR}, {nullptr, 0}};

// Starting size of the name text; it grows for longer paths and link targets.
constexpr size_t QX_LS_LINE = 8202;
constexpr int QX_LS_GO_ON = -1;
constexpr int QX_LS_ENOMEM = 101;
constexpr int QX_LS_ECOLPRINT = 5;
constexpr int QX_LS_EOUTPUT = 1; // standard output failed: reported once, at the end

// A subdirectory still to list with -R: its name in the directory `depth - 1` levels below the
// start of the walk, and the device and inode its listing saw (zero when only the type was read).
struct pending_dir {
    char *name;
    int64_t dev, ino;
    int depth;
};

// The directories of the current walk path, start first; each one's path text length.
struct walk_level {
    qx_walk_dir dir;
    size_t path_len;
};

struct _qx_ls {
    bool long_format, show_mode, show_date, show_link, show_inode;
    bool human;
    bool hidden, dots, recursive, utc, inverse;
    int order;
    int details; // what the directory reader examines (QX_DETAILS_*)
    colp *table;
    deque *queue;   // owned path texts of operand directories still to list
    deque *pending; // pending_dir records, the next one to list last
    walk_level *levels;
    int nlevels, levels_cap;
    qx_walk_path path; // of the directory being listed, for headers and link targets
    btree *users, *groups;
    qx_ls_names names; // colours, quotes, marks and the name text
    qx_ls_date date;
    int status; // 1 once an operand or a directory could not be listed
};

int ls_options(_qx_ls *st, int *argc, char ***argv);
int ls_setup(_qx_ls *st);
int ls_item(_qx_ls *st, const char *path, bool single, int depth);
int ls_output(_qx_ls *st);
void ls_release(_qx_ls *st);

} // namespace

int qx_ls(int argc, char **argv)
{
    _qx_ls st{};
    st.order = 1;
    st.names.safe = isatty(1);
    st.names.colorize = st.names.safe;
    int r = ls_options(&st, &argc, &argv);
    if (r == QX_LS_GO_ON)
        r = ls_setup(&st);
    if (r == QX_LS_GO_ON) {
        r = 0;
        if (argc == 0)
            r = ls_item(&st, ".", true, 0);
        for (int i = 0; i < argc && r == 0; i++)
            r = ls_item(&st, argv[i], argc == 1, 0);
        if (r == 0)
            r = ls_output(&st);
        if (r == 0)
            r = st.status;
    }
    ls_release(&st);
    return r;
}

namespace {

int ls_options(_qx_ls *st, int *argc, char ***argv)
{
    e_option_state os;
    e_initoption(&os, argc, argv, 1);
    e_setlongoption(&os, u_ls_longopts);
    for (;;) {
        int c = e_getoption(&os);
        switch (c) {
        case E_OPT_END:
            return QX_LS_GO_ON;
        case E_OPT_HELP:
            return qx_print_lines(u_ls_usage);
        case '1': break;
        case 'a': st->hidden = st->dots = true; break;
        case 'A': st->hidden = true; break;
        case 'c': st->names.colorize = true; break;
        case 'C': st->names.colorize = false; break;
        case 'd': st->order = 2; break;
        case 'e': st->show_inode = true; break;
        case 'F': st->names.indicator = true; break;
        case 'h': st->human = true; break;
        case 'i': st->inverse = true; break;
        case 'l': st->long_format = st->show_mode = st->show_date = st->show_link = true; break;
        case 'L': st->show_link = true; break;
        case 'm': st->show_mode = true; break;
        case 'M': st->show_mode = false; break;
        case 'n': st->order = 1; break;
        case 'Q': st->names.quote = true; break;
        case 'R': st->recursive = true; break;
        case 's': st->order = 3; break;
        case 't': st->show_date = true; break;
        case 'T': st->show_date = false; break;
        case 'u': st->utc = true; break;
        case 'U': st->order = 0; break;
        case QX_LS_COLOR: {
            const char *v = e_opt_getstr(&os);
            st->names.colorize = !v || strcmp(v, "auto") == 0 || strcmp(v, "always") == 0;
            break;
        }
        default:
            return qx_unknown_switch("ls", c, qx_switch_msg::named);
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

int32_t ls_header(const _qx_ls *st)
{
    colp *t = st->table;
    int32_t err = colp_setstyle(t, COLP_SIMPLE);
    if (st->long_format) {
        struct {
            bool shown;
            uint32_t type;
        } cols[] = {
            {st->show_inode, COLP_UINT}, {st->show_mode, COLP_STRING}, {true, COLP_UINT},   // inode, mode, links
            {true, COLP_STRING},         {true, COLP_STRING},          {true, COLP_STRING}, // owner, group, size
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
int reader_details(const _qx_ls *st)
{
    bool more = st->long_format || st->order == QX_SORT_DATE || st->order == QX_SORT_SIZE ||
                st->names.colorize || st->names.indicator;
    return more ? QX_DETAILS_ALL : QX_DETAILS_TYPE;
}

int ls_setup(_qx_ls *st)
{
    st->table = colp_new();
    if (!st->table) {
        qx_warn("ls", 0, "could not allocate colprint");
        return QX_LS_ENOMEM;
    }
    if (int32_t err = ls_header(st)) {
        colp_delete(st->table);
        st->table = nullptr;
        return colprint_error(err);
    }
    st->queue = deque_new(sizeof(char *));
    st->pending = deque_new(sizeof(pending_dir));
    st->details = reader_details(st);
    st->users = qx_ls_idmap_new();
    st->groups = qx_ls_idmap_new();
    if (!qx_ls_text_init(&st->names.line, QX_LS_LINE) || !st->queue || !st->pending || !st->users || !st->groups)
        return nomem();
    // Only the long format shows names; the databases are read once, up front.
    if (st->long_format) {
        qx_ls_idmap_fill_users(st->users);
        qx_ls_idmap_fill_groups(st->groups);
    }
    return QX_LS_GO_ON;
}

void ls_release(_qx_ls *st)
{
    if (st->queue) {
        while (char **p = static_cast<char **>(deque_front(st->queue))) {
            free(*p);
            deque_pop_front(st->queue);
        }
        deque_release(st->queue);
    }
    if (st->pending) {
        for (; st->pending->count; deque_pop_back(st->pending))
            free(static_cast<pending_dir *>(deque_back(st->pending))->name);
        deque_release(st->pending);
    }
    for (int i = 0; i < st->nlevels; i++)
        if (st->levels[i].dir.fd >= 0)
            close(st->levels[i].dir.fd);
    free(st->levels);
    free(st->path.text);
    qx_ls_idmap_release(st->users);
    qx_ls_idmap_release(st->groups);
    qx_ls_names_free(&st->names);
    colp_delete(st->table);
}

int32_t details(_qx_ls *st, const qx_dirent *e)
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
        (err = colp_addcell_string(t, qx_ls_idname(st->users, e->uid))) ||
        (err = colp_addcell_string(t, qx_ls_idname(st->groups, e->gid))) || (err = colp_addcell_string(t, size)))
        return err;
    if (st->show_date) {
        const char *date = qx_ls_datestr(&st->date, int64_t(e->mtime.tv_sec), st->utc);
        err = colp_addcell_string(t, date ? date : "?");
    }
    return err;
}

// One row for entry `e`, shown as `shown`; `dir` is the directory holding it, or null for an
// operand, whose path is `path`.
int ls_row(_qx_ls *st, const char *dir, const char *path, const qx_dirent *e, const char *shown)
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
    if (st->show_link && (e->mode & 0xF000) == 0xA000) {
        char *own = dir ? qx_joinpath(dir, e->name) : nullptr;
        if (dir && !own)
            l->failed = true;
        else
            qx_ls_put_target(&st->names, dir ? own : path, e->size);
        free(own);
    }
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
int cannot_access(_qx_ls *st, const char *path)
{
    int err = errno;
    if (fflush(stdout) != 0 && qx_stdout_failed())
        return QX_LS_EOUTPUT;
    qx_warn("ls", err, "cannot access %s", path);
    st->status = 1;
    return 0;
}

void ran_out(_qx_ls *st)
{
    qx_warn("ls", 0, "ran out of memory");
    st->status = 1;
}

// Holds `fd` as the walk's directory `depth` levels below its start, whose path text is the
// current one; the directory above lets go of its descriptor when it is a deep one.
bool hold_level(_qx_ls *st, int fd, int depth)
{
    if (depth >= st->levels_cap) {
        int cap = st->levels_cap ? st->levels_cap * 2 : 16;
        auto *grown = static_cast<walk_level *>(realloc(st->levels, size_t(cap) * sizeof(walk_level)));
        if (!grown) {
            close(fd);
            return false;
        }
        st->levels = grown;
        st->levels_cap = cap;
    }
    if (qx_walk_hold(&st->levels[depth].dir, fd) != 0)
        st->levels[depth].dir = {-1, 0, 0}; // its subdirectories are then reached by path
    st->levels[depth].path_len = st->path.len;
    st->nlevels = depth + 1;
    if (depth > 0)
        qx_walk_let_go(&st->levels[depth - 1].dir, depth - 1);
    return true;
}

// Leaves the deepest level of the walk, getting the one above back through its "..".
void drop_level(_qx_ls *st)
{
    walk_level *top = &st->levels[--st->nlevels];
    if (st->nlevels > 0 && top->dir.fd >= 0)
        qx_walk_regain(&st->levels[st->nlevels - 1].dir, top->dir.fd);
    if (top->dir.fd >= 0)
        close(top->dir.fd);
}

void drop_levels(_qx_ls *st)
{
    for (; st->nlevels > 0; st->nlevels--)
        if (st->levels[st->nlevels - 1].dir.fd >= 0)
            close(st->levels[st->nlevels - 1].dir.fd);
}

// Rows for the entries of the open directory `fd` (closed here), whose path is `path`; with -R
// its subdirectories are kept to be listed next, and the directory stays open for them.
int ls_dir(_qx_ls *st, int fd, const char *path, int depth)
{
    deque *entries = qx_readdirat_ex(fd, st->order, st->inverse, st->dots, st->details);
    if (!entries) {
        int r = cannot_access(st, path);
        close(fd);
        return r;
    }
    int r = 0;
    bool has_sub = false;
    size_t first_sub = st->pending->count;
    for (; entries->count && r == 0; deque_pop_front(entries)) {
        const qx_dirent *e = static_cast<const qx_dirent *>(deque_front(entries));
        if (e->name[0] == '.' && !st->hidden)
            continue;
        r = ls_row(st, path, nullptr, e, e->name);
        bool dot = strcmp(e->name, ".") == 0 || strcmp(e->name, "..") == 0;
        if (r || !st->recursive || (e->mode & 0xF000) != 0x4000 || dot)
            continue;
        pending_dir sub{strdup(e->name), e->dev, e->ino, depth + 1};
        if (!sub.name || !deque_push_back(st->pending, &sub)) {
            free(sub.name);
            ran_out(st);
            break;
        }
        has_sub = true;
    }
    deque_release(entries);
    if (!has_sub)
        close(fd);
    else if (!hold_level(st, fd, depth)) {
        for (; st->pending->count > first_sub; deque_pop_back(st->pending))
            free(static_cast<pending_dir *>(deque_back(st->pending))->name);
        ran_out(st);
    }
    return r;
}

// One operand or queued directory: a row for a file, the listing (single) or a place in the
// queue (multiple) for a directory.
int ls_item(_qx_ls *st, const char *path, bool single, int depth)
{
    struct stat sb;
    if ((st->long_format ? lstat(path, &sb) : stat(path, &sb)) != 0)
        return cannot_access(st, path);
    if (!S_ISDIR(sb.st_mode)) {
        const char *base = qx_basename(path);
        qx_dirent e;
        qx_stat_to_qx_dirent(&sb, base, &e);
        return ls_row(st, nullptr, path, &e, single ? base : path);
    }
    if (single) {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return cannot_access(st, path);
        if (depth == 0) {
            qx_walk_path_cut(&st->path, 0);
            qx_walk_path_push(&st->path, path);
        }
        return ls_dir(st, fd, path, depth);
    }
    char *copy = strdup(path);
    if (!copy || !deque_push_back(st->queue, &copy)) {
        free(copy);
        ran_out(st);
    }
    return 0;
}

int flush_rows(_qx_ls *st)
{
    int32_t err = colp_print(st->table, COLP_PRINT_ROWS, stdout);
    if (err)
        return colprint_error(err);
    colp_removerows(st->table);
    return qx_stdout_failed() ? QX_LS_EOUTPUT : 0;
}

// A blank line between listings while more are to come; nothing more is listed once standard
// output failed.
int put_gap(const _qx_ls *st)
{
    if (!st->pending->count && !st->queue->count)
        return 0;
    fputs("\n", stdout);
    return qx_stdout_failed() ? QX_LS_EOUTPUT : 0;
}

// The header line of a listed directory, in the safe form on a terminal.
int put_header(_qx_ls *st, const char *dir)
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

// The next subdirectory of the walk, opened relative to the directory holding it. Where that
// cannot be done (it is gone or no longer a directory, or the walk lost its place above it) it
// is taken by its path, as an operand would be.
int walk_next(_qx_ls *st)
{
    pending_dir next = *static_cast<pending_dir *>(deque_back(st->pending));
    deque_pop_back(st->pending);
    while (st->nlevels > next.depth)
        drop_level(st);
    bool placed = st->nlevels == next.depth;
    int parent = placed ? st->levels[next.depth - 1].dir.fd : -1;
    qx_walk_path_cut(&st->path, placed ? st->levels[next.depth - 1].path_len : 0);
    size_t before = qx_walk_path_push(&st->path, next.name);
    if (st->path.len == before) {
        free(next.name);
        return nomem();
    }
    qx_dirent seen;
    seen.dev = next.dev;
    seen.ino = next.ino;
    int fd = parent >= 0 ? qx_walk_open(parent, next.name, next.dev ? &seen : nullptr) : -1;
    free(next.name);
    // The path text stays as it is while this directory is listed.
    const char *dir = qx_walk_path_text(&st->path);
    int r = fd >= 0 ? ls_dir(st, fd, dir, next.depth) : ls_item(st, dir, true, next.depth);
    if (r == 0)
        r = put_header(st, dir);
    if (r == 0)
        r = flush_rows(st);
    if (r == 0)
        r = put_gap(st);
    return r;
}

int ls_output(_qx_ls *st)
{
    if (colp_getrowcount(st->table)) {
        if (int r = flush_rows(st))
            return r;
        if (int r = put_gap(st))
            return r;
    }
    for (;;) {
        while (st->pending->count)
            if (int r = walk_next(st))
                return r;
        drop_levels(st);
        if (!st->queue->count)
            return 0;
        char *dir = *static_cast<char **>(deque_front(st->queue));
        deque_pop_front(st->queue);
        int r = ls_item(st, dir, true, 0);
        if (r == 0)
            r = put_header(st, dir);
        if (r == 0)
            r = flush_rows(st);
        free(dir);
        if (r == 0)
            r = put_gap(st);
        if (r)
            return r;
    }
}

} // namespace
