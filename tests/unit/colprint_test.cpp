// The column printer: building checks, error codes and the exact bytes of printed tables.
#include "colprint/colprint.hpp"

#include <gtest/gtest.h>
#include "counting_alloc.hpp"
#include "sanitizer.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Prints into memory; `err` receives colp_print's result.
std::string print(colp *c, uint32_t sections, int32_t *err = nullptr)
{
    // open_memstream sets `data` and `size` reliably only once the stream is flushed or closed, so
    // fclose has to come before the string is made. The buffer then belongs to the caller, hence
    // the free. Building the string from a length keeps the comparison exact even if a zero byte
    // were printed.
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    int32_t e = colp_print(c, sections, f);
    fclose(f);
    std::string s(data, size);
    free(data);
    if (err)
        *err = e;
    return s;
}

// The defaults describe a left-justified text column with no title, width or suffix, so a case
// names just the settings it changes. Designated initialisers must follow declaration order, so
// moving a field breaks the cases that name it together with its neighbours.
struct Col {
    uint32_t type = COLP_STRING;
    uint32_t cell_just = COLP_LEFT;
    const char *title = nullptr;
    uint32_t title_just = COLP_LEFT;
    int32_t minwidth = 0;
    uint32_t summarize = 0;
    uint32_t leading_zero = 0;
    uint32_t hex_case = COLP_LOWER;
    const char *suffix = nullptr;
    char justchar = '.';
};

// Columns are given as designated initialisers; cells as texts, numbers parsed per column type.
colp *build(uint32_t style, const std::vector<Col> &cols, const std::vector<std::vector<std::string>> &rows)
{
    // The caller owns the returned table and releases it with colp_delete. The checks are EXPECT,
    // not ASSERT, because a fatal assertion cannot be used in a function that returns a value; a
    // failed call is reported and building goes on.
    colp *c = colp_new();
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(colp_setstyle(c, style), 0);
    for (const Col &k : cols) {
        EXPECT_EQ(colp_begincolumn(c, k.type), 0);
        // A null title skips the call, which leaves the column with its default title. That is a
        // different path from setting an empty title, although both print as spaces.
        if (k.title) {
            EXPECT_EQ(colp_setcolumn_title(c, k.title), 0);
        }
        EXPECT_EQ(colp_setcolumn_titlejust(c, k.title_just), 0);
        EXPECT_EQ(colp_setcolumn_celljust(c, k.cell_just), 0);
        EXPECT_EQ(colp_setcolumn_minwidth(c, k.minwidth), 0);
        // These setters run for text columns too. With a text column the library answers 0 and
        // leaves the setting off, so no check of the column type is needed here.
        EXPECT_EQ(colp_setcolumn_summarize(c, k.summarize), 0);
        EXPECT_EQ(colp_setcolumn_leadingzero(c, k.leading_zero), 0);
        EXPECT_EQ(colp_setcolumn_hexcase(c, k.hex_case), 0);
        EXPECT_EQ(colp_setcolumn_suffix(c, k.suffix), 0);
        EXPECT_EQ(colp_setcolumn_justchar(c, k.justchar), 0);
        EXPECT_EQ(colp_endcolumn(c), 0);
    }
    EXPECT_EQ(colp_endheader(c), 0);
    // A row may be shorter than the column list, even empty, which is how the missing-cell cases
    // are made. It must not be longer, because cols[i] is indexed by the cell's position without a
    // bounds check.
    for (const auto &row : rows) {
        EXPECT_EQ(colp_beginrow(c), 0);
        for (size_t i = 0; i < row.size(); i++) {
            const char *v = row[i].c_str();
            // The column type picks both the parser and the call that adds the cell. Base 0 lets a
            // case write either "255" or "0xabc". strtoll clamps at INT64_MAX, so larger bit
            // patterns cannot be passed through here as signed cells.
            switch (cols[i].type) {
            case COLP_STRING:
                EXPECT_EQ(colp_addcell_string(c, v), 0);
                break;
            case COLP_INT:
                EXPECT_EQ(colp_addcell_int(c, strtoll(v, nullptr, 0)), 0);
                break;
            case COLP_UINT:
                EXPECT_EQ(colp_addcell_uint(c, strtoull(v, nullptr, 0)), 0);
                break;
            default:
                EXPECT_EQ(colp_addcell_hex(c, strtoull(v, nullptr, 0)), 0);
                break;
            }
        }
        EXPECT_EQ(colp_endrow(c), 0);
    }
    return c;
}

const Col S{};
const Col SR{.cell_just = COLP_RIGHT};
// 31 has the five lowest bits set, one for each section: title, title line, rows, summary line and
// summary. The table without columns shows this, as printing it with ALL gives five bare newlines.
constexpr uint32_t ALL = 31, ROWS = COLP_PRINT_ROWS;
const std::vector<std::vector<std::string>> two_by_two = {{"a", "bbb"}, {"cc", "d"}};

// The cases fill this by position, so the field order matters. `name` labels a failure, and `out`
// holds the exact bytes expected, including trailing spaces.
struct TableCase {
    const char *name;
    uint32_t style;
    std::vector<Col> cols;
    std::vector<std::vector<std::string>> rows;
    uint32_t sections;
    std::string out;
};

} // namespace

