// Argument splitting and escaping, and the NAME=VALUE list functions.
#include "lib/args_env.hpp"

#include "counting_alloc.hpp"
#include "qx_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using qxt::CountingAlloc;

namespace {

using Args = std::vector<std::string>;

// One input with the arguments expected from it. The same rows run through the in-place and
// copying splitters, in both their array and vector forms, so these must agree on every row.
struct SplitCase {
    const char *text;
    int escapes;
    Args args;
};

// Quotes group bytes without ending a word, so a"b c"d is one argument, and an unclosed quote runs
// to the end of the text. The static tests use arrays of 16 slots, so a new row may expect at most
// 15 arguments, leaving one slot for the closing NULL.
const SplitCase split_cases[] = {
    {"a b  c", 0, {"a", "b", "c"}},
    {"  \t lead and trail \n", 0, {"lead", "and", "trail"}},
    {"", 0, {}},
    {" \t\n ", 0, {}},
    {"one\ttwo\nthree\vfour", 0, {"one", "two", "three", "four"}},
    {"say \"hello world\" now", 0, {"say", "hello world", "now"}},
    {"a\"b c\"d", 0, {"ab cd"}},
    {"a \"\" b", 0, {"a", "", "b"}},
    {"\"open to the end", 0, {"open to the end"}},
    {"'single quoted' x", 0, {"single quoted", "x"}},
    {"\"it's\"", 0, {"it's"}},
    {"'say \"x\"'", 0, {"say \"x\""}},
    // Without escapes a backslash is an ordinary byte.
    {"a\\ b", 0, {"a\\", "b"}},
    {"x\\\"y z\"", 0, {"x\\y z"}},
    // With escapes: a backslash joins words, quotes a quote, and stays before b n r t v.
    {"a\\ b", 1, {"a b"}},
    {"x\\ny \\t", 1, {"x\\ny", "\\t"}},
    {"\\\"q\\\"", 1, {"\"q\""}},
    {"\"in \\\" quotes\"", 1, {"in \" quotes"}},
    {"two\\\\ back", 1, {"two\\", "back"}},
    {"end\\", 1, {"end"}},
    {"\\'lone", 1, {"'lone"}},
};

// Copies the arguments into strings, so that they compare by content and the result stays valid
// after the blocks are freed.
Args collect(char **array, int count)
{
    Args out;
    for (int i = 0; i < count; ++i)
        out.push_back(array[i]);
    return out;
}

// The same for a vector whose items are char pointers, starting at index from so that a test can
// leave out entries it put there itself.
Args collect(const vector *v, size_t from)
{
    Args out;
    for (size_t i = from; i < v->count; ++i)
        out.push_back(*vector_at_as<char *>(v, i));
    return out;
}

TEST(ArgsSplitTest, MutableStaticSplitsInPlace)
{
    for (const auto &c : split_cases) {
        // The in-place splitter writes into its input, so each row is split in a fresh copy rather
        // than in the string literal.
        std::string text = c.text;
        char *array[16];
        int n = e_parse_argument_mutable_static(text.data(), array, 16, c.escapes);
        ASSERT_EQ(n, static_cast<int>(c.args.size())) << c.text;
        EXPECT_EQ(collect(array, n), c.args) << c.text;
        EXPECT_EQ(array[n], nullptr) << c.text;
        for (int i = 0; i < n; ++i) // every argument lies inside the text itself
            EXPECT_TRUE(array[i] >= text.data() && array[i] < text.data() + text.size()) << c.text;
    }
}

TEST(ArgsSplitTest, MutableTextKeepsItsLengthWithNulsWhereBytesWereRemoved)
{
    // Six bytes with the closing NUL. The blank at index 1 becomes a NUL, the opening quote is
    // dropped and b moves from index 3 to 2, which is why the second argument starts at text + 2.
    // The bytes left over at the end are cleared.
    char text[] = "a \"b\"";
    char *array[4];
    ASSERT_EQ(e_parse_argument_mutable_static(text, array, 4, 0), 2);
    EXPECT_EQ(std::string(text, sizeof text), std::string("a\0b\0\0\0", 6));
    EXPECT_EQ(array[0], text);
    EXPECT_EQ(array[1], text + 2);
}

TEST(ArgsSplitTest, ImmutableStaticCopiesEachArgument)
{
    for (const auto &c : split_cases) {
        char *array[16];
        // The literal can be passed directly here, because this form leaves the text alone and
        // returns copies that the caller must free.
        int n = e_parse_argument_immutable_static(c.text, array, 16, c.escapes);
        ASSERT_EQ(n, static_cast<int>(c.args.size())) << c.text;
        EXPECT_EQ(collect(array, n), c.args) << c.text;
        EXPECT_EQ(array[n], nullptr);
        for (int i = 0; i < n; ++i)
            free(array[i]); // separate blocks: freeing each must be valid
    }
}

TEST(ArgsSplitTest, StaticFormsNeverWritePastTheArray)
{
    for (bool immutable : {false, true}) {
        char *array[4];
        char canary_value = 0;
        char *canary = &canary_value;
        // Slot 3 lies just past the capacity of 3 passed below. It holds the address of a local
        // variable, so any write there shows up as a changed pointer.
        array[3] = canary;
        std::string text = "a b c";
        // Capacity 3 holds two arguments and the NULL: three arguments are refused.
        int n = immutable ? e_parse_argument_immutable_static(text.c_str(), array, 3, 0)
                          : e_parse_argument_mutable_static(text.data(), array, 3, 0);
        EXPECT_EQ(n, -1) << immutable;
        // A refused split must leave NULL in these slots, so that a caller is not left with
        // pointers from a half-built list.
        EXPECT_EQ(array[0], nullptr);
        EXPECT_EQ(array[1], nullptr);
        EXPECT_EQ(array[3], canary);
        // Exactly capacity - 1 arguments fit.
        text = "a b";
        n = immutable ? e_parse_argument_immutable_static(text.c_str(), array, 3, 0)
                      : e_parse_argument_mutable_static(text.data(), array, 3, 0);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(collect(array, 2), (Args{"a", "b"}));
        EXPECT_EQ(array[2], nullptr);
        EXPECT_EQ(array[3], canary);
        // Only the copying form hands out blocks to free; the in-place pointers lead into text.
        if (immutable) {
            free(array[0]);
            free(array[1]);
        }
    }
    // The smallest capacities: 1 has room for the NULL alone and 0 not even for that, so one word
    // is refused by both. Capacity 2 is just enough.
    char *small[2];
    char word[] = "x";
    EXPECT_EQ(e_parse_argument_mutable_static(word, small, 1, 0), -1);
    EXPECT_EQ(e_parse_argument_immutable_static("x", small, 0, 0), -1);
    EXPECT_EQ(e_parse_argument_mutable_static(word, small, 2, 0), 1);
}

TEST(ArgsSplitTest, DynamicFormsAppendAfterWhatIsThere)
{
    for (const auto &c : split_cases) {
        for (bool immutable : {false, true}) {
            vector *v = vector_new_as<char *>(1);
            ASSERT_NE(v, nullptr);
            // A local array, so its address can be checked afterwards to show that the existing
            // entry was not touched. It must not be freed, which is why the clean-up loop starts
            // at index 1.
            char before[] = "before";
            ASSERT_EQ(vector_pushback_as<char *>(v, before), 0);
            std::string text = c.text;
            int n = immutable ? e_parse_argument_immutable_dynamic(c.text, v, c.escapes)
                              : e_parse_argument_mutable_dynamic(text.data(), v, c.escapes);
            ASSERT_EQ(n, static_cast<int>(c.args.size())) << c.text;
            ASSERT_EQ(v->count, 1 + c.args.size()); // no NULL appended
            EXPECT_EQ(*vector_at_as<char *>(v, 0), before);
            EXPECT_EQ(collect(v, 1), c.args) << c.text;
            if (immutable)
                for (size_t i = 1; i < v->count; ++i)
                    free(*vector_at_as<char *>(v, i));
            vector_release(v);
        }
    }
    // Items of one byte cannot hold pointers, so both forms must refuse this vector and leave it
    // empty.
    vector *bytes = vector_new(1, 4);
    char text[] = "a";
    EXPECT_EQ(e_parse_argument_mutable_dynamic(text, bytes, 0), -1);
    EXPECT_EQ(e_parse_argument_immutable_dynamic("a", bytes, 0), -1);
    EXPECT_EQ(bytes->count, 0u);
    vector_release(bytes);
}

TEST(ArgsSplitTest, FailedPushLeavesTheVectorAtItsFormerLength)
{
    for (bool immutable : {false, true}) {
        CountingAlloc a;
        // Room for two pointers: keep takes the first, "one" the second, and "two" needs the
        // growth that is refused. The count has then reached 2 and must go back to 1.
        vector *v = vector_new_ex(sizeof(char *), 2, &a, CountingAlloc::alloc, CountingAlloc::release);
        ASSERT_NE(v, nullptr);
        char keep[] = "keep";
        ASSERT_EQ(vector_pushback_as<char *>(v, keep), 0);
        a.fail_after = 0; // the second argument needs growth, which is refused
        std::string text = "one two three";
        int n = immutable ? e_parse_argument_immutable_dynamic(text.c_str(), v, 0)
                          : e_parse_argument_mutable_dynamic(text.data(), v, 0);
        EXPECT_EQ(n, -1);
        ASSERT_EQ(v->count, 1u);
        EXPECT_EQ(*vector_at_as<char *>(v, 0), keep);
        // Exactly one refused allocation shows that the splitter gives up at the first failure
        // instead of trying again with "three".
        EXPECT_EQ(a.failures, 1u);
        vector_release(v);
    }
}

TEST(ArgsEscapeTest, EscapesBackslashesBlanksAndQuotes)
{
    // Each blank gets a backslash of its own, so two blanks in a row stay two. A tab is kept as
    // the real byte after its backslash, not spelled as a letter.
    struct {
        const char *arg;
        const char *escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a  b\\c", "a\\ \\ b\\\\c"},
        {"tab\there", "tab\\\there"},
        {"say \"x\"", "say\\ \\\"x\\\""},
        {"it's", "it\\'s"},
        {"", "\"\""},
    };
    for (const auto &c : cases) {
        vector *v = vector_new(1, 1);
        // The byte already present shows that the escaped text is appended and does not replace
        // what the vector holds.
        ASSERT_EQ(vector_pushback(v, ">"), 0);
        ASSERT_EQ(e_escape_arg(v, c.arg), 0) << c.arg;
        // Comparing exactly count bytes also shows that no closing NUL is added, so pieces can be
        // joined into one line.
        EXPECT_EQ(std::string(static_cast<char *>(v->data), v->count), std::string(">") + c.escaped);
        vector_release(v);
    }
    // Here the vector has the wrong item size: escaped text needs one-byte items, so a vector of
    // pointers is refused with 1.
    vector *ptrs = vector_new_as<char *>(1);
    EXPECT_EQ(e_escape_arg(ptrs, "x"), 1);
    EXPECT_EQ(ptrs->count, 0u);
    vector_release(ptrs);
}

TEST(ArgsEscapeTest, SplitterGivesEscapedArgumentsBack)
{
    // The backslash before n is the delicate one: the splitter leaves such a pair alone, so the
    // escaper has to double the backslash for a single one to come back.
    const Args args = {"plain", "two words", "back\\slash", "\\n stays", "\"dq\"", "it's", "", "\t\n", "end\\"};
    vector *line = vector_new(1, 16);
    for (const auto &a : args) {
        // A blank separates the arguments, and none goes before the first.
        if (line->count) {
            ASSERT_EQ(vector_pushback(line, " "), 0);
        }
        ASSERT_EQ(e_escape_arg(line, a.c_str()), 0);
    }
    ASSERT_EQ(vector_pushback(line, ""), 0);
    vector *out = vector_new_as<char *>(4);
    ASSERT_EQ(e_parse_argument_mutable_dynamic(static_cast<char *>(line->data), out, 1),
              static_cast<int>(args.size()));
    EXPECT_EQ(collect(out, 0), args);
    // The split arguments point into the data of line, so line has to stay alive until they have
    // been compared.
    vector_release(out);
    vector_release(line);
}

TEST(ArgsEscapeTest, FailedPushCutsTheBlockBack)
{
    CountingAlloc a;
    vector *v = vector_new_ex(1, 4, &a, CountingAlloc::alloc, CountingAlloc::release);
    // Two of the four bytes are taken. In the first call c and d fill the rest and the backslash
    // fails, giving 2. In the second the run of six ordinary bytes does not fit, giving 3. Both
    // times the count must return to 2, so the second call starts from the same state.
    ASSERT_EQ(vector_pushmulti(v, "ab", 2), 0);
    a.fail_after = 0;
    EXPECT_EQ(e_escape_arg(v, "cd e"), 2); // the backslash before the blank needs growth
    EXPECT_EQ(v->count, 2u);
    EXPECT_EQ(e_escape_arg(v, "cdefgh"), 3);
    EXPECT_EQ(v->count, 2u);
    vector_release(v);
}

// Takes all count bytes, including the NULs between entries; reading the block as a C string would
// stop after the first entry.
std::string block_text(const vector *v) { return std::string(static_cast<char *>(v->data), v->count); }

// The block holds NAME=VALUE entries end to end, each closed by a NUL. The third argument chooses
// what a name already present returns, 4 or 0, and the block stays the same in both cases. The
// fourth is the byte offset where the search for the name begins.
TEST(EnvListTest, RawBlockAppendsOnlyNewNames)
{
    vector *b = vector_new(1, 8);
    ASSERT_EQ(e_append_raw_environment_variable(b, "A=1", 0, 0), 0);
    ASSERT_EQ(e_append_raw_environment_variable(b, "AB=2", 0, 0), 0); // A is not a name of AB
    EXPECT_EQ(e_append_raw_environment_variable(b, "A=other", 0, 0), 4);
    EXPECT_EQ(e_append_raw_environment_variable(b, "A=other", 1, 0), 0);
    EXPECT_EQ(block_text(b), std::string("A=1\0AB=2\0", 9));
    // Only entries from the start offset count.
    EXPECT_EQ(e_append_raw_environment_variable(b, "A=3", 0, 4), 0);
    EXPECT_EQ(block_text(b), std::string("A=1\0AB=2\0A=3\0", 13));
    EXPECT_EQ(e_append_raw_environment_variable(b, "A=4", 0, 13), 0); // start at the end: nothing walked
    // The block is now 17 bytes long, 13 plus the four of A=4 and its NUL, so 18 lies past the
    // end.
    EXPECT_EQ(e_append_raw_environment_variable(b, "B=1", 0, 18), 2);
    EXPECT_EQ(e_append_raw_environment_variable(b, "noequals", 0, 0), 3);
    EXPECT_EQ(e_append_raw_environment_variable(b, "A=1", 0, 99), 2); // offset checked before the name
    vector_release(b);

    vector *ptrs = vector_new_as<char *>(1);
    EXPECT_EQ(e_append_raw_environment_variable(ptrs, "A=1", 0, 0), 1);
    vector_release(ptrs);

    CountingAlloc a;
    vector *small = vector_new_ex(1, 2, &a, CountingAlloc::alloc, CountingAlloc::release);
    a.fail_after = 0;
    // When the entry does not fit and growth is refused, the result is 5 and no part of the entry
    // stays behind.
    EXPECT_EQ(e_append_raw_environment_variable(small, "LONG=value", 0, 0), 5);
    EXPECT_EQ(small->count, 0u);
    vector_release(small);
}

TEST(EnvListTest, PointerListLooksUpAndInsertsByName)
{
    vector *env = vector_new_as<char *>(1);
    const char *home = "HOME=/root";
    EXPECT_EQ(e_has_environment_variable(env, "HOME"), 0);
    ASSERT_EQ(e_insert_environment_variable(env, home), 0);
    EXPECT_EQ(*vector_at_as<const char *>(env, 0), home); // the pointer itself, not a copy

    // The name is the text up to an equals sign, or all of it when there is none, and must match
    // in full: HOM is too short, HOMEX too long, and HOME/root has no equals sign to end the name
    // at HOME.
    struct {
        const char *text;
        int has;
    } lookups[] = {{"HOME", 1}, {"HOME=/else", 1}, {"HOM", 0}, {"HOMEX", 0}, {"HOME/root", 0}, {"", 0}};
    for (const auto &l : lookups)
        EXPECT_EQ(e_has_environment_variable(env, l.text), l.has) << l.text;

    // Inserting does not replace: a name already present gives 3 and text without an equals sign
    // gives 2. HOM is a different name from HOME and goes in, which makes two entries.
    EXPECT_EQ(e_insert_environment_variable(env, "HOME=/tmp"), 3);
    EXPECT_EQ(e_insert_environment_variable(env, "NOEQUALS"), 2);
    EXPECT_EQ(e_insert_environment_variable(env, "HOM=x"), 0);
    EXPECT_EQ(env->count, 2u);

    // For an unusable list the lookup returns the same 1 as for a name it found, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(e_has_environment_variable(nullptr, "X"), 1);
    EXPECT_EQ(e_insert_environment_variable(nullptr, "X=1"), 1);
    vector *bytes = vector_new(1, 1);
    EXPECT_EQ(e_has_environment_variable(bytes, "X"), 1);
    EXPECT_EQ(e_insert_environment_variable(bytes, "X=1"), 1);
    vector_release(bytes);
    vector_release(env);

    CountingAlloc a;
    vector *full = vector_new_ex(sizeof(char *), 1, &a, CountingAlloc::alloc, CountingAlloc::release);
    ASSERT_EQ(e_insert_environment_variable(full, "A=1"), 0);
    // A=1 has used the only slot, so B=1 needs growth; its refusal gives 4 and leaves the first
    // entry in place.
    a.fail_after = 0;
    EXPECT_EQ(e_insert_environment_variable(full, "B=1"), 4);
    EXPECT_EQ(full->count, 1u);
    vector_release(full);
}

// A registry directory made by the test, named by QORVEX_REGISTRY while the test runs.
class ReloadTest : public qxt::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        for (const char *d : {"reg", "reg/env", "reg/env/LIST", "reg/env/LIST/inner", "reg/env/EMPTY"})
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0) << d;
        qxt::write_file(path("reg/env/FOO"), "registry");
        // The explicit length keeps the bytes after the NUL: 13 before it, the NUL, and 13 after
        // make 27. The reload is expected to end the value at the NUL.
        qxt::write_file(path("reg/env/PATH"), std::string("/usr/bin:/bin\0after the nul", 27));
        // b is written before a, so the expected first:second has to come from ordering by name
        // and not by creation. The nested inner directory must add nothing to LIST.
        qxt::write_file(path("reg/env/LIST/b"), "second");
        qxt::write_file(path("reg/env/LIST/a"), "first");
        qxt::write_file(path("reg/env/LIST/inner/c"), "not a value of LIST");
        const char *old = getenv("QORVEX_REGISTRY");
        // An unset variable is kept apart from one set to an empty value, so that TearDown can
        // restore either state.
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        use_registry("reg");
    }
    void TearDown() override
    {
        if (saved)
            setenv("QORVEX_REGISTRY", saved->c_str(), 1);
        else
            unsetenv("QORVEX_REGISTRY");
        TempDirTest::TearDown();
    }
    void use_registry(const std::string &name) { setenv("QORVEX_REGISTRY", path(name).c_str(), 1); }

    std::optional<std::string> saved;
};

