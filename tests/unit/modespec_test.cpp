// The chmod mode compiler: octal and symbolic forms, what they do to a mode, and what is refused.
#include "lib/modespec.hpp"
#include "qx_test.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Compiles chmod texts into a qx_mode_change and applies that to modes. In a row, affected holds
// the permission bits the text decides and set those of them that end up on, so the result is from
// without affected, plus set. Texts that are refused must give the right error and leave the
// output as it was.
struct Case {
    const char *text;
    unsigned from;   // mode before
    unsigned to;     // mode after
    unsigned set, affected;
};

} // namespace

TEST(ModeSpec, Changes)
{
    const Case cases[] = {
        {"644", 0777, 0644, 0644, 07777},
        {"0", 0777, 0, 0, 07777},
        {"0755", 0, 0755, 0755, 07777},
        {"00755", 0, 0755, 0755, 07777}, // five digits say the set-ID bits too
        {"00000000000000755", 0, 0755, 0755, 07777},
        {"u+x,go-w", 0666, 0744, 0100, 0122},
        {"=r", 0777, 0444, 0444, 07777},
        {"g=", 0775, 0705, 0, 02070},
        {"-w", 0666, 0444, 0, 0222},
        {"+x", 0644, 0755, 0111, 0111},
        {"a+rwx", 0, 0777, 0777, 0777},
        {"ug+w,o=", 0444, 0660, 0220, 01227},
        {"uo-rwx", 0777, 0070, 0, 0707},
        {"u=rw,u+x", 0, 0700, 0700, 04700},
        {"u+r,u-r", 0777, 0377, 0, 0400},
        {"o+", 0640, 0640, 0, 0},
        {"-", 0640, 0640, 0, 0},
    };
    for (const auto &c : cases) {
        qx_mode_change m{nullptr, 1234, 5678, 9, 0, false};
        ASSERT_EQ(qx_mode_compile(c.text, &m), qx_mode_error::none) << c.text;
        EXPECT_EQ(m.set, c.set) << c.text;
        EXPECT_EQ(m.affected, c.affected) << c.text;
        EXPECT_EQ(qx_mode_apply(m, c.from), c.to) << c.text;
    }
}

// A clause keeps every bit it does not name, the set-ID and sticky bits included; '=' names
// its classes' special bits, which a directory keeps. `to` is what GNU chmod 9.1 (under
// umask 0) gave for the same mode on a file (S_IFREG) or directory (S_IFDIR).
TEST(ModeSpec, SpecialBitsAsGnu)
{
    const struct {
        const char *text;
        unsigned type, from, to;
    } cases[] = {
        {"u+x", S_IFREG, 04644, 04744},   {"g+w", S_IFREG, 04755, 04775},   {"o-r", S_IFDIR, 01777, 01773},
        {"g-w", S_IFDIR, 02775, 02755},   {"a-x", S_IFREG, 07777, 07666},   {"o-r", S_IFREG, 06777, 06773},
        {"u=rw", S_IFREG, 04755, 0655},   {"u=rw", S_IFDIR, 04755, 04655},  {"g=rw", S_IFREG, 02775, 0765},
        {"g=rw", S_IFDIR, 02775, 02765},  {"o=rx", S_IFREG, 01777, 0775},   {"o=rx", S_IFDIR, 01777, 0775},
        {"o=", S_IFDIR, 07777, 06770},    {"ug=rwx", S_IFREG, 07777, 01777}, {"ug=rwx", S_IFDIR, 07777, 07777},
        {"=r", S_IFREG, 06777, 0444},     {"=r", S_IFDIR, 07777, 06444},    {"a=rwx", S_IFDIR, 04755, 04777},
        {"755", S_IFREG, 04755, 0755},    {"755", S_IFDIR, 02775, 02755},   {"755", S_IFDIR, 07777, 06755},
        {"0644", S_IFDIR, 06777, 06644},  {"00755", S_IFDIR, 06777, 0755},  {"700", S_IFREG, 07777, 0700},
    };
    for (const auto &c : cases) {
        qx_mode_change m;
        ASSERT_EQ(qx_mode_compile(c.text, &m), qx_mode_error::none) << c.text;
        EXPECT_EQ(qx_mode_apply(m, c.type | c.from), c.to) << c.text << " on 0" << std::oct << c.from;
    }
}