TEST(ColprintPrint, Tables)
{
    // Aligns cells on the first '.'. The parts before and after the character are measured apart:
    // for 1.5, 12.25 and 7 they need 2 and 2, plus one for the character, so the column is 5 wide.
    // "1.5" gets one space in front, and "7", having no '.', is placed as if it were all left
    // part. The character's own place is counted even when no cell contains it, so a single empty
    // cell still gives a column one wide.
    const Col first{.cell_just = COLP_CHAR_FIRST};
    // Splits at the last ':' instead. "a:b:c" has "a:b" on the left, 3 wide, and "c" on the right,
    // so "x:y" moves two places to line up its colon and "z" ends where the left part ends.
    const Col last{.cell_just = COLP_CHAR_LAST, .justchar = ':'};
    const std::vector<std::vector<std::string>> decimals = {{"1.5", "x"}, {"12.25", "x"}, {"7", "x"}};
    // Widths come from the widest cell, minwidth and the summary value; two cells of 9 give a
    // column 2 wide because their sum is 18. Odd spare room in a centred cell goes to the right:
    // "bb" in 5 gets one space before and two after. A text cell in the last column gets no
    // trailing fill, while left-justified numbers do. For hex cells the "0x" and the suffix count
    // towards the width, so 255 with minwidth 9 and suffix "h" has six digits: 0x0000FFh.
    const TableCase cases[] = {
        {"simple left", COLP_SIMPLE, {S, S}, two_by_two, ROWS, "a  bbb\ncc d\n"},
        {"fancy left", COLP_FANCY, {S, S}, two_by_two, ROWS, "a |bbb\ncc|d\n"},
        {"fancyw left", COLP_FANCYW, {S, S}, two_by_two, ROWS, "a  | bbb\ncc | d\n"},
        {"raw: no fill", COLP_RAW, {S, S}, two_by_two, ROWS, "a bbb\ncc d\n"},
        {"fancyw all sections",
         COLP_FANCYW,
         {{.title = "N"}, {.title = "V"}},
         two_by_two,
         ALL,
         "N  | V\n---+----\na  | bbb\ncc | d\n---+----\n   |  \n"},
        {"fancy all sections",
         COLP_FANCY,
         {{.title = "N"}, {.title = "V"}},
         two_by_two,
         ALL,
         "N |V\n--+---\na |bbb\ncc|d\n--+---\n  | \n"},
        // Lines and the title line write nothing outside the fancy styles.
        {"simple all sections",
         COLP_SIMPLE,
         {{.title = "N"}, {.title = "V"}},
         two_by_two,
         ALL,
         "N  V\na  bbb\ncc d\n    \n"},
        {"raw titles use minwidth", COLP_RAW, {{.title = "Name", .minwidth = 9}, S}, two_by_two, ALL,
         "Name \na bbb\ncc d\n- -\n"},
        {"right uint", COLP_SIMPLE, {{.type = COLP_UINT, .cell_just = COLP_RIGHT}}, {{"5"}, {"1234"}}, ROWS,
         "   5\n1234\n"},
        {"right text", COLP_SIMPLE, {SR, S}, {{"a", "x"}, {"abc", "y"}}, ROWS, "  a x\nabc y\n"},
        {"center", COLP_SIMPLE, {{.cell_just = COLP_CENTER}, S}, {{"a", "x"}, {"bb", "x"}, {"abcde", "x"}}, ROWS,
         "  a   x\n bb   x\nabcde x\n"},
        {"center last column", COLP_SIMPLE, {{.cell_just = COLP_CENTER}}, {{"a"}, {"bb"}, {"abcde"}}, ROWS,
         "  a\n bb\nabcde\n"},
        {"first char", COLP_SIMPLE, {first, S}, decimals, ROWS, " 1.5  x\n12.25 x\n 7    x\n"},
        {"first char last column", COLP_SIMPLE, {first}, {{"1.5"}, {"12.25"}, {"7"}}, ROWS, " 1.5\n12.25\n 7\n"},
        {"first vs last char", COLP_SIMPLE, {first, S}, {{"1.2.3", "x"}, {"4.5", "x"}}, ROWS,
         "1.2.3 x\n4.5   x\n"},
        {"last char, own character",
         COLP_SIMPLE,
         {last, S},
         {{"a:b:c", "x"}, {"x:y", "x"}, {"z", "x"}},
         ROWS,
         "a:b:c x\n  x:y x\n  z   x\n"},
        {"char column alone is one wide", COLP_SIMPLE, {first, S}, {{"", "x"}}, ROWS, "  x\n"},
        {"hex leading zero", COLP_SIMPLE, {{.type = COLP_HEX, .minwidth = 6, .leading_zero = 1}}, {{"255"}}, ROWS,
         "0x00ff\n"},
        {"hex leading zero raw", COLP_RAW, {{.type = COLP_HEX, .minwidth = 6, .leading_zero = 1}}, {{"255"}}, ROWS,
         "0xff\n"},
        {"hex upper with suffix",
         COLP_SIMPLE,
         {{.type = COLP_HEX, .minwidth = 9, .leading_zero = 1, .hex_case = COLP_UPPER, .suffix = "h"}},
         {{"255"}, {"0xabc"}},
         ROWS,
         "0x0000FFh\n0x000ABCh\n"},
        {"hex left, no zeros", COLP_SIMPLE, {{.type = COLP_HEX}, S}, {{"1", "x"}, {"0x1234", "y"}}, ROWS,
         "0x1    x\n0x1234 y\n"},
        {"int left with suffix fills even the last column",
         COLP_SIMPLE,
         {{.type = COLP_INT, .suffix = "kB"}},
         {{"-5"}, {"123"}},
         ROWS,
         "-5 kB\n123kB\n"},
        {"int right with suffix", COLP_SIMPLE, {{.type = COLP_INT, .cell_just = COLP_RIGHT, .suffix = "kB"}},
         {{"-5"}, {"123"}}, ROWS, " -5kB\n123kB\n"},
        {"uint centered", COLP_SIMPLE, {{.type = COLP_UINT, .cell_just = COLP_CENTER}, S}, {{"7", "x"}, {"100", "y"}},
         ROWS, " 7  x\n100 y\n"},
        {"minwidth", COLP_SIMPLE, {{.minwidth = 10}, S}, {{"abc", "x"}}, ROWS, "abc        x\n"},
        {"minwidth goes left of the character",
         COLP_SIMPLE,
         {{.cell_just = COLP_CHAR_FIRST, .minwidth = 8}, S},
         {{"1.5", "x"}, {"22.25", "y"}},
         ROWS,
         "    1.5  x\n   22.25 y\n"},
        {"long space run", COLP_SIMPLE, {{.minwidth = 70}, S}, {{"a", "x"}}, ROWS,
         "a" + std::string(69, ' ') + " x\n"},
        {"exactly 32 and 33", COLP_SIMPLE, {{.minwidth = 33}, {.minwidth = 34}, S}, {{"a", "b", "x"}}, ROWS,
         "a" + std::string(32, ' ') + " b" + std::string(33, ' ') + " x\n"},
        {"long dash run", COLP_FANCY, {{.minwidth = 40}}, {}, COLP_PRINT_TITLE_LINE, std::string(40, '-') + "\n"},
        {"summaries",
         COLP_SIMPLE,
         {S, {.type = COLP_UINT, .cell_just = COLP_RIGHT, .summarize = 1},
          {.type = COLP_INT, .cell_just = COLP_RIGHT, .summarize = 1}},
         {{"a", "5", "-10"}, {"b", "1234", "3"}},
         ROWS | COLP_PRINT_SUM,
         "a    5 -10\nb 1234   3\n  1239  -7\n"},
        {"raw summary", COLP_RAW, {S, {.type = COLP_UINT, .cell_just = COLP_RIGHT, .summarize = 1}},
         {{"a", "5"}, {"bbb", "1234"}}, ROWS | COLP_PRINT_SUM, "a 5\nbbb 1234\n- 1239\n"},
        {"summary widens the column", COLP_SIMPLE, {{.type = COLP_UINT, .cell_just = COLP_RIGHT, .summarize = 1}},
         {{"9"}, {"9"}}, ALL, "  \n 9\n 9\n18\n"},
        {"unsigned sum wraps", COLP_SIMPLE, {{.type = COLP_UINT, .summarize = 1}},
         {{"18446744073709551615"}, {"2"}}, COLP_PRINT_SUM, "1                   \n"},
        {"hex sum", COLP_SIMPLE, {{.type = COLP_HEX, .cell_just = COLP_RIGHT, .summarize = 1}},
         {{"0xff"}, {"1"}}, ROWS | COLP_PRINT_SUM, " 0xff\n  0x1\n0x100\n"},
        {"fancy summary filler in a char column", COLP_FANCY, {first, S}, decimals, COLP_PRINT_SUM,
         "     | \n"},
        {"fancy missing cells", COLP_FANCY, {S, S, S}, {{"abc", "de", "f"}, {"a"}, {}}, ROWS,
         "abc|de|f\na  |  |\n|   |  |\n"},
        {"simple missing cells end the line", COLP_SIMPLE, {S, S, S}, {{"abc", "de", "f"}, {"a"}, {}}, ROWS,
         "abc de f\na\n\n"},
        {"absent and empty titles are spaces", COLP_FANCY, {{.title = ""}, S}, {{"abc", "de"}}, COLP_PRINT_TITLE,
         "   |  \n"},
        {"right and center titles", COLP_SIMPLE,
         {{.title = "T", .title_just = COLP_RIGHT}, {.title = "U", .title_just = COLP_CENTER}, S},
         {{"abc", "defg", "h"}}, COLP_PRINT_TITLE, "  T  U    \n"},
        {"char title widens both parts",
         COLP_SIMPLE,
         {{.cell_just = COLP_CHAR_FIRST, .title = "ab.cde", .title_just = COLP_CHAR_FIRST}, S},
         {{"1.5", "x"}},
         COLP_PRINT_TITLE | ROWS,
         "ab.cde  \n 1.5   x\n"},
        {"long title is not measured", COLP_SIMPLE, {{.title = "long"}, S}, {{"a", "b"}}, COLP_PRINT_TITLE | ROWS,
         "long  \na b\n"},
        {"no rows", COLP_SIMPLE, {S, S}, {}, ROWS, ""},
        {"no columns", COLP_FANCY, {}, {{}}, ALL, "\n\n\n\n\n"},
    };
    for (const TableCase &k : cases) {
        SCOPED_TRACE(k.name);
        colp *c = build(k.style, k.cols, k.rows);
        // Starts at a value other than success, so the later check for 0 proves that the result
        // was really stored.
        int32_t err = -1;
        EXPECT_EQ(print(c, k.sections, &err), k.out);
        EXPECT_EQ(err, 0);
        colp_delete(c);
    }
}

