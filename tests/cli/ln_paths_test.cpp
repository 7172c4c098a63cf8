// ln, readlink, realpath and pwd: links made, link texts and resolved names printed.
#include "bytetools.hpp"
#include "cases.hpp"
#include "fstree.hpp"
#include "peer_cases.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// The usage texts serve two tests: they are the expected output of --help, and
// UsageNamesTheAcceptedLetters takes the option letters out of them. Changing an option line here
// therefore changes both checks. ln also prints this text, on standard output with status 1, when
// the operand count is wrong, so several later cases expect it too.
const std::string ln_usage = "Usage: ln TARGET [LINKNAME]\n"
                             "Create a link to TARGET with the name LINKNAME.\n"
                             "\n"
                             "    -s    make symbolic links instead of hard links\n";
// Only -f, -q and -n stand in this text. The command also takes -e, -m, -v and -z, which the
// letters test adds by hand, so a new switch needs an entry either here or there.
const std::string readlink_usage = "Usage: readlink [OPTION]... FILE\n"
                                   "Print value of a symbolic link.\n"
                                   "\n"
                                   "    -f    print canonical name if FILE is not a symlink\n"
                                   "    -q    quiet\n"
                                   "    -n    do not output the trailing newline\n";
// This text is expected only for --help. Called without operands, realpath reports "missing
// operand" on standard error, while ln and readlink print their usage.
const std::string realpath_usage = "Usage: realpath [OPTION]... FILE...\n"
                                   "Print the resolved absolute file name;\n"
                                   "all but the last component must exist\n"
                                   "\n"
                                   "    -e    --canonicalize-existing ; all components of the path must exist\n"
                                   "    -q    --quiet ; suppress most error messages\n"
                                   "    -z    --zero ; end each output line with NUL, not newline\n";
// pwd has no letters beyond the usage text, so the letters test adds none for it: -P must be the
// one letter the command accepts.
const std::string pwd_usage = "Usage: pwd [OPTION]...\n"
                              "Print the full filename of the current working directory.\n"
                              "\n"
                              "    -P    avoid all symlinks\n";

// A working directory with a file, a directory and links through links:
// f, d/, d/g, l1 -> f, l2 -> l1, ld -> d, ldd -> ld, loop -> loop.
class LinksPaths : public TempDirTest {
protected:
    // The base class sets up first, because every entry below is made in the test's directory
    // through path(). Tests add their own files to this tree, so a new entry here also shows up in
    // the full listing that LnForceAndIntoADirectory compares.
    void SetUp() override
    {
        TempDirTest::SetUp();
        write_file(path("f"), "data");
        make_dir(path("d"));
        write_file(path("d/g"), "g");
        // The first argument is the text stored in the link, the second is where the link goes.
        // The texts are relative, so they resolve from the directory that holds the link: l2 leads
        // to l1 and then to f, and ldd leads to ld and then to d.
        make_link("f", path("l1"));
        make_link("l1", path("l2"));
        make_link("d", path("ld"));
        make_link("ld", path("ldd"));
        // A link that names itself: following it fails with "Too many levels of symbolic links",
        // while reading its text still works and gives "loop".
        make_link("loop", path("loop"));
    }
    // Each case holds the arguments with the command name first, then the expected standard
    // output, standard error and exit status. The commands run through qx_in, so relative operands
    // such as "l2" mean the entries made in SetUp.
    void check(const std::vector<CmdCase> &cases)
    {
        check_cases(cases, [this](const std::vector<std::string> &args) { return qx_in(args); });
    }
};

} // namespace

TEST_F(LinksPaths, UsageAndUnknownSwitches)
{
    // Status 100 is kept for an unknown switch; a wrong operand count gives 1. The stream differs
    // by command: ln and readlink report the switch on standard error with their name in front,
    // realpath and pwd print "Unknown switch" on standard output.
    check({
        {{"ln", "--help"}, ln_usage, "", 0},
        {{"ln"}, ln_usage, "", 1},
        {{"ln", "-s", "a", "b", "c"}, ln_usage, "", 1},
        {{"ln", "-x", "a"}, "", "ln: unknown switch: -x\n", 100},
        {{"readlink", "--help"}, readlink_usage, "", 0},
        {{"readlink"}, readlink_usage, "", 1},
        {{"readlink", "-x", "f"}, "", "readlink: unknown switch: -x\n", 100},
        {{"realpath", "--help"}, realpath_usage, "", 0},
        {{"realpath"}, "", "realpath: missing operand\n", 1},
        {{"realpath", "-x", "f"}, "Unknown switch: -x\n", "", 100},
        {{"pwd", "--help"}, pwd_usage, "", 0},
        {{"pwd", "-x"}, "Unknown switch: -x\n", "", 100},
    });
    // The three-operand call, `ln -s a b c`, has to be turned down before it makes a link under
    // either of these names.
    EXPECT_FALSE(exists(path("c")));
    EXPECT_FALSE(exists(path("b")));
}

// The comparison works both ways: a letter that is accepted but not named fails the test, and so
// does a letter that is named but rejected.
TEST_F(LinksPaths, UsageNamesTheAcceptedLetters)
{
    // The command names deduce to const char pointers in these pairs. That is why the comparisons
    // below wrap cmd in std::string: they must compare the characters, not the addresses.
    for (const auto &[cmd, usage] : {std::pair{"ln", ln_usage}, std::pair{"readlink", readlink_usage},
                                     std::pair{"realpath", realpath_usage}, std::pair{"pwd", pwd_usage}}) {
        // The function passed in answers whether a letter is rejected, and only status 100 counts
        // as that. Any other result means the letter is known, even a failure: -t takes "nosuch"
        // as its directory and -T then lacks an operand, yet both count as accepted. A trial may
        // leave an entry called nosuch behind, which does no harm because only the status is
        // looked at.
        std::set<char> accepted = accepted_letters(
            [&](char l) { return qx_in({cmd, std::string("-") + l, "nosuch"}).status == 100; });
        // ln also knows -f and the extension letters beside the letters its usage text names.
        std::set<char> named = usage_letters(usage);
        // These letters join the -s of the usage text. A switch added to ln without a usage line
        // has to be added here, or the sets differ.
        if (std::string(cmd) == "ln")
            named.insert({'f', 'n', 'r', 't', 'T', 'v'});
        if (std::string(cmd) == "readlink")
            named.insert({'e', 'm', 'v', 'z'}); // the extension letters
        // The usage text gives -e, -q and -z; these are the letters it leaves out.
        if (std::string(cmd) == "realpath")
            named.insert({'m', 's', 'L', 'P'});
        EXPECT_EQ(letters_text(named), letters_text(accepted)) << cmd;
    }
}

