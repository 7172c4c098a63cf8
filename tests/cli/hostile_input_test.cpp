// Input that fails or misleads, across the command table: a directory or a failing /proc file
// given as a file, /proc files that report no size, files that shrink while they are read,
// names made of awkward bytes, unreadable directories inside walked trees, trees deeper than
// a path may be long, and files beyond 4 GiB.
#include "bytetools.hpp"
#include "deeptree.hpp"
#include "qx_test.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

using namespace qxt;

namespace {

std::string line_of(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += a + " ";
    return s;
}

// What a /proc file holds, read the ordinary way (its size says 0).
std::string proc_text(const char *name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool mode_is(const std::string &p, mode_t mode)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && (st.st_mode & 07777) == mode;
}

class Hostile : public TempDirTest {
protected:
    Result as(int uid, const std::vector<std::string> &args)
    {
        Proc p;
        p.args = args;
        p.as_uid = uid;
        p.timeout_s = 60;
        return run_in(p);
    }
};

} // namespace

// Every reader refuses a directory and a file whose read fails, with a message and a failed
// status, and writes nothing it did not read.
TEST_F(Hostile, InputThatCannotBeReadFailsTheCommand)
{
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    write_file(path("small"), "a\n");
    struct Row {
        std::vector<std::string> args;
    };
    for (const std::string bad : {"d", "/proc/self/mem"}) {
        std::string want = bad == "d" ? "" : "Input/output error";
        const Row rows[] = {
            {{"cat", bad}},       {{"head", bad}},          {{"tail", bad}},
            {{"tail", "-c", "5", bad}}, {{"wc", bad}},      {{"hd", bad}},
            {{"cmp", bad, "small"}}, {{"cmp", "small", bad}}, {{"sort", bad}},
            {{"dd", "if=" + bad}}, {{"cp", bad, "copy"}},   {{"cpio2", "list", bad}},
        };
        for (const Row &r : rows) {
            Result got = qx_in(r.args);
            EXPECT_NE(got.status, 0) << line_of(r.args);
            EXPECT_EQ(got.out, "") << line_of(r.args);
            EXPECT_FALSE(got.err.empty()) << line_of(r.args);
            if (!want.empty()) {
                EXPECT_NE(got.err.find(want), std::string::npos) << line_of(r.args) << got.err;
            }
        }
        EXPECT_FALSE(exists(path("copy")) && bad == "/proc/self/mem" && !read_file(path("copy")).empty());
    }
}

// /proc files say their size is 0 but hold text: readers that trust sizes would see nothing,
// and one read gives only a piece of a long one. (The symbol table is long and stays put
// while other tests mount and unmount, unlike the mount table.)
TEST_F(Hostile, ProcFilesAreReadToTheirEnd)
{
    const char *file = "/proc/kallsyms";
    const std::string text = proc_text(file);
    if (text.size() < 100000)
        GTEST_SKIP() << file << " is not readable here";
    const std::string last_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
    struct Row {
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {{"cat", file}, ""},
        {{"head", "-n", "100000000", file}, ""},
        {{"tail", "-n", "1", file}, last_line},
        {{"tail", "-n", "100000000", file}, ""},
        {{"dd", std::string("if=") + file, "bs=1M"}, ""},
        {{"wc", "-c", file}, std::to_string(text.size()) + " " + file + "\n"},
    };
    for (const Row &r : rows) {
        Result got = qx_in(r.args);
        EXPECT_EQ(got.status, 0) << line_of(r.args) << got.err;
        EXPECT_TRUE(got.out == (r.out.empty() ? text : r.out)) << line_of(r.args) << got.out.size();
    }
    for (const std::vector<std::string> &copy : {std::vector<std::string>{"cp", file, "c1"},
                                                 {"dd", std::string("if=") + file, "of=c2"}}) {
        Result got = qx_in(copy);
        EXPECT_EQ(got.status, 0) << line_of(copy) << got.err;
    }
    EXPECT_TRUE(read_file(path("c1")) == text);
    EXPECT_TRUE(read_file(path("c2")) == text);
    write_file(path("same"), text);
    EXPECT_EQ(qx_in({"cmp", file, "same"}).status, 0);
    // hd starts a line with each read, so only its end offset is compared.
    Result hd = qx_in({"hd", "-n", "5000", file});
    EXPECT_EQ(hd.status, 0);
    EXPECT_EQ(hd.out.substr(hd.out.size() - 9), "00001388\n");
}

