// Tasks: an empty child in its own group, the program loaded into it, and its end.
#include "host/host.hpp"
#include "lib/exec.hpp"

#include "qx_test.hpp"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A started task and its pid.
int64_t started_task(int64_t *pid)
{
    int64_t task = _SL_CreateTask(0, 10, 0x300);
    // EXPECT is used because the ASSERT macros work only in functions that return void.
    EXPECT_NE(task, -1);
    EXPECT_EQ(_SL_ControlObject(task, TASK_CONTROL_START, 0, 0, 0, 0), 0);
    EXPECT_EQ(SysvcGetPid(GetSystemService(), task, pid), 0);
    return task;
}

// Tells a child that was already waited for from one that still runs (waitpid gives 0) or is a
// zombie (it gives the pid). Asking about a zombie reaps it, so only the first call for a pid is
// proof.
bool reaped(int64_t pid)
{
    errno = 0;
    return waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The temporary directory holds the program's output and supplies a path that does not exist.
class TaskTest : public qxt::TempDirTest {};

} // namespace

TEST_F(TaskTest, EmptyTaskWaitsInAGroupOfItsOwnUntilDeleted)
{
    int64_t task = _SL_CreateTask(0, 10, 0x300);
    ASSERT_NE(task, -1);
    int64_t pid = 0;
    EXPECT_EQ(SysvcGetPid(GetSystemService(), task, &pid), ESRCH); // not started yet
    ASSERT_EQ(_SL_ControlObject(task, TASK_CONTROL_START, 0, 0, 0, 0), 0);
    EXPECT_EQ(_SL_ControlObject(task, TASK_CONTROL_START, 0, 0, 0, 0), -1); // only once
    ASSERT_EQ(SysvcGetPid(GetSystemService(), task, &pid), 0);
    ASSERT_GT(pid, 0);
    // A group id equal to the pid means that the child leads its own group, apart from the test's.
    EXPECT_EQ(getpgid(static_cast<pid_t>(pid)), pid);
    EXPECT_NE(getpgid(0), pid);
    // Gives a child that would wrongly exit at once the time to do so before the check.
    usleep(20000);
    EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), 0); // still waiting for its program
    EXPECT_EQ(DeleteTask(task), 0);
    // DeleteTask must both end the waiting child and collect it, leaving no zombie.
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(SysvcGetPid(GetSystemService(), task, &pid), ESRCH);
    EXPECT_EQ(DeleteTask(task), -1);
}

TEST_F(TaskTest, BadHandlesAndRequestsFail)
{
    int64_t pid = 0;
    for (int64_t bad : {int64_t(-1), int64_t(0), int64_t(99)}) {
        EXPECT_EQ(_SL_ControlObject(bad, TASK_CONTROL_START, 0, 0, 0, 0), -1);
        EXPECT_EQ(SysvcGetPid(GetSystemService(), bad, &pid), ESRCH);
        EXPECT_EQ(DeleteTask(bad), -1);
    }
    // 32 is refused as the second argument where 10 is accepted, and no task results that would
    // need deleting.
    EXPECT_EQ(_SL_CreateTask(0, 32, 0x300), -1);
    int64_t task = _SL_CreateTask(0, 10, 0x300);
    ASSERT_NE(task, -1);
    // An unknown request fails but leaves the task intact, so it can still be deleted.
    EXPECT_EQ(_SL_ControlObject(task, 0x1234, 0, 0, 0, 0), -1);
    EXPECT_EQ(DeleteTask(task), 0);
    EXPECT_EQ(AdminCreateTask(nullptr, 0, 10, 0x300), -1);
    EXPECT_EQ(IsCurrentTaskSuper(), geteuid() == 0);
}

TEST_F(TaskTest, SpawnLoadsTheProgramIntoTheTask)
{
    int64_t pid = 0;
    int64_t task = started_task(&pid);
    e_exec_config config;
    e_default_exec_config(&config);
    // With the wait flag the call returns the program's exit status, here 7, and the output file
    // is complete when it is read.
    config.flags |= EXEC_WAIT;
    config.target_task = static_cast<uint64_t>(task);
    std::string out = path("out");
    config.stdout_name = out.c_str();
    // No word follows the script, so the shell takes $0 from argv[0], which is "shell"; $$ is its
    // own pid.
    char *argv[] = {const_cast<char *>("shell"), const_cast<char *>("-c"),
                    const_cast<char *>("echo \"$0 $X $$\"; exit 7"), nullptr};
    char *envp[] = {const_cast<char *>("X=loaded"), nullptr};
    EXPECT_EQ(e_spawnxve(&config, "/bin/sh", argv, envp), 7);
    // The task's own process ran the program: same pid, its arguments and environment.
    EXPECT_EQ(qxt::read_file(out), "shell loaded " + std::to_string(pid) + "\n");
    EXPECT_TRUE(reaped(pid));
    // The process is gone by now, but the handle remains valid until it is deleted.
    EXPECT_EQ(DeleteTask(task), 0);
}

TEST_F(TaskTest, ProgramThatCannotStartFailsTheLoad)
{
    int64_t pid = 0;
    int64_t task = started_task(&pid);
    spawnconfig cfg;
    spawnconfig_default(&cfg);
    cfg.target_task = static_cast<uint64_t>(task);
    char *argv[] = {const_cast<char *>("x"), nullptr};
    char *envp[] = {nullptr};
    int64_t got = 0;
    errno = 0;
    // The failure to start happens in the child, yet the caller gets -1 with the child's errno,
    // and the child is already reaped.
    EXPECT_EQ(task_load_program(&cfg, path("missing").c_str(), argv, envp, &got), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(reaped(pid));
    // A task takes one program only.
    EXPECT_EQ(task_load_program(&cfg, "/bin/true", argv, envp, &got), -1);
    EXPECT_EQ(DeleteTask(task), 0);
}
