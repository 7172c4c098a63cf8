// The parsed mount table, block-device names and the types that can be made afresh.
#include "host/linux/mounts.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Reads /proc/self/mountinfo into a table, finds block-device names and numbers under /sys, and
// chooses the type name a file system is mounted with. load keeps one text buffer that parse_line
// cuts up in place, so entries are valid only while that buffer is. g_current caches the latest
// reading for mi_current until mi_forget drops it. A walk pins its reading between mi_hold and
// mi_release, and whichever of mi_forget and mi_release lets go last frees the table.
mi_table *g_current; // null until read, and after mi_forget

// The whole of a /proc or /sys file, NUL-terminated; null with errno.
char *read_whole(const char *path, size_t *len_out)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The kernel builds the text anew for every read: few large reads cost least.
    size_t cap = 65536, len = 0;
    char *buf = static_cast<char *>(malloc(cap));
    while (buf) {
        // One byte is kept for the NUL, so the first buffer takes 65535 bytes. It must grow before
        // the read: a read of zero bytes returns 0 and would pass for the end.
        if (len + 1 >= cap) {
            char *bigger = static_cast<char *>(realloc(buf, cap * 2));
            if (!bigger) {
                free(buf);
                buf = nullptr;
                errno = ENOMEM;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
        ssize_t n = read(fd, buf + len, cap - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int e = errno;
            free(buf);
            buf = nullptr;
            errno = e;
            break;
        }
        if (n == 0) {
            buf[len] = 0;
            if (len_out)
                *len_out = len;
            break;
        }
        len += static_cast<size_t>(n);
    }
    if (!buf && errno == 0)
        errno = ENOMEM;
    int e = errno;
    close(fd);
    errno = e;
    return buf;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Cuts the field at `p` at its blank and decodes the kernel's \ooo escapes in place; the
// next field follows.
char *take_field(char *p, char **next)
{
    // Decoding only shrinks the text, so out never overtakes p. A blank inside a name arrives as
    // \040 and becomes 4 << 3 = 32 without ending the field. The next field is located before the
    // NUL is stored, since without escapes that NUL lands on the blank being tested.
    char *out = p, *start = p;
    while (*p && *p != ' ') {
        if (p[0] == '\\' && is_octal(p[1]) && is_octal(p[2]) && is_octal(p[3])) {
            *out++ = static_cast<char>((p[1] - '0') << 6 | (p[2] - '0') << 3 | (p[3] - '0'));
            p += 4;
        } else {
            *out++ = *p++;
        }
    }
    *next = *p ? p + 1 : p;
    *out = 0;
    return start;
}

// "id parent maj:min root point options [optional...] - type source super"
bool parse_line(char *line, mi_entry *e)
{
    char *p = line;
    char *id = take_field(p, &p);
    take_field(p, &p); // parent
    char *majmin = take_field(p, &p);
    take_field(p, &p); // root within the file system
    char *point = take_field(p, &p);
    take_field(p, &p); // per-mount options
    char *field;
    // There may be no optional fields or several, so fields are skipped up to the lone dash; a
    // line that ends first is rejected.
    do {
        if (!*p)
            return false;
        field = take_field(p, &p);
    } while (strcmp(field, "-") != 0);
    char *type = take_field(p, &p);
    char *source = take_field(p, &p);
    char *options = take_field(p, &p);
    unsigned maj, min;
    if (sscanf(majmin, "%u:%u", &maj, &min) != 2 || !*point || !*type)
        return false;
    *e = {atoi(id), makedev(maj, min), point, type, source, options};
    return true;
}

void free_table(mi_table *t)
{
    free(t->entries);
    free(t->text);
    free(t);
}

mi_table *load()
{
    size_t len;
    char *text = read_whole("/proc/self/mountinfo", &len);
    if (!text)
        return nullptr;
    // The newline count bounds the entries, and the extra slot is for a last line without one: two
    // newlines allow three entries.
    size_t lines = 0;
    for (size_t i = 0; i < len; i++)
        lines += text[i] == '\n';
    mi_table *t = static_cast<mi_table *>(calloc(1, sizeof(mi_table)));
    mi_entry *entries = static_cast<mi_entry *>(malloc((lines + 1) * sizeof(mi_entry)));
    if (!t || !entries) {
        free(t);
        free(entries);
        free(text);
        errno = ENOMEM;
        return nullptr;
    }
    size_t n = 0;
    for (char *line = text; *line;) {
        char *end = strchr(line, '\n');
        if (end)
            *end = 0;
        if (n <= lines && parse_line(line, &entries[n]))
            n++;
        if (!end)
            break;
        line = end + 1;
    }
    *t = {entries, n, text, 0};
    return t;
}

constexpr const char *ext_mkfs[] = {"-q", "-F", nullptr};
constexpr const char *xfs_btrfs_mkfs[] = {"-q", "-f", nullptr};
constexpr const char *plain_mkfs[] = {nullptr};

// fs_mount_name takes the first row with a matching magic, so 0xef53, shared by three rows, is
// handled before its search.
constexpr fs_kind kinds[] = {
    {"tmpfs", 0x01021994, nullptr},
    {"ext2", 0xef53, ext_mkfs},
    {"ext3", 0xef53, ext_mkfs},
    {"ext4", 0xef53, ext_mkfs},
    {"vfat", 0x4d44, plain_mkfs},
    {"xfs", 0x58465342, xfs_btrfs_mkfs},
    {"btrfs", 0x9123683e, xfs_btrfs_mkfs},
};

uint32_t le32(const unsigned char *p)
{
    // The top byte is widened before its shift, because 0x80 << 24 does not fit an int. Bytes 02
    // 01 00 80 give 0x80000102.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ext2, ext3 or ext4, by the features in the superblock of /dev/DEVNAME.
const char *ext_variant(const char *devname)
{
    char path[64];
    snprintf(path, sizeof path, "/dev/%s", devname);
    unsigned char sb[1024];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "ext4";
    ssize_t n = pread(fd, sb, sizeof sb, 1024);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof sb) || sb[0x38] != 0x53 || sb[0x39] != 0xef)
        return "ext4";
    uint32_t compat = le32(sb + 0x5c), incompat = le32(sb + 0x60), ro_compat = le32(sb + 0x64);
    // Anything past ext3's features (extents, 64bit, flex_bg, checksums ...) needs ext4.
    if ((incompat & ~0x1eu) || (ro_compat & ~0x7u))
        return "ext4";
    // Bit 0x4 of compat is the journal, which sets ext3 apart from ext2. An incompat of 0x42 never
    // gets here: 0x42 & ~0x1e leaves 0x40.
    return (compat & 0x4) ? "ext3" : "ext2";
}

} // namespace

