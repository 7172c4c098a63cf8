// The spawn family's front ends, all funnelled into e_spawnxve.
#include "lib/exec_spawn_frontends.hpp"
#include "lib/vector.hpp"

namespace {

// The fixed configuration of the mode members, with or without the PATH search.
e_exec_config mode_config(int mode, bool search)
{
    e_exec_config config;
    e_default_exec_config(&config);
    // The defaults include the search, so it is cleared here and added back on request.
    // EXEC_WAITABLE stays set in either mode: mode 1 without search gives 0x0c, any other mode
    // with search gives 0x09.
    config.flags &= static_cast<uint8_t>(~(EXEC_SEARCH_PATH | EXEC_WAIT));
    if (mode == 1)
        config.flags |= EXEC_WAIT;
    if (search)
        config.flags |= EXEC_SEARCH_PATH;
    return config;
}

// Gathers `first` and the pointers of `rest` up to and including the terminating null; with
// `with_env` the next argument is envp, and a null envp fails. Then e_spawnxve.
int64_t _spawn_helper_xc(const e_exec_config *config, int with_env, const char *path, const char *first,
                         va_list rest)
{
    int64_t failed = exec_failure_value(config);
    vector *args = vector_new(sizeof(const char *), 16);
    if (!args)
        return failed;
    for (const char *arg = first;; arg = va_arg(rest, const char *)) {
        if (vector_pushback_as(args, arg) != 0) {
            vector_release(args);
            return failed;
        }
        if (!arg)
            break;
    }
    char **envp = getenvp();
    if (with_env) {
        envp = va_arg(rest, char **);
        if (!envp) {
            vector_release(args);
            return failed;
        }
    }
    int64_t result = e_spawnxve(config, path, static_cast<char *const *>(args->data), envp);
    vector_release(args);
    return result;
}

} // namespace

#define SPAWN_LIST(config, with_env, path, arg)                                                                \
    va_list rest;                                                                                              \
    va_start(rest, arg);                                                                                       \
    int64_t result = _spawn_helper_xc(config, with_env, path, arg, rest);                                      \
    va_end(rest);                                                                                              \
    return result

int64_t e_spawnl(int mode, const char *path, const char *arg, ...)
{
    e_exec_config config = mode_config(mode, false);
    SPAWN_LIST(&config, 0, path, arg);
}

int64_t e_spawnle(int mode, const char *path, const char *arg, ...)
{
    e_exec_config config = mode_config(mode, false);
    SPAWN_LIST(&config, 1, path, arg);
}

int64_t e_spawnlp(int mode, const char *file, const char *arg, ...)
{
    e_exec_config config = mode_config(mode, true);
    SPAWN_LIST(&config, 0, file, arg);
}

int64_t e_spawnlpe(int mode, const char *file, const char *arg, ...)
{
    e_exec_config config = mode_config(mode, true);
    SPAWN_LIST(&config, 1, file, arg);
}

// The caller's flags are used as they are, so EXEC_SEARCH_PATH and EXEC_WAIT in `config` decide on
// search and waiting.
int64_t e_spawnxl(const e_exec_config *config, const char *path, const char *arg, ...)
{
    SPAWN_LIST(config, 0, path, arg);
}

int64_t e_spawnxle(const e_exec_config *config, const char *path, const char *arg, ...)
{
    SPAWN_LIST(config, 1, path, arg);
}

int64_t e_spawnv(int mode, const char *path, char *const argv[])
{
    e_exec_config config = mode_config(mode, false);
    return e_spawnxve(&config, path, argv, getenvp());
}

// A null envp is passed on and means no variables, whereas the list form e_spawnle fails on it.
int64_t e_spawnve(int mode, const char *path, char *const argv[], char *const envp[])
{
    e_exec_config config = mode_config(mode, false);
    return e_spawnxve(&config, path, argv, envp);
}

int64_t e_spawnvp(int mode, const char *file, char *const argv[])
{
    e_exec_config config = mode_config(mode, true);
    return e_spawnxve(&config, file, argv, getenvp());
}

int64_t e_spawnvpe(int mode, const char *file, char *const argv[], char *const envp[])
{
    e_exec_config config = mode_config(mode, true);
    return e_spawnxve(&config, file, argv, envp);
}

int64_t e_spawnxv(const e_exec_config *config, const char *path, char *const argv[])
{
    return e_spawnxve(config, path, argv, getenvp());
}
