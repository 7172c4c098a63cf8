// The spawn core and its PATH walk.
#include "lib/exec.hpp"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Middle PATH elements this long or longer are passed over.
constexpr size_t long_element = 100;

bool startable(const char *candidate, void *)
{
    return access(candidate, R_OK | X_OK) == 0;
}

char *const no_variables[] = {nullptr};

} // namespace

// Returns the first joined candidate that `usable` accepts, which the caller must free, or null
// when the elements run out.
char *_exec_search_path(const char *base, const char *path_value, const char *name, exec_usable_fn usable,
                        void *ctx)
{
    const char *p = path_value;
    for (;;) {
        const char *colon = strchr(p, ':');
        size_t len = colon ? static_cast<size_t>(colon - p) : strlen(p);
        const char *next = p + len;
        // A run of colons counts as one separator, so "a::b" gives a and b, and a trailing colon
        // adds no empty element. A leading colon still yields one.
        while (*next == ':')
            ++next;
        bool last = *next == 0;
        if (!colon || len < long_element) {
            // Copied at its own length: an element of any size fits.
            char *element = strndup(p, len);
            char *candidate = element ? _exec_join_path(base, element, name) : nullptr;
            free(element);
            // A failed allocation only skips this element; the walk goes on.
            if (candidate) {
                if (usable(candidate, ctx))
                    return candidate;
                free(candidate);
            }
        }
        if (last)
            return nullptr;
        p = next;
    }
}

int64_t e_spawnxve(const e_exec_config *config, const char *path, char *const argv[], char *const envp[])
{
    // Without a config there are no flags to consult, so the no-wait failure value is returned;
    // later failures return the one derived from the config.
    if (!config)
        return EXEC_NOWAIT_FAILED;
    int64_t failed = _exec_failure(config);
    if (!path || !argv)
        return failed;
    spawnconfig record;
    _exec_fill_record(config, &record);

    // Without a file-system service there is no current directory: relative names start at "/".
    RegDev *reg = GetRegDev();
    int64_t present;
    char *cwd = nullptr;
    // Only the key's presence matters; the value read is ignored. A failed getcwd also falls back
    // to "/".
    if (reg && RegGetKeyInt(reg, "run/dev/vfs", &present))
        cwd = getcwd(nullptr, 0);
    const char *base = cwd ? cwd : "/";
    if (!reg || !RegGetKeyInt(reg, "run/svc/loader", &present)) {
        free(cwd);
        return failed;
    }

    char *candidate = nullptr;
    // A name containing a slash is never searched for. When a search applies but PATH is unset or
    // empty, candidate stays null and the call fails.
    if ((config->flags & EXEC_SEARCH_PATH) && !strchr(path, '/')) {
        const char *path_value = getenv("PATH");
        if (path_value && *path_value)
            candidate = _exec_search_path(base, path_value, path, startable, nullptr);
    } else if (access(path, R_OK | X_OK) == 0) {
        candidate = _exec_join_path(base, ".", path);
    }
    // `base` may point into cwd, so this must come after the last join.
    free(cwd);
    if (!candidate)
        return failed;

    int64_t pid = 0;
    int64_t result = spawn_simple(&pid, candidate, &record, argv, envp ? envp : no_variables);
    free(candidate);
    if (result < 0)
        return failed;
    // A waiting caller gets the spawn result narrowed to a signed 32-bit value; others get the
    // pid.
    if (config->flags & EXEC_WAIT)
        return static_cast<int32_t>(result);
    return pid;
}
