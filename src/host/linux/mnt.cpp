// Mount-table walk over /proc/self/mountinfo, in the kernel's order.
#include "host/host.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct mnt_walk {
    FILE *file;
    char *line;
    size_t cap;
};

// Open walks; a handle is its index + 1, so that 0 can mean failure.
mnt_walk g_walks[16];

mnt_walk *walk_of(int handle)
{
    if (handle < 1 || handle > static_cast<int>(sizeof g_walks / sizeof g_walks[0]))
        return nullptr;
    mnt_walk *w = &g_walks[handle - 1];
    return w->file ? w : nullptr;
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// Decodes the kernel's escapes (\040 for a space, \011, \012, \134 ...) of the text from
// `from` up to the next space into `buf`; false when it does not fit in `len` bytes.
bool decode_field(const char *from, char *buf, size_t len)
{
    size_t n = 0;
    for (const char *p = from; *p && *p != ' ' && *p != '\n'; p++) {
        char c = *p;
        if (c == '\\' && is_octal(p[1]) && is_octal(p[2]) && is_octal(p[3])) {
            c = static_cast<char>((p[1] - '0') << 6 | (p[2] - '0') << 3 | (p[3] - '0'));
            p += 3;
        }
        if (n + 1 >= len)
            return false;
        buf[n++] = c;
    }
    if (n >= len)
        return false;
    buf[n] = 0;
    return true;
}

// The fifth space-separated field of a mountinfo line is the mount point.
const char *mount_point_field(const char *line)
{
    const char *p = line;
    for (int field = 0; field < 4; field++) {
        p = strchr(p, ' ');
        if (!p)
            return nullptr;
        p++;
    }
    return p;
}

} // namespace

int e_openmnt()
{
    for (size_t i = 0; i < sizeof g_walks / sizeof g_walks[0]; i++) {
        if (g_walks[i].file)
            continue;
        FILE *f = fopen("/proc/self/mountinfo", "re");
        if (!f)
            return 0;
        g_walks[i] = {f, nullptr, 0};
        return static_cast<int>(i) + 1;
    }
    errno = EMFILE;
    return 0;
}

char *e_readmnt(int handle, char *buf, size_t len)
{
    mnt_walk *w = walk_of(handle);
    if (!w) {
        errno = EBADF;
        return nullptr;
    }
    int saved = errno;
    for (;;) {
        errno = 0;
        if (getline(&w->line, &w->cap, w->file) < 0) {
            if (errno == 0 && !ferror(w->file)) {
                errno = saved; // the end of the table
                return nullptr;
            }
            if (errno == 0)
                errno = EIO;
            return nullptr;
        }
        const char *field = mount_point_field(w->line);
        if (!field)
            continue; // not a mount line
        if (!decode_field(field, buf, len)) {
            errno = ERANGE;
            return nullptr;
        }
        errno = saved;
        return buf;
    }
}

int e_closemnt(int handle)
{
    mnt_walk *w = walk_of(handle);
    if (!w) {
        errno = EBADF;
        return -1;
    }
    fclose(w->file);
    free(w->line);
    *w = {nullptr, nullptr, 0};
    return 0;
}
