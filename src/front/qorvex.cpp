// Process entry: picks the command from the program name or the first argument.
#include "front/tools.hpp"
#include "host/host.hpp"
#include "lib/posix_mode.hpp"
#include "lib/startpath.hpp"
#include "util/diag.hpp"
#include "util/util.hpp"
#include "util/version.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *QX_OWN_NAME = "qorvex";

constexpr char banner[] = "Utility toolbox.\n"
                         "Use \"help\" to list all commands.\n"
                         "Use \"--install\" to create symlinks in current directory.\n"
                         "Use \"--uninstall\" to remove symlinks in current directory.\n"
                         "  Additional \"--verbose\" will display the progress.\n"
                         "Use \"--list\" to list all tools.\n"
                         "Use \"--version\" to print version number.\n";

int print_banner()
{
    fputs(banner, stdout);
    return 1;
}

QX_START_PATH const char *base_name(const char *path)
{
    if (const char *slash = strrchr(path, '/'))
        return slash + 1;
    if (const char *bslash = strrchr(path, '\\'))
        return bslash + 1;
    return path;
}

// Where --install and --uninstall work: the directory, open, and what a link there holds.
struct link_place {
    const char *dir = nullptr; // as given; null: the current directory
    int fd = -1;
    bool verbose = false;
    char target[4096];          // the executable's own name when it lies in the directory, else its path
    struct stat exe;            // the executable, to know a link that leads to it
};

// The executable's path, links resolved; from the program name when the host cannot say.
bool find_executable(const char *argv0, char *path, size_t len)
{
    if (host::executable_path(path, len) == 0)
        return true;
    if (!strchr(argv0, '/'))
        return false;
    char *real = realpath(argv0, nullptr);
    if (!real || strlen(real) >= len) {
        free(real);
        return false;
    }
    strcpy(path, real);
    free(real);
    return true;
}

// "[-s] [--verbose] [DIR]" after the word, in any order: -1 with `place` ready, or the status.
// Links are symbolic anyway; -s is taken for those used to asking for it.
int open_place(int argc, char **argv, link_place *place)
{
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--verbose") == 0) {
            place->verbose = true;
        } else if (strcmp(argv[i], "-s") != 0) {
            if (place->dir) {
                qx_warn(QX_OWN_NAME, 0, "extra operand '%s'", argv[i]);
                return 1;
            }
            place->dir = argv[i];
        }
    }
    const char *dir = place->dir ? place->dir : ".";
    place->fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (place->fd < 0) {
        qx_warn(QX_OWN_NAME, errno, "%s", dir);
        return 1;
    }
    char exe[sizeof place->target];
    if (!find_executable(argv[0], exe, sizeof exe) || stat(exe, &place->exe) != 0) {
        qx_warn(QX_OWN_NAME, errno ? errno : ENOENT, "cannot find its own executable");
        return 1;
    }
    // Beside the executable a link holds its name alone, so the two can move together (a
    // package's tree); anywhere else its whole path.
    char *slash = strrchr(exe, '/');
    *slash = '\0'; // exe is its directory now; "" for the root
    char *real_dir = realpath(dir, nullptr);
    bool beside = real_dir && strcmp(real_dir, *exe ? exe : "/") == 0;
    free(real_dir);
    const char *name = slash + 1;
    if (!beside)
        *slash = '/';
    snprintf(place->target, sizeof place->target, "%s", beside ? name : exe);
    return -1;
}