TEST_F(LinksPaths, LnMakesHardAndSymbolicLinks)
{
    // The one-operand form takes the link's name from the last component of TARGET and puts the
    // link in the working directory. Running `ln ../d/g` inside w therefore has to make w/g;
    // started in d itself, the name would already be taken.
    make_dir(path("w"));
    Proc p;
    p.args = {"ln", "../d/g"};
    p.cwd = path("w");
    Result r = run_in(p);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
    // lstat matters here. With stat, a symbolic link at w/g pointing to ../d/g would report the
    // inode of d/g as well, and the test could not tell it from the hard link it wants.
    struct stat a, b;
    ASSERT_EQ(lstat(path("w/g").c_str(), &a), 0);
    ASSERT_EQ(lstat(path("d/g").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);

    // The cases build on each other in one directory: the first makes sg, and the fourth fails
    // because sg is there. The last shows that a directory gets no hard link, with the system's
    // "Operation not permitted" passed on in the message.
    check({
        {{"ln", "-s", "d/g", "sg"}, "", "", 0},
        {{"ln", "f", "hf"}, "", "", 0},
        // Only '/' separates: the one-operand name keeps the backslash.
        {{"ln", "-s", "d/x\\y"}, "", "", 0},
        {{"ln", "-s", "f", "sg"}, "", "ln: failed to create symbolic link: File exists\n", 1},
        {{"ln", "nosuch", "h2"}, "", "ln: failed to create hard link: No such file or directory\n", 1},
        {{"ln", "d", "hd"}, "", "ln: failed to create hard link: Operation not permitted\n", 1},
    });
    // read_file follows sg to d/g and finds "g", so the later failed attempt to point sg at f left
    // the link alone. The count of 2 for f is the name f itself plus hf.
    EXPECT_EQ(read_file(path("sg")), "g");
    EXPECT_EQ(links_of(path("f")), 2);
    // readlink does not end its result with a null byte. The zero-filled buffer and the size less
    // one guarantee that one follows the text, so it can be compared as a C string.
    char text[64] = {};
    ASSERT_GT(readlink(path("x\\y").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "d/x\\y");
    EXPECT_FALSE(exists(path("h2")));
}

namespace {

// Looks at the entry itself, not at what a link leads to, so equal results mean two hard links to
// one file. When the entry is missing the expectation fails and 0 is returned from the zeroed
// structure; two missing names would compare equal, but the failure is already recorded.
ino_t inode_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Gives a link's text, or "(not a link)" when the entry is missing or is something else, so a
// caller can compare the result directly and see the reason in the failure. Texts are cut at 255
// bytes, which is enough for the short ones used here.
std::string link_text(const std::string &path)
{
    char text[256] = {};
    return readlink(path.c_str(), text, sizeof text - 1) > 0 ? text : "(not a link)";
}

// Names in `dir`, sorted, so a temporary left behind shows.
std::string names_in(const std::string &dir)
{
    // -A includes names that begin with a dot, where a temporary could hide. Each line end becomes
    // a space, so the last name has one after it too: three entries read "a b e ", and an empty
    // directory gives an empty string.
    Result r = sh("ls -A \"" + dir + "\" | tr '\\n' ' '");
    return r.out;
}

} // namespace

// -f and links into a directory: results and messages of GNU ln on the same operands.
TEST_F(LinksPaths, LnForceAndIntoADirectory)
{
    // Each file holds its own name as content, so a file that was overwritten or replaced shows
    // when it is read. dang points at nothing, to check that -f replaces such a link as well.
    write_file(path("a"), "a");
    write_file(path("b"), "b");
    write_file(path("e"), "e");
    make_dir(path("in"));
    make_link("nowhere", path("dang"));
    // Order counts here. After the first case b is a hard link to a. Linking a onto itself must be
    // refused even with -f, since removing the old name first would remove the source. The call
    // with "in/" fills the directory, so the next one finds in/a and in/b taken; it reports both,
    // which shows that one failed operand does not stop the others.
    check({
        {{"ln", "-f", "a", "b"}, "", "", 0},
        {{"ln", "-f", "a", "a"}, "", "ln: 'a' and 'a' are the same file\n", 1},
        {{"ln", "-sf", "a", "a"}, "", "ln: 'a' and 'a' are the same file\n", 1},
        {{"ln", "-sf", "x", "dang"}, "", "", 0},
        {{"ln", "-s", "a", "b", "e", "in/"}, "", "", 0},
        {{"ln", "-s", "a", "b", "in"}, "",
         "ln: failed to create symbolic link 'in/a': File exists\nln: failed to create symbolic link 'in/b': File exists\n", 1},
        {{"ln", "nosuch1", "nosuch2", "in"}, "",
         "ln: failed to access 'nosuch1': No such file or directory\n"
         "ln: failed to access 'nosuch2': No such file or directory\n", 1},
    });
    // b now shares the inode of a, and a still has its content after the two refused attempts to
    // link it to itself.
    EXPECT_EQ(inode_of(path("b")), inode_of(path("a")));
    EXPECT_EQ(read_file(path("a")), "a");
    // The old link text "nowhere" is gone: -sf replaced the dangling link itself and did not try
    // to create a file at the place it led to.
    EXPECT_EQ(link_text(path("dang")), "x");
    // Without -r the operand is stored as typed. in/a holds "a", which read from inside the
    // directory names in/a itself and not the file above.
    for (const char *n : {"a", "b", "e"})
        EXPECT_EQ(link_text(path(std::string("in/") + n)), n);

    // -f replaces links in the directory: symbolic ones by hard links here.
    check({{{"ln", "-f", "a", "e", "in"}, "", "", 0}});
    // in/a and in/e were symbolic links a moment ago; sharing the inodes of a and e shows they are
    // hard links to the files now. b was not an operand, so in/b below keeps its text.
    EXPECT_EQ(inode_of(path("in/a")), inode_of(path("a")));
    EXPECT_EQ(inode_of(path("in/e")), inode_of(path("e")));
    EXPECT_EQ(link_text(path("in/b")), "b");
    // Trailing separators name no component; a hard link already in place stays.
    check({{{"ln", "-sf", "a/", "b//", "in"}, "", "", 0}, {{"ln", "-f", "a", "b"}, "", "", 0}});
    // The slashes are dropped only when the link's name is worked out: "a/" gives in/a and "b//"
    // gives in/b. The stored texts keep them exactly as typed.
    EXPECT_EQ(link_text(path("in/a")), "a/");
    EXPECT_EQ(link_text(path("in/b")), "b//");
    EXPECT_EQ(names_in(dir), "a b d dang e f in l1 l2 ld ldd loop "); // no temporary left
    EXPECT_EQ(names_in(path("in")), "a b e ");
}

// Where the two-operand form names the link itself, -f does not turn a directory into the
// place for it; and three operands without a directory last stay a wrong operand count.
TEST_F(LinksPaths, LnOperandsKeepTheirMeaning)
{
    // An ordinary file e is needed as a last operand that exists but is no directory, and "in"
    // starts empty so that anything put into it by mistake shows.
    write_file(path("a"), "a");
    write_file(path("e"), "e");
    make_dir(path("in"));
    // With two operands the second is the link's own name, even if a directory has that name: -f
    // refuses to replace it, and without -f the plain "File exists" comes back. Three operands
    // need a directory last. A missing name and a file both fail that test, and the answer is the
    // usage text.
    check({
        {{"ln", "-f", "a", "in"}, "", "ln: in: cannot overwrite directory\n", 1},
        {{"ln", "-sf", "a", "in/"}, "", "ln: in/: cannot overwrite directory\n", 1},
        {{"ln", "a", "in"}, "", "ln: failed to create hard link: File exists\n", 1},
        {{"ln", "a", "e", "nosuch"}, ln_usage, "", 1},
        {{"ln", "-s", "a", "in", "e"}, ln_usage, "", 1},
    });
    // An empty listing shows that no call fell back to making in/a, and the content of e shows
    // that it was not replaced.
    EXPECT_EQ(names_in(path("in")), "");
    EXPECT_FALSE(exists(path("nosuch")));
    EXPECT_EQ(read_file(path("e")), "e");
}

TEST_F(LinksPaths, ReadlinkPrintsTheLinkText)
{
    // Links in the leading components are followed in the usual way, so ldd/g reaches the regular
    // file d/g, which has no link text: "Invalid argument". -q hides messages but the status stays
    // 1. With -f, a name that is not a link is put behind the working directory unchanged, so
    // "ld/../nosuch" keeps its ".." and need not exist, while l1 prints its text "f" without the
    // directory.
    check({
        {{"readlink", "l2"}, "l1\n", "", 0},
        {{"readlink", "-n", "l2"}, "l1", "", 0},
        {{"readlink", "ldd/g"}, "", "readlink: ldd/g: Invalid argument\n", 1},
        {{"readlink", "ldd"}, "ld\n", "", 0},
        {{"readlink", "f"}, "", "readlink: f: Invalid argument\n", 1},
        {{"readlink", "-q", "f"}, "", "", 1},
        {{"readlink", "nosuch"}, "", "readlink: nosuch: No such file or directory\n", 1},
        {{"readlink", "l1", "l2"}, "", "readlink: extra operand 'l2'\n", 1},
        {{"readlink", "-q", "l1", "l2"}, "", "", 1},
        // -f joins, it does not resolve.
        {{"readlink", "-f", "f"}, dir + "/f\n", "", 0},
        {{"readlink", "-f", "-n", "ld/../nosuch"}, dir + "/ld/../nosuch", "", 0},
        {{"readlink", "-f", dir + "/d/g"}, dir + "/d/g\n", "", 0},
        {{"readlink", "-f", "l1"}, "f\n", "", 0},
        // A loop of links has no name: the too-many-levels message, at once.
        {{"readlink", "-f", "loop"}, "", "readlink: loop: Too many levels of symbolic links\n", 1},
        {{"readlink", "-f", "loop/x"}, "", "readlink: loop/x: Too many levels of symbolic links\n", 1},
        {{"readlink", "-f", "-q", "loop"}, "", "", 1},
        {{"readlink", "loop"}, "loop\n", "", 0},
    });
}

TEST_F(LinksPaths, ReadlinkPrintsLongTextsWhole)
{
    // Ten bytes 400 times plus "end" make 4003 bytes. That is longer than a small fixed buffer
    // would hold, yet under the 4096 bytes that Linux sets for a path, so the link can still be
    // created. Its target does not need to exist.
    std::string target;
    for (int i = 0; i < 400; ++i)
        target += "component/";
    target += "end";
    ASSERT_GT(target.size(), 4000u);
    make_link(target, path("long"));
    check({{{"readlink", "long"}, target + "\n", "", 0}});
}

TEST_F(LinksPaths, RealpathResolvesAllButTheLastComponent)
{
    // The last component stays as written unless -e is given: l2 prints as l2 but becomes f with
    // -e, and "ldd/.." ends in "d/..". An operand that fails does not stop the rest: "nosuch/x" is
    // reported, f is still printed, and the status is 1. The NUL ends are added as one-character
    // strings because a literal appended as a C string would stop at the NUL.
    check({
        {{"realpath", "f", "l2", "ldd/g"}, dir + "/f\n" + dir + "/l2\n" + dir + "/d/g\n", "", 0},
        {{"realpath", "-e", "l2", "ldd/g", "ldd"}, dir + "/f\n" + dir + "/d/g\n" + dir + "/d\n", "", 0},
        {{"realpath", "ldd/new"}, dir + "/d/new\n", "", 0},
        {{"realpath", "-e", "ldd/new"}, "", "realpath: ldd/new: No such file or directory\n", 1},
        {{"realpath", "ldd/.."}, dir + "/d/..\n", "", 0},
        {{"realpath", "/"}, "/\n", "", 0},
        {{"realpath", dir + "/ld/g"}, dir + "/d/g\n", "", 0},
        {{"realpath", "-z", "f", "ld"}, dir + "/f" + std::string(1, '\0') + dir + "/ld" + std::string(1, '\0'), "",
         0},
        {{"realpath", "--zero", "--canonicalize-existing", "ld"}, dir + "/d" + std::string(1, '\0'), "", 0},
        {{"realpath", "", "f"}, dir + "/f\n", "realpath: '': No such file or directory\n", 1},
        {{"realpath", "nosuch/x", "f"}, dir + "/f\n", "realpath: nosuch/x: No such file or directory\n", 1},
        {{"realpath", "-q", "nosuch/x"}, "", "", 1},
        {{"realpath", "--quiet", "-e", "loop"}, "", "", 1},
        {{"realpath", "loop/x"}, "", "realpath: loop/x: Too many levels of symbolic links\n", 1},
        // '\' is a byte of a name, not a separator: "d\g" is one name in the working directory.
        {{"realpath", "d\\g"}, dir + "/d\\g\n", "", 0},
        {{"realpath", "-e", "d\\g"}, "", "realpath: d\\g: No such file or directory\n", 1},
    });
}

// A tree for the canonical names (paths relative to the test's directory):
// f, d/, d/sub/, d/g, ld -> d, ls -> d/sub, d/up -> ../f, dangling -> nonexist,
// loop1 <-> loop2, a -> loop1, lsdd -> ls/.., abs -> DIR/d, cy/q1 -> q2 -> q3 -> q1, and
// ch/l30 -> ... -> ch/l1 -> ch/end.
class Canonical : public TempDirTest {
protected:
    // Builds directories before the files and links that go into them. The files are empty because
    // only names are resolved in these tests; no content is read.
    void SetUp() override
    {
        TempDirTest::SetUp();
        write_file(path("f"), "");
        make_dir(path("d"));
        make_dir(path("d/sub"));
        make_dir(path("cy"));
        make_dir(path("ch"));
        write_file(path("d/g"), "");
        write_file(path("ch/end"), "");
        // The order of the links is free, because a symbolic link can be made before its target
        // exists: loop1 is created while loop2 is still missing. Targets are relative to the
        // link's own directory, so d/up needs "../f" to reach f. Only abs holds a full path, which
        // is known at run time from dir.
        for (auto [target, name] : std::vector<std::pair<std::string, std::string>>{
                 {"d", "ld"}, {"d/sub", "ls"}, {"../f", "d/up"}, {"nonexist", "dangling"}, {"loop2", "loop1"},
                 {"loop1", "loop2"}, {"loop1", "a"}, {"ls/..", "lsdd"}, {dir + "/d", "abs"}, {"q2", "cy/q1"},
                 {"q3", "cy/q2"}, {"q1", "cy/q3"}, {"end", "ch/l1"}})
            make_link(target, path(name));
        // Starts at 2 because ch/l1 is in the table above. Each link names its neighbour, l30 to
        // l29 and so on down to l1 and end: 30 links to follow, which is below the 40 that Linux
        // allows before it reports a loop.
        for (int i = 2; i <= 30; ++i)
            make_link("l" + std::to_string(i - 1), path("ch/l" + std::to_string(i)));
    }
    // The case with "@" standing for the directory and the line ends GNU printed.
    void check_gnu(const std::vector<CmdCase> &cases)
    {
        // The expectations are rewritten in a copy, since the directory's name is known only at
        // run time. Arguments are passed on as they are, so an "@" in an operand would not be
        // replaced.
        std::vector<CmdCase> full;
        for (CmdCase c : cases) {
            for (std::string *t : {&c.out, &c.err}) {
                // Repeats until no "@" is left, for outputs with several names such as
                // "@/d/g\n@/d/sub/x". The search starts from the beginning each time, so the
                // directory's own name must not contain "@".
                for (size_t at; (at = t->find('@')) != std::string::npos;)
                    t->replace(at, 1, dir);
                // A case is written without its last line end, which is added here: "@/d" is
                // expected as the directory, "/d" and a newline. Empty text stays empty, and text
                // that ends in NUL is left alone for the -z cases. Output with no ending at all
                // cannot be written this way and needs its own check.
                if (!t->empty() && t->back() != '\0')
                    *t += "\n";
            }
            full.push_back(c);
        }
        check_cases(full, [this](const std::vector<std::string> &args) { return qx_in(args); });
    }
};

// readlink -e and -m, realpath -s, -L and -P, alone and with -e or -m: the bytes GNU
// readlink (with -v, as readlink here reports by default) and GNU realpath 9.1 print on this
// tree. A loop followed under -m stops on the name GNU stops on; a chain of 30 distinct links
// is no loop.
TEST_F(Canonical, AsGnuResolves)
{
    // The same operands run under each set of options, so the groups can be read side by side.
    // "ls/.." tells the ways apart: ls leads to d/sub, so resolving the link before ".." gives
    // "@/d", while -s and -L drop "ls" as text and give "@". lsdd has no ".." in the operand, so
    // -L resolves it to "@/d" like -P, and only -s keeps "@/lsdd". With -m missing names and files
    // used as directories are accepted, so "f/x" prints; the empty operand fails in every group.
    check_gnu({
        {{"readlink", "-e", "ls/.."}, "@/d", "", 0},
        {{"readlink", "-e", "lsdd"}, "@/d", "", 0},
        {{"readlink", "-e", "ld/g"}, "@/d/g", "", 0},
        {{"readlink", "-e", "nonexist/a/../b"}, "", "readlink: nonexist/a/../b: No such file or directory", 1},
        {{"readlink", "-e", "f/x"}, "", "readlink: f/x: Not a directory", 1},
        {{"readlink", "-e", "f/.."}, "", "readlink: f/..: Not a directory", 1},
        {{"readlink", "-e", "f/."}, "", "readlink: f/.: Not a directory", 1},
        {{"readlink", "-e", "f/"}, "", "readlink: f/: Not a directory", 1},
        {{"readlink", "-e", "dangling"}, "", "readlink: dangling: No such file or directory", 1},
        {{"readlink", "-e", "dangling/x"}, "", "readlink: dangling/x: No such file or directory", 1},
        {{"readlink", "-e", "loop1"}, "", "readlink: loop1: Too many levels of symbolic links", 1},
        {{"readlink", "-e", "a"}, "", "readlink: a: Too many levels of symbolic links", 1},
        {{"readlink", "-e", "cy/q1"}, "", "readlink: cy/q1: Too many levels of symbolic links", 1},
        {{"readlink", "-e", "ch/l30"}, "@/ch/end", "", 0},
        {{"readlink", "-e", "nonexist/."}, "", "readlink: nonexist/.: No such file or directory", 1},
        {{"readlink", "-e", "nonexist/x/"}, "", "readlink: nonexist/x/: No such file or directory", 1},
        {{"readlink", "-e", "nonexist/./x"}, "", "readlink: nonexist/./x: No such file or directory", 1},
        {{"readlink", "-e", "d/up"}, "@/f", "", 0},
        {{"readlink", "-e", "abs/sub/../g"}, "@/d/g", "", 0},
        {{"readlink", "-e", ""}, "", "readlink: '': No such file or directory", 1},
        {{"readlink", "-e", "//x"}, "", "readlink: //x: No such file or directory", 1},
        {{"readlink", "-m", "ls/.."}, "@/d", "", 0},
        {{"readlink", "-m", "lsdd"}, "@/d", "", 0},
        {{"readlink", "-m", "ld/g"}, "@/d/g", "", 0},
        {{"readlink", "-m", "nonexist/a/../b"}, "@/nonexist/b", "", 0},
        {{"readlink", "-m", "f/x"}, "@/f/x", "", 0},
        {{"readlink", "-m", "f/.."}, "@", "", 0},
        {{"readlink", "-m", "f/."}, "@/f", "", 0},
        {{"readlink", "-m", "f/"}, "@/f", "", 0},
        {{"readlink", "-m", "dangling"}, "@/nonexist", "", 0},
        {{"readlink", "-m", "dangling/x"}, "@/nonexist/x", "", 0},
        {{"readlink", "-m", "loop1"}, "@/loop1", "", 0},
        {{"readlink", "-m", "a"}, "@/loop2", "", 0},
        {{"readlink", "-m", "cy/q1"}, "@/cy/q3", "", 0},
        {{"readlink", "-m", "ch/l30"}, "@/ch/end", "", 0},
        {{"readlink", "-m", "nonexist/."}, "@/nonexist", "", 0},
        {{"readlink", "-m", "nonexist/x/"}, "@/nonexist/x", "", 0},
        {{"readlink", "-m", "nonexist/./x"}, "@/nonexist/x", "", 0},
        {{"readlink", "-m", "d/up"}, "@/f", "", 0},
        {{"readlink", "-m", "abs/sub/../g"}, "@/d/g", "", 0},
        {{"readlink", "-m", ""}, "", "readlink: '': No such file or directory", 1},
        {{"readlink", "-m", "//x"}, "/x", "", 0},
        {{"realpath", "-s", "ls/.."}, "@", "", 0},
        {{"realpath", "-s", "lsdd"}, "@/lsdd", "", 0},
        {{"realpath", "-s", "ld/g"}, "@/ld/g", "", 0},
        {{"realpath", "-s", "nonexist/a/../b"}, "", "realpath: nonexist/a/../b: No such file or directory", 1},
        {{"realpath", "-s", "f/x"}, "", "realpath: f/x: Not a directory", 1},
        {{"realpath", "-s", "f/.."}, "", "realpath: f/..: Not a directory", 1},
        {{"realpath", "-s", "f/."}, "", "realpath: f/.: Not a directory", 1},
        {{"realpath", "-s", "f/"}, "", "realpath: f/: Not a directory", 1},
        {{"realpath", "-s", "dangling"}, "@/dangling", "", 0},
        {{"realpath", "-s", "dangling/x"}, "@/dangling/x", "", 0},
        {{"realpath", "-s", "loop1"}, "", "realpath: loop1: Too many levels of symbolic links", 1},
        {{"realpath", "-s", "a"}, "", "realpath: a: Too many levels of symbolic links", 1},
        {{"realpath", "-s", "cy/q1"}, "", "realpath: cy/q1: Too many levels of symbolic links", 1},
        {{"realpath", "-s", "ch/l30"}, "@/ch/l30", "", 0},
        {{"realpath", "-s", "nonexist/."}, "", "realpath: nonexist/.: No such file or directory", 1},
        {{"realpath", "-s", "nonexist/x/"}, "@/nonexist/x", "", 0},
        {{"realpath", "-s", "nonexist/./x"}, "@/nonexist/x", "", 0},
        {{"realpath", "-s", "d/up"}, "@/d/up", "", 0},
        {{"realpath", "-s", "abs/sub/../g"}, "@/abs/g", "", 0},
        {{"realpath", "-s", ""}, "", "realpath: '': No such file or directory", 1},
        {{"realpath", "-s", "//x"}, "/x", "", 0},
        {{"realpath", "-L", "ls/.."}, "@", "", 0},
        {{"realpath", "-L", "lsdd"}, "@/d", "", 0},
        {{"realpath", "-L", "ld/g"}, "@/d/g", "", 0},
        {{"realpath", "-L", "nonexist/a/../b"}, "", "realpath: nonexist/a/../b: No such file or directory", 1},
        {{"realpath", "-L", "f/x"}, "", "realpath: f/x: Not a directory", 1},
        {{"realpath", "-L", "f/.."}, "", "realpath: f/..: Not a directory", 1},
        {{"realpath", "-L", "f/."}, "", "realpath: f/.: Not a directory", 1},
        {{"realpath", "-L", "f/"}, "", "realpath: f/: Not a directory", 1},
        {{"realpath", "-L", "dangling"}, "@/nonexist", "", 0},
        {{"realpath", "-L", "dangling/x"}, "", "realpath: dangling/x: No such file or directory", 1},
        {{"realpath", "-L", "loop1"}, "", "realpath: loop1: Too many levels of symbolic links", 1},
        {{"realpath", "-L", "a"}, "", "realpath: a: Too many levels of symbolic links", 1},
        {{"realpath", "-L", "cy/q1"}, "", "realpath: cy/q1: Too many levels of symbolic links", 1},
        {{"realpath", "-L", "ch/l30"}, "@/ch/end", "", 0},
        {{"realpath", "-L", "nonexist/."}, "", "realpath: nonexist/.: No such file or directory", 1},
        {{"realpath", "-L", "nonexist/x/"}, "", "realpath: nonexist/x/: No such file or directory", 1},
        {{"realpath", "-L", "nonexist/./x"}, "", "realpath: nonexist/./x: No such file or directory", 1},
        {{"realpath", "-L", "d/up"}, "@/f", "", 0},
        {{"realpath", "-L", "abs/sub/../g"}, "@/d/g", "", 0},
        {{"realpath", "-L", ""}, "", "realpath: '': No such file or directory", 1},
        {{"realpath", "-L", "//x"}, "/x", "", 0},
        {{"realpath", "-P", "ls/.."}, "@/d", "", 0},
        {{"realpath", "-P", "lsdd"}, "@/d", "", 0},
        {{"realpath", "-P", "ld/g"}, "@/d/g", "", 0},
        {{"realpath", "-P", "nonexist/a/../b"}, "", "realpath: nonexist/a/../b: No such file or directory", 1},
        {{"realpath", "-P", "f/x"}, "", "realpath: f/x: Not a directory", 1},
        {{"realpath", "-P", "f/.."}, "", "realpath: f/..: Not a directory", 1},
        {{"realpath", "-P", "f/."}, "", "realpath: f/.: Not a directory", 1},
        {{"realpath", "-P", "f/"}, "", "realpath: f/: Not a directory", 1},
        {{"realpath", "-P", "dangling"}, "@/nonexist", "", 0},
        {{"realpath", "-P", "dangling/x"}, "", "realpath: dangling/x: No such file or directory", 1},
        {{"realpath", "-P", "loop1"}, "", "realpath: loop1: Too many levels of symbolic links", 1},
        {{"realpath", "-P", "a"}, "", "realpath: a: Too many levels of symbolic links", 1},
        {{"realpath", "-P", "cy/q1"}, "", "realpath: cy/q1: Too many levels of symbolic links", 1},
        {{"realpath", "-P", "ch/l30"}, "@/ch/end", "", 0},
        {{"realpath", "-P", "nonexist/."}, "", "realpath: nonexist/.: No such file or directory", 1},
        {{"realpath", "-P", "nonexist/x/"}, "", "realpath: nonexist/x/: No such file or directory", 1},
        {{"realpath", "-P", "nonexist/./x"}, "", "realpath: nonexist/./x: No such file or directory", 1},
        {{"realpath", "-P", "d/up"}, "@/f", "", 0},
        {{"realpath", "-P", "abs/sub/../g"}, "@/d/g", "", 0},
        {{"realpath", "-P", ""}, "", "realpath: '': No such file or directory", 1},
        {{"realpath", "-P", "//x"}, "/x", "", 0},
        {{"realpath", "-s", "-e", "ls/.."}, "@", "", 0},
        {{"realpath", "-s", "-e", "lsdd"}, "@/lsdd", "", 0},
        {{"realpath", "-s", "-e", "ld/g"}, "@/ld/g", "", 0},
        {{"realpath", "-s", "-e", "nonexist/a/../b"}, "", "realpath: nonexist/a/../b: No such file or directory", 1},
        {{"realpath", "-s", "-e", "f/x"}, "", "realpath: f/x: Not a directory", 1},
        {{"realpath", "-s", "-e", "f/.."}, "", "realpath: f/..: Not a directory", 1},
        {{"realpath", "-s", "-e", "f/."}, "", "realpath: f/.: Not a directory", 1},
        {{"realpath", "-s", "-e", "f/"}, "", "realpath: f/: Not a directory", 1},
        {{"realpath", "-s", "-e", "dangling"}, "", "realpath: dangling: No such file or directory", 1},
        {{"realpath", "-s", "-e", "dangling/x"}, "", "realpath: dangling/x: No such file or directory", 1},
        {{"realpath", "-s", "-e", "loop1"}, "", "realpath: loop1: Too many levels of symbolic links", 1},
        {{"realpath", "-s", "-e", "a"}, "", "realpath: a: Too many levels of symbolic links", 1},
        {{"realpath", "-s", "-e", "cy/q1"}, "", "realpath: cy/q1: Too many levels of symbolic links", 1},
        {{"realpath", "-s", "-e", "ch/l30"}, "@/ch/l30", "", 0},
        {{"realpath", "-s", "-e", "nonexist/."}, "", "realpath: nonexist/.: No such file or directory", 1},
        {{"realpath", "-s", "-e", "nonexist/x/"}, "", "realpath: nonexist/x/: No such file or directory", 1},
        {{"realpath", "-s", "-e", "nonexist/./x"}, "", "realpath: nonexist/./x: No such file or directory", 1},
        {{"realpath", "-s", "-e", "d/up"}, "@/d/up", "", 0},
        {{"realpath", "-s", "-e", "abs/sub/../g"}, "@/abs/g", "", 0},
        {{"realpath", "-s", "-e", ""}, "", "realpath: '': No such file or directory", 1},
        {{"realpath", "-s", "-e", "//x"}, "", "realpath: //x: No such file or directory", 1},
        {{"realpath", "-L", "-m", "ls/.."}, "@", "", 0},
        {{"realpath", "-L", "-m", "lsdd"}, "@/d", "", 0},
        {{"realpath", "-L", "-m", "ld/g"}, "@/d/g", "", 0},
        {{"realpath", "-L", "-m", "nonexist/a/../b"}, "@/nonexist/b", "", 0},
        {{"realpath", "-L", "-m", "f/x"}, "@/f/x", "", 0},
        {{"realpath", "-L", "-m", "f/.."}, "@", "", 0},
        {{"realpath", "-L", "-m", "f/."}, "@/f", "", 0},
        {{"realpath", "-L", "-m", "f/"}, "@/f", "", 0},
        {{"realpath", "-L", "-m", "dangling"}, "@/nonexist", "", 0},
        {{"realpath", "-L", "-m", "dangling/x"}, "@/nonexist/x", "", 0},
        {{"realpath", "-L", "-m", "loop1"}, "@/loop1", "", 0},
        {{"realpath", "-L", "-m", "a"}, "@/loop2", "", 0},
        {{"realpath", "-L", "-m", "cy/q1"}, "@/cy/q3", "", 0},
        {{"realpath", "-L", "-m", "ch/l30"}, "@/ch/end", "", 0},
        {{"realpath", "-L", "-m", "nonexist/."}, "@/nonexist", "", 0},
        {{"realpath", "-L", "-m", "nonexist/x/"}, "@/nonexist/x", "", 0},
        {{"realpath", "-L", "-m", "nonexist/./x"}, "@/nonexist/x", "", 0},
        {{"realpath", "-L", "-m", "d/up"}, "@/f", "", 0},
        {{"realpath", "-L", "-m", "abs/sub/../g"}, "@/d/g", "", 0},
        {{"realpath", "-L", "-m", ""}, "", "realpath: '': No such file or directory", 1},
        {{"realpath", "-L", "-m", "//x"}, "/x", "", 0},
    });
}

// --relative-to and --relative-base, as GNU realpath: DIR is resolved as GNU resolves it
// (a missing one ends the command), a name below the base is printed relative to it or to
// the --relative-to DIR inside it; a --relative-to DIR outside the base makes every name
// whole. Without -m, -s, -L or -P a name keeps the resolution it always had (its last
// component as written), so `realpath --relative-to ld d/g` matches GNU while the names
// themselves are printed as before.
TEST_F(Canonical, RelativeNames)
{
    // Seen from "/", a name is its full path less the first slash, which is what the two cases
    // with "/" as the directory expect.
    const std::string up = dir.substr(1); // dir without its leading '/'
    // From d/sub it takes two steps up to reach f, hence "../../f"; the directory itself prints as
    // ".". A missing last component is accepted for DIR unless -e is given, so "nonexist" works
    // and "nonexist/a/b" does not. With -s, ld is not resolved, so d/g is "../d/g" from it instead
    // of "g". When --relative-to is repeated the last one counts. The length 7 is needed because
    // "../f\0g\0" built without it would end at the first NUL.
    check_gnu({
        {{"realpath", "--relative-to=d", "f"}, "../f", "", 0},
        {{"realpath", "--relative-to=d", "d/g", "d"}, "g\n.", "", 0},
        {{"realpath", "--relative-to=/", "f"}, up + "/f", "", 0},
        {{"realpath", "--relative-to=d/sub", "f"}, "../../f", "", 0},
        {{"realpath", "--relative-to=nonexist", "f"}, "../f", "", 0},
        {{"realpath", "--relative-to", "ld", "d/g"}, "g", "", 0},
        {{"realpath", "-s", "--relative-to=ld", "d/g"}, "../d/g", "", 0},
        {{"realpath", "-m", "--relative-to=nonexist/x", "f"}, "../../f", "", 0},
        {{"realpath", "-e", "--relative-to=nonexist", "f"}, "", "realpath: nonexist: No such file or directory", 1},
        {{"realpath", "--relative-to=nonexist/a/b", "f"}, "", "realpath: nonexist/a/b: No such file or directory", 1},
        {{"realpath", "--relative-to=", "f"}, "", "realpath: '': No such file or directory", 1},
        {{"realpath", "--relative-base=d", "f", "d/g", "d"}, "@/f\ng\n.", "", 0},
        {{"realpath", "--relative-base=/", "/", "f"}, ".\n" + up + "/f", "", 0},
        {{"realpath", "--relative-base=d", "--relative-to=d/sub", "d/g", "f"}, "../g\n@/f", "", 0},
        {{"realpath", "--relative-to=d", "--relative-base=d/sub", "d/g", "d/sub/x"}, "@/d/g\n@/d/sub/x", "", 0},
        {{"realpath", "--relative-to=d", "--relative-to=d/sub", "f"}, "../../f", "", 0},
        {{"realpath", "--relative-to=d", "-z", "f", "d/g"}, std::string("../f\0g\0", 7), "", 0},
    });
}

// The letters that pick a way: the last of readlink's -f, -e and -m, of realpath's -e and
// -m, and of -s, -L and -P counts; -z ends names with NUL, -n with nothing; -v undoes an
// earlier -q. The long spellings are GNU's.
TEST_F(Canonical, LastLetterCounts)
{
    // Each pair gives the same operand with the letters swapped, and the operand is one whose
    // result differs: nonexist fails under -e and prints under -m, lsdd is "@/lsdd" under -s and
    // "@/d" under -P. The explicit lengths 4 and 2 keep the closing NUL in the string, which also
    // stops check_gnu from adding a newline. In the last case -q hides the message for nonexist,
    // but the status is still 1 and f is still printed.
    check_gnu({
        {{"readlink", "-m", "-e", "nonexist"}, "", "readlink: nonexist: No such file or directory", 1},
        {{"readlink", "-e", "-m", "nonexist"}, "@/nonexist", "", 0},
        {{"readlink", "-e", "-f", "ld/../x"}, "@/ld/../x", "", 0}, // -f keeps joining
        {{"readlink", "-f", "-m", "ld/../x"}, "@/x", "", 0},
        {{"readlink", "-z", "-e", "ld"}, std::string("@/d\0", 4), "", 0},
        {{"readlink", "-z", "ld"}, std::string("d\0", 2), "", 0},
        {{"readlink", "-q", "-e", "nonexist"}, "", "", 1},
        {{"readlink", "-q", "-v", "-e", "nonexist"}, "", "readlink: nonexist: No such file or directory", 1},
        {{"readlink", "-v", "-q", "-e", "nonexist"}, "", "", 1},
        {{"realpath", "-m", "-e", "nonexist"}, "", "realpath: nonexist: No such file or directory", 1},
        {{"realpath", "-e", "-m", "nonexist"}, "@/nonexist", "", 0},
        {{"realpath", "-s", "-P", "lsdd"}, "@/d", "", 0},
        {{"realpath", "-P", "-s", "lsdd"}, "@/lsdd", "", 0},
        {{"realpath", "-s", "-L", "ls/.."}, "@", "", 0},
        {{"realpath", "-L", "-P", "ls/.."}, "@/d", "", 0},
        {{"realpath", "--canonicalize-missing", "--no-symlinks", "ld/x"}, "@/ld/x", "", 0},
        {{"realpath", "--strip", "--logical", "ls/.."}, "@", "", 0},
        {{"realpath", "--physical", "ls/.."}, "@/d", "", 0},
        {{"realpath", "-P", "nonexist/x"}, "", "realpath: nonexist/x: No such file or directory", 1},
        {{"realpath", "-q", "-m", "-e", "nonexist", "f"}, "@/f", "", 1},
    });
    // Checked apart from the table, because check_gnu would add a newline to an expected text that
    // does not end in NUL.
    Result r = qx_in({"readlink", "-n", "-z", "-e", "ld"});
    EXPECT_EQ(r.out, dir + "/d"); // -n: no end at all
}

TEST_F(LinksPaths, PwdPrintsThePhysicalDirectory)
{
    // The empty string stands for no option. It is not passed on, since an empty argument is not
    // the same as none.
    for (std::string opt : {"", "-P"}) {
        Proc p;
        p.args = {"pwd"};
        if (!opt.empty())
            p.args.push_back(opt);
        // The command is started through two links, ldd to ld to d, and has to name d with and
        // without -P.
        p.cwd = path("ldd");
        Result r = run(p);
        EXPECT_EQ(r.out, dir + "/d\n") << opt;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(LinksPaths, PwdAndReadlinkInADirectoryLongerThanPathMax)
{
    // 30 levels of 200-byte names, about 6000 bytes, reached with one chdir per level.
    std::string name(200, 'n');
    // The expected name grows with each level: 30 times 201 bytes, slash included, is 6030 bytes
    // on top of dir, well past the 4096 checked below. Each single name of 200 bytes stays under
    // the usual limit of 255.
    std::string expect = dir;
    // This moves the test process itself, and the commands started below inherit the place. Going
    // down by one short relative name at a time is required, because the system refuses a path
    // longer than its limit when it is given in one piece.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        ASSERT_EQ(chdir(name.c_str()), 0);
        expect += "/" + name;
    }
    ASSERT_GT(expect.size(), 4096u);
    // x does not exist: readlink -f only joins it to the working directory, so this case checks
    // that the join, too, copes with a directory name of this length.
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"pwd"}, expect + "\n"},
        {{"pwd", "-P"}, expect + "\n"},
        {{"readlink", "-f", "x"}, expect + "/x\n"},
    };
    for (const auto &[args, out] : cases) {
        Result r = qx(args); // in the deep working directory
        // Compared inside EXPECT_TRUE so that a failure reports the two sizes instead of printing
        // two texts of some 6000 bytes.
        EXPECT_TRUE(r.out == out) << args.size() << ": " << r.out.size() << " bytes, not " << out.size();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // Removed bottom up, also one chdir per level.
    for (int i = 0; i < 30; ++i) {
        // A directory has to be left and empty before it can be removed, so each step goes up
        // first and then removes the level it came from. After 30 rounds the process is back in
        // the test's directory.
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(name.c_str()), 0);
    }
}

