// ls in POSIX mode: POSIX's letters, with GNU ls's choices under POSIXLY_CORRECT where POSIX
// leaves one (its -l layout, its columns, 512-byte blocks).
#include "commands/ls/posix.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace {

enum layout { one_per_line, long_format, columns, across, commas };
enum sort_key { by_name, by_time, by_size, unsorted };
enum time_key { mtime, ctime_, atime };
enum marks { no_marks, slash_marks, all_marks };
enum deref { deref_dirs, deref_args, deref_always, deref_never };

struct settings {
    layout format;
    sort_key sort;
    bool sort_given;
    time_key when;
    bool reverse, all, almost_all, dirs_self, inode, blocks, kib, numeric, no_owner, no_group;
    bool qmark, recursive;
    bool shell_quote; // on a terminal
    marks mark;
    deref follow;
    bool follow_given;
    size_t width; // line length for the column layouts
    time_t now;
};

struct entry {
    char *name;  // as shown: an operand as given, else the name in its directory
    struct stat st;
    bool stat_ok;      // examined; else only the type and inode number of its directory entry are known
    bool failed;       // could not be examined (reported)
    char *target;      // -l: the text of a link
    mode_t target_mode; // its target's mode, 0 when it cannot be examined
    bool is_dir;       // to be listed as a directory (operands) or entered (-R)
};

struct listing {
    entry *v;
    size_t n, cap;
};

int g_status;

bool push(listing *l, const entry &e)
{
    if (l->n == l->cap) {
        size_t cap = l->cap ? l->cap * 2 : 64;
        auto *more = static_cast<entry *>(realloc(l->v, cap * sizeof(entry)));
        if (!more)
            return false;
        l->v = more;
        l->cap = cap;
    }
    l->v[l->n++] = e;
    return true;
}

void clear(listing *l)
{
    for (size_t i = 0; i < l->n; i++) {
        free(l->v[i].name);
        free(l->v[i].target);
    }
    l->n = 0;
}

const settings *g_sort_settings;

const struct timespec &time_of(const struct stat &st, time_key k)
{
    return k == ctime_ ? st.st_ctim : k == atime ? st.st_atim : st.st_mtim;
}

int compare(const void *pa, const void *pb)
{
    const auto *a = static_cast<const entry *>(pa);
    const auto *b = static_cast<const entry *>(pb);
    const settings &s = *g_sort_settings;
    if (s.reverse)
        std::swap(a, b);
    if (s.sort == by_time) {
        const struct timespec &ta = time_of(a->st, s.when), &tb = time_of(b->st, s.when);
        if (ta.tv_sec != tb.tv_sec)
            return ta.tv_sec < tb.tv_sec ? 1 : -1;
        if (ta.tv_nsec != tb.tv_nsec)
            return ta.tv_nsec < tb.tv_nsec ? 1 : -1;
    } else if (s.sort == by_size) {
        if (a->st.st_size != b->st.st_size)
            return a->st.st_size < b->st.st_size ? 1 : -1;
    }
    return strcmp(a->name, b->name);
}

void sort_listing(const settings &s, listing *l)
{
    if (s.sort == unsorted || l->n < 2)
        return;
    g_sort_settings = &s;
    qsort(l->v, l->n, sizeof(entry), compare);
}

// On a terminal names are shown as GNU ls shows them there: as a shell would read them. A
// name with a byte the shell treats specially is quoted, '...' (a quote inside as '\'', a
// byte that is not printable as $'\ooo' or $'\n'), or "..." where it holds a quote and
// nothing "..." would change; in a listing with such names the others get a blank before
// them so that the names line up.
bool g_at_special; // -F: a '@' in a name asks for quotes too, as GNU ls has it

bool shell_special(const char *name)
{
    if (g_at_special && strchr(name, '@'))
        return true;
    if (!*name || ((name[0] == '{' || name[0] == '}') && !name[1]) || name[0] == '#' || name[0] == '~')
        return true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        if (*p < 0x20 || *p >= 0x7f || strchr(" !\"$&'()*;<=>?[\\^`|", *p))
            return true;
    return false;
}

