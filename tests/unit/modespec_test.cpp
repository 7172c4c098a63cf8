// The chmod mode compiler: octal and symbolic forms, what they do to a mode, and what is refused.
#include "lib/modespec.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Compiles chmod texts into a qx_mode_change and applies that to modes. In a row, affected holds
// the permission bits the text decides and set those of them that end up on, so the result is from
// without affected, plus set. Texts that are refused must give the right error and leave the
// output as it was.
struct Case {
    const char *text;
    unsigned from;   // mode before
    unsigned to;     // mode after
    unsigned set, affected;
};

} // namespace

TEST(ModeSpec, Changes)
{
    // For "u+x,go-w" on 0666: taking away 0122 leaves 0644, and adding 0100 gives 0744. Later
    // clauses win over earlier ones, so "u+r,u-r" ends with set 0.
    const Case cases[] = {
        {"644", 0777, 0644, 0644, 0777},
        {"0", 0777, 0, 0, 0777},
        {"00000000000000755", 0, 0755, 0755, 0777},
        {"u+x,go-w", 0666, 0744, 0100, 0122},
        {"=r", 0777, 0444, 0444, 0777},
        {"g=", 0775, 0705, 0, 0070},
        {"-w", 0666, 0444, 0, 0222},
        {"+x", 0644, 0755, 0111, 0111},
        {"a+rwx", 0, 0777, 0777, 0777},
        {"ug+w,o=", 0444, 0660, 0220, 0227},
        {"uo-rwx", 0777, 0070, 0, 0707},
        {"u=rw,u+x", 0, 0700, 0700, 0700},
        {"u+r,u-r", 0777, 0377, 0, 0400},
        {"o+", 0640, 0640, 0, 0},
        {"-", 0640, 0640, 0, 0},
    };
    for (const auto &c : cases) {
        // Start values other than zero show that even "-", which changes nothing, writes both
        // fields.
        qx_mode_change m{1234, 5678};
        ASSERT_EQ(qx_mode_compile(c.text, &m), qx_mode_error::none) << c.text;
        EXPECT_EQ(m.set, c.set) << c.text;
        EXPECT_EQ(m.affected, c.affected) << c.text;
        EXPECT_EQ(qx_mode_apply(m, c.from), c.to) << c.text;
    }
}

TEST(ModeSpec, SpecialBitsNeverSurvive)
{
    qx_mode_change m;
    ASSERT_EQ(qx_mode_compile("u+x", &m), qx_mode_error::none);
    // The file type is dropped along with the special bits, so the result holds nothing above
    // 0777.
    EXPECT_EQ(qx_mode_apply(m, S_IFREG | 04755), 0755u);
    EXPECT_EQ(qx_mode_apply(m, S_IFDIR | 01777), 0777u);
    EXPECT_EQ(qx_mode_apply(m, 02644), 0744u);
}

TEST(ModeSpec, Refused)
{
    // A leading digit selects the octal form, so "644,u+x" fails as non_octal and not as syntax.
    // Octal values above 0777 are too_big.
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
        qx_mode_change m{1, 2};
        EXPECT_EQ(qx_mode_compile(c.text, &m), c.error) << c.text;
        EXPECT_EQ(m.set, 1u) << c.text; // left alone on failure
        EXPECT_EQ(m.affected, 2u) << c.text;
    }
}
