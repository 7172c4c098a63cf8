// sort's letters taken from GNU sort: -n, -k, -t, -u, -s, -z. Every expected output here is GNU
// sort's (LC_ALL=C) on the same input; sort_keys.cases holds random ones made by sort_keys.py.
#include "cases.hpp"
#include "qx_test.hpp"
#include "sort_runs.hpp"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

using namespace qxt;

namespace {

void check_all(const std::vector<CmdInCase> &cases)
{
    check_cases(cases);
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

// -h: the suffix first (none, then K or k, M, G, T, P, E, Z, Y; a number of zeros has none),
// then the number as -n reads it.
TEST(SortKeys, HumanNumericAsGnu)
{
    check_all({
        {{"sort", "-h"}, "1Y\n2\n-1K\n1.5K\n1K\n1k\n 3M\n0K\n1,5K\n4 K\n1X\n", "-1K\n0K\n1,5K\n1X\n2\n4 K\n1K\n1k\n1.5K\n 3M\n1Y\n", "", 0},
        {{"sort", "-k1,1h"}, "1G x\n2M y\n1G a\n", "2M y\n1G a\n1G x\n", "", 0},
        {{"sort", "-hr"}, "10K\n9M\n", "9M\n10K\n", "", 0},
        {{"sort", "--human-numeric-sort"}, "2K\n3\n", "3\n2K\n", "", 0},
    });
}

// -g: what is no number first, then NaN, then numbers by value (exponents, hex, inf).
TEST(SortKeys, GeneralNumericAsGnu)
{
    check_all({
        {{"sort", "-g"}, "1e3\n-inf\nabc\n0x10\n5\nnan\n.5\n-0\n0\n1e4000\ninf\n", "abc\nnan\n-inf\n-0\n0\n.5\n5\n0x10\n1e3\n1e4000\ninf\n", "", 0},
        {{"sort", "-k2,2g"}, "x 2e1\ny 1e2\nz abc\n", "z abc\nx 2e1\ny 1e2\n", "", 0},
        {{"sort", "--general-numeric-sort", "-r"}, "1\n1e1\n", "1e1\n1\n", "", 0},
    });
}

// -M: month names in any case after blanks, unknown names first; only the key's bytes count.
TEST(SortKeys, MonthAsGnu)
{
    check_all({
        {{"sort", "-M"}, "feb\n JAN\nxyz\ndec\nMay\nJanuary\nja\n", "ja\nxyz\n JAN\nJanuary\nfeb\nMay\ndec\n", "", 0},
        {{"sort", "-k2M"}, "b FEB\na feb\nc jan\n", "c jan\na feb\nb FEB\n", "", 0},
        {{"sort", "-k2,2Mr"}, "a MAR\nb APR\n", "b APR\na MAR\n", "", 0},
        {{"sort", "-k1.1,1.2M"}, "JAN\nFEB\n", "FEB\nJAN\n", "", 0},
        {{"sort", "--month-sort"}, "feb\njan\n", "jan\nfeb\n", "", 0},
    });
}

// -V: digit runs by value, '~' before everything, file suffixes compared last, "." and ".."
// and names starting with '.' first.
TEST(SortKeys, VersionAsGnu)
{
    check_all({
        {{"sort", "-V"}, "1.10\n1.2\n1.2~rc1\n1.2a\n1.2.0\n.\n..\n.a\n\nfoo10.txt\nfoo2.txt\nfoo.txt\na.tar.gz\na-1.0\n",
         "\n.\n..\n.a\n1.2~rc1\n1.2\n1.2a\n1.2.0\n1.10\na.tar.gz\na-1.0\nfoo.txt\nfoo2.txt\nfoo10.txt\n", "", 0},
        {{"sort", "-k2V"}, "x v1.10\nx v1.9\n", "x v1.9\nx v1.10\n", "", 0},
        {{"sort", "-fV"}, "B2\na10\nA2\n", "A2\na10\nB2\n", "", 0},
        {{"sort", "--version-sort", "-u"}, "a01\na1\nb\n", "a01\nb\n", "", 0},
    });
}

// More than one of n, g, h, M and V-or-R in one key (or among the options): GNU's message.
TEST(SortKeys, IncompatibleKindsAsGnu)
{
    check_all({
        {{"sort", "-n", "-g"}, "a\n", "", "sort: options '-gn' are incompatible\n", 2},
        {{"sort", "-h", "-M"}, "a\n", "", "sort: options '-hM' are incompatible\n", 2},
        {{"sort", "-R", "-n"}, "a\n", "", "sort: options '-nR' are incompatible\n", 2},
        {{"sort", "-V", "-M"}, "a\n", "", "sort: options '-MV' are incompatible\n", 2},
        {{"sort", "-f", "-n", "-M"}, "a\n", "", "sort: options '-fMn' are incompatible\n", 2},
        {{"sort", "-k1,1bfrng"}, "a\n", "", "sort: options '-fgn' are incompatible\n", 2},
        {{"sort", "-g", "-n", "-k1,1Mn"}, "a\n", "", "sort: options '-Mn' are incompatible\n", 2},
        {{"sort", "-k1,1", "-g", "-n"}, "a\n", "", "sort: options '-gn' are incompatible\n", 2},
        {{"sort", "-k1,1n", "-g"}, "b\na\n", "a\nb\n", "", 0},
        {{"sort", "-R", "-V"}, "a\n", "a\n", "", 0},
        {{"sort", "-g", "-n", "-c", "-C"}, "a\n", "", "sort: options '-cC' are incompatible\n", 2},
    });
}

// --parallel=N is taken (one thread sorts whatever N is); a bad N as GNU reports it.
TEST(SortKeys, ParallelAsGnu)
{
    check_all({
        {{"sort", "--parallel=3"}, "b\na\n", "a\nb\n", "", 0},
        {{"sort", "--parallel", "+5"}, "b\na\n", "a\nb\n", "", 0},
        {{"sort", "--parallel=99999999999999999999999"}, "b\na\n", "a\nb\n", "", 0},
        {{"sort", "--parallel=0"}, "a\n", "", "sort: number in parallel must be nonzero\n", 2},
        {{"sort", "--parallel=x"}, "a\n", "", "sort: invalid --parallel argument 'x'\n", 2},
        {{"sort", "--parallel=-1"}, "a\n", "", "sort: invalid --parallel argument '-1'\n", 2},
        {{"sort", "--parallel=5k"}, "a\n", "", "sort: invalid suffix in --parallel argument '5k'\n", 2},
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


struct Stored {
    std::vector<std::string> args;
    std::string in, out;
};

// Reads a file of stored cases (format in sort_keys.py).
std::vector<Stored> stored_cases(const char *name)
{
    std::string f = read_file(source_dir() + "/tests/fixtures/" + name);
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

class SortKeysFiles : public SortRunsTest {
protected:
    // Each stored case as it is, and with -S 100, where every case spills (the long ones
    // hundreds of runs, merged in passes) and must come out the same.
    void check_stored(const std::vector<Stored> &cases)
    {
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
};

} // namespace

// Random inputs against GNU sort's stored outputs (sort_keys.py).
TEST_F(SortKeysFiles, RandomInputsAsGnu)
{
    std::vector<Stored> cases = stored_cases("sort_keys.cases");
    ASSERT_GT(cases.size(), 150u);
    check_stored(cases);
}

// -g, -h, -M and -V, as options and key letters, against GNU's stored outputs (sort_kinds.py).
TEST_F(SortKeysFiles, RandomKindsAsGnu)
{
    std::vector<Stored> cases = stored_cases("sort_kinds.cases");
    ASSERT_GT(cases.size(), 200u);
    check_stored(cases);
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

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> v;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        v.push_back(text.substr(at, nl - at));
    return v;
}

// The key of -k2,2: the second blank-separated field.
std::string second_field(const std::string &line)
{
    size_t sp = line.find(' ');
    return sp == std::string::npos ? "" : line.substr(sp + 1);
}

// Every line of `in` once, lines of one key next to each other (by the whole line within
// them); gives the keys in the order they came out.
std::vector<std::string> check_shuffled(const std::string &in, const std::string &out,
                                        std::string (*key)(const std::string &))
{
    std::vector<std::string> a = lines_of(in), b = lines_of(out);
    std::vector<std::string> sorted_in = a, sorted_out = b;
    std::sort(sorted_in.begin(), sorted_in.end());
    std::sort(sorted_out.begin(), sorted_out.end());
    EXPECT_EQ(sorted_in, sorted_out);
    std::vector<std::string> keys;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i > 0 && key(b[i]) == key(b[i - 1])) {
            EXPECT_LE(b[i - 1], b[i]) << "within a key, lines go by their bytes";
            continue;
        }
        for (const std::string &k : keys)
            EXPECT_NE(k, key(b[i])) << "the lines of one key are apart";
        keys.push_back(key(b[i]));
    }
    return keys;
}

} // namespace

// -R: lines of equal keys come out together, the keys in an order that differs from run to
// run; also through spilled runs merged in passes.
TEST_F(SortKeysFiles, RandomKeepsEqualKeysTogether)
{
    std::string in;
    for (int i = 0; i < 3000; ++i)
        in += "x" + std::to_string(i * 7 % 13) + " k" + std::to_string(i * 11 % 40) + "\n";
    auto whole = [](const std::string &l) { return l; };
    std::vector<std::vector<std::string>> orders;
    for (std::vector<std::string> args : {std::vector<std::string>{"-R"}, {"--random-sort"}, {"-R", "-S", "100"}}) {
        Result r = sort_in(args, in);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        orders.push_back(check_shuffled(in, r.out, +whole));
    }
    EXPECT_EQ(orders[0].size(), 520u); // distinct lines
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_NE(orders[1], orders[2]);
    for (std::vector<std::string> args : {std::vector<std::string>{"-k2,2R"}, {"-k2,2R", "-S", "100"}}) {
        Result r = sort_in(args, in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(check_shuffled(in, r.out, second_field).size(), 40u);
    }
    EXPECT_EQ(runs_left(), 0u);
    // -f folds before the hash: a and A are one key; -u keeps one line of each key.
    Result r = sort_in({"-fR"}, "a\nB\nA\nb\na\n");
    auto upper = [](const std::string &l) {
        std::string u = l;
        for (char &ch : u)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        return u;
    };
    EXPECT_EQ(check_shuffled("a\nB\nA\nb\na\n", r.out, +upper).size(), 2u);
    r = sort_in({"-R", "-u"}, "b\na\nb\na\nc\n");
    std::vector<std::string> once = lines_of(r.out);
    std::sort(once.begin(), once.end());
    EXPECT_EQ(once, (std::vector<std::string>{"a", "b", "c"}));
}

// -T DIR: temporary runs go there, not to $TEMP; given more than once, to each in turn.
TEST_F(SortKeysFiles, TemporaryDirectory)
{
    std::string in;
    for (int i = 0; i < 3000; ++i)
        in += std::to_string(i * 7 % 3000) + "\n";
    Result want = qx({"sort"}, in);
    mkdir(path("runs").c_str(), 0700);
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-S", "1k", "-T", path("runs")}, 0},
        {{"-S", "1k", "--temporary-directory=" + path("runs"), "-T", path("runs")}, 0},
        {{"-S", "1k", "-T", path("runs"), "-T", path("missing")}, 2},
    };
    for (const auto &c : cases) {
        Proc p;
        p.args = {"sort"};
        p.args.insert(p.args.end(), c.args.begin(), c.args.end());
        p.in = in;
        p.env = {{"TEMP", path("missing")}, {"TMP", std::nullopt}};
        Result r = run_in(p);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        if (c.status == 0) {
            EXPECT_EQ(r.out, want.out);
            EXPECT_EQ(r.err, "");
        } else {
            // The second run goes to the second directory, which is missing.
            EXPECT_NE(r.err.find("sort: " + path("missing") + "/sort."), std::string::npos) << r.err;
        }
    }
    DIR *d = opendir(path("runs").c_str());
    ASSERT_NE(d, nullptr);
    size_t left = 0;
    while (dirent *e = readdir(d))
        left += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(left, 0u);
}
