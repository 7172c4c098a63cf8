// Pieces of an ls line.
#include "commands/ls/ls.hpp"

#include "util/util.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes room for n more bytes plus the closing NUL, which is why the test is strict: with len 60,
// cap 64 and n 4 the buffer grows to 128. A failure is sticky: every later append is dropped, so a
// caller can build a whole line and look at `failed` once.
bool text_reserve(qx_ls_text *t, size_t n)
{
    if (t->failed)
        return false;
    if (t->len + n < t->cap)
        return true;
    size_t cap = t->cap ? t->cap : 64;
    while (t->len + n >= cap) {
        if (cap > SIZE_MAX / 2) {
            t->failed = true;
            return false;
        }
        cap *= 2;
    }
    // Held apart from t->data, because a failed realloc leaves the old block allocated and t must
    // still own it.
    char *data = static_cast<char *>(realloc(t->data, cap));
    if (!data) {
        t->failed = true;
        return false;
    }
    t->data = data;
    t->cap = cap;
    return true;
}

int id_less(const void *a, const void *b)
{
    return *static_cast<const int64_t *>(a) < *static_cast<const int64_t *>(b);
}

int id_equal(const void *a, const void *b)
{
    return *static_cast<const int64_t *>(a) == *static_cast<const int64_t *>(b);
}

// Inserts a copy of the name unless the id has one already (the first name seen stays).
void idmap_add(btree *map, int64_t id, const char *name)
{
    if (btree_find(map, &id))
        return;
    char *copy = strdup(name);
    // The map stores just the pointer, so the copy belongs to the map once inserted and must be
    // freed here if the insert fails.
    if (copy && !btree_insert(map, &id, &copy, 0))
        free(copy);
}

// Decimal digits of v at `out`, at least `min` of them (zero-filled); returns the end.
char *decimal(char *out, uint64_t v, int min)
{
    // Digits are collected backwards and then copied out in reverse; 24 bytes hold the 20 digits
    // of the largest uint64_t. No NUL is written, so the caller ends the text. For example, v 7
    // with min 2 gives "07".
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < min)
        tmp[n++] = '0';
    while (n)
        *out++ = tmp[--n];
    return out;
}

// Reads a link's whole text into n->link; its length, or -1.
ssize_t ls_readlink(qx_ls_names *n, const char *path, int64_t size)
{
    // One byte beyond the reported size, so that a complete read comes back shorter than the
    // buffer.
    size_t want = size > 0 ? size_t(size) + 1 : 256;
    for (;;) {
        if (n->link_cap < want) {
            char *buf = static_cast<char *>(realloc(n->link, want));
            if (!buf) {
                // Marks the line being built as failed too, as its link text could not be fetched.
                n->line.failed = true;
                return -1;
            }
            n->link = buf;
            n->link_cap = want;
        }
        ssize_t len = readlink(path, n->link, n->link_cap);
        // readlink cuts silently, so a completely filled buffer may be a truncated text and is
        // read again at twice the size. A shorter result also leaves room for the NUL the caller
        // adds.
        if (len < 0 || size_t(len) < n->link_cap)
            return len;
        want = n->link_cap * 2; // the link grew since it was examined
    }
}

} // namespace

bool qx_ls_text_init(qx_ls_text *t, size_t cap)
{
    t->data = static_cast<char *>(malloc(cap));
    t->len = 0;
    t->cap = t->data ? cap : 0;
    t->failed = false;
    if (t->data)
        t->data[0] = '\0';
    return t->data != nullptr;
}

void qx_ls_text_free(qx_ls_text *t)
{
    free(t->data);
    t->data = nullptr;
    t->len = t->cap = 0;
}

// `s` must not point into t's own buffer, since growing may move it.
void qx_ls_text_put(qx_ls_text *t, const char *s, size_t n)
{
    if (!text_reserve(t, n))
        return;
    memcpy(t->data + t->len, s, n);
    t->len += n;
    t->data[t->len] = '\0';
}

