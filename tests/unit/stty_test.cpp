// The stty setting reader on a termios record of its own (no terminal), and how the full
// listing shows control characters.
#include "commands/stty/stty.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds the starting record for the tests. PARODD and the 9s in VEOF and VEOL are there to be
// changed: a setting that clears or resets them then shows up, and one that should leave them
// alone can be checked too.
termios record()
{
    termios t{};
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | PARODD | B38400;
    t.c_lflag = ISIG | ICANON | ECHO;
    t.c_cc[VEOF] = 9;
    t.c_cc[VEOL] = 9;
    return t;
}

// Takes the words by value because the argument vector needs writable char pointers that live
// through the call. The rejected word is copied into bad before returning, since b may point into
// those words. The result is 0 on success and 1 for a refused word.
int apply(termios *t, std::vector<std::string> words, qx_stty_size *size, std::string *bad)
{
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    const char *b = nullptr;
    int r = qx_stty_apply(t, static_cast<int>(argv.size()), argv.data(), size, &b);
    *bad = b ? b : "";
    return r;
}

// Collects the listing in a memory stream. text and len can be relied on only after fclose has
// flushed the stream, and the buffer must then be freed here.
std::string full_listing(const termios &t)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    winsize ws{};
    qx_stty_list_full(out, &t, &ws);
    fclose(out);
    std::string s(text, len);
    free(text);
    return s;
}

} // namespace

TEST(SttyApply, CombinedSettings)
{
    // Each row starts from CS8 with PARODD set. So evenp sets PARENB, turns CS8 into CS7 and
    // clears PARODD; a following -evenp drops PARENB and restores CS8, but PARODD stays cleared.
    struct Case {
        std::vector<std::string> words;
        tcflag_t cflag;
    } cases[] = {
        {{"evenp"}, PARENB | CS7 | CREAD | B38400},
        {{"parity"}, PARENB | CS7 | CREAD | B38400},
        {{"oddp"}, PARENB | PARODD | CS7 | CREAD | B38400},
        {{"evenp", "-evenp"}, CS8 | CREAD | B38400},
        {{"oddp", "-oddp"}, PARODD | CS8 | CREAD | B38400}, // -oddp leaves parodd alone
        {{"cs5", "parenb"}, PARENB | PARODD | CS5 | CREAD | B38400},
        {{"-cread", "-parodd", "cs6"}, CS6 | B38400},
    };
    for (const auto &c : cases) {
        termios t = record();
        qx_stty_size size;
        std::string bad;
        ASSERT_EQ(apply(&t, c.words, &size, &bad), 0) << c.words[0];
        EXPECT_EQ(t.c_cflag, c.cflag) << c.words[0];
        EXPECT_EQ(t.c_iflag, record().c_iflag) << c.words[0];
    }
}

