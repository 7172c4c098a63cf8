// Option scanner: codes in order, fetched values, and the operands left behind.
#include "lib/option.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A mutable, null-terminated argument vector as a command receives it.
struct Argv {
    // The words are copied into store before any pointer is taken, and store is not resized
    // afterwards, so the data() pointers in ptrs stay valid. Pass an Argv by reference: a copied
    // one would hold pointers into the strings of its source.
    explicit Argv(const std::vector<std::string> &words) : store(words)
    {
        for (std::string &w : store)
            ptrs.push_back(w.data());
        // The closing null is not counted in argc, so argv[argc] is null as in main.
        // Scan::terminated tests the same slot after the scanner has rewritten the vector.
        ptrs.push_back(nullptr);
        argv = ptrs.data();
        argc = static_cast<int>(words.size());
    }
    std::vector<std::string> store;
    std::vector<char *> ptrs;
    // The scanner gets the addresses of argv and argc and changes both, while ptrs keeps the true
    // start of the array for comparison.
    char **argv;
    int argc;
};

// Each row pairs a name, dashes included, with the code to return, and the empty row ends the
// table. Codes from 1000 up cannot be mistaken for a letter. "--name" is also the beginning of
// "--name-only", which the prefix and exact-match cases rely on.
const e_longoption long_table[] = {
    {"--append", 'a'},
    {"--name", 'N'},
    {"--size", 1001},
    {"--name-only", 1002},
    {"--version", 'V'},
    {},
};

std::string code_text(int code)
{
    // The named codes are tested before the numeric range, so the order keeps them readable
    // whatever their values are.
    if (code == E_OPT_HELP)
        return "help";
    if (code == E_OPT_END)
        return "end";
    if (code == E_OPT_VERSION)
        return "version";
    if (code == E_OPT_AMBIGUOUS)
        return "ambiguous";
    // Long-only codes print as a number, so 1002 gives "#1002" and cannot be confused with a
    // one-letter entry.
    if (code >= 1000)
        return "#" + std::to_string(code);
    return std::string(1, static_cast<char>(code));
}

// The record of one run. Operands and terminated are filled in only when the run reached the end
// code; after help they keep their initial values.
struct Scan {
    std::vector<std::string> trace;
    std::vector<std::string> operands;
    bool terminated = false;
};

// Scans like a command does; codes in `with_value` fetch a text value, shown as "c=VALUE"
// or "c=null". Unknown codes are recorded and scanning goes on, to show what follows.
Scan scan(Argv &a, bool permute, const e_longoption *table, const std::string &with_value)
{
    Scan s;
    e_option_state st;
    // The state keeps pointers to a.argc and a.argv, so the scan edits the caller's Argv in place
    // and a must outlive st.
    e_initoption(&st, &a.argc, &a.argv, permute);
    if (table)
        e_setlongoption(&st, table);
    // The bound turns a scanner that never reports the end into a failed comparison instead of a
    // hang. The longest expected trace in the tables has 11 entries, well below 64.
    for (int guard = 0; guard < 64; ++guard) {
        int code = e_getoption(&st);
        std::string t = code_text(code);
        // The range test comes before the narrowing cast: 1002 is 0x3EA and would otherwise be
        // searched for as the byte 0xEA.
        bool wants = code > 0 && code < 256 && with_value.find(static_cast<char>(code)) != std::string::npos;
        // Code 1001 does not fit in with_value, which holds single letters, so its value is
        // fetched in every scan.
        if (wants || code == 1001) {
            // The value has to be fetched before the next e_getoption call. In "-n20" the fetch
            // consumes "20"; without it the scanner would go on to deliver '2' and '0' as letters
            // of the cluster.
            const char *v = e_opt_getstr(&st);
            // Null and empty text stay distinct in the trace: "--name=" gives "N=", while a final
            // "--name" gives "N=null".
            t += v ? "=" + std::string(v) : "=null";
        }
        s.trace.push_back(t);
        if (code == E_OPT_END || code == E_OPT_HELP)
            break;
    }
    // The loop body runs at least once, so trace is not empty here. After help the argument vector
    // is not examined, which is why the help cases expect no operands.
    if (s.trace.back() == "end") {
        for (int i = 0; i < a.argc; ++i)
            s.operands.push_back(a.argv[i]);
        s.terminated = a.argv[a.argc] == nullptr;
    }
    return s;
}