TEST_F(LinksPaths, PwdOfARemovedDirectory)
{
    // The shell stays inside the directory while removing it by way of its parent, so the command
    // starts in a place that no longer has a name. Running "$QX" pwd matters, because a bare pwd
    // would be the shell's own. The message is expected on standard output, with nothing on
    // standard error.
    Result r = sh("mkdir gone && cd gone && rmdir ../gone && \"$QX\" pwd", "", dir);
    EXPECT_EQ(r.out, "pwd: failed to get current working directory\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// --- The extensions, next to GNU ln 9.1 on the same input ---

TEST_F(LinksPaths, LnVerboseTargetsAndRelativeLinks)
{
    // The tree is built in the directory passed in, not through path(), so that the checker can
    // ask for it where and as often as it needs. Every case expects a tree that starts from this
    // one, with no trace of the cases before it.
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "a");
        write_file(d + "/b", "b");
        make_dir(d + "/d");
        make_link("d", d + "/dl");
        make_dir(d + "/p");
        make_dir(d + "/p/q");
    };
    // The listing of an untouched tree: type, mode and name, then the content of a file or the
    // text of a link. A case that only adds entries appends them; one that replaces an entry, such
    // as `-sfv b a`, has to write out the whole listing.
    const std::string base = "f 644 a=a\nf 644 b=b\nd 755 d\nl dl->d\nd 755 p\nd 755 p/q\n";
    // The arguments leave out the command name. Verbose output shows the kind of link: "->" for
    // symbolic, "=>" for hard. For -r, the link p/q/rel lies two levels down, so a becomes
    // "../../a", and a link inside its own target gets ".". Errors expect the bare base, so
    // nothing may be made before the failure. The one case with an extra last text, `-sT a d`, has
    // a second wording of its message that quotes the name.
    std::vector<PeerCase> cases = {
        {{"-sv", "a", "s"}, "", "'s' -> 'a'\n", "", 0, base + "l s->a\n"},
        {{"-v", "a", "h"}, "", "'h' => 'a'\n", "", 0, base + "f 644 h=a\n"},
        {{"-sfv", "b", "a"}, "", "'a' -> 'b'\n", "", 0, "l a->b\nf 644 b=b\nd 755 d\nl dl->d\nd 755 p\nd 755 p/q\n"},
        {{"-sv", "a", "b", "dl"}, "", "'dl/a' -> 'a'\n'dl/b' -> 'b'\n", "", 0, base + "l d/a->a\nl d/b->b\n"},
        // -n: a link to a directory is no directory to link into.
        {{"-sn", "a", "b", "dl"}, "", "", "ln: target 'dl': Not a directory\n", 1, base},
        {{"-snf", "a", "dl"}, "", "", "", 0, "f 644 a=a\nf 644 b=b\nd 755 d\nl dl->a\nd 755 p\nd 755 p/q\n"},
        {{"-sT", "a", "z"}, "", "", "", 0, base + "l z->a\n"},
        {{"-sT", "a", "d"}, "", "", "ln: failed to create symbolic link: File exists\n", 1, base,
         "ln: failed to create symbolic link 'd': File exists\n"},
        {{"-svt", "d", "a", "b"}, "", "'d/a' -> 'a'\n'd/b' -> 'b'\n", "", 0, base + "l d/a->a\nl d/b->b\n"},
        {{"--target-directory=d", "a"}, "", "", "", 0, base + "f 644 d/a=a\n"},
        {{"-st", "nod", "a"}, "", "", "ln: failed to access 'nod': No such file or directory\n", 1, base},
        {{"-st", "a", "b"}, "", "", "ln: target 'a' is not a directory\n", 1, base},
        {{"-st", "d", "-T", "a"}, "", "", "ln: cannot combine --target-directory and --no-target-directory\n", 1, base},
        // -r: the text leads from the link's directory to TARGET, named from here.
        {{"-srv", "a", "p/q/rel"}, "", "'p/q/rel' -> '../../a'\n", "", 0, base + "l p/q/rel->../../a\n"},
        {{"-srv", "p/q", "d/up"}, "", "'d/up' -> '../p/q'\n", "", 0, base + "l d/up->../p/q\n"},
        {{"-sr", "nowhere/x", "p/miss"}, "", "", "", 0, base + "l p/miss->../nowhere/x\n"},
        {{"-sr", "dl/../a", "p/viadl"}, "", "", "", 0, base + "l p/viadl->../a\n"}, // dl resolved, then ".."
        {{"-sr", "p/q", "p/q/self"}, "", "", "", 0, base + "l p/q/self->.\n"},
        {{"-srt", "p/q", "a", "b"}, "", "", "", 0, base + "l p/q/a->../../a\nl p/q/b->../../b\n"},
        {{"-r", "a", "h"}, "", "", "ln: cannot do --relative without --symbolic\n", 1, base},
    };
    check_peer_cases(dir, "ln", cases, setup);
    // An absolute TARGET is made relative too.
    ASSERT_EQ(mkdir(path("abs").c_str(), 0755), 0);
    // A separate directory keeps the listing to two entries. Link and target lie side by side in
    // it, so the full path given as TARGET has to shrink to "a".
    write_file(path("abs/a"), "a");
    Result r = qx_in({"ln", "-sr", path("abs/a"), "abs/r"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_of(path("abs")), "f 644 a=a\nl r->a\n");
    // A wrong operand count shows the usage text, as before.
    for (const auto &args : std::vector<std::vector<std::string>>{{"ln", "-T", "a"}, {"ln", "-sT", "a", "b", "c"}, {"ln", "-t", "d"}}) {
        // Each of these has a wrong number of names: one and then three with -T, which wants
        // TARGET and LINKNAME, and none after the directory with -t.
        r = qx_in(args);
        EXPECT_EQ(r.out, ln_usage) << args[1];
        EXPECT_EQ(r.status, 1);
    }
}
