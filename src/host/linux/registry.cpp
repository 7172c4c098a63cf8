// Registry: a directory named by QORVEX_REGISTRY, or a small built-in set of keys.
#include "host/host.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct RegDev {
    const char *dir; // null: the built-in keys
};

namespace {

struct builtin_value {
    const char *path;
    const char *value;
};

// Leaf values of the built-in registry; keys are the directories of these paths.
constexpr builtin_value builtin_values[] = {
    {"env/PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
    {"env/HOME", "/root"},
    {"env/SHELL", "/bin/sh"},
    {"env/USER", "root"},
    {"env/LOGNAME", "root"},
    {"run/dev/vfs", "1"},
    {"run/svc/loader", "1"},
};
constexpr size_t builtin_count = sizeof builtin_values / sizeof builtin_values[0];

// A directory walk: the entry names, sorted, with their types.
struct dir_entry {
    char name[52];
    uint16_t type;
};
struct dir_walk {
    size_t count;
    size_t next;
    dir_entry *entries;
};

// Key paths compare without leading and trailing slashes ("env/" is "env").
void trim(const char *path, const char **start, size_t *len)
{
    while (*path == '/')
        ++path;
    size_t n = strlen(path);
    while (n > 0 && path[n - 1] == '/')
        --n;
    *start = path;
    *len = n;
}

const builtin_value *builtin_find(const char *path)
{
    const char *p;
    size_t n;
    trim(path, &p, &n);
    for (const builtin_value &b : builtin_values)
        if (strlen(b.path) == n && memcmp(b.path, p, n) == 0)
            return &b;
    return nullptr;
}

// Fills the iterator with the index-th distinct child under `key` (0-based), in table order.
void builtin_child(const char *key, size_t key_len, uint64_t index, RegIterator *it)
{
    uint64_t seen = 0;
    for (size_t i = 0; i < builtin_count; ++i) {
        const char *p = builtin_values[i].path;
        if (key_len && (strncmp(p, key, key_len) != 0 || p[key_len] != '/'))
            continue;
        const char *rest = p + (key_len ? key_len + 1 : 0);
        const char *slash = strchr(rest, '/');
        size_t n = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
        // A child already named by an earlier row is not a new one.
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; ++j) {
            const char *q = builtin_values[j].path;
            if (key_len && (strncmp(q, key, key_len) != 0 || q[key_len] != '/'))
                continue;
            const char *qrest = q + (key_len ? key_len + 1 : 0);
            earlier = strncmp(qrest, rest, n) == 0 && (qrest[n] == '/' || qrest[n] == 0);
        }
        if (earlier)
            continue;
        if (seen++ != index)
            continue;
        it->present = 1;
        it->type = slash ? REG_TYPE_KEY : REG_TYPE_VALUE;
        memcpy(it->name, rest, n);
        it->name[n] = 0;
        return;
    }
    it->present = 0;
    it->type = 0;
    it->name[0] = 0;
}

// Moves a built-in walk to its next child; `walk` holds row << 32 | key length << 16 | index.
bool builtin_step(RegIterator *it)
{
    uint64_t w = it->walk;
    size_t row = static_cast<size_t>(w >> 32);
    size_t key_len = static_cast<size_t>(w >> 16 & 0xffff);
    uint64_t index = w & 0xffff;
    if (row >= builtin_count)
        return false;
    builtin_child(builtin_values[row].path, key_len, index, it);
    it->walk = w + 1;
    return true;
}

// The file of a key path inside the registry directory; null when memory is exhausted.
char *dir_path(const RegDev *reg, const char *path)
{
    const char *p;
    size_t n;
    trim(path, &p, &n);
    size_t d = strlen(reg->dir);
    char *full = static_cast<char *>(malloc(d + n + 2));
    if (!full)
        return nullptr;
    memcpy(full, reg->dir, d);
    full[d] = '/';
    memcpy(full + d + 1, p, n);
    full[d + 1 + n] = 0;
    return full;
}

int by_name(const void *a, const void *b)
{
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

void dir_free(dir_walk *w)
{
    free(w->entries);
    free(w);
}

dir_walk *dir_list(const char *full)
{
    DIR *d = opendir(full);
    if (!d)
        return nullptr;
    size_t cap = 16;
    dir_walk *w = static_cast<dir_walk *>(malloc(sizeof(dir_walk)));
    dir_entry *entries = static_cast<dir_entry *>(malloc(cap * sizeof(dir_entry)));
    if (!w || !entries) {
        free(w);
        free(entries);
        closedir(d);
        return nullptr;
    }
    w->count = 0;
    w->next = 0;
    w->entries = entries;
    int fd = dirfd(d);
    for (dirent *e; (errno = 0, e = readdir(d));) {
        size_t n = strlen(e->d_name);
        // Names that do not fit the walk record cannot be addressed by its callers either.
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 || n >= sizeof(dir_entry::name))
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0)
            continue;
        uint16_t type;
        if (S_ISDIR(st.st_mode))
            type = REG_TYPE_KEY;
        else if (S_ISREG(st.st_mode))
            type = REG_TYPE_VALUE;
        else
            continue;
        if (w->count == cap) {
            cap *= 2;
            dir_entry *bigger = static_cast<dir_entry *>(realloc(w->entries, cap * sizeof(dir_entry)));
            if (!bigger) {
                dir_free(w);
                closedir(d);
                return nullptr;
            }
            w->entries = bigger;
        }
        memcpy(w->entries[w->count].name, e->d_name, n + 1);
        w->entries[w->count].type = type;
        ++w->count;
    }
    bool failed = errno != 0;
    closedir(d);
    if (failed) {
        dir_free(w);
        return nullptr;
    }
    qsort(w->entries, w->count, sizeof(dir_entry), by_name);
    return w;
}