// Numbers are laid out as the printf conversions "%*lli%s", "%*llu%s", "0x%0*llx%s" and
// "0x%llx%s" would lay them out, for extreme values too.
TEST(ColprintPrint, NumbersMatchPrintf)
{
    // The same 64-bit patterns serve the three number types. uint64_t(INT64_MIN) is the smallest
    // signed value but 2^63 when unsigned, and the casts of -1 and -10 give short signed texts and
    // 20-digit unsigned ones.
    const uint64_t values[] = {0, 1, 9, 10, 255, 4096, uint64_t(INT64_MAX), uint64_t(INT64_MIN), UINT64_MAX,
                               uint64_t(-1), uint64_t(-10)};
    for (uint32_t type : {COLP_INT, COLP_UINT, COLP_HEX})
        for (uint32_t just : {COLP_LEFT, COLP_RIGHT, COLP_CENTER})
            for (const char *suffix : {"", "kB"})
                for (uint32_t zero : {0u, 1u})
                    for (uint32_t style : {COLP_SIMPLE, COLP_RAW})
                        for (uint64_t v : values) {
                            SCOPED_TRACE(testing::Message() << type << " " << just << " '" << suffix << "' " << zero
                                                            << " " << style << " " << v);
                            // Width 25 exceeds the longest unpadded text, 20 characters plus "kB",
                            // so the column is exactly 25 wide and the expected text can be
                            // computed from that number alone. Only 255 is printed in upper case,
                            // which brings both letter cases into the run.
                            Col col{.type = type, .cell_just = just, .minwidth = 25, .leading_zero = zero,
                                    .hex_case = v == 255 ? COLP_UPPER : COLP_LOWER, .suffix = suffix};
                            // The second column matters: the number is then not in the last
                            // column, where trailing fill may be left out.
                            colp *c = build(style, {col, S}, {{std::to_string(v), "x"}});
                            // build parses signed cells with strtoll, which would turn the decimal
                            // text of uint64_t(-1) into INT64_MAX. The row is therefore replaced
                            // by one holding the exact bit pattern; the header stays in place when
                            // rows are removed.
                            if (type == COLP_INT) {
                                colp_removerows(c);
                                colp_beginrow(c);
                                colp_addcell_int(c, int64_t(v));
                                colp_addcell_string(c, "x");
                                colp_endrow(c);
                            }
                            int w = 25, slen = int(strlen(suffix));
                            // A negative `*` width makes printf justify to the left. With "kB" the
                            // field is 23 for right and -23 for left, so the suffix follows the
                            // padded number and the total is 25. Centred and raw numbers are
                            // formatted without a field width.
                            int field = style == COLP_RAW ? 0 : just == COLP_RIGHT ? w - slen
                                                            : just == COLP_LEFT   ? slen - w
                                                                                  : 0;
                            char text[64];
                            // uint64_t may be unsigned long, while %llu and %llx need exactly
                            // unsigned long long.
                            auto x = static_cast<unsigned long long>(v);
                            if (type == COLP_INT)
                                snprintf(text, sizeof text, "%*lli%s", field, static_cast<long long>(v), suffix);
                            else if (type == COLP_UINT)
                                snprintf(text, sizeof text, "%*llu%s", field, x, suffix);
                            else if (zero && style != COLP_RAW)
                                snprintf(text, sizeof text, v == 255 ? "0x%0*llX%s" : "0x%0*llx%s", w - slen - 2, x,
                                         suffix);
                            else
                                snprintf(text, sizeof text, v == 255 ? "0x%llX%s" : "0x%llx%s", x, suffix);
                            std::string t = text;
                            // What print_justified then adds around a text shorter than the column.
                            if (style != COLP_RAW && t.size() < 25) {
                                // This is reached by centred numbers and by hex without leading
                                // zeros; the other padded forms are already 25 long. Centring "10"
                                // leaves n = 23, giving 11 spaces before and 12 after.
                                size_t n = 25 - t.size();
                                if (just == COLP_LEFT)
                                    t += std::string(n, ' ');
                                else if (just == COLP_RIGHT)
                                    t = std::string(n, ' ') + t;
                                else
                                    t = std::string(n / 2, ' ') + t + std::string(n - n / 2, ' ');
                            }
                            // The single space before "x" is the column separator, which the
                            // simple and raw styles share.
                            EXPECT_EQ(print(c, ROWS), t + " x\n");
                            colp_delete(c);
                        }
}

