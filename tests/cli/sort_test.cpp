// sort: order, options, spilled runs and their removal, merging, checking, output handling.
#include "cases.hpp"
#include "qx_test.hpp"
#include "run_costs.hpp"
#include "sanitizer.hpp"
#include "sort_runs.hpp"
#include "textfilters.hpp"
#include "usage_letters.hpp"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxt;

namespace {

const std::string usage =
    "Usage: sort [OPTION]... [FILE]...\n"
    "Sort lines of text files.\n"
    "\n"
    "    -b    ignore leading blanks\n"
    "    -c    check for sorted input; do not sort\n"
    "    -C    like -c, but do not report first bad line\n"
    "    -f    fold lower case to upper case characters\n"
    "    -m    merge already sorted files; do not sort\n"
    "    -o    FILE -- write result to FILE instead of standard output\n"
    "    -r    reverse the result of comparisons\n"
    "    -S    SIZE -- use SIZE for main memory buffer\n";

std::string join(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

// Entries of a directory other than . and ..
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The order sort promises, built the slow way: runs cut where the budget (length + 9 per
// line) is used up, equal lines in a run latest first, runs merged smallest first with ties
// to the lowest slot, a finished run's slot taken by the last one.
std::vector<std::string> model_sort(const std::vector<std::string> &in, uint64_t budget, bool fold, bool blanks,
                                    bool reverse)
{
    auto key = [&](std::string s) {
        size_t i = 0;
        while (blanks && i < s.size() && isspace(static_cast<unsigned char>(s[i])))
            ++i;
        s = s.substr(i);
        if (fold)
            for (char &ch : s)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    auto less = [&](const std::string &a, const std::string &b) {
        return reverse ? key(b) < key(a) : key(a) < key(b);
    };
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> cur;
    uint64_t used = 0;
    auto close_run = [&] {
        std::reverse(cur.begin(), cur.end());
        std::stable_sort(cur.begin(), cur.end(), less);
        runs.push_back(cur);
        cur.clear();
        used = 0;
    };
    for (const std::string &line : in) {
        if (used >= budget && !cur.empty())
            close_run();
        cur.push_back(line);
        used += line.size() + 9;
    }
    if (!cur.empty())
        close_run();
    std::vector<size_t> next(runs.size(), 0);
    std::vector<size_t> slot(runs.size());
    for (size_t i = 0; i < slot.size(); ++i)
        slot[i] = i;
    std::vector<std::string> out;
    while (!slot.empty()) {
        size_t best = 0;
        for (size_t i = 1; i < slot.size(); ++i)
            if (less(runs[slot[i]][next[slot[i]]], runs[slot[best]][next[slot[best]]]))
                best = i;
        out.push_back(runs[slot[best]][next[slot[best]]++]);
        if (next[slot[best]] == runs[slot[best]].size()) {
            slot[best] = slot.back();
            slot.pop_back();
        }
    }
    return out;
}

// qorvex sort with a pipe on standard input and TEMP set, output to `out_path`.
pid_t spawn_sort(const std::vector<std::string> &args, const std::string &temp, const std::string &out_path,
                 int *in_w)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        setenv("TEMP", temp.c_str(), 1);
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        std::vector<char *> argv = {const_cast<char *>("qorvex"), const_cast<char *>("sort")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(qorvex_path(), argv.data());
        _exit(127);
    }
    close(fds[0]);
    *in_w = fds[1];
    return pid;
}

// Waits until `dir` has entries (at most a second).
bool wait_for_entries(const std::string &dir)
{
    for (int i = 0; i < 100; ++i) {
        if (!entries(dir).empty())
            return true;
        usleep(10000);
    }
    return false;
}

using Sort = SortRunsTest;

} // namespace

TEST(SortTest, OrderAndLineForms)
{
    const std::string nul("b\0z\na\0y\na\n", 10);
    std::vector<CmdInCase> cases = {
        {{"sort"}, "b\na\nc\n", "a\nb\nc\n", "", 0},
        {{"sort"}, "b\na\nc", "a\nb\nc\n", "", 0},
        {{"sort"}, "b\r\na\r\r\n", "a\nb\n", "", 0},
        {{"sort"}, "", "", "", 0},
        {{"sort"}, "\n\nb\n", "\n\nb\n", "", 0},
        {{"sort"}, "b\nA\n", "A\nb\n", "", 0},
        {{"sort", "-f"}, "b\nA\n", "A\nb\n", "", 0},
        {{"sort"}, "a\nB\n", "B\na\n", "", 0},
        {{"sort", "-f"}, "a\nB\n", "a\nB\n", "", 0},
        {{"sort"}, "ab\na\n\xe9\nz\n", "a\nab\nz\n\xe9\n", "", 0},
        {{"sort", "-b"}, "  c\nb\n\ta\n", "\ta\nb\n  c\n", "", 0},
        {{"sort"}, "  c\nb\n\ta\n", "\ta\n  c\nb\n", "", 0},
        // Descending with -r; equal lines (under -f) keep the later one first.
        {{"sort", "-r"}, "b\na\nc\n", "c\nb\na\n", "", 0},
        {{"sort", "-f"}, "a\nA\nb\na\n", "a\nA\na\nb\n", "", 0},
        {{"sort", "-r", "-f"}, "a\nA\nb\n", "b\nA\na\n", "", 0},
        {{"sort", "-b", "-f"}, " a\nA\n  b\n", "A\n a\n  b\n", "", 0},
        // NUL bytes are part of the line and of its order.
        {{"sort"}, nul, std::string("a\na\0y\nb\0z\n", 10), "", 0},
    };
    check_cases(cases);
    // A line of any length stays one line.
    std::string longline = std::string(5000, 'm');
    EXPECT_EQ(qx({"sort"}, longline + "\nz\na\n").out, "a\n" + longline + "\nz\n");
}

TEST(SortTest, OptionErrorsAndHelp)
{
    std::vector<CmdInCase> cases = {
        {{"sort", "--help"}, "", usage, "", 0},
        {{"sort", "-S", "5x"}, "b\na\n", usage, "", 1},
        {{"sort", "-S"}, "b\na\n", usage, "", 1},
        {{"sort", "-S", ""}, "b\na\n", usage, "", 1},
        {{"sort", "-S", "K"}, "b\na\n", usage, "", 1},
        {{"sort", "-S", "-1"}, "b\na\n", usage, "", 1},
        {{"sort", "-o"}, "b\na\n", usage, "", 1},
        {{"sort", "-x"}, "b\na\n", "", "sort: unknown switch: -x\n", 100},
        {{"sort", "-c", "-C"}, "b\na\n", "", "sort: options '-cC' are incompatible\n", 2},
        {{"sort", "-c", "a", "b"}, "", "", "sort: extra operand not allowed with -c\n", 2},
    };
    check_cases(cases);
}

TEST(SortTest, CheckMode)
{
    std::vector<CmdInCase> cases = {
        {{"sort", "-c"}, "a\nb\nb\nc\n", "", "", 0},
        {{"sort", "-c"}, "", "", "", 0},
        {{"sort", "-c"}, "\nb\n", "", "", 0},
        {{"sort", "-c"}, "a\nc\nb\nd\n", "", "sort: -:3: disorder: b\n", 1},
        {{"sort", "-C"}, "a\nc\nb\n", "", "", 1},
        {{"sort", "-c", "-f"}, "a\nB\nc\n", "", "", 0},
        {{"sort", "-c", "-b"}, " b\na\n", "", "sort: -:2: disorder: a\n", 1},
        {{"sort", "-c", "-r"}, "c\nb\nb\na\n", "", "", 0},
        {{"sort", "-c", "-r"}, "a\nb\n", "", "sort: -:2: disorder: b\n", 1},
        {{"sort", "-c", "missing"}, "", "", "sort: missing: No such file or directory\n", 2},
        {{"sort", "-c", "/"}, "", "", "sort: /: Is a directory\n", 2},
    };
    check_cases(cases);
}

TEST_F(Sort, SpilledRunsAreMergedAndRemoved)
{
    std::mt19937 rng(3);
    std::vector<std::string> lines;
    for (int i = 0; i < 10000; ++i)
        lines.push_back(std::to_string(rng() % 100000));
    write_file(path("in"), join(lines));
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    for (const char *size : {"1k", "0", "100", "64k"}) {
        Result r = sort_in({"-S", size, "in"});
        EXPECT_EQ(r.out, join(sorted)) << size;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(tmp), std::vector<std::string>{}) << size;
    }
    // Far more runs than descriptors: merged in passes. Descending, to a file.
    std::vector<std::string> many;
    for (int i = 0; i < 200000; ++i)
        many.push_back(std::to_string(rng() % 1000000));
    write_file(path("many"), join(many));
    std::sort(many.begin(), many.end(), std::greater<>());
    Result r = sort_in({"-S", "1k", "-r", "-o", "out", "many"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("out")), join(many));
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

TEST_F(Sort, EqualLinesKeepTheirOrderAcrossRuns)
{
    std::mt19937 rng(9);
    const char *pieces[] = {"a", "A", "b", "B", " a", "  A", "\tb"};
    std::vector<std::string> lines;
    // Few enough lines that even one run per line is merged in one pass.
    for (int i = 0; i < 240; ++i)
        lines.push_back(std::string(pieces[rng() % 7]) + (rng() % 3 ? "" : pieces[rng() % 4]));
    write_file(path("in"), join(lines));
    struct {
        std::vector<std::string> opts;
        uint64_t budget;
        bool fold, blanks, reverse;
    } cases[] = {
        {{"-f"}, 1048576, true, false, false},
        {{"-f", "-S", "100"}, 100, true, false, false},
        {{"-f", "-b", "-S", "60"}, 60, true, true, false},
        {{"-b", "-S", "200"}, 200, false, true, false},
        {{"-r", "-f", "-S", "37"}, 37, true, false, true},
        {{"-f", "-S", "0"}, 0, true, false, false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.opts;
        args.push_back("in");
        Result r = sort_in(args);
        EXPECT_EQ(r.out, join(model_sort(lines, c.budget, c.fold, c.blanks, c.reverse))) << c.opts.back();
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

// More runs than one merge takes: merged in passes, still in the single merge's order.
TEST_F(Sort, EqualLinesKeepTheirOrderThroughPasses)
{
    std::mt19937 rng(5);
    const std::string bytes("aAbB \tzZ0\0\xff\x80", 12);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        for (size_t n = 1 + rng() % 4; n > 0; --n)
            line += bytes[rng() % bytes.size()];
        lines.push_back(line);
    }
    write_file(path("in"), join(lines));
    struct {
        std::string opts;
        uint64_t budget;
        bool fold, blanks, reverse;
        int files; // descriptor limit; 0: as it is
    } cases[] = {
        {"-f -S 0", 0, true, false, false, 0},
        {"-b -S 0", 0, false, true, false, 0},
        {"-f -b -S 20", 20, true, true, false, 0},
        {"-r -f -S 0", 0, true, false, true, 0},
        // Eight runs at a time: four levels of passes.
        {"-f -S 0", 0, true, false, false, 24},
        {"-f -b -S 100", 100, true, true, false, 24},
        {"-S 30", 30, false, false, false, 24},
    };
    for (const auto &c : cases) {
        std::string limit = c.files ? "ulimit -n " + std::to_string(c.files) + "; " : "";
        Proc p = shell(limit + "exec QX sort " + c.opts + " in");
        p.env = {{"TEMP", tmp}};
        Result r = run_in(p);
        EXPECT_TRUE(r.out == join(model_sort(lines, c.budget, c.fold, c.blanks, c.reverse)))
            << c.opts << " with " << c.files;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(tmp), std::vector<std::string>{}) << c.opts;
    }
}

TEST_F(Sort, OperandProblems)
{
    write_file(path("a"), "b\na\n");
    mkdir(path("d").c_str(), 0755);
    Result r = sort_in({"missing", "a", "d", "a"});
    EXPECT_EQ(r.out, "a\na\nb\nb\n");
    EXPECT_EQ(r.err, "sort: missing: No such file or directory\nsort: d: not a regular file\n");
    EXPECT_EQ(r.status, 1);
    // "-" is a file name like any other.
    write_file(path("-"), "z\ny\n");
    EXPECT_EQ(sort_in({"-"}, "ignored\n").out, "y\nz\n");
}

TEST_F(Sort, UnreadableOperand)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    write_file(path("a"), "b\na\n");
    write_file(path("secret"), "s\n", 0600);
    Proc p;
    p.args = {"sort", "secret", "a"};
    p.as_uid = 65534;
    Result r = run_in(p);
    EXPECT_EQ(r.out, "a\nb\n");
    EXPECT_EQ(r.err, "sort: secret: failed to open file\n");
    EXPECT_EQ(r.status, 1);
    // The output file itself cannot be read: it is left as it was, not emptied.
    write_file(path("wo"), "b\na\n", 0622);
    p.args = {"sort", "-o", "wo", "a", "wo"};
    r = run_in(p);
    EXPECT_EQ(r.err, "sort: wo: failed to open file\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("wo")), "b\na\n");
    // Another operand that cannot be read is skipped; the rest is written.
    p.args = {"sort", "-o", "wo", "secret", "a"};
    r = run_in(p);
    EXPECT_EQ(r.err, "sort: secret: failed to open file\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("wo")), "a\nb\n");
}

TEST_F(Sort, OutputFileIsWrittenOnlyAtTheEnd)
{
    write_file(path("f"), "c\na\nb\n");
    Result r = sort_in({"-o", "f", "f"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("f")), "a\nb\nc\n");
    // Spilled, still in place.
    write_file(path("g"), "3\n1\n2\n5\n4\n");
    EXPECT_EQ(sort_in({"-S", "10", "-o", "g", "g"}).status, 0);
    EXPECT_EQ(read_file(path("g")), "1\n2\n3\n4\n5\n");
    // Merging into one of the inputs.
    write_file(path("m1"), "1\n3\n");
    write_file(path("m2"), "2\n4\n");
    EXPECT_EQ(sort_in({"-m", "-o", "m1", "m1", "m2"}).status, 0);
    EXPECT_EQ(read_file(path("m1")), "1\n2\n3\n4\n");
    // A failed merge leaves the output file as it was.
    write_file(path("keep"), "old\n");
    r = sort_in({"-m", "-o", "keep", "m2", "missing"});
    EXPECT_EQ(r.err, "sort: missing: no such file or directory\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(path("keep")), "old\n");
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
    // An output that cannot be opened.
    r = sort_in({"-o", "nodir/out", "f"});
    EXPECT_EQ(r.err, "sort: nodir/out: No such file or directory\n");
    EXPECT_EQ(r.status, 2);
    r = sort_in({"-S", "1", "-o", "nodir/out", "f"});
    EXPECT_EQ(r.err, "sort: nodir/out: failed to open file for write\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

// A sort that could not read all of its input does not touch -o FILE; its runs are removed.
TEST_F(Sort, FailedSortLeavesTheOutputFile)
{
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += std::to_string(i * 7919 % 2000) + "\n";
    write_file(path("big"), big);
    write_file(path("old"), "old\n");
    // Two lines about one run: "sort: RUN: WHY" and "sort: RUN: could not create temporary file".
    auto only_run_failure = [](const std::string &err, const std::string &why) {
        auto ends_with = [](const std::string &s, const std::string &end) {
            return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
        };
        size_t nl = err.find('\n');
        return nl != std::string::npos && ends_with(err.substr(0, nl), why) &&
               ends_with(err, ": could not create temporary file\n") &&
               std::count(err.begin(), err.end(), '\n') == 2;
    };
    // The runs' directory does not exist: the first spill fails.
    Proc p;
    p.args = {"sort", "-S", "1k", "-o", "big", "big"};
    p.env = {{"TEMP", path("nodir")}};
    Result r = run_in(p);
    EXPECT_EQ(read_file(path("big")), big);
    EXPECT_TRUE(only_run_failure(r.err, ": No such file or directory")) << r.err;
    EXPECT_EQ(r.status, 1);
    // From standard input the failure is 2, as without -o.
    p.args = {"sort", "-S", "1k", "-o", "old"};
    p.in = big;
    r = run_in(p);
    EXPECT_EQ(read_file(path("old")), "old\n");
    EXPECT_TRUE(only_run_failure(r.err, ": No such file or directory")) << r.err;
    EXPECT_EQ(r.status, 2);
    // A read error on a later input.
    r = sort_in({"-o", "big", "big", "/proc/self/mem"});
    EXPECT_EQ(read_file(path("big")), big);
    EXPECT_EQ(r.err, "sort: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    // Runs written before a spill that fails (the long line's run is too big for the file
    // size limit) are removed too.
    std::string mixed = big.substr(0, 3000) + std::string(100000, 'x') + "\n" + big.substr(3000);
    write_file(path("mixed"), mixed);
    for (std::string out : {"-o mixed", ""}) {
        Proc q = shell("trap '' XFSZ; ulimit -f 64; exec QX sort -S 1k " + out + " mixed");
        q.env = {{"TEMP", tmp}};
        r = run_in(q);
        EXPECT_NE(r.err.find(": I/O error\n"), std::string::npos) << out << r.err;
        EXPECT_NE(r.err.find(": could not create temporary file\n"), std::string::npos) << out << r.err;
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(read_file(path("mixed")), mixed) << out;
        EXPECT_EQ(entries(tmp), std::vector<std::string>{}) << out;
        // To standard output the lines read so far are still written.
        EXPECT_EQ(r.out.empty(), !out.empty()) << out;
    }
}

TEST_F(Sort, MergeMode)
{
    write_file(path("a"), "1\n3\n5\n");
    write_file(path("b"), "2\n4\n");
    write_file(path("empty"), "");
    write_file(path("lower"), "x\n");
    write_file(path("upper"), "X\n");
    struct {
        std::vector<std::string> args;
        std::string in, out, err;
        int status;
    } cases[] = {
        {{"-m", "a", "b"}, "", "1\n2\n3\n4\n5\n", "", 0},
        {{"-m", "-r", "b", "a"}, "", "2\n4\n1\n3\n5\n", "", 0},
        // An empty input is a sorted input of no lines; ties still go to the earlier operand.
        {{"-m", "a", "empty"}, "", "1\n3\n5\n", "", 0},
        {{"-m", "empty", "b", "empty", "a"}, "", "1\n2\n3\n4\n5\n", "", 0},
        {{"-m", "empty", "empty"}, "", "", "", 0},
        {{"-m", "-u", "a", "empty", "a"}, "", "1\n3\n5\n", "", 0},
        {{"-m", "-f", "lower", "empty", "upper"}, "", "x\nX\n", "", 0},
        {{"-m", "-f", "upper", "empty", "lower"}, "", "X\nx\n", "", 0},
        {{"-m"}, "", "", "", 0},
        {{"-m", "a", "missing"}, "", "", "sort: missing: no such file or directory\n", 2},
        {{"-m"}, "b\na\r\nc\n", "b\na\nc\n", "", 0},
        {{"-m", "-", "a"}, "ignored\n", "", "sort: -: no such file or directory\n", 2},
    };
    for (const auto &c : cases) {
        Result r = sort_in(c.args, c.in);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(entries(tmp), std::vector<std::string>{}) << c.args.back();
    }
    // With -o the result of empty inputs is an empty file; an input that is also the result
    // is merged from its copy.
    Result r = sort_in({"-m", "-o", "out", "empty", "empty"});
    EXPECT_EQ(r.err + std::to_string(r.status), "0");
    EXPECT_EQ(read_file(path("out")), "");
    write_file(path("out"), "4\n");
    r = sort_in({"-m", "-o", "out", "empty", "out", "a"});
    EXPECT_EQ(r.err + std::to_string(r.status), "0");
    EXPECT_EQ(read_file(path("out")), "1\n3\n4\n5\n");
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

// A long line is held once, as the record it is read into: the peak stays below 1.5 times
// the line (it was read into a buffer that doubled, then copied).
TEST_F(Sort, ALongLineIsHeldOnce)
{
#ifdef QXT_ASAN
    GTEST_SKIP() << "the sanitizers' allocator copies where realloc would remap";
#else
    for (const char *end : {"\r\n", ""}) {
        {
            std::string big(64 << 20, 'q');
            big[5] = 'a';
            write_file(path("in"), "zz\na\n" + big + end);
            write_file(path("want"), "a\n" + big + "\nzz\n");
        }
        // The child's peak counts the memory of the process it was started from.
        int status = -1;
        long kib = peak_kib({"sort", path("in")}, path("out"), &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(read_file(path("out")) == read_file(path("want")));
        EXPECT_GT(kib, 64 << 10);
        EXPECT_LT(kib, 96 << 10);
    }
#endif
}

// -S bounds all the memory a run takes (records, their entries, the space to sort them) and
// the read buffers of a merge, and with -u a run holds each line once: peaks stay within the
// budget (a few MiB of program and buffers aside), and the output is the same as with the
// default budget.
TEST_F(Sort, RunsStayWithinTheBudget)
{
#ifdef QXT_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory is not within any budget";
#else
    // A child's peak counts the memory of the process it was started from: the inputs are
    // written in pieces and the outputs looked at only after every run.
    std::mt19937 rng(5);
    std::vector<std::string> few;
    for (int i = 0; i < 2000; ++i)
        few.push_back("line " + std::to_string(rng() % 100000) + "\n");
    FILE *many = fopen(path("many").c_str(), "w"), *repeats = fopen(path("repeats").c_str(), "w");
    ASSERT_TRUE(many && repeats);
    for (size_t n = 0; n < (48u << 20);)
        n += static_cast<size_t>(fprintf(many, "%u\n", static_cast<unsigned>(rng())));
    for (size_t n = 0; n < (48u << 20); n += few[n % few.size()].size())
        fputs(few[n % few.size()].c_str(), repeats);
    fclose(many);
    fclose(repeats);
    struct {
        std::vector<std::string> opts;
        std::string size, input;
        long max_kib;
    } cases[] = {
        {{}, "16M", "many", 24 << 10},
        {{"-r"}, "16M", "many", 24 << 10},
        {{}, "1M", "many", 6 << 10}, // hundreds of runs, their read buffers within -S too
        {{"-u"}, "1G", "repeats", 8 << 10},
        {{"-u", "-r"}, "1M", "repeats", 8 << 10},
        {{"-u"}, "1G", "many", 1 << 20}, // few repeats: one run that stops looking lines up
    };
    setenv("TEMP", tmp.c_str(), 1);
    int n = 0;
    for (const auto &c : cases) {
        std::vector<std::string> args = {"sort", "-S", c.size};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        args.push_back(path(c.input));
        int status = -1;
        long kib = peak_kib(args, path("out" + std::to_string(n++)), &status);
        EXPECT_EQ(status, 0) << c.input << " " << c.size;
        EXPECT_LT(kib, c.max_kib) << c.input << " " << c.size;
    }
    unsetenv("TEMP");
    n = 0;
    for (const auto &c : cases) {
        std::vector<std::string> plain = c.opts;
        plain.push_back(c.input);
        EXPECT_TRUE(read_file(path("out" + std::to_string(n++))) == sort_in(plain).out) << c.input << " " << c.size;
    }
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
#endif
}

TEST_F(Sort, TemporaryRunsAreNewAndPrivate)
{
    // A directory for the runs that does not exist: the run cannot be created.
    Proc p;
    p.args = {"sort", "-S", "1"};
    p.in = "b\na\nc\n";
    p.env = {{"TEMP", path("nodir")}};
    Result r = run_in(p);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nodir/sort."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": could not create temporary file\n"), std::string::npos) << r.err;
    // TMP serves when TEMP is unset.
    p.env = {{"TEMP", std::nullopt}, {"TMP", tmp}};
    EXPECT_EQ(run_in(p).out, "a\nb\nc\n");
    // The runs are created with mode 0600 (looked at while the input is still open).
    int in_w = -1;
    pid_t pid = spawn_sort({"-S", "1"}, tmp, path("out"), &in_w);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(write(in_w, "3\n2\n1\n", 6), 6);
    ASSERT_TRUE(wait_for_entries(tmp));
    for (const std::string &name : entries(tmp)) {
        struct stat sb;
        ASSERT_EQ(stat((tmp + "/" + name).c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(name.rfind("sort." + std::to_string(pid) + ".", 0), 0u) << name;
        EXPECT_EQ(name.size(), ("sort." + std::to_string(pid) + ".").size() + 12) << name;
    }
    close(in_w);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(read_file(path("out")), "1\n2\n3\n");
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

TEST_F(Sort, SignalsRemoveTheRuns)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i * 7919 % 20000) + "\n";
    write_file(path("in"), text);
    // Every signal that ends a process by default, but those that report a fault of its own.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGSTKFLT,
                    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
        int in_w = -1;
        pid_t pid = spawn_sort({"-S", "1k"}, tmp, "/dev/null", &in_w);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(write(in_w, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Runs exist while the input is still open.
        EXPECT_TRUE(wait_for_entries(tmp));
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        close(in_w);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
        EXPECT_EQ(entries(tmp), std::vector<std::string>{}) << sig;
    }
    // A reader that goes away early: SIGPIPE during the merge.
    Result r = run_in(shell("TEMP=tmp QX sort -S 1k in | QX head -n 1"));
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

TEST_F(Sort, WriteErrorsFail)
{
    write_file(path("in"), "b\na\n");
    for (std::vector<std::string> args : {std::vector<std::string>{"sort", "in"}, {"sort", "-S", "1", "in"},
                                          {"sort", "-m", "in"}}) {
        Proc p;
        p.args = args;
        p.stdout_file = "/dev/full";
        p.env = {{"TEMP", tmp}};
        Result r = run_in(p);
        EXPECT_EQ(r.err, "sort: -: I/O error\n") << args[1];
        EXPECT_EQ(r.status, 2) << args[1];
    }
    EXPECT_EQ(sort_in({"-o", "/dev/full", "in"}).err, "sort: /dev/full: I/O error\n");
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

TEST(SortTest, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"sort", std::string("-") + l}, "").status == 100;
    });
    // The usage text stays as it is; the letters taken from GNU sort come on top.
    std::set<char> expected = usage_letters(qx({"sort", "--help"}).out);
    for (char l : std::string("knstuzghMVRT"))
        expected.insert(l);
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// -o FILE is written beside FILE and replaces it only when complete: a full disk leaves FILE
// as it was (sort -o f f on a full disk loses nothing); a replaced FILE keeps its mode; what a
// rename would change (a link, a second name) is still written in place.
TEST_F(Sort, OutputFileReplacedOnlyWhenComplete)
{
    auto args_of = [](std::vector<std::string> args) {
        Proc p;
        p.args = std::move(args);
        return p;
    };
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += "line " + std::to_string(i * 7919 % 40000) + "\n";
    write_file(path("big"), big);
    std::string sorted = run_in(args_of({"sort", "big"})).out;

    write_file(path("out"), "old\n", 0640);
    EXPECT_EQ(run_in(args_of({"sort", "-o", "out", "big"})).status, 0);
    EXPECT_EQ(read_file(path("out")), sorted);
    struct stat st;
    ASSERT_EQ(stat(path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    write_file(path("target"), "old\n");
    ASSERT_EQ(symlink("target", path("lnk").c_str()), 0);
    ASSERT_EQ(link(path("out").c_str(), path("second").c_str()), 0);
    EXPECT_EQ(run_in(args_of({"sort", "-o", "lnk", "big"})).status, 0);
    EXPECT_EQ(read_file(path("target")), sorted); // through the link, which stays a link
    struct stat lst;
    ASSERT_EQ(lstat(path("lnk").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    write_file(path("small"), "b\na\n");
    EXPECT_EQ(run_in(args_of({"sort", "-o", "out", "small"})).status, 0);
    EXPECT_EQ(read_file(path("second")), "a\nb\n"); // both names still one file

    // A file sort may not write is not replaced either.
    if (!is_root()) {
        write_file(path("ro"), "keep\n", 0444);
        EXPECT_EQ(run_in(args_of({"sort", "-o", "ro", "small"})).status, 2);
        EXPECT_EQ(read_file(path("ro")), "keep\n");
    }

    if (!is_root())
        GTEST_SKIP() << "the full disk needs root to mount";
    ASSERT_EQ(mkdir(path("m").c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", path("m").c_str(), "tmpfs", 0, "size=256k"), 0);
    write_file(path("m/out"), "precious\n");
    write_file(path("m/self"), big.substr(0, 100000));
    struct Case {
        std::vector<std::string> args;
        std::string file, before;
    } cases[] = {
        {{"sort", "-o", "m/out", "big"}, "m/out", "precious\n"},
        {{"sort", "-S", "8k", "-o", "m/out", "big"}, "m/out", "precious\n"}, // through merged runs
        {{"sort", "-o", "m/self", "m/self", "big"}, "m/self", big.substr(0, 100000)},
    };
    for (const Case &c : cases) {
        Proc p = args_of(c.args);
        p.env = {{"TEMP", dir}};
        Result r = run_in(p);
        EXPECT_EQ(r.status, 2) << c.args[2];
        EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
        EXPECT_TRUE(read_file(path(c.file)) == c.before) << c.args[2];
    }
    DIR *d = opendir(path("m").c_str());
    int entries = 0;
    while (struct dirent *e = readdir(d))
        entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 2); // no replacement left behind
    umount2(path("m").c_str(), MNT_DETACH);
}
