// "--" ends the options of every command: names that begin with a dash can then be given
// as operands. Each case stands next to what GNU coreutils 9.1 printed for the same line.
#include "bytetools.hpp"
#include "fstree.hpp"
#include "qx_test.hpp"

using namespace qxt;

namespace {

class DoubleDash : public TempDirTest {
protected:
    struct Case {
        std::string line; // a sh command line; Q stands for "$QX"
        std::string out;  // standard output and error, then "rc=STATUS"
        std::string tree; // the directory afterwards, as tree_of shows it (in its order)
        std::string gnu;  // GNU's output where it differs in form from ours (empty: the same)
    };

    // The fixture: a file "-f" and a directory "-d" holding "x".
    void prepare()
    {
        write_file(path("-f"), "one\ntwo\n");
        make_dir(path("-d"));
        write_file(path("-d/x"), "");
    }

    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            prepare();
            std::string line = c.line;
            for (size_t at; (at = line.find("Q ")) != std::string::npos;)
                line.replace(at, 2, "\"$QX\" ");
            Result r = sh("(" + line + ") 2>&1; echo rc=$?", "", dir);
            EXPECT_EQ(r.out, c.out) << c.line;
            EXPECT_EQ(tree_of(dir), c.tree) << c.line;
            TearDown();
            SetUp();
        }
    }
};

const std::string fixture = "d 755 -d\nf 644 -d/x=\nf 644 -f=one\ntwo\n\n";

} // namespace

TEST_F(DoubleDash, EndsTheOptionsOfEveryCommand)
{
    check({
        {"Q rm -rf -- -d", "rc=0\n", "f 644 -f=one\ntwo\n\n", ""},
        {"Q rm -- -f", "rc=0\n", "d 755 -d\nf 644 -d/x=\n", ""},
        {"Q cat -- -f", "one\ntwo\nrc=0\n", fixture, ""},
        {"Q ls -- -f -d", "-f\n\n-d:\nx\nrc=0\n", fixture, ""},
        {"Q head -n 1 -- -f", "one\nrc=0\n", fixture, ""},
        {"Q tail -n 1 -- -f", "two\nrc=0\n", fixture, ""},
        {"Q sort -r -- -f", "two\none\nrc=0\n", fixture, ""},
        {"Q mkdir -- -n", "rc=0\n", "d 755 -d\nd 755 -n\nf 644 -d/x=\nf 644 -f=one\ntwo\n\n", ""},
        {"Q rmdir -- -d/x", "rmdir: failed to remove '-d/x': Not a directory\nrc=1\n", fixture, ""},
        {"Q cp -- -f -g", "rc=0\n", fixture + "f 644 -g=one\ntwo\n\n", ""},
        {"Q mv -- -f -g", "rc=0\n", "d 755 -d\nf 644 -d/x=\nf 644 -g=one\ntwo\n\n", ""},
        {"Q ln -s -- -f -l", "rc=0\n", fixture + "l -l->-f\n", ""},
        {"Q seq -- -1 1", "-1\n0\n1\nrc=0\n", fixture, ""},
        {"Q uname -s --", "Linux\nrc=0\n", fixture, ""},
        {"Q env -i -- A=1", "A=1\nrc=0\n", fixture, ""},
        {"Q yes -- | head -n 2", "y\ny\nrc=0\n", fixture, ""},
        {"Q yes -- -- | head -n 1", "--\nrc=0\n", fixture, ""}, // only the first one ends the options
        {"Q tee -- -o < ./-f", "one\ntwo\nrc=0\n", fixture + "f 644 -o=one\ntwo\n\n", ""},
        {"Q wc -l -- -f", "2 -f\nrc=0\n", fixture, ""},
        {"Q cmp -- -f -f", "rc=0\n", fixture, ""},
        {"Q truncate -s 3 -- -f", "rc=0\n", "d 755 -d\nf 644 -d/x=\nf 644 -f=one\n", ""},
        {"Q stat -c %n -- -f", "-f\nrc=0\n", fixture, ""},
        {"Q hd -- -f", "00000000  6f 6e 65 0a 74 77 6f 0a                           |one.two.|\n00000008\nrc=0\n",
         fixture, ""},
        {"Q tree -- -d | head -n 1", "-d\nrc=0\n", fixture, ""},
        {"Q chmod -- -w -f && Q stat -c %a -- -f", "444\nrc=0\n", "d 755 -d\nf 444 -f=one\ntwo\n\nf 644 -d/x=\n", ""},
        {"Q dd -- if=-f status=none", "one\ntwo\nrc=0\n", fixture, ""},
        // a "--" after a mode is a file, as chmod's own operand rule has it; a second "--"
        // for dd is an operand, which dd does not know
        {"Q chmod 600 -- -f", "chmod: cannot access '--': No such file or directory\nrc=1\n",
         "d 755 -d\nf 600 -f=one\ntwo\n\nf 644 -d/x=\n", "rc=0\n"},
        {"Q dd -- -- status=none", "dd: invalid argument: '--'\nrc=1\n", fixture,
         "dd: unrecognized operand '--'\nTry 'dd --help' for more information.\nrc=1\n"},
        // forms of our own: cat -n pads with blanks, the message of env has no quotes
        {"Q cat -n -- -f", "     1  one\n     2  two\nrc=0\n", fixture, "     1\tone\n     2\ttwo\nrc=0\n"},
        {"Q env -i A=1 --", "env: --: No such file or directory\nrc=1\n", fixture,
         "env: '--': No such file or directory\nrc=127\n"},
    });
}

// Words that are not options keep what they mean: test takes "--" as a string, echo prints it.
TEST_F(DoubleDash, WordsThatAreNoOptions)
{
    check({
        {"Q test -- ; echo $?", "0\nrc=0\n", fixture, ""},
        {"Q test -- = -- ; echo $?", "0\nrc=0\n", fixture, ""},
        {"Q test -n -- ; echo $?", "0\nrc=0\n", fixture, ""},
        {"Q echo -- x", "-- x\nrc=0\n", fixture, ""},
        {"Q true --", "rc=0\n", fixture, ""},
    });
}
