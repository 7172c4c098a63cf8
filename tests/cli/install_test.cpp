// Installation: the install rules into a temporary prefix, the manual pages and completion
// made at build time from the sources, the Debian package, and what tools/deps.sh asks for.
#include "bytetools.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace qxt;

namespace {

// Checks what a build delivers around the binary: installed links, manual pages, shell completion
// and the Debian package. Everything is found from the directory of the binary under test, which
// must therefore sit at the top of the build tree, beside docs/. The names printed by --list drive
// the page and link checks, so a new command is covered without an edit here. Tests skip when the
// generated documents or a needed tool are absent, and installed files and packages go into a
// temporary directory.
std::string build_dir()
{
    std::string bin = qorvex_path();
    return bin.substr(0, bin.rfind('/'));
}

// Newlines are dropped, and a final one adds no empty line: "a\nb\n" and "a\nb" both give two
// entries, and empty text gives none.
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

bool have_docs()
{
    return exists(build_dir() + "/docs/completion/qorvex");
}

// Whether an ELF file still has its symbol table.
bool has_symbols(const std::string &file)
{
    std::string data = read_file(file);
    if (data.size() < sizeof(Elf64_Ehdr) || data.compare(0, 4, ELFMAG) != 0)
        return true; // not what we look for: count it as not stripped
    Elf64_Ehdr eh;
    memcpy(&eh, data.data(), sizeof eh);
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (eh.e_shoff + (i + 1) * sizeof sh > data.size())
            return true;
        memcpy(&sh, data.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        if (sh.sh_type == SHT_SYMTAB)
            return true;
    }
    return false;
}

// "\fB\-n\fR, \fB\-\-numeric\fR" as the text a reader sees.
std::string unroff(std::string s)
{
    for (const char *font : {"\\fB", "\\fI", "\\fR", "\\&"})
        for (size_t p; (p = s.find(font)) != std::string::npos;)
            s.erase(p, strlen(font));
    for (size_t p; (p = s.find("\\-")) != std::string::npos;)
        s.erase(p, 1);
    for (size_t p = 0; (p = s.find("\\e", p)) != std::string::npos; ++p)
        s.replace(p, 2, "\\");
    return s;
}

// The heads of the .TP items of a page's section (OPTIONS, OPERANDS), as read.
std::vector<std::string> section_heads(const std::string &page, const std::string &section)
{
    std::vector<std::string> heads;
    std::vector<std::string> lines = lines_of(page);
    auto at = std::find(lines.begin(), lines.end(), ".SH " + section);
    for (; at != lines.end() && ++at != lines.end() && at->rfind(".SH ", 0) != 0;)
        if (*at == ".TP" && at + 1 != lines.end())
            heads.push_back(unroff(*(at + 1)));
    return heads;
}

// The spellings a head names: "-o FILE, --output=FILE" gives -o and --output.
std::set<std::string> spellings(const std::vector<std::string> &heads)
{
    std::set<std::string> out;
    for (const std::string &h : heads) { // NOLINT
        std::istringstream words(h);
        for (std::string w; words >> w;) {
            if (w.back() == ',')
                w.pop_back();
            if (w[0] == '-')
                out.insert(w.substr(0, std::min(w.find('='), w.find('['))));
        }
    }
    return out;
}

std::string page_of(const std::string &name)
{
    return read_file(build_dir() + "/docs/man/qorvex-" + name + ".1");
}

class Install : public TempDirTest {};

} // namespace

TEST_F(Install, RulesPutTheStrippedBinaryLinksPagesAndCompletionUnderThePrefix)
{
    if (!have_docs())
        QX_SKIP_MISSING_TOOL("python3");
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
        EXPECT_TRUE(exists(path("share/man/man1/qorvex-" + name + ".1.gz"))) << name;
    }
    EXPECT_TRUE(exists(path("share/man/man1/qorvex.1.gz")));
    EXPECT_TRUE(exists(path("share/bash-completion/completions/qorvex")));
    // Installed without symbols; the build tree keeps its own.
    EXPECT_FALSE(has_symbols(path("bin/qorvex")));
    EXPECT_TRUE(has_symbols(qorvex_path()));
    // A page as man reads it: gzip of the page the build made.
    EXPECT_EQ(sh("gzip -dc '" + path("share/man/man1/qorvex-ls.1.gz") + "'").out, page_of("ls"));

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
    EXPECT_FALSE(exists(path("share/man/man1/qorvex-ls.1.gz")));
    EXPECT_FALSE(exists(path("share/man/man1/qorvex.1.gz")));
    EXPECT_FALSE(exists(path("share/bash-completion/completions/qorvex")));
    EXPECT_TRUE(exists(path("f")));
}

