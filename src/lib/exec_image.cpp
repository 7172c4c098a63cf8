// Image starts: the host record as for files, then the host's image spawn.
#include "lib/exec_image.hpp"

namespace {

// Replaces a null envp, so that the host gets an empty, terminated list instead of a null pointer.
char *const no_variables[] = {nullptr};

} // namespace

int64_t e_spawnixvey(const e_exec_config *config, const void *image, size_t length, char *const argv[],
                     char *const envp[], int64_t *task_out, uint64_t *image_out)
{
    if (task_out)
        *task_out = -1;
    if (!config)
        return EXEC_NOWAIT_FAILED;
    int64_t failed = exec_failure_value(config);
    if (!image || !argv)
        return failed;
    spawnconfig record;
    exec_fill_record(config, &record);
    int64_t task = -1;
    uint64_t image_handle = 0;
    int64_t result = spawni_simple(&task, &image_handle, image, length, &record, argv, envp ? envp : no_variables);
    if (task_out)
        *task_out = result < 0 ? -1 : task;
    if (image_out)
        *image_out = image_handle;
    if (result < 0)
        return failed;
    if (config->flags & EXEC_WAIT)
        return static_cast<int32_t>(result);
    return task;
}

int64_t e_spawnixve(const e_exec_config *config, const void *image, size_t length, char *const argv[],
                    char *const envp[])
{
    struct {
        int64_t task;
        uint64_t image;
    } out;
    return e_spawnixvey(config, image, length, argv, envp, &out.task, &out.image);
}
