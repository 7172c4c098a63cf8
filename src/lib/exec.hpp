// The spawn core: resolve the file to start (searching PATH when asked), then start it.
#pragma once

#include "lib/exec_common.hpp"

// Starts `path` with argv and envp (null: no variables) under `config`. Without EXEC_WAIT
// the child's pid; with it the exit status, sign-extended from 32 bits; on failure the
// configuration's failure value.
int64_t e_spawnxve(const e_exec_config *config, const char *path, char *const argv[], char *const envp[]);

// Whether a candidate path may be started.
using exec_usable_fn = bool (*)(const char *candidate, void *ctx);

// The PATH search for a bare `name` under qx_path_spawn (lib/pathsearch.hpp). Returns the
// first candidate that `usable` accepts (a heap text), or null.
char *exec_search_path(const char *base, const char *path_value, const char *name, exec_usable_fn usable,
                       void *ctx);
