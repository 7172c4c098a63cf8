// stty on pseudo-terminals opened here: listings of settings made here, changes read back
// with tcgetattr, window sizes, and the messages for words it does not take.
#include "cases.hpp"
#include "pty.hpp"
#include "qx_test.hpp"

#include <cstdio>
#include <functional>

using namespace qxt;

namespace {

// Must equal the output of --help byte for byte, both alone and after a valid -F DEVICE.
const std::string stty_usage =
    "Usage: stty [-F DEVICE | --file=DEVICE] [SETTING]...\n"
    "  or:  stty [-F DEVICE | --file=DEVICE] [-a|--all]\n"
    "  or:  stty [-F DEVICE | --file=DEVICE] [-g|--save]\n"
    "Print or change terminal characteristics.\n"
    "\n"
    "    -a, --all          print all current settings in human-readable form\n"
    "    -g, --save         print all current settings in a stty-readable form\n"
    "    -F, --file=DEVICE  open and use the specified DEVICE instead of stdin\n"
    "    --help             display this help and exit\n"
    "    --version          output version information and exit\n";

// A known state: 9600 baud, eight data bits, the usual line editing, control characters
// that cover every way a value is shown.
termios known_state(const Pty &pty)
{
    // Starts from what the terminal reports, so the fields not set below, such as the line
    // discipline, keep a value it accepts.
    termios t = pty.attrs();
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    // On Linux the speed is kept in bits of c_cflag, so it has to be set after that word was
    // assigned, or the assignment would wipe it.
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    // Zero means that no character is assigned. VEOL is left at that on purpose of the listing,
    // which shows it as <undef>.
    for (cc_t &c : t.c_cc)
        c = 0;
    // Values from 128 up are shown as M- and the character 128 below: 131 is M-^C, 200 is M-H, 160
    // is M- and a blank, 255 is M-^?. The known_control_line text must change along with these
    // numbers.
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 131;
    t.c_cc[VEOF] = 4;
    t.c_cc[VEOL2] = 200;
    t.c_cc[VSWTC] = 255;
    t.c_cc[VSTART] = 'q';
    t.c_cc[VSTOP] = 160;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VREPRINT] = 159;
    t.c_cc[VWERASE] = '~';
    t.c_cc[VLNEXT] = ' ';
    t.c_cc[VDISCARD] = 1;
    // These two are a count and a time, not characters, and are listed as plain decimals.
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 7;
    return t;
}

// `t` as a terminal keeps it (a pseudo-terminal drops bits it has no use for).
termios as_kept(const termios &t)
{
    // A terminal of its own, so that working out the expected state does not disturb the one under
    // test.
    Pty scratch;
    scratch.set_attrs(t);
    return scratch.attrs();
}

// With "#", printf puts 0x before a nonzero value but prints zero as a bare "0". The -g test
// relies on this when it cuts the prefix off.
std::string hex(unsigned v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%#x", v);
    return buf;
}

// Uses EXPECT throughout, so one failure does not hide the others, and shows flag words in hex,
// where single bits can be read. On Linux the control flags include the speed.
void expect_same(const termios &got, const termios &want, const std::string &what)
{
    EXPECT_EQ(hex(got.c_iflag), hex(want.c_iflag)) << what << ": input flags";
    EXPECT_EQ(hex(got.c_oflag), hex(want.c_oflag)) << what << ": output flags";
    EXPECT_EQ(hex(got.c_cflag), hex(want.c_cflag)) << what << ": control flags";
    EXPECT_EQ(hex(got.c_lflag), hex(want.c_lflag)) << what << ": local flags";
    for (int i = 0; i < NCCS; ++i)
        EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << what << ": control character " << i;
}

// Runs stty without a terminal as standard input, so a test must name its device with -F. Without
// one, the call is expected to fail on '-'.
Result stty(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"stty"};
    all.insert(all.end(), args.begin(), args.end());
    return qx(all);
}

std::string words_of(const std::vector<std::string> &words)
{
    std::string s;
    for (const auto &w : words)
        s += w + " ";
    return s;
}

// The listing of the characters set in known_state, in the order stty prints them. A blank is
// shown as itself, so "lnext =  ;" has two blanks before the semicolon.
const std::string known_control_line =
    "intr = ^C; quit = ^\\; erase = ^?; kill = M-^C; eof = ^D; eol = <undef>; eol2 = M-H; swtch = M-^?; "
    "start = q; stop = M- ; susp = ^Z; rprnt = M-^_; werase = ~; lnext =  ; discard = ^A; min = 5; time = 7;\n";

} // namespace

