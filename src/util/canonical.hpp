// Canonical names: the absolute name of a file with every ".", ".." and symbolic link resolved,
// as readlink -e/-m and realpath -e/-m/-s/-L/-P print it.
#pragma once

// Which components must exist.
enum class qx_canon_exist {
    all,          // every one (-e)
    all_but_last, // all but the last one
    none,         // none (-m): a missing or unreadable part is taken as written
};

// How symbolic links are treated.
enum class qx_canon_links {
    physical, // resolved where they are met (-P)
    logical,  // ".." of the name applied first, then the links resolved (-L)
    none,     // never resolved (-s)
};

// The canonical name of `name` as a new heap text, or null with errno set (ENOMEM, or what
// the file system said of the part that had to exist; ELOOP for a loop of links).
char *qx_canonicalize(const char *name, qx_canon_exist exist, qx_canon_links links);

// `path` relative to the directory `dir` (both canonical): ".." for each component of `dir`
// not shared, then the rest of `path`; "." when they are the same. A new heap text or null.
char *qx_relative_name(const char *path, const char *dir);

// Whether `path` is `dir` or lies below it (both canonical).
bool qx_is_below(const char *path, const char *dir);