// A symbolic link at `name` that --install made: it holds the target or leads to the executable.
bool is_our_link(const link_place &place, const char *name)
{
    struct stat st;
    if (fstatat(place.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char text[sizeof place.target];
    ssize_t n = readlinkat(place.fd, name, text, sizeof text);
    if (n >= 0 && static_cast<size_t>(n) == strlen(place.target) && memcmp(text, place.target, n) == 0)
        return true;
    return fstatat(place.fd, name, &st, 0) == 0 && st.st_dev == place.exe.st_dev && st.st_ino == place.exe.st_ino;
}

// The name as the user knows it: inside DIR when one was given.
void report(const link_place &place, int err, const char *name)
{
    if (place.dir)
        qx_warn(QX_OWN_NAME, err, "%s/%s", place.dir, name);
    else
        qx_warn(QX_OWN_NAME, err, "%s", name);
}

// One link per command; a name already held by our link is fine, by another file reported.
bool make_link(const link_place &place, const char *name)
{
    if (symlinkat(place.target, place.fd, name) == 0)
        return true;
    int err = errno;
    if (err == EEXIST && is_our_link(place, name))
        return true;
    report(place, err, name);
    return false;
}

// Only links that lead to the executable go: a user's own file of the same name stays.
bool remove_link(const link_place &place, const char *name)
{
    if (!is_our_link(place, name) || unlinkat(place.fd, name, 0) == 0)
        return true;
    report(place, errno, name);
    return false;
}

// --install and --uninstall: `step` for every command in table order, "VERB symlink 'NAME'"
// before each with --verbose; 1 when any step or the place failed.
int each_link(int argc, char **argv, const char *verb, bool (*step)(const link_place &, const char *))
{
    link_place place;
    int status = open_place(argc, argv, &place);
    if (status < 0) {
        status = 0;
        for (const qx_tool *t = u_tools; t->name; ++t) {
            if (place.verbose)
                printf("%s symlink '%s'\n", verb, t->name);
            if (!step(place, t->name))
                status = 1;
        }
    }
    if (place.fd >= 0)
        close(place.fd);
    return status;
}

int list_tools()
{
    for (const qx_tool *t = u_tools; t->name; ++t)
        printf("%s\n", t->name);
    return 0;
}

int print_help()
{
    unsigned count = 0;
    fputs("Utility toolbox commands:\n", stdout);
    for (const qx_tool *t = u_tools; t->name; ++t, ++count)
        printf("    %s\n", t->name);
    printf("%u commands.\n", count);
    return 0;
}

QX_START_PATH int housekeeping(int argc, char **argv, bool *handled)
{
    *handled = true;
    if (argc == 1)
        return print_banner();
    const char *word = argv[1];
    if (strcmp(word, "--help") == 0) {
        print_banner();
        return 0;
    }
    if (strcmp(word, "--install") == 0)
        return each_link(argc, argv, "Create", make_link);
    if (strcmp(word, "--uninstall") == 0)
        return each_link(argc, argv, "Remove", remove_link);
    if (strcmp(word, "--list") == 0)
        return list_tools();
    if (strcmp(word, "--version") == 0) {
        printf("qorvex v%s\n", qx_version);
        return 0;
    }
    if (strcmp(word, "help") == 0)
        return print_help();
    *handled = false;
    return 0;
}

QX_START_PATH int dispatch(const char *name, int argc, char **argv)
{
    for (const qx_tool *t = u_tools; t->name; ++t)
        if (strcmp(t->name, name) == 0) {
            qx_command_name = t->name;
            return t->entry(argc, argv);
        }
    qx_warn(nullptr, 0, "Unknown command: \"%s\".", name);
    return print_banner();
}

// A standard descriptor that was closed at start would be taken by the first file a command
// opens, which would then receive its output or messages. A closed one is held by a read-only
// descriptor instead, so writes to it still fail and are reported. One poll asks after all
// three (a closed one answers POLLNVAL); only when that fails is each asked on its own.
QX_START_PATH void hold_standard_descriptors()
{
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool asked = poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        bool closed = asked ? (standard[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        if (!closed)
            continue;
        int held = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held < 0)
            held = open("/", O_RDONLY | O_DIRECTORY);
        if (held >= 0 && held != fd) {
            // The lower ones are open, so `held` can only be `fd` unless something failed.
            dup2(held, fd);
            close(held);
        }
    }
}

// Installed set-user-ID or set-group-ID, the executable would run every command with its
// owner's rights: the caller gets exactly their own ids back, for good, before anything runs.
// The supplementary groups are left as they are: exec keeps the caller's list, so it holds
// nothing of the owner's, and the user database's list could hold groups the caller gave up.
// su still knows it was started set-id (the kernel's secure-start mark stays) and refuses.
QX_START_PATH bool drop_set_id_rights()
{
    // Without the kernel's secure-start mark the ids are equal already: it is set whenever an
    // exec leaves the effective user or group differing from the real one, and exec makes
    // the saved ids equal to the effective ones.
    if (!IsSetIdStart())
        return true;
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return false;
    if (ruid == euid && ruid == suid && rgid == egid && rgid == sgid)
        return true;
    // The group first, while a root owner's rights still allow it.
    if (setresgid(rgid, rgid, rgid) != 0 || setresuid(ruid, ruid, ruid) != 0)
        return false;
    uid_t u[3];
    gid_t g[3];
    if (getresuid(&u[0], &u[1], &u[2]) != 0 || getresgid(&g[0], &g[1], &g[2]) != 0)
        return false;
    bool dropped = true;
    for (int i = 0; i < 3; ++i)
        dropped = dropped && u[i] == ruid && g[i] == rgid;
    // Rights kept past the change of ids (capabilities a parent told the kernel to keep) would
    // let the owner's ids be taken back: that must fail now.
    if (dropped && ((euid != ruid && setreuid(static_cast<uid_t>(-1), euid) == 0) ||
                    (egid != rgid && setregid(static_cast<gid_t>(-1), egid) == 0)))
        dropped = false;
    if (!dropped)
        errno = EPERM;
    return dropped;
}

// A full disk or a closed pipe must not pass for success: flush and close standard
// output once, after the command, and report what failed.
QX_START_PATH int finish_stdout(const char *name, int status)
{
    errno = 0;
    bool had_error = ferror(stdout) != 0;
    int err = 0;
    // fclose flushes first; its errno is the failed write's, or the close's.
    if (fclose(stdout) != 0) {
        had_error = true;
        err = errno;
    }
    if (had_error) {
        if (qx_stdout_errno())
            err = qx_stdout_errno();
        qx_warn(name, err ? err : EIO, "write error");
        if (status == 0)
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (!drop_set_id_rights()) {
        qx_warn(QX_OWN_NAME, errno, "cannot give up the rights of a set-id start");
        return 1;
    }
    hold_standard_descriptors();
    qx_posix_mode = getenv("POSIXLY_CORRECT") != nullptr;
    if (argc <= 0)
        return finish_stdout(QX_OWN_NAME, print_banner());

    const char *name = base_name(argv[0]);
    int shift = 1;
    if (strstr(name, QX_OWN_NAME)) {
        bool handled = false;
        int status = housekeeping(argc, argv, &handled);
        if (handled)
            return finish_stdout(QX_OWN_NAME, status);
        name = argv[1];
        shift = 2;
    }
    return finish_stdout(name, dispatch(name, argc - shift, argv + shift));
}
