// Operand paths.
#include "util/paths.hpp"

#include "lib/random.hpp"
#include "util/util.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace {

// Room kept for the ".", the "." and the six random characters of a temporary name.
constexpr size_t temp_base_max = 240;

} // namespace

bool qx_untouchable(const char *path)
{
    size_t len = strlen(path);
    // Tested before the slashes are stripped, since afterwards "" could not be told from "/".
    if (len == 0)
        return false;
    // "a/./" shrinks to "a/." so its last component is seen as "."; "//" shrinks to nothing, which
    // means the root.
    while (len > 0 && path[len - 1] == '/')
        len--;
    if (len == 0)
        return true;
    size_t start = len;
    while (start > 0 && path[start - 1] != '/')
        start--;
    std::string_view last(path + start, len - start);
    if (last == "." || last == "..")
        return true;
    struct stat st, root;
    // The full path is used here, trailing slashes included: "link/" is followed to its directory,
    // while "link" is the link itself and fails S_ISDIR. Equal device and inode numbers reveal the
    // root under another name.
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && stat("/", &root) == 0 && st.st_dev == root.st_dev && st.st_ino == root.st_ino;
}

char *qx_link_behind_slash(const char *path)
{
    size_t len = strlen(path);
    if (len < 2 || path[len - 1] != '/')
        return nullptr;
    // Stops at one character, so "//" becomes "/" and not an empty path.
    while (len > 1 && path[len - 1] == '/')
        len--;
    char *link = qorvex_strndup(path, len);
    struct stat st;
    if (link && (lstat(link, &st) != 0 || !S_ISLNK(st.st_mode))) {
        free(link);
        link = nullptr;
    }
    return link;
}

char *qx_sibling_tempname(const char *path)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const char *slash = strrchr(path, '/');
    // Counts the slash too: 2 for "a/b", 0 when there is no directory part.
    size_t dirlen = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const char *base = path + dirlen;
    size_t baselen = strnlen(base, temp_base_max);
    // Nine more bytes: two dots, six random characters and the final null.
    char *name = static_cast<char *>(malloc(dirlen + baselen + 9));
    if (!name)
        return nullptr;
    char *p = name;
    memcpy(p, path, dirlen);
    p += dirlen;
    *p++ = '.';
    memcpy(p, base, baselen);
    p += baselen;
    *p++ = '.';
    for (int i = 0; i < 6; i++)
        *p++ = letters[static_cast<unsigned>(qx_rand()) % (sizeof letters - 1)];
    *p = '\0';
    return name;
}
