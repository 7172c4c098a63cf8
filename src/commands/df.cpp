// df: size, use and free space of mounted file systems.
#include "host/host.hpp"
#include "lib/option.hpp"
#include "lib/vector.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char usage_lines[][58] = {
    "Usage: df [OPTION]... [FILE]...\n",
    "Report file system disk space usage.\n",
    "\n",
    "    -a    display all mount points\n",
    "    -h    human readable (print sizes in powers of 1024)\n",
    "    -i    display i-node stats\n",
    "    -L    display physical location of the file system\n",
    "    -T    display file system type\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--all", 'a'},
    {"--inodes", 'i'},
    {"--human-readable", 'h'},
    {"--portability", 'P'},
    {"--print-type", 'T'},
    {"--type", 't'},
    {"--exclude-type", 'x'},
    {},
};

struct df_type_name {
    uint32_t type;
    const char *name;
};
constexpr df_type_name type_names[] = {
    {0x1373, "devfs"},       {0x137d, "ext"},          {0x1cd1, "devpts"},     {0x517b, "SMB"},
    {0x9fa0, "proc"},        {0xef51, "ext2-old"},     {0xef53, "ext2"},       {0x01021994, "tmpfs"},
    {0x0f320f32, "FAT32"},   {0x15013346, "UDF"},      {0x5346544e, "NTFS"},   {0xabba1974, "xenfs"},
    {0xc0e701cf, "xsiipc"},  {0xc0e70bf5, "bootfs"},   {0xc0e70ff5, "ffs"},
};

// -t and -x name file-system types as the mount table does ("ext4", "tmpfs").
constexpr int MAX_TYPES = 16;

struct df_opts {
    bool all, human, inodes, location, type;
    bool posix; // -P: the POSIX header, capacity rounded up
    const char *only[MAX_TYPES];
    int nonly;
    const char *skip[MAX_TYPES];
    int nskip;
    mutable int shown; // lines printed, to tell when a type filter left nothing
};

bool wanted(const struct host::statfs &r, const df_opts &o);

void qx_df_header(const df_opts &o);
int qx_df_operands(int argc, char **argv, const df_opts &o);
int qx_df_all(const df_opts &o);
void qx_df_show(const struct host::statfs &r, char *mount, const df_opts &o);

} // namespace

int qx_df(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    df_opts o{};
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'a':
            o.all = true;
            break;
        case 'h':
            o.human = true;
            break;
        case 'i':
            o.inodes = true;
            break;
        case 'L':
            o.location = true;
            break;
        case 'T':
            o.type = true;
            break;
        case 'k':
            o.human = false;
            break;
        case 'P':
            o.posix = true;
            break;
        case 't':
        case 'x': {
            const char *name = e_opt_getstr(&opts);
            const char **list = c == 't' ? o.only : o.skip;
            int *n = c == 't' ? &o.nonly : &o.nskip;
            if (!name || !*name) {
                qx_warn("df", 0, "option requires an argument -- '%c'", c);
                return 1;
            }
            if (*n == MAX_TYPES) {
                qx_warn("df", 0, "too many -%c types", c);
                return 1;
            }
            list[(*n)++] = name;
            break;
        }
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch("df", c, qx_switch_msg::named, &opts);
        }
    }
    qx_df_header(o);
    int status = argc > 0 ? qx_df_operands(argc, argv, o) : qx_df_all(o);
    if ((o.nonly || o.nskip) && o.shown == 0) {
        qx_warn("df", 0, "no file systems processed");
        status = 1;
    }
    return status;
}

