// Walking a PATH value.
#include "lib/pathsearch.hpp"

#include <cstdlib>
#include <cstring>

// Each call resumes at walk->at and moves it on; *elem points into the PATH text itself, which
// must stay valid meanwhile.
bool qx_path_next(const qx_path_rules *rules, qx_path_walk *walk, const char **elem, size_t *len)
{
    while (const char *p = walk->at) {
        const char *colon = strchr(p, ':');
        size_t n = colon ? static_cast<size_t>(colon - p) : strlen(p);
        const char *next = colon ? colon + 1 : nullptr;
        // Swallows a run of ':' and drops a trailing one: "a::b:" gives "a" and "b", while ":a"
        // still gives the empty element first.
        if (next && rules->empty == qx_path_rules::leading_only) {
            while (*next == ':')
                ++next;
            if (!*next)
                next = nullptr;
        }
        // Stored before the tests below, or `continue` would meet the same element forever.
        walk->at = next;
        if (n == 0 && rules->empty == qx_path_rules::skip)
            continue;
        // The last element has no ':' after it, so no length rules it out.
        if (colon && rules->long_element && n >= rules->long_element)
            continue;
        *elem = p;
        *len = n;
        return true;
    }
    return false;
}

char *qx_path_candidate(const qx_path_rules *rules, const char *base, const char *elem, size_t len,
                        const char *name)
{
    if (len == 0 && rules->empty == qx_path_rules::current_dir) {
        elem = ".";
        len = 1;
    }
    // Only '/' separates; a '\' is part of a name.
    bool from_base = rules->from_base && (len == 0 || elem[0] != '/');
    size_t base_len = from_base ? strlen(base) : 0;
    bool slash = !(rules->slash_once && len > 0 && elem[len - 1] == '/');
    size_t name_len = strlen(name);
    // Counts both slashes even if one is left out; with from_base, base "/x", an empty element and
    // "ls" give "/x//ls".
    char *out = static_cast<char *>(malloc(base_len + 1 + len + 1 + name_len + 1));
    if (!out)
        return nullptr;
    char *p = out;
    if (from_base) {
        memcpy(p, base, base_len);
        p += base_len;
        *p++ = '/';
    }
    memcpy(p, elem, len);
    p += len;
    if (slash)
        *p++ = '/';
    memcpy(p, name, name_len + 1);
    return out;
}
