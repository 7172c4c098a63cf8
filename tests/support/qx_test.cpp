/*
 * Starts programs as child processes, feeds and captures their standard streams, and gives each
 * test a scratch directory. The short forms qx, run_in and qx_in fill in a Proc and end in run,
 * which sets up pipes or a pseudo-terminal and forks. The child goes through exec_child to execv,
 * while the parent moves the bytes in pump and then collects the status. Setting up a run or its
 * child reports trouble as a test failure or as status 127 with a message on the captured standard
 * error. Teardown detaches mounts before it deletes the tree.
 */
#include "qx_test.hpp"

#include "util/walk.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qxt {

namespace {
// Every test, and every peer it runs, starts in the default contract whatever the caller's
// shell sets; a case that wants the POSIX mode sets the variable itself.
const bool posix_mode_cleared = (unsetenv("POSIXLY_CORRECT"), true);
} // namespace

const char *qorvex_path() { return QORVEX_BIN; }
std::string source_dir() { return QORVEX_SOURCE_DIR; }
bool is_root() { return geteuid() == 0; }

std::string missing_tool(std::initializer_list<const char *> programs)
{
    const char *path = getenv("PATH");
    for (const char *program : programs) {
        bool found = false;
        std::istringstream dirs(path ? path : "/usr/bin:/bin");
        // An empty PATH entry means the current directory, so ":/bin" is searched as "." and then
        // "/bin".
        for (std::string d; !found && std::getline(dirs, d, ':');)
            found = access(((d.empty() ? "." : d) + "/" + program).c_str(), X_OK) == 0;
        if (!found)
            return program;
    }
    return "";
}

namespace {

void set_cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Uses _exit, so the forked copy neither flushes stdio buffers inherited from the test nor runs
// its exit handlers.
[[noreturn]] void child_fail(const char *what)
{
    dprintf(2, "test child: %s: %s\n", what, strerror(errno));
    _exit(127);
}

// Runs in the forked child and never returns. The descriptors come first, so that a later
// child_fail message lands in the captured standard error. Copies made by dup2 lose the
// close-on-exec flag, so they survive execv while the pipe ends they came from are closed by it.
void exec_child(const Proc &r, int in_fd, int out_fd, int err_fd)
{
    if (in_fd >= 0) {
        dup2(in_fd, 0);
    } else {
        close(0);
    }
    if (out_fd >= 0)
        dup2(out_fd, 1);
    else
        close(1);
    dup2(err_fd, 2);
    if (!r.cwd.empty() && chdir(r.cwd.c_str()) != 0)
        child_fail("chdir");
    for (const auto &[name, value] : r.env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Under the sanitizers a command's leak report fails its test (status 23 and the report on
    // standard error), unless the caller chose other options.
    setenv("ASAN_OPTIONS", "detect_leaks=1", 0);
    if (r.before_user)
        r.before_user();
    if (r.as_uid >= 0) {
        // The order matters: once setuid has given up root, the kernel would refuse setgroups and
        // setgid.
        if (setgroups(0, nullptr) != 0 || setgid(r.as_uid) != 0 || setuid(r.as_uid) != 0)
            child_fail("setuid");
    }
    // run ignores SIGPIPE in the test process, and an ignored signal stays ignored across fork and
    // execv. Without this reset the command would get EPIPE instead of being killed by the signal.
    signal(SIGPIPE, SIG_DFL);
    std::vector<char *> argv;
    std::string argv0 = r.argv0.empty() ? std::string("qorvex") : r.argv0;
    argv.push_back(argv0.data());
    // The argument strings are all copied before any pointer is taken, and must outlive execv,
    // since argv only points into them.
    std::vector<std::string> args = r.args;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const char *exe = r.exe.empty() ? qorvex_path() : r.exe.c_str();
    execv(exe, argv.data());
    child_fail("execv");
}

// Feeds `in` to `in_w` and drains the readers until all are closed or the deadline passes.
void pump(const std::string &in, int in_w, std::vector<std::pair<int, std::string *>> readers, pid_t pid,
          int timeout_s)
{
    size_t in_off = 0;
    // With nothing to feed, the pipe is closed at once so that the child reads end of file instead
    // of waiting.
    if (in_w >= 0 && in.empty()) {
        close(in_w);
        in_w = -1;
    }
    time_t deadline = time(nullptr) + timeout_s;
    char buf[65536];
    while (in_w >= 0 || !readers.empty()) {
        std::vector<pollfd> fds;
        if (in_w >= 0)
            fds.push_back({in_w, POLLOUT, 0});
        for (auto &rd : readers)
            fds.push_back({rd.first, POLLIN, 0});
        // Wakes at least once a second, so the deadline is noticed even when the child is silent.
        int n = poll(fds.data(), fds.size(), 1000);
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "process timed out after " << timeout_s << " s";
            break;
        }
        if (n <= 0)
            continue;
        size_t i = 0;
        if (in_w >= 0) {
            if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
                ssize_t w = write(in_w, in.data() + in_off, in.size() - in_off);
                if (w > 0)
                    in_off += w;
                // A write error such as EPIPE, from a child that stopped reading, ends the feeding
                // without failing the test. EAGAIN and EINTR leave the rest for a later round.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_off == in.size()) {
                    close(in_w);
                    in_w = -1;
                }
            }
            // The input pipe took slot 0 of fds when this round began, so the readers start at
            // slot 1 even if the pipe was closed just above.
            i = 1;
        }
        // i follows fds, which keeps its length during the round, and k follows readers, which
        // shrinks. If the reader at k = 0 (slot 1) ends, it is erased and the next pass looks at k
        // = 0 with slot 2, which still belong together.
        for (size_t k = 0; k < readers.size(); ++i) {
            if (fds[i].revents) {
                ssize_t got = read(readers[k].first, buf, sizeof buf);
                if (got > 0) {
                    readers[k].second->append(buf, got);
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // A pty master reports EIO once the child side is gone.
                    close(readers[k].first);
                    readers.erase(readers.begin() + k);
                    continue;
                }
            }
            ++k;
        }
    }
    if (in_w >= 0)
        close(in_w);
    for (auto &rd : readers)
        close(rd.first);
}

} // namespace