// Each page's synopsis is the command's own usage text, with and without "qorvex": the pages
// are made from the tables in the sources, and --help prints the same tables. su prints its
// usage only on a terminal; arch has none.
TEST(Docs, EveryCommandHasAPageWhoseSynopsisIsItsUsage)
{
    std::string man = build_dir() + "/docs/man/";
    if (!have_docs())
        QX_SKIP_MISSING_TOOL("python3");
    std::string index = read_file(man + "qorvex.1");
    for (const std::string &name : tool_names()) {
        SCOPED_TRACE(name);
        std::string page_path = man + "qorvex-" + name + ".1";
        ASSERT_TRUE(exists(page_path));
        std::string page = read_file(page_path);
        std::vector<std::string> lines = lines_of(page);
        Proc p;
        p.args = name == "[" ? std::vector<std::string>{"[", "--help", "]"} : std::vector<std::string>{name, "--help"};
        p.tty = name == "su";
        std::vector<std::string> help = lines_of(run(p).out);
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
        if (name == "arch")
            usage = {"arch"};
        ASSERT_FALSE(usage.empty()) << "no usage text";
        auto at = std::find(lines.begin(), lines.end(), ".SH SYNOPSIS");
        ASSERT_NE(at, lines.end());
        ASSERT_EQ(*++at, ".nf");
        std::vector<std::string> synopsis;
        for (++at; at != lines.end() && *at != ".fi"; ++at)
            synopsis.push_back(unroff(*at));
        std::vector<std::string> want = usage;
        for (const std::string &u : usage)
            want.push_back("qorvex " + u);
        EXPECT_EQ(synopsis, want);
        // A description that says what the command does, in plain roff.
        auto desc = std::find(lines.begin(), lines.end(), ".SH DESCRIPTION");
        ASSERT_NE(desc, lines.end());
        ASSERT_NE(desc + 1, lines.end());
        EXPECT_GT((desc + 1)->size(), 10u);
        EXPECT_EQ(page.find('`'), std::string::npos) << "Markdown in the page";
        for (char c : page)
            EXPECT_LT(static_cast<unsigned char>(c), 128) << "a byte groff does not read as text";
        EXPECT_NE(index.find("\\fBqorvex\\-" + std::string(name == "[" ? "[" : name) + "\\fR(1)"), std::string::npos);
    }
    // What the command does, not what the usage text's first line claims.
    std::string cpio2 = page_of("cpio2");
    EXPECT_EQ(cpio2.find("Create and extract"), std::string::npos);
    EXPECT_NE(cpio2.find("List a cpio archive"), std::string::npos);
}

// Every option letter a command takes has its line under OPTIONS, and every line there names
// an option the command takes: the letters are tried on the binary (as nobody, in an empty
// directory; `CMD -X --help` shows the usage text or runs when X is known, and reports an
// unknown switch when not). Commands that read their own words, and su, which wants a
// terminal first, are left out of the trial; their pages are checked below.
TEST_F(Install, EveryOptionACommandTakesHasALineUnderOptions)
{
    if (!have_docs())
        QX_SKIP_MISSING_TOOL("python3");
    chmod(dir.c_str(), 0777);
    const std::set<std::string> own_words = {"chmod", "dd", "stty", "test", "[", "arch", "echo", "true", "false", "su"};
    for (const std::string &name : tool_names()) {
        if (own_words.count(name))
            continue;
        SCOPED_TRACE(name);
        std::set<std::string> documented = spellings(section_heads(page_of(name), "OPTIONS"));
        std::set<char> letters;
        for (const std::string &s : documented)
            if (s.size() == 2 && s[0] == '-')
                letters.insert(s[1]);
            else if (s == "-NUM")
                for (char d = '0'; d <= '9'; ++d)
                    letters.insert(d);
        auto rejected = [&](const std::string &option) {
            Proc p;
            p.args = {name, option, "--help"};
            p.cwd = dir;
            p.as_uid = 65534;
            p.timeout_s = 5;
            Result r = run(p);
            return (r.out + r.err).find("nknown switch: " + option.substr(0, 2)) != std::string::npos;
        };
        EXPECT_EQ(letters_text(accepted_letters([&](char l) { return rejected(std::string("-") + l); })),
                  letters_text(letters));
        for (const std::string &s : documented) {
            if (s.rfind("--", 0) == 0) {
                EXPECT_FALSE(rejected(s)) << s;
            }
        }
    }
}

