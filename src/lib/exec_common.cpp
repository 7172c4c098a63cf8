// Exec configuration defaults, the host record and path joins.
#include "lib/exec_common.hpp"

#include "lib/pathsearch.hpp"

#include <cstdlib>
#include <cstring>

// Prepares what a spawn hands to the host: default settings, the host record made from a
// configuration, the failure value and the joined program path. A configuration is defaulted first
// and then adjusted by the caller, since defaulting overwrites the whole struct.
int e_default_exec_config(e_exec_config *config)
{
    memset(config, 0, sizeof *config);
    config->loader_port = UINT64_MAX;
    config->priority = 10;
    config->flags = EXEC_SEARCH_PATH | EXEC_WAITABLE;
    return 0;
}

int64_t exec_failure_value(const e_exec_config *config)
{
    return config->flags & EXEC_WAIT ? EXEC_WAIT_FAILED : EXEC_NOWAIT_FAILED;
}

uint8_t exec_merge_flags(uint8_t host_flags, uint8_t exec_flags)
{
    return static_cast<uint8_t>((host_flags & SPAWN_HOST_BITS) | ((exec_flags >> 1) & ~SPAWN_HOST_BITS));
}

void exec_fill_record(const e_exec_config *config, spawnconfig *record)
{
    spawnconfig_default(record);
    record->task_arg = config->task_arg;
    record->target_task = config->target_task;
    record->loader_port = config->loader_port;
    record->stdin_name = config->stdin_name;
    record->stdout_name = config->stdout_name;
    record->stderr_name = config->stderr_name;
    record->priority = config->priority;
    record->flags = exec_merge_flags(record->flags, config->flags);
}

char *_exec_join_path(const char *cwd, const char *dir, const char *name)
{
    if (name[0] == '/')
        return strdup(name);
    return qx_path_candidate(&qx_path_spawn, cwd, dir, strlen(dir), name);
}