TEST(SttyTest, ListingsOfAKnownState)
{
    Pty pty;
    // The state is read from this terminal, altered and written back. It has to be in place before
    // the first listing, as does the window size.
    pty.set_attrs(known_state(pty));
    pty.set_size(40, 100);

    Result full = stty({"-F", pty.name, "-a"});
    EXPECT_EQ(full.out, "speed 9600 baud; rows 40; columns 100; line = 0;\n" + known_control_line +
                            "-parenb -parodd cs8 -hupcl -cstopb cread -clocal\n"
                            "-ignbrk -brkint -ignpar -parmrk -inpck -istrip -inlcr -igncr icrnl -iuclc ixon -ixany "
                            "-ixoff -imaxbel -iutf8\n"
                            "opost -olcuc onlcr -ocrnl -onocr -onlret -ofill -ofdel nl0 cr0 tab0 bs0 ff0 vt0\n"
                            "isig icanon iexten echo echoe echok -echonl -noflsh -tostop -echoprt echoctl echoke\n");
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(stty({"--file=" + pty.name, "--all"}).out, full.out);

    Result brief = stty({"-F", pty.name});
    // The short form leaves out settings that have their usual value, and so names brkint, which
    // is clear here. It shows neither the window size nor the control characters, although many of
    // those were changed.
    EXPECT_EQ(brief.out, "speed 9600 baud; line = 0;\n-brkint\n");
    EXPECT_EQ(brief.status, 0);

    // Read back from the terminal and not taken from known_state, since the terminal may have
    // dropped bits and -g prints what it kept.
    termios t = pty.attrs();
    char saved[512];
    int n = snprintf(saved, sizeof saved, "%x:%x:%x:%x", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
    std::string want(saved, n);
    // The saved form has no 0x. Two characters are cut from a nonzero value, but none from zero,
    // which hex() gives as "0".
    for (int i = 0; i < NCCS; ++i)
        want += ":" + hex(t.c_cc[i]).substr(t.c_cc[i] ? 2 : 0);
    Result g = stty({"-F", pty.name, "-g"});
    EXPECT_EQ(g.out, want + "\n");
    EXPECT_EQ(stty({"-F", pty.name, "--save"}).out, g.out);
    // A literal check beside the computed one: ICRNL 0x100 and IXON 0x400 make 500, OPOST 1 and
    // ONLCR 4 make 5. It would catch two flag words printed in the wrong order.
    EXPECT_EQ(g.out.rfind("500:5:", 0), 0u) << g.out; // input word, then output word
}

TEST(SttyTest, ListingsShowWhatDiffers)
{
    Pty pty;
    termios t = known_state(pty);
    t.c_iflag = IGNBRK | INLCR | IUTF8; // shown when set; brkint and icrnl shown when clear
    // OPOST and ONLCR are missing here, so both must be listed as cleared. The delays take a value
    // other than 0 so that they show up in the short form.
    t.c_oflag = NL1 | CR2 | TAB3 | BS1 | FF1 | VT1 | OLCUC;
    // Added to the word and not assigned, which keeps the eight data bits, the receiver and the
    // speed from known_state.
    t.c_cflag |= HUPCL | CSTOPB | CLOCAL | PARODD;
    t.c_lflag = ECHONL | TOSTOP | NOFLSH;
    pty.set_attrs(t);

    Result brief = stty({"-F", pty.name});
    // The short form has no line for control flags, although four more are set than in the known
    // state. The full listing below shows them.
    EXPECT_EQ(brief.out, "speed 9600 baud; line = 0;\n"
                         "ignbrk -brkint inlcr -icrnl iutf8\n"
                         "-opost olcuc -onlcr nl1 cr2 tab3 bs1 ff1 vt1\n"
                         "-isig -icanon -iexten -echo -echoe -echok echonl noflsh tostop -echoctl -echoke\n");
    Result full = stty({"-F", pty.name, "-a"});
    // Skips the speed line and the control characters, which are those of the known state, and
    // compares the flag lines alone.
    std::string lines = full.out.substr(full.out.find(known_control_line) + known_control_line.size());
    EXPECT_EQ(lines, "-parenb parodd cs8 hupcl cstopb cread clocal\n"
                     "ignbrk -brkint -ignpar -parmrk -inpck -istrip inlcr -igncr -icrnl -iuclc -ixon -ixany -ixoff "
                     "-imaxbel iutf8\n"
                     "-opost olcuc -onlcr -ocrnl -onocr -onlret -ofill -ofdel nl1 cr2 tab3 bs1 ff1 vt1\n"
                     "-isig -icanon -iexten -echo -echoe -echok echonl noflsh tostop -echoprt -echoctl -echoke\n");
}

TEST(SttyTest, StandardInputIsTheTerminal)
{
    Proc p;
    p.tty = true;
    p.args = {"stty", "-a"};
    Result r = run(p);
    EXPECT_EQ(r.status, 0) << r.err;
    // The state of this terminal is not set by the test, so only fixed parts of the listing are
    // looked for.
    EXPECT_EQ(r.out.rfind("speed ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("; min = "), std::string::npos) << r.out;
    // A flag and a window size in one call, both applied to standard input. Success must be
    // silent.
    p.args = {"stty", "-echo", "rows", "33"};
    r = run(p);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(SttyTest, SettingsAreApplied)
{
    // The words are given to stty, while `change` does the same to a termios record by hand. An
    // empty `change` means that the words cancel out or ask for what is already set.
    struct Case {
        std::vector<std::string> words;
        // Delays are values within a mask, not single bits. After "tab3 tab1" the result must be
        // TAB1, 0x800; adding its bit to TAB3, 0x1800, without clearing the mask would leave TAB3.
        std::function<void(termios &)> change; // what the words do to the known state
    } cases[] = {
        {{"-echo"}, [](termios &t) { t.c_lflag &= ~ECHO; }},
        {{"-echo", "echo"}, [](termios &) {}},
        {{"-icanon", "-isig", "-ixon", "-opost"},
         [](termios &t) {
             t.c_lflag &= ~(ICANON | ISIG);
             t.c_iflag &= ~IXON;
             t.c_oflag &= ~OPOST;
         }},
        {{"ignbrk", "inlcr", "iutf8", "tostop", "echonl"},
         [](termios &t) {
             t.c_iflag |= IGNBRK | INLCR | IUTF8;
             t.c_lflag |= TOSTOP | ECHONL;
         }},
        {{"-echoe"}, [](termios &t) { t.c_lflag &= ~ECHOE; }},
        {{"-echoe", "crterase"}, [](termios &) {}}, // an alias sets its bit
        {{"-crterase"}, [](termios &t) { t.c_lflag &= ~ECHOE; }},
        {{"-ctlecho", "-crtkill", "prterase"},
         [](termios &t) {
             t.c_lflag &= ~(ECHOCTL | ECHOKE);
             t.c_lflag |= ECHOPRT;
         }},
        {{"tandem"}, [](termios &t) { t.c_iflag |= IXOFF; }},
        {{"hup"}, [](termios &t) { t.c_cflag |= HUPCL; }},
        {{"hupcl", "-hup"}, [](termios &) {}},
        {{"clocal", "cstopb", "parodd"}, [](termios &t) { t.c_cflag |= CLOCAL | CSTOPB | PARODD; }},
        {{"tab3", "cr2", "nl1"}, [](termios &t) { t.c_oflag |= TAB3 | CR2 | NL1; }},
        {{"tab3", "tab1"}, [](termios &t) { t.c_oflag |= TAB1; }}, // a value within its mask
        {{"vt1", "ff1", "bs1", "vt0"}, [](termios &t) { t.c_oflag |= FF1 | BS1; }},
        {{"olcuc", "onlret", "ocrnl", "-onlcr"},
         [](termios &t) {
             t.c_oflag |= OLCUC | ONLRET | OCRNL;
             t.c_oflag &= ~ONLCR;
         }},
        // Pseudo-terminals keep eight data bits without parity, so evenp and oddp are
        // checked on a record of their own (unit tests).
        {{"parodd", "-parity"}, [](termios &t) { t.c_cflag = (t.c_cflag & ~(PARENB | CSIZE)) | CS8 | PARODD; }},
        {{"raw"}, [](termios &t) { cfmakeraw(&t); }},
        {{"-cooked"}, [](termios &t) { cfmakeraw(&t); }},
        {{"raw", "-raw"},
         [](termios &t) {
             // "-raw" does not undo "raw". cfmakeraw also clears ECHO and IEXTEN, which are not
             // set again, so both stay off in the expected state.
             cfmakeraw(&t);
             t.c_iflag |= BRKINT | IGNPAR | ISTRIP | ICRNL | IXON;
             t.c_oflag |= OPOST;
             t.c_lflag |= ISIG | ICANON;
             // Both are set to the values known_state gave them, so the expected characters equal
             // the first ones here.
             t.c_cc[VEOF] = 4;
             t.c_cc[VEOL] = 0;
         }},
        {{"cooked"},
         [](termios &t) {
             // Flags are only added. The rest of the known state, echo among it, must stay as it
             // was.
             t.c_iflag |= BRKINT | IGNPAR | ISTRIP | ICRNL | IXON;
             t.c_oflag |= OPOST;
             t.c_lflag |= ISIG | ICANON;
         }},
        {{"-a", "-echo"}, [](termios &t) { t.c_lflag &= ~ECHO; }}, // a listing switch before settings is passed over
        {{"-g", "-isig"}, [](termios &t) { t.c_lflag &= ~ISIG; }},
    };
    // Each case gets a new terminal, so nothing carries over from the one before.
    for (const auto &c : cases) {
        Pty pty;
        termios start = known_state(pty);
        pty.set_attrs(start);
        // The expected state has to start from what the terminal kept, not from what was asked
        // for.
        start = pty.attrs();
        termios want = start;
        c.change(want);
        // Passes the expected state through a terminal too, so that bits it drops are missing on
        // both sides of the comparison.
        want = as_kept(want);
        std::vector<std::string> args{"-F", pty.name};
        args.insert(args.end(), c.words.begin(), c.words.end());
        Result r = stty(args);
        EXPECT_EQ(r.out + r.err, "") << words_of(c.words);
        EXPECT_EQ(r.status, 0) << words_of(c.words);
        expect_same(pty.attrs(), want, words_of(c.words));
    }
}

TEST(SttyTest, InvalidArgumentsChangeNothing)
{
    // The message leaves out the leading dash of a setting, so "-cs8" is reported as 'cs8' and a
    // lone "-" as ''. A bad number is shown whole, as '-1' is. 70000 is refused because a window
    // size has 16 bits, 65535 at most.
    struct Case {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"-cs8"}, "stty: invalid argument 'cs8'\n"}, // cs8 may not be negated
        {{"-nl1"}, "stty: invalid argument 'nl1'\n"},
        {{"nosuch"}, "stty: invalid argument 'nosuch'\n"},
        {{"-echo", "nosuch", "-isig"}, "stty: invalid argument 'nosuch'\n"},
        {{"nosuch", "rows", "3"}, "stty: invalid argument 'nosuch'\n"},
        {{"-"}, "stty: invalid argument ''\n"},
        {{"-rows", "3"}, "stty: invalid argument 'rows'\n"},
        {{"-F", "x"}, "stty: invalid argument 'F'\n"}, // only the first word names a device
        {{"-g", "-a"}, "stty: invalid argument 'a'\n"},
        {{"-echo", "rows"}, "stty: invalid argument 'rows'\n"},
        {{"cols"}, "stty: invalid argument 'cols'\n"},
        {{"rows", "abc", "-echo"}, "stty: invalid argument 'abc'\n"},
        {{"rows", "70000"}, "stty: invalid argument '70000'\n"},
        {{"rows", "-1"}, "stty: invalid argument '-1'\n"},
        {{"columns", "12x"}, "stty: invalid argument '12x'\n"},
        {{"cols", ""}, "stty: invalid argument ''\n"},
        {{"rows", " 5"}, "stty: invalid argument ' 5'\n"},
        {{"500:5:bf:8a3b"}, "stty: invalid argument '500:5:bf:8a3b'\n"}, // saved forms are not read back
    };
    // Words before the bad one must have no effect either: after "-echo nosuch -isig" echo is
    // still on. stty thus has to check the whole line before it changes the terminal.
    for (const auto &c : cases) {
        Pty pty;
        pty.set_attrs(known_state(pty));
        // A known size, so that a "rows" or "cols" applied in spite of the error would be seen.
        pty.set_size(24, 80);
        termios before = pty.attrs();
        std::vector<std::string> args{"-F", pty.name};
        args.insert(args.end(), c.words.begin(), c.words.end());
        Result r = stty(args);
        EXPECT_EQ(r.out, "") << words_of(c.words);
        EXPECT_EQ(r.err, c.err) << words_of(c.words);
        EXPECT_EQ(r.status, 1) << words_of(c.words);
        expect_same(pty.attrs(), before, words_of(c.words));
        EXPECT_EQ(pty.size().ws_row, 24) << words_of(c.words);
        EXPECT_EQ(pty.size().ws_col, 80) << words_of(c.words);
    }
}

TEST(SttyTest, WindowSize)
{
    struct Case {
        std::vector<std::string> words;
        // Both numbers are compared although most cases set one of them. The other must keep its
        // starting value from 24 by 80.
        unsigned short rows, cols;
    } cases[] = {
        {{"rows", "40"}, 40, 80},
        {{"cols", "100"}, 24, 100},
        {{"columns", "90"}, 24, 90},
        {{"rows", "30", "cols", "70", "-echo"}, 30, 70},
        {{"rows", "0x20"}, 32, 80}, // any base strtol reads
        {{"rows", "010"}, 8, 80},
        {{"rows", "65535", "cols", "0"}, 65535, 0},
        {{"rows", "5", "rows", "6"}, 6, 80},
    };
    // Numbers may be hex or octal, so 0x20 is 32 and 010 is 8. If a word is given twice, the later
    // value stays.
    for (const auto &c : cases) {
        Pty pty;
        pty.set_size(24, 80);
        std::vector<std::string> args{"-F", pty.name};
        args.insert(args.end(), c.words.begin(), c.words.end());
        Result r = stty(args);
        EXPECT_EQ(r.out + r.err, "") << words_of(c.words);
        EXPECT_EQ(r.status, 0) << words_of(c.words);
        EXPECT_EQ(pty.size().ws_row, c.rows) << words_of(c.words);
        EXPECT_EQ(pty.size().ws_col, c.cols) << words_of(c.words);
    }
    // Nothing but the size is set on this terminal, so the line shows 38400 baud, the speed Linux
    // gives a new one.
    Pty pty;
    pty.set_size(12, 34);
    Result r = stty({"-F", pty.name, "-a"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "speed 38400 baud; rows 12; columns 34; line = 0;\n");
}

TEST(SttyTest, DevicesAndSwitches)
{
    Pty pty;
    // The status tells the kind of failure: 2 for -F or --file without a device, 100 for an
    // unknown switch, 1 for the rest. /dev/null can be opened but is no terminal, so it fails at
    // the next step, when its attributes are read. Standard input is called '-' in messages.
    const std::vector<CmdCase> cases = {
        {{"--help"}, stty_usage, "", 0},
        {{"--version"}, "stty v0.2.3\n", "", 0},
        {{"-F", pty.name, "--help"}, stty_usage, "", 0},
        {{"-a", "--version"}, "stty v0.2.3\n", "", 0},
        {{"-F"}, "", "stty: missing or invalid operand\n", 2},
        {{"--file"}, "", "stty: missing or invalid operand\n", 2},
        {{"--filex=" + pty.name}, "", "stty: unknown switch: --filex=" + pty.name + "\n", 100},
        {{"-F", "/nonexistent/tty"}, "", "stty: cannot open '/nonexistent/tty': No such file or directory\n", 1},
        {{"--file=/nonexistent/tty", "-a"}, "", "stty: cannot open '/nonexistent/tty': No such file or directory\n", 1},
        {{"-F", "/dev/null"}, "", "stty: failed to get attributes of '/dev/null': Inappropriate ioctl for device\n", 1},
        {{"-F", "/dev/null", "-a"}, "", "stty: failed to get attributes of '/dev/null': Inappropriate ioctl for device\n",
         1},
        {{"-F", "/dev/null", "echo"}, "",
         "stty: failed to get attributes of '/dev/null': Inappropriate ioctl for device\n", 1},
        {{}, "", "stty: failed to get attributes of '-': Inappropriate ioctl for device\n", 1},
        {{"-g"}, "", "stty: failed to get attributes of '-': Inappropriate ioctl for device\n", 1},
        {{"-a", "-g"}, "", "stty: verbose and stty-readable output styles are mutually exlusive\n", 1},
        {{"-F", pty.name, "--all", "--save"}, "",
         "stty: verbose and stty-readable output styles are mutually exlusive\n", 1},
    };
    // The cases hold the words after the program name, as stty() puts that in front.
    check_cases(cases, [&](const std::vector<std::string> &args) { return stty(args); });
}
