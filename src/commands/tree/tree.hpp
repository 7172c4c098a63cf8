// tree's walk by descriptor: the directories on the path being listed, and how one that gave
// up its descriptor gets it back.
#pragma once

#include <cstddef>
#include <cstdint>

// Directories this close to the operand keep their descriptors while their sub-directories
// are listed; deeper ones close theirs and find their way back, so a walk of any depth needs
// about this many descriptors.
constexpr size_t kept_levels = 8;

// One directory on the path from the operand down to the one being listed.
struct dir_level {
    int fd = -1; // -1 while closed to save descriptors
    int64_t dev = 0, ino = 0;
    const char *name = nullptr; // its entry name in the directory above
    bool via_link = false;      // entered through a symbolic link (-l)
    size_t depth = 0;
    dir_level *up = nullptr;
};

// Whether the directory of device `dev` and inode `ino` is `here` or one above it.
bool tree_on_path(const dir_level *here, int64_t dev, int64_t ino);

// Gives `here` its descriptor back after its sub-directory `child` (may be null) was listed.
// 0, or -1 with errno.
int tree_reopen(dir_level *here, const dir_level *child);