// A file cut short while it is read: no reader crashes (no mapping to fault on), each ends,
// and what the copies hold is a prefix of what the file held.
TEST_F(Hostile, FileTruncatedWhileRead)
{
    std::string data = noise(48 << 20, 7);
    const char *cmds[] = {"cat f >out", "wc f >out", "cp f out", "hd f >out", "cmp f g >out",
                          "sort f >out", "tail -c 1000 f >out", "dd if=f of=out", "tee out <f >/dev/null",
                          "head -c 40000000 f >out"};
    for (const char *cmd : cmds) {
        write_file(path("f"), data);
        write_file(path("g"), data);
        std::string script = "cd '" + dir + "' && rm -f out && (\"$QX\" " + cmd +
                             "; echo \"status $?\" >st) & sleep 0.01; \"$QX\" truncate -s 300000 '" + dir +
                             "/f'; wait; cat '" + dir + "/st'";
        Result r = sh(script);
        ASSERT_EQ(r.out.substr(0, 7), "status ") << cmd << r.err;
        int status = atoi(r.out.c_str() + 7);
        EXPECT_LT(status, 128) << cmd << " ended by a signal";
        std::string c = std::string(cmd);
        if (c.rfind("cat", 0) == 0 || c.rfind("cp", 0) == 0 || c.rfind("dd", 0) == 0 || c.rfind("tee", 0) == 0 ||
            c.rfind("head", 0) == 0) {
            std::string out = read_file(path("out"));
            EXPECT_TRUE(data.compare(0, out.size(), out) == 0) << cmd << ": not a prefix (" << out.size() << ")";
        }
    }
}

// Names with a newline, blanks, a leading dash, escape bytes and bytes that are not UTF-8 pass
// through the commands unchanged, and only name what they name.
TEST_F(Hostile, AwkwardNamesAreOrdinaryNames)
{
    const std::string names[] = {"new\nline", " two  blanks ", "-rf", "--help", "esc\033[2J", "bad\xff\xfe",
                                 "tab\there", "*", "back\\slash"};
    for (const std::string &n : names) {
        SCOPED_TRACE(n);
        const std::string p = path(n);
        const std::string rel = "./" + n;
        Result r = qx_in({"touch", rel});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(exists(p));
        EXPECT_EQ(qx_in({"truncate", "-s", "3", rel}).status, 0);
        EXPECT_EQ(read_file(p), std::string(3, '\0'));
        write_file(p, "x\ny\n");
        EXPECT_EQ(qx_in({"cat", rel}).out, "x\ny\n");
        EXPECT_EQ(qx_in({"wc", "-l", rel}).out, "2 " + rel + "\n");
        EXPECT_EQ(qx_in({"head", "-n", "1", rel}).out, "x\n");
        EXPECT_EQ(qx_in({"tail", "-n", "1", rel}).out, "y\n");
        EXPECT_EQ(qx_in({"sort", "-r", rel}).out, "y\nx\n");
        EXPECT_EQ(qx_in({"cmp", rel, rel}).status, 0);
        EXPECT_EQ(qx_in({"ls", rel}).out, n + "\n");
        EXPECT_NE(qx_in({"stat", rel}).out.find("File: '" + rel + "'"), std::string::npos);
        EXPECT_EQ(qx_in({"readlink", "-f", rel}).out, dir + "/" + rel + "\n"); // joined, not resolved
        EXPECT_EQ(qx_in({"realpath", rel}).out, p + "\n");
        EXPECT_EQ(qx_in({"chmod", "600", rel}).status, 0);
        EXPECT_TRUE(mode_is(p, 0600));
        EXPECT_EQ(qx_in({"ln", "-s", rel, "./link"}).status, 0);
        EXPECT_EQ(qx_in({"readlink", "./link"}).out, rel + "\n");
        EXPECT_EQ(qx_in({"cp", rel, "./copy"}).status, 0);
        EXPECT_EQ(read_file(path("copy")), "x\ny\n");
        EXPECT_EQ(qx_in({"mv", "./copy", rel + ".moved"}).status, 0);
        EXPECT_EQ(read_file(p + ".moved"), "x\ny\n");
        EXPECT_EQ(qx_in({"rm", rel, rel + ".moved", "./link"}).status, 0);
        EXPECT_FALSE(exists(p));
        EXPECT_FALSE(exists(p + ".moved"));
        // As a directory in a tree.
        ASSERT_EQ(qx_in({"mkdir", "-p", "./t/" + n + "/in"}).status, 0);
        write_file(path("t/" + n + "/in/f"), "f");
        EXPECT_EQ(qx_in({"ls", "-R", "t"}).out, n + "\n\nt/" + n + ":\nin\n\nt/" + n + "/in:\nf\n");
        EXPECT_EQ(qx_in({"tree", "t"}).out, "t\n`-- " + n + "\n    `-- in\n        `-- f\n");
        EXPECT_EQ(qx_in({"chmod", "-R", "700", "t"}).status, 0);
        EXPECT_TRUE(mode_is(path("t/" + n + "/in/f"), 0700));
        EXPECT_EQ(qx_in({"cp", "-r", "t", "u"}).status, 0);
        EXPECT_EQ(read_file(path("u/" + n + "/in/f")), "f");
        EXPECT_EQ(qx_in({"rmdir", "./t/" + n + "/in"}).status, 1); // not empty
        EXPECT_EQ(qx_in({"rm", "-r", "t", "u"}).status, 0);
        EXPECT_FALSE(exists(path("t")));
        EXPECT_FALSE(exists(path("u")));
    }
    // On a terminal the escape byte and the invalid bytes are not passed to it.
    ASSERT_EQ(qx_in({"mkdir", "-p", std::string("n/esc\033[2J"), "n/bad\xff"}).status, 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"ls", "n"}, {"tree", "n"}, {"ls", "-R", "n"}}) {
        Proc p;
        p.args = args;
        p.tty = true;
        Result r = run_in(p);
        EXPECT_EQ(r.out.find("\033[2J"), std::string::npos) << line_of(args) << r.out;
        EXPECT_EQ(r.out.find('\xff'), std::string::npos) << line_of(args);
    }
}