Result run(const Proc &r)
{
    Result res;
    // A child may exit before reading all its input; the write in pump must then fail with EPIPE
    // rather than kill the test process.
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
    int pty_master = -1, pty_slave = -1;
    if (pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return res;
    }
    if (r.tty) {
        if (openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << strerror(errno);
            return res;
        }
        termios t{};
        tcgetattr(pty_slave, &t);
        cfmakeraw(&t); // byte-exact output: no \n → \r\n
        tcsetattr(pty_slave, TCSANOW, &t);
        set_cloexec(pty_master);
    }
    if (!r.close_stdin && !r.tty && pipe(in_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return res;
    }
    int out_fd = -1;
    if (r.tty) {
        out_fd = pty_slave;
    } else if (!r.stdout_file.empty()) {
        out_fd = open(r.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_fd < 0) {
            ADD_FAILURE() << r.stdout_file << ": " << strerror(errno);
            return res;
        }
    } else if (!r.close_stdout) {
        if (pipe(out_pipe) != 0) {
            ADD_FAILURE() << "pipe: " << strerror(errno);
            return res;
        }
        out_fd = out_pipe[1];
    }
    // The child must not keep these after execv: its own copy of the input pipe's write end would
    // stop its standard input from ever reaching end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        if (fd >= 0)
            set_cloexec(fd);

    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return res;
    }
    if (pid == 0) {
        if (r.tty) {
            // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
            // setsid comes first. Standard error stays on its own pipe even here.
            setsid();
            ioctl(pty_slave, TIOCSCTTY, 0);
            exec_child(r, pty_slave, pty_slave, err_pipe[1]);
        }
        exec_child(r, in_pipe[0], out_fd, err_pipe[1]);
    }
    // The parent drops the child's ends. If it kept a write end open, pump would see no end of
    // file there and would run into the timeout.
    if (in_pipe[0] >= 0)
        close(in_pipe[0]);
    if (out_fd >= 0)
        close(out_fd);
    close(err_pipe[1]);

    std::vector<std::pair<int, std::string *>> readers{{err_pipe[0], &res.err}};
    if (r.tty)
        readers.push_back({pty_master, &res.out});
    else if (out_pipe[0] >= 0)
        readers.push_back({out_pipe[0], &res.out});
    int in_w = r.tty ? -1 : in_pipe[1];
    // Partial writes only: the child may fill its output pipe before it has read all its input.
    if (in_w >= 0)
        fcntl(in_w, F_SETFL, fcntl(in_w, F_GETFL) | O_NONBLOCK);
    if (r.tty && !r.in.empty())
        (void)!write(pty_master, r.in.data(), r.in.size());
    pump(r.in, in_w, readers, pid, r.timeout_s);

    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL, as on a timeout, gives 128 + 9 = 137.
    res.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return res;
}

