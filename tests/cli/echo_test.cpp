// echo: operands, -n/-e/-E, escapes, the 256-byte escape buffer, and stopping option scan.
#include "qx_test.hpp"
#include "usage_letters.hpp"

using namespace qxt;

namespace {

const std::string usage =
    "Usage: echo [OPTION]... [STRING]...\n"
    "Echo the STRING(s) to standard output.\n"
    "\n"
    "    -e    enable interpretation of backslash escapes\n"
    "    -E    disable interpretation of backslash escapes (default)\n"
    "    -n    do not output the trailing newline\n"
    "\n"
    "  If -e is in effect, the following sequences are recognized:\n"
    "   \\\\     backslash\n"
    "   \\a     alert (BEL)\n"
    "   \\b     backspace\n"
    "   \\e     escape\n"
    "   \\n     new line\n"
    "   \\r     carriage return\n"
    "   \\t     horizontal tab\n"
    "   \\v     vertical tab\n"
    "   \\xHH   byte with hexadecimal value HH (exactly 2 digits)\n";

struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
};

void check(const Case &c)
{
    std::vector<std::string> args{"echo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = qx(args);
    std::string shown;
    for (const std::string &a : c.args)
        shown += "[" + a + "]";
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.status, c.status) << shown;
}

TEST(EchoTest, OperandsAndOptions)
{
    const Case cases[] = {
        {{}, "\n", 0},
        {{"-n"}, "", 0},
        {{"a", "b"}, "a b\n", 0},
        {{"", ""}, " \n", 0},
        {{"-n", "a", "b"}, "a b", 0},
        {{"a", "-n"}, "a -n\n", 0},       // options stop at the first operand
        {{"-"}, "-\n", 0},
        {{"-", "-n"}, "- -n\n", 0},
        {{"a", "--help"}, "a --help\n", 0},
        {{"a\\tb"}, "a\\tb\n", 0},        // no escapes by default
        {{"-e", "a\\tb"}, "a\tb\n", 0},
        {{"-eE", "a\\tb"}, "a\\tb\n", 0}, // the last of -e and -E wins
        {{"-E", "-e", "a\\tb"}, "a\tb\n", 0},
        {{"-ne", "x\\n"}, "x\n", 0},
        {{"--help"}, usage, 0},
        {{"-n", "--help"}, usage, 0},
    };
    for (const Case &c : cases)
        check(c);
}

// A word that is not a whole cluster of e, E and n ends the options and is printed as
// text; the expected bytes are GNU echo's (/bin/echo) on the same words.
TEST(EchoTest, WordsThatAreNoOptionClusterAreText)
{
    const Case cases[] = {
        {{"-x"}, "-x\n", 0},
        {{"-x", "a"}, "-x a\n", 0},
        {{"-nx", "a"}, "-nx a\n", 0},
        {{"--"}, "--\n", 0},
        {{"--", "-n"}, "-- -n\n", 0},
        {{"-hello"}, "-hello\n", 0},
        {{"-n", "-x"}, "-x", 0},
        {{"-e", "-x\\t"}, "-x\t\n", 0},
        {{"-ne", "--", "\\x41"}, "-- A", 0},
        {{"-nE", "-n", "-e"}, "", 0},
        {{"--x", "--help"}, "--x --help\n", 0},
        {{"-n5"}, "-n5\n", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(EchoTest, Escapes)
{
    const Case cases[] = {
        {{"-e", "\\\\|\\a|\\b|\\e|\\n|\\r|\\t|\\v"}, "\\|\a|\b|\033|\n|\r|\t|\v\n", 0},
        {{"-e", "ab\\", "c"}, "ab c\n", 0}, // trailing backslash dropped, blank kept
        {{"-e", "\\"}, "\n", 0},
        {{"-e", "\\x41"}, "A\n", 0},
        {{"-e", "\\x6a\\x6B"}, "jk\n", 0},
        {{"-e", "\\x414"}, "A4\n", 0},     // exactly two digits
        {{"-e", "\\x4"}, "\\x4\n", 0},
        {{"-e", "\\x4G"}, "\\x4G\n", 0},
        {{"-e", "\\xg"}, "\\xg\n", 0},
        {{"-e", "\\x"}, "\\x\n", 0},
        {{"-e", "\\x\\t"}, "\\x\t\n", 0},  // scanning goes on right after the x
        {{"-e", "\\c|\\f|\\0|\\1|\\q"}, "\\c|\\f|\\0|\\1|\\q\n", 0},
        {{"-e", "a\\x00b"}, std::string("a\0b\n", 4), 0},
        {{"-e", "\\x00\\x00", "\\x00"}, std::string("\0\0 \0\n", 5), 0},
        {{"-e", "\\xff\\x80"}, "\xff\x80\n", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(EchoTest, EscapeBufferBoundaries)
{
    // Output bytes 255..257 come from escapes, NULs and the blank between operands.
    std::string first(254, 'a');
    std::string second(45, 'b');
    check({{"-e", first + "\\t" + second}, first + "\t" + second + "\n", 0});
    check({{"-en", first + "\\x00\\x00\\x00z"}, first + std::string(3, '\0') + "z", 0});
    check({{"-e", std::string(255, 'c'), "d"}, std::string(255, 'c') + " d\n", 0});
    check({{"-e", std::string(256, 'c'), ""}, std::string(256, 'c') + " \n", 0});

    std::vector<std::string> many{"-e"};
    std::string want;
    for (int i = 0; i < 200; ++i) {
        many.push_back("w\\x00");
        want += (i ? " " : "") + std::string("w\0", 2);
    }
    check({many, want + "\n", 0});
}

TEST(EchoTest, UsageNamesTheAcceptedLetters)
{
    // A letter echo does not take is printed back as text.
    std::set<char> accepted = accepted_letters([](char l) {
        std::string word = std::string("-") + l;
        return qx({"echo", word}).out == word + "\n";
    });
    EXPECT_EQ(letters_text(usage_letters(usage)), letters_text(accepted));
}

TEST(EchoTest, WriteErrorIsReported)
{
    for (const char *opt : {"-E", "-e"}) {
        Proc p;
        p.args = {"echo", opt, "hello"};
        p.stdout_file = "/dev/full";
        Result r = run(p);
        EXPECT_EQ(r.err, "echo: write error: No space left on device\n") << opt;
        EXPECT_EQ(r.status, 1) << opt;
    }
}

} // namespace
