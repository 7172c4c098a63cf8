// Registry: a directory named by QORVEX_REGISTRY, and the built-in keys without it.
#include "host/host.hpp"
#include "qx_test.hpp"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace qxt;

namespace {

using Entries = std::vector<std::pair<std::string, int>>;

// Every entry under `path`, or nullopt-like empty with ok=false when the walk fails.
Entries walk(RegDev *reg, const char *path, bool *ok)
{
    // Entries keep the order in which the iterator delivers them, so tests can check the order as
    // well as the contents.
    Entries got;
    RegIterator it;
    *ok = RegItBegin(reg, &it, path);
    // RegItEnd is called only for an iterator that was begun successfully, hence the return before
    // the loop.
    if (!*ok)
        return got;
    // An existing key without entries starts with present unset, which gives an empty list with ok
    // still true.
    while (it.present) {
        got.push_back({it.name, it.type});
        if (!RegItNext(reg, &it)) {
            *ok = false;
            // Leaves the loop and not the function, so the iterator is still ended and the entries
            // gathered so far are returned.
            break;
        }
    }
    RegItEnd(reg, &it);
    return got;
}

// cap must not exceed the 256 bytes of the buffer. The length variable goes in as the capacity and
// comes back as the number of bytes delivered; the string is built from that count, so NUL bytes
// inside a value survive.
std::string value(RegDev *reg, const char *path, size_t cap = 256)
{
    char buf[256];
    size_t len = cap;
    if (!RegGetKeyBin(reg, path, buf, &len))
        return "<absent>";
    return std::string(buf, len);
}

class RegistryDir : public TempDirTest {
protected:
    // The base set-up has to run first because it provides the directory the variable is pointed
    // at.
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("QORVEX_REGISTRY", dir.c_str(), 1);
    }
    // The variable belongs to the whole process, so it is removed here to keep later tests from
    // opening a deleted directory.
    void TearDown() override
    {
        unsetenv("QORVEX_REGISTRY");
        TempDirTest::TearDown();
    }
    // The path is put in single quotes for the shell, so it must not contain one itself.
    void mkdirs(const std::string &rel) { ASSERT_EQ(system(("mkdir -p '" + path(rel) + "'").c_str()), 0); }
};

} // namespace

