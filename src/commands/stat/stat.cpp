// stat: print the status of files in a block of eight lines, or in a format of the user's,
// optionally following links.
#include "stat.hpp"

#include "lib/option.hpp"
#include "util/linktext.hpp"
#include "util/lstatx.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

constexpr char usage_lines[][53] = {
    "Usage: stat [OPTION]... FILE...\n",
    "Display file status.\n",
    "\n",
    "    -L    follow links\n",
    "    -U    display time in UTC instead of local time\n",
};

// Counts links followed for one operand: depths 0 to 15 are examined, and depth 16 is an error.
// This also ends a loop of links.
constexpr int max_links = 15;
// Lies above the range of a character, so it cannot be mistaken for an option letter in the
// switch.
constexpr int opt_printf = 1000;

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--dereference", 'L'}, {"--file-system", 'f'}, {"--format", 'c'}, {"--printf", opt_printf}, {"--terse", 't'}, {},
};

// -t, and the block of -f: GNU stat's.
constexpr const char *terse_format = "%n %s %b %f %u %g %D %i %h %t %T %X %Y %Z %W %o";
constexpr const char *terse_fs_format = "%n %i %l %t %s %S %b %f %a %c %d";
constexpr const char *fs_block_format = "  File: \"%n\"\n"
                                        "    ID: %-8i Namelen: %-7l Type: %T\n"
                                        "Block size: %-10s Fundamental block size: %S\n"
                                        "Blocks: Total: %-10b Free: %-10f Available: %a\n"
                                        "Inodes: Total: %-10c Free: %d";

// A format directive that is none ("%5%") ends the run.
constexpr int bad_directive = 2;

int stat_impl(stat_settings *s, const char *name, const char *path, int depth);
int show_file_system(stat_settings *s, const char *name, bool terse);
void print_block(stat_settings *s, const char *name, const char *path, const status_info *info);

} // namespace

int qx_stat(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    stat_settings s;
    bool file_system = false, terse = false;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'L': s.follow = true; break;
        case 'U': s.utc = true; break;
        case 'f': file_system = true; break;
        case 't': terse = true; break;
        case 'c':
        case opt_printf:
            // The last of -c and --printf counts.
            if (!(s.format = e_opt_getstr(&opts))) {
                qx_warn("stat", 0, c == 'c' ? "missing -c operand" : "missing --printf operand");
                return 1;
            }
            s.escapes = c == opt_printf;
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("stat", c, qx_switch_msg::named, &opts);
        }
    }
    if (argc == 0) {
        qx_warn("stat", 0, "missing operand");
        return 1;
    }
    // -t is a format of its own; a format given with -c or --printf wins over it.
    if (terse && !s.format && !file_system)
        s.format = terse_format;
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        int r = file_system ? show_file_system(&s, argv[i], terse) : stat_impl(&s, argv[i], argv[i], 0);
        if (r != 0)
            status = 1;
        if (r == bad_directive && s.format)
            break;
        if (qx_stdout_failed())
            break; // the front end reports it
    }
    free(s.user.name);
    free(s.group.name);
    return status;
}

