// Starting a program image held in memory.
#pragma once

#include "lib/exec_common.hpp"

#include <cstddef>

// Starts the image with argv and envp (null: no variables); *task_out (when not null) gets
// the new task's handle, -1 when the start failed, and *image_out the host's image handle.
// Without EXEC_WAIT the task handle; with it the exit status; else the failure value.
int64_t e_spawnixvey(const e_exec_config *config, const void *image, size_t length, char *const argv[],
                     char *const envp[], int64_t *task_out, uint64_t *image_out);
int64_t e_spawnixve(const e_exec_config *config, const void *image, size_t length, char *const argv[],
                    char *const envp[]);