TEST(ColprintPrint, SummaryFillers)
{
    // `style` is the style printed with and `set_style` the one whose filler is replaced. Where
    // the two do not share a filler the default shows: a space for simple, '-' for raw.
    struct Case {
        uint32_t style, set_style;
        char ch;
        std::string out;
    } cases[] = {
        {COLP_SIMPLE, COLP_SIMPLE, '=', "=   =\n"},
        {COLP_RAW, COLP_RAW, '#', "# #\n"},
        {COLP_FANCY, COLP_FANCYW, '*', "*  |*\n"}, // "fancy" and "fancyw" share one filler
        {COLP_FANCYW, COLP_FANCY, '*', "*   | *\n"},
        {COLP_SIMPLE, COLP_FANCY, '*', "     \n"},
        {COLP_RAW, COLP_SIMPLE, '*', "- -\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.out);
        colp *c = build(k.style, {S, S}, {{"abc", "x"}});
        // The filler is set after the rows are complete, so it is looked up when printing and not
        // fixed while building.
        EXPECT_EQ(colp_setsumreplace(c, k.set_style, k.ch), 0);
        EXPECT_EQ(print(c, COLP_PRINT_SUM), k.out);
        colp_delete(c);
    }
}

TEST(ColprintPrint, WidthsAreReusedUntilContentChanges)
{
    colp *c = build(COLP_FANCY, {{.title = "T"}, {.type = COLP_UINT, .cell_just = COLP_RIGHT, .summarize = 1}},
                    {{"abcdef", "40"}, {"g", "2"}});
    // The first print measures the table: "abcdef" makes the first column 6 wide, and the second
    // is 2 wide for both the cell 40 and the sum 42.
    EXPECT_EQ(print(c, ALL), "T     |  \n------+--\nabcdef|40\ng     | 2\n------+--\n      |42\n");
    // Removing rows keeps the widths and sums of the rows just removed.
    EXPECT_EQ(colp_removerows(c), 0);
    EXPECT_EQ(colp_getrowcount(c), 0u);
    // The row count is already 0 here, yet the summary is still 42 and the dashes keep their old
    // lengths.
    EXPECT_EQ(print(c, ALL), "T     |  \n------+--\n------+--\n      |42\n");
    // A new row marks the table for measuring again.
    EXPECT_EQ(colp_beginrow(c), 0);
    EXPECT_EQ(colp_addcell_string(c, "xy"), 0);
    EXPECT_EQ(colp_addcell_uint(c, 7), 0);
    EXPECT_EQ(colp_endrow(c), 0);
    // Measuring starts afresh: the first column shrinks to "xy", and the sum is 7, not 42 + 7.
    EXPECT_EQ(print(c, ALL), "T | \n--+-\nxy|7\n--+-\n  |7\n");
    colp_delete(c);
}

TEST(ColprintPrint, StateErrorsWriteNothing)
{
    colp *c = colp_new();
    int32_t err = -1;
    // With no header ended there is nothing to lay out, so the call must fail before a byte
    // reaches the stream.
    EXPECT_EQ(print(c, ALL, &err), "");
    EXPECT_EQ(err, COLP_ENOHEADER);
    EXPECT_EQ(colp_begincolumn(c, COLP_STRING), 0);
    EXPECT_EQ(colp_endcolumn(c), 0);
    EXPECT_EQ(colp_endheader(c), 0);
    EXPECT_EQ(colp_beginrow(c), 0);
    EXPECT_EQ(colp_addcell_string(c, "a"), 0);
    // The open row already holds a cell, so this shows that a half-built row is not printed in
    // part.
    EXPECT_EQ(print(c, ALL, &err), "");
    EXPECT_EQ(err, COLP_EROWOPEN);
    EXPECT_EQ(colp_print(nullptr, ALL, stdout), COLP_EINVAL);
    EXPECT_EQ(colp_print(c, ALL, nullptr), COLP_EINVAL);
    // The refused prints must not have disturbed the open row: it can still be ended, and its cell
    // then prints.
    EXPECT_EQ(colp_endrow(c), 0);
    EXPECT_EQ(print(c, ROWS, &err), "a\n");
    EXPECT_EQ(err, 0);
    colp_delete(c);
}

TEST(ColprintPrint, AllAndExcept)
{
    colp *c = build(COLP_FANCY, {{.title = "T"}}, {{"ab"}});
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    EXPECT_EQ(colp_print_all(c, f), 0);
    // Both calls write to one stream, so the second output follows the first. The excluded bits
    // drop the two lines of dashes, leaving title, row and summary.
    EXPECT_EQ(colp_print_except(c, COLP_PRINT_TITLE_LINE | COLP_PRINT_SUM_LINE, f), 0);
    fclose(f);
    EXPECT_EQ(std::string(data, size), "T\n--\nab\n--\n \nT\nab\n \n");
    free(data);
    colp_delete(c);
}

TEST(ColprintBuild, StylesAndNames)
{
    colp *c = colp_new();
    EXPECT_EQ(c->style, COLP_SIMPLE);
    EXPECT_EQ(colp_isfancy(c), 0);
    // The cases share one handle and run in order. "simple" must come just before the two bad
    // names, because a rejected name leaves the style as the previous case set it. Names are
    // case-sensitive, as "Fancy" shows.
    struct Case {
        const char *name;
        int32_t err;
        uint32_t style;
        int fancy;
    } cases[] = {
        {"fancy", 0, COLP_FANCY, 1}, {"raw", 0, COLP_RAW, 0},     {"fancyw", 0, COLP_FANCYW, 1},
        {"simple", 0, COLP_SIMPLE, 0}, {"Fancy", COLP_EPARSE, COLP_SIMPLE, 0}, {"", COLP_EPARSE, COLP_SIMPLE, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(colp_setstylestr(c, k.name), k.err);
        EXPECT_EQ(c->style, k.style);
        EXPECT_EQ(colp_isfancy(c), k.fancy);
    }
    EXPECT_EQ(colp_setstylestr(c, nullptr), COLP_EINVAL);
    EXPECT_EQ(colp_setstylestr(nullptr, "raw"), COLP_EINVAL);
    // 4 is the first number past the four styles. The rejected calls must leave the earlier style
    // in place, which is checked below.
    EXPECT_EQ(colp_setstyle(c, 4), COLP_ESTYLE);
    EXPECT_EQ(colp_setstyle(nullptr, 0), COLP_EINVAL);
    EXPECT_EQ(c->style, COLP_SIMPLE);

    // The list ends with a null pointer, not with a count, so the loop stops on that.
    const char *const *list = colp_getstylelist();
    std::vector<std::string> names;
    for (; *list; list++)
        names.push_back(*list);
    EXPECT_EQ(names, (std::vector<std::string>{"raw", "simple", "fancy", "fancyw"}));

    EXPECT_EQ(colp_setsumreplace(c, COLP_SIMPLE, '\x01'), COLP_EINVAL);
    EXPECT_EQ(colp_setsumreplace(c, 9, '\x7f'), COLP_EINVAL); // the character is checked first
    EXPECT_EQ(colp_setsumreplace(c, 4, '='), COLP_ESTYLE);
    EXPECT_EQ(colp_setsumreplace(nullptr, 0, '='), COLP_EINVAL);
    // The rejected calls above must leave the default fillers untouched. They are kept as strings,
    // hence the string comparison.
    EXPECT_STREQ(c->sumreplace_simple, " ");
    EXPECT_STREQ(c->sumreplace_raw, "-");
    EXPECT_STREQ(c->sumreplace_fancy, " ");
    colp_delete(c);
}

TEST(ColprintBuild, ColumnSettings)
{
    colp *c = colp_new();
    int32_t id = 0;
    EXPECT_EQ(colp_begincolumn_columnid(c, COLP_STRING, &id), 0);
    EXPECT_EQ(id, 1);
    // Points into the table itself, so that the effect of each setter can be read directly while
    // the column is open. It is not used after colp_endcolumn.
    colp_column *col = c->open_column;
    EXPECT_EQ(col->title_just, COLP_LEFT);
    EXPECT_EQ(col->cell_just, COLP_LEFT);
    EXPECT_EQ(col->hex_case, COLP_LOWER);
    EXPECT_EQ(col->sort_mode, 0u);
    EXPECT_EQ(col->justchar, '.');
    // A title is fetched through a function and its data pointer. Even an untitled column has such
    // a function, which gives an empty text.
    EXPECT_STREQ(col->title_fn(col->title_data, 0), "");
    EXPECT_STREQ(col->suffix, "");

    // The setters run while this array is being initialised, and a braced list is evaluated from
    // left to right, so the order of entries is the order of calls. Subtracting the expected error
    // code makes 0 the passing value in each entry, whether the call should succeed or fail.
    struct Case {
        const char *what;
        int32_t err;
    } cases[] = {
        {"summarize on text", colp_setcolumn_summarize(c, 1)},
        {"leading zero on text", colp_setcolumn_leadingzero(c, 1)},
        {"minwidth -5", colp_setcolumn_minwidth(c, -5)},
        {"title just 0", colp_setcolumn_titlejust(c, 0) - COLP_EJUST},
        {"title just 6", colp_setcolumn_titlejust(c, 6) - COLP_EJUST},
        {"cell just 6", colp_setcolumn_celljust(c, 6) - COLP_EJUST},
        {"hex case 3", colp_setcolumn_hexcase(c, 3) - COLP_ECASE},
        {"hex case 0", colp_setcolumn_hexcase(c, 0) - COLP_ECASE},
        {"hex case upper on text", colp_setcolumn_hexcase(c, COLP_UPPER)},
        {"sort mode", colp_setcolumn_sortmode(c, 77)},
        {"justchar", colp_setcolumn_justchar(c, '\0')},
        {"suffix", colp_setcolumn_suffix(c, "ms")},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.err, 0) << k.what;
    // Success does not mean that the value was stored: on a text column, summarize and leading
    // zero are accepted but stay off, and a minwidth of -5 becomes 0. Rejected values leave the
    // former setting, so the title is still left-justified.
    EXPECT_EQ(col->summarize, 0u);
    EXPECT_EQ(col->leading_zero, 0u);
    EXPECT_EQ(col->minwidth, 0u);
    EXPECT_EQ(col->title_just, COLP_LEFT);
    // Unlike summarize, the letter case is stored on a text column too. The sort mode below is
    // stored without a range check.
    EXPECT_EQ(col->hex_case, COLP_UPPER);
    EXPECT_EQ(col->sort_mode, 77u);
    EXPECT_EQ(col->justchar, '\0');
    EXPECT_EQ(col->suffix_len, 2u);
    // A null suffix clears the old one. The stored length has to follow the text, so both are
    // checked.
    EXPECT_EQ(colp_setcolumn_suffix(c, nullptr), 0);
    EXPECT_STREQ(col->suffix, "");
    EXPECT_EQ(col->suffix_len, 0u);
    EXPECT_EQ(colp_setcolumn_titlefunc(c, nullptr, "x"), COLP_EINVAL);
    EXPECT_EQ(colp_endcolumn(c), 0);

    // The same two setters do take effect on a numeric column, in contrast to the text column
    // above.
    EXPECT_EQ(colp_begincolumn(c, COLP_HEX), 0);
    EXPECT_EQ(colp_setcolumn_leadingzero(c, 1), 0);
    EXPECT_EQ(colp_setcolumn_summarize(c, 1), 0);
    EXPECT_EQ(c->open_column->leading_zero, 1u);
    EXPECT_EQ(c->open_column->summarize, 1u);
    EXPECT_EQ(c->open_column->id, 2);
    colp_delete(c);
}

TEST(ColprintBuild, OrderOfCallsAndCodes)
{
    colp *c = colp_new();
    int32_t id = 0;
    // Column operations with no column open, then with one open.
    EXPECT_EQ(colp_setcolumn_title(c, "t"), COLP_ENOCOLUMN);
    EXPECT_EQ(colp_endcolumn(c), COLP_ENOCOLUMN);
    // 0 and 5 lie just outside the range of column types. A refused begin must not leave a column
    // behind.
    EXPECT_EQ(colp_begincolumn(c, 0), COLP_ECOLTYPE);
    EXPECT_EQ(colp_begincolumn(c, 5), COLP_ECOLTYPE);
    EXPECT_EQ(c->columns, nullptr);
    EXPECT_EQ(colp_getcolumnid(c, 0, &id), COLP_ENOHEADER);
    EXPECT_EQ(colp_beginrow(c), COLP_ENOHEADER);
    // Without a header there is no column for the cell to go into, so the answer is the same as
    // for a full row, not COLP_ENOHEADER.
    EXPECT_EQ(colp_addcell_string(c, "a"), COLP_ENOMORECOLUMNS);
    for (uint32_t t : {COLP_STRING, COLP_INT, COLP_UINT}) {
        EXPECT_EQ(colp_begincolumn(c, t), 0);
        // The refused second begin must not use up an id; the ids read back below are still 1, 2
        // and 3.
        EXPECT_EQ(colp_begincolumn(c, t), COLP_ECOLUMNOPEN);
        EXPECT_EQ(colp_endheader(c), COLP_ECOLUMNOPEN);
        EXPECT_EQ(colp_endcolumn(c), 0);
    }
    EXPECT_EQ(colp_endheader(c), 0);
    EXPECT_EQ(colp_endheader(c), COLP_EHEADERENDED);
    // Once the header is ended, that is reported ahead of the missing open column, so the same
    // calls give a different code than at the top of the test.
    EXPECT_EQ(colp_begincolumn(c, COLP_STRING), COLP_EHEADERENDED);
    EXPECT_EQ(colp_setcolumn_minwidth(c, 3), COLP_EHEADERENDED);
    EXPECT_EQ(colp_endcolumn(c), COLP_EHEADERENDED);
    // Positions count from 0 and ids from 1.
    for (uint64_t pos = 0; pos < 3; pos++) {
        EXPECT_EQ(colp_getcolumnid(c, pos, &id), 0);
        EXPECT_EQ(id, int32_t(pos + 1));
    }
    EXPECT_EQ(colp_getcolumnid(c, 3, &id), COLP_ENOSUCHID);
    EXPECT_EQ(colp_getcolumnid(c, 0, nullptr), COLP_EINVAL);

    // Rows and cells.
    EXPECT_EQ(colp_endrow(c), COLP_ENOROW);
    EXPECT_EQ(colp_beginrow(c), 0);
    EXPECT_EQ(colp_beginrow(c), COLP_EROWOPEN);
    EXPECT_EQ(colp_addcell_int(c, 1), COLP_EMISMATCH); // the row is left unchanged
    EXPECT_EQ(colp_addcell_string(c, nullptr), COLP_EINVAL);
    // The next free position decides which type is accepted. After "a" the int column is due, so
    // text, unsigned and hex cells are refused, and the position does not move until the int is
    // added.
    EXPECT_EQ(colp_addcell_string(c, "a"), 0);
    EXPECT_EQ(colp_addcell_string(c, "b"), COLP_EMISMATCH);
    EXPECT_EQ(colp_addcell_uint(c, 1), COLP_EMISMATCH);
    EXPECT_EQ(colp_addcell_hex(c, 1), COLP_EMISMATCH);
    EXPECT_EQ(colp_addcell_int(c, -1), 0);
    EXPECT_EQ(colp_addcell_uint(c, 2), 0);
    EXPECT_EQ(colp_addcell_uint(c, 3), COLP_ENOMORECOLUMNS);
    // A row counts only once it is ended, even if its cells are complete.
    EXPECT_EQ(colp_getrowcount(c), 0u);
    EXPECT_EQ(colp_endrow(c), 0);
    EXPECT_EQ(colp_getrowcount(c), 1u);
    // A row ended early: no more cells go into it.
    EXPECT_EQ(colp_beginrow(c), 0);
    EXPECT_EQ(colp_addcell_string(c, "z"), 0);
    EXPECT_EQ(colp_endrow(c), 0);
    EXPECT_EQ(colp_addcell_int(c, 5), COLP_ENOROW);
    EXPECT_EQ(print(c, ROWS), "a -1 2\nz\n");

    // Missing handle.
    EXPECT_EQ(colp_begincolumn(nullptr, COLP_STRING), COLP_EINVAL);
    EXPECT_EQ(colp_begincolumn_columnid(nullptr, COLP_STRING, &id), COLP_EINVAL);
    EXPECT_EQ(colp_setcolumn_title(nullptr, "t"), COLP_EINVAL);
    EXPECT_EQ(colp_endcolumn(nullptr), COLP_EINVAL);
    EXPECT_EQ(colp_endheader(nullptr), COLP_EINVAL);
    EXPECT_EQ(colp_getcolumnid(nullptr, 0, &id), COLP_EINVAL);
    EXPECT_EQ(colp_beginrow(nullptr), COLP_EINVAL);
    EXPECT_EQ(colp_endrow(nullptr), COLP_EINVAL);
    EXPECT_EQ(colp_addcell_string(nullptr, "a"), COLP_EINVAL);
    EXPECT_EQ(colp_addcell_int(nullptr, 1), COLP_EINVAL);
    EXPECT_EQ(colp_getrowcount(nullptr), 0u);

    // Cleaning keeps the ids going and allows a new header.
    EXPECT_EQ(colp_clean(c), 0);
    EXPECT_EQ(colp_getrowcount(c), 0u);
    EXPECT_EQ(colp_begincolumn_columnid(c, COLP_HEX, &id), 0);
    // Columns 1 to 3 were used before the cleaning, so the next id is 4, not 1.
    EXPECT_EQ(id, 4);
    EXPECT_EQ(colp_endcolumn(c), 0);
    EXPECT_EQ(colp_endheader(c), 0);
    EXPECT_EQ(colp_beginrow(c), 0);
    EXPECT_EQ(colp_addcell_hex(c, 0xab), 0);
    EXPECT_EQ(colp_endrow(c), 0);
    EXPECT_EQ(print(c, ROWS), "0xab\n");
    // An open row is dropped by colp_removerows.
    EXPECT_EQ(colp_beginrow(c), 0);
    EXPECT_EQ(colp_removerows(c), 0);
    EXPECT_EQ(colp_endrow(c), COLP_ENOROW);
    // An ended header with no rows is a valid table that prints nothing for the rows section.
    EXPECT_EQ(print(c, ROWS), "");
    colp_delete(c);
    // Deleting a null handle is accepted, as with free.
    colp_delete(nullptr);
}

TEST(ColprintBuild, Messages)
{
    // The position in this array is the error code, so the order must match the codes.
    const char *messages[] = {
        "Success",
        "Invalid argument",
        "Out of memory",
        "Parse error",
        "Invalid style",
        "Invalid column type",
        "Invalid letter casing",
        "Invalid justification",
        "Cell type mismatch with column type",
        "No header",
        "Header is ended",
        "No column is open",
        "Column is still open",
        "No more columns specified",
        "No row is open",
        "Row is still open",
        "No such column ID",
        "Could not compare values in the specified column",
        "Invalid sort order",
    };
    // The bound repeats the array's length; a new code needs a new message and a change here, and
    // moves the first unknown code below.
    for (int32_t i = 0; i < 19; i++)
        EXPECT_STREQ(colp_strerror(i), messages[i]) << i;
    EXPECT_STREQ(colp_strerror(19), "<unknown error>");
    EXPECT_STREQ(colp_strerror(-1), "<unknown error>");
}

TEST(ColprintBuild, Comparisons)
{
    colp_cell a{}, b{};
    // The value is read as whatever type the comparison expects, so the cells carry no type for it
    // to check.
    a.value.i = -3;
    b.value.i = 2;
    EXPECT_EQ(cell_cmp_int(&a, &b), -1);
    EXPECT_EQ(cell_cmp_uint(&a, &b), 1); // -3 is a large unsigned number
    EXPECT_EQ(cell_cmp_int(&a, &a), 0);
    // The length is kept beside the text and is set by hand here, so it must be changed together
    // with it.
    a.value.s = "b";
    a.length = 1;
    b.value.s = "aa";
    b.length = 2;
    EXPECT_EQ(cell_cmp_str(&a, &b), 1);
    // This one compares lengths first: "b" sorts before "aa" although it is later in text order.
    // With equal lengths, as in the next check, the text decides.
    EXPECT_EQ(cell_cmp_str_len(&a, &b), -1);
    b.value.s = "a";
    b.length = 1;
    EXPECT_EQ(cell_cmp_str_len(&a, &b), 1);
    EXPECT_EQ(cell_cmp_str_len(&b, &b), 0);
    const char *t = "a.b.c";
    // The search covers only the first n bytes and returns the last match: 5 bytes of "a.b.c" find
    // index 3, and 3 bytes find index 1. With n = 0 even the first character is not looked at.
    EXPECT_EQ(colp_memrchr__(t, '.', 5), t + 3);
    EXPECT_EQ(colp_memrchr__(t, '.', 3), t + 1);
    EXPECT_EQ(colp_memrchr__(t, '.', 1), nullptr);
    EXPECT_EQ(colp_memrchr__(t, 'a', 0), nullptr);
}

#ifndef QXT_ASAN
namespace {

// Takes every block malloc can still give; `hog` must have room reserved.
void take_all_memory(std::vector<void *> &hog)
{
    // Blocks of one size are taken until malloc refuses, then the size is halved, from 1 MiB down
    // to 8 bytes, to fill the gaps left over. The capacity test keeps push_back from reallocating,
    // which would itself need memory.
    for (size_t size = 1 << 20; size >= 8; size /= 2)
        while (hog.size() < hog.capacity())
            if (void *p = malloc(size))
                hog.push_back(p);
            else
                break;
}

void give_memory_back(std::vector<void *> &hog)
{
    for (void *p : hog)
        free(p);
    // clear keeps the vector's capacity, so it can be filled a second time without allocating.
    hog.clear();
}

// The steps of a table that spans several storage blocks, each a call that may fail.
std::vector<std::function<int32_t(colp *)>> table_steps()
{
    // Keeping each call as a separate step lets the test repeat exactly the one that failed.
    std::vector<std::function<int32_t(colp *)>> steps;
    steps.push_back([](colp *c) { return colp_begincolumn(c, COLP_STRING); });
    steps.push_back([](colp *c) { return colp_setcolumn_title(c, "NAME"); });
    steps.push_back([](colp *c) { return colp_endcolumn(c); });
    steps.push_back([](colp *c) { return colp_begincolumn(c, COLP_UINT); });
    steps.push_back([](colp *c) { return colp_setcolumn_summarize(c, 1); });
    steps.push_back([](colp *c) { return colp_endcolumn(c); });
    steps.push_back([](colp *c) { return colp_endheader(c); });
    // The texts run from 900 to 1059 characters, about 157,000 in total, so storage must grow
    // while rows are being added.
    for (int i = 0; i < 160; ++i) {
        steps.push_back([](colp *c) { return colp_beginrow(c); });
        // `i` is captured by value because the steps run after the loop has ended. The temporary
        // string is gone when the step returns, so the later print depends on the table having its
        // own copy.
        steps.push_back([i](colp *c) { return colp_addcell_string(c, std::string(900 + i, char('a' + i % 26)).c_str()); });
        steps.push_back([i](colp *c) { return colp_addcell_uint(c, uint64_t(i) * 1000); });
        steps.push_back([](colp *c) { return colp_endrow(c); });
    }
    return steps;
}

std::string print_all(colp *c, int32_t *err)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    *err = colp_print_all(c, f);
    fclose(f);
    std::string s(data, size);
    free(data);
    return s;
}

} // namespace

// Each allocation fails in turn: the call that met it says so, the table is as it was (the
// same call then succeeds and the table prints as one built without failures), and nothing
// is left allocated or released twice.
TEST(ColprintBuild, EveryFailedAllocationLeavesTheTableAsItWas)
{
    auto steps = table_steps();
    std::string want;
    {
        // The reference table uses the default allocator, so no failure can be injected into it.
        colp *c = colp_new();
        for (auto &step : steps)
            ASSERT_EQ(step(c), COLP_SUCCESS);
        int32_t err = -1;
        want = print_all(c, &err);
        ASSERT_EQ(err, COLP_SUCCESS);
        colp_delete(c);
    }
    size_t failed_calls = 0;
    // Each round lets one more allocation through than the last. There is no upper bound: the loop
    // ends at the first round that meets no failure, by which point each earlier allocation has
    // failed once.
    for (long granted = 0;; ++granted) {
        // A new allocator for each round keeps the counts separate. It must outlive the table,
        // which releases its memory through it.
        qxt::CountingAlloc a;
        a.fail_after = granted;
        colp *c = colp_new_ex(&a, qxt::CountingAlloc::alloc, qxt::CountingAlloc::release);
        // The handle itself could not be allocated. There is no table to retry on, so only the
        // absence of leftover blocks is checked.
        if (!c) {
            EXPECT_TRUE(a.live.empty());
            continue;
        }
        bool failed = false;
        for (size_t i = 0; i < steps.size(); ++i) {
            // Taken before the step, so that a failed call can be shown not to have added or lost
            // a row.
            uint64_t rows = colp_getrowcount(c);
            int32_t r = steps[i](c);
            if (r == COLP_ENOMEM) {
                EXPECT_FALSE(failed) << "a second failure at step " << i;
                failed = true;
                ++failed_calls;
                EXPECT_EQ(colp_getrowcount(c), rows);
                // The limit is lifted before the retry, so the same call must now succeed and no
                // later step may fail.
                a.fail_after = -1;
                r = steps[i](c);
            }
            ASSERT_EQ(r, COLP_SUCCESS) << "step " << i << " after " << granted;
        }
        int32_t err = -1;
        std::string got = print_all(c, &err);
        // Printing allocates as well, so the failure may first appear here, but only if no
        // building step has already used it up.
        if (err == COLP_ENOMEM) {
            EXPECT_FALSE(failed);
            failed = true;
            a.fail_after = -1;
            got = print_all(c, &err);
        }
        EXPECT_EQ(err, COLP_SUCCESS) << granted;
        // Comparing inside EXPECT_TRUE keeps two very long texts out of the failure message.
        EXPECT_TRUE(got == want) << "the table printed differently after a failure at " << granted;
        colp_delete(c);
        EXPECT_TRUE(a.live.empty()) << granted;
        EXPECT_EQ(a.bad_frees, 0u) << granted;
        if (!failed)
            break; // every allocation of the run was granted
    }
    EXPECT_GE(failed_calls, 5u); // handle, two columns, storage blocks, print buffer
}

// Memory exhaustion, in a child whose address space is capped a little above its use.
TEST(ColprintBuild, OutOfMemoryChangesNothing)
{
    // The memory limit cannot be confined to part of a process, so a child takes it and the
    // parent's later tests are unaffected.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        colp *c = colp_new(), *empty = colp_new();
        colp_begincolumn(c, COLP_STRING);
        colp_setcolumn_minwidth(c, INT32_MAX); // the print buffer cannot be had
        colp_endcolumn(c);
        colp_endheader(c);
        std::string text(1 << 20, 'x'); // more than a storage block holds
        std::vector<void *> hog;
        // Room for 65,536 pointers is set aside before the cap, because take_all_memory must not
        // allocate for its own list. The output stream and the long text are prepared early for
        // the same reason.
        hog.reserve(1 << 16);
        FILE *out = fopen("/dev/null", "w");
        long pages = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        // The first number in statm is the total size of the address space in pages. Exit status 9
        // is kept for failing to read it and cannot be mistaken for a failed check, since those
        // start at 11.
        if (!statm || fscanf(statm, "%ld", &pages) != 1)
            _exit(9);
        fclose(statm);
        // Leaves 64 MiB above the present use: enough for ordinary calls, far too little for a
        // print buffer sized for a column INT32_MAX wide.
        rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64 << 20);
        rlimit lim{cap, cap};
        setrlimit(RLIMIT_AS, &lim);
        // Each check sets its own bit, so the exit status tells which ones failed: a failure of
        // bit 3 alone gives 10 + 8 = 18. With seven bits the largest status is 137, which still
        // fits the 8 bits a parent can read.
        int bad = 0;
        // The table must also remain marked as dirty, so that a later print measures it again.
        bad |= (colp_print(c, ROWS, out) != COLP_ENOMEM || !c->dirty) << 0;
        take_all_memory(hog);
        bad |= (colp_new() != nullptr) << 1;
        bad |= (colp_begincolumn(empty, COLP_STRING) != COLP_ENOMEM || empty->columns) << 2;
        bad |= (colp_beginrow(c) != COLP_ENOMEM || c->rows || c->open_row) << 3;
        give_memory_back(hog);
        // The call that has just failed succeeds once memory is back, showing that the failure
        // left no half-made row in the way.
        bad |= (colp_beginrow(c) != 0) << 4;
        take_all_memory(hog);
        // The row stays open but without cells when its text cannot be stored.
        bad |= (colp_addcell_string(c, text.c_str()) != COLP_ENOMEM || c->open_row->cells) << 5;
        give_memory_back(hog);
        bad |= (colp_addcell_string(c, "x") != 0 || colp_endrow(c) != 0 || colp_getrowcount(c) != 1) << 6;
        // _exit skips the exit handlers and stream buffers inherited from the parent. Results
        // travel in the status because test failures recorded in the child would not reach the
        // parent.
        _exit(bad ? 10 + bad : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so this must hold before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
