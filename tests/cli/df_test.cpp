// df: header and columns for each option, operands under their mount point, each file
// system once unless -a, and the messages.
#include "cases.hpp"
#include "mounts.hpp"
#include "qx_test.hpp"
#include "run_costs.hpp"
#include "usage_letters.hpp"

#include <algorithm>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

const std::string df_usage = "Usage: df [OPTION]... [FILE]...\n"
                             "Report file system disk space usage.\n"
                             "\n"
                             "    -a    display all mount points\n"
                             "    -h    human readable (print sizes in powers of 1024)\n"
                             "    -i    display i-node stats\n"
                             "    -L    display physical location of the file system\n"
                             "    -T    display file system type\n";

const std::string header = "Filesystem        1K-blocks         Used        Avail Use% Mounted on\n";

// Lines of `out` that end in " " + one of `points`, in order.
std::string lines_for(const std::string &out, const std::vector<std::string> &points)
{
    std::string kept, line;
    for (char c : out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        for (const std::string &p : points)
            if (line.size() > p.size() && line.compare(line.size() - p.size() - 1, std::string::npos, " " + p) == 0)
                kept += line + "\n";
        line.clear();
    }
    return kept;
}

// A tmpfs of 256 pages and 100 nodes at DIR/m holding one file of 100 KiB: 25 pages and 2
// nodes in use.
class DfTmpfs : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!is_root())
            GTEST_SKIP() << "needs root to mount";
        m = path("m");
        ASSERT_TRUE(mount_tmpfs(m, "size=1m,nr_inodes=100"));
        write_file(m + "/f", std::string(102400, 'x'));
    }
    std::string m;
};

} // namespace

TEST(Df, UsageHeaderAndMessages)
{
    const std::vector<CmdCase> cases = {
        {{"df", "--help"}, df_usage, "", 0},
        {{"df", "-z"}, "", "df: unknown switch: -z\n", 100},
        {{"df", "/nonexistent"}, header, "df: '/nonexistent': No such file or directory\n", 1},
        {{"df", "-h", "/nonexistent"}, "Filesystem      Size  Used Avail Use% Mounted on\n",
         "df: '/nonexistent': No such file or directory\n", 1},
        {{"df", "-T", "-L", "-i", "/nonexistent"},
         "Filesystem     Type          1K-blocks         Used        Avail Use%    B-First    B-Count"
         "   Inodes    IUsed    IFree IUse% Mounted on\n",
         "df: '/nonexistent': No such file or directory\n", 1},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) { return qx(args); });
}

TEST(Df, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) { return qx({"df", std::string("-") + l, "/"}).status == 100; });
    std::set<char> want = usage_letters(df_usage);
    want.insert({'k', 'P', 't', 'x'}); // extensions
    EXPECT_EQ(letters_text(want), letters_text(accepted));
}

