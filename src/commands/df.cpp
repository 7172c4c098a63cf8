// df: size, use and free space of mounted file systems.
#include "host/host.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "lib/vector.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

struct type_name_row {
    uint32_t type;
    char name[12];
};
constexpr type_name_row type_names[] = {
    {0x1373, "devfs"},       {0x137d, "ext"},          {0x1cd1, "devpts"},     {0x517b, "SMB"},
    {0x9fa0, "proc"},        {0xef51, "ext2-old"},     {0xef53, "ext2"},       {0x01021994, "tmpfs"},
    {0x0f320f32, "FAT32"},   {0x15013346, "UDF"},      {0x5346544e, "NTFS"},   {0xabba1974, "xenfs"},
    {0xc0e701cf, "xsiipc"},  {0xc0e70bf5, "bootfs"},   {0xc0e70ff5, "ffs"},
};

// -t and -x name file-system types as the mount table does ("ext4", "tmpfs").
constexpr int MAX_TYPES = 16;

struct settings {
    bool all, human, inodes, location, type;
    bool posix; // -P: the POSIX header, capacity rounded up
    const char *only[MAX_TYPES];
    int nonly;
    const char *skip[MAX_TYPES];
    int nskip;
    // Mutable because qx_df_show raises it through a const reference.
    mutable int shown; // lines printed, to tell when a type filter left nothing
};

bool wanted(const struct host::statfs &r, const settings &o);

void print_header(const settings &o);
int show_operands(int argc, char **argv, const settings &o);
int show_all(const settings &o);
void qx_df_show(const struct host::statfs &r, char *mount, const settings &o);
int posix_df(int argc, char **argv, const settings &o, bool kib);

} // namespace

int qx_df(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    settings o{};
    bool kib = false; // -k: POSIX mode counts 1024-byte blocks, not 512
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
            kib = true;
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
    if (qx_posix_mode)
        return posix_df(argc, argv, o, kib);
    print_header(o);
    int status = argc > 0 ? show_operands(argc, argv, o) : show_all(o);
    if ((o.nonly || o.nskip) && o.shown == 0) {
        qx_warn("df", 0, "no file systems processed");
        status = 1;
    }
    return status;
}

namespace {

int width_of(const settings &o)
{
    return o.human ? 5 : 12;
}

void print_header(const settings &o)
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

// Each operand under the mount point of the file system that holds it, given to `show`.
template <class Show> int each_operand(int argc, char **argv, const settings &o, Show show)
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
            show(r, mount);
    }
    return status;
}

int show_operands(int argc, char **argv, const settings &o)
{
    return each_operand(argc, argv, o, [&o](const struct host::statfs &r, char *mount) { qx_df_show(r, mount, o); });
}

// The next mount point of the table into `path`: 1, 0 for one too long to hold (reported),
// -1 at the end or where the table cannot be read further (reported).
int next_mount(int h, char *path, size_t len, int *status)
{
    errno = 0;
    if (e_readmnt(h, path, len))
        return 1;
    if (errno == 0)
        return -1;
    // A table that cannot be read to its end must not look complete.
    int err = errno;
    qx_warn("df", err, "mount table");
    *status = 1;
    return err == ERANGE ? 0 : -1; // ERANGE: only that mount point is too long
}

