// hostname, nslookup, uname, arch, tty and sync: output shapes, messages and statuses.
#include "bytetools.hpp"
#include "cases.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs small commands that report on the host and compares their output, error text and exit
// status with exact expectations, mostly as tables passed to check_cases. Values that differ
// between machines are read at run time with uname(2) and gethostname(2), so the tables hold on
// any host. Usage texts are matched whole against --help, and those of uname and tty are also
// reduced to their letters and compared with the letters the command accepts. Tests that set a
// host name or replace the resolver's files first ask can_unshare and then work through private
// namespaces, which leaves the machine's own settings alone.
const std::string uname_usage = "Usage: uname [OPTION]...\n"
                                "Print certain system information.\n"
                                "With no OPTION, same as -s\n"
                                "\n"
                                "    -a    print all information\n"
                                "    -s    print the kernel name\n"
                                "    -n    print the node name\n"
                                "    -r    print the kernel release\n"
                                "    -v    print the kernel version\n"
                                "    -m    print the machine hardware name\n";
const std::string tty_usage = "Usage: tty [OPTION]...\n"
                              "Print the file name of the terminal connected to standard input\n"
                              "\n"
                              "    -s    --silent, --quiet     print nothing, only return an exit status\n";
const std::string sync_usage = "Usage: sync [OPTION]...\n"
                               "Force changed blocks to disk.\n";
const std::string hostname_usage = "Usage: hostname [NAME]\n"
                                   "Show or set the system's host name.\n";
const std::string nslookup_usage = "Usage: nslookup SERVER\n"
                                   "Query Internet name servers.\n";

void check_cases(const std::vector<CmdCase> &cases)
{
    qxt::check_cases(cases, [](const std::vector<std::string> &args) { return qx(args); });
}

// Runs `script` in new mount and host-name namespaces (root only); "$QX" is qorvex.
Result in_namespaces(const std::string &script)
{
    // The script is put between single quotes, so it must contain none itself. In return "$QX" and
    // loop variables stay untouched until the inner shell expands them, inside the namespaces.
    return sh("unshare -mu sh -c '" + script + "'");
}

// Why the namespaces cannot be had here, or "".
std::string no_namespaces()
{
    if (!is_root())
        return "needs root for namespaces of its own";
    if (std::string tool = missing_tool({"unshare", "mount"}); !tool.empty())
        return "missing tool: " + tool;
    Result r = sh("unshare -mu true");
    return r.status == 0 ? "" : "unshare fails here: " + r.err;
}

// Writes `hosts` and a name-service table naming only files into `dir`; the returned
// commands put them in place inside the namespaces, so no name goes to the network.
std::string resolver_with_only(const std::string &dir, const std::string &hosts)
{
    write_file(dir + "/hosts", hosts);
    write_file(dir + "/nsswitch.conf", "hosts: files\n");
    // The trailing "&& " lets a caller append its commands directly; the first of them runs only
    // if both mounts worked. `dir` goes in unquoted because in_namespaces already uses up the
    // single quotes, so it must hold no blanks or shell characters.
    return "mount --bind " + dir + "/hosts /etc/hosts && mount --bind " + dir + "/nsswitch.conf /etc/nsswitch.conf && ";
}

} // namespace