void qx_ls_text_puts(qx_ls_text *t, const char *s)
{
    qx_ls_text_put(t, s, strlen(s));
}

void qx_ls_text_put_name(qx_ls_text *t, const char *s, size_t n, bool safe)
{
    if (!safe) {
        qx_ls_text_put(t, s, n);
        return;
    }
    if (!text_reserve(t, n))
        return;
    char *out = t->data + t->len;
    // Replaces byte by byte, so the length stays n; a multi-byte character whose bytes are not
    // printable becomes several '?'. The cast matters because isprint is undefined for negative
    // char values.
    for (size_t i = 0; i < n; i++)
        out[i] = isprint(static_cast<unsigned char>(s[i])) ? s[i] : '?';
    t->len += n;
    t->data[t->len] = '\0';
}

namespace {

// Colour, quotes, the text itself and the type mark `marks` asks for, as one part of the name text.
void put_named_marked(qx_ls_names *n, unsigned mode, const char *text, size_t len, qx_ls_marks marks)
{
    qx_ls_text *l = &n->line;
    if (n->colorize)
        qx_ls_text_puts(l, qx_begin_color(mode));
    if (n->quote)
        qx_ls_text_put(l, "\"", 1);
    qx_ls_text_put_name(l, text, len, n->safe);
    if (n->quote)
        qx_ls_text_put(l, "\"", 1);
    if (n->colorize)
        qx_ls_text_puts(l, qx_end_color());
    // The mark comes after the closing quote and the end of the colour, so it is neither quoted
    // nor coloured.
    if (marks == QX_LS_MARKS_ALL)
        qx_ls_text_puts(l, qx_getprintfiletype(mode));
    else if (marks == QX_LS_MARKS_DIRS && (mode & 0xF000) == 0x4000)
        qx_ls_text_put(l, "/", 1);
}

} // namespace

void qx_ls_put_named(qx_ls_names *n, unsigned mode, const char *text, size_t len)
{
    put_named_marked(n, mode, text, len, n->indicator);
}

// " -> " and the target of the link at `path`; a target that cannot be examined counts as a
// regular file. -p marks no target, as in GNU ls.
void qx_ls_put_target(qx_ls_names *n, const char *path, int64_t size)
{
    ssize_t len = ls_readlink(n, path, size);
    // An unreadable or empty link adds nothing, not even the arrow.
    if (len < 1)
        return;
    n->link[len] = '\0';
    qx_ls_marks marks = n->indicator == QX_LS_MARKS_ALL ? QX_LS_MARKS_ALL : QX_LS_MARKS_NONE;
    unsigned mode = 0x8000;
    // The target is examined only when a colour or mark depends on its type, which saves an lstat
    // per link otherwise. lstat makes a target that is itself a link count as a link.
    if (n->colorize || marks != QX_LS_MARKS_NONE) {
        char *where = qx_substlink(path, n->link);
        struct stat sb;
        if (where && lstat(where, &sb) == 0)
            mode = sb.st_mode;
        free(where);
    }
    qx_ls_text_put(&n->line, " -> ", 4);
    put_named_marked(n, mode, n->link, size_t(len), marks);
}

void qx_ls_names_free(qx_ls_names *n)
{
    qx_ls_text_free(&n->line);
    free(n->link);
    n->link = nullptr;
    n->link_cap = 0;
}

void qx_ls_modestr(unsigned mode, char out[11])
{
    switch (mode & 0xF000) {
    case 0x1000: out[0] = 'f'; break;
    case 0x2000: out[0] = 'c'; break;
    case 0x4000: out[0] = 'd'; break;
    case 0x6000: out[0] = 'b'; break;
    case 0x8000: out[0] = '-'; break;
    case 0xA000: out[0] = 'l'; break;
    case 0xC000: out[0] = 's'; break;
    default: out[0] = '?'; break;
    }
    static constexpr char letters[] = "rwxrwxrwx";
    // The mask moves from owner read (0400) down to others' execute (0001), so 0644 gives
    // "rw-r--r--".
    for (int i = 0; i < 9; i++)
        out[1 + i] = (mode & (0400u >> i)) ? letters[i] : '-';
    out[10] = '\0';
}

