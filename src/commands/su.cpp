// su: run /bin/sh as root (or, for root, as another user) in a task of its own that holds
// the terminal while it runs.
#include "host/host.hpp"
#include "lib/args_env.hpp"
#include "lib/exec.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][66] = {
    "Usage: su [OPTION]... [USER [ARGUMENT]...]\n",
    "Change the effective user ID and group ID to that of USER.\n",
    "If USER is not given, \"root\" is assumed.\n",
    "\n",
    "    -c    COMMAND    pass a single command to the shell with -c\n",
    "    -p    do not reset environment variables (preserve existing)\n",
    "    -s    SHELL    use SHELL if /etc/shells allows it\n",
};

// util-linux su's long options for these letters, in its order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--command", 'c'},
    {"--login", 'l'},
    {"--preserve-environment", 'p'},
    {"--shell", 's'},
    {},
};

constexpr const char *shell_path = "/bin/sh";
constexpr const char *login_shell_name = "-sh"; // a leading '-' makes the shell a login shell
constexpr uint8_t task_priority = 10;
constexpr uint8_t task_exec_flags = EXEC_SEARCH_PATH | EXEC_SUPER | EXEC_WAIT | EXEC_WAITABLE | EXEC_TASK_FLAG;
constexpr uint32_t task_flag_super = 0x100;
constexpr uint32_t task_flag_extra = 0x200;
constexpr size_t admin_name_capacity = 64;

struct settings {
    const char *command; // -c
    const char *shell;   // -s
    bool preserve;       // -p
    bool login;          // -l or "-": a login shell in the user's home, environment reset
};

// Whom the shell runs as: root in the task su makes, or another user it becomes first.
struct target_user {
    struct passwd *pw;   // null when root has no entry
    bool other;          // not root: su drops to this user before the shell starts
};

int parse_options(int *argc, char ***argv, settings *opts);
vector *shell_arguments(const settings *opts, int argc, char **argv);
int run_shell(e_exec_config *config, const settings *opts, const target_user *target, char **args);
int64_t create_task(const e_exec_config *config, const settings *opts, const target_user *target);
vector *shell_environment(const settings *opts, const target_user *target);
int64_t run_in_foreground(const e_exec_config *config, pid_t child_group, pid_t own_group, char **args,
                          char **env);

int out_of_memory(int64_t task)
{
    if (task != -1)
        DeleteTask(task);
    qx_warn("su", 0, "out of memory");
    return 2;
}

} // namespace

int qx_su(int argc, char **argv)
{
    if (!isatty(0)) {
        qx_warn("su", 0, "stdin must be a TTY");
        return -1;
    }
    settings opts = {};
    int status = parse_options(&argc, &argv, &opts);
    if (status >= 0)
        return status;
    // "su - [OPTION]... [USER]": a login; options may follow the dash.
    if (argc > 0 && strcmp(argv[0], "-") == 0) {
        opts.login = true;
        --argc;
        ++argv;
        if ((status = parse_options(&argc, &argv, &opts)) >= 0)
            return status;
    }
    const char *user = "root";
    if (argc > 0) {
        user = argv[0];
        ++argv;
        --argc;
    }
    target_user target = {getpwnam("root"), false};
    if (strcmp(user, "root") != 0) {
        // Only root may become another user: that gives up rights, never gains them. A set-id
        // start, its rights given up at the front door, is refused where the task is made.
        target = {IsCurrentTaskSuper() || IsSetIdStart() ? getpwnam(user) : nullptr, true};
        if (!target.pw) {
            qx_warn(nullptr, 0, "TODO: accept all users not just root");
            return 1;
        }
    }
    if (opts.shell) {
        qx_warn(nullptr, 0, "TODO: parse /etc/shells and select proper shell");
        return 1;
    }

    e_exec_config config;
    e_default_exec_config(&config);
    config.priority = task_priority;
    config.flags = task_exec_flags;

    vector *args = shell_arguments(&opts, argc, argv);
    if (!args)
        return out_of_memory(-1);
    status = run_shell(&config, &opts, &target, static_cast<char **>(args->data));
    vector_release(args);
    return status;
}