// Entries before from belong to the test itself, such as local arrays; the rest were allocated by
// the reload and are freed here, followed by the vector.
void free_from(vector *env, size_t from)
{
    for (size_t i = from; i < env->count; ++i)
        free(*vector_at_as<char *>(env, i));
    vector_release(env);
}

TEST_F(ReloadTest, ValuesAndKeysOfEnvWithoutReplacingWhatIsThere)
{
    vector *env = vector_new_as<char *>(1);
    char mine[] = "FOO=mine";
    ASSERT_EQ(vector_pushback_as<char *>(env, mine), 0);
    ASSERT_EQ(e_reload_environment(env), 0);
    // The test's own FOO stays first and the registry's FOO is skipped. The others follow in name
    // order, and EMPTY, a directory without files, gives a name with no value.
    EXPECT_EQ(collect(env, 0), (Args{"FOO=mine", "EMPTY=", "LIST=first:second", "PATH=/usr/bin:/bin"}));
    EXPECT_EQ(*vector_at_as<char *>(env, 0), mine);
    // A second reload finds every name present.
    ASSERT_EQ(e_reload_environment(env), 0);
    EXPECT_EQ(env->count, 4u);
    free_from(env, 1);
}

TEST_F(ReloadTest, NoRegistryOrNoEnvKeyLeavesTheListAlone)
{
    qxt::write_file(path("plain"), "");
    ASSERT_EQ(mkdir(path("bare").c_str(), 0755), 0);
    // plain is a file where a directory is expected, and bare is a directory with no env in it.
    // Neither counts as an error: the reload returns 0 and adds nothing.
    for (const char *reg : {"plain", "bare"}) {
        use_registry(reg);
        vector *env = vector_new_as<char *>(1);
        EXPECT_EQ(e_reload_environment(env), 0) << reg;
        EXPECT_EQ(env->count, 0u) << reg;
        vector_release(env);
    }
    vector *bytes = vector_new(1, 1);
    EXPECT_EQ(e_reload_environment(bytes), 1);
    EXPECT_EQ(e_reload_environment(nullptr), 1);
    vector_release(bytes);
}

