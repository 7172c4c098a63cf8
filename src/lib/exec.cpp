// The spawn core and its PATH search.
#include "lib/exec.hpp"

#include "lib/pathsearch.hpp"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool startable(const char *candidate, void *)
{
    return access(candidate, R_OK | X_OK) == 0;
}

char *const no_variables[] = {nullptr};

} // namespace

char *exec_search_path(const char *base, const char *path_value, const char *name, exec_usable_fn usable,
                       void *ctx)
{
    qx_path_walk walk{path_value};
    const char *elem;
    size_t len;
    while (qx_path_next(&qx_path_spawn, &walk, &elem, &len)) {
        char *candidate = qx_path_candidate(&qx_path_spawn, base, elem, len, name);
        if (candidate && usable(candidate, ctx))
            return candidate;
        free(candidate);
    }
    return nullptr;
}

int64_t e_spawnxve(const e_exec_config *config, const char *path, char *const argv[], char *const envp[])
{
    if (!config)
        return EXEC_NOWAIT_FAILED;
    int64_t failed = exec_failure_value(config);
    if (!path || !argv)
        return failed;
    spawnconfig record;
    exec_fill_record(config, &record);

    // Without a file-system service there is no current directory: relative names start at "/".
    RegDev *reg = GetRegDev();
    int64_t present;
    char *cwd = nullptr;
    if (reg && RegGetKeyInt(reg, "run/dev/vfs", &present))
        cwd = getcwd(nullptr, 0);
    const char *base = cwd ? cwd : "/";
    if (!reg || !RegGetKeyInt(reg, "run/svc/loader", &present)) {
        free(cwd);
        return failed;
    }

    char *candidate = nullptr;
    if ((config->flags & EXEC_SEARCH_PATH) && !strchr(path, '/')) {
        const char *path_value = getenv("PATH");
        if (path_value && *path_value)
            candidate = exec_search_path(base, path_value, path, startable, nullptr);
    } else if (access(path, R_OK | X_OK) == 0) {
        candidate = _exec_join_path(base, ".", path);
    }
    free(cwd);
    if (!candidate)
        return failed;

    int64_t pid = 0;
    int64_t result = spawn_simple(&pid, candidate, &record, argv, envp ? envp : no_variables);
    free(candidate);
    if (result < 0)
        return failed;
    if (config->flags & EXEC_WAIT)
        return static_cast<int32_t>(result);
    return pid;
}