// A directory inside a walked tree that its user cannot read: every walker says so, fails,
// and still does the rest of the tree.
TEST_F(Hostile, UnreadableDirectoriesInEveryWalker)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    auto build = [this]() {
        sh("rm -rf '" + dir + "/t' '" + dir + "/u'");
        ASSERT_EQ(mkdir(path("t").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("t/ok").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("t/locked").c_str(), 0755), 0);
        write_file(path("t/ok/f"), "ok");
        write_file(path("t/locked/secret"), "s");
        ASSERT_EQ(chown(path("t").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path("t/ok").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path("t/ok/f").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path("t/locked").c_str(), 0700), 0); // root's, closed to others
    };
    struct Row {
        std::vector<std::string> args;
        std::function<bool()> rest_done;
    } rows[] = {
        {{"ls", "-R", "t"}, [] { return true; }},
        {{"tree", "t"}, [] { return true; }},
        {{"cp", "-r", "t", "u"}, [this] { return read_file(path("u/ok/f")) == "ok"; }},
        {{"rm", "-r", "t"}, [this] { return !exists(path("t/ok")) && exists(path("t/locked/secret")); }},
        {{"chmod", "-R", "700", "t"}, [this] { return mode_is(path("t/ok/f"), 0700); }},
        {{"chown", "-R", "65534", "t"}, [this] { return exists(path("t/locked/secret")); }},
        {{"chgrp", "-R", "65534", "t"}, [this] { return exists(path("t/locked/secret")); }},
    };
    for (const Row &r : rows) {
        build();
        Result got = as(65534, r.args);
        EXPECT_NE(got.status, 0) << line_of(r.args) << got.out;
        EXPECT_NE(got.err.find("locked"), std::string::npos) << line_of(r.args) << got.err;
        EXPECT_TRUE(r.rest_done()) << line_of(r.args) << got.err;
        EXPECT_EQ(read_file(path("t/locked/secret")), "s") << line_of(r.args);
    }
}

