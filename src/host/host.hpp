// Host services beyond POSIX that the commands call; implemented for Linux in host/linux/.
#pragma once

#include <cstddef>
#include <cstdint>

// Mount-table walk.
int e_openmnt();
char *e_readmnt(int handle, char *buf, size_t len);
int e_closemnt(int handle);

namespace host {

// File-system statistics of one mounted file system.
struct statfs {
    uint32_t f_type;
    uint32_t f_bsize;
    uint64_t f_blocks, f_bfree;
    uint64_t f_files, f_ffree;
    uint8_t f_fsid[8];
    uint32_t f_flags;
    uint64_t f_bfirst, f_bcount;
    uint32_t f_fsunit, f_devunit;
    char f_fsname[32];
    char f_devname[32];
};

int statfs(const char *path, struct statfs *rec);
char *statfsmnt(const char *path, struct statfs *rec, char *buf, size_t len);
int mount(const char *point, uint32_t type, const char *devname, uint32_t devunit,
          uint64_t first, uint64_t count, uint32_t flags);
int umount(const char *point, uint32_t flags);
int sync();

} // namespace host

// Ticks.
uint32_t TickGetCount();
void TickSleep(uint32_t ms);

// Registry.
struct reg_dev;
struct reg_iter {
    uint16_t present;
    uint16_t type; // 176 value, 208 or 215 key holding values
    char name[60];
};
static_assert(sizeof(reg_iter) == 64);
reg_dev *GetRegDev();
bool RegGetKeyBin(reg_dev *reg, const char *path, void *buf, uint32_t *len);
bool RegGetKeyInt(reg_dev *reg, const char *path, int64_t *v);
bool RegItBegin(reg_dev *reg, reg_iter *it, const char *path);
bool RegItNext(reg_dev *reg, reg_iter *it);
void RegItEnd(reg_dev *reg, reg_iter *it);

// Devices and IO requests.
struct host_device;
struct host_ioreq;
host_device *OpenDevice(const char *name);
void CloseDevice(host_device *dev);
int _SL_CreateMsgPort(int a, int b);
int _SL_CreateHandle(int a, int port, uint32_t flags);
void DeleteMsgPort(int handle);
host_ioreq *CreateIOreq(host_device *dev, uint32_t unit, int kind, uint32_t size, int handle);
int SyncIO(host_ioreq *req);

// Tasks.
bool IsCurrentTaskSuper();
int _SL_CreateTask(int a, int priority, uint32_t flags);
int _SL_ControlObject(int obj, uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
int AdminCreateTask(int admin, int a, int priority, uint32_t flags);
struct sysvc;
sysvc *GetSystemService();
int SysvcGetPid(sysvc *svc, int task, int *pid);
int DeleteTask(int task);
