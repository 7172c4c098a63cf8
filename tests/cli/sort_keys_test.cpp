// sort's letters taken from GNU sort: -n, -k, -t, -u, -s, -z. Every expected output here is GNU
// sort's (LC_ALL=C) on the same input; sort_keys.cases holds random ones made by sort_keys.py.
#include "qx_test.hpp"
#include "sort_runs.hpp"

#include <dirent.h>
#include <sys/stat.h>

using namespace qxt;

namespace {

struct Case {
    std::vector<std::string> args;
    std::string in, out, err;
    int status;
};

void check_all(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        Result r = qx(c.args, c.in);
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

} // namespace

// -n: leading blanks, a minus sign (a plus sign is no number), a decimal point; lines of equal value by their bytes.
TEST(SortKeys, NumericAsGnu)
{
    check_all({
        {{"sort", "-n"}, "10\n9\n-1\n-0\n0\n+5\n.5\n1.50\n1.5\n  3\nabc\n\n-.5\n-10\n", "-10\n-1\n-.5\n\n+5\n-0\n0\nabc\n.5\n1.5\n1.50\n  3\n9\n10\n", "", 0},
        {{"sort", "-n", "-r"}, "2\n10\n-3\n1.5\n", "10\n2\n1.5\n-3\n", "", 0},
        {{"sort", "-n", "-u"}, "1\n01\n1.0\n2\n-0\n0\n", "-0\n1\n2\n", "", 0},
        {{"sort", "-n"}, "0.10\n0.9\n00.09\n1e3\n999\n", "00.09\n0.10\n0.9\n1e3\n999\n", "", 0},
        {{"sort", "-n", "-s"}, "x1\na\n0\n-0\n", "x1\na\n0\n-0\n", "", 0},
        {{"sort", "-c", "-n"}, "2\n10\n1\n", "", "sort: -:3: disorder: 1\n", 1},
    });
}

// -k POS1[,POS2] with b f n r; a key without letters takes -b, -f, -n and -r.
TEST(SortKeys, KeysAsGnu)
{
    check_all({
        {{"sort", "-k2"}, "a b c\nb a d\nc a c\n", "c a c\nb a d\na b c\n", "", 0},
        {{"sort", "-k2,2"}, "x b 1\ny a 2\nz a 1\n", "y a 2\nz a 1\nx b 1\n", "", 0},
        {{"sort", "-k2.2,2.3"}, "a xbc\nb yab\nc zac\n", "a xbc\nb yab\nc zac\n", "", 0},
        {{"sort", "-k1,1", "-k2,2n"}, "b 10\na 9\nb 9\na 10\n", "a 9\na 10\nb 9\nb 10\n", "", 0},
        {{"sort", "-k2b,2"}, "a   c\nb  b\nc a\n", "c a\nb  b\na   c\n", "", 0},
        {{"sort", "-k2,2"}, "a   c\nb  b\nc a\n", "a   c\nb  b\nc a\n", "", 0},
        {{"sort", "-k2,2f"}, "a B\nb a\nc C\nd b\n", "b a\na B\nd b\nc C\n", "", 0},
        {{"sort", "-k2,2nr"}, "a 1\nb 10\nc 2\nd\n", "b 10\nc 2\na 1\nd\n", "", 0},
        {{"sort", "-k3,3"}, "a b\nc\nd e f\n", "a b\nc\nd e f\n", "", 0},
        {{"sort", "-k1.3"}, "ab\nabc\nazz\n", "ab\nabc\nazz\n", "", 0},
        {{"sort", "-r", "-k1,1"}, "a\nc\nb\n", "c\nb\na\n", "", 0},
        {{"sort", "-r", "-k1,1n"}, "2\n10\n1\n", "1\n2\n10\n", "", 0},
        {{"sort", "-b", "-k2"}, "x  b\ny a\nz   c\n", "y a\nx  b\nz   c\n", "", 0},
        {{"sort", "-k", "2,2", "-k", "1r"}, "b 1\na 1\nc 0\n", "c 0\nb 1\na 1\n", "", 0},
    });
}

// -t SEP: every SEP ends a field, "\\0" is the NUL byte.
TEST(SortKeys, TabAsGnu)
{
    check_all({
        {{"sort", "-t,", "-k2,2"}, "x,b,1\ny,a,2\nz,,3\n", "z,,3\ny,a,2\nx,b,1\n", "", 0},
        {{"sort", "-t", ":", "-k3n"}, "a:b:10\nc:d:9\ne:f\n", "e:f\nc:d:9\na:b:10\n", "", 0},
        {{"sort", "-t", ",", "-k2"}, "a,b c,d\nb,b,c\n", "a,b c,d\nb,b,c\n", "", 0},
        {{"sort", "-t", "\\0", "-k2,2"}, std::string("a\x00""b\nb\x00""a\n", 8), std::string("b\x00""a\na\x00""b\n", 8), "", 0},
        {{"sort", "-t", " ", "-k2,2"}, "a  b\nb a\n", "a  b\nb a\n", "", 0},
    });
}

// -u: the first of each run of equal lines; with -c equal neighbours are disorder.
TEST(SortKeys, UniqueAsGnu)
{
    check_all({
        {{"sort", "-u"}, "b\na\nb\nc\na\n", "a\nb\nc\n", "", 0},
        {{"sort", "-u", "-f"}, "a\nA\nb\nB\n", "a\nb\n", "", 0},
        {{"sort", "-u", "-k1,1"}, "a 2\nb 1\na 1\nb 3\n", "a 2\nb 1\n", "", 0},
        {{"sort", "-u", "-r"}, "a\nb\na\n", "b\na\n", "", 0},
        {{"sort", "-c", "-u"}, "a\na\n", "", "sort: -:2: disorder: a\n", 1},
        {{"sort", "-c", "-u"}, "a\nb\n", "", "", 0},
    });
}

// -s: lines with equal keys keep their input order instead of going by their bytes.
TEST(SortKeys, StableAsGnu)
{
    check_all({
        {{"sort", "-k1,1"}, "b 2\na 1\nb 1\na 2\n", "a 1\na 2\nb 1\nb 2\n", "", 0},
        {{"sort", "-s", "-k1,1"}, "b 2\na 1\nb 1\na 2\n", "a 1\na 2\nb 2\nb 1\n", "", 0},
        {{"sort", "-s", "-r", "-k1,1"}, "b 2\na 1\nb 1\na 2\n", "b 2\nb 1\na 1\na 2\n", "", 0},
        {{"sort", "-s", "-f"}, "b\nA\na\nB\n", "A\na\nb\nB\n", "", 0},
        {{"sort", "-s"}, "b\na\n", "a\nb\n", "", 0},
    });
}

// -z: lines end in NUL, newlines are ordinary bytes (and blanks between fields).
TEST(SortKeys, ZeroEndedAsGnu)
{
    check_all({
        {{"sort", "-z"}, std::string("b\x00""a\x00""c", 5), std::string("a\x00""b\x00""c\x00", 6), "", 0},
        {{"sort", "-z"}, std::string("b\nx\x00""a\ny\x00", 8), std::string("a\ny\x00""b\nx\x00", 8), "", 0},
        {{"sort", "-z", "-n"}, std::string("10\x00""9\x00-1\x00", 8), std::string("-1\x00""9\x00""10\x00", 8), "", 0},
        {{"sort", "-z", "-k2"}, std::string("x\na b\x00x\nc a\x00", 12), std::string("x\na b\x00x\nc a\x00", 12), "", 0},
        {{"sort", "-z", "-u"}, std::string("a\x00""a\x00""b\n\x00", 7), std::string("a\x00""b\n\x00", 5), "", 0},
    });
}

// Values that say nothing sensible: GNU's messages, status 2.
TEST(SortKeys, BadKeysAndTabsAsGnu)
{
    check_all({
        {{"sort", "-k0"}, "", "", "sort: field number is zero: invalid key '0'\n", 2},
        {{"sort", "-k1.0"}, "", "", "sort: character offset is zero: invalid key '1.0'\n", 2},
        {{"sort", "-k", "1,0"}, "", "", "sort: field number is zero: invalid key '1,0'\n", 2},
        {{"sort", "-k2x"}, "", "", "sort: stray character in field spec: invalid key '2x'\n", 2},
        {{"sort", "-k", "a"}, "", "", "sort: invalid number at field start: invalid count at start of 'a'\n", 2},
        {{"sort", "-k1."}, "", "", "sort: invalid number after '.': invalid count at start of ''\n", 2},
        {{"sort", "-k", "1,"}, "", "", "sort: invalid number after ',': invalid count at start of ''\n", 2},
        {{"sort", "-t", ""}, "", "", "sort: empty tab\n", 2},
        {{"sort", "-t", "ab"}, "", "", "sort: multi-character tab 'ab'\n", 2},
        {{"sort", "-t,", "-t:"}, "", "", "sort: incompatible tabs\n", 2},
    });
}

// A missing value is answered as for -o and -S: the usage text, status 1.
TEST(SortKeys, MissingValueShowsTheUsage)
{
    const std::string usage = qx({"sort", "--help"}).out;
    for (const char *letter : {"-k", "-t"}) {
        Result r = qx({"sort", letter}, "b\na\n");
        EXPECT_EQ(r.out, usage) << letter;
        EXPECT_EQ(r.err, "") << letter;
        EXPECT_EQ(r.status, 1) << letter;
    }
}

namespace {

using SortKeysFiles = SortRunsTest;

struct Stored {
    std::vector<std::string> args;
    std::string in, out;
};

// Reads sort_keys.cases (format in sort_keys.py).
std::vector<Stored> stored_cases()
{
    std::string f = read_file(source_dir() + "/tests/fixtures/sort_keys.cases");
    std::vector<Stored> cases;
    size_t at = 0;
    auto line = [&]() {
        size_t nl = f.find('\n', at);
        std::string l = f.substr(at, nl - at);
        at = nl + 1;
        return l;
    };
    auto bytes = [&](const char *tag) {
        std::string head = line();
        EXPECT_EQ(head.rfind(tag, 0), 0u) << head;
        size_t n = std::stoul(head.substr(strlen(tag)));
        std::string b = f.substr(at, n);
        at += n;
        return b;
    };
    while (at < f.size()) {
        std::string head = line();
        if (head.empty() || head[0] == '#')
            continue;
        Stored c;
        for (int n = std::stoi(head.substr(5)); n > 0; --n)
            c.args.push_back(line());
        c.in = bytes("in ");
        c.out = bytes("out ");
        cases.push_back(c);
    }
    return cases;
}

} // namespace

// Random inputs against GNU sort's stored outputs; with -S 100 every case spills (the long
// ones hundreds of runs, merged in passes) and must come out the same.
TEST_F(SortKeysFiles, RandomInputsAsGnu)
{
    std::vector<Stored> cases = stored_cases();
    ASSERT_GT(cases.size(), 150u);
    for (const Stored &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        for (bool spill : {false, true}) {
            std::vector<std::string> args = c.args;
            if (spill)
                args.insert(args.end(), {"-S", "100"});
            Result r = sort_in(args, c.in);
            EXPECT_EQ(r.out, c.out) << what << (spill ? "-S 100" : "");
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, 0) << what;
        }
    }
    EXPECT_EQ(runs_left(), 0u);
}

// -m with keys: ties go to the earlier operand; -u keeps the first of them.
TEST_F(SortKeysFiles, MergeByKeys)
{
    write_file(path("a"), "x 1\ny 3\nz 5\n");
    write_file(path("b"), "q 1\nr 2\ns 5\n");
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-m", "-k2,2n", "a", "b"}, "q 1\nx 1\nr 2\ny 3\ns 5\nz 5\n"},
        {{"-m", "-u", "-k2,2n", "a", "b"}, "x 1\nr 2\ny 3\nz 5\n"},
        {{"-m", "-s", "-k2,2n", "b", "a"}, "q 1\nx 1\nr 2\ny 3\ns 5\nz 5\n"},
    };
    for (const auto &c : cases) {
        Result r = sort_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// -o with keys still sorts a file into itself.
TEST_F(SortKeysFiles, OutputOverItsInput)
{
    write_file(path("f"), "b,2\na,10\nc,1\n");
    Result r = sort_in({"-t", ",", "-k2,2n", "-o", "f", "f"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("f")), "c,1\nb,2\na,10\n");
}