// The quoted form of `name`, printed when `print`; its length.
size_t shell_form(const char *name, bool print)
{
    size_t n = 0;
    auto out = [&](char c) {
        if (print)
            putchar(c);
        n++;
    };
    bool quote = strchr(name, '\'') != nullptr, plain = true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        if (!(isalnum(*p) || strchr("%+,-./:]_@ '", *p)))
            plain = false;
    if (quote && plain) {
        out('"');
        for (const char *p = name; *p; p++)
            out(*p);
        out('"');
        return n;
    }
    out('\'');
    bool in_escape = false; // within a $'...' part
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        unsigned char c = *p;
        if (c == '\'') {
            for (char q : {'\'', '\\', '\'', '\''})
                out(q);
            in_escape = false;
            continue;
        }
        if (c >= 0x20 && c < 0x7f) {
            if (in_escape) {
                out('\'');
                out('\'');
                in_escape = false;
            }
            out(static_cast<char>(c));
            continue;
        }
        if (!in_escape) {
            out('\'');
            out('$');
            out('\'');
            in_escape = true;
        }
        out('\\');
        const char *named = strchr("\aa\bb\ff\nn\rr\tt\vv", c);
        if (named && c) {
            out(named[1]);
        } else {
            out(static_cast<char>('0' + (c >> 6)));
            out(static_cast<char>('0' + ((c >> 3) & 7)));
            out(static_cast<char>('0' + (c & 7)));
        }
    }
    out('\'');
    return n;
}

// Whether the names of the listing being shown are lined up behind a blank.
bool g_align;

// The name as shown; with -q (off a terminal) each byte that is not printable is '?'.
void put_name(const settings &s, const char *name, bool align = false)
{
    if (s.shell_quote) {
        if (shell_special(name))
            shell_form(name, true);
        else
            printf("%s%s", align && g_align ? " " : "", name);
        return;
    }
    if (!s.qmark) {
        fputs(name, stdout);
        return;
    }
    for (const char *p = name; *p; p++)
        putchar(*p >= 0x20 && *p < 0x7f ? *p : '?');
}

// The columns a name takes: with -q one a byte; else none for a control byte (the terminal
// shows nothing for it) and one for any other, as GNU ls counts them in the C locale.
size_t name_width(const settings &s, const char *name, bool align = false)
{
    if (s.shell_quote)
        return shell_special(name) ? shell_form(name, false) : strlen(name) + (align && g_align);
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        n += s.qmark || (*p >= 0x20 && *p != 0x7f);
    return n;
}

// The mark after a name; where the file could not be examined (`ok` false) `mode` holds
// only its type, and a regular file gets none.
char type_mark(const settings &s, bool ok, mode_t mode)
{
    if (s.mark == no_marks || !(mode & S_IFMT))
        return 0;
    if (S_ISDIR(mode))
        return '/';
    if (s.mark == slash_marks)
        return 0;
    if (S_ISREG(mode))
        return ok && (mode & 0111) ? '*' : 0;
    if (S_ISLNK(mode))
        return '@';
    if (S_ISFIFO(mode))
        return '|';
    if (S_ISSOCK(mode))
        return '=';
    return 0;
}

unsigned long long blocks_of(const settings &s, const struct stat &st)
{
    unsigned long long unit = s.kib ? 1024 : 512;
    return (static_cast<unsigned long long>(st.st_blocks) * 512 + unit - 1) / unit;
}

int digits(unsigned long long n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        d++;
    }
    return d;
}

// GNU's mode string: type letter, rwx with s/S and t/T.
void mode_string(mode_t m, char out[11])
{
    out[0] = S_ISDIR(m) ? 'd' : S_ISLNK(m) ? 'l' : S_ISCHR(m) ? 'c' : S_ISBLK(m) ? 'b' : S_ISFIFO(m) ? 'p' : S_ISSOCK(m) ? 's' : '-';
    const char *rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; i++)
        out[1 + i] = m & (0400 >> i) ? rwx[i] : '-';
    if (m & S_ISUID)
        out[3] = m & S_IXUSR ? 's' : 'S';
    if (m & S_ISGID)
        out[6] = m & S_IXGRP ? 's' : 'S';
    if (m & S_ISVTX)
        out[9] = m & S_IXOTH ? 't' : 'T';
    out[10] = 0;
}