TEST(UnameTest, FieldsInFixedOrder)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    std::string s = u.sysname, n = u.nodename, r = u.release, v = u.version, m = u.machine;
    std::string all = s + " " + n + " " + r + " " + v + " " + m + "\n";
    check_cases({
        {{"uname"}, s + "\n", "", 0},
        {{"uname", "-s"}, s + "\n", "", 0},
        {{"uname", "-n"}, n + "\n", "", 0},
        {{"uname", "-r"}, r + "\n", "", 0},
        {{"uname", "-v"}, v + "\n", "", 0},
        {{"uname", "-m"}, m + "\n", "", 0},
        {{"uname", "-a"}, all, "", 0},
        {{"uname", "-m", "-s"}, s + " " + m + "\n", "", 0}, // the order is fixed
        {{"uname", "-mn"}, n + " " + m + "\n", "", 0},
        {{"uname", "-a", "-s"}, all, "", 0},
        {{"uname", "--help"}, uname_usage, "", 0},
        {{"uname", "-x"}, "", "uname: unknown switch: -x\n", 100},
        {{"uname", "-s", "extra"}, "", "uname: excess argument: \"extra\"\n", 1},
        {{"uname", "a", "b"}, "", "uname: excess argument: \"a\"\n", 1},
        {{"uname", "x", "-a"}, "", "uname: excess argument: \"x\"\n", 1}, // options stop at the first operand
        {{"arch"}, m + "\n", "", 0},
        {{"arch", "-x", "--help", "y"}, m + "\n", "", 0},
    });
    std::set<char> accepted =
        accepted_letters([](char l) { return qx({"uname", std::string("-") + l}).status == 100; });
    std::set<char> documented = usage_letters(uname_usage);
    documented.insert({'o', 'p', 'i'}); // the extension letters
    EXPECT_EQ(letters_text(documented), letters_text(accepted));
}

// -o names the operating system as GNU uname does; -p and -i print "unknown", as GNU uname
// 9.1 does on Linux, in the order s n r v m p i o; -a keeps its five fields (GNU's -a leaves
// out what is unknown).
TEST(UnameTest, OperatingSystemProcessorAndPlatform)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    std::string s = u.sysname, m = u.machine;
    std::string all = s + " " + u.nodename + " " + u.release + " " + u.version + " " + m;
    // GNU uname 9.1 on this machine: -o "GNU/Linux", -so "Linux GNU/Linux", -ao the -a line
    // with "GNU/Linux" after the machine.
    check_cases({
        {{"uname", "-o"}, "GNU/Linux\n", "", 0},
        {{"uname", "-o", "-s"}, s + " GNU/Linux\n", "", 0},
        {{"uname", "-om"}, m + " GNU/Linux\n", "", 0},
        {{"uname", "-ao"}, all + " GNU/Linux\n", "", 0},
        {{"uname", "-a"}, all + "\n", "", 0},
        {{"uname", "-o", "x"}, "", "uname: excess argument: \"x\"\n", 1},
        {{"uname", "-p"}, "unknown\n", "", 0},
        {{"uname", "-i"}, "unknown\n", "", 0},
        {{"uname", "-ip"}, "unknown unknown\n", "", 0},
        {{"uname", "-i", "-s"}, s + " unknown\n", "", 0},
        {{"uname", "-o", "-p", "-m"}, m + " unknown GNU/Linux\n", "", 0},
        {{"uname", "-snrvmpio"}, all + " unknown unknown GNU/Linux\n", "", 0},
    });
}