namespace {

// -1 when the options are fine, else the status to return.
int parse_options(int *argc, char ***argv, settings *opts)
{
    e_option_state st;
    e_initoption(&st, argc, argv, 0);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (c == 'p' || c == 'l') {
            (c == 'p' ? opts->preserve : opts->login) = true;
            continue;
        }
        if (c != 'c' && c != 's')
            return qx_unknown_switch("su", c, qx_switch_msg::named, &st);
        const char **slot = c == 'c' ? &opts->command : &opts->shell;
        if (*slot) {
            qx_warn("su", 0, "-%c: cannot be set multiple times", c);
            return 1;
        }
        if (!(*slot = e_opt_getstr(&st))) {
            qx_warn("su", 0, "-%c: missing operand", c);
            return 1;
        }
    }
    return -1;
}

// "/bin/sh", "-c" COMMAND when one was given, the operands after USER, and a null pointer.
vector *shell_arguments(const settings *opts, int argc, char **argv)
{
    vector *args = vector_new_as<const char *>(static_cast<size_t>(argc) + 4);
    if (!args)
        return nullptr;
    bool ok = vector_pushback_as<const char *>(args, opts->login ? login_shell_name : shell_path) == 0;
    if (ok && opts->command)
        ok = vector_pushback_as<const char *>(args, "-c") == 0 &&
             vector_pushback_as<const char *>(args, opts->command) == 0;
    for (int i = 0; ok && i <= argc; ++i)
        ok = vector_pushback_as<const char *>(args, argv[i]) == 0; // argv[argc] is the null
    if (!ok) {
        vector_release(args);
        return nullptr;
    }
    return args;
}

void release_environment(vector *env)
{
    if (env) {
        vector_popback(env); // the closing null is not a text to free
        qx_vector_release_charptr(env);
    }
}

// The task, its group, the environment, and the run; the status su returns.
int run_shell(e_exec_config *config, const settings *opts, const target_user *target, char **args)
{
    bool fresh_env = opts->login || !opts->preserve;
    vector *fresh = nullptr;
    // Another user's environment is read while su still has the rights to read the registry.
    if (target->other && fresh_env && !(fresh = shell_environment(opts, target)))
        return out_of_memory(-1);
    int64_t task = create_task(config, opts, target);
    if (task == -1) {
        release_environment(fresh);
        qx_warn("su", 0, "failed to create task");
        return 1;
    }
    if (task == -2) {
        release_environment(fresh);
        return 1; // reported
    }
    config->target_task = static_cast<uint64_t>(task);

    pid_t own_group = getpgid(0);
    int64_t pid = 0;
    int err = SysvcGetPid(GetSystemService(), task, &pid);
    if (err != 0) {
        qx_warn("su", 0, "failed to get PID of the child: %s", strerror(err));
        DeleteTask(task);
        release_environment(fresh);
        return 1;
    }
    pid_t child_group = getpgid(static_cast<pid_t>(pid));
    if (own_group == -1 || child_group == -1) {
        DeleteTask(task);
        release_environment(fresh);
        qx_warn("su", 0, "failed to get pgid");
        return 1;
    }

    if (fresh_env && !fresh && !(fresh = shell_environment(opts, target)))
        return out_of_memory(task);
    char **env = fresh ? static_cast<char **>(fresh->data) : getenvp();

    int64_t result = run_in_foreground(config, child_group, own_group, args, env);
    DeleteTask(task);
    release_environment(fresh);
    if (result == EXEC_WAIT_FAILED)
        return 127;
    // The shell's own status: one that exits with 130 makes su return 130.
    return static_cast<int>(result & 0xff);
}

// Gives up root for the user's ids and groups, for good: the task then starts as the user.
bool become(const struct passwd *pw)
{
    if (initgroups(pw->pw_name, pw->pw_gid) != 0) {
        qx_warn("su", errno, "cannot set groups");
        return false;
    }
    if (setgid(pw->pw_gid) != 0) {
        qx_warn("su", errno, "cannot set group id");
        return false;
    }
    if (setuid(pw->pw_uid) != 0) {
        qx_warn("su", errno, "cannot set user id");
        return false;
    }
    return true;
}