void qx_ls_sizestr(uint64_t size, bool human, char out[32])
{
    const char *unit = "";
    if (human) {
        static constexpr struct {
            unsigned above, shift;
            const char *unit;
        } units[] = {{58, 50, "P"}, {48, 40, "T"}, {38, 30, "G"}, {28, 20, "M"}, {18, 10, "k"}};
        // Largest unit first, since the first match wins. A unit applies only above 256 of it:
        // 262144 stays as it is, while 300000 is shifted by 10 and prints as "292k", rounded down.
        for (const auto &u : units) {
            if (size > (uint64_t(1) << u.above)) {
                size >>= u.shift;
                unit = u.unit;
                break;
            }
        }
    }
    char *end = decimal(out, size, 1);
    // Also supplies the terminating NUL, even when the unit is empty.
    strcpy(end, unit);
}

// Keeps the last conversion, so a run of equal times is formatted once. The text lives in `d` and
// is overwritten by the next different time; null means the time could not be converted.
const char *qx_ls_datestr(qx_ls_date *d, int64_t seconds, bool utc)
{
    if (d->valid && d->seconds == seconds && d->utc == utc)
        return d->text;
    time_t t = time_t(seconds);
    struct tm tm;
    if ((utc ? gmtime_wrap(&t, &tm) : localtime_wrap(&t, &tm)) != 0)
        return nullptr;
    // "%u-%02u-%02u %2u:%02u:%02u" of year, month, day, hour, minute, second.
    char *p = decimal(d->text, unsigned(tm.tm_year + 1900), 1);
    *p++ = '-';
    p = decimal(p, unsigned(tm.tm_mon + 1), 2);
    *p++ = '-';
    p = decimal(p, unsigned(tm.tm_mday), 2);
    *p++ = ' ';
    // The hour is padded with a blank, not a zero: five past nine gives " 9:05:00".
    if (tm.tm_hour < 10)
        *p++ = ' ';
    p = decimal(p, unsigned(tm.tm_hour), 1);
    *p++ = ':';
    p = decimal(p, unsigned(tm.tm_min), 2);
    *p++ = ':';
    p = decimal(p, unsigned(tm.tm_sec), 2);
    *p = '\0';
    d->seconds = seconds;
    d->utc = utc;
    d->valid = true;
    return d->text;
}

btree *qx_ls_idmap_new()
{
    return btree_new(sizeof(int64_t), sizeof(char *), id_less, id_equal);
}

void qx_ls_idmap_release(btree *map)
{
    if (!map)
        return;
    // The names are heap copies that the tree knows only as pointers, so they go before the tree
    // does.
    for (btree_it it = btree_begin(map); it.valid; btree_next(&it))
        free(*static_cast<char **>(it.value));
    btree_release(map);
}

void qx_ls_idmap_fill_users(btree *map)
{
    setpwent();
    // getpwent may reuse its storage on the next call, hence the copy made by idmap_add. Where
    // accounts share a uid, the first one listed gives the name.
    while (passwd *pw = getpwent())
        idmap_add(map, int64_t(pw->pw_uid), pw->pw_name);
    endpwent();
}

void qx_ls_idmap_fill_groups(btree *map)
{
    setgrent();
    while (group *gr = getgrent())
        idmap_add(map, int64_t(gr->gr_gid), gr->gr_name);
    endgrent();
}

// An id without a name is stored as its decimal text, so the next lookup finds it in the map. The
// result belongs to the map and lasts until its release; callers must not free it, least of all
// the literal "?" returned when memory runs out.
const char *qx_ls_idname(btree *map, int64_t id)
{
    if (char **name = btree_find_as<char *>(map, &id))
        return *name;
    char text[24];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(id));
    char *copy = strdup(text);
    if (!copy || !btree_insert(map, &id, &copy, 0)) {
        free(copy);
        return "?";
    }
    return copy;
}