TEST_F(RegistryDir, ValuesAndKeys)
{
    mkdirs("env/LIST");
    mkdirs("run/svc");
    write_file(path("env/PATH"), "/bin:/usr/bin");
    // The explicit count of 12 covers seven bytes of path, the NUL and "junk"; without it the
    // string would end at the NUL.
    write_file(path("env/HOME"), std::string("/home/x\0junk", 12));
    write_file(path("env/LIST/b"), "2");
    write_file(path("env/LIST/a"), "1");
    write_file(path("run/svc/loader"), "");
    write_file(path("run/num"), "0x20\n");
    RegDev *reg = GetRegDev();
    ASSERT_NE(reg, nullptr);

    EXPECT_EQ(value(reg, "env/PATH"), "/bin:/usr/bin");
    EXPECT_EQ(value(reg, "env/HOME"), std::string("/home/x\0junk", 12)); // no cut: callers cut
    EXPECT_EQ(value(reg, "env/PATH", 4), "/bin");                        // cut at the capacity
    EXPECT_EQ(value(reg, "env/NONE"), "<absent>");
    EXPECT_EQ(value(reg, "env"), "<absent>"); // a key is not a value

    // Starts at a value no key holds, so the 0 expected for the empty file must have been written
    // by the call.
    int64_t v = -5;
    EXPECT_TRUE(RegGetKeyInt(reg, "run/svc/loader", &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(RegGetKeyInt(reg, "run/num", &v));
    // The text is read as hexadecimal, 2 * 16 = 32, and the newline at its end does no harm.
    EXPECT_EQ(v, 32);
    EXPECT_TRUE(RegGetKeyInt(reg, "run/svc", &v)); // keys exist too
    // The built-in keys include this path, but they must not show through when a directory is in
    // use.
    EXPECT_FALSE(RegGetKeyInt(reg, "run/dev/vfs", &v));

    bool ok = false;
    Entries env = walk(reg, "env/", &ok);
    EXPECT_TRUE(ok);
    // Keys and values are sorted together by name, so LIST stands between HOME and PATH.
    EXPECT_EQ(env, (Entries{{"HOME", REG_TYPE_VALUE}, {"LIST", REG_TYPE_KEY}, {"PATH", REG_TYPE_VALUE}}));
    EXPECT_EQ(walk(reg, "env/LIST", &ok), (Entries{{"a", REG_TYPE_VALUE}, {"b", REG_TYPE_VALUE}}));
    EXPECT_EQ(walk(reg, "", &ok), (Entries{{"env", REG_TYPE_KEY}, {"run", REG_TYPE_KEY}}));
    walk(reg, "nokey", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(RegistryDir, NamesTheRecordCannotHoldAreLeftOut)
{
    mkdirs("k");
    // 51 bytes is the longest name that is listed. One byte more and the entry is skipped, while
    // the walk itself still succeeds.
    write_file(path("k/" + std::string(51, 'n')), "fits");
    write_file(path("k/" + std::string(52, 'n')), "too long");
    bool ok = false;
    Entries got = walk(GetRegDev(), "k", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, (Entries{{std::string(51, 'n'), REG_TYPE_VALUE}}));
}

TEST_F(RegistryDir, NotADirectoryMeansNoRegistry)
{
    setenv("QORVEX_REGISTRY", path("missing").c_str(), 1);
    // A variable that names an unusable path gives no registry at all; there is no fallback to the
    // built-in keys.
    EXPECT_EQ(GetRegDev(), nullptr);
    write_file(path("file"), "");
    setenv("QORVEX_REGISTRY", path("file").c_str(), 1);
    EXPECT_EQ(GetRegDev(), nullptr);
}

TEST(RegistryBuiltin, KeysWithoutADirectory)
{
    // The variable may be set in the environment the tests are started from, so it is cleared
    // explicitly.
    unsetenv("QORVEX_REGISTRY");
    RegDev *reg = GetRegDev();
    ASSERT_NE(reg, nullptr);
    int64_t v = 0;
    EXPECT_TRUE(RegGetKeyInt(reg, "run/dev/vfs", &v));
    EXPECT_TRUE(RegGetKeyInt(reg, "run/svc/loader", &v));
    EXPECT_FALSE(RegGetKeyInt(reg, "run/admin/name", &v));
    EXPECT_EQ(value(reg, "env/PATH"), "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    EXPECT_EQ(value(reg, "env/SHELL"), "/bin/sh");
    EXPECT_EQ(value(reg, "env"), "<absent>");

    bool ok = false;
    Entries env = walk(reg, "env/", &ok);
    EXPECT_TRUE(ok);
    // The built-in entries do not come sorted by name, unlike those of a directory: PATH precedes
    // HOME here.
    EXPECT_EQ(env, (Entries{{"PATH", REG_TYPE_VALUE},
                            {"HOME", REG_TYPE_VALUE},
                            {"SHELL", REG_TYPE_VALUE},
                            {"USER", REG_TYPE_VALUE},
                            {"LOGNAME", REG_TYPE_VALUE}}));
    EXPECT_EQ(walk(reg, "/", &ok), (Entries{{"env", REG_TYPE_KEY}, {"run", REG_TYPE_KEY}}));
    EXPECT_EQ(walk(reg, "run", &ok), (Entries{{"dev", REG_TYPE_KEY}, {"svc", REG_TYPE_KEY}}));
    walk(reg, "env/PATH", &ok); // a value cannot be walked
    EXPECT_FALSE(ok);
    // A path has to match up to the end of a component, so "en" must not find the entries under
    // "env/".
    walk(reg, "en", &ok); // nor a prefix of a key
    EXPECT_FALSE(ok);
}
