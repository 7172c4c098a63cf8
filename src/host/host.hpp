// Host services beyond POSIX that the commands call; implemented for Linux in host/linux/.
#pragma once

#include <cstddef>
#include <cstdint>

// Mount-table walk.
int e_openmnt();
char *e_readmnt(int handle, char *buf, size_t len);
int e_closemnt(int handle);

// Ticks.
uint32_t TickGetCount();
void TickSleep(uint32_t ms);

// Registry: values addressed by slash-separated key paths ("env/PATH", "run/svc/loader").
// With QORVEX_REGISTRY naming a directory (and the process not set-id), that directory is the
// registry: a sub-directory is a key holding values, a file is a value whose bytes are the
// value. Otherwise a built-in registry: run/dev/vfs, run/svc/loader and the env/ key.
constexpr uint16_t REG_TYPE_VALUE = 176;
constexpr uint16_t REG_TYPE_KEY = 208;
constexpr uint16_t REG_TYPE_KEY_ALT = 215;

// The walk record the caller owns; Begin and Next leave the current entry in it.
struct RegIterator {
    uint16_t present; // 0: no entry (the walk is over)
    uint16_t type;    // REG_TYPE_VALUE or REG_TYPE_KEY
    char name[52];    // NUL-terminated
    uint64_t walk;    // the host's walk state
};
static_assert(sizeof(RegIterator) == 64);

struct RegDev;
// Null when QORVEX_REGISTRY names something that is not a directory.
RegDev *GetRegDev();
// `len` holds the capacity on entry; true with the value's bytes (no terminator) and their
// count, false when the path is not a value. A longer value is cut at the capacity.
bool RegGetKeyBin(RegDev *reg, const char *path, void *buf, size_t *len);
// True when the key exists; *v is its value read as a number (0 when it is not one).
bool RegGetKeyInt(RegDev *reg, const char *path, int64_t *v);
// Begin positions on the first entry under `path` (present 0 when there is none), Next on the
// following one; both return false when they fail. End releases the walk. A registry
// directory gives its entries in byte order of their names, the built-in one in a fixed order.
bool RegItBegin(RegDev *reg, RegIterator *it, const char *path);
bool RegItNext(RegDev *reg, RegIterator *it);
void RegItEnd(RegDev *reg, RegIterator *it);

// The environment list of the process (NAME=VALUE texts, null-terminated), like `environ`.
char **getenvp();

// Spawn service. The record mirrors the exec configuration's first seven fields; its flag
// byte holds the exec flags shifted down by one, the top two bits are the host's own.
constexpr uint8_t SPAWN_SUPER = 0x01;
constexpr uint8_t SPAWN_WAIT = 0x02;
constexpr uint8_t SPAWN_WAITABLE = 0x04;
constexpr uint8_t SPAWN_LOADER_ALT = 0x08;
constexpr uint8_t SPAWN_TASK_FLAG = 0x20;
constexpr uint8_t SPAWN_HOST_BITS = 0xc0;

struct spawnconfig {
    uint64_t task_arg;
    uint64_t target_task; // 0 or -1: a new process
    uint64_t loader_port;
    const char *stdin_name; // null: the caller's own
    const char *stdout_name;
    const char *stderr_name;
    uint8_t priority; // 32 and above are refused
    uint8_t flags;
};

void spawnconfig_default(spawnconfig *cfg);
// Starts `path` ("#!" scripts through their interpreter) with argv and envp; *pid gets the
// child's pid. Negative (errno set) on failure; with SPAWN_WAIT the child's exit status
// (128 + signal number for a child killed by a signal), otherwise 0.
int64_t spawn_simple(int64_t *pid, const char *path, const spawnconfig *cfg, char *const argv[],
                     char *const envp[]);
// The same for a program image held in memory; *task gets the child's pid (-1 when the start
// failed), *image_out 0 (nothing of the image outlives the start on Linux).
int64_t spawni_simple(int64_t *task, uint64_t *image_out, const void *image, size_t length,
                      const spawnconfig *cfg, char *const argv[], char *const envp[]);

// --- File systems: statistics, mounting, unmounting; file-system devices ---