namespace {

int width_of(const df_opts &o)
{
    return o.human ? 5 : 12;
}

void qx_df_header(const df_opts &o)
{
    int w = width_of(o);
    printf("%-*s ", 14, "Filesystem");
    if (o.type)
        printf("%-*s ", 10, "Type");
    if (o.posix)
        printf("%*s %*s %*s %8s ", w, o.human ? "Size" : "1024-blocks", w, "Used", w, "Available", "Capacity");
    else
        printf("%*s %*s %*s %4s ", w, o.human ? "Size" : "1K-blocks", w, "Used", w, "Avail", "Use%");
    if (o.location)
        printf("%*s %*s ", 10, "B-First", 10, "B-Count");
    if (o.inodes)
        printf("%*s %*s %*s %5s ", 8, "Inodes", 8, "IUsed", 8, "IFree", "IUse%");
    fputs("Mounted on\n", stdout);
}

// Each operand under the mount point of the file system that holds it.
int qx_df_operands(int argc, char **argv, const df_opts &o)
{
    int status = 0;
    char mount[511];
    for (int i = 0; i < argc && !ferror(stdout); i++) {
        struct host::statfs r;
        if (!host::statfsmnt(argv[i], &r, mount, sizeof mount)) {
            qx_warn("df", errno, "'%s'", argv[i]);
            status = 1;
            continue;
        }
        if (wanted(r, o))
            qx_df_show(r, mount, o);
    }
    return status;
}

// Every mount point of the table; without -a each file system once, under the first of its
// mount points.
int qx_df_all(const df_opts &o)
{
    vector *seen = vector_new(sizeof(uint64_t), 32);
    if (!seen) {
        qx_warn("df", 0, "could not allocate memory");
        return 1;
    }
    int h = e_openmnt();
    if (h == 0) {
        vector_release(seen);
        return 0;
    }
    int status = 0;
    char path[512];
    while (!ferror(stdout)) {
        errno = 0;
        if (!e_readmnt(h, path, sizeof path)) {
            if (errno == 0)
                break;
            // A table that cannot be read to its end must not look complete.
            qx_warn("df", errno, "mount table");
            status = 1;
            if (errno == ERANGE)
                continue; // only that mount point is too long
            break;
        }
        struct host::statfs r;
        if (host::statfs(path, &r) != 0) {
            qx_warn("df", errno, "'%s'", path);
            status = 1;
            continue;
        }
        if (!wanted(r, o))
            continue;
        if (!o.all) {
            if (vector_find(seen, &r.f_fsid) >= 0)
                continue;
            vector_pushback(seen, &r.f_fsid);
        }
        qx_df_show(r, path, o);
    }
    e_closemnt(h);
    vector_release(seen);
    return status;
}

bool listed(const char *const *names, int n, const char *name)
{
    for (int i = 0; i < n; i++)
        if (strcmp(names[i], name) == 0)
            return true;
    return false;
}

bool wanted(const struct host::statfs &r, const df_opts &o)
{
    if (o.nonly && !listed(o.only, o.nonly, r.f_fsname))
        return false;
    return !listed(o.skip, o.nskip, r.f_fsname);
}

const char *type_name(uint32_t type)
{
    for (const df_type_name &t : type_names)
        if (t.type == type)
            return t.name;
    return "???";
}

// Whole percent of `used` in `total`, truncated; 100 when more is free than there is.
unsigned percent(uint64_t total, uint64_t free)
{
    if (free > total)
        return 100;
    return static_cast<unsigned>((total - free) * 100 / total);
}

// Scripts read df's lines: a newline or another control byte inside a name would split or
// steer them, so each shows as '?' wherever the output goes.
void hide_controls(char *text)
{
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7f)
            *text = '?';
}

// The line for `r`; `mount` is shown with its control bytes hidden (in place).
void qx_df_show(const struct host::statfs &r, char *mount, const df_opts &o)
{
    ++o.shown;
    int w = width_of(o);
    // At most 13 characters: a long device name is cut.
    char where[14];
    int n = r.f_devname[0] ? snprintf(where, sizeof where, "+%s/%i", r.f_devname, static_cast<int>(r.f_devunit))
                           : snprintf(where, sizeof where, "-%s/%i", r.f_fsname, static_cast<int>(r.f_fsunit));
    if (n < 0)
        where[0] = 0;
    hide_controls(where);
    printf("%-*s ", 14, where);
    if (o.type)
        printf("%-*s ", 10, type_name(r.f_type));

    uint64_t bsize = r.f_bsize;
    uint64_t total = r.f_blocks * bsize;
    uint64_t used = (r.f_blocks - r.f_bfree) * bsize;
    uint64_t avail = r.f_bfree * bsize;
    if (o.human) {
        qx_printsize(w - 1, total);
        putchar(' ');
        qx_printsize(w - 1, used);
        putchar(' ');
        qx_printsize(w - 1, avail);
    } else {
        printf("%*llu %*llu %*llu", w, static_cast<unsigned long long>(total >> 10), w,
               static_cast<unsigned long long>(used >> 10), w, static_cast<unsigned long long>(avail >> 10));
    }
    if (r.f_blocks == 0)
        fputs(o.posix ? "        -" : "    -", stdout);
    else if (o.posix) // POSIX rounds the capacity up
        printf(" %7u%%", static_cast<unsigned>(
                             r.f_bfree > r.f_blocks ? 100 : ((r.f_blocks - r.f_bfree) * 100 + r.f_blocks - 1) / r.f_blocks));
    else
        printf(" %3u%%", percent(r.f_blocks, r.f_bfree));

    if (o.location) {
        if (r.f_bfirst == 0 && r.f_bcount == 0)
            printf(" %*s %*s", 10, "-", 10, "-");
        else
            printf(" %*llu %*llu", 10, static_cast<unsigned long long>(r.f_bfirst), 10,
                   static_cast<unsigned long long>(r.f_bcount));
    }
    if (o.inodes) {
        printf(" %*llu %*llu %*llu", 8, static_cast<unsigned long long>(r.f_files), 8,
               static_cast<unsigned long long>(r.f_files - r.f_ffree), 8, static_cast<unsigned long long>(r.f_ffree));
        if (r.f_files == 0)
            fputs("     -", stdout);
        else
            printf("  %3u%%", percent(r.f_files, r.f_ffree));
    }
    // Through the door too, which shows the other unprintable bytes as '?' on a terminal.
    hide_controls(mount);
    qx_say(stdout, nullptr, 0, " %s", mount);
}

} // namespace