Result qx(const std::vector<std::string> &args, const std::string &in)
{
    Proc r;
    r.args = args;
    r.in = in;
    return run(r);
}

void write_file(const std::string &path, const std::string &data, unsigned mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size())) << path;
    // The mode given to open is cut by the umask and ignored for an existing file, so it is set
    // again: 0666 under umask 022 would otherwise end up as 0644.
    fchmod(fd, mode);
    close(fd);
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << "cannot read " << path;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string &path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

namespace {

// Removal of a test's tree by descriptor, so that trees deeper than a path may be long go
// too: a directory is made enterable (even one a test made unreadable), emptied and removed.
qx_walk_step remove_entry(void *, const qx_walk_node *node)
{
    if (S_ISDIR(node->ent->mode)) {
        fchmodat(node->dirfd, node->name, 0700, 0);
        return QX_WALK_DESCEND;
    }
    unlinkat(node->dirfd, node->name, 0);
    return QX_WALK_NEXT;
}

bool remove_dir(void *, const qx_walk_node *node)
{
    return node->dirfd >= 0 && unlinkat(node->dirfd, node->name, AT_REMOVEDIR) == 0;
}

// Removal is best effort: an entry that cannot be removed does not fail the test.
void ignore_failure(void *, const char *, int) {}

void remove_tree(const std::string &dir)
{
    // A test may have taken away the owner's rights on the top directory, which would keep the
    // walk from opening it.
    chmod(dir.c_str(), 0700);
    int fd = qx_walk_open_path(dir.c_str(), false, nullptr);
    if (fd < 0)
        return;
    static constexpr qx_walk_ops ops = {remove_entry, nullptr, remove_dir, ignore_failure};
    qx_walk_opts opts{};
    opts.read.details = QX_DETAILS_TYPE;
    opts.read.fresh = true;
    opts.path = dir.c_str();
    qx_walk_tree(fd, -1, &opts, &ops, nullptr);
    close(fd);
    rmdir(dir.c_str());
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string decode_mount_point(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // For "\040" the three digits are read as octal, 32, a blank; i then skips them and the
        // loop steps past. A backslash without three characters after it is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

void unmount_below(const std::string &dir)
{
    // Deepest first: later lines of mountinfo are mounted on top of earlier ones.
    std::ifstream f("/proc/self/mountinfo");
    std::vector<std::string> points;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        std::string id, parent, dev, root, point;
        ls >> id >> parent >> dev >> root >> point;
        point = decode_mount_point(point);
        // The slash keeps out the directory itself and siblings whose names merely begin the same,
        // such as "/tmp/a" against "/tmp/ab".
        if (point.compare(0, dir.size() + 1, dir + "/") == 0)
            points.push_back(point);
    }
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
}

} // namespace

void TempDirTest::SetUp()
{
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qxtest.XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr) << strerror(errno);
    // unmount_below compares dir with the resolved paths in mountinfo, so symbolic links in TMPDIR
    // have to be resolved here.
    char *real = realpath(templ.c_str(), nullptr);
    dir = real;
    free(real);
    chmod(dir.c_str(), 0755); // reachable by the unprivileged user of permission tests
}

void TempDirTest::TearDown()
{
    // GoogleTest calls TearDown even after a fatal failure in SetUp, when dir may still be empty.
    // Going on would make unmount_below match every mount point, as each begins with "/".
    if (dir.empty())
        return;
    // Must come before remove_tree, or the walk could delete files inside whatever is still
    // mounted there.
    unmount_below(dir);
    remove_tree(dir);
}

std::string TempDirTest::path(const std::string &name) const
{
    return name.empty() ? dir : dir + "/" + name;
}

Result TempDirTest::run_in(Proc r) const
{
    // r is a copy, so filling in the directory leaves the caller's Proc unchanged.
    if (r.cwd.empty())
        r.cwd = dir;
    return run(r);
}

Result TempDirTest::qx_in(const std::vector<std::string> &args, const std::string &in) const
{
    Proc r;
    r.args = args;
    r.in = in;
    return run_in(r);
}

} // namespace qxt
