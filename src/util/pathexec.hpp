// Replacing the process with a command found the way a shell finds it (env, chroot).
#pragma once

// `file` with a '/' is run as named; otherwise each element of `path_value` (null: no PATH,
// "/usr/bin:/bin") is tried in order under qx_path_exec (lib/pathsearch.hpp), going on past
// names that are missing or not permitted. Returns only when nothing could be run, with errno set (EACCES when a
// file was found but not permitted).
void qx_exec_search(const char *file, char *const argv[], char *const envp[], const char *path_value);