namespace host {

// What the commands know of a mounted file system. Zeroed, then filled.
struct statfs {
    uint32_t f_type;        // type code (the kernel's magic number)
    uint32_t f_bsize;       // bytes per block
    uint64_t f_blocks, f_bfree;
    uint64_t f_files, f_ffree;
    uint64_t f_fsid;        // identity: the device number of the mounted file system
    uint32_t f_flags;       // mount flags (ST_RDONLY, ST_NOSUID ...)
    uint64_t f_bfirst;      // first 512-byte sector of the storage area on its device
    uint64_t f_bcount;      // its size in sectors; both 0 without a storage device
    uint32_t f_fsunit, f_devunit;
    char f_fsname[32];      // file-system type name ("ext4", "tmpfs")
    char f_devname[32];     // kernel name of the block device ("loop0"), or empty
    uint64_t f_bavail;      // free blocks for unprivileged users
    char f_source[256];     // what was mounted, as the mount table says ("/dev/vda", "tmpfs")
};

// The file system mounted at `path`: 0, or -1 with errno.
int statfs(const char *path, struct statfs *rec);
// The same without the storage area (f_bfirst and f_bcount stay 0), which costs two reads
// of sysfs for each block device: what a listing of the space in use asks.
int statfs_usage(const char *path, struct statfs *rec);
// The file system holding any `path` (bind mounts and paths below mount points too): its
// mount point goes into `buf`, which is returned; null with errno, ERANGE when it does not fit.
char *statfsmnt(const char *path, struct statfs *rec, char *buf, size_t len);
// Another mount that would lose its files with the file system `rec` mounted at `point`: the
// same file system through a bind mount or a second mount (also one stacked on `point`), or
// another mount from its block device. 1 with that mount point in `buf` (cut to fit), 0 when
// there is none, -1 with errno when the mount table cannot be read.
int mounted_elsewhere(const struct statfs &rec, const char *point, char *buf, size_t len);
// Mounts /dev/DEVNAME (or, with no device, a fresh file system of `type`) at `point`. 0 or -1.
int mount(const char *point, uint32_t type, const char *devname, uint32_t devunit, uint64_t first,
          uint64_t count, uint32_t flags);
// Bit 0 of `flags` forces the unmount; bit 1 detaches it now and finishes once it is no
// longer busy. 0 or -1 with errno.
int umount(const char *point, uint32_t flags);
int sync();

// The running executable's absolute path, links resolved, into `buf`: 0, or -1 with errno
// (ERANGE when it does not fit).
int executable_path(char *buf, size_t len);

} // namespace host

// File-system devices, reached by type name, and the requests sent to them.
struct Device;
Device *OpenDevice(const char *name);
void CloseDevice(Device *dev);

int _SL_CreateMsgPort(int flags, int options);                // reply port, -1 on failure
int _SL_CreateHandle(int flags, int port, uint32_t rights);   // handle of a port, -1 on failure
int DeleteMsgPort(int handle);

struct IOreq {
    Device *io_device;
    uint32_t io_unit;
    int32_t io_reply;         // the reply port's handle
    uint32_t io_size;
    uint32_t io_kind;
    uint8_t io_private[16];
    uint32_t io_command;      // offset 40
    uint8_t io_reserved[68];
    void *io_data;            // offset 112
    char io_text[32];         // offset 120
    uint32_t io_devunit;      // offset 152
    uint32_t io_pad;
    uint64_t io_first;        // offset 160
    uint64_t io_count;        // offset 168
    uint8_t io_tail[32];
};
static_assert(sizeof(IOreq) == 208);

constexpr uint32_t IOCMD_FS_UNMOUNT = 0xc0f50012; // the device lets go of its file system
constexpr uint32_t IOCMD_FS_FORMAT = 0xc0f50011;  // makes a fresh one on io_data's device

// A zeroed request of `size` bytes (at least sizeof(IOreq)) for `unit` of `dev`; null on failure.
IOreq *CreateIOreq(Device *dev, uint32_t unit, uint32_t kind, uint32_t size, int reply);
void DeleteIOreq(IOreq *req);
// Sends the request and waits for it: 0 on success, else an error number.
int SyncIO(IOreq *req);

// Tasks. A task is a child process in a process group of its own that waits until a spawn
// loads a program into it (spawnconfig.target_task), then runs it. Handles are small
// positive numbers; -1 means failure (errno set).
constexpr uint32_t TASK_CONTROL_START = 0x500b;
struct SysSvc;

// True when the caller has super rights: effective uid 0.
bool IsCurrentTaskSuper();
// True when the process was started with rights its caller lacks (set-user-ID, set-group-ID);
// it stays true once those rights have been given up.
bool IsSetIdStart();
// A new task, not yet running; a set-id process gets none, nor does a priority of 32 or more.
int64_t _SL_CreateTask(uint64_t arg, uint8_t priority, uint32_t flags);
// TASK_CONTROL_START on a new task starts it empty: forked, in its own group, waiting. 0 or -1.
int64_t _SL_ControlObject(int64_t object, uint32_t command, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// There is no admin service on Linux: always -1.
int64_t AdminCreateTask(Device *admin, uint64_t arg, uint8_t priority, uint32_t flags);
SysSvc *GetSystemService();
// 0 and the task's process id; else an error number (ESRCH for a task not started).
int SysvcGetPid(SysSvc *svc, int64_t task, int64_t *pid);
// Ends the task's process if it still runs, reaps it and frees the handle. 0 or -1.
int DeleteTask(int64_t task);
// Hands path, argv, envp and the standard-file names to cfg->target_task, which execve's
// them; *pid gets its pid. 0, or -1 with errno set (the execve's own error when the program
// did not start). A task takes one program.
int task_load_program(const spawnconfig *cfg, const char *path, char *const argv[], char *const envp[],
                      int64_t *pid);
