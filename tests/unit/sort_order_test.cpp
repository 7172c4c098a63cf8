// Line order of sort (-b, -f, -r), its key prefix, and the in-memory run.
#include "commands/sort/order.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Tests compare only the sign of a result, so a positive or negative value of any size is reduced
// to 1 or -1: 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Lengths are passed beside the pointers, so NUL bytes inside a string reach the comparison
// instead of ending the text.
int cmp(const qx_sort_order &o, const std::string &a, const std::string &b)
{
    return sign(qx_sort_compare(&o, a.data(), a.size(), b.data(), b.size()));
}

} // namespace

TEST(SortCompareTest, OrdersAsEachOptionSays)
{
    // The three values switch blank skipping, case folding and reversal, in that order. Members
    // not listed take their defaults, so no key is in play here.
    const qx_sort_order plain{0, 0, 0}, blanks{1, 0, 0}, fold{0, 1, 0}, rev{0, 0, 1}, all{1, 1, 1};
    struct {
        const qx_sort_order *o;
        std::string a, b;
        int want;
    } cases[] = {
        {&plain, "a", "b", -1},
        {&plain, "B", "a", -1},           // upper case first in byte order
        {&plain, "ab", "a", 1},           // a prefix orders first
        {&plain, "", "a", -1},
        {&plain, "a", "a", 0},
        {&plain, "\xe9", "z", 1},         // bytes compare unsigned
        {&plain, std::string("a\0b", 3), std::string("a\0c", 3), -1}, // NUL is an ordinary byte
        {&plain, std::string("a\0", 2), "a", 1},
        {&plain, " b", "a", -1},
        {&blanks, " b", "a", 1},
        {&blanks, " \t\v\f\r\nb", "b", 0},
        {&blanks, "   ", "", 0},
        {&fold, "a", "B", -1},
        {&fold, "A", "a", 0},
        {&fold, "[", "a", 1},             // '[' lies between 'Z' and 'a'
        {&fold, "abc", "ABCD", -1},
        {&rev, "a", "b", 1},
        {&rev, "a", "a", 0},
        {&all, " a", "B", 1},
        {&all, "  A", "a", 0},
    };
    // Swapping the arguments must negate the answer and leave a tie at 0, which catches an option
    // applied to one side only.
    for (const auto &c : cases) {
        EXPECT_EQ(cmp(*c.o, c.a, c.b), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(cmp(*c.o, c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

// A key is a 64-bit digest that may lose detail. When two keys differ they must order the lines as
// the full comparison does, and lines that compare equal must share a key. Equal keys for
// different lines are allowed, so that case is not checked.
TEST(SortCompareTest, DifferentKeysAgreeWithTheComparison)
{
    // A fixed seed makes a failing pair come up again on the next run.
    std::mt19937 rng(5);
    // The array size less one leaves out the closing NUL but keeps the NUL in the middle, so nine
    // bytes can be drawn; strlen would stop after six.
    const char alphabet[] = "aAbB \t\0z\xff";
    for (int blanks = 0; blanks < 2; ++blanks) {
        for (int fold = 0; fold < 2; ++fold) {
            // Reversal stays off because the check below expects the smaller key to belong to the
            // line that sorts first.
            const qx_sort_order o{blanks, fold, 0};
            for (int i = 0; i < 20000; ++i) {
                // Lengths run from 0 to 11, which covers empty lines and lines longer than the
                // eight bytes a 64-bit key could hold. The small alphabet makes shared beginnings
                // and ties frequent.
                std::string a, b;
                for (size_t n = rng() % 12; n; --n)
                    a += alphabet[rng() % (sizeof alphabet - 1)];
                for (size_t n = rng() % 12; n; --n)
                    b += alphabet[rng() % (sizeof alphabet - 1)];
                uint64_t ka = qx_sort_key(&o, a.data(), a.size()), kb = qx_sort_key(&o, b.data(), b.size());
                if (ka != kb) {
                    ASSERT_EQ(ka < kb ? -1 : 1, cmp(o, a, b)) << a << " vs " << b;
                }
                // With folding, "A" and "a" compare equal, so their keys must match too; otherwise
                // a sort that trusts differing keys would tear equal lines apart.
                if (cmp(o, a, b) == 0) {
                    ASSERT_EQ(ka, kb);
                }
            }
        }
    }
}

TEST(SortRunTest, SortsWithLaterEqualLinesFirst)
{
    const qx_sort_order fold{0, 1, 0};
    qx_sort_run run;
    ASSERT_EQ(qx_sort_run_init(&run), 0);
    // The line of three million bytes sits between short ones, so adding it must leave the records
    // before it intact and still allow another after it.
    std::vector<std::string> in = {"b", "a1", "A", "a", "B", "b", std::string(3000000, 'c'), "aA"};
    for (const std::string &s : in)
        ASSERT_EQ(qx_sort_run_add(&run, &fold, s.data(), s.size()), 0);
    qx_sort_run_sort(&run, &fold);
    std::vector<std::string> got;
    for (size_t i = 0; i < qx_sort_run_count(&run); ++i) {
        const char *rec = qx_sort_run_at(&run, i);
        // The text is copied by its recorded length; the NUL checked next lies just past that
        // length and is not part of it.
        got.emplace_back(qx_sort_rec_text(rec), qx_sort_rec_len(rec));
        EXPECT_EQ(qx_sort_rec_text(rec)[qx_sort_rec_len(rec)], '\0');
    }
    // Under folding, "A" was added before "a", so "a" comes out first. The equal lines "b", "B",
    // "b" come out in the reverse of their input order for the same reason.
    std::vector<std::string> want = {"a", "A", "a1", "aA", "b", "B", "b", std::string(3000000, 'c')};
    EXPECT_EQ(got, want);
    // Cleared, the run takes new lines.
    qx_sort_run_clear(&run);
    EXPECT_EQ(qx_sort_run_count(&run), 0u);
    ASSERT_EQ(qx_sort_run_add(&run, &fold, "z", 1), 0);
    EXPECT_EQ(qx_sort_rec_len(qx_sort_run_at(&run, 0)), 1u);
    qx_sort_run_free(&run);
}

namespace {

// Builds an optional blank, minus, digits, point, more digits and a trailing letter. Any part may
// be missing, so "", "-" and "." occur as well. Without the point the two digit groups join into
// one integer of up to 30 digits, more than 64 bits can hold.
std::string random_number(std::mt19937 &rng)
{
    std::string s;
    if (rng() % 5 == 0)
        s += " ";
    if (rng() % 3 == 0)
        s += "-";
    // A zero is forced in a quarter of the draws and can also come from the other branch, so
    // leading zeros are common.
    for (size_t n = rng() % 16; n; --n)
        s += static_cast<char>('0' + (rng() % 4 ? rng() % 10 : 0));
    if (rng() % 2)
        s += ".";
    for (size_t n = rng() % 16; n; --n)
        s += static_cast<char>('0' + rng() % 10);
    if (rng() % 8 == 0)
        s += "x";
    return s;
}

} // namespace

// The cases fix what counts as a number: an empty text or a lone "-" is zero, "+5" is zero because
// a plus is not read as a sign, and "1e3" is 1 because reading stops at the letter. Fractions
// compare digit by digit, so 0.9 is above 0.10.
TEST(SortNumberTest, OrdersByValue)
{
    struct {
        std::string a, b;
        int want;
    } cases[] = {
        {"9", "10", -1},       {"-10", "-9", -1},  {"-0", "0", 0},     {"", "0", 0},
        {"-", "0", 0},         {"+5", "0", 0},     {".5", "0.5", 0},   {"1.50", "1.5", 0},
        {"007", "7", 0},       {"  3", "3", 0},    {"-.5", "0", -1},   {"1.05", "1.5", -1},
        {"0.9", "0.10", 1},    {"1e3", "2", -1},   {"-1", "", -1},     {"123456789012345678", "99", 1},
    };
    for (const auto &c : cases) {
        int got = qx_sort_numcompare(c.a.data(), c.a.size(), c.b.data(), c.b.size());
        EXPECT_EQ(sign(got), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(qx_sort_numcompare(c.b.data(), c.b.size(), c.a.data(), c.a.size())), -c.want);
    }
}

// The 64-bit prefix may only tell numbers apart in the order the full comparison gives.
TEST(SortNumberTest, PrefixAgreesWithTheComparison)
{
    std::mt19937 rng(22);
    for (int i = 0; i < 50000; ++i) {
        std::string a = random_number(rng), b = random_number(rng);
        int c = sign(qx_sort_numcompare(a.data(), a.size(), b.data(), b.size()));
        uint64_t pa = qx_sort_numprefix(a.data(), a.size()), pb = qx_sort_numprefix(b.data(), b.size());
        if (pa != pb) {
            ASSERT_EQ(pa < pb ? -1 : 1, c) << a << " vs " << b;
        }
        // Different spellings of one value, such as "1.50" and "1.5" or "007" and "7", must not
        // get different prefixes.
        if (c == 0) {
            ASSERT_EQ(pa, pb) << a << " vs " << b;
        }
    }
}

TEST(SortKeyTest, ParsesPositionsAndLetters)
{
    // Start field and start character are stored from zero, while the end character stays as
    // written: "1.2b,3.4nr" gives 0, 1, 2, 4. A missing end field becomes SIZE_MAX, and end
    // character 0 equals none given, so "1,2.0" parses like "1,2". A "b" sets a separate flag for
    // the start or the end, depending on where it stands.
    struct {
        const char *spec;
        qx_sort_keyspec want;
    } ok[] = {
        {"2", {1, 0, SIZE_MAX, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"2,3", {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1.2b,3.4nr", {0, 1, 2, 4, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"1,1b", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"3f", {2, 0, SIZE_MAX, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1,2.0", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1g,2hMVR", {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0}},
    };
    for (const auto &c : ok) {
        qx_sort_keyspec k;
        ASSERT_EQ(qx_sort_parse_key(c.spec, &k), nullptr) << c.spec;
        // The whole struct is compared at once and k starts uninitialised, so the parser must also
        // set the members that the spec does not mention.
        EXPECT_EQ(memcmp(&k, &c.want, sizeof k), 0) << c.spec;
    }
    // Fields and start characters count from 1, so "0", "1.0" and "1,0" are refused. A point or
    // comma needs a number after it, and unknown letters are errors. Failure shows as a non-null
    // return.
    for (const char *bad : {"0", "1.0", "1,0", "", "x", "1.", "1,", "2x", "1,2.3q", "1d"}) {
        qx_sort_keyspec k;
        EXPECT_NE(qx_sort_parse_key(bad, &k), nullptr) << bad;
    }
}

// With keys, the prefix of the first key agrees with the full comparison too.
TEST(SortKeyTest, PrefixAgreesWithTheKeyedComparison)
{
    std::mt19937 rng(7);
    const char alphabet[] = "aAb ,\t0-1.9";
    qx_sort_keyspec keys[2];
    for (const char *spec : {"2,2", "2,2n", "1.2,2.1fr", "3n"}) {
        ASSERT_EQ(qx_sort_parse_key(spec, &keys[0]), nullptr);
        // The second key runs from field 1 to the end of the line and decides when the first key
        // ties.
        ASSERT_EQ(qx_sort_parse_key("1", &keys[1]), nullptr);
        for (int tab : {-1, int(',')}) {
            qx_sort_order o{0, 0, 0};
            o.keyed = 1;
            o.tab = tab;
            o.nkeys = 2;
            // The order only points at this array, so the array must outlive it.
            o.keys = keys;
            // The prefix is not inverted for a descending first key; the caller has to read it the
            // other way round.
            const bool desc = qx_sort_key_desc(&o);
            for (int i = 0; i < 20000; ++i) {
                std::string a, b;
                for (size_t n = rng() % 14; n; --n)
                    a += alphabet[rng() % (sizeof alphabet - 1)];
                for (size_t n = rng() % 14; n; --n)
                    b += alphabet[rng() % (sizeof alphabet - 1)];
                uint64_t ka = qx_sort_key(&o, a.data(), a.size()), kb = qx_sort_key(&o, b.data(), b.size());
                if (ka != kb) {
                    // For a descending key, ka < kb makes the condition true != true, which is
                    // false, so a is expected after b. Equal prefixes prove nothing, since the
                    // rest of the key or the second key may still decide.
                    ASSERT_EQ((ka < kb) != desc ? -1 : 1, cmp(o, a, b)) << spec << ": " << a << " vs " << b;
                }
            }
        }
    }
}

// The prefixes of -g, -h, -M, -V and -R agree with their comparisons: a prefix that differs
// orders as the comparison does, and texts the comparison finds equal have one prefix.
TEST(SortKeyTest, KindPrefixesAgreeWithTheirComparisons)
{
    std::mt19937 rng(29);
    // Each alphabet can spell the special forms of its kind: exponents, "inf" and "nan" for g,
    // "jan" and "feb" for M. In the last one, four of nine characters are zeros, which makes long
    // runs of leading zeros likely.
    struct {
        const char *spec;
        const char *alphabet;
    } kinds[] = {
        {"1g", "0129.-+e xinfa"},  {"1h", "019.- KkMGYQx,"},   {"1M", "jJaAnNfFeEbB "},
        {"1V", "019.~a-Z_ "},      {"1fV", "0.~aAzZ-"},         {"1R", "abAB"},
        {"1V", "00001.~ab"},
    };
    qx_sort_keyspec keys[2];
    for (const auto &kind : kinds) {
        ASSERT_EQ(qx_sort_parse_key(kind.spec, &keys[0]), nullptr);
        ASSERT_EQ(qx_sort_parse_key("1", &keys[1]), nullptr);
        // The separator is not set, because each spec starts at field 1 and has no end, so the key
        // is the whole line however fields are split.
        qx_sort_order o{0, 0, 0};
        o.keyed = 1;
        o.stable = 1; // the key alone decides
        o.nkeys = 1;
        o.keys = keys;
        const size_t n = strlen(kind.alphabet);
        for (int i = 0; i < 50000; ++i) {
            std::string a, b;
            for (size_t len = rng() % 12; len; --len)
                a += kind.alphabet[rng() % n];
            for (size_t len = rng() % 12; len; --len)
                b += kind.alphabet[rng() % n];
            // In a quarter of the rounds b becomes a plus at most two bytes: "1.0" and "e5x" give
            // "1.0" against "1.0e5". Independent draws would seldom share such a long beginning.
            if (rng() % 4 == 0)
                b = a + b.substr(0, 2);
            uint64_t ka = qx_sort_key(&o, a.data(), a.size()), kb = qx_sort_key(&o, b.data(), b.size());
            int c = cmp(o, a, b);
            ASSERT_EQ(cmp(o, b, a), -c) << kind.spec << ": " << a << " vs " << b;
            if (ka != kb) {
                ASSERT_EQ(ka < kb ? -1 : 1, c) << kind.spec << ": '" << a << "' vs '" << b << "'";
            }
            if (c == 0) {
                ASSERT_EQ(ka, kb) << kind.spec << ": '" << a << "' vs '" << b << "'";
            }
        }
    }
}
