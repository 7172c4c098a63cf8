// Spawning: configuration defaults and the host record, path joins, the PATH walk, and real
// starts of small scripts under a registry directory.
#include "lib/exec_image.hpp"
#include "lib/exec_spawn_frontends.hpp"
#include "qx_test.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qxt;

namespace {

std::string take(char *text)
{
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

struct Tried {
    std::vector<std::string> candidates;
    std::string accept; // the candidate that passes, if any
};

bool record(const char *candidate, void *ctx)
{
    Tried *t = static_cast<Tried *>(ctx);
    t->candidates.push_back(candidate);
    return t->accept == candidate;
}

// A registry directory with both keys, PATH and the working directory set for each test.
class Spawn : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const char *p = getenv("PATH");
        saved_path = p ? p : "";
        ASSERT_EQ(mkdir(path("reg").c_str(), 0755), 0);
        ASSERT_EQ(system(("mkdir -p '" + path("reg/run/dev") + "' '" + path("reg/run/svc") + "'").c_str()), 0);
        write_file(path("reg/run/dev/vfs"), "1");
        write_file(path("reg/run/svc/loader"), "1");
        setenv("QORVEX_REGISTRY", path("reg").c_str(), 1);
        char *cwd = getcwd(nullptr, 0);
        saved_cwd = cwd;
        free(cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        unsetenv("QORVEX_REGISTRY");
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        TempDirTest::TearDown();
    }
    // A shell script at `rel` that exits with `status`.
    void script(const std::string &rel, int status, unsigned mode = 0755)
    {
        std::string d = path(rel).substr(0, path(rel).rfind('/'));
        ASSERT_EQ(system(("mkdir -p '" + d + "'").c_str()), 0);
        write_file(path(rel), "#!/bin/sh\nexit " + std::to_string(status) + "\n", mode);
    }
    std::string saved_path, saved_cwd;
};

char *argv_prog[] = {const_cast<char *>("prog"), nullptr};

} // namespace

TEST(ExecConfig, DefaultsAndHostRecord)
{
    e_exec_config c;
    memset(&c, 0xaa, sizeof c);
    EXPECT_EQ(e_default_exec_config(&c), 0);
    EXPECT_EQ(c.task_arg, 0u);
    EXPECT_EQ(c.target_task, 0u);
    EXPECT_EQ(c.loader_port, UINT64_MAX);
    EXPECT_EQ(c.stdin_name, nullptr);
    EXPECT_EQ(c.stdout_name, nullptr);
    EXPECT_EQ(c.stderr_name, nullptr);
    EXPECT_EQ(c.priority, 10);
    EXPECT_EQ(c.flags, 0x09);

    // Exec bit k is host bit k-1; the host's top two bits stay as they were.
    struct {
        uint8_t host, exec, merged;
    } cases[] = {
        {0x00, 0x4f, 0x27}, {0xc0, 0x4f, 0xe7}, {0x80, 0x01, 0x80}, {0x00, 0x80, 0x00},
        {0x3f, 0x00, 0x00}, {0x40, 0x7e, 0x7f}, {0x00, 0x04, 0x02},
    };
    for (auto &k : cases)
        EXPECT_EQ(exec_merge_flags(k.host, k.exec), k.merged) << int(k.host) << " " << int(k.exec);

    c.task_arg = 7;
    c.target_task = 9;
    c.stdout_name = "out";
    c.priority = 20;
    c.flags = EXEC_WAIT | EXEC_SUPER;
    spawnconfig r;
    exec_fill_record(&c, &r);
    EXPECT_EQ(r.task_arg, 7u);
    EXPECT_EQ(r.target_task, 9u);
    EXPECT_EQ(r.loader_port, UINT64_MAX);
    EXPECT_STREQ(r.stdout_name, "out");
    EXPECT_EQ(r.stdin_name, nullptr);
    EXPECT_EQ(r.priority, 20);
    EXPECT_EQ(r.flags, SPAWN_WAIT | SPAWN_SUPER);
}

TEST(ExecJoin, Rules)
{
    struct {
        const char *cwd, *dir, *name, *joined;
    } cases[] = {
        {"/c", "/bin", "ls", "/bin/ls"},
        {"/c", "/bin/", "ls", "/bin//ls"}, // nothing collapsed
        {"/c", "rel", "ls", "/c/rel/ls"},
        {"/c", ".", "a/b", "/c/./a/b"},
        {"/c", "/bin", "/abs/x", "/abs/x"},
        {"/c", "", "ls", "/c//ls"},
        {"/", "rel", "ls", "//rel/ls"},
        {"/c", "back\\slash", "x", "/c/back\\slash/x"}, // '\' is part of a name
        {"/c", "\\d", "\\n", "/c/\\d/\\n"},
    };
    for (auto &k : cases)
        EXPECT_EQ(take(_exec_join_path(k.cwd, k.dir, k.name)), k.joined) << k.dir << " " << k.name;
}

