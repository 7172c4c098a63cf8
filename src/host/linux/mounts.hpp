// Private to the Linux host layer: the parsed mount table and the file-system types that
// can be mounted again and formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// One line of /proc/self/mountinfo; the texts point into the table's own copy.
struct mi_entry {
    int id;
    dev_t dev;          // the file system's device number (maj:min)
    const char *point;  // mount point, escapes decoded
    const char *fstype; // type name, e.g. "ext4", "fuse.sshfs"
    const char *source; // what was mounted, e.g. "/dev/vda", "tmpfs"
    const char *options; // the file system's own, e.g. "rw,size=64k,mode=755"
};

struct mi_table {
    mi_entry *entries;
    size_t count;
    char *text;
    int holders; // walks still reading it
};

// The mount table as the kernel showed it when last read, read again after mi_forget
// (mounts and unmounts of this process call it). Null with errno when it cannot be read.
const mi_table *mi_current();
void mi_forget();
// A fresh reading for a walk, which keeps it until mi_release even when it is forgotten;
// lookups meanwhile use the same reading. Null with errno.
const mi_table *mi_hold();
void mi_release(const mi_table *t);

// The entry of the mount that holds `path` (found by its mount id), in the current reading,
// read again once when it is not there. Null with errno.
const mi_entry *mi_entry_of(const char *path);

// Kernel name of the block device `dev` ("loop0", "vda1") into `name`; false when the
// device number names no block device.
bool block_name_of(dev_t dev, char *name, size_t len);
// A number from /sys/class/block/NAME/FILE ("start", "size"); false when it is missing.
bool block_number(const char *name, const char *file, uint64_t *out);

// Types that can be mounted again from their device and made afresh.
struct fs_kind {
    const char *name;
    uint32_t magic;           // statfs type code
    const char *const *mkfs;  // arguments before the device; null: no device (tmpfs)
};
// The kind named `name`, or null.
const fs_kind *fs_kind_named(const char *name);
// The type name to mount the type code `magic` with from /dev/DEVNAME (empty: no device),
// or null when it is not one of ours. The ext family shares one code; its superblock tells.
const char *fs_mount_name(uint32_t magic, const char *devname);
