// Mount points inside other mount points, for umount and format.
#pragma once

// Whether the mount point `entry` lies inside the mount point `mount`: its path continues
// after `mount`'s with a '/' (any path but "/" itself when `mount` is "/"). A sibling whose
// name only begins with the same letters (/mnt/a2 beside /mnt/a) is not inside.
bool qx_mount_contains(const char *mount, const char *entry);
