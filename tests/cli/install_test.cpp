// Installation: the install rules into a temporary prefix, the manual pages and completion
// made at build time, and the Debian package.
#include "bytetools.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

using namespace qxt;

namespace {

std::string build_dir()
{
    std::string bin = qorvex_path();
    return bin.substr(0, bin.rfind('/'));
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> tool_names()
{
    return lines_of(qx({"--list"}).out);
}

bool have(const char *program)
{
    return sh(std::string("command -v ") + program + " >/dev/null").status == 0;
}

class Install : public TempDirTest {};

} // namespace

TEST_F(Install, RulesPutTheBinaryLinksPagesAndCompletionUnderThePrefix)
{
    if (!exists(build_dir() + "/docs/completion/qorvex"))
        GTEST_SKIP() << "no manual pages in this build (python3 missing)";
    Result r = sh("cmake --install '" + build_dir() + "' --prefix '" + dir + "' >/dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &name : tool_names()) {
        struct stat st;
        ASSERT_EQ(lstat(path("bin/" + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
        // Beside the binary each link holds its name alone: the tree can move as a whole.
        char target[64] = {};
        EXPECT_GT(readlink(path("bin/" + name).c_str(), target, sizeof target - 1), 0) << name;
        EXPECT_STREQ(target, "qorvex") << name;
        EXPECT_TRUE(exists(path("share/man/man1/qorvex-" + name + ".1"))) << name;
    }
    EXPECT_TRUE(exists(path("share/man/man1/qorvex.1")));
    EXPECT_TRUE(exists(path("share/bash-completion/completions/qorvex")));

    // The links run their commands.
    write_file(path("f"), "b\na\n");
    struct Case {
        std::string script, out;
    } cases[] = {
        {"bin/echo hello", "hello\n"},
        {"bin/sort f", "a\nb\n"},
        {"bin/head -n 1 f", "b\n"},
        {"bin/qorvex --version", "qorvex v0.2.3\n"},
    };
    for (const Case &c : cases) {
        Result got = sh("cd '" + dir + "' && " + c.script);
        EXPECT_EQ(got.out, c.out) << c.script;
        EXPECT_EQ(got.status, 0) << c.script;
    }

    // Uninstalling removes the links, the binary, the pages and the completion, nothing else.
    r = sh("make -s -C '" + source_dir() + "' uninstall PREFIX='" + dir + "' >/dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(path("bin/ls")));
    EXPECT_FALSE(exists(path("bin/qorvex")));
    EXPECT_FALSE(exists(path("share/man/man1/qorvex-ls.1")));
    EXPECT_FALSE(exists(path("share/bash-completion/completions/qorvex")));
    EXPECT_TRUE(exists(path("f")));
}

// Each page's synopsis is the command's own usage text, with and without "qorvex".
// Every command's --help is its usage text today; the check below holds either way.
TEST(Docs, EveryCommandHasAPageWhoseSynopsisIsItsUsage)
{
    std::string man = build_dir() + "/docs/man/";
    if (!exists(man + "qorvex.1"))
        GTEST_SKIP() << "no manual pages in this build (python3 missing)";
    std::string index = read_file(man + "qorvex.1");
    for (const std::string &name : tool_names()) {
        SCOPED_TRACE(name);
        std::string page_path = man + "qorvex-" + name + ".1";
        ASSERT_TRUE(exists(page_path));
        std::vector<std::string> page = lines_of(read_file(page_path));
        std::vector<std::string> help = lines_of(name == "[" ? qx({"[", "--help", "]"}).out : qx({name, "--help"}).out);
        // A command whose --help is no usage text gets a page without a synopsis.
        std::vector<std::string> usage;
        for (size_t i = 0; i < help.size() && help[0].rfind("Usage: ", 0) == 0; ++i) {
            if (i == 0)
                usage.push_back(help[0].substr(7));
            else if (help[i].rfind("  or", 0) == 0)
                usage.push_back(help[i].substr(help[i].find_first_not_of(' ', help[i].find("or") + 2 +
                                                                            (help[i][help[i].find("or") + 2] == ':'))));
            else
                break;
        }
        auto at = std::find(page.begin(), page.end(), ".SH SYNOPSIS");
        ASSERT_NE(at, page.end());
        ASSERT_EQ(*++at, ".nf");
        std::vector<std::string> synopsis;
        for (++at; at != page.end() && *at != ".fi"; ++at)
            synopsis.push_back(*at);
        std::vector<std::string> want;
        for (const std::string &u : usage)
            want.push_back(u);
        for (const std::string &u : usage)
            want.push_back("qorvex " + u);
        for (std::string &w : want) { // as the page escapes it
            for (size_t p = 0; (p = w.find('\\', p)) != std::string::npos; p += 2)
                w.replace(p, 1, "\\e");
        }
        EXPECT_EQ(synopsis, want);
        EXPECT_NE(index.find("qorvex-" + name + "(1)"), std::string::npos);
    }
}

TEST(Docs, BashCompletesCommandNamesAndOptions)
{
    std::string completion = build_dir() + "/docs/completion/qorvex";
    if (!exists(completion) || !have("bash"))
        GTEST_SKIP() << "no completion in this build, or no bash";
    auto complete = [&](const std::string &words, int cword) {
        return sh("bash -c '. \"$1\"; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(cword) +
                  "; _qorvex; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' bash '" + completion + "'")
            .out;
    };
    EXPECT_EQ(complete("qorvex so", 1), "sort\n");
    EXPECT_EQ(complete("qorvex ls -R", 2), "-R\n");
    std::string head = complete("head -", 1);
    EXPECT_NE(head.find("-n\n"), std::string::npos) << head;
    EXPECT_NE(head.find("-c\n"), std::string::npos) << head;
}

TEST_F(Install, PackageHoldsTheProductAndDependsOnlyOnTheCLibrary)
{
    if (!have("cpack") || !have("dpkg-deb") || !exists(build_dir() + "/CPackConfig.cmake"))
        GTEST_SKIP() << "cpack or dpkg-deb missing";
    if (!exists(build_dir() + "/docs/completion/qorvex"))
        GTEST_SKIP() << "no manual pages in this build (python3 missing)";
    Result r = sh("cd '" + build_dir() + "' && cpack -G DEB -B '" + dir + "' >/dev/null");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string deb = sh("ls '" + dir + "'/*.deb").out;
    ASSERT_FALSE(deb.empty());
    deb.pop_back();
    std::string files = sh("dpkg-deb -c '" + deb + "'").out;
    auto listed = [&](const std::string &want) {
        for (const std::string &line : lines_of(files)) {
            size_t at = line.find(" " + want);
            if (at != std::string::npos && (at + 1 + want.size() == line.size() || line.compare(at + 1 + want.size(), 4, " -> ") == 0))
                return true;
        }
        return false;
    };
    for (const char *want : {"./usr/bin/qorvex", "./usr/share/man/man1/qorvex.1", "./usr/share/man/man1/qorvex-ls.1",
                             "./usr/share/bash-completion/completions/qorvex"})
        EXPECT_TRUE(listed(want)) << want << "\n" << files;
    std::string version = qx({"--version"}).out; // "qorvex v0.2.3\n"
    std::string arch = sh("dpkg --print-architecture").out;
    Result control = sh("dpkg-deb -f '" + deb + "' Package Version Architecture Depends");
    EXPECT_EQ(control.out, "Package: qorvex\nVersion: " + version.substr(8) + "Architecture: " + arch +
                               "Depends: libc6 (>= 2.34)\n");
}