using Words = std::vector<std::string>;

// One row of the tables below. The member order is that of the brace lists, and with_value is a
// set of letters, so "nv" means that both n and v fetch a value.
struct Case {
    const char *what;
    bool permute;
    Words args;
    std::string with_value;
    Words trace;
    Words operands;
};

// Run without a long option table. A long word that is not known is read as a cluster whose first
// letter is the second dash, so "--help=x" gives "-", "h", "e", "l", "p", "=", "x". In "-ron" with
// o taking a value, r is a flag and the rest of the word, "n", is the value of o.
const Case cases[] = {
    {"no arguments", true, {}, "", {"end"}, {}},
    {"no arguments, stopping", false, {}, "", {"end"}, {}},
    {"operands around an option", true, {"a", "-x", "b"}, "", {"x", "end"}, {"a", "b"}},
    {"stopping ends at the first operand", false, {"-n", "a", "-x"}, "", {"n", "end"}, {"a", "-x"}},
    {"cluster delivers each letter", true, {"-abc", "f"}, "", {"a", "b", "c", "end"}, {"f"}},
    {"lone dash is an operand", true, {"-", "-a"}, "", {"a", "end"}, {"-"}},
    {"lone dash stops options", false, {"-a", "-", "-b"}, "", {"a", "end"}, {"-", "-b"}},
    {"empty word is an operand", true, {"", "-a"}, "", {"a", "end"}, {""}},
    {"empty word stops options", false, {"", "-a"}, "", {"end"}, {"", "-a"}},
    {"double dash ends the options", true, {"--", "-x", "y"}, "", {"end"}, {"-x", "y"}},
    {"double dash after options and operands", true, {"a", "-v", "--", "-x", "--", "b"}, "",
     {"v", "end"}, {"a", "-x", "--", "b"}},
    {"options before the double dash are read", true, {"-ab", "--"}, "", {"a", "b", "end"}, {}},
    {"double dash, stopping mode", false, {"-n", "--", "-x", "a"}, "", {"n", "end"}, {"-x", "a"}},
    {"double dash as the last argument, stopping", false, {"-n", "--"}, "", {"n", "end"}, {}},
    {"double dash after the first operand stays", false, {"a", "--", "-x"}, "", {"end"}, {"a", "--", "-x"}},
    {"double dash may be a value", true, {"-n", "--", "-x"}, "n", {"n=--", "x", "end"}, {}},
    {"help after the double dash is an operand", true, {"--", "--help"}, "", {"end"}, {"--help"}},
    {"three dashes are no end marker", true, {"---", "x"}, "", {"-", "-", "end"}, {"x"}},
    {"help without a table", true, {"--help"}, "", {"help"}, {}},
    {"help after operands", true, {"a", "b", "--help", "c"}, "", {"help"}, {}},
    {"version without a table", true, {"a", "--version", "-x"}, "", {"version", "x", "end"}, {"a"}},
    {"version after the double dash is an operand", true, {"--", "--version"}, "", {"end"}, {"--version"}},
    {"version takes no value", true, {"--version=1"}, "",
     {"-", "v", "e", "r", "s", "i", "o", "n", "=", "1", "end"}, {}},
    {"help cannot be redefined", true, {"--help=x"}, "", {"-", "h", "e", "l", "p", "=", "x", "end"}, {}},
    {"unknown long option without a table", true, {"--append"}, "",
     {"-", "a", "p", "p", "e", "n", "d", "end"}, {}},
    {"value from the next argument", true, {"-n", "7", "x"}, "n", {"n=7", "end"}, {"x"}},
    {"attached short value is the value", true, {"-n20", "7"}, "n", {"n=20", "end"}, {"7"}},
    {"text after a value letter is its value", true, {"-nv", "7", "-v"}, "nv", {"n=v", "v=null", "end"}, {"7"}},
    {"attached value after flags in a cluster", true, {"-ron", "f"}, "o", {"r", "o=n", "end"}, {"f"}},
    {"attached value may begin with a dash", true, {"-n-3", "x"}, "n", {"n=-3", "end"}, {"x"}},
    {"attached value, stopping mode", false, {"-n5", "a", "-n6"}, "n", {"n=5", "end"}, {"a", "-n6"}},
    {"value option last in its cluster", true, {"-vn", "7"}, "n", {"v", "n=7", "end"}, {}},
    {"value option as last argument", true, {"a", "-n"}, "n", {"n=null", "end"}, {"a"}},
    {"a value may begin with a dash", true, {"-n", "-x", "y"}, "n", {"n=-x", "end"}, {"y"}},
    {"stopping: value is not an operand", false, {"-n", "7", "a", "-n"}, "n", {"n=7", "end"}, {"a", "-n"}},
};