// Trees deeper than PATH_MAX: every walker gets to the bottom by descriptor.
TEST_F(Hostile, TreesDeeperThanAPathInEveryWalker)
{
    const std::string name(200, 'n');
    const int levels = 30; // 6000 bytes of path below the start
    auto fresh = [&](const std::string &root) {
        sh("rm -rf '" + dir + "/" + root + "'");
        ASSERT_TRUE(make_deep(path(root), levels, name, 5, "data"));
    };
    const std::string files = [&] {
        fresh("t");
        return deep_files(path("t"), name);
    }();
    ASSERT_EQ(std::count(files.begin(), files.end(), '\n'), levels / 5);

    fresh("t");
    Result r = qx_in({"ls", "-R", "t"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(static_cast<int>(std::count(r.out.begin(), r.out.end(), ':')), levels);
    r = qx_in({"tree", "t"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    size_t seen = 0;
    for (size_t at = r.out.find(name); at != std::string::npos; at = r.out.find(name, at + name.size()))
        ++seen;
    EXPECT_EQ(seen, static_cast<size_t>(levels));
    r = qx_in({"cp", "-r", "t", "u"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(deep_files(path("u"), name), files);
    r = qx_in({"chmod", "-R", "700", "u"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    r = qx_in({"mv", "u", "v"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(deep_files(path("v"), name), files);
    EXPECT_EQ(depth_of(path("v"), name), levels);
    if (is_root()) {
        r = qx_in({"chown", "-R", "65534", "v"});
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
        // The bottom level's owner, reached by descriptor.
        int fd = open(path("v").c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; fd >= 0 && i < levels; i++) {
            int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            close(fd);
            fd = next;
        }
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        close(fd);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Across file systems mv copies the tree and then removes it.
        ASSERT_EQ(mkdir(path("m").c_str(), 0755), 0);
        ASSERT_EQ(sh("mount -t tmpfs -o size=64m tmpfs '" + path("m") + "'").status, 0);
        r = qx_in({"mv", "v", "m/w"});
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
        EXPECT_FALSE(exists(path("v")));
        EXPECT_EQ(deep_files(path("m/w"), name), files);
        r = qx_in({"rm", "-r", "m/w"});
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
        EXPECT_FALSE(exists(path("m/w")));
    } else {
        EXPECT_EQ(qx_in({"rm", "-r", "v"}).status, 0);
        EXPECT_FALSE(exists(path("v")));
    }
    r = qx_in({"rm", "-r", "t"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_FALSE(exists(path("t")));
}

// A 5 GiB sparse file: sizes, offsets and counts past 32 bits.
TEST_F(Hostile, FilesBeyondFourGiB)
{
    const long long size = 5LL << 30;
    auto sparse = [this](const std::string &name, long long at, const std::string &data, long long length) {
        int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(ftruncate(fd, length), 0);
        close(fd);
    };
    sparse("big", size - 16, "0123456789abcdef", size);
    sparse("other", size - 16, "0123456789abcdeF", size);

    Proc p;
    p.args = {"cat", "big"};
    p.stdout_file = "/dev/null";
    p.timeout_s = 120;
    EXPECT_EQ(run_in(p).status, 0);
    EXPECT_EQ(qx_in({"wc", "-c", "big"}).out, "5368709120 big\n");
    Result r = qx_in({"hd", "-s", std::to_string(size - 16), "big"});
    EXPECT_EQ(r.out.substr(0, 11), "13ffffff0  ") << r.out;
    EXPECT_NE(r.out.find("|0123456789abcdef|"), std::string::npos) << r.out;
    r = qx_in({"cmp", "big", "other"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 30), "big other differ: byte 5368709") << r.out;
    EXPECT_NE(r.out.find("byte 5368709120,"), std::string::npos) << r.out;
    r = qx_in({"dd", "if=big", "bs=1M", "skip=5119", "of=tail"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string tail = read_file(path("tail"));
    ASSERT_EQ(tail.size(), 1u << 20);
    EXPECT_EQ(tail.substr(tail.size() - 16), "0123456789abcdef");
    r = qx_in({"dd", "if=tail", "bs=1M", "seek=5119", "of=again"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = qx_in({"cmp", "big", "again"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(qx_in({"truncate", "-s", "6G", "again"}).status, 0);
    EXPECT_NE(qx_in({"stat", "again"}).out.find("Size: 6442450944 "), std::string::npos);
    EXPECT_EQ(qx_in({"truncate", "-s", "4294967297", "again"}).status, 0);
    EXPECT_NE(qx_in({"stat", "again"}).out.find("Size: 4294967297 "), std::string::npos);
    r = qx_in({"tail", "-c", "16", "big"});
    EXPECT_EQ(r.out, "0123456789abcdef");
}
