// The chmod mode compiler: octal and symbolic forms, what they do to a mode, and what is refused.
#include "lib/modespec.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Case {
    const char *text;
    unsigned from;   // mode before
    unsigned to;     // mode after
    unsigned set, affected, dir_kept;
};

} // namespace

TEST(ModeSpec, Changes)
{
    const Case cases[] = {
        {"644", 0777, 0644, 0644, 07777, 06000},
        {"0", 0777, 0, 0, 07777, 06000},
        {"0755", 0, 0755, 0755, 07777, 06000},
        {"00755", 0, 0755, 0755, 07777, 0}, // five digits say the set-ID bits too
        {"00000000000000755", 0, 0755, 0755, 07777, 0},
        {"u+x,go-w", 0666, 0744, 0100, 0122, 06000},
        {"=r", 0777, 0444, 0444, 07777, 06000},
        {"g=", 0775, 0705, 0, 02070, 06000},
        {"-w", 0666, 0444, 0, 0222, 06000},
        {"+x", 0644, 0755, 0111, 0111, 06000},
        {"a+rwx", 0, 0777, 0777, 0777, 06000},
        {"ug+w,o=", 0444, 0660, 0220, 01227, 06000},
        {"uo-rwx", 0777, 0070, 0, 0707, 06000},
        {"u=rw,u+x", 0, 0700, 0700, 04700, 06000},
        {"u+r,u-r", 0777, 0377, 0, 0400, 06000},
        {"o+", 0640, 0640, 0, 0, 06000},
        {"-", 0640, 0640, 0, 0, 06000},
    };
    for (const auto &c : cases) {
        qx_mode_change m{1234, 5678, 9};
        ASSERT_EQ(qx_mode_compile(c.text, &m), qx_mode_error::none) << c.text;
        EXPECT_EQ(m.set, c.set) << c.text;
        EXPECT_EQ(m.affected, c.affected) << c.text;
        EXPECT_EQ(m.dir_kept, c.dir_kept) << c.text;
        EXPECT_EQ(qx_mode_apply(m, c.from), c.to) << c.text;
    }
}

// A clause keeps every bit it does not name, the set-ID and sticky bits included; '=' names
// its classes' special bits, which a directory keeps. `to` is what GNU chmod 9.1 (under
// umask 0) gave for the same mode on a file (S_IFREG) or directory (S_IFDIR).
TEST(ModeSpec, SpecialBitsAsGnu)
{
    const struct {
        const char *text;
        unsigned type, from, to;
    } cases[] = {
        {"u+x", S_IFREG, 04644, 04744},   {"g+w", S_IFREG, 04755, 04775},   {"o-r", S_IFDIR, 01777, 01773},
        {"g-w", S_IFDIR, 02775, 02755},   {"a-x", S_IFREG, 07777, 07666},   {"o-r", S_IFREG, 06777, 06773},
        {"u=rw", S_IFREG, 04755, 0655},   {"u=rw", S_IFDIR, 04755, 04655},  {"g=rw", S_IFREG, 02775, 0765},
        {"g=rw", S_IFDIR, 02775, 02765},  {"o=rx", S_IFREG, 01777, 0775},   {"o=rx", S_IFDIR, 01777, 0775},
        {"o=", S_IFDIR, 07777, 06770},    {"ug=rwx", S_IFREG, 07777, 01777}, {"ug=rwx", S_IFDIR, 07777, 07777},
        {"=r", S_IFREG, 06777, 0444},     {"=r", S_IFDIR, 07777, 06444},    {"a=rwx", S_IFDIR, 04755, 04777},
        {"755", S_IFREG, 04755, 0755},    {"755", S_IFDIR, 02775, 02755},   {"755", S_IFDIR, 07777, 06755},
        {"0644", S_IFDIR, 06777, 06644},  {"00755", S_IFDIR, 06777, 0755},  {"700", S_IFREG, 07777, 0700},
    };
    for (const auto &c : cases) {
        qx_mode_change m;
        ASSERT_EQ(qx_mode_compile(c.text, &m), qx_mode_error::none) << c.text;
        EXPECT_EQ(qx_mode_apply(m, c.type | c.from), c.to) << c.text << " on 0" << std::oct << c.from;
    }
}

TEST(ModeSpec, Refused)
{
    const struct {
        const char *text;
        qx_mode_error error;
    } cases[] = {
        {"4755", qx_mode_error::too_big},
        {"1000", qx_mode_error::too_big},
        {"77777777777777777777777", qx_mode_error::too_big}, // no wrap back into range
        {"68", qx_mode_error::non_octal},
        {"7a", qx_mode_error::non_octal},
        {"644,u+x", qx_mode_error::non_octal},
        {"u+rw-x", qx_mode_error::syntax},
        {"+X", qx_mode_error::syntax},
        {"u+s", qx_mode_error::syntax},
        {"o+t", qx_mode_error::syntax},
        {"go=u", qx_mode_error::syntax},
        {"ux", qx_mode_error::syntax},
        {"u", qx_mode_error::syntax},
        {"u+r,", qx_mode_error::syntax},
        {"u+r,,g+w", qx_mode_error::syntax},
        {"-Rw", qx_mode_error::syntax},
        {"", qx_mode_error::syntax},
    };
    for (const auto &c : cases) {
        qx_mode_change m{1, 2, 3};
        EXPECT_EQ(qx_mode_compile(c.text, &m), c.error) << c.text;
        EXPECT_EQ(m.set, 1u) << c.text; // left alone on failure
        EXPECT_EQ(m.affected, 2u) << c.text;
        EXPECT_EQ(m.dir_kept, 3u) << c.text;
    }
}