TEST_F(ReloadTest, BuiltInRegistry)
{
    unsetenv("QORVEX_REGISTRY");
    vector *env = vector_new_as<char *>(1);
    char home[] = "HOME=/home/kept";
    ASSERT_EQ(vector_pushback_as<char *>(env, home), 0);
    ASSERT_EQ(e_reload_environment(env), 0);
    Args got = collect(env, 0);
    // Sorting makes the comparison independent of the order in which the built-in values are
    // appended.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Args{"HOME=/home/kept", "LOGNAME=root",
                         "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "SHELL=/bin/sh",
                         "USER=root"}));
    free_from(env, 1);
}

TEST_F(ReloadTest, FailedReadEndsTheWalkKeepingWhatWasAppended)
{
    // Run where the key cannot be read: as the unprivileged user when root.
    ASSERT_EQ(chmod(path("reg/env/LIST").c_str(), 0), 0);
    // Mode 0 does not stop root, and giving up root cannot be undone, so the reload runs in a
    // child process and the test program keeps its rights.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(90);
        vector *env = vector_new_as<char *>(1);
        int r = e_reload_environment(env);
        // EMPTY and FOO come before LIST and stay; PATH, after it, is never reached.
        bool kept = collect(env, 0) == Args{"EMPTY=", "FOO=registry"};
        // The exit status carries the outcome to the parent: 90 when the user change failed, 10
        // when the reload wrongly returned 0, and 11 when it returned 1 but the list was not as
        // expected.
        _exit(r == 1 && kept ? 0 : 10 + r);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    // The rights are restored before the status checks, because a failing ASSERT leaves the test
    // at once and the directory still has to be removed.
    chmod(path("reg/env/LIST").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

} // namespace
