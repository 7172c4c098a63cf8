// Walking a PATH value. The spawn library (e_spawnvp and kin), the exec search of env and
// chroot, and which all take PATH apart here and form their candidates the same way; how
// they differ is the three rule records below, side by side.
#pragma once

#include <cstddef>

struct qx_path_rules {
    enum empty_elements : unsigned char {
        skip,         // never tried
        leading_only, // a run of ':' is one separator, so only an empty first element is tried
        current_dir,  // every one is tried as "."
    } empty;
    // Elements followed by a ':' that are this long or longer are passed over (0: none are).
    size_t long_element;
    // Relative elements are joined to the base directory the caller gives.
    bool from_base;
    // No '/' goes between an element that already ends in one and the name.
    bool slash_once;
};

// e_spawnxve: a candidate must pass access(R_OK|X_OK); relative elements start at the
// current directory (or "/"); nothing is collapsed.
constexpr qx_path_rules qx_path_spawn = {qx_path_rules::leading_only, 100, true, false};
// env and chroot, as a shell searches: the first candidate that execve can start.
constexpr qx_path_rules qx_path_exec = {qx_path_rules::current_dir, 0, false, false};
// which: a candidate must pass access(X_OK) and be a regular file.
constexpr qx_path_rules qx_path_which = {qx_path_rules::skip, 0, false, true};

// Where a walk stands; begin it at the PATH value.
struct qx_path_walk {
    const char *at; // null once the last element was given
};

// The next element to try, as `len` bytes at *elem (not terminated); false after the last.
bool qx_path_next(const qx_path_rules *rules, qx_path_walk *walk, const char **elem, size_t *len);

// The candidate for `name` in the element: [base/]element/name, "." for an empty element
// under current_dir. A new heap text, null when memory is exhausted.
char *qx_path_candidate(const qx_path_rules *rules, const char *base, const char *elem, size_t len,
                        const char *name);