// What -M shows and what a tree walk may skip: the bits set whatever the old mode, the bits
// decided, the special bits named, and whether a file's old mode matters at all.
TEST(ModeSpec, Summary)
{
    const struct {
        const char *text;
        unsigned set, affected, named;
        bool fixed;
    } cases[] = {
        {"4755", 04755, 07777, 04000, true},     {"0644", 0644, 07777, 0, true},
        {"u+s", 04000, 04000, 04000, false},     {"+t", 01000, 01000, 01000, false},
        {"g-s", 0, 02000, 02000, false},         {"o+s", 0, 0, 0, false}, // o has no set-ID bit
        {"u=rwxs", 04700, 04700, 04000, false},  {"=rw", 0666, 07777, 0, true},
        {"=rw,+X", 0666, 07777, 0, true},        {"+X", 0, 0111, 0, false},
        {"=X", 0, 07777, 0, false},              {"a=,g+s,o+t", 03000, 07777, 03000, true},
        {"u-X", 0, 0100, 0, false},
    };
    for (const auto &c : cases) {
        qx_mode_change m;
        ASSERT_EQ(qx_mode_compile(c.text, &m), qx_mode_error::none) << c.text;
        EXPECT_EQ(m.set, c.set) << c.text;
        EXPECT_EQ(m.affected, c.affected) << c.text;
        EXPECT_EQ(m.named, c.named) << c.text;
        EXPECT_EQ(m.fixed, c.fixed) << c.text;
    }
    qx_mode_change exact = qx_mode_exact(0102755);
    EXPECT_EQ(qx_mode_apply(exact, S_IFDIR | 04777), 02755u); // says the set-ID bits outright
    EXPECT_EQ(qx_mode_apply(exact, S_IFREG), 02755u);
    EXPECT_TRUE(exact.fixed);
}

// Every mode of chmod_modes.cases (made by chmod_modes.py: single clauses of every who, operator
// and set of r w x X s t, octal modes of one to twenty digits, random lists of clauses) on files
// and directories of each starting mode, against what GNU chmod made of them under umask 0.
TEST(ModeSpec, AgainstGnuChmod)
{
    std::istringstream in(qxt::read_file(qxt::source_dir() + "/tests/fixtures/chmod_modes.cases"));
    // Read by GNU, refused here: several operators in one clause and permissions copied from a
    // class are not among chmod's forms.
    const std::set<std::string> refused_here = {"u+rw-x", "go=u", "a+g", "u=rw,g+x-w"};
    std::vector<unsigned> starts;
    int modes = 0, refusals = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string text;
        fields >> text;
        std::vector<std::string> results;
        for (std::string w; fields >> w;)
            results.push_back(w);
        if (text == "starts") {
            for (const auto &w : results)
                starts.push_back(static_cast<unsigned>(std::stoul(w, nullptr, 8)));
            continue;
        }
        if (text == "''")
            text.clear();
        qx_mode_change m;
        qx_mode_error e = qx_mode_compile(text.c_str(), &m);
        if (results.size() == 1 && results[0] == "E") {
            EXPECT_NE(e, qx_mode_error::none) << "'" << text << "'";
            refusals++;
            continue;
        }
        if (refused_here.count(text)) {
            EXPECT_EQ(e, qx_mode_error::syntax) << text;
            continue;
        }
        ASSERT_EQ(e, qx_mode_error::none) << text;
        ASSERT_EQ(results.size(), 2 * starts.size()) << text;
        modes++;
        for (size_t i = 0; i < results.size(); i++) {
            unsigned type = i < starts.size() ? S_IFREG : S_IFDIR;
            unsigned from = starts[i % starts.size()];
            unsigned want = static_cast<unsigned>(std::stoul(results[i], nullptr, 8));
            EXPECT_EQ(qx_mode_apply(m, type | from), want)
                << text << (type == S_IFDIR ? " on a directory of 0" : " on a file of 0") << std::oct << from;
        }
    }
    EXPECT_EQ(starts.size(), 16u);
    EXPECT_GT(modes, 2000);
    EXPECT_GT(refusals, 10);
}

TEST(ModeSpec, Refused)
{
    const struct {
        const char *text;
        qx_mode_error error;
    } cases[] = {
        {"17777", qx_mode_error::too_big},
        {"10000", qx_mode_error::too_big},
        {"77777777777777777777777", qx_mode_error::too_big}, // no wrap back into range
        {"68", qx_mode_error::non_octal},
        {"7a", qx_mode_error::non_octal},
        {"644,u+x", qx_mode_error::non_octal},
        {"u+rw-x", qx_mode_error::syntax},
        {"+S", qx_mode_error::syntax},
        {"u+T", qx_mode_error::syntax},
        {"go=u", qx_mode_error::syntax},
        {"ux", qx_mode_error::syntax},
        {"u", qx_mode_error::syntax},
        {"u+r,", qx_mode_error::syntax},
        {"u+r,,g+w", qx_mode_error::syntax},
        {"-Rw", qx_mode_error::syntax},
        {"", qx_mode_error::syntax},
    };
    for (const auto &c : cases) {
        qx_mode_change m{nullptr, 1, 2, 3, 4, false};
        EXPECT_EQ(qx_mode_compile(c.text, &m), c.error) << c.text;
        EXPECT_EQ(m.set, 1u) << c.text; // left alone on failure
        EXPECT_EQ(m.affected, 2u) << c.text;
        EXPECT_EQ(m.dir_kept, 3u) << c.text;
    }
}