void check(const Case &c, const e_longoption *table)
{
    // Each case gets a fresh vector, because a scan moves pointers and changes argc.
    Argv a(c.args);
    Scan s = scan(a, c.permute, table, c.with_value);
    EXPECT_EQ(s.trace, c.trace) << c.what;
    EXPECT_EQ(s.operands, c.operands) << c.what;
    // A run that stops at help never sets terminated, so the closing null is required only where
    // the end code is expected.
    if (c.trace.back() == "end") {
        EXPECT_TRUE(s.terminated) << c.what;
    }
}

TEST(OptionTest, ShortOptionsAndOperands)
{
    for (const Case &c : cases)
        check(c, nullptr);
}

// Run with long_table. "--na" begins rows with the codes 'N' and 1002 and is ambiguous; "--name-"
// begins only the second; "--name" equals a row, which settles it at once. When an attached value
// is not fetched, the next code is '=', as "--append=x" shows, and the value itself is skipped.
const Case long_cases[] = {
    {"long option by its letter", true, {"--append", "f"}, "", {"a", "end"}, {"f"}},
    {"an unambiguous prefix", true, {"--app", "f"}, "", {"a", "end"}, {"f"}},
    {"a prefix with a value", true, {"--na-=x"}, "", {"-", "n", "a", "-", "=", "x", "end"}, {}},
    {"prefix of one row only", true, {"--name-", "--s=3"}, "", {"#1002", "#1001=3", "end"}, {}},
    {"prefix of rows with two codes", true, {"--na", "x"}, "", {"ambiguous", "end"}, {"x"}},
    {"ambiguous with an attached value", true, {"--n=v", "x"}, "", {"ambiguous", "end"}, {"x"}},
    {"an exact name beats the longer row", true, {"--name", "v"}, "N", {"N=v", "end"}, {}},
    {"help by a prefix", true, {"--he"}, "", {"help"}, {}},
    {"help by a prefix takes no value", true, {"--he=1"}, "", {"-", "h", "e", "=", "1", "end"}, {}},
    {"the table's --version by a prefix", true, {"--ver"}, "", {"V", "end"}, {}},
    {"a prefix of nothing", true, {"--x"}, "", {"-", "x", "end"}, {}},
    {"longer spelling of a row does not match", true, {"--appendix"}, "",
     {"-", "a", "p", "p", "e", "n", "d", "i", "x", "end"}, {}},
    {"attached value", true, {"--append=x"}, "a", {"a=x", "end"}, {}},
    {"value from the next argument", true, {"--name", "v", "o"}, "N", {"N=v", "end"}, {"o"}},
    {"empty attached value", true, {"--name=", "o"}, "N", {"N=", "end"}, {"o"}},
    {"value text keeps later '='", true, {"--name=a=b"}, "N", {"N=a=b", "end"}, {}},
    {"long-only code", true, {"x", "--size=10"}, "", {"#1001=10", "end"}, {"x"}},
    {"first exact row wins", true, {"--name-only", "--name=z"}, "N", {"#1002", "N=z", "end"}, {}},
    {"long value option last", true, {"--name"}, "N", {"N=null", "end"}, {}},
    {"unfetched attached value reports '='", true, {"--append=x", "b"}, "", {"a", "=", "end"}, {"b"}},
    {"help before the table", true, {"--help"}, "", {"help"}, {}},
    {"a row named --version is the command's own", true, {"--version"}, "", {"V", "end"}, {}},
    {"stopping mode with long options", false, {"--append", "cmd", "--append"}, "",
     {"a", "end"}, {"cmd", "--append"}},
};

TEST(OptionTest, LongOptions)
{
    for (const Case &c : long_cases)
        check(c, long_table);
}