TEST(SttyApply, RawAndCooked)
{
    termios raw = record();
    cfmakeraw(&raw);
    termios t = record();
    qx_stty_size size;
    std::string bad;
    ASSERT_EQ(apply(&t, {"raw"}, &size, &bad), 0);
    // The whole record is compared, so raw must also leave the speed and the other control
    // characters exactly as cfmakeraw does.
    EXPECT_EQ(memcmp(&t, &raw, sizeof t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    t = record();
    ASSERT_EQ(apply(&t, {"-cooked"}, &size, &bad), 0);
    EXPECT_EQ(memcmp(&t, &raw, sizeof t), 0);

    for (const char *word : {"cooked", "-raw"}) {
        t = record();
        // Starting from cleared flags shows which bits cooked sets by itself. ECHO is left on to
        // show that it is kept while ISIG and ICANON are added.
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = ECHO;
        ASSERT_EQ(apply(&t, {word}, &size, &bad), 0) << word;
        EXPECT_EQ(t.c_iflag, 0x526u) << word;
        EXPECT_EQ(t.c_oflag, static_cast<tcflag_t>(OPOST)) << word;
        EXPECT_EQ(t.c_lflag, static_cast<tcflag_t>(ECHO | ISIG | ICANON)) << word;
        EXPECT_EQ(t.c_cc[VEOF], 4) << word;
        EXPECT_EQ(t.c_cc[VEOL], 0) << word;
        EXPECT_EQ(t.c_cflag, record().c_cflag) << word;
    }
}

TEST(SttyApply, SizesAndFailures)
{
    termios t = record();
    qx_stty_size size;
    std::string bad;
    // Sizes may stand between ordinary settings and may be hexadecimal: 0x50 is 80. They come back
    // in size, while -echo changes the record.
    ASSERT_EQ(apply(&t, {"rows", "40", "-echo", "columns", "0x50"}, &size, &bad), 0);
    EXPECT_TRUE(size.rows_given);
    EXPECT_TRUE(size.cols_given);
    EXPECT_EQ(size.rows, 40);
    EXPECT_EQ(size.cols, 80);
    EXPECT_EQ(t.c_lflag & ECHO, 0u);

    ASSERT_EQ(apply(&t, {"cols", "7"}, &size, &bad), 0);
    // The same size object had rows_given set by the call before, so each call must reset it.
    EXPECT_FALSE(size.rows_given);
    EXPECT_TRUE(size.cols_given);
    EXPECT_EQ(size.cols, 7);

    // The leading -isig is valid, so a reader that changed the record word by word would leave a
    // trace when a later word fails. A refused negated word is reported without its dash, and a
    // setting that lacks its number is reported by its own name.
    struct Case {
        std::vector<std::string> words;
        std::string bad;
    } cases[] = {
        {{"-isig", "rows", "65536"}, "65536"},
        {{"-isig", "rows", "4294967336"}, "4294967336"}, // would wrap to 40
        {{"-isig", "cols", "+5"}, "+5"},
        {{"-isig", "rows"}, "rows"},
        {{"-isig", "-cs7"}, "cs7"},
        {{"-isig", "-evenpx"}, "evenpx"},
        {{"-isig", "echo", "ECHO"}, "ECHO"}, // names are exact
    };
    for (const auto &c : cases) {
        termios before = record();
        t = before;
        EXPECT_EQ(apply(&t, c.words, &size, &bad), 1) << c.bad;
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(memcmp(&t, &before, sizeof t), 0) << c.bad; // nothing counts
    }
}

TEST(SttyList, ControlCharacterForms)
{
    // Values 1 to 31 show as a caret and the character 64 higher: 3 gives 67, which is C. From 128
    // up, M- comes before the form of the value less 128, so 131 gives M-^C. Only a plain 0 is
    // undefined; 128 gives M-^@.
    struct Case {
        unsigned char value;
        const char *shown;
    } cases[] = {
        {0, "<undef>"}, {1, "^A"},      {3, "^C"},      {31, "^_"},      {32, " "},      {65, "A"},
        {126, "~"},     {127, "^?"},    {128, "M-^@"},  {131, "M-^C"},   {159, "M-^_"},  {160, "M- "},
        {193, "M-A"},   {254, "M-~"},   {255, "M-^?"},
    };
    for (const auto &c : cases) {
        termios t = record();
        t.c_cc[VINTR] = c.value;
        std::string s = full_listing(t);
        // Skips the first line of the listing; intr is the first entry on the second and ends at
        // the semicolon.
        std::string line = s.substr(s.find('\n') + 1);
        EXPECT_EQ(line.substr(0, line.find(';')), std::string("intr = ") + c.shown) << int(c.value);
    }
}

TEST(SttyList, Speeds)
{
    // On Linux the B constants are codes and not rates (B38400 is 15), so the number has to be
    // looked up.
    EXPECT_EQ(qx_stty_baud(B0), 0u);
    EXPECT_EQ(qx_stty_baud(B9600), 9600u);
    EXPECT_EQ(qx_stty_baud(B38400), 38400u);
    EXPECT_EQ(qx_stty_baud(B115200), 115200u);
    EXPECT_EQ(qx_stty_baud(B4000000), 4000000u);
}
