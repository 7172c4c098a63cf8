// Operand paths: the names no command may move or remove, a link named with a trailing '/',
// and a temporary name beside a file.
#pragma once

// True for an operand that no command may move or remove, whatever it is called: "." and ".."
// (also as the last component: "a/..", "a/./"), and the root directory ("/", "//", a link to
// it with a trailing '/', a bind mount of it).
bool qx_untouchable(const char *path);

// For a path that ends in '/' and names a symbolic link without it (so that the system would
// follow the link), that shorter path as a new heap text; null otherwise (and when memory runs
// out). Commands that never follow links deal with the link itself.
char *qx_link_behind_slash(const char *path);

// A fresh name in the directory of `path` for building a replacement of it: `path`'s directory,
// then "." + its base name + "." + six random characters. A new heap text, or null.
char *qx_sibling_tempname(const char *path);