// Run with e_standard_options, where help and version can be shortened. A prefix with '=' attached
// matches neither and falls back to letters, and a bare "--" remains the end marker although it
// begins both names.
const Case standard_cases[] = {
    {"help by a prefix", true, {"--h"}, "", {"help"}, {}},
    {"version by a prefix", true, {"a", "--v", "b"}, "", {"version", "end"}, {"a", "b"}},
    {"version by a prefix takes no value", true, {"--vers=2"}, "", {"-", "v", "e", "r", "s", "=", "2", "end"}, {}},
    {"a prefix of both", true, {"--"}, "", {"end"}, {}},
    {"nothing else", true, {"--x"}, "", {"-", "x", "end"}, {}},
};

TEST(OptionTest, StandardRowsOnly)
{
    for (const Case &c : standard_cases)
        check(c, e_standard_options);
}

// Without a table only the exact words are known, as before.
TEST(OptionTest, NoPrefixesWithoutATable)
{
    for (const char *word : {"--h", "--hel", "--v", "--versio"}) {
        Argv a({word});
        // The first code is enough here: '-' shows that the word was taken as a cluster of letters
        // and not as a shortened help or version.
        Scan s = scan(a, true, nullptr, "");
        EXPECT_EQ(s.trace.front(), "-") << word;
    }
}

// Two pairs of rows share a code, R and f, so a prefix that reaches both rows of a pair is still
// unambiguous. The table has no help or version row, which leaves those two words to the standard
// ones.
const e_longoption gnu_like[] = {
    {"--verbose", 'v'}, {"--recursive", 'R'}, {"--recurse", 'R'}, {"--reference", 1000}, {"--quiet", 'f'},
    {"--silent", 'f'}, {},
};

// Called once for each candidate. The name is copied into the vector behind ctx, so ctx must point
// to a std::vector<std::string>.
void collect(const char *name, void *ctx)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(name);
}