// A login starts in the user's home; where that cannot be entered, where su was.
void enter_home(const settings *opts, const target_user *target)
{
    if (opts->login && target->pw && chdir(target->pw->pw_dir) != 0)
        qx_warn("su", errno, "warning: cannot change directory to %s", target->pw->pw_dir);
}

// A super caller makes the empty task itself; any other asks the admin service for one.
// -1 when that failed; -2 when becoming the user failed (reported).
int64_t create_task(const e_exec_config *config, const settings *opts, const target_user *target)
{
    uint32_t flags = 0;
    if (config->flags & EXEC_SUPER)
        flags |= task_flag_super;
    if (config->flags & EXEC_TASK_FLAG)
        flags |= task_flag_extra;
    if (IsCurrentTaskSuper()) {
        int64_t task = _SL_CreateTask(config->task_arg, config->priority, flags);
        if (task == -1)
            return -1;
        // The task's process is made at its start and inherits su's ids and directory.
        if (target->other && !become(target->pw)) {
            DeleteTask(task);
            return -2;
        }
        enter_home(opts, target);
        if (_SL_ControlObject(task, TASK_CONTROL_START, 0, 0, 0, 0) == -1) {
            DeleteTask(task);
            return -1;
        }
        return task;
    }
    RegDev *reg = GetRegDev();
    char name[admin_name_capacity + 1];
    size_t len = admin_name_capacity;
    if (!reg || !RegGetKeyBin(reg, "run/admin/name", name, &len))
        return -1;
    name[len] = '\0';
    Device *admin = OpenDevice(name);
    if (!admin)
        return -1;
    int64_t task = AdminCreateTask(admin, config->task_arg, config->priority, flags);
    CloseDevice(admin);
    return task;
}

// NAME=VALUE in `env`, replacing an entry of that name. False when memory ran out.
bool set_variable(vector *env, const char *name, const char *value)
{
    size_t len = strlen(name);
    char *entry = static_cast<char *>(malloc(len + strlen(value) + 2));
    if (!entry)
        return false;
    sprintf(entry, "%s=%s", name, value);
    char **items = static_cast<char **>(env->data);
    for (size_t i = 0; i < env->count; ++i) {
        if (strncmp(items[i], name, len) == 0 && items[i][len] == '=') {
            free(items[i]);
            items[i] = entry;
            return true;
        }
    }
    if (vector_pushback_as<char *>(env, entry) != 0) {
        free(entry);
        return false;
    }
    return true;
}

// The registry's environment, ended by a null pointer; null when it could not be built.
// Another user, or a login, gets that user's HOME, SHELL, USER and LOGNAME in it; a login
// keeps the caller's TERM.
vector *shell_environment(const settings *opts, const target_user *target)
{
    vector *env = vector_new_as<char *>(8);
    if (!env)
        return nullptr;
    bool ok = e_reload_environment(env) == 0;
    const char *term = getenv("TERM");
    if (ok && opts->login && term)
        ok = set_variable(env, "TERM", term);
    const struct passwd *pw = target->pw;
    if (ok && pw && (opts->login || target->other))
        ok = set_variable(env, "HOME", pw->pw_dir) && set_variable(env, "SHELL", shell_path) &&
             set_variable(env, "USER", pw->pw_name) && set_variable(env, "LOGNAME", pw->pw_name);
    if (!ok || vector_pushback_as<char *>(env, nullptr) != 0) {
        qx_vector_release_charptr(env);
        return nullptr;
    }
    return env;
}

// Hands the terminal to the child's group for the run and takes it back afterwards. Giving
// it back happens from a background group, which would stop su unless SIGTTOU is ignored.
int64_t run_in_foreground(const e_exec_config *config, pid_t child_group, pid_t own_group, char **args,
                          char **env)
{
    struct sigaction ignore = {}, saved;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &saved);
    if (tcsetpgrp(0, child_group) != 0)
        qx_warn("su", errno, "WARNING: could not set PGID to %lld", static_cast<long long>(child_group));
    int64_t result = e_spawnxve(config, shell_path, args, env);
    tcsetpgrp(0, own_group);
    sigaction(SIGTTOU, &saved, nullptr);
    return result;
}

} // namespace
