// Which mount points lie inside another.
#include "util/mountpoints.hpp"

#include <gtest/gtest.h>

// Checks that qx_mount_contains compares whole path components: /mnt/a holds /mnt/a/b but not
// /mnt/a2. A path does not contain itself, and "/" works although it already ends in the slash.
TEST(MountContains, OnlyPathsGoingOnWithASlash)
{
    struct Case {
        const char *mount, *entry;
        bool inside;
    } cases[] = {
        {"/mnt/a", "/mnt/a/b", true},   {"/mnt/a", "/mnt/a/b/c", true}, {"/mnt/a", "/mnt/a2", false},
        {"/mnt/a", "/mnt/a", false},    {"/mnt/a", "/mnt", false},      {"/mnt/a", "/mnt/b", false},
        {"/", "/proc", true},           {"/", "/", false},              {"/mnt/a", "/mnt/a-b/c", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qx_mount_contains(c.mount, c.entry), c.inside) << c.mount << " " << c.entry;
}