// Each page lists every option of its usage text and every row of tools/options.txt for it.
TEST(Docs, EachPageListsEveryOptionOfItsTables)
{
    if (!have_docs())
        QX_SKIP_MISSING_TOOL("python3");
    std::map<std::string, std::set<std::string>> rows;
    std::ifstream table(source_dir() + "/tools/options.txt");
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream cells(line);
        std::string commands, spelled;
        std::getline(cells, commands, '|');
        std::getline(cells, spelled, '|');
        std::istringstream cmds(commands), words(spelled);
        std::vector<std::string> each;
        for (std::string w; words >> w;)
            each.push_back(w);
        for (std::string c; cmds >> c;)
            for (const std::string &w : each)
                rows[c].insert(w);
    }
    ASSERT_FALSE(rows.empty());
    for (const std::string &name : tool_names()) {
        SCOPED_TRACE(name);
        std::string page = page_of(name);
        std::set<std::string> listed = spellings(section_heads(page, "OPTIONS"));
        for (const std::string &h : section_heads(page, "OPERANDS"))
            listed.insert(h.substr(0, h.find('=') == std::string::npos ? h.size() : h.find('=') + 1));
        std::set<std::string> want = rows[name];
        for (const std::string &w : rows["*"])
            want.insert(w);
        if (name != "[" && name != "test" && name != "arch" && name != "su") {
            // The spellings that begin each option line of the usage text.
            std::string spelled;
            for (const std::string &line : lines_of(qx({name, "--help"}).out))
                if (line.find_first_not_of(' ') != std::string::npos && line.find_first_not_of(' ') > 0 &&
                    line[line.find_first_not_of(' ')] == '-')
                    spelled += line.substr(0, line.find("  ", line.find_first_not_of(' '))) + "\n";
            for (char l : usage_letters(spelled))
                want.insert(std::string("-") + l);
        }
        for (const std::string &w : want) {
            std::string key = w.find('=') == std::string::npos ? w : w.substr(0, w.find('=') + 1);
            EXPECT_TRUE(listed.count(key)) << w;
        }
    }
    // dd's operands are listed as operands, with the default its usage prints.
    std::vector<std::string> dd = section_heads(page_of("dd"), "OPERANDS");
    EXPECT_NE(std::find(dd.begin(), dd.end(), "bs=BYTES"), dd.end());
    EXPECT_NE(page_of("dd").find("(default: 512)"), std::string::npos);
    // A long option of a command's long-option table that stands for a letter joins its line.
    std::vector<std::string> wc = section_heads(page_of("wc"), "OPTIONS");
    EXPECT_NE(std::find(wc.begin(), wc.end(), "-c, --bytes"), wc.end());
    // Differences from GNU where users trip.
    EXPECT_NE(page_of("mv").find(".SH DIFFERENCES FROM GNU"), std::string::npos);
    EXPECT_NE(page_of("tail").find("+N"), std::string::npos);
    // The POSIX mode's rows of the README, for the commands they name, and how to select it.
    std::string tail = page_of("tail");
    EXPECT_NE(tail.find(".SS POSIX mode"), std::string::npos);
    EXPECT_NE(tail.find("\\fBPOSIXLY_CORRECT\\fR"), std::string::npos);
    EXPECT_NE(tail.find("the old \\fBtail +K\\fR"), std::string::npos);
    EXPECT_EQ(page_of("sort").find("the old \\fBtail +K\\fR"), std::string::npos);
}

