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

// Further services (file-system statistics, mounts, registry, devices, tasks, spawning)
// are declared here as their Linux implementations land.