TEST(Df, WholeTableEndsWell)
{
    Proc p;
    p.args = {"df"};
    p.stdout_file = "/dev/full";
    Result full = run(p);
    // Another test's mount may vanish meanwhile and be reported first; the write error ends it.
    const std::string write_error = "df: write error: No space left on device\n";
    ASSERT_GE(full.err.size(), write_error.size()) << full.err;
    EXPECT_EQ(full.err.substr(full.err.size() - write_error.size()), write_error);
    EXPECT_EQ(full.status, 1);
    if (!is_root())
        GTEST_SKIP() << "needs root for a mount table of its own";
    if (std::string tool = missing_tool({"unshare"}); !tool.empty())
        QX_SKIP_MISSING_TOOL(tool);
    // In a mount namespace of its own only other tests' directories vanishing under their
    // mounts can change the table; a run during which it changed is taken again.
    char scratch[] = "/tmp/qxdf.XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    std::string d = scratch;
    Result r = sh("unshare -m --propagation private sh -c 'for i in 1 2 3 4 5; do cat /proc/self/mountinfo >" + d +
                  "/before; \"$QX\" df -a >" + d + "/df; st=$?; cat /proc/self/mountinfo >" + d + "/mi; cmp -s " + d +
                  "/before " + d + "/mi && exit $st; done; exit 99'");
    std::string out = read_file(d + "/df");
    std::vector<MountLine> table = mount_table(d + "/mi");
    sh("rm -rf " + d);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(out.compare(0, header.size(), header), 0);
    // Every mount point the table lists gets its line, in the table's order.
    size_t pos = header.size();
    const size_t columns = 15 + 3 * 12 + 2 + 5;
    for (const MountLine &m : table) {
        std::string shown = m.point; // control bytes as '?'
        for (char &c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        ASSERT_EQ(out.compare(pos + columns, shown.size() + 2, " " + shown + "\n"), 0)
            << m.point << " in\n" << out.substr(pos);
        pos += columns + m.point.size() + 2;
    }
    EXPECT_EQ(pos, out.size());
}

TEST_F(DfTmpfs, Columns)
{
    const std::string at = "-tmpfs/0       ";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"df", m}, header + at + "        1024          100          924   9% " + m + "\n"},
        {{"df", "-h", m + "/f"},
         "Filesystem      Size  Used Avail Use% Mounted on\n" + at + "1024k  100k  924k   9% " + m + "\n"},
        {{"df", "-T", "-L", "-i", m},
         "Filesystem     Type          1K-blocks         Used        Avail Use%    B-First    B-Count"
         "   Inodes    IUsed    IFree IUse% Mounted on\n" +
             at + "tmpfs              1024          100          924   9%          -          -" +
             "      100        2       98    2% " + m + "\n"},
        // Operands show their mount point; two on one file system give two lines.
        {{"df", "m/f", m}, header + at + "        1024          100          924   9% " + m + "\n" + at +
                               "        1024          100          924   9% " + m + "\n"},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// -P, -k, -t and -x: the POSIX header with the capacity rounded up, sizes in kibibytes, and
// file systems chosen by their type names.
TEST_F(DfTmpfs, PosixFormAndTypeFilters)
{
    const std::string at = "-tmpfs/0       ";
    const std::string line = at + "        1024          100          924   9% " + m + "\n";
    const std::vector<CmdCase> cases = {
        {{"df", "-P", m}, "Filesystem      1024-blocks         Used    Available Capacity Mounted on\n" + at +
                              "        1024          100          924      10% " + m + "\n", "", 0},
        {{"df", "-h", "-k", m}, header + line, "", 0},
        {{"df", "-t", "tmpfs", m}, header + line, "", 0},
        {{"df", "-ttmpfs", "-x", "ext4", m}, header + line, "", 0},
        {{"df", "-x", "tmpfs", m}, header, "df: no file systems processed\n", 1},
        {{"df", "-t", "ext4", "-t", "xfs", m}, header, "df: no file systems processed\n", 1},
        {{"df", "-t"}, header.substr(0, 0), "df: option requires an argument -- 't'\n", 1},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) { return qx_in(args); });
    // Without operands, -t keeps only that type: every line shown is a tmpfs.
    Result all = qx_in({"df", "-T", "-t", "tmpfs"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find(m + "\n"), std::string::npos);
    size_t lines = 0;
    for (size_t p = all.out.find('\n') + 1; p < all.out.size(); p = all.out.find('\n', p) + 1, ++lines)
        EXPECT_EQ(all.out.compare(p + 15, 5, "tmpfs"), 0) << all.out.substr(p, all.out.find('\n', p) - p);
    EXPECT_GE(lines, 1u);
}