TEST(Docs, ReadmeListOfExtensionOptionsIsMadeFromTheTable)
{
    if (missing_tool({"python3"}) != "")
        QX_SKIP_MISSING_TOOL("python3");
    Result r = sh("python3 '" + source_dir() + "/tools/gen_docs.py' --check-readme '" + source_dir() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
}

// `qorvex CMD` and the commands by their names; a name that does not lead to qorvex keeps the
// completion another package gave it.
TEST_F(Install, BashCompletesCommandNamesAndOptions)
{
    std::string completion = build_dir() + "/docs/completion/qorvex";
    if (!have_docs())
        QX_SKIP_MISSING_TOOL("python3");
    if (std::string tool = missing_tool({"bash"}); !tool.empty())
        QX_SKIP_MISSING_TOOL(tool);
    ASSERT_EQ(mkdir(path("links").c_str(), 0755), 0);
    for (const char *name : {"ls", "sort", "dd", "head"})
        ASSERT_EQ(symlink(qorvex_path(), path(std::string("links/") + name).c_str()), 0);
    // What bash offers after WORDS, with `path` leading PATH or not.
    // Another package's completion of ls is there first; then ours is read, as at shell start.
    write_file(path("complete.sh"), "_other() { COMPREPLY=(other-completion); }\n"
                                    "complete -F _other ls\n"
                                    ". \"$1\"\n"
                                    "[ \"$3\" = yes ] && PATH=\"$2:$PATH\"\n"
                                    "COMP_WORDS=($4); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                    "f=$(complete -p \"${COMP_WORDS[0]}\" | sed 's/.* -F \\([^ ]*\\) .*/\\1/')\n"
                                    "$f \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\"\n"
                                    "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
    // What bash offers after WORDS, with the links leading PATH or not.
    auto complete = [&](const std::string &words, bool links_first) {
        return sh("bash '" + path("complete.sh") + "' '" + completion + "' '" + path("links") + "' " +
                  (links_first ? "yes" : "no") + " '" + words + "'")
            .out;
    };
    EXPECT_EQ(complete("qorvex so", false), "sort\n");
    EXPECT_EQ(complete("qorvex ls -R", false), "-R\n");
    EXPECT_EQ(complete("ls --co", true), "--color\n");
    EXPECT_EQ(complete("ls -", false), "other-completion\n"); // not qorvex's ls
    EXPECT_EQ(complete("dd i", true), "ibs=\nif=\n");
    std::string sort = complete("sort -", true);
    for (const char *want : {"-k\n", "-n\n", "-o\n", "-S\n", "--version\n"}) // usage, table, every command
        EXPECT_NE(sort.find(want), std::string::npos) << want << sort;
    std::string head = complete("head -", true);
    EXPECT_NE(head.find("-c\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("-NUM"), std::string::npos) << head;
}

// cpack from any build tree makes the package: the links in /usr/lib/qorvex/bin, stripped,
// compressed pages, copyright and changelog, and an Installed-Size of what its files take.
TEST_F(Install, PackageHoldsTheProductAndLintianFindsNoError)
{
    if (std::string tool = missing_tool({"cpack", "dpkg-deb"}); !tool.empty())
        QX_SKIP_MISSING_TOOL(tool);
    if (!have_docs())
        QX_SKIP_MISSING_TOOL("python3");
    Result r = sh("cd '" + build_dir() + "' && cpack -G DEB -B '" + dir + "' >/dev/null");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string deb = sh("ls '" + dir + "'/*.deb").out;
    ASSERT_FALSE(deb.empty());
    deb.pop_back();
    std::string files = sh("dpkg-deb -c '" + deb + "'").out;
    std::map<std::string, std::string> listed; // path -> permissions column
    long kib = 0;
    for (const std::string &line : lines_of(files)) {
        std::istringstream f(line);
        std::string mode, owner, size, date, time, name;
        f >> mode >> owner >> size >> date >> time >> name;
        listed[name] = mode;
        // As dpkg counts: a file by its size in KiB rounded up, anything else 1.
        kib += mode[0] == '-' ? (std::stol(size) + 1023) / 1024 : 1;
    }
    kib -= 1; // "./" itself
    for (const char *want : {"./usr/bin/qorvex", "./usr/lib/qorvex/bin/qorvex", "./usr/lib/qorvex/bin/ls",
                             "./usr/share/man/man1/qorvex.1.gz", "./usr/share/man/man1/qorvex-ls.1.gz",
                             "./usr/share/bash-completion/completions/qorvex", "./etc/bash_completion.d/qorvex",
                             "./usr/share/doc/qorvex/copyright", "./usr/share/doc/qorvex/changelog.gz"})
        EXPECT_TRUE(listed.count(want)) << want << "\n" << files;
    EXPECT_FALSE(listed.count("./usr/bin/ls")) << "a link beside other packages' commands";
    std::string version = qx({"--version"}).out; // "qorvex v0.2.3\n"
    std::string arch = sh("dpkg --print-architecture").out;
    Result control = sh("dpkg-deb -f '" + deb + "' Package Version Architecture Depends Installed-Size");
    EXPECT_EQ(control.out, "Package: qorvex\nVersion: " + version.substr(8) + "Architecture: " + arch +
                               "Depends: libc6 (>= 2.34)\nInstalled-Size: " + std::to_string(kib) + "\n");
    EXPECT_EQ(sh("dpkg-deb -f '" + deb + "' Maintainer").out, "qorvex developers <developers@qorvex.org>\n");

    ASSERT_EQ(sh("dpkg-deb -x '" + deb + "' '" + path("root") + "'").status, 0);
    EXPECT_FALSE(has_symbols(path("root/usr/lib/qorvex/bin/qorvex")));
    Result runs = sh("'" + path("root/usr/bin/qorvex") + "' --version && '" + path("root/usr/lib/qorvex/bin/echo") +
                     "' x");
    EXPECT_EQ(runs.out, version + "x\n");
    // The changelog's latest entry is this version.
    EXPECT_EQ(sh("gzip -dc '" + path("root/usr/share/doc/qorvex/changelog.gz") + "' | head -n 1").out,
              "qorvex (" + version.substr(8, version.size() - 9) + ") unstable; urgency=medium\n");

    if (std::string tool = missing_tool({"lintian"}); !tool.empty())
        QX_SKIP_MISSING_TOOL(tool);
    Result lint = sh("lintian " + std::string(is_root() ? "--allow-root " : "") + "'" + deb + "' 2>&1");
    // No error; the one warning is for /etc/bash_completion.d, the only folder bash-completion
    // reads at shell start, where the command names are claimed.
    for (const std::string &line : lines_of(lint.out)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        if (line.rfind("W: ", 0) == 0) {
            EXPECT_NE(line.find("package-installs-into-obsolete-dir"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(lint.status, 0) << lint.out;
}

// What each step asks for where nothing is installed: installing needs no test framework
// and no dpkg; only the package needs dpkg.
TEST_F(Install, DepsAskEachStepForWhatItNeeds)
{
    ASSERT_EQ(mkdir(path("bin").c_str(), 0755), 0);
    for (const char *tool : {"sh", "sort", "tr", "id", "printf"}) {
        std::string found = sh(std::string("command -v ") + tool).out;
        if (found.size() > 1 && found[0] == '/') {
            ASSERT_EQ(symlink(found.substr(0, found.size() - 1).c_str(), path(std::string("bin/") + tool).c_str()), 0);
        }
    }
    auto asks = [&](const std::string &step) {
        Proc p;
        p.exe = path("bin/sh");
        p.argv0 = "sh";
        p.args = {source_dir() + "/tools/deps.sh", step};
        p.env = {{"PATH", path("bin")}};
        Result r = run(p);
        EXPECT_EQ(r.status, 1) << step;
        std::vector<std::string> lines = lines_of(r.out);
        return (lines.size() == 2 ? lines[1] : r.out) + " ";
    };
    EXPECT_EQ(asks("product"), "  sudo apt-get install -y cmake g++ gzip make python3 ");
    EXPECT_EQ(asks("package"), "  sudo apt-get install -y cmake dpkg g++ gzip make python3 ");
    std::string test = asks("test");
    for (const char *want : {" mount ", " util-linux ", " e2fsprogs ", " bash ", " dpkg "})
        EXPECT_NE(test.find(want), std::string::npos) << want << test;
    EXPECT_EQ(test.find(" lintian "), std::string::npos) << test;
    EXPECT_NE(asks("ci").find(" lintian "), std::string::npos);
    Result tools = sh("'" + source_dir() + "/tools/deps.sh' --tools test");
    EXPECT_NE(tools.out.find("losetup\n"), std::string::npos) << tools.out;
    EXPECT_NE(tools.out.find("mkfs.ext4\n"), std::string::npos) << tools.out;
}