namespace {

// Shows N (the operand) from P, the path reached after `depth` links.
int stat_impl(stat_settings *s, const char *name, const char *path, int depth)
{
    if (depth == max_links + 1) {
        qx_warn("stat", 0, "%s: too many levels of symbolic links", name);
        return 1;
    }
    status_info info;
    if (qx_lstat_birth(AT_FDCWD, path, &info.st, &info.birth) != 0) {
        qx_warn("stat", errno, "%s", name);
        return 1;
    }
    // A link is shown itself unless -L was given; any other file ends the chain here.
    if (!(S_ISLNK(info.st.st_mode) && s->follow)) {
        if (s->format)
            return stat_print_format(s, name, path, &info);
        print_block(s, name, path, &info);
        return 0;
    }
    char *text = qx_read_link(AT_FDCWD, path, static_cast<size_t>(info.st.st_size));
    if (!text) {
        // errno is looked at before any other call can change it.
        if (errno == ENOMEM) {
            qx_warn("stat", 0, "%s: out of memory", name);
            return 2;
        }
        qx_warn("stat", 0, "%s: cannot read link content", name);
        return 3;
    }
    // An empty text names no file, so it is reported like a link that cannot be read.
    if (!text[0]) {
        free(text);
        qx_warn("stat", 0, "%s: cannot read link content", name);
        return 3;
    }
    // Builds the next path from the link's own path and its text, since a relative target depends
    // on where the link lies. The result is freed after the recursive call.
    char *next = qx_substlink(path, text);
    free(text);
    if (!next) {
        qx_warn("stat", 0, "%s: out of memory", name);
        return 4;
    }
    // The operand is passed on unchanged, so output and messages name what the user typed and not
    // the target.
    int r = stat_impl(s, name, next, depth + 1);
    free(next);
    return r;
}

// -f: the status of the file system that holds NAME (links followed, as statfs does).
int show_file_system(stat_settings *s, const char *name, bool terse)
{
    struct statfs raw;
    if (statfs(name, &raw) != 0) {
        qx_warn("stat", errno, "cannot read file system information for '%s'", name);
        return 1;
    }
    int words[2];
    static_assert(sizeof words == sizeof raw.f_fsid);
    memcpy(words, &raw.f_fsid, sizeof words);
    fs_status fs = {
        static_cast<uint64_t>(raw.f_type) & 0xffffffffu,
        static_cast<uint64_t>(static_cast<uint32_t>(words[0])) << 32 | static_cast<uint32_t>(words[1]),
        static_cast<uint64_t>(raw.f_namelen),
        static_cast<uint64_t>(raw.f_bsize),
        static_cast<uint64_t>(raw.f_frsize ? raw.f_frsize : raw.f_bsize),
        raw.f_blocks,
        raw.f_bfree,
        raw.f_bavail,
        raw.f_files,
        raw.f_ffree,
    };
    if (s->format)
        return stat_print_fs_format(s, s->format, s->escapes, name, &fs);
    return stat_print_fs_format(s, terse ? terse_fs_format : fs_block_format, false, name, &fs);
}

struct type_row {
    unsigned bits;
    char letter;
    const char *name;
};

// The bits are those of the mode under 0xf000; a mode of 0x81a4 leaves 0x8000, a regular file.
constexpr type_row type_table[] = {
    {0x1000, 'f', "fifo"},         {0x2000, 'c', "character device"}, {0x4000, 'd', "directory"},
    {0x6000, 'b', "block device"}, {0x8000, '-', "regular file"},     {0xa000, 'l', "symbolic link"},
    {0xc000, 's', "socket"},
};

type_row type_of(unsigned mode)
{
    for (const type_row &row : type_table)
        if ((mode & 0xf000) == row.bits)
            return row;
    // Modes outside the table still get a letter and a name, so print_block needs no special case.
    return {0, '?', "??"};
}

void print_block(stat_settings *s, const char *name, const char *path, const status_info *info)
{
    const struct stat &st = info->st;
    // The empty line is written before a block and not after it, so the output does not end with
    // one.
    if (s->separate)
        fputc('\n', stdout);
    s->separate = true;
    if (S_ISLNK(st.st_mode)) {
        char *text = qx_read_link(AT_FDCWD, path, static_cast<size_t>(st.st_size));
        if (text)
            printf("  File: '%s' -> '%s'\n", name, text);
        else
            printf("  File: '%s' -> ??\n", name);
        free(text);
    } else {
        printf("  File: '%s'\n", name);
    }
    type_row type = type_of(st.st_mode);
    printf("  Size: %-10llu Blocks: %-8llu IO Block: %-8llu %s\n", static_cast<unsigned long long>(st.st_size),
           static_cast<unsigned long long>(qx_safe_st_blocks(&st)),
           static_cast<unsigned long long>(qx_safe_st_blksize(&st)), type.name);

    // The device number as the host's 32-bit value, widened with its sign.
    auto dev = static_cast<unsigned long long>(static_cast<long long>(static_cast<int32_t>(st.st_dev)));
    // The longest text is 16 hex digits, "h/", 20 decimal digits and "d", which with the null byte
    // makes 40.
    char device[48];
    snprintf(device, sizeof device, "%llxh/%llud", dev, dev);
    printf("Device: %-10s Inode: %-10llu Links: %-5llu", device, static_cast<unsigned long long>(st.st_ino),
           static_cast<unsigned long long>(st.st_nlink));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))
        printf(" Device type: %u,%u", major(st.st_rdev), minor(st.st_rdev));
    fputc('\n', stdout);

    char letters[10];
    static constexpr char rwx[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        letters[i] = (st.st_mode & (0400u >> i)) ? rwx[i] : '-';
    letters[9] = '\0';
    // Both forms show the nine rights alone: 04755 reads 0755 and rwxr-xr-x, without the set-id
    // bit.
    printf("Access: (%04o/%c%s)  Uid: (%5u", static_cast<unsigned>(st.st_mode & 0777), type.letter, letters,
           static_cast<unsigned>(st.st_uid));
    // An owner without an entry is shown by number only, where the format prints UNKNOWN.
    if (const char *user = stat_owner_name(&s->user, st.st_uid, true))
        printf("/%8s", user);
    printf(") Gid: (%5u", static_cast<unsigned>(st.st_gid));
    if (const char *group = stat_owner_name(&s->group, st.st_gid, false))
        printf("/%8s", group);
    fputs(")\n", stdout);

    const struct {
        const char *label;
        struct timespec ts;
    } times[] = {{"Access: ", st.st_atim}, {"Change: ", st.st_ctim}, {"Modify: ", st.st_mtim}, {" Birth: ", info->birth}};
    for (const auto &t : times) {
        fputs(t.label, stdout);
        qx_print_timespec(stdout, t.ts, s->utc);
        fputc('\n', stdout);
    }
}

} // namespace

// Keeps the latest answer, a missing entry included, so a run of files with one unknown owner asks
// the database once. The text belongs to the cache or the C library: callers must not free it, and
// must use it before the next lookup.
const char *stat_owner_name(owner_cache *cache, unsigned id, bool user)
{
    // known is tested first, because id starts at 0, which is also a real user and group.
    if (cache->known && cache->id == id)
        return cache->name;
    const char *found = nullptr;
    if (user) {
        struct passwd *pw = getpwuid(id);
        found = pw ? pw->pw_name : nullptr;
    } else {
        struct group *gr = getgrgid(id);
        found = gr ? gr->gr_name : nullptr;
    }
    free(cache->name);
    cache->name = found ? strdup(found) : nullptr;
    // Without memory for the copy the name is looked up again next time.
    cache->known = !found || cache->name;
    cache->id = id;
    // If the copy failed, the C library's own text is returned; a later lookup may overwrite it.
    return found ? (cache->name ? cache->name : found) : nullptr;
}