const mi_table *mi_current()
{
    if (!g_current)
        g_current = load();
    return g_current;
}

void mi_forget()
{
    // Pointers got from mi_current dangle after this unless a walk holds the table, so copy what
    // is needed first.
    if (g_current && g_current->holders == 0)
        free_table(g_current);
    g_current = nullptr; // a held reading goes when its last walk ends
}

const mi_table *mi_hold()
{
    mi_forget();
    if (!mi_current())
        return nullptr;
    g_current->holders++;
    return g_current;
}

void mi_release(const mi_table *t)
{
    mi_table *held = const_cast<mi_table *>(t);
    // A table that is still current stays cached with no holders, and the next mi_forget frees it.
    if (--held->holders == 0 && held != g_current)
        free_table(held);
}

bool block_name_of(dev_t dev, char *name, size_t len)
{
    if (major(dev) == 0)
        return false; // anonymous devices (tmpfs, proc, overlay ...) back no block device
    char link[64], target[256];
    snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(dev), minor(dev));
    // readlink adds no NUL, hence the spare byte. The last part of the target is the name:
    // block/vda/vda1 gives vda1.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    const char *base = strrchr(target, '/');
    base = base ? base + 1 : target;
    if (strlen(base) >= len)
        return false;
    strcpy(name, base);
    return true;
}

bool block_number(const char *name, const char *file, uint64_t *out)
{
    char path[128], text[32];
    snprintf(path, sizeof path, "/sys/class/block/%s/%s", name, file);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    char *end;
    *out = strtoull(text, &end, 10);
    // Text after the digits is ignored, so 2048 and a newline give 2048. Without digits the result
    // is false, but out has been set to 0.
    return end != text;
}

const fs_kind *fs_kind_named(const char *name)
{
    for (const fs_kind &k : kinds)
        if (strcmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

const char *fs_mount_name(uint32_t magic, const char *devname)
{
    if (magic == 0xef53)
        return *devname ? ext_variant(devname) : nullptr;
    // The device must fit the type: tmpfs is named only for an empty devname, xfs only for a
    // non-empty one.
    for (const fs_kind &k : kinds)
        if (k.magic == magic)
            return (k.mkfs != nullptr) == (*devname != 0) ? k.name : nullptr;
    return nullptr;
}
