// tail -f and -F: once the last lines are out, print what is appended to the inputs, woken by
// inotify (or every -s interval where it is missing), until standard output goes away.
#include "commands/headtail/tail.hpp"

#include "util/util.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct followed {
    const char *name;
    int fd;       // -1 while the name cannot be opened (-F), or after a read error
    int wd;       // its inotify watch, or -1
    bool by_name; // -F: the name is looked up again at every wake-up
    bool told;    // that it cannot be read was reported (no report at every wake-up)
    dev_t dev;
    ino_t ino;
    off_t pos; // bytes of it already printed or passed over
};

struct follow_run {
    qx_headtail_settings *s;
    followed *files;
    int count;
    int inotify; // -1 when polling
    bool timed;  // wake every interval, as a watch could not be set
    int last;    // the file whose bytes went out last: a header comes before another's
    int status;
};

constexpr uint32_t FILE_EVENTS = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t DIR_EVENTS = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

enum { OUTPUT_FAILED = -3, NO_MEMORY = -2 };

void flush_before_message()
{
    if (fflush(stdout) != 0)
        qx_stdout_failed();
}

void watch_file(follow_run *run, followed *f)
{
    if (run->inotify < 0 || f->fd < 0)
        return;
    // By descriptor the open file is watched, whatever its name has become since.
    char path[40];
    if (!f->by_name)
        snprintf(path, sizeof path, "/proc/self/fd/%d", f->fd);
    f->wd = inotify_add_watch(run->inotify, f->by_name ? f->name : path, FILE_EVENTS);
    if (f->wd < 0)
        run->timed = true;
}

// -F: the directory holding the name tells when the name comes back or is replaced.
void watch_directory(follow_run *run, const char *name)
{
    if (run->inotify < 0)
        return;
    const char *slash = strrchr(name, '/');
    char *dir = slash ? strndup(name, slash == name ? 1 : static_cast<size_t>(slash - name)) : strdup(".");
    if (!dir || inotify_add_watch(run->inotify, dir, DIR_EVENTS) < 0)
        run->timed = true;
    free(dir);
}

void unwatch(follow_run *run, followed *f)
{
    if (f->wd >= 0)
        inotify_rm_watch(run->inotify, f->wd);
    f->wd = -1;
}

// Prints what was appended to one open file since the last look.
int drain(follow_run *run, int i)
{
    followed *f = &run->files[i];
    struct stat sb;
    if (fstat(f->fd, &sb) != 0)
        return 0;
    if (sb.st_size < f->pos) {
        flush_before_message();
        qx_warn("tail", 0, "%s: file truncated", f->name);
        lseek(f->fd, 0, SEEK_SET);
        f->pos = 0;
    }
    if (sb.st_size == f->pos)
        return 0;
    if (run->s->print_headers && run->last != i && (qx_headtail_header(f->name, true), qx_stdout_failed()))
        return OUTPUT_FAILED;
    run->last = i;
    if (qx_headtail_aim(run->s, f->fd) < 0)
        return NO_MEMORY;
    int rc = qx_headtail_rest(&run->s->in);
    off_t here = lseek(f->fd, 0, SEEK_CUR);
    if (here >= 0)
        f->pos = here;
    if (rc == -3 || fflush(stdout) != 0 || qx_stdout_failed())
        return OUTPUT_FAILED;
    if (rc == -1 && run->s->bytes != 0 && run->s->cut.nomem)
        return NO_MEMORY;
    if (rc == -1) {
        int err = errno;
        qx_report("tail", f->name, strerror(err));
        run->status = 1;
        unwatch(run, f);
        close(f->fd);
        f->fd = -1;
        f->by_name = false; // given up, also by name
    }
    return 0;
}

