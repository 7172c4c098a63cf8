// format: unmount file systems and make them afresh in place, mounted again where they were.
#include "host/host.hpp"
#include "lib/deque.hpp"
#include "lib/option.hpp"
#include "util/mountpoints.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstring>

namespace {

constexpr char usage_lines[][41] = {
    "Usage: format [OPTION]... MOUNTPOINT...\n",
    "Unmount file systems and reformat them.\n",
    "\n",
    "    -v    verbose mode\n",
};

constexpr uint32_t port_handle_rights = 0x40024;
constexpr uint32_t ioreq_kind = 3;
constexpr uint32_t ioreq_size = 208;

int qx_format_format(const char *path, int verbose);

} // namespace

int qx_format(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    // No long options of its own: --help and --version still go by a prefix.
    e_setlongoption(&opts, e_standard_options);
    int verbose = 0;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'v':
            verbose = 1;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch("format", c, qx_switch_msg::bare_stdout, &opts);
        }
    }
    if (argc == 0)
        return qx_usage_error(usage_lines);
    int status = 0;
    for (int i = 0; i < argc; i++)
        if (qx_format_format(argv[i], verbose) != 0)
            status = 1;
    return status;
}

namespace {

// Everything one operand holds, released on every path.
struct volume_job {
    const char *path;
    int verbose;
    deque *list = nullptr;
    Device *dev = nullptr;
    int handle = -1;
    IOreq *req = nullptr;

    ~volume_job()
    {
        DeleteIOreq(req);
        if (handle != -1)
            DeleteMsgPort(handle);
        if (dev)
            CloseDevice(dev);
        qx_free_mntlist(list);
    }
    // All of format's messages go to standard output.
    int fail(int result, const char *what) const
    {
        qx_say(stdout, "format", 0, "%s: %s", path, what);
        return result;
    }
    void say(const char *what) const
    {
        if (verbose)
            qx_say(stdout, "format", 0, "%s: %s", path, what);
    }
};

// The device, a reply port and the request to it, for the file system `rec` names.
int open_request(volume_job &job, const struct host::statfs &rec)
{
    job.dev = OpenDevice(rec.f_fsname);
    if (!job.dev)
        return job.fail(2, "failed to open filesystem device");
    int port = _SL_CreateMsgPort(0, 0);
    if (port == -1)
        return job.fail(3, "failed to create MsgPort");
    job.handle = _SL_CreateHandle(0, port, port_handle_rights);
    if (job.handle == -1)
        return job.fail(4, "failed to create MsgPort");
    job.req = CreateIOreq(job.dev, rec.f_fsunit, ioreq_kind, ioreq_size, job.handle);
    if (!job.req)
        return job.fail(5, "failed to create IOreq");
    return 0;
}

int mount_again(const volume_job &job, const char *mount, const struct host::statfs &rec);

// Reformats the file system holding `path`: 0, or the number of the step that failed (1 no
// such file system, 2 no mount list or device, 3-5 no port or request, 6 an unmount, 7 the
// format itself, 8 mount points inside it, 9 the mount afterwards).
int qx_format_format(const char *path, int verbose)
{
    volume_job job{path, verbose};
    job.list = qx_mntlist();
    if (!job.list)
        return job.fail(2, "failed to get mount list.");
    job.say("stat filesystem");
    struct host::statfs rec;
    char mount[1024];
    if (!host::statfsmnt(path, &rec, mount, sizeof mount - 1))
        return job.fail(1, "failed to stat filesystem.");
    if (verbose)
        qx_say(stdout, "format", 0, "%s: filesystem=%s, unit=%i", path, rec.f_fsname, static_cast<int>(rec.f_fsunit));
    for (size_t i = 0; i < job.list->count; i++)
        if (qx_mount_contains(mount, *deque_at_as<char *>(job.list, i)))
            return job.fail(8, "this mountpoint contains mountpoints.");
    // Files that stay reachable through another mount would survive the "format".
    char other[1024];
    int held = host::mounted_elsewhere(rec, mount, other, sizeof other);
    if (held < 0)
        return job.fail(2, "failed to get mount list.");
    if (held > 0) {
        qx_say(stdout, "format", 0, "%s: filesystem is also mounted at %s", path, other);
        return 8;
    }

    int r = open_request(job, rec);
    if (r != 0)
        return r;

    job.req->io_command = IOCMD_FS_UNMOUNT;
    job.say("umount filesystem");
    if (SyncIO(job.req) != 0)
        return job.fail(6, "failed to umount filesystem");
    job.say("filesystem umounted");
    job.say("umount from vfs");
    if (host::umount(mount, 1) != 0)
        return job.fail(6, "failed to umount from vfs");
    job.say("umounted from vfs");

    // The whole storage area, in 64 bits: a device past 2 TiB keeps its size.
    static_assert(sizeof job.req->io_text == sizeof rec.f_devname);
    memcpy(job.req->io_text, rec.f_devname, sizeof rec.f_devname);
    job.req->io_data = job.req->io_text;
    job.req->io_devunit = rec.f_devunit;
    job.req->io_first = rec.f_bfirst;
    job.req->io_count = rec.f_bcount;
    job.req->io_command = IOCMD_FS_FORMAT;
    job.say("formatting...");
    int err = SyncIO(job.req);
    if (err != 0) {
        job.fail(7, "failed to format");
        // A device held elsewhere was refused untouched: it goes back where it was.
        return err == EBUSY && mount_again(job, mount, rec) != 0 ? 9 : 7;
    }
    job.say("formatted");
    return mount_again(job, mount, rec);
}

int mount_again(const volume_job &job, const char *mount, const struct host::statfs &rec)
{
    job.say("mounting into vfs...");
    if (host::mount(mount, rec.f_type, rec.f_devname, rec.f_devunit, rec.f_bfirst, rec.f_bcount, rec.f_flags) != 0)
        return job.fail(9, "failed to mount into vfs");
    job.say("filesystem mounted into vfs");
    return 0;
}

} // namespace