// Names of ids, the last one asked for remembered (a tree is mostly of one owner).
struct id_cache {
    bool valid;
    unsigned id;
    bool named;
    char text[256];
};

const char *id_text(id_cache *c, unsigned id, bool group, bool numeric, bool *named)
{
    if (!c->valid || c->id != id) {
        c->valid = true;
        c->id = id;
        const char *name = nullptr;
        if (!numeric) {
            if (group) {
                const struct group *g = getgrgid(id);
                name = g ? g->gr_name : nullptr;
            } else {
                const struct passwd *p = getpwuid(id);
                name = p ? p->pw_name : nullptr;
            }
        }
        c->named = name != nullptr;
        if (name)
            snprintf(c->text, sizeof c->text, "%s", name);
        else
            snprintf(c->text, sizeof c->text, "%u", id);
    }
    *named = c->named;
    return c->text;
}

id_cache g_users, g_groups;

struct widths {
    int inode, blocks, links, owner, group, size, major, minor;
};

void measure(const settings &s, const listing &l, widths *w)
{
    for (size_t i = 0; i < l.n; i++) {
        if (l.v[i].failed)
            continue;
        const struct stat &st = l.v[i].st;
        if (s.inode)
            w->inode = std::max(w->inode, digits(st.st_ino));
        if (s.blocks)
            w->blocks = std::max(w->blocks, digits(blocks_of(s, st)));
        if (s.format != long_format)
            continue;
        bool named;
        w->links = std::max(w->links, digits(st.st_nlink));
        if (!s.no_owner)
            w->owner = std::max(w->owner, static_cast<int>(strlen(id_text(&g_users, st.st_uid, false, s.numeric, &named))));
        if (!s.no_group)
            w->group = std::max(w->group, static_cast<int>(strlen(id_text(&g_groups, st.st_gid, true, s.numeric, &named))));
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            w->major = std::max(w->major, digits(major(st.st_rdev)));
            w->minor = std::max(w->minor, digits(minor(st.st_rdev)));
        } else {
            w->size = std::max(w->size, digits(static_cast<unsigned long long>(st.st_size)));
        }
    }
    if (w->major)
        w->size = std::max(w->size, w->major + 2 + w->minor);
}

