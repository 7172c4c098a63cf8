// The pieces of an ls line: mode strings, sizes (every unit, also those no test file can reach),
// dates, the id cache and the safe form of names.
#include "commands/ls/ls.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Feeds fixed inputs to the functions that build the parts of an ls line and compares the exact
// text. Modes and sizes are written into an array of the caller, while names are appended to a
// growing qx_ls_text. The date, id and name tests pass one object through several calls, so the
// order of calls there is part of the check: a later call must not be misled by what an earlier
// one kept.
TEST(LsfmtTest, ModeStrings)
{
    // A type outside the seven known ones shows as '?', and set-id and sticky bits leave the x
    // plain: 0104755 gives "-rwxr-xr-x".
    struct Case {
        unsigned mode;
        const char *text;
    } cases[] = {
        {0100644, "-rw-r--r--"}, {040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"}, {010600, "frw-------"},
        {020620, "crw--w----"},  {060660, "brw-rw----"}, {0140755, "srwxr-xr-x"}, {0104755, "-rwxr-xr-x"},
        {041777, "drwxrwxrwx"},  {0000001, "?--------x"}, {0170000, "?---------"}, {0030444, "?r--r--r--"},
    };
    for (const Case &k : cases) {
        // Ten characters and the NUL fill this exactly.
        char out[11];
        qx_ls_modestr(k.mode, out);
        EXPECT_STREQ(out, k.text) << std::oct << k.mode;
    }
}

TEST(LsfmtTest, Sizes)
{
    // The human form moves to the next unit only above 262144 of the present one, and it cuts
    // instead of rounding: 262145 / 1024 is just over 256 and gives "256k", and UINT64_MAX gives
    // "16383P", not 16384P.
    struct Case {
        uint64_t size;
        const char *plain, *human;
    } cases[] = {
        {0, "0", "0"},
        {262144, "262144", "262144"},
        {262145, "262145", "256k"},
        {1048576, "1048576", "1024k"},
        {(uint64_t(1) << 28), "268435456", "262144k"},
        {(uint64_t(1) << 28) + 1, "268435457", "256M"},
        {(uint64_t(1) << 38) + 1, "274877906945", "256G"},
        {(uint64_t(1) << 48), "281474976710656", "262144G"},
        {(uint64_t(1) << 48) + 1, "281474976710657", "256T"},
        {(uint64_t(1) << 58) + 1, "288230376151711745", "256P"},
        {UINT64_MAX, "18446744073709551615", "16383P"},
    };
    for (const Case &k : cases) {
        char out[32];
        qx_ls_sizestr(k.size, false, out);
        EXPECT_STREQ(out, k.plain);
        qx_ls_sizestr(k.size, true, out);
        EXPECT_STREQ(out, k.human);
    }
}

TEST(LsfmtTest, Dates)
{
    qx_ls_date d{};
    EXPECT_STREQ(qx_ls_datestr(&d, 1706933106, true), "2024-02-03  4:05:06");
    EXPECT_STREQ(qx_ls_datestr(&d, 1706933106, true), "2024-02-03  4:05:06"); // kept
    // Another second through the same d must replace the kept text.
    EXPECT_STREQ(qx_ls_datestr(&d, 1704067199, true), "2023-12-31 23:59:59");
    EXPECT_STREQ(qx_ls_datestr(&d, 0, true), "1970-01-01  0:00:00");
    EXPECT_STREQ(qx_ls_datestr(&d, 253402300799, true), "9999-12-31 23:59:59");
    EXPECT_STREQ(qx_ls_datestr(&d, 253402300800, true), "10000-01-01  0:00:00");
    // In POSIX notation "XST-2" lies two hours ahead of UTC, so the last second of 2023 becomes
    // 1:59:59 on the next day.
    setenv("TZ", "XST-2", 1);
    tzset();
    EXPECT_STREQ(qx_ls_datestr(&d, 1704067199, false), "2024-01-01  1:59:59");
    // Same second as the call before, only the flag differs: the time alone is not enough to reuse
    // kept text.
    EXPECT_STREQ(qx_ls_datestr(&d, 1704067199, true), "2023-12-31 23:59:59");
    unsetenv("TZ");
    // A time that cannot be broken down.
    EXPECT_EQ(qx_ls_datestr(&d, INT64_MAX, true), nullptr);
}

TEST(LsfmtTest, UnknownIdsAreCachedAsTheirNumbers)
{
    btree *map = qx_ls_idmap_new();
    ASSERT_NE(map, nullptr);
    const char *a = qx_ls_idname(map, 54321);
    EXPECT_STREQ(a, "54321");
    EXPECT_EQ(qx_ls_idname(map, 54321), a); // the stored text, not a new one
    EXPECT_EQ(map->count, 1u);
    EXPECT_STREQ(qx_ls_idname(map, 0), "0");
    EXPECT_EQ(map->count, 2u);
    qx_ls_idmap_release(map);

    // A new map is needed, as the first one already holds id 0 as "0".
    map = qx_ls_idmap_new();
    qx_ls_idmap_fill_users(map);
    EXPECT_STREQ(qx_ls_idname(map, 0), "root");
    qx_ls_idmap_release(map);
}

TEST(LsfmtTest, NamesAndTheirSafeForm)
{
    qx_ls_text t;
    ASSERT_TRUE(qx_ls_text_init(&t, 4));
    const char raw[] = "a\033[1m\t\x7f\xc3\xa9 z";
    qx_ls_text_put_name(&t, raw, sizeof raw - 1, false);
    EXPECT_EQ(std::string(t.data, t.len), std::string(raw, sizeof raw - 1));
    // Setting len to 0 starts the text over in the same buffer.
    t.len = 0;
    qx_ls_text_put_name(&t, raw, sizeof raw - 1, true);
    EXPECT_STREQ(t.data, "a?[1m???? z");
    // It grows well past its first size.
    std::string long_name(100000, 'n');
    qx_ls_text_put_name(&t, long_name.c_str(), long_name.size(), true);
    // The 11 is the safe form still in the buffer: each replaced byte became one '?', so the two
    // bytes of the accented letter count as two.
    EXPECT_EQ(t.len, 11 + long_name.size());
    EXPECT_FALSE(t.failed);
    qx_ls_text_free(&t);
}
