// Canonical names, component by component, with the links read as they are met.
#include "util/canonical.hpp"
#include "util/linktext.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A heap text that grows; `p` is always terminated once anything was put.
struct text {
    char *p = nullptr;
    size_t len = 0, cap = 0;
};

bool put(text *t, const char *s, size_t n)
{
    if (t->len + n + 1 > t->cap) {
        size_t cap = (t->len + n + 1) * 2;
        char *p = static_cast<char *>(realloc(t->p, cap));
        if (!p) {
            errno = ENOMEM;
            return false;
        }
        t->p = p;
        t->cap = cap;
    }
    memcpy(t->p + t->len, s, n);
    t->len += n;
    t->p[t->len] = '\0';
    return true;
}

// "/a/b" becomes "/a", "/a" becomes "/"; "/" stays.
void drop_last(text *t)
{
    while (t->len > 1 && t->p[t->len - 1] != '/')
        --t->len;
    if (t->len > 1)
        --t->len;
    t->p[t->len] = '\0';
}

bool append(text *t, const char *comp, size_t n)
{
    return (t->len == 1 || put(t, "/", 1)) && put(t, comp, n);
}

// "/" for an absolute name, else the working directory.
bool start(text *t, const char *name)
{
    if (name[0] == '/')
        return put(t, "/", 1);
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
        return false;
    bool ok = put(t, cwd, strlen(cwd));
    free(cwd);
    return ok;
}

// The component of `s` at or after *pos, which moves past it; false at the end.
bool next_component(const char *s, size_t *pos, const char **comp, size_t *len)
{
    while (s[*pos] == '/')
        ++*pos;
    if (!s[*pos])
        return false;
    size_t begin = *pos;
    while (s[*pos] && s[*pos] != '/')
        ++*pos;
    *comp = s + begin;
    *len = *pos - begin;
    return true;
}

bool more_components(const char *s, size_t pos)
{
    while (s[pos] == '/')
        ++pos;
    return s[pos] != '\0';
}

bool is_dot(const char *c, size_t n)
{
    return n == 1 && c[0] == '.';
}

bool is_dot_dot(const char *c, size_t n)
{
    return n == 2 && c[0] == '.' && c[1] == '.';
}

char *failed(text *t)
{
    int err = errno;
    free(t->p);
    errno = err;
    return nullptr;
}