// GNU's date: "Mon dd hh:mm" within six months before now, "Mon dd  yyyy" otherwise.
void put_date(const settings &s, const struct timespec &t)
{
    static constexpr char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm;
    time_t when = t.tv_sec;
    if (!localtime_r(&when, &tm)) {
        printf("%12lld", static_cast<long long>(when));
        return;
    }
    time_t six_months_ago = s.now - 31556952 / 2;
    bool recent = six_months_ago <= when && when <= s.now;
    if (recent)
        printf("%s %2d %02d:%02d", months[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min);
    else
        printf("%s %2d  %d", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
}

size_t shown_length(const settings &s, const entry &e, const widths &w)
{
    size_t len = name_width(s, e.name, true);
    if (s.inode)
        len += 1 + (s.format != commas ? static_cast<size_t>(w.inode) : e.failed ? 1 : static_cast<size_t>(digits(e.st.st_ino)));
    if (s.blocks)
        len += 1 + (s.format != commas ? static_cast<size_t>(w.blocks)
                    : e.failed             ? 1
                                           : static_cast<size_t>(digits(blocks_of(s, e.st))));
    if (type_mark(s, e.stat_ok, e.st.st_mode))
        len++;
    return len;
}

void put_short(const settings &s, const entry &e, const widths &w)
{
    int pad = s.format == commas ? 0 : 1;
    if (s.inode && e.failed)
        printf("%*s ", pad ? w.inode : 0, "?");
    else if (s.inode)
        printf("%*llu ", pad ? w.inode : 0, static_cast<unsigned long long>(e.st.st_ino));
    if (s.blocks && e.failed)
        printf("%*s ", pad ? w.blocks : 0, "?");
    else if (s.blocks)
        printf("%*llu ", pad ? w.blocks : 0, blocks_of(s, e.st));
    put_name(s, e.name, true);
    if (char c = type_mark(s, e.stat_ok, e.st.st_mode))
        putchar(c);
}

void put_long(const settings &s, const entry &e, const widths &w)
{
    const struct stat &st = e.st;
    if (e.failed) {
        char mode[11];
        mode_string(st.st_mode & S_IFMT, mode);
        memset(mode + 1, '?', 9);
        if (s.inode)
            printf("%*s ", w.inode, "?");
        if (s.blocks)
            printf("%*s ", w.blocks, "?");
        printf("%s %*s ", mode, w.links, "?");
        if (!s.no_owner)
            printf("%-*s ", w.owner, "?");
        if (!s.no_group)
            printf("%-*s ", w.group, "?");
        printf("%*s %12s ", w.size, "?", "?");
        put_name(s, e.name, true);
        if (char c = type_mark(s, false, st.st_mode))
            putchar(c);
        return;
    }
    if (s.inode)
        printf("%*llu ", w.inode, static_cast<unsigned long long>(st.st_ino));
    if (s.blocks)
        printf("%*llu ", w.blocks, blocks_of(s, st));
    char mode[11];
    mode_string(st.st_mode, mode);
    printf("%s %*llu ", mode, w.links, static_cast<unsigned long long>(st.st_nlink));
    bool named;
    if (!s.no_owner) {
        const char *t = id_text(&g_users, st.st_uid, false, s.numeric, &named);
        printf(named ? "%-*s " : "%*s ", w.owner, t);
    }
    if (!s.no_group) {
        const char *t = id_text(&g_groups, st.st_gid, true, s.numeric, &named);
        printf(named ? "%-*s " : "%*s ", w.group, t);
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        int blanks = w.size - (w.major + 2 + w.minor);
        printf("%*u, %*u ", w.major + std::max(0, blanks), major(st.st_rdev), w.minor, minor(st.st_rdev));
    } else {
        printf("%*llu ", w.size, static_cast<unsigned long long>(st.st_size));
    }
    put_date(s, time_of(st, s.when));
    putchar(' ');
    put_name(s, e.name, true);
    if (S_ISLNK(st.st_mode)) {
        if (e.target) {
            fputs(" -> ", stdout);
            put_name(s, e.target);
            if (char c = s.mark == all_marks ? type_mark(s, e.target_mode != 0, e.target_mode) : 0)
                putchar(c);
        }
    } else if (char c = type_mark(s, e.stat_ok, st.st_mode)) {
        putchar(c);
    }
}

// Blanks from column `from` to column `to`, with tabs of 8 where they fit, as GNU ls pads
// (none for lines of unlimited width).
bool g_tabs = true;

void indent(size_t from, size_t to)
{
    while (from < to) {
        if (g_tabs && to / 8 > (from + 1) / 8) {
            putchar('\t');
            from += 8 - from % 8;
        } else {
            putchar(' ');
            from++;
        }
    }
}

// The most columns whose widest names, two blanks apart, fit in a line shorter than the
// width; `col` receives each column's width.
size_t fit_columns(const settings &s, const listing &l, const widths &w, bool by_columns, size_t **col)
{
    if (s.width == SIZE_MAX) { // no limit: one line
        auto *chosen = static_cast<size_t *>(malloc(l.n * sizeof(size_t)));
        for (size_t f = 0; chosen && f < l.n; f++)
            chosen[f] = shown_length(s, l.v[f], w) + 2;
        *col = chosen;
        return chosen ? l.n : 0;
    }
    size_t max_idx = s.width / 3 + (s.width % 3 != 0);
    size_t max_cols = std::max<size_t>(1, std::min(max_idx, l.n));
    // A triangle of column widths: arrangement i (i + 1 columns) has i + 1 of them.
    auto *arr = static_cast<size_t *>(calloc(max_cols * (max_cols + 1) / 2, sizeof(size_t)));
    auto *line = static_cast<size_t *>(calloc(max_cols, sizeof(size_t)));
    auto *valid = static_cast<bool *>(malloc(max_cols));
    if (!arr || !line || !valid) {
        free(arr);
        free(line);
        free(valid);
        *col = nullptr;
        return 0;
    }
    for (size_t i = 0; i < max_cols; i++)
        valid[i] = true;
    for (size_t f = 0; f < l.n; f++) {
        size_t len = shown_length(s, l.v[f], w);
        for (size_t i = 0; i < max_cols; i++) {
            if (!valid[i])
                continue;
            size_t idx = by_columns ? f / ((l.n + i) / (i + 1)) : f % (i + 1);
            size_t real = len + (idx == i ? 0 : 2);
            size_t *c = &arr[i * (i + 1) / 2 + idx];
            if (*c < real) {
                line[i] += real - *c;
                *c = real;
                valid[i] = line[i] < s.width;
            }
        }
    }
    size_t cols = max_cols;
    while (cols > 1 && !valid[cols - 1])
        cols--;
    auto *chosen = static_cast<size_t *>(malloc(cols * sizeof(size_t)));
    if (chosen)
        memcpy(chosen, &arr[(cols - 1) * cols / 2], cols * sizeof(size_t));
    free(arr);
    free(line);
    free(valid);
    *col = chosen;
    return chosen ? cols : 0;
}

// The rows of `l`; its columns as wide as those of `l` and `also` need (the operands that are
// directories are measured with the files, as GNU ls measures them).
bool put_listing(const settings &s, const listing &l, bool total, const listing *also = nullptr)
{
    g_align = false;
    bool aligned = s.format == long_format || s.format == columns || s.format == across;
    for (size_t i = 0; s.shell_quote && aligned && i < l.n && !g_align; i++)
        g_align = shell_special(l.v[i].name);
    widths w{1, 1, 1, 1, 1, 1, 0, 0};
    measure(s, l, &w);
    if (also)
        measure(s, *also, &w);
    if (total && (s.format == long_format || s.blocks)) {
        unsigned long long sum = 0;
        for (size_t i = 0; i < l.n; i++)
            sum += static_cast<unsigned long long>(l.v[i].st.st_blocks);
        unsigned long long unit = s.kib ? 2 : 1;
        printf("total %llu\n", (sum + unit - 1) / unit);
    }
    if (l.n == 0)
        return true;
    switch (s.format) {
    case long_format:
    case one_per_line:
        for (size_t i = 0; i < l.n; i++) {
            if (s.format == long_format)
                put_long(s, l.v[i], w);
            else
                put_short(s, l.v[i], w);
            putchar('\n');
        }
        return true;
    case commas: {
        size_t pos = 0;
        for (size_t i = 0; i < l.n; i++) {
            size_t len = shown_length(s, l.v[i], w);
            if (i) {
                bool fits = pos + len + 2 < s.width;
                putchar(',');
                putchar(fits ? ' ' : '\n');
                pos = fits ? pos + 2 : 0;
            }
            put_short(s, l.v[i], w);
            pos += len;
        }
        putchar('\n');
        return true;
    }
    case columns:
    case across: {
        size_t *col;
        size_t cols = fit_columns(s, l, w, s.format == columns, &col);
        if (!cols)
            return false;
        if (s.format == columns) {
            size_t rows = l.n / cols + (l.n % cols != 0);
            for (size_t r = 0; r < rows; r++) {
                size_t pos = 0;
                for (size_t c = 0, f = r;; c++) {
                    put_short(s, l.v[f], w);
                    size_t len = shown_length(s, l.v[f], w);
                    f += rows;
                    if (f >= l.n)
                        break;
                    indent(pos + len, pos + col[c]);
                    pos += col[c];
                }
                putchar('\n');
            }
        } else {
            size_t pos = 0;
            for (size_t f = 0; f < l.n; f++) {
                size_t c = f % cols;
                if (f && c == 0) {
                    putchar('\n');
                    pos = 0;
                } else if (f) {
                    indent(pos + shown_length(s, l.v[f - 1], w), pos + col[c - 1]);
                    pos += col[c - 1];
                }
                put_short(s, l.v[f], w);
            }
            putchar('\n');
        }
        free(col);
        return true;
    }
    }
    return true;
}

// Whether an entry of type `type` (from its directory) must be examined for what is shown and
// sorted; GNU ls examines no more, so it reports no more.
bool needs_stat(const settings &s, unsigned char type)
{
    if (s.format == long_format || s.blocks || s.sort == by_time || s.sort == by_size || type == DT_UNKNOWN)
        return true;
    if (type == DT_LNK && s.follow == deref_always && (s.inode || s.mark != no_marks || s.recursive))
        return true;
    return type == DT_REG && s.mark == all_marks;
}

// The details of `e` (its name relative to `dirfd`), examined as the settings say.
bool examine(const settings &s, int dirfd, const char *name, bool operand, entry *e)
{
    bool follow = s.follow == deref_always || (operand && s.follow == deref_args);
    int r = fstatat(dirfd, name, &e->st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (r != 0)
        return false;
    e->stat_ok = true;
    if (S_ISLNK(e->st.st_mode) && operand && s.follow == deref_dirs) {
        struct stat t;
        if (fstatat(dirfd, name, &t, 0) == 0 && S_ISDIR(t.st_mode))
            e->is_dir = true;
    }
    if (S_ISDIR(e->st.st_mode))
        e->is_dir = true;
    if (S_ISLNK(e->st.st_mode) && s.format == long_format) {
        size_t cap = e->st.st_size > 0 ? static_cast<size_t>(e->st.st_size) + 1 : PATH_MAX;
        e->target = static_cast<char *>(malloc(cap));
        ssize_t n = e->target ? readlinkat(dirfd, name, e->target, cap) : -1;
        if (n < 0 || static_cast<size_t>(n) >= cap) {
            free(e->target);
            e->target = nullptr;
        } else {
            e->target[n] = 0;
            struct stat t;
            if (s.mark != no_marks && fstatat(dirfd, name, &t, 0) == 0)
                e->target_mode = t.st_mode;
        }
    }
    return true;
}

void cannot(const char *what, const char *name, int err, int status)
{
    fflush(stdout);
    qx_warn("ls", err, "%s '%s'", what, name);
    if (g_status < status)
        g_status = status;
}

bool g_first = true; // nothing printed yet: no blank line before a header

char *join(const char *dir, const char *name)
{
    size_t n = strlen(dir);
    bool slash = n && dir[n - 1] == '/';
    size_t len = n + !slash + strlen(name) + 1;
    auto *p = static_cast<char *>(malloc(len));
    if (p)
        snprintf(p, len, "%s%s%s", dir, slash ? "" : "/", name);
    return p;
}

// The listing of the directory open as `fd` (closed here) and named `path`, then with -R of
// its subdirectories, each below its parent's descriptor.
bool list_dir(const settings &s, int fd, const char *path, bool header, bool operand)
{
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        cannot("cannot open directory", path, errno, operand ? 2 : 1);
        return true;
    }
    // The header first: what reading the directory reports comes after it.
    if (header) {
        if (!g_first)
            putchar('\n');
        put_name(s, path);
        fputs(":\n", stdout);
    }
    g_first = false;
    listing l{};
    bool ok = true;
    errno = 0;
    while (struct dirent *de = readdir(d)) {
        const char *n = de->d_name;
        if (n[0] == '.' && !s.all && (!s.almost_all || n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            errno = 0;
            continue;
        }
        entry e{};
        e.name = strdup(n);
        if (!e.name || !push(&l, e)) {
            free(e.name);
            ok = false;
            break;
        }
        entry *p = &l.v[l.n - 1];
        if (!needs_stat(s, de->d_type)) {
            p->st.st_mode = DTTOIF(de->d_type);
            p->st.st_ino = de->d_ino;
            p->is_dir = de->d_type == DT_DIR;
        } else if (!examine(s, dirfd(d), n, false, p)) {
            p->failed = true;
            // Listed all the same, with what is known of it: its type.
            int err = errno;
            char *full = strcmp(path, ".") ? join(path, n) : nullptr;
            cannot("cannot access", full ? full : n, err, 1);
            free(full);
            struct stat lst;
            memset(&p->st, 0, sizeof p->st);
            if (fstatat(dirfd(d), n, &lst, AT_SYMLINK_NOFOLLOW) == 0)
                p->st.st_mode = lst.st_mode & S_IFMT;
        }
        errno = 0;
    }
    int read_err = ok ? errno : 0;
    sort_listing(s, &l);
    if (ok)
        ok = put_listing(s, l, true);
    if (read_err)
        cannot("reading directory", path, read_err, operand ? 2 : 1);
    if (ok && s.recursive) {
        for (size_t i = 0; i < l.n && ok; i++) {
            const entry &e = l.v[i];
            if (!e.is_dir || !strcmp(e.name, ".") || !strcmp(e.name, ".."))
                continue;
            char *sub = join(path, e.name);
            if (!sub) {
                ok = false;
                break;
            }
            int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (s.follow == deref_always ? 0 : O_NOFOLLOW);
            int sfd = openat(dirfd(d), e.name, flags);
            if (sfd < 0) {
                cannot("cannot open directory", sub, errno, 1);
            } else {
                ok = list_dir(s, sfd, sub, true, false);
            }
            free(sub);
        }
    }
    clear(&l);
    free(l.v);
    closedir(d);
    return ok;
}

size_t line_width()
{
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    if (const char *p = getenv("COLUMNS"); p && *p) {
        char *end;
        errno = 0;
        unsigned long v = strtoul(p, &end, 10);
        if (!*end && !errno && v > 0 && v <= SIZE_MAX)
            return v;
        qx_warn("ls", 0, "ignoring invalid width in environment variable COLUMNS: '%s'", p);
    }
    return 80;
}

// GNU's long options for the letters kept here with GNU's meaning, in GNU's order (an
// ambiguity report lists them so). They are the mode's, not the default's: the page lists
// the default's options, and the mode's in its POSIX mode section (so the table is written
// without '=', which the page generator reads as a table of the default's).
constexpr int opt_classify = 1000, opt_indicator_style = 1001, opt_format = 1002, opt_sort = 1003, opt_time = 1004, opt_no_marks = 1005;
constexpr e_longoption long_options[]{
    {"--all", 'a'},
    {"--almost-all", 'A'},
    {"--classify", opt_classify},
    {"--dereference", 'L'},
    {"--dereference-command-line", 'H'},
    {"--directory", 'd'},
    {"--format", opt_format},
    {"--hide-control-chars", 'q'},
    {"--indicator-style", opt_indicator_style},
    {"--inode", 'i'},
    {"--kibibytes", 'k'},
    {"--numeric-uid-gid", 'n'},
    {"--recursive", 'R'},
    {"--reverse", 'r'},
    {"--size", 's'},
    {"--sort", opt_sort},
    {"--time", opt_time},
    {"--width", 'w'},
    {},
};
constexpr e_longoption classify_when[] = {{"always", 'F'}, {"yes", 'F'}, {"force", 'F'}, {}};
constexpr e_longoption indicator_styles[] = {{"none", opt_no_marks}, {"slash", 'p'}, {"classify", 'F'}, {}};
constexpr e_longoption formats[] = {{"long", 'l'},   {"verbose", 'l'},    {"single-column", '1'}, {"commas", 'm'},
                                    {"across", 'x'}, {"horizontal", 'x'}, {"vertical", 'C'},      {}};
constexpr e_longoption sort_keys[] = {{"none", 'U'}, {"size", 'S'}, {"time", 't'}, {}};
constexpr e_longoption time_words[] = {{"atime", 'u'}, {"access", 'u'}, {"use", 'u'}, {"ctime", 'c'}, {"status", 'c'}, {}};

} // namespace

int qx_ls_posix(int argc, char **argv)
{
    bool tty = isatty(STDOUT_FILENO);
    settings s{};
    s.format = tty ? columns : one_per_line;
    s.shell_quote = tty;
    s.follow = deref_dirs;
    e_option_state os;
    e_initoption(&os, &argc, &argv, 1);
    e_setlongoption(&os, long_options);
    const char *width_text = nullptr;
    for (int c; (c = e_getoption(&os)) != E_OPT_END;) {
        if (c == opt_classify)
            c = e_opt_getchoice(&os, classify_when, 'F');
        else if (c == opt_indicator_style)
            c = e_opt_getchoice(&os, indicator_styles, 0);
        else if (c == opt_format)
            c = e_opt_getchoice(&os, formats, 0);
        else if (c == opt_sort)
            c = e_opt_getchoice(&os, sort_keys, 0);
        else if (c == opt_time)
            c = e_opt_getchoice(&os, time_words, 0);
        switch (c) {
        case opt_no_marks: s.mark = no_marks; break;
        case '1': s.format = one_per_line; break;
        case 'C': s.format = columns; break;
        case 'x': s.format = across; break;
        case 'm': s.format = commas; break;
        case 'l': s.format = long_format; break;
        case 'g': s.format = long_format; s.no_owner = true; break;
        case 'o': s.format = long_format; s.no_group = true; break;
        case 'n': s.format = long_format; s.numeric = true; break;
        case 'a': s.all = true; s.almost_all = false; break;
        case 'A': s.almost_all = true; s.all = false; break;
        case 'd': s.dirs_self = true; break;
        case 'f':
            s.all = true;
            s.sort = unsorted;
            s.sort_given = true;
            s.blocks = false;
            if (s.format == long_format)
                s.format = tty ? columns : one_per_line;
            break;
        case 'i': s.inode = true; break;
        case 's': s.blocks = true; break;
        case 'k': s.kib = true; break;
        case 'q': s.qmark = true; break;
        case 'p': s.mark = slash_marks; break;
        case 'F': s.mark = all_marks; break;
        case 'r': s.reverse = true; break;
        case 'R': s.recursive = true; break;
        case 'S': s.sort = by_size; s.sort_given = true; break;
        case 't': s.sort = by_time; s.sort_given = true; break;
        case 'U': s.sort = unsorted; s.sort_given = true; break;
        case 'c': s.when = ctime_; break;
        case 'u': s.when = atime; break;
        case 'H': s.follow = deref_args; s.follow_given = true; break;
        case 'L': s.follow = deref_always; s.follow_given = true; break;
        case 'w':
            if (!(width_text = e_opt_getstr(&os))) {
                qx_warn("ls", 0, "option requires an argument -- 'w'");
                return 2;
            }
            break;
        default: return qx_unknown_switch("ls", c, qx_switch_msg::named, &os);
        }
    }
    if (s.when != mtime && !s.sort_given && s.format != long_format)
        s.sort = by_time;
    if (!s.follow_given)
        s.follow = s.dirs_self || s.mark == all_marks || s.format == long_format ? deref_never : deref_dirs;
    s.width = 80;
    if (s.format == columns || s.format == across || s.format == commas) {
        s.width = line_width();
        if (width_text) {
            char *end;
            unsigned long v = strtoul(width_text, &end, 10);
            if (*end || !*width_text) {
                qx_warn("ls", 0, "invalid line width: '%s'", width_text);
                return 2;
            }
            s.width = v ? v : SIZE_MAX;
            g_tabs = v != 0;
        }
    }
    s.now = time(nullptr);
    g_at_special = s.mark == all_marks;

    static char dot[] = ".";
    char *dots[] = {dot};
    if (argc == 0) {
        argc = 1;
        argv = dots;
    }
    listing files{}, dirs{};
    bool ok = true;
    for (int i = 0; i < argc && ok; i++) {
        entry e{};
        if (!examine(s, AT_FDCWD, argv[i], true, &e)) {
            cannot("cannot access", argv[i], errno, 2);
            continue;
        }
        if (s.dirs_self)
            e.is_dir = false;
        e.name = strdup(argv[i]);
        if (!e.name || !push(e.is_dir ? &dirs : &files, e)) {
            free(e.name);
            free(e.target);
            ok = false;
        }
    }
    sort_listing(s, &files);
    sort_listing(s, &dirs);
    if (ok && files.n) {
        ok = put_listing(s, files, false, &dirs);
        g_first = false;
    }
    bool headers = s.recursive || argc > 1;
    for (size_t i = 0; i < dirs.n && ok; i++) {
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int fd = open(dirs.v[i].name, flags);
        if (fd < 0) {
            cannot("cannot open directory", dirs.v[i].name, errno, 2);
            continue;
        }
        ok = list_dir(s, fd, dirs.v[i].name, headers, true);
    }
    clear(&files);
    clear(&dirs);
    free(files.v);
    free(dirs.v);
    if (!ok) {
        qx_warn("ls", ENOMEM, "listing");
        return 2;
    }
    // A failed write is reported by the front end; GNU ls's status for it is 2.
    fflush(stdout);
    if (qx_stdout_failed())
        return 2;
    return g_status;
}