void dir_fill(dir_walk *w, RegIterator *it)
{
    if (w->next >= w->count) {
        it->present = 0;
        it->type = 0;
        it->name[0] = 0;
        return;
    }
    it->present = 1;
    it->type = w->entries[w->next].type;
    memcpy(it->name, w->entries[w->next].name, sizeof it->name);
    ++w->next;
}

} // namespace

RegDev *GetRegDev()
{
    static RegDev reg;
    // A set-id process must not let its caller pick the keys that steer what it starts.
    const char *dir = secure_getenv("QORVEX_REGISTRY");
    if (dir && *dir) {
        struct stat st;
        if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        reg.dir = dir;
    } else {
        reg.dir = nullptr;
    }
    return &reg;
}

bool RegGetKeyBin(RegDev *reg, const char *path, void *buf, size_t *len)
{
    if (!reg || !path || !len)
        return false;
    if (!reg->dir) {
        const builtin_value *b = builtin_find(path);
        if (!b)
            return false;
        size_t n = strlen(b->value);
        if (n > *len)
            n = *len;
        memcpy(buf, b->value, n);
        *len = n;
        return true;
    }
    char *full = dir_path(reg, path);
    if (!full)
        return false;
    int fd = open(full, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    free(full);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    size_t got = 0;
    while (got < *len) {
        ssize_t n = read(fd, static_cast<char *>(buf) + got, *len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    *len = got;
    return true;
}

bool RegGetKeyInt(RegDev *reg, const char *path, int64_t *v)
{
    if (!reg || !path)
        return false;
    char text[32];
    size_t len = sizeof text - 1;
    if (!RegGetKeyBin(reg, path, text, &len)) {
        // A key that holds values exists as well.
        if (!reg->dir)
            return false;
        char *full = dir_path(reg, path);
        if (!full)
            return false;
        struct stat st;
        bool is_key = stat(full, &st) == 0 && S_ISDIR(st.st_mode);
        free(full);
        if (!is_key)
            return false;
        len = 0;
    }
    text[len] = 0;
    if (v)
        *v = strtoll(text, nullptr, 0);
    return true;
}

bool RegItBegin(RegDev *reg, RegIterator *it, const char *path)
{
    if (!reg || !it || !path)
        return false;
    memset(it, 0, sizeof *it);
    if (!reg->dir) {
        const char *p;
        size_t n;
        trim(path, &p, &n);
        // The key is kept as a row that lies under it and the key's length, since the
        // caller's path need not outlive this call.
        size_t row = 0;
        if (n) {
            while (row < builtin_count &&
                   (strncmp(builtin_values[row].path, p, n) != 0 || builtin_values[row].path[n] != '/'))
                ++row;
            if (row == builtin_count)
                return false; // no such key (or a value)
        }
        it->walk = static_cast<uint64_t>(row) << 32 | static_cast<uint64_t>(n) << 16;
        return builtin_step(it);
    }
    char *full = dir_path(reg, path);
    if (!full)
        return false;
    dir_walk *w = dir_list(full);
    free(full);
    if (!w)
        return false;
    it->walk = reinterpret_cast<uintptr_t>(w);
    dir_fill(w, it);
    return true;
}

bool RegItNext(RegDev *reg, RegIterator *it)
{
    if (!reg || !it)
        return false;
    if (!reg->dir)
        return builtin_step(it);
    if (!it->walk)
        return false;
    dir_fill(reinterpret_cast<dir_walk *>(it->walk), it);
    return true;
}

void RegItEnd(RegDev *reg, RegIterator *it)
{
    if (!reg || !it)
        return;
    if (reg->dir && it->walk)
        dir_free(reinterpret_cast<dir_walk *>(it->walk));
    it->walk = 0;
    it->present = 0;
}
