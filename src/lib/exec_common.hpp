// What every spawn shares: the exec configuration, its flags, failure values, the host
// record built from it, and the join of a program path.
#pragma once

#include "host/host.hpp"

#include <cstdint>

struct e_exec_config {
    uint64_t task_arg;    // handed unchanged to the host's task creation
    uint64_t target_task; // a task made beforehand to load the program into; 0 or -1: a new one
    uint64_t loader_port; // the loader service's port (image starts only)
    const char *stdin_name; // null: the caller's own
    const char *stdout_name;
    const char *stderr_name;
    uint8_t priority;
    uint8_t flags;
};

constexpr uint8_t EXEC_SEARCH_PATH = 0x01; // search PATH for a bare name
constexpr uint8_t EXEC_SUPER = 0x02;       // the child gets super rights when the caller has them
constexpr uint8_t EXEC_WAIT = 0x04;        // wait; the result is the exit status
constexpr uint8_t EXEC_WAITABLE = 0x08;    // the child can be waited for
constexpr uint8_t EXEC_LOADER_ALT = 0x10;  // the loader's alternative start mode
constexpr uint8_t EXEC_TASK_FLAG = 0x40;   // the host's extra task-creation flag

constexpr int64_t EXEC_WAIT_FAILED = 0x3fffffffffffffffLL;
constexpr int64_t EXEC_NOWAIT_FAILED = -1;

// Clears the record and sets priority 10, loader port -1, flags SEARCH_PATH | WAITABLE. 0.
int e_default_exec_config(e_exec_config *config);

// The failure value of a spawn with this configuration.
int64_t exec_failure_value(const e_exec_config *config);
// Exec flag bits 1..6 become host bits 0..5; the host's top two bits stay.
uint8_t exec_merge_flags(uint8_t host_flags, uint8_t exec_flags);
// The host record: its defaults, then the configuration's fields and merged flags.
void exec_fill_record(const e_exec_config *config, spawnconfig *record);

// `name` when it is absolute; else dir/name when `dir` is absolute; else cwd/dir/name.
// Nothing is collapsed. A new heap text, null when memory is exhausted.
char *_exec_join_path(const char *cwd, const char *dir, const char *name);
