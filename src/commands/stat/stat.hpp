// stat's private parts: what the default block and a user's format both print from.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

// The last user and group looked up: files of one run mostly share their owners, and each
// database lookup reads the whole file again.
struct owner_cache {
    bool known = false;
    unsigned id = 0;
    char *name = nullptr; // null: the database has no entry
};

struct stat_settings {
    bool follow = false;
    bool utc = false;
    bool separate = false;        // a block was printed: the next one starts with an empty line
    const char *format = nullptr; // -c or --printf: printed instead of the block
    bool escapes = false;         // --printf: backslash escapes, no newline of its own
    owner_cache user, group;
};

struct status_info {
    struct stat st;
    struct timespec birth; // {0, 0} when the file system keeps none
};

// -f: what a file system's directives print from.
struct fs_status {
    uint64_t type;   // the kernel's magic number
    uint64_t fsid;   // the two words of the identity, first one high, as GNU stat shows it
    uint64_t namelen;
    uint64_t bsize, frsize;
    uint64_t blocks, bfree, bavail;
    uint64_t files, ffree;
};

// The user or group name of `id`, or null when the database has none.
const char *stat_owner_name(owner_cache *cache, unsigned id, bool user);

// Prints the format for one file: `name` is the operand, `path` where its status came from.
// 0, or 1 when a directive failed (reported); 2 for a directive that is no directive at all.
int stat_print_format(stat_settings *s, const char *name, const char *path, const status_info *info);
// `format` for the file system that holds `name` (-f): %a %b %c %d %f %i %l %n %s %S %t %T.
int stat_print_fs_format(stat_settings *s, const char *format, bool escapes, const char *name, const fs_status *fs);

// A name quoted for a shell: '...' ("..." when it holds a ' and nothing a double-quoted text
// would change), control bytes and bytes above 0x7e as $'\ooo'. A new heap text, or null.
char *stat_shell_quoted(const char *name);