// -F: the name may have gone, come back, or now name another file.
int check_name(follow_run *run, int i)
{
    followed *f = &run->files[i];
    struct stat sb;
    bool there = stat(f->name, &sb) == 0;
    int err = there ? 0 : errno;
    const char *why = there ? nullptr : strerror(err);
    if (there && !S_ISREG(sb.st_mode)) {
        there = false;
        why = qx_strerror_ENOTFILE();
    }
    bool was_open = f->fd >= 0;
    if (was_open) {
        int rc = drain(run, i);
        if (rc < 0 || f->fd < 0)
            return rc;
        if (there && sb.st_dev == f->dev && sb.st_ino == f->ino)
            return 0;
        unwatch(run, f);
        close(f->fd);
        f->fd = -1;
        if (!there) {
            flush_before_message();
            qx_warn("tail", 0, "'%s' has become inaccessible: %s", f->name, why);
            f->told = true;
        }
    }
    if (!there)
        return 0;
    int fd = open(f->name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (!f->told) {
            flush_before_message();
            qx_warn("tail", errno, "cannot open '%s' for reading", f->name);
            f->told = true;
        }
        return 0;
    }
    flush_before_message();
    qx_warn("tail", 0, "'%s' has %s;  following new file", f->name, was_open ? "been replaced" : "appeared");
    struct stat now;
    fstat(fd, &now);
    f->fd = fd;
    f->dev = now.st_dev;
    f->ino = now.st_ino;
    f->pos = 0;
    f->told = false;
    watch_file(run, f);
    return drain(run, i);
}

// Looks at every input once: 0, or OUTPUT_FAILED / NO_MEMORY.
int look(follow_run *run)
{
    for (int i = 0; i < run->count; ++i) {
        followed *f = &run->files[i];
        int rc = f->by_name ? check_name(run, i) : f->fd >= 0 ? drain(run, i) : 0;
        if (rc < 0)
            return rc;
    }
    return 0;
}

bool anything_left(const follow_run *run)
{
    for (int i = 0; i < run->count; ++i)
        if (run->files[i].fd >= 0 || run->files[i].by_name)
            return true;
    return false;
}

// Waits for a change or the interval; false once standard output has gone away (a pipe
// whose reader left, a terminal hung up), which no write would show while nothing grows.
bool wait_for_change(follow_run *run)
{
    pollfd p[2] = {{1, 0, 0}, {run->inotify, POLLIN, 0}};
    int n = poll(p, run->inotify >= 0 ? 2 : 1, run->timed ? run->s->interval_ms : -1);
    if (n < 0)
        return true;
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
        return false;
    if (run->inotify >= 0 && (p[1].revents & POLLIN)) {
        // What changed does not matter: every input is looked at again.
        alignas(inotify_event) char events[4096];
        while (read(run->inotify, events, sizeof events) > 0) {
        }
    }
    return true;
}

} // namespace

int qx_tail_follow(qx_headtail_settings *s, qx_follow_input *inputs, int count)
{
    auto *files = static_cast<followed *>(calloc(static_cast<size_t>(count), sizeof(followed)));
    if (!files) {
        qx_warn("tail", 0, "out of memory");
        return 2;
    }
    follow_run run{s, files, count, -1, false, -1, 0};
    run.inotify = s->no_inotify ? -1 : inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    run.timed = run.inotify < 0;
    for (int i = 0; i < count; ++i) {
        followed *f = &files[i];
        *f = followed{inputs[i].name, inputs[i].fd, -1, s->follow == 'F' && !inputs[i].stdin, inputs[i].fd < 0,
                      0, 0, 0};
        struct stat sb;
        if (f->fd >= 0 && fstat(f->fd, &sb) == 0) {
            f->dev = sb.st_dev;
            f->ino = sb.st_ino;
            off_t here = lseek(f->fd, 0, SEEK_CUR);
            f->pos = here > 0 ? here : 0;
            run.last = i;
        }
        watch_file(&run, f);
        if (f->by_name)
            watch_directory(&run, f->name);
    }
    // The watches came after the last lines were read: what was appended meanwhile is
    // found by the first look.
    int rc = 0;
    bool output_gone = false;
    while ((rc = look(&run)) == 0 && anything_left(&run)) {
        if (!wait_for_change(&run)) {
            output_gone = true;
            break;
        }
    }
    for (int i = 0; i < count; ++i)
        if (files[i].fd > 0)
            close(files[i].fd);
    if (run.inotify >= 0)
        close(run.inotify);
    free(files);
    if (rc == NO_MEMORY) {
        qx_warn("tail", 0, "out of memory");
        return 2;
    }
    if (output_gone) {
        // As a write would have ended: by SIGPIPE, or where it is ignored, by the error.
        raise(SIGPIPE);
        qx_warn("tail", EPIPE, "write error");
        return 1;
    }
    return run.status;
}