// Every mount point of the table; without -a each file system once, under the first of its
// mount points.
int show_all(const settings &o)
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
    for (int got; !ferror(stdout) && (got = next_mount(h, path, sizeof path, &status)) >= 0;) {
        if (got == 0)
            continue;
        struct host::statfs r;
        // Where the storage lies on its device only -L shows; reading it costs sysfs reads.
        if ((o.location ? host::statfs(path, &r) : host::statfs_usage(path, &r)) != 0) {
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

bool wanted(const struct host::statfs &r, const settings &o)
{
    if (o.nonly && !listed(o.only, o.nonly, r.f_fsname))
        return false;
    return !listed(o.skip, o.nskip, r.f_fsname);
}

const char *type_name(uint32_t type)
{
    for (const type_name_row &t : type_names)
        if (t.type == type)
            return t.name;
    return "???";
}

// Whole percent of `used` in `total`, truncated; 100 when more is free than there is.
unsigned percent(uint64_t total, uint64_t free)
{
    // Keeps the unsigned subtraction below from wrapping. It does not cover a total of 0, which
    // would divide by zero, so callers test for that first.
    if (free > total)
        return 100;
    // With 3 in total and 2 free this is 100 / 3, giving 33.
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
void qx_df_show(const struct host::statfs &r, char *mount, const settings &o)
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

// POSIX mode, as GNU df under POSIXLY_CORRECT: a table whose columns are as wide as their
// widest cell, sizes in 512-byte blocks (-k: 1024) rounded up, the space a user may take as
// available, the use of that rounded up; without -a file systems without blocks and the
// kernel's own are left out, and each device is shown once.
constexpr int max_cells = 8;

struct cell_table {
    char **cells; // rows of `columns` cells, each a heap text
    size_t rows, cap;
    int columns;
    bool failed; // out of memory: the table is not printed short
};

void add_row(cell_table *t, char *const *row)
{
    if (t->failed)
        return;
    if (t->rows == t->cap) {
        size_t cap = t->cap ? t->cap * 2 : 16;
        auto *more = static_cast<char **>(realloc(t->cells, cap * max_cells * sizeof(char *)));
        if (!more) {
            t->failed = true;
            return;
        }
        t->cells = more;
        t->cap = cap;
    }
    for (int i = 0; i < t->columns; i++) {
        char *copy = strdup(row[i]);
        if (!copy)
            t->failed = true;
        t->cells[t->rows * max_cells + i] = copy;
    }
    t->rows++;
}

// `n` units of `from` bytes in units of `to` bytes, rounded up.
unsigned long long scaled(uint64_t n, uint64_t from, uint64_t to)
{
    unsigned __int128 bytes = static_cast<unsigned __int128>(n) * from;
    return static_cast<unsigned long long>((bytes + to - 1) / to);
}

// GNU's -h: powers of 1024 rounded up, one decimal below 10.
void human(char *out, size_t len, uint64_t n, uint64_t unit)
{
    static constexpr char prefixes[] = "KMGTPEZY";
    unsigned __int128 bytes = static_cast<unsigned __int128>(n) * unit;
    if (bytes < 1024) {
        snprintf(out, len, "%llu", static_cast<unsigned long long>(bytes));
        return;
    }
    unsigned __int128 base = 1024;
    for (int p = 0; p < 8; p++, base *= 1024) {
        if (bytes < base * 10) {
            unsigned long long tenths = static_cast<unsigned long long>((bytes * 10 + base - 1) / base);
            if (tenths < 100) {
                snprintf(out, len, "%llu.%llu%c", tenths / 10, tenths % 10, prefixes[p]);
                return;
            }
        }
        unsigned long long whole = static_cast<unsigned long long>((bytes + base - 1) / base);
        if (whole < 1024 || p == 7) {
            snprintf(out, len, "%llu%c", whole, prefixes[p]);
            return;
        }
    }
}

// The use of `used` out of `used + left`, in whole percent rounded up; "-" with nothing.
void use_percent(char *out, size_t len, uint64_t used, uint64_t left)
{
    unsigned __int128 total = static_cast<unsigned __int128>(used) + left;
    if (total == 0) {
        snprintf(out, len, "-");
        return;
    }
    unsigned __int128 u100 = static_cast<unsigned __int128>(used) * 100;
    snprintf(out, len, "%u%%", static_cast<unsigned>(u100 / total + (u100 % total != 0)));
}

void fill_row(const struct host::statfs &r, const char *mount, const settings &o, uint64_t block, cell_table *t)
{
    char text[max_cells][320];
    int c = 0;
    snprintf(text[c], sizeof text[c], "%s", r.f_source[0] ? r.f_source : "-");
    hide_controls(text[c++]);
    if (o.type)
        snprintf(text[c++], sizeof text[0], "%s", r.f_fsname);
    if (o.inodes) {
        uint64_t used = r.f_files - r.f_ffree;
        uint64_t counts[3] = {r.f_files, used, r.f_ffree};
        for (uint64_t n : counts) {
            if (o.human)
                human(text[c++], sizeof text[0], n, 1);
            else
                snprintf(text[c++], sizeof text[0], "%llu", static_cast<unsigned long long>(n));
        }
        use_percent(text[c++], sizeof text[0], used, r.f_ffree);
    } else {
        uint64_t used = r.f_blocks - r.f_bfree;
        uint64_t counts[3] = {r.f_blocks, used, r.f_bavail};
        for (uint64_t n : counts) {
            if (o.human)
                human(text[c++], sizeof text[0], n, r.f_bsize);
            else
                snprintf(text[c++], sizeof text[0], "%llu", scaled(n, r.f_bsize, block));
        }
        use_percent(text[c++], sizeof text[0], used, r.f_bavail);
    }
    snprintf(text[c], sizeof text[c], "%s", mount);
    hide_controls(text[c++]);
    char *row[max_cells];
    for (int i = 0; i < c; i++)
        row[i] = text[i];
    add_row(t, row);
}

// The kernel's own file systems, which GNU df leaves out without -a.
bool dummy_type(const char *type)
{
    static constexpr const char *names[] = {"autofs", "proc",   "subfs",      "debugfs", "devpts",
                                            "fusectl", "fuse.portal", "mqueue", "rpc_pipefs", "sysfs",
                                            "devfs",  "kernfs", "ignore",     "none"};
    for (const char *n : names)
        if (strcmp(n, type) == 0)
            return true;
    return false;
}

struct seen_fs {
    struct host::statfs rec;
    char mount[512];
};

// Of two mounts of one device, the one GNU df shows: a source naming a device file, else the
// mount nearer the root, else a new source mounted over the same place.
bool replaces(const seen_fs &old, const struct host::statfs &r, const char *mount)
{
    if (strchr(r.f_source, '/') && !strchr(old.rec.f_source, '/'))
        return true;
    if (strlen(old.mount) > strlen(mount))
        return true;
    return strcmp(old.rec.f_source, r.f_source) != 0 && strcmp(old.mount, mount) == 0;
}

int posix_df(int argc, char **argv, const settings &o, bool kib)
{
    uint64_t block = kib ? 1024 : 512;
    cell_table t{nullptr, 0, 0, 0, false};
    char head[max_cells][24];
    int c = 0;
    snprintf(head[c++], sizeof head[0], "Filesystem");
    if (o.type)
        snprintf(head[c++], sizeof head[0], "Type");
    if (o.inodes) {
        for (const char *h : {"Inodes", "IUsed", "IFree", "IUse%"})
            snprintf(head[c++], sizeof head[0], "%s", h);
    } else {
        if (o.human)
            snprintf(head[c++], sizeof head[0], "Size");
        else if (o.posix)
            snprintf(head[c++], sizeof head[0], "%llu-blocks", static_cast<unsigned long long>(block));
        else
            snprintf(head[c++], sizeof head[0], "%s-blocks", kib ? "1K" : "512B");
        snprintf(head[c++], sizeof head[0], "Used");
        snprintf(head[c++], sizeof head[0], "%s", o.human ? "Avail" : "Available");
        snprintf(head[c++], sizeof head[0], "%s", o.posix && !o.human ? "Capacity" : "Use%");
    }
    snprintf(head[c++], sizeof head[0], "Mounted on");
    t.columns = c;
    char *row[max_cells];
    for (int i = 0; i < c; i++)
        row[i] = head[i];
    add_row(&t, row);

    int status = 0;
    if (argc > 0) {
        status = each_operand(argc, argv, o,
                              [&](const struct host::statfs &r, char *mount) { fill_row(r, mount, o, block, &t); });
    } else {
        vector *seen = vector_new(sizeof(seen_fs), 32);
        int h = seen ? e_openmnt() : 0;
        if (!seen || !h) {
            qx_warn("df", errno, "mount table");
            vector_release(seen);
            return 1;
        }
        char path[512];
        seen_fs one;
        for (int got; (got = next_mount(h, path, sizeof path, &status)) >= 0;) {
            if (got == 0)
                continue;
            if (host::statfs_usage(path, &one.rec) != 0) {
                if (!o.all && (errno == EACCES || errno == ENOENT))
                    continue;
                qx_warn("df", errno, "'%s'", path);
                status = 1;
                continue;
            }
            if (!wanted(one.rec, o))
                continue;
            if (!o.all && (dummy_type(one.rec.f_fsname) || one.rec.f_blocks == 0))
                continue;
            snprintf(one.mount, sizeof one.mount, "%s", path);
            size_t i = 0, n = seen->count;
            for (; !o.all && i < n; i++) {
                auto *old = static_cast<seen_fs *>(vector_at(seen, i));
                if (old->rec.f_fsid != one.rec.f_fsid)
                    continue;
                if (replaces(*old, one.rec, one.mount))
                    *old = one;
                break;
            }
            if ((o.all || i == n) && vector_pushback(seen, &one) != 0)
                t.failed = true;
        }
        e_closemnt(h);
        for (size_t i = 0; i < seen->count; i++) {
            auto *f = static_cast<seen_fs *>(vector_at(seen, i));
            fill_row(f->rec, f->mount, o, block, &t);
        }
        vector_release(seen);
    }
    if (t.failed) {
        qx_warn("df", ENOMEM, "table");
        return 1;
    }
    if (t.rows == 1) {
        if (argc == 0 || o.nonly || o.nskip) {
            qx_warn("df", 0, "no file systems processed");
            status = 1;
        }
    } else {
        // GNU's least widths: 14 for the source, 4 for the type and the use, 5 for the others.
        size_t width[max_cells] = {};
        for (int i = 0; i < t.columns - 1; i++)
            width[i] = i == 0 ? 14 : (o.type && i == 1) || (!o.inodes && i == t.columns - 2) ? 4 : 5;
        for (size_t r = 0; r < t.rows; r++)
            for (int i = 0; i < t.columns; i++)
                if (size_t n = strlen(t.cells[r * max_cells + i]); n > width[i])
                    width[i] = n;
        for (size_t r = 0; r < t.rows && !qx_stdout_failed(); r++) {
            for (int i = 0; i < t.columns; i++) {
                const char *cell = t.cells[r * max_cells + i];
                int w = static_cast<int>(width[i]);
                bool left = i == 0 || (o.type && i == 1);
                if (i == t.columns - 1)
                    qx_say(stdout, nullptr, 0, "%s", cell);
                else if (left)
                    printf("%-*s ", w, cell);
                else
                    printf("%*s ", w, cell);
            }
        }
    }
    for (size_t r = 0; r < t.rows; r++)
        for (int i = 0; i < t.columns; i++)
            free(t.cells[r * max_cells + i]);
    free(t.cells);
    return status;
}

} // namespace
