// Trees deeper than a path may be long: built one level at a time relative to the level
// above (mkdirat, openat), since no single path reaches the bottom.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qxt {

// `levels` nested directories named `name` below `root` (made too), each holding a file
// "f" with `data` every `file_every` levels (0: no files). False when something failed.
inline bool make_deep(const std::string &root, int levels, const std::string &name, int file_every = 0,
                      const std::string &data = "f")
{
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; fd >= 0 && i < levels; i++) {
        if (file_every > 0 && i % file_every == 0) {
            int f = openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (f < 0 || write(f, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
                close(fd);
                return false;
            }
            close(f);
        }
        int next = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Number of levels below `root` reached by following `name` down (by descriptor).
inline int depth_of(const std::string &root, const std::string &name)
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    int depth = 0;
    while (fd >= 0) {
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = next;
        if (fd >= 0)
            depth++;
    }
    return depth;
}

// The contents of every file "f" met following `name` down from `root`, each followed by the
// level it was found at, as one text.
inline std::string deep_files(const std::string &root, const std::string &name)
{
    std::string all;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; fd >= 0; level++) {
        int f = openat(fd, "f", O_RDONLY | O_NOFOLLOW);
        if (f >= 0) {
            char buf[256];
            ssize_t n = read(f, buf, sizeof buf);
            all.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
            all += "@" + std::to_string(level) + "\n";
            close(f);
        }
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = next;
    }
    return all;
}

} // namespace qxt