TEST(ExecPathWalk, CandidatesInOrder)
{
    // Elements of 99 and 100 bytes, the leading '/' counted.
    const std::string e99 = "/" + std::string(98, 'd'), e100 = "/" + std::string(99, 'e'), d300(300, 'f');
    struct {
        std::string path;
        std::vector<std::string> tried;
    } cases[] = {
        {"/a:/b", {"/a/x", "/b/x"}},
        {"rel1::rel2", {"/base/rel1/x", "/base/rel2/x"}},
        {":/a", {"/base//x", "/a/x"}},        // a leading empty element is tried
        {"/a:::/b:", {"/a/x", "/b/x"}},       // runs of ':' and a trailing one are passed over
        {"/a/", {"/a//x"}},
        {e99 + ":/b", {e99 + "/x", "/b/x"}},
        {e100 + ":/b", {"/b/x"}},                         // 100 bytes in the middle: skipped
        {"/a:/" + d300, {"/a/x", "/" + d300 + "/x"}},     // the last one whatever its length
        {"/" + d300, {"/" + d300 + "/x"}},
    };
    for (auto &k : cases) {
        Tried t;
        EXPECT_EQ(exec_search_path("/base", k.path.c_str(), "x", record, &t), nullptr) << k.path;
        EXPECT_EQ(t.candidates, k.tried) << k.path;
    }
    // The first candidate that passes is the one returned; nothing after it is tried.
    Tried t;
    t.accept = "/b/x";
    EXPECT_EQ(take(exec_search_path("/base", "/a:/b:/c", "x", record, &t)), "/b/x");
    EXPECT_EQ(t.candidates, (std::vector<std::string>{"/a/x", "/b/x"}));
}

TEST_F(Spawn, SearchStartsTheFirstStartableCandidate)
{
    script("one/prog", 11);
    script("two/prog", 22);
    setenv("PATH", (path("one") + ":" + path("two")).c_str(), 1);
    EXPECT_EQ(e_spawnvp(1, "prog", argv_prog), 11);
    EXPECT_EQ(e_spawnlp(1, "prog", "prog", nullptr), 11);
    chmod(path("one/prog").c_str(), 0644); // no longer passes the access test
    EXPECT_EQ(e_spawnvp(1, "prog", argv_prog), 22);

    // Relative elements are joined to the current directory.
    setenv("PATH", "nothing::two", 1);
    EXPECT_EQ(e_spawnvp(1, "prog", argv_prog), 22);

    // A name with a '/' is never searched for; without the search no bare name is either.
    EXPECT_EQ(e_spawnvp(1, "two/prog", argv_prog), 22);
    EXPECT_EQ(e_spawnvp(1, "one/../two/prog", argv_prog), 22);
    EXPECT_EQ(e_spawnv(1, "prog", argv_prog), EXEC_WAIT_FAILED);
    EXPECT_EQ(e_spawnl(1, "prog", "prog", nullptr), EXEC_WAIT_FAILED);

    setenv("PATH", "", 1);
    EXPECT_EQ(e_spawnvp(1, "prog", argv_prog), EXEC_WAIT_FAILED);
    unsetenv("PATH");
    EXPECT_EQ(e_spawnvp(1, "prog", argv_prog), EXEC_WAIT_FAILED);
    EXPECT_EQ(e_spawnvp(0, "prog", argv_prog), EXEC_NOWAIT_FAILED);
}

TEST_F(Spawn, ABackslashNameIsSearchedLikeAnyOther)
{
    script("one/a\\b", 5);
    setenv("PATH", path("one").c_str(), 1);
    EXPECT_EQ(e_spawnvp(1, "a\\b", argv_prog), 5);
}

TEST_F(Spawn, StatusesAndPids)
{
    write_file(path("killed"), "#!/bin/sh\nkill -TERM $$\nsleep 5\n", 0755);
    EXPECT_EQ(e_spawnv(1, path("killed").c_str(), argv_prog), 128 + SIGTERM);
    script("big", 255);
    EXPECT_EQ(e_spawnv(1, path("big").c_str(), argv_prog), 255);

    script("seven", 7);
    int64_t pid = e_spawnv(0, path("seven").c_str(), argv_prog);
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 7);
    EXPECT_EQ(e_spawnv(0, path("missing").c_str(), argv_prog), -1);
    EXPECT_EQ(e_spawnv(1, path("missing").c_str(), argv_prog), EXEC_WAIT_FAILED);
}

TEST_F(Spawn, RegistryKeysDecide)
{
    script("rel/prog", 3);
    EXPECT_EQ(e_spawnv(1, "rel/prog", argv_prog), 3);
    // Without the file-system key a relative path is taken from "/".
    unlink(path("reg/run/dev/vfs").c_str());
    EXPECT_EQ(e_spawnv(1, "rel/prog", argv_prog), EXEC_WAIT_FAILED);
    EXPECT_EQ(e_spawnv(1, path("rel/prog").c_str(), argv_prog), 3);
    // Without the loader nothing starts.
    unlink(path("reg/run/svc/loader").c_str());
    EXPECT_EQ(e_spawnv(1, path("rel/prog").c_str(), argv_prog), EXEC_WAIT_FAILED);
    EXPECT_EQ(e_spawnv(0, path("rel/prog").c_str(), argv_prog), EXEC_NOWAIT_FAILED);
    setenv("PATH", path("rel").c_str(), 1);
    EXPECT_EQ(e_spawnvp(1, "prog", argv_prog), EXEC_WAIT_FAILED);
    // Nor with a registry that is not there at all.
    write_file(path("reg/run/svc/loader"), "1");
    setenv("QORVEX_REGISTRY", path("gone").c_str(), 1);
    EXPECT_EQ(e_spawnv(1, path("rel/prog").c_str(), argv_prog), EXEC_WAIT_FAILED);
}

