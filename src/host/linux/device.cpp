// File-system devices: one per type that can be made afresh (tmpfs, and block-backed types
// with an mkfs on the machine). Their requests are served at once, so ports only name the
// reply a request would go to.
#include "host/host.hpp"
#include "host/linux/mounts.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct Device {
    const fs_kind *kind;
    char mkfs[64]; // the program that makes a fresh file system; empty for tmpfs
};

namespace {

// mkfs is looked for only in the system's own directories: PATH must not choose what
// runs as root against a device.
constexpr const char *mkfs_dirs[] = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};

bool find_mkfs(const char *type, char *out, size_t len)
{
    for (const char *dir : mkfs_dirs) {
        snprintf(out, len, "%s/mkfs.%s", dir, type);
        struct stat st;
        if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0)
            return true;
    }
    return false;
}

constexpr int port_slots = 16;
bool g_ports[port_slots];
bool g_handles[port_slots];
constexpr int handle_base = 0x100;

// /dev/NAME must be the block device the kernel calls NAME, with exactly the area asked for,
// and held by nothing: a mount of it anywhere (in another mount namespace too, where this
// table does not show it), a swap area, a device stacked on it. Each of those holds it
// exclusively, so an exclusive open fails with EBUSY.
int check_device(const IOreq *req, char *path, size_t len)
{
    const char *name = static_cast<const char *>(req->io_data);
    if (!name || !*name || strchr(name, '/') || strlen(name) >= 32 || !strcmp(name, ".") || !strcmp(name, ".."))
        return EINVAL;
    snprintf(path, len, "/dev/%s", name);
    struct stat st;
    if (stat(path, &st) != 0)
        return errno;
    char kernel_name[32];
    if (!S_ISBLK(st.st_mode) || !block_name_of(st.st_rdev, kernel_name, sizeof kernel_name) ||
        strcmp(kernel_name, name) != 0)
        return ENOTBLK;
    uint64_t first = 0, count = 0;
    block_number(name, "start", &first);
    if (!block_number(name, "size", &count) || first != req->io_first || count != req->io_count)
        return EINVAL;
    int fd = open(path, O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // mkfs opens it exclusively in turn, so it is let go again; mkfs's own check covers the
    // moment between.
    close(fd);
    return 0;
}

// mkfs.TYPE [its options] /dev/NAME; its own messages go to standard error.
int run_mkfs(const Device *dev, const char *devpath)
{
    const char *args[8];
    int n = 0;
    args[n++] = dev->mkfs;
    for (const char *const *a = dev->kind->mkfs; *a && n < 6; a++)
        args[n++] = *a;
    args[n++] = devpath;
    args[n] = nullptr;
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        return errno;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        execv(dev->mkfs, const_cast<char *const *>(args));
        _exit(127);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return errno;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
}

int format(IOreq *req)
{
    const Device *dev = req->io_device;
    if (!dev->kind->mkfs)
        return 0; // a tmpfs mounted again is empty
    char path[64];
    int err = check_device(req, path, sizeof path);
    return err ? err : run_mkfs(dev, path);
}

} // namespace

Device *OpenDevice(const char *name)
{
    const fs_kind *kind = name ? fs_kind_named(name) : nullptr;
    if (!kind) {
        errno = ENODEV;
        return nullptr;
    }
    Device *dev = static_cast<Device *>(calloc(1, sizeof(Device)));
    if (!dev) {
        errno = ENOMEM;
        return nullptr;
    }
    dev->kind = kind;
    if (kind->mkfs && !find_mkfs(kind->name, dev->mkfs, sizeof dev->mkfs)) {
        free(dev);
        errno = ENODEV;
        return nullptr;
    }
    return dev;
}

void CloseDevice(Device *dev)
{
    free(dev);
}

int _SL_CreateMsgPort(int, int)
{
    for (int i = 0; i < port_slots; i++) {
        if (!g_ports[i]) {
            g_ports[i] = true;
            return i + 1;
        }
    }
    errno = EMFILE;
    return -1;
}

int _SL_CreateHandle(int, int port, uint32_t)
{
    if (port < 1 || port > port_slots || !g_ports[port - 1] || g_handles[port - 1]) {
        errno = EBADF;
        return -1;
    }
    g_handles[port - 1] = true;
    return handle_base + port;
}

int DeleteMsgPort(int handle)
{
    int port = handle - handle_base;
    if (port < 1 || port > port_slots || !g_handles[port - 1]) {
        errno = EBADF;
        return -1;
    }
    g_handles[port - 1] = g_ports[port - 1] = false;
    return 0;
}

IOreq *CreateIOreq(Device *dev, uint32_t unit, uint32_t kind, uint32_t size, int reply)
{
    int port = reply - handle_base;
    if (!dev || size < sizeof(IOreq) || port < 1 || port > port_slots || !g_handles[port - 1]) {
        errno = EINVAL;
        return nullptr;
    }
    IOreq *req = static_cast<IOreq *>(calloc(1, size));
    if (!req) {
        errno = ENOMEM;
        return nullptr;
    }
    req->io_device = dev;
    req->io_unit = unit;
    req->io_reply = reply;
    req->io_size = size;
    req->io_kind = kind;
    return req;
}

void DeleteIOreq(IOreq *req)
{
    free(req);
}

int SyncIO(IOreq *req)
{
    if (!req || !req->io_device)
        return EINVAL;
    switch (req->io_command) {
    case IOCMD_FS_UNMOUNT:
        // The kernel keeps the file system until the unmount; all it needs now is its data on disk.
        sync();
        return 0;
    case IOCMD_FS_FORMAT:
        return format(req);
    default:
        return ENOSYS;
    }
}
