// Helpers for tests that look at the file system after a command: modes, link counts, whole
// trees written out as text, and small tmpfs mounts for moves across file systems.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qx_test.hpp"

namespace qxt {

// Permission bits of `path` itself (lstat), or -1 when it does not exist.
inline int mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

inline long links_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_nlink) : -1;
}

inline void make_dir(const std::string &path, unsigned mode = 0755)
{
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path << ": " << strerror(errno);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << strerror(errno);
}

inline void make_link(const std::string &target, const std::string &path)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << strerror(errno);
}

// Every entry below `dir`, links not followed, one line each from `line_of(rel, path, st)`,
// sorted and joined; "cannot open DIR" for a directory that cannot be read.
template <class LineOf> std::string describe_tree(const std::string &dir, LineOf line_of)
{
    std::vector<std::string> lines;
    std::vector<std::string> todo{""};
    while (!todo.empty()) {
        std::string rel = todo.back();
        todo.pop_back();
        DIR *d = opendir((dir + "/" + rel).c_str());
        if (!d)
            return "cannot open " + dir + "/" + rel;
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string r = rel.empty() ? name : rel + "/" + name;
            std::string p = dir + "/" + r;
            struct stat st;
            if (lstat(p.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                todo.push_back(r);
            lines.push_back(line_of(r, p, st));
        }
        closedir(d);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines)
        out += l + "\n";
    return out;
}

inline std::string link_target_text(const std::string &path)
{
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
}

// Everything below `dir`, one sorted line per entry: "d 755 sub", "f 644 sub/a=CONTENT",
// "l sub/l->TARGET", "p 644 fifo". Links are not followed.
inline std::string tree_of(const std::string &dir)
{
    return describe_tree(dir, [](const std::string &r, const std::string &p, const struct stat &st) {
        char perms[8];
        snprintf(perms, sizeof perms, "%o", static_cast<unsigned>(st.st_mode & 07777));
        if (S_ISDIR(st.st_mode))
            return std::string("d ") + perms + " " + r;
        if (S_ISREG(st.st_mode))
            return std::string("f ") + perms + " " + r + "=" + read_file(p);
        if (S_ISLNK(st.st_mode))
            return "l " + r + "->" + link_target_text(p);
        return std::string("o ") + perms + " " + r;
    });
}

// Sets both times of `path` itself (a link too) to `when`.
inline void set_times(const std::string &path, time_t when)
{
    const struct timespec t[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a copy keeps of everything below `dir`: one sorted line per entry with its type, mode,
// owner, modification time (seconds; "now" for one after 2020, as the test's own files are
// older), link count and contents, link target or device: "d 700 0:0 1012608000 2 sub",
// "f 4755 65534:65534 1000000000 2 f=DATA", "l 0:0 978307200 1 lnk->f", "p 640 0:0 now 1
// fifo", "c 600 0:0 1000000002 1 null=1,3". A link's mode is left out (it is always 777).
inline std::string state_of(const std::string &dir)
{
    return describe_tree(dir, [](const std::string &r, const std::string &p, const struct stat &st) {
        char head[96], when[24];
        if (st.st_mtime >= 1577836800)
            snprintf(when, sizeof when, "now");
        else
            snprintf(when, sizeof when, "%lld", static_cast<long long>(st.st_mtime));
        const char type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l'
                          : S_ISFIFO(st.st_mode) ? 'p' : S_ISCHR(st.st_mode) ? 'c' : S_ISBLK(st.st_mode) ? 'b' : 's';
        if (type == 'l')
            snprintf(head, sizeof head, "l %u:%u %s %lu ", static_cast<unsigned>(st.st_uid),
                     static_cast<unsigned>(st.st_gid), when, static_cast<unsigned long>(st.st_nlink));
        else
            snprintf(head, sizeof head, "%c %o %u:%u %s %lu ", type, static_cast<unsigned>(st.st_mode & 07777),
                     static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), when,
                     static_cast<unsigned long>(st.st_nlink));
        std::string line = head + r;
        if (type == 'f')
            line += "=" + read_file(p);
        else if (type == 'l')
            line += "->" + link_target_text(p);
        else if (type == 'c' || type == 'b')
            line += "=" + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
        return line;
    });
}

// The lines of `text` in sorted order, to build what tree_of shows.
inline std::string sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl + 1 - start));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines)
        out += l;
    return out;
}

// Mounts a fresh tmpfs on the new directory `path`; false (and the test should skip) when not
// root. The temporary-directory fixture unmounts it.
inline bool mount_tmpfs(const std::string &path, const std::string &options = "size=4m")
{
    if (!is_root())
        return false;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// A process description with just the arguments, the user and the time limit set.
inline Proc proc(std::vector<std::string> args, int as_uid = -1, int timeout_s = 60)
{
    Proc p;
    p.args = std::move(args);
    p.as_uid = as_uid;
    p.timeout_s = timeout_s;
    return p;
}

// A file of `size` bytes whose contents are not all alike.
inline std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    return s;
}

} // namespace qxt