TEST_F(Spawn, Environments)
{
    // The child's standard output goes to a file, so what env prints can be read back.
    e_exec_config c;
    e_default_exec_config(&c);
    c.flags |= EXEC_WAIT;
    std::string out = path("out");
    c.stdout_name = out.c_str();
    char *env_argv[] = {const_cast<char *>("env"), nullptr};
    char *one[] = {const_cast<char *>("ONLY=1"), nullptr};

    EXPECT_EQ(e_spawnxve(&c, "/usr/bin/env", env_argv, one), 0);
    EXPECT_EQ(read_file(out), "ONLY=1\n");
    EXPECT_EQ(e_spawnxve(&c, "/usr/bin/env", env_argv, nullptr), 0); // no variables at all
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(e_spawnxle(&c, "/usr/bin/env", "env", nullptr, one), 0);
    EXPECT_EQ(read_file(out), "ONLY=1\n");
    setenv("QX_SPAWN_MARK", "here", 1);
    EXPECT_EQ(e_spawnxl(&c, "/usr/bin/env", "env", nullptr), 0);
    EXPECT_NE(read_file(out).find("QX_SPAWN_MARK=here\n"), std::string::npos);
    unsetenv("QX_SPAWN_MARK");

    // The e list members need an environment: a null one starts nothing.
    unlink(out.c_str());
    EXPECT_EQ(e_spawnxle(&c, "/usr/bin/env", "env", nullptr, static_cast<char **>(nullptr)), EXEC_WAIT_FAILED);
    EXPECT_EQ(e_spawnle(1, "/usr/bin/env", "env", nullptr, static_cast<char **>(nullptr)), EXEC_WAIT_FAILED);
    EXPECT_EQ(e_spawnlpe(0, "env", "env", nullptr, static_cast<char **>(nullptr)), EXEC_NOWAIT_FAILED);
    EXPECT_FALSE(exists(out));
    char *sh_argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>("exit ${ONLY:-9}"),
                       nullptr};
    EXPECT_EQ(e_spawnve(1, "/bin/sh", sh_argv, one), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_EQ(e_spawnvpe(1, "sh", sh_argv, nullptr), 9);
}

TEST_F(Spawn, HostRefusals)
{
    script("ok", 0);
    e_exec_config c;
    e_default_exec_config(&c);
    c.flags |= EXEC_WAIT;
    c.priority = 32;
    EXPECT_EQ(e_spawnxv(&c, path("ok").c_str(), argv_prog), EXEC_WAIT_FAILED);
    c.priority = 31;
    EXPECT_EQ(e_spawnxv(&c, path("ok").c_str(), argv_prog), 0);
    c.target_task = UINT64_MAX; // -1: a new task, as 0
    EXPECT_EQ(e_spawnxv(&c, path("ok").c_str(), argv_prog), 0);
    // A prepared task that does not exist fails the start cleanly.
    c.target_task = 1234;
    EXPECT_EQ(e_spawnxv(&c, path("ok").c_str(), argv_prog), EXEC_WAIT_FAILED);
}

TEST_F(Spawn, Images)
{
    e_exec_config c;
    e_default_exec_config(&c);
    c.flags |= EXEC_WAIT;
    const std::string sh = "#!/bin/sh\nexit ${CODE:-4}\n";
    char *code[] = {const_cast<char *>("CODE=6"), nullptr};
    EXPECT_EQ(e_spawnixve(&c, sh.data(), sh.size(), argv_prog, nullptr), 4);
    EXPECT_EQ(e_spawnixve(&c, sh.data(), sh.size(), argv_prog, code), 6);

    const std::string elf = read_file("/bin/true");
    int64_t task = 0;
    uint64_t image = 1;
    EXPECT_EQ(e_spawnixvey(&c, elf.data(), elf.size(), argv_prog, nullptr, &task, &image), 0);
    EXPECT_GT(task, 0);

    // Not a program: the start fails and the task is -1.
    const std::string junk = "\x01\x02 not a program";
    EXPECT_EQ(e_spawnixvey(&c, junk.data(), junk.size(), argv_prog, nullptr, &task, &image), EXEC_WAIT_FAILED);
    EXPECT_EQ(task, -1);
    c.flags &= static_cast<uint8_t>(~EXEC_WAIT);
    EXPECT_EQ(e_spawnixve(&c, junk.data(), junk.size(), argv_prog, nullptr), -1);

    // Without waiting: the task handle (the pid here).
    int64_t pid = e_spawnixve(&c, sh.data(), sh.size(), argv_prog, code);
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 6);
}