TEST_F(DfTmpfs, FullAndEmpty)
{
    // Nothing free and nothing used: 100% and 0%.
    std::string e = path("e"), fill = path("full");
    ASSERT_TRUE(mount_tmpfs(e, "size=64k,nr_inodes=10"));
    ASSERT_TRUE(mount_tmpfs(fill, "size=64k,nr_inodes=10"));
    write_file(fill + "/f", std::string(65536, 'x'));
    Result r = qx_in({"df", "-i", e, fill});
    EXPECT_EQ(r.out, "Filesystem        1K-blocks         Used        Avail Use%   Inodes    IUsed    IFree IUse% Mounted on\n"
                     "-tmpfs/0                 64            0           64   0%       10        1        9   10% " + e + "\n"
                     "-tmpfs/0                 64           64            0 100%       10        2        8   20% " + fill + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(DfTmpfs, EachFileSystemOnceWithoutAll)
{
    // A bind mount of m is the same file system; a bind of a directory inside it too.
    std::string b = path("b"), c = path("c");
    mkdir(b.c_str(), 0755);
    mkdir(c.c_str(), 0755);
    mkdir((m + "/sub").c_str(), 0755);
    ASSERT_EQ(::mount(m.c_str(), b.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount((m + "/sub").c_str(), c.c_str(), nullptr, MS_BIND, nullptr), 0);
    const std::string line = "-tmpfs/0               1024          100          924   9% ";

    Result once = qx({"df"});
    EXPECT_EQ(lines_for(once.out, {m, b, c}), line + m + "\n");
    Result all = qx({"df", "-a"});
    EXPECT_EQ(lines_for(all.out, {m, b, c}), line + m + "\n" + line + b + "\n" + line + c + "\n");
    // An operand is shown under the mount that really holds it.
    Result r = qx({"df", b + "/f", c, m + "/sub"});
    EXPECT_EQ(r.out, header + line + b + "\n" + line + c + "\n" + line + m + "\n");
}

TEST_F(DfTmpfs, LoopDeviceLocation)
{
    LoopImage loop(path("img"), 8);
    if (loop.dev.empty())
        GTEST_SKIP() << loop.skip_reason();
    std::string x = path("x");
    mkdir(x.c_str(), 0755);
    ASSERT_EQ(::mount(loop.dev.c_str(), x.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
    Result r = qx({"df", "-L", "-T", x});
    std::string at = "+" + loop.name() + "/0";
    at.resize(15, ' ');
    ASSERT_EQ(r.status, 0) << r.err;
    std::string line = r.out.substr(r.out.find('\n') + 1);
    // ext4 shares its type code with ext2; 8 MiB are 16384 sectors from the device's start.
    EXPECT_EQ(line.substr(0, 26), at + "ext2       ") << line;
    EXPECT_NE(line.find("          0      16384 " + x + "\n"), std::string::npos) << line;
    // The whole table shows the same; without -L the device's extent is not even read.
    Result table = qx({"df", "-L"});
    EXPECT_NE(table.out.find("          0      16384 " + x + "\n"), std::string::npos) << table.out;
    const std::string size_file = "/sys/class/block/" + loop.name() + "/size";
    EXPECT_EQ(count_calls_naming({"df", "-L"}, path(""), size_file).calls, 1);
    EXPECT_EQ(count_calls_naming({"df"}, path(""), size_file).calls, 0);
    EXPECT_EQ(count_calls_naming({"df", "-P"}, path(""), size_file).calls, 0);
}

TEST_F(DfTmpfs, ControlBytesInAMountPointShowAsQuestionMarks)
{
    // A newline inside a name would make one file system read as two lines: control bytes
    // show as '?' wherever the output goes; on a terminal every other unprintable byte too.
    std::string odd = path("a\tb\033c\nd\x7f\xe9");
    ASSERT_TRUE(mount_tmpfs(odd, "size=64k"));
    Proc p;
    p.args = {"df", odd};
    p.tty = true;
    Result r = run(p);
    EXPECT_NE(r.out.find(" " + path("a?b?c?d??") + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"df", odd}, {"df", "-a"}}) {
        r = qx(args);
        EXPECT_NE(r.out.find(" " + path("a?b?c?d?\xe9") + "\n"), std::string::npos) << args.back() << r.out;
        EXPECT_EQ(r.out.find(odd), std::string::npos) << args.back();
    }
    r = qx({"df", odd});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}