TEST(OptionTest, LookupAndCandidates)
{
    // Code 0 means that nothing matches. Candidates are compared with the first match only: for
    // "--r=x" that is --recursive, so --recurse with the same code R is left out. For "--" the
    // first match is --verbose, so both R rows and both f rows are listed. Text from '=' on plays
    // no part in the lookup.
    struct {
        const char *word;
        int code;
        Words candidates;
    } cases[] = {
        {"--verbose", 'v', {}},
        {"--recur", 'R', {}}, // two rows, one code
        {"--r=x", E_OPT_AMBIGUOUS, {"--recursive", "--reference"}},
        {"--v", E_OPT_AMBIGUOUS, {"--verbose", "--version"}},
        // After the first row, each with another code than that one's, as GNU lists them.
        {"--", E_OPT_AMBIGUOUS,
         {"--verbose", "--recursive", "--recurse", "--reference", "--quiet", "--silent", "--help", "--version"}},
        {"--re", E_OPT_AMBIGUOUS, {"--recursive", "--reference"}},
        {"--s", 'f', {}},
        {"--h", E_OPT_HELP, {}},
        {"--vers", E_OPT_VERSION, {}},
        {"--verbosely", 0, {}},
        {"--x", 0, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(e_longoption_code(gnu_like, c.word), c.code) << c.word;
        // Only an ambiguous word has its candidates checked; the other rows leave that list empty.
        if (c.code != E_OPT_AMBIGUOUS)
            continue;
        Words got;
        // The comparison includes the order: table rows as they stand, then the standard words.
        e_longoption_candidates(gnu_like, c.word, collect, &got);
        EXPECT_EQ(got, c.candidates) << c.word;
    }
}

// Value words are written without dashes. "ti" reaches two words with the one code 'd' and is
// accepted, while "n" reaches none and name, whose codes differ.
const e_longoption sort_words[] = {{"none", 'U'}, {"size", 's'}, {"time", 'd'}, {"tide", 'd'}, {"name", 'n'}, {}};

// Scans one long option of gnu_like and reads its value with e_opt_getchoice.
int choice_of(const Words &words, int if_none, Words *rest)
{
    Argv a(words);
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    e_setlongoption(&st, gnu_like);
    // A fatal ASSERT macro returns without a value and so cannot be used in a function that
    // returns int; a mismatch is recorded and the function goes on.
    EXPECT_EQ(e_getoption(&st), 1000);
    // With if_none 0 the option needs a value and takes the next argument if none is attached.
    // Otherwise if_none is the result when there is no '=', and the next argument stays where it
    // is.
    int code = e_opt_getchoice(&st, sort_words, if_none);
    // The scan is run to its end so that a holds just the operands. A word left in rest was
    // therefore not consumed as a value.
    while (e_getoption(&st) != E_OPT_END) {
    }
    for (int i = 0; i < a.argc; ++i)
        rest->push_back(a.argv[i]);
    return code;
}

TEST(OptionTest, ChoiceValues)
{
    // The result '-' covers every refused value: ambiguous, empty, longer than any word, or
    // missing altogether.
    struct {
        Words args;
        int if_none;
        int code;
        Words rest;
    } cases[] = {
        {{"--reference=size"}, 0, 's', {}},
        {{"--reference", "none", "f"}, 0, 'U', {"f"}},
        {{"--reference=si"}, 0, 's', {}},
        {{"--reference=ti"}, 0, 'd', {}}, // time and tide share the code
        {{"--reference=n"}, 0, '-', {}},  // none or name
        {{"--reference="}, 0, '-', {}},
        {{"--reference=sizes"}, 0, '-', {}},
        {{"--reference"}, 0, '-', {}},
        {{"--reference", "f"}, 'x', 'x', {"f"}}, // an optional value only follows '='
        {{"--reference=time", "f"}, 'x', 'd', {"f"}},
    };
    for (const auto &c : cases) {
        // choice_of appends to rest, so each case starts with an empty list, and the call must
        // come before rest is compared.
        Words rest;
        EXPECT_EQ(choice_of(c.args, c.if_none, &rest), c.code) << c.args[0];
        EXPECT_EQ(rest, c.rest) << c.args[0];
    }
}

TEST(OptionTest, AttachedValueOnly)
{
    // One option in three forms: without a value, with text after '=', and with nothing after '='.
    Argv a({"--reference", "f", "--reference=g", "--reference="});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    e_setlongoption(&st, gnu_like);
    ASSERT_EQ(e_getoption(&st), 1000);
    // Null means that no '=' was given. The following "f" is not taken, and it is the only operand
    // left at the end.
    EXPECT_EQ(e_opt_getattached(&st), nullptr);
    ASSERT_EQ(e_getoption(&st), 1000);
    EXPECT_STREQ(e_opt_getattached(&st), "g");
    ASSERT_EQ(e_getoption(&st), 1000);
    // An empty attached value is a value, so the result is an empty string and not null.
    EXPECT_STREQ(e_opt_getattached(&st), "");
    EXPECT_EQ(e_getoption(&st), E_OPT_END);
    ASSERT_EQ(a.argc, 1);
    EXPECT_STREQ(a.argv[0], "f");
}

TEST(OptionTest, InitialState)
{
    Argv a({"x"});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    EXPECT_EQ(st.argv_ref, &a.argv);
    EXPECT_EQ(st.argc_ref, &a.argc);
    // Operands are gathered in the caller's own array, so the place for them and the arguments to
    // read begin at the same pointer.
    EXPECT_EQ(st.operands, a.ptrs.data());
    EXPECT_EQ(st.args, a.ptrs.data());
    EXPECT_EQ(st.operand_count, 0);
    EXPECT_EQ(st.count, 1);
    // No argument is current before the first e_getoption call, so the index stands one before
    // argument 0.
    EXPECT_EQ(st.index, -1);
    EXPECT_EQ(st.charpos, 1);
    EXPECT_EQ(st.arglen, 0);
    EXPECT_EQ(st.permute, 1);
    EXPECT_EQ(st.longopts, nullptr);
    // The table is set after e_initoption, which resets longopts to null; in the opposite order it
    // would be lost.
    e_setlongoption(&st, long_table);
    EXPECT_EQ(st.longopts, long_table);
}

TEST(OptionTest, PermutingCompactsOperandsInTheCallersVector)
{
    // The operands move down from slots 0, 2 and 4 to 0, 1 and 2. Slot 3, which held "-y", then
    // holds the closing null.
    Argv a({"a", "-x", "b", "-y", "c"});
    char **original = a.argv;
    Scan s = scan(a, true, nullptr, "");
    EXPECT_EQ(a.argv, original);
    EXPECT_EQ(a.argc, 3);
    EXPECT_EQ(s.operands, (Words{"a", "b", "c"}));
    EXPECT_EQ(a.ptrs[3], nullptr);
}

// Without permuting nothing is moved: argv advances past the options that were read, here by one,
// and argc drops from 3 to 2. Options behind "cmd" stay for that command.
TEST(OptionTest, StoppingPointsIntoTheVector)
{
    Argv a({"-x", "cmd", "-y"});
    char **original = a.argv;
    scan(a, false, nullptr, "");
    EXPECT_EQ(a.argv, original + 1);
    EXPECT_EQ(a.argc, 2);
}

// Scans {"-n", text} and fetches the value with `fetch`.
template <typename Fetch>
int fetch_value(const char *text, Fetch fetch, int64_t *out)
{
    // The text is a separate argument, so an empty string or one with a leading dash also reaches
    // fetch as the value.
    Argv a({"-n", text});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    EXPECT_EQ(e_getoption(&st), 'n');
    return fetch(&st, out);
}

TEST(OptionTest, IntegerValues)
{
    // The base follows the prefix: "0x1F" is 31 and "010" is octal 8. Reading stops at the first
    // character that does not fit, so "08" gives 0 and "12abc" gives 12, and text without a number
    // gives 0. In all these rows the result code is still 0.
    struct {
        const char *text;
        int64_t value;
    } cases[] = {
        {"42", 42}, {"-7", -7}, {"+3", 3}, {"  12", 12}, {"0x1F", 31}, {"0X10", 16},
        {"010", 8}, {"08", 0}, {"12abc", 12}, {"abc", 0}, {"", 0},
        {"9223372036854775807", INT64_MAX},
    };
    for (const auto &c : cases) {
        // The start value -99 is expected in no row, so a fetch that succeeds without storing a
        // number is noticed.
        int64_t v = -99;
        EXPECT_EQ(fetch_value(c.text, e_opt_getint, &v), 0) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(OptionTest, SizeValues)
{
    // A bare letter or one with iB counts in powers of 1024, a letter with B in powers of 1000:
    // "10k" is 10240 and "10kB" 10000. Only k may be lower case. With result 2 the number before
    // the suffix is stored unmultiplied, as in "1m" with 1. "8E" would be 2^63, one more than
    // INT64_MAX, while "-8E" is exactly INT64_MIN and is accepted.
    struct {
        const char *text;
        int result;
        int64_t value;
    } cases[] = {
        {"123", 0, 123},
        {"10k", 0, 10240},
        {"10K", 0, 10240},
        {"10kB", 0, 10000},
        {"10Kb", 0, 10000},
        {"2MiB", 0, 2097152},
        {"2kiB", 0, 2048},
        {"0x10K", 0, 16384},
        {"1G", 0, 1073741824},
        {"1TB", 0, 1000000000000},
        {"1E", 0, INT64_C(1) << 60},
        {"1PiB", 0, INT64_C(1) << 50},
        {"-5K", 0, -5120},
        // Beyond 64 bits: refused, where the product would wrap (1Z to 0).
        {"1Z", 2, 1},
        {"1YB", 2, 1},
        {"8E", 2, 8},
        {"-8E", 0, INT64_MIN},
        {"-9E", 2, -9},
        {"99999999999999999999", 2, INT64_MAX},
        {"7E", 0, INT64_C(7) << 60},
        {"1m", 2, 1},
        {"1g", 2, 1},
        {"1Kib", 2, 1},
        {"1B", 2, 1},
        {"1KBB", 2, 1},
        {"1Q", 2, 1},
        {"1 K", 2, 1},
    };
    for (const auto &c : cases) {
        int64_t v = -99;
        EXPECT_EQ(fetch_value(c.text, e_opt_getsize, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(OptionTest, ValueResultCodes)
{
    // The option is the last argument: 1 and the result untouched.
    Argv a({"-n"});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    ASSERT_EQ(e_getoption(&st), 'n');
    // The value 5 must survive all three number fetches below, as each of them fails.
    int64_t v = 5;
    EXPECT_EQ(e_opt_getint(&st, &v), 1);
    EXPECT_EQ(v, 5);
    // No current argument any more: 2 for numbers, null for text.
    EXPECT_EQ(e_opt_getint(&st, &v), 2);
    EXPECT_EQ(e_opt_getsize(&st, &v), 2);
    EXPECT_EQ(e_opt_getstr(&st), nullptr);
    EXPECT_EQ(v, 5);
    // The failed fetches do not disturb the scan, which still reaches its end with no operand
    // left.
    EXPECT_EQ(e_getoption(&st), E_OPT_END);
    EXPECT_EQ(a.argc, 0);
}

TEST(OptionTest, FailedSizeStillConsumesTheValue)
{
    Argv a({"-s", "3q", "rest"});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    ASSERT_EQ(e_getoption(&st), 's');
    int64_t v = 0;
    // The suffix q is refused, yet "3q" counts as used: it is neither scanned again nor left among
    // the operands.
    EXPECT_EQ(e_opt_getsize(&st, &v), 2);
    EXPECT_EQ(e_getoption(&st), E_OPT_END);
    ASSERT_EQ(a.argc, 1);
    EXPECT_STREQ(a.argv[0], "rest");
}

TEST(OptionTest, AttachedNumbers)
{
    // Attached and separate values in one vector, with an operand between them that has to be
    // kept.
    Argv a({"-S1k", "-vn5", "f", "-n", "7"});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    int64_t v = 0;
    ASSERT_EQ(e_getoption(&st), 'S');
    EXPECT_EQ(e_opt_getsize(&st, &v), 0);
    EXPECT_EQ(v, 1024);
    // No value is fetched for v, so the next call goes on within the same word and finds n with
    // "5" behind it.
    ASSERT_EQ(e_getoption(&st), 'v');
    ASSERT_EQ(e_getoption(&st), 'n');
    EXPECT_EQ(e_opt_getint(&st, &v), 0);
    EXPECT_EQ(v, 5);
    ASSERT_EQ(e_getoption(&st), 'n');
    EXPECT_EQ(e_opt_getint(&st, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(e_getoption(&st), E_OPT_END);
    ASSERT_EQ(a.argc, 1);
    EXPECT_STREQ(a.argv[0], "f");
}

TEST(OptionTest, LongValueNumbers)
{
    // The same option takes its value after '=' and then from the next argument. The caller picks
    // the number format by the fetch function, so one code is read once as a size and once as an
    // integer.
    Argv a({"--size=4KiB", "--size", "0x10"});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    e_setlongoption(&st, long_table);
    int64_t v = 0;
    ASSERT_EQ(e_getoption(&st), 1001);
    EXPECT_EQ(e_opt_getsize(&st, &v), 0);
    EXPECT_EQ(v, 4096);
    ASSERT_EQ(e_getoption(&st), 1001);
    EXPECT_EQ(e_opt_getint(&st, &v), 0);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(e_getoption(&st), E_OPT_END);
    EXPECT_EQ(a.argc, 0);
}

TEST(OptionTest, HighBytesAreReturnedAsPositiveCodes)
{
    // Where char is signed the byte 0xE9 is -23; the scanner has to return it as 233, a positive
    // code like those of other letters.
    Argv a({"-\xe9"});
    e_option_state st;
    e_initoption(&st, &a.argc, &a.argv, 1);
    EXPECT_EQ(e_getoption(&st), 0xe9);
}

TEST(OptionTest, SizeSuffixMultipliers)
{
    uint64_t m = 0;
    EXPECT_TRUE(e_size_suffix("", &m));
    EXPECT_EQ(m, 1u);
    EXPECT_TRUE(e_size_suffix("E", &m));
    EXPECT_EQ(m, UINT64_C(1) << 60);
    EXPECT_TRUE(e_size_suffix("EB", &m));
    EXPECT_EQ(m, UINT64_C(1000000000000000000));
    // The marker 7 shows that a refused suffix leaves the multiplier as it was.
    m = 7;
    for (const char *beyond : {"Z", "Y", "ZB", "YiB"})
        EXPECT_FALSE(e_size_suffix(beyond, &m)) << beyond; // 1024^8 would wrap to 0
    EXPECT_EQ(m, 7u);
    EXPECT_TRUE(e_size_suffix("MB", &m));
    EXPECT_EQ(m, 1000000u);
    EXPECT_TRUE(e_size_suffix("TiB", &m));
    EXPECT_EQ(m, UINT64_C(1) << 40);
    m = 7;
    // The middle letter of the binary suffix must be a lower-case i, and "iB" needs a unit letter
    // before it.
    EXPECT_FALSE(e_size_suffix("KIB", &m));
    EXPECT_FALSE(e_size_suffix("iB", &m));
    EXPECT_EQ(m, 7u);
}

} // namespace