bool is_directory(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Without links: "." and ".." applied to the name as written. What must exist is looked at
// through links (stat): each directory that ".." leaves, and the result.
char *lexical(const char *name, qx_canon_exist exist)
{
    text t;
    if (!start(&t, name))
        return failed(&t);
    bool check = exist != qx_canon_exist::none;
    bool wants_dir = false; // the name ends in "/", "." or ".."
    bool ends_in_dot = false; // then even the last one must exist, as in GNU realpath -s
    size_t pos = 0, n = 0;
    const char *c = nullptr;
    while (next_component(name, &pos, &c, &n)) {
        wants_dir = is_dot(c, n) || is_dot_dot(c, n);
        ends_in_dot = is_dot(c, n);
        if (is_dot(c, n))
            continue;
        if (is_dot_dot(c, n)) {
            if (check && !is_directory(t.p))
                return failed(&t);
            drop_last(&t);
            continue;
        }
        if (!append(&t, c, n))
            return failed(&t);
    }
    if (pos > 0 && name[pos - 1] == '/')
        wants_dir = true;
    struct stat st;
    if (!check)
        return t.p;
    if (stat(t.p, &st) != 0) {
        if (exist == qx_canon_exist::all_but_last && errno == ENOENT && !ends_in_dot)
            return t.p;
        return failed(&t);
    }
    if (wants_dir && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return failed(&t);
    }
    return t.p;
}

// Links met on the way, by identity: a loop is a link met again.
struct seen_links {
    struct id {
        dev_t dev;
        ino_t ino;
    } *ids = nullptr;
    size_t count = 0;
};

bool seen_before(const seen_links *s, const struct stat &st)
{
    for (size_t i = 0; i < s->count; ++i)
        if (s->ids[i].dev == st.st_dev && s->ids[i].ino == st.st_ino)
            return true;
    return false;
}

bool remember(seen_links *s, const struct stat &st)
{
    auto *ids = static_cast<seen_links::id *>(realloc(s->ids, (s->count + 1) * sizeof *s->ids));
    if (!ids) {
        errno = ENOMEM;
        return false;
    }
    s->ids = ids;
    s->ids[s->count++] = {st.st_dev, st.st_ino};
    return true;
}

// Links followed before a link met again counts as a loop: as GNU's readlink and realpath
// count, so that -m stops on the same name of a loop as they do.
constexpr size_t links_before_loop_check = 20;

// Component by component; a link's text takes its place in what is left of the name.
char *physical(const char *name, qx_canon_exist exist)
{
    text t, pending, next;
    seen_links seen;
    size_t followed = 0, pos = 0, n = 0;
    const char *c = nullptr;
    if (!start(&t, name) || !put(&pending, name, strlen(name)))
        goto fail;
    while (next_component(pending.p, &pos, &c, &n)) {
        bool more = more_components(pending.p, pos);
        bool slash_after = pending.p[pos] == '/';
        if (is_dot(c, n))
            continue;
        if (is_dot_dot(c, n)) {
            drop_last(&t);
            continue;
        }
        if (!append(&t, c, n))
            goto fail;
        struct stat st;
        if (lstat(t.p, &st) != 0) {
            if (exist == qx_canon_exist::none ||
                (exist == qx_canon_exist::all_but_last && errno == ENOENT && !more))
                continue;
            goto fail;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++followed > links_before_loop_check && seen_before(&seen, st)) {
                if (exist == qx_canon_exist::none)
                    continue; // taken as written
                errno = ELOOP;
                goto fail;
            }
            if (!remember(&seen, st))
                goto fail;
            char *target = qx_read_link(AT_FDCWD, t.p, static_cast<size_t>(st.st_size));
            if (!target)
                goto fail;
            next.len = 0;
            bool ok = put(&next, target, strlen(target)) && put(&next, pending.p + pos, pending.len - pos);
            bool absolute = target[0] == '/';
            free(target);
            if (!ok)
                goto fail;
            text swap = pending;
            pending = next;
            next = swap;
            pos = 0;
            if (absolute) {
                t.len = 1;
                t.p[1] = '\0';
            } else {
                drop_last(&t);
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode) && slash_after && exist != qx_canon_exist::none) {
            errno = ENOTDIR;
            goto fail;
        }
    }
    free(pending.p);
    free(next.p);
    free(seen.ids);
    return t.p;
fail:
    int err = errno;
    free(pending.p);
    free(next.p);
    free(seen.ids);
    errno = err;
    return failed(&t);
}

} // namespace

char *qx_canonicalize(const char *name, qx_canon_exist exist, qx_canon_links links)
{
    if (name[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    if (links == qx_canon_links::none)
        return lexical(name, exist);
    if (links == qx_canon_links::physical)
        return physical(name, exist);
    char *plain = lexical(name, exist);
    if (!plain)
        return nullptr;
    char *resolved = physical(plain, exist);
    int err = errno;
    free(plain);
    errno = err;
    return resolved;
}

bool qx_is_below(const char *path, const char *dir)
{
    size_t len = strlen(dir);
    if (len == 1 && dir[0] == '/')
        return true;
    return strncmp(path, dir, len) == 0 && (path[len] == '\0' || path[len] == '/');
}

char *qx_relative_name(const char *path, const char *dir)
{
    // The components both share.
    size_t pp = 0, dp = 0, n = 0, m = 0;
    const char *pc = nullptr, *dc = nullptr;
    size_t rest = 0; // where path's unshared part begins
    for (;;) {
        size_t p_at = pp, d_at = dp;
        bool have_p = next_component(path, &pp, &pc, &n);
        bool have_d = next_component(dir, &dp, &dc, &m);
        if (!have_p || !have_d || n != m || memcmp(pc, dc, n) != 0) {
            pp = p_at;
            dp = d_at;
            break;
        }
    }
    rest = pp;
    text t;
    while (next_component(dir, &dp, &dc, &m))
        if (!put(&t, t.len ? "/.." : "..", t.len ? 3 : 2))
            return failed(&t);
    while (next_component(path, &rest, &pc, &n))
        if ((t.len && !put(&t, "/", 1)) || !put(&t, pc, n))
            return failed(&t);
    if (t.len == 0 && !put(&t, ".", 1))
        return failed(&t);
    return t.p;
}