TEST(TtyTest, TerminalOrNot)
{
    Proc p;
    p.args = {"tty"};
    p.tty = true;
    Result r = run(p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("/dev/pts/", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.err, "");

    for (const char *silent : {"-s", "--silent", "--quiet"}) {
        p.args = {"tty", silent};
        r = run(p);
        EXPECT_EQ(r.status, 0) << silent;
        EXPECT_EQ(r.out + r.err, "") << silent;
    }

    check_cases({
        {{"tty"}, "not a tty\n", "", 1},
        {{"tty", "-s"}, "", "", 1},
        {{"tty", "--quiet"}, "", "", 1},
        {{"tty", "--help"}, tty_usage, "", 0},
        {{"tty", "-x"}, "", "tty: unknown switch: -x\n", 100},
        {{"tty", "--silence"}, "", "tty: unknown switch: --\n", 100},
    });
    Proc closed;
    closed.args = {"tty", "-s"};
    closed.close_stdin = true;
    EXPECT_EQ(run(closed).status, 1);
    std::set<char> accepted = accepted_letters([](char l) { return qx({"tty", std::string("-") + l}).status == 100; });
    EXPECT_EQ(letters_text(usage_letters(tty_usage)), letters_text(accepted));
}

TEST(SyncTest, OperandsAndOptions)
{
    check_cases({
        {{"sync"}, "", "", 0},
        {{"sync", "--help"}, sync_usage, "", 0},
        {{"sync", "-x"}, "", "sync: unknown switch: -x\n", 100},
    });
}

// FILE operands, -d and -f, as GNU sync 9.1 (messages and statuses are its own on the same
// names): each file is opened without blocking and synced, the others go on after a failure.
class SyncFiles : public TempDirTest {};

TEST_F(SyncFiles, FilesDataAndFileSystems)
{
    write_file(path("a"), "x");
    mkdir(path("d").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("ff").c_str(), 0644), 0);
    std::vector<CmdCase> cases = {
        {{"a"}, "", "", 0},
        {{"d", "a"}, "", "", 0},
        {{"a", "nonexistent", "d"}, "", "sync: error opening 'nonexistent': No such file or directory\n", 1},
        {{"ff", "a"}, "", "sync: error syncing 'ff': Invalid argument\n", 1},
        {{"-d", "a"}, "", "", 0},
        {{"-f", "a", "/"}, "", "", 0},
        {{"-f"}, "", "", 0},
        {{"-d"}, "", "sync: --data needs at least one argument\n", 1},
        {{"-d", "-f", "a"}, "", "sync: cannot specify both --data and --file-system\n", 1},
        {{"-fd", "a"}, "", "sync: cannot specify both --data and --file-system\n", 1},
    };
    qxt::check_cases(cases, [&](const std::vector<std::string> &a) { return qx_in(a); }, {"sync"});
    if (is_root()) {
        // A file its user may only write is opened for writing.
        write_file(path("w"), "x", 0200);
        ASSERT_EQ(chown(path("w").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        Proc p;
        p.args = {"sync", path("w")};
        p.as_uid = 65534;
        Result r = run(p);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Which call each form makes, seen by strace where it is installed.
TEST_F(SyncFiles, EachFormMakesItsCall)
{
    if (sh("strace -V >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "needs strace";
    write_file(path("a"), "x");
    struct {
        std::string option, call;
    } cases[] = {{"", "fsync"}, {"-d", "fdatasync"}, {"-f", "syncfs"}};
    for (const auto &c : cases) {
        // LeakSanitizer cannot work under ptrace; the leak check is of no interest here.
        Result r = sh("ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=sync,fsync,fdatasync,syncfs -o trace "
                      "\"$QX\" sync " + c.option + " a && sed 's/(.*//' trace",
                      "", dir);
        EXPECT_EQ(r.out, c.call + "\n") << c.option;
    }
    Result r = sh("ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=sync,fsync,fdatasync,syncfs -o trace \"$QX\" sync && "
                  "sed 's/(.*//' trace",
                  "", dir);
    EXPECT_EQ(r.out, "sync\n");
}

TEST(HostnameTest, ShowAndMessages)
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the last zero of the array stays in place and
    // the name is terminated even if the call cuts it short.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // The statuses differ from those of uname: 1 for an unknown switch and 2 for an extra operand.
    // With three operands the message still names the second, the first one too many.
    check_cases({
        {{"hostname"}, std::string(name) + "\n", "", 0},
        {{"hostname", "--help"}, hostname_usage, "", 0},
        {{"hostname", "-x"}, "", "hostname: unknown switch: -x\n", 1},
        {{"hostname", "a", "b"}, "", "hostname: extra operand \"b\"\n", 2},
        {{"hostname", "a", "b", "c"}, "", "hostname: extra operand \"b\"\n", 2},
    });
    Proc p;
    p.args = {"hostname", "other"};
    p.as_uid = 65534;
    // Only root can start the command as another user. That user lacks the right to set the name,
    // so this run cannot rename the machine.
    if (is_root()) {
        Result r = run(p);
        EXPECT_EQ(r.status, 1); // not permitted, and no message
        EXPECT_EQ(r.out + r.err, "");
    }
}

TEST(HostnameTest, ShortAndFullLetters)
{
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string n = name;
    check_cases({
        {{"hostname", "-s"}, n.substr(0, n.find('.')) + "\n", "", 0},
        {{"hostname", "-s", "x"}, "", "hostname: extra operand \"x\"\n", 2}, // no name is set
        {{"hostname", "x", "-f"}, "", "hostname: extra operand \"x\"\n", 2},
        {{"hostname", "-s", "-x"}, "", "hostname: unknown switch: -x\n", 1},
    });
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"hostname", std::string("-") + l}).err.find("unknown switch") != std::string::npos;
    });
    EXPECT_EQ(letters_text(accepted), "Idfis"); // the usage text names none; all are extensions
}

// The canonical name comes from the resolver; here it sees only this hosts file. Expected
// lines are GNU hostname 3.23's on the same names and files.
class HostnameFiles : public TempDirTest {};

TEST_F(HostnameFiles, CanonicalAndShortNames)
{
    if (std::string why = no_namespaces(); !why.empty())
        GTEST_SKIP() << why;
    std::string script = resolver_with_only(dir, "10.1.2.3 full.example.org shorty\n10.1.2.4 other\n") +
                         "for n in shorty full.example.org other nowhere.dom; do "
                         "\"$QX\" hostname $n; \"$QX\" hostname -f; echo $?; \"$QX\" hostname -s; done 2>&1; "
                         "\"$QX\" hostname shorty; \"$QX\" hostname -f -s; \"$QX\" hostname -s -f; "
                         "\"$QX\" hostname -fs; \"$QX\" hostname -sf";
    Result r = in_namespaces(script);
    EXPECT_EQ(r.out, "full.example.org\n0\nshorty\n"
                     "full.example.org\n0\nfull\n"
                     "other\n0\nother\n"
                     "hostname: Name or service not known\n1\nnowhere\n"
                     "shorty\nfull.example.org\nshorty\nfull.example.org\n");
    EXPECT_EQ(r.err, "");
}

// -i, -d and -I with a hosts file and network interfaces of their own (new mount, host-name
// and network namespaces; a pair of virtual links). The expected bytes are GNU hostname
// 3.23's on the same script: -I skips interfaces that are down, the loopback interface
// (whatever its addresses) and IPv6 link-local addresses, IPv4 first, each with a blank
// after it; -i gives the resolver's addresses in its order; -d what follows the first dot
// of the canonical name, and nothing at all when there is none; the last letter counts.
TEST_F(HostnameFiles, AddressesAndDomain)
{
    if (!is_root() || sh("unshare -mun sh -c 'ip link add v0 type veth peer name v1'").status != 0)
        GTEST_SKIP() << "needs root, unshare and virtual links";
    std::string script =
        resolver_with_only(dir, "10.1.2.3 full.example.org shorty\n10.1.2.4 other\n10.1.2.5 multi\n"
                                "10.1.2.6 multi\nfe80::1 multi\n") +
        "ip link set lo up; ip link add v0 type veth peer name v1; ip addr add 10.9.8.7/24 dev v0; "
        "ip -6 addr add fd12::5/64 dev v0 nodad; ip addr add 10.9.8.1/24 dev lo; \"$QX\" hostname -I; "
        "ip link set v0 up; ip link set v1 up; ip addr add 172.16.0.1/16 dev v1; "
        "ip -6 addr add fe80::7/64 dev v1 nodad; ip addr add 169.254.1.1/16 dev v1; \"$QX\" hostname -I; "
        "for n in shorty other multi nowhere.dom; do \"$QX\" hostname $n; \"$QX\" hostname -i; echo $?; "
        "\"$QX\" hostname -d; echo $?; done 2>&1; \"$QX\" hostname shorty; \"$QX\" hostname -d -s; "
        "\"$QX\" hostname -s -d; \"$QX\" hostname -i -d; \"$QX\" hostname -I -i; \"$QX\" hostname -i x; echo $?";
    Result r = sh("unshare -mun sh -c '" + script + "'");
    EXPECT_EQ(r.out, "\n"
                     "172.16.0.1 169.254.1.1 10.9.8.7 fd12::5 \n"
                     "10.1.2.3\n0\nexample.org\n0\n"
                     "10.1.2.4\n0\n0\n"
                     "fe80::1 10.1.2.5 10.1.2.6\n0\n0\n"
                     "hostname: Name or service not known\n1\nhostname: Name or service not known\n1\n"
                     "shorty\nexample.org\nexample.org\n10.1.2.3\n"
                     "2\n"); // GNU prints its usage text for the operand (255); here it is an extra operand
    EXPECT_EQ(r.err, "hostname: extra operand \"x\"\n");
}

TEST(HostnameTest, SetsTheName)
{
    if (std::string why = no_namespaces(); !why.empty())
        GTEST_SKIP() << why;
    Result r = in_namespaces("\"$QX\" hostname qx-set-name; echo $?; \"$QX\" hostname; \"$QX\" hostname x y; echo $?; "
                             "\"$QX\" hostname");
    EXPECT_EQ(r.out, "0\nqx-set-name\n2\nqx-set-name\n");
    EXPECT_EQ(r.err, "hostname: extra operand \"y\"\n");
    Result far = in_namespaces("\"$QX\" hostname " + std::string(65, 'h') + "; echo $?");
    EXPECT_EQ(far.out, "1\n"); // too long for the system: refused without a message
    EXPECT_EQ(far.err, "");
}

TEST(NslookupTest, LocalNames)
{
    check_cases({
        {{"nslookup", "127.0.0.1"}, "Name: 127.0.0.1\nThe host has 1 address.\n\t127.0.0.1\nThe host has 0 aliases.\n", "", 0},
        {{"nslookup", ""}, "", "nslookup: no such host: ''\n", 1},
        {{"nslookup"}, nslookup_usage, "", 1},
        {{"nslookup", "--help"}, nslookup_usage, "", 0},
        {{"nslookup", "-q"}, "Unknown switch: -q\n", "", 100},
        {{"nslookup", "a", "b"}, "", "nslookup: extra operand 'b'\n", 1},
    });
    // What the machine's hosts file says of localhost varies; its shape does not.
    Result r = qx({"nslookup", "localhost"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Name: localhost\nThe host has ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" address"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\t127.0.0.1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nThe host has "), r.out.rfind("\nThe host has ")) << r.out; // two count lines
    EXPECT_EQ(r.err, "");
}

class NslookupFiles : public TempDirTest {};

TEST_F(NslookupFiles, AddressesAndAliases)
{
    if (std::string why = no_namespaces(); !why.empty())
        GTEST_SKIP() << why;
    std::string mounts = resolver_with_only(dir, "10.1.2.3 multi one-alias\n10.1.2.4 multi\n10.7.7.7 twoal a1 a2\n");
    Result r = in_namespaces(mounts + "\"$QX\" nslookup multi; \"$QX\" nslookup a2; \"$QX\" nslookup nowhere; "
                                      "echo $?");
    EXPECT_EQ(r.out, "Name: multi\nThe host has 2 addresses.\n\t10.1.2.3\n\t10.1.2.4\nThe host has 1 alias.\n"
                     "\tone-alias\n"
                     "Name: twoal\nThe host has 1 address.\n\t10.7.7.7\nThe host has 2 aliases.\n\ta1\n\ta2\n"
                     "1\n");
    EXPECT_EQ(r.err, "nslookup: no such host: 'nowhere'\n");

    // On a terminal, unprintable bytes of the names the resolver gave back show as '?'.
    write_file(path("hosts"), "10.5.5.5 ctl\x01name al\x1b[2Jias\n");
    Proc p;
    p.exe = "/bin/sh";
    p.argv0 = "sh";
    p.args = {"-c", "unshare -mu sh -c '" + mounts + "\"$QX\" nslookup al\x1b[2Jias'"};
    p.env = {{"QX", std::string(qorvex_path())}};
    p.tty = true;
    Result t = run(p);
    EXPECT_EQ(t.out, "Name: ctl?name\nThe host has 1 address.\n\t10.5.5.5\nThe host has 1 alias.\n\tal?[2Jias\n");
    EXPECT_EQ(t.status, 0);
}
