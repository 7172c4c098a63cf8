// cpio2: listing, cat and export of archive entities, usage and load failures.
#include "bytetools.hpp"
#include "cases.hpp"
#include "cpio_builder.hpp"
#include "qx_test.hpp"
#include "run_costs.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;
using cpiob::Entry;
using cpiob::Format;

namespace {

const std::string usage =
    "Usage: cpio2 list [OPTION]... IMAGE\n"
    "  or:  cpio2 cat [OPTION]... IMAGE ENTITYNAME\n"
    "  or:  cpio2 export [OPTION]... IMAGE ENTITYNAME [EXPORTNAME]\n"
    "Create and extract cpio archives.\n"
    "\n"
    "Commands:\n"
    "list     list the content of the archive\n"
    "cat      print the content of an entry in the archive\n"
    "export   export an entry from the archive to the filesystem\n"
    "\n"
    "    -l    use long listing format in \"list\" command\n"
    "    -v    verbose mode\n";

// The names of cpiob::sample_entries() in archive order, as a plain list prints them. Many tests
// compare against this text, so a change to the sample entries must be made here and in
// sample_long too.
const std::string sample_list = "dir\ndir/hello.txt\ndir/link\nodd\n";
// The size is right-aligned in ten columns after a space. Times are in UTC, which holds only
// because cpio2() sets TZ.
const std::string sample_long =
    "drwxr-xr-x          0 2023-11-14 22:13:20 dir\n"
    "-rw-r--r--         13 2023-11-14 22:13:21 dir/hello.txt\n"
    "lrwxrwxrwx          9 2023-11-14 22:13:22 dir/link\n"
    "-rw-------          5 1970-01-01 23:59:59 odd\n";

// Each test gets a temporary directory of its own holding a.cpio, a newc archive of the sample
// entries. Tests add further files through path() and then name them relatively on the command
// line.
class Cpio2 : public TempDirTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since path() needs the directory it prepares.
        TempDirTest::SetUp();
        write_file(path("a.cpio"), cpiob::archive(Format::newc, cpiob::sample_entries()));
    }
    // Runs the program with "cpio2" as the first argument, followed by the given ones. TZ is fixed
    // so that long listings do not depend on the time zone of the machine.
    Result cpio2(std::vector<std::string> args) const
    {
        Proc p;
        p.args = {"cpio2"};
        p.args.insert(p.args.end(), args.begin(), args.end());
        p.env = {{"TZ", "UTC"}};
        return run_in(p);
    }
    // Compares both streams and the status, so stray output on the other stream fails a test as
    // well. The checks are EXPECTs, so one mismatch does not hide the next; a failure is reported
    // at these lines rather than at the caller's.
    void expect(const Result &r, const std::string &out, const std::string &err, int status) const
    {
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, status);
    }
};

// Mode and mtime keep Entry's defaults, which the listings below show as -rw-r--r-- and 1970-01-01
// 00:00:00.
Entry file_entry(const std::string &name, const std::string &data)
{
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

} // namespace

TEST_F(Cpio2, UsageAndOperandErrors)
{
    // Operands are counted before a file is opened: "a" does not exist, yet the complaint is about
    // the extra operand. The one named is the first past the limit, so list a b reports b, cat a b
    // c d reports c and export a b c d reports d. Usage errors end with 1, unknown switches with
    // 100. Of "--long" only the character after the first dash is reported, hence "--", while
    // "--help" is taken whole, even after a command.
    const std::vector<CmdCase> cases = {
        {{"--help"}, usage, "", 0},
        {{"list", "a.cpio", "--help"}, usage, "", 0},
        {{}, "", "cpio2: no command specified\n", 1},
        {{"-l", "-v"}, "", "cpio2: no command specified\n", 1},
        {{"list"}, "", "cpio2: list: missing operand\n", 1},
        {{"list", "a", "b"}, "", "cpio2: list: b: extra operand\n", 1},
        {{"cat", "a.cpio"}, "", "cpio2: cat: missing operand\n", 1},
        {{"cat", "a", "b", "c", "d"}, "", "cpio2: cat: c: extra operand\n", 1},
        {{"export", "a.cpio"}, "", "cpio2: export: missing operand\n", 1},
        {{"export", "a", "b", "c", "d"}, "", "cpio2: export: d: extra operand\n", 1},
        {{"extract", "a.cpio"}, "", "cpio2: extract: unknown command\n", 1},
        {{"List", "a.cpio"}, "", "cpio2: List: unknown command\n", 1},
        {{"list", "a.cpio", "-x"}, "", "cpio2: unknown switch: -x\n", 100},
        {{"---", "list", "a.cpio"}, "", "cpio2: unknown switch: --\n", 100},
        {{"--long", "list", "a.cpio"}, "", "cpio2: unknown switch: --\n", 100},
    };
    check_cases(cases, [this](const std::vector<std::string> &args) { return cpio2(args); });
}

TEST_F(Cpio2, UsageNamesTheAcceptedLetters)
{
    // The callback answers true for a letter the program refuses, as 100 is the status of an
    // unknown switch. Any other status counts as accepted.
    std::set<char> accepted = accepted_letters([this](char l) {
        return cpio2({std::string("-") + l, "list", "a.cpio"}).status == 100;
    });
    // Comparing the two sets catches both a letter that works but is missing from the usage text
    // and one that is documented but refused.
    EXPECT_EQ(letters_text(usage_letters(cpio2({"--help"}).out)), letters_text(accepted));
}

TEST_F(Cpio2, ListsEveryFormat)
{
    // The listing must not depend on the format. Switches may stand before or after the command
    // and may be joined as in -lv; -v adds nothing to the output here.
    for (Format f : cpiob::all_formats) {
        std::string name = std::string(cpiob::format_name(f)) + ".cpio";
        write_file(path(name), cpiob::archive(f, cpiob::sample_entries()));
        expect(cpio2({"list", name}), sample_list, "", 0);
        expect(cpio2({"-l", "list", name}), sample_long, "", 0);
        expect(cpio2({"list", name, "-l"}), sample_long, "", 0);
        expect(cpio2({"-v", "list", "-lv", name}), sample_long, "", 0);
    }
}

TEST_F(Cpio2, LongListingModesAndSizes)
{
    // Types without a letter of their own in this listing, here a character device and a fifo,
    // show as '?'. Mode 0107777 also has the set-ID and sticky bits, which are not shown: it
    // prints rwxrwxrwx without s or t.
    std::vector<Entry> v(5);
    v[0].name = "chr";
    v[0].mode = 020644;
    v[1].name = "fifo";
    v[1].mode = 010600;
    v[2].name = "all";
    v[2].mode = 0107777;
    v[3].name = "none";
    v[3].mode = 0100000;
    v[4].name = "big";
    v[4].data = std::string(1234567, 'b');
    // The largest 32-bit value, 2^32 - 1, must be read as unsigned and give 2106; as a signed
    // number it would be -1, one second before 1970.
    v[4].mtime = 4294967295u;
    write_file(path("m.cpio"), cpiob::archive(Format::newc, v));
    expect(cpio2({"list", "-l", "m.cpio"}),
           "?rw-r--r--          0 1970-01-01 00:00:00 chr\n"
           "?rw-------          0 1970-01-01 00:00:00 fifo\n"
           "-rwxrwxrwx          0 1970-01-01 00:00:00 all\n"
           "----------          0 1970-01-01 00:00:00 none\n"
           "-rw-r--r--    1234567 2106-02-07 06:28:15 big\n",
           "", 0);
    // An archive without entries is valid: nothing is printed and the status is 0.
    write_file(path("empty.cpio"), cpiob::archive(Format::odc, {}));
    expect(cpio2({"list", "-l", "empty.cpio"}), "", "", 0);
}

TEST_F(Cpio2, NamesAreMadeSafeOnlyOnATerminal)
{
    Entry e;
    // Holds an escape character, a tab, DEL and a two-byte UTF-8 letter. Off a terminal these
    // bytes must come out unchanged.
    e.name = "a\x1b[2Jb\tc\x7f\xc3\xa9";
    write_file(path("n.cpio"), cpiob::archive(Format::newc, {e}));
    expect(cpio2({"list", "n.cpio"}), e.name + "\n", "", 0);

    Proc p;
    p.args = {"cpio2", "list", "-l", "n.cpio"};
    p.env = {{"TZ", "UTC"}};
    // On a terminal each control byte and each byte above ASCII becomes one '?'. The name
    // therefore ends in three of them: one for DEL and two for the UTF-8 letter.
    p.tty = true;
    Result r = run_in(p);
    EXPECT_EQ(r.out, "-rw-r--r--          0 1970-01-01 00:00:00 a?[2Jb?c???\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Cpio2, CatPrintsDataBytes)
{
    Entry bin;
    bin.name = "blob";
    // The length is given because the data contains NUL bytes, at which a plain C string would
    // end. Thirteen is odd, so the binary format adds a padding byte: cat must not print it, and
    // the reader must skip it to find "dir" behind it.
    bin.data = std::string("\0\1\2\xff zero\0end", 13);
    write_file(path("b.cpio"), cpiob::archive(Format::bin_be, {bin, cpiob::sample_entries()[0]}));
    expect(cpio2({"cat", "b.cpio", "blob"}), bin.data, "", 0);
    expect(cpio2({"cat", "b.cpio", "dir"}), "", "", 0); // a directory has no data
    expect(cpio2({"cat", "a.cpio", "dir/hello.txt"}), "hello, world\n", "", 0);
    // Names are compared as stored, so a leading "./" is not dropped. The end marker TRAILER!!! is
    // not an entry either and cannot be asked for.
    expect(cpio2({"cat", "a.cpio", "./dir/hello.txt"}), "", "cpio2: a.cpio: ./dir/hello.txt: entity not found\n", 1);
    expect(cpio2({"cat", "a.cpio", ""}), "", "cpio2: a.cpio: : entity not found\n", 1);
    expect(cpio2({"cat", "a.cpio", "TRAILER!!!"}), "", "cpio2: a.cpio: TRAILER!!!: entity not found\n", 1);
}

TEST_F(Cpio2, ExportWritesFiles)
{
    expect(cpio2({"export", "a.cpio", "odd", "out"}), "", "", 0);
    EXPECT_EQ(read_file(path("out")), "12345");

    // Export does not create parent directories, as the nodir case below shows, so "dir" must
    // exist before dir/hello.txt is written.
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    expect(cpio2({"export", "a.cpio", "dir/hello.txt"}), "", "", 0); // named like the entity
    EXPECT_EQ(read_file(path("dir/hello.txt")), "hello, world\n");

    // The old contents are longer than the five new bytes, so a tail left behind would show up in
    // the comparison.
    write_file(path("old"), "previous, longer contents");
    expect(cpio2({"export", "a.cpio", "odd", "old"}), "", "", 0);
    EXPECT_EQ(read_file(path("old")), "12345");

    // The entry's type is checked before the output is created, so a refused export leaves no
    // empty file.
    expect(cpio2({"export", "a.cpio", "dir", "emptyfile"}), "", "cpio2: a.cpio: dir: not a regular file\n", 1);
    expect(cpio2({"export", "a.cpio", "dir/link", "lnk"}), "", "cpio2: a.cpio: dir/link: not a regular file\n", 1);
    EXPECT_FALSE(exists(path("emptyfile")));
    EXPECT_FALSE(exists(path("lnk")));

    expect(cpio2({"export", "a.cpio", "odd", "nodir/x"}), "",
           "cpio2: a.cpio: failed to create file 'nodir/x': No such file or directory\n", 1);
    EXPECT_FALSE(exists(path("nodir")));
    expect(cpio2({"export", "a.cpio", "nosuch", "y"}), "", "cpio2: a.cpio: nosuch: entity not found\n", 1);
    EXPECT_FALSE(exists(path("y")));
    // Here "dir" is the directory made above with mkdir, not the archive's entry of that name.
    expect(cpio2({"export", "a.cpio", "odd", "dir"}), "",
           "cpio2: a.cpio: failed to create file 'dir': Is a directory\n", 1);
}

TEST_F(Cpio2, FailedExportRemovesOnlyWhatItCreated)
{
    // A device that refuses the data stays where it is.
    expect(cpio2({"export", "a.cpio", "odd", "/dev/full"}), "",
           "cpio2: a.cpio: failed to write file '/dev/full': No space left on device\n", 1);
    struct stat st;
    // With root's rights, removing the failed output would delete the device node itself, so the
    // test looks whether it is still a character device.
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A file size limit makes the write fail; the new file goes, an existing one stays.
    Entry big;
    big.name = "big";
    // Far more than ulimit -f 1 allows, whether the shell counts in blocks of 512 or 1024 bytes.
    big.data = std::string(100000, 'x');
    write_file(path("big.cpio"), cpiob::archive(Format::newc, {big}));
    write_file(path("existing"), "old");
    for (const char *out : {"fresh", "existing"}) {
        Proc p;
        p.exe = "/bin/sh";
        p.argv0 = "sh";
        // The signal for exceeding the limit would kill the process. An ignored signal stays
        // ignored across exec, so the write fails with an error instead. With sh -c, the first
        // argument after the script becomes $0, here the path of the program under test.
        p.args = {"-c", std::string("ulimit -f 1; trap '' XFSZ; exec \"$0\" cpio2 export big.cpio big ") + out,
                  qorvex_path()};
        Result r = run_in(p);
        EXPECT_EQ(r.err, std::string("cpio2: big.cpio: failed to write file '") + out + "': File too large\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(exists(path("fresh")));
    EXPECT_EQ(read_file(path("existing")), "old"); // neither truncated nor half written
    // ls -A also shows names that begin with a dot, so a hidden temporary file would be noticed.
    EXPECT_EQ(sh("cd '" + dir + "' && ls -A").out, "a.cpio\nbig.cpio\nexisting\n"); // no temporary left
}

// An exported file gets the entry's permission bits, less the set-ID bits and the umask; an
// existing file is replaced whole, and a link to it stays a link.
TEST_F(Cpio2, ExportKeepsPermissionBits)
{
    auto entry = [](const char *name, uint32_t mode) {
        Entry e;
        e.name = name;
        e.data = "data";
        e.mode = mode;
        return e;
    };
    // 0106755 is a regular file with set-user-ID, set-group-ID and 0755.
    write_file(path("m.cpio"), cpiob::archive(Format::newc, {entry("private", 0100600), entry("setid", 0106755),
                                                              entry("open", 0100666)}));
    write_file(path("old"), "old contents", 0644);
    ASSERT_EQ(symlink("old", path("lnk").c_str()), 0);
    struct Case {
        const char *name, *output, *umask;
        unsigned mode;
    } cases[] = {
        {"private", "p", "022", 0600},
        {"setid", "s", "022", 0755},
        {"open", "o", "022", 0644},
        {"open", "o2", "077", 0600},
        {"private", "old", "022", 0600},
        {"private", "lnk", "022", 0600},
    };
    for (const Case &c : cases) {
        Result r = sh(std::string("cd '") + dir + "' && umask " + c.umask + " && $QX cpio2 export m.cpio " + c.name +
                      " " + c.output);
        EXPECT_EQ(r.err, "") << c.output;
        EXPECT_EQ(r.status, 0) << c.output;
        struct stat st;
        ASSERT_EQ(stat(path(c.output).c_str(), &st), 0) << c.output;
        // The mask includes the set-ID and sticky bits, so one that was carried over would fail
        // here. stat follows links, so for "lnk" this looks at the target.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.output;
        EXPECT_EQ(read_file(path(c.output)), "data") << c.output;
    }
    struct stat lst;
    // lstat looks at the link itself, which would have become a regular file had the export
    // replaced it.
    ASSERT_EQ(lstat(path("lnk").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
}

// An archive on a pipe is read to its end, damaged or not.
TEST_F(Cpio2, ArchiveOnAPipe)
{
    Result r = sh("cd '" + dir + "' && cat a.cpio | $QX cpio2 list /dev/stdin");
    EXPECT_EQ(r.out, sample_list);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The first entry takes 116 bytes: a 110-byte header and "dir" with its NUL, padded to a
    // multiple of four. The second header would end at 226, so 200 bytes cut it in the middle and
    // only "dir" is whole.
    r = sh("cd '" + dir + "' && head -c 200 a.cpio | $QX cpio2 list /dev/stdin");
    EXPECT_EQ(r.out, "dir\n");
    EXPECT_EQ(r.err, "cpio2: /dev/stdin: archive is truncated or damaged\n");
    EXPECT_EQ(r.status, 1);
    // "odd" is the last entry, so all data before it must be passed over by reading, since a pipe
    // cannot seek.
    r = sh("cd '" + dir + "' && cat a.cpio | $QX cpio2 cat /dev/stdin odd");
    EXPECT_EQ(r.out, "12345");
    EXPECT_EQ(r.status, 0);
}

// Output that cannot be written is reported with its real reason, also for data written in
// one piece past the stream's buffer.
TEST_F(Cpio2, WriteErrorsSayWhy)
{
    Entry big;
    big.name = "big";
    big.data = std::string(200000, 'x');
    write_file(path("big.cpio"), cpiob::archive(Format::newc, {big}));
    // The two commands cover both sizes of output: 200000 bytes in one piece, and a listing of 31
    // bytes that a buffered stream may not try to write until it is flushed.
    for (std::vector<std::string> args : {std::vector<std::string>{"cpio2", "cat", "big.cpio", "big"},
                                          std::vector<std::string>{"cpio2", "list", "a.cpio"}}) {
        Proc p;
        p.args = args;
        p.stdout_file = "/dev/full";
        Result r = run_in(p);
        EXPECT_EQ(r.err, "cpio2: write error: No space left on device\n") << args[1];
        EXPECT_EQ(r.status, 1) << args[1];
    }
}

// Data of every length around the pipe's and the kernel copy's sizes arrives whole, on a pipe,
// in a file written at an offset and in one opened for appending.
TEST_F(Cpio2, CatOfLargeEntitiesIsExact)
{
    std::string data;
    // Numbers that keep changing make a lost, repeated or shifted block visible, which a run of
    // one letter would hide. The final length of 300001 is no multiple of a page, so the last
    // piece is a partial one.
    for (size_t i = 0; data.size() < 300001; ++i)
        data += std::to_string(i * 2654435761u) + (i % 7 ? ' ' : '\n');
    data.resize(300001);
    write_file(path("big.cpio"), cpiob::archive(Format::odc, {file_entry("big", data), file_entry("after", "tail")}));
    const std::string cd = "cd '" + dir + "' && ";
    EXPECT_EQ(sh(cd + "$QX cpio2 cat big.cpio big | cat").out, data);
    // Finding "after" depends on skipping exactly the 300001 bytes of the entry before it.
    EXPECT_EQ(sh(cd + "$QX cpio2 cat big.cpio after | cat").out, "tail");
    write_file(path("appended"), "head:");
    // Linux's copy_file_range refuses an output opened for appending, so a program that copies
    // that way needs another path here.
    EXPECT_EQ(sh(cd + "$QX cpio2 cat big.cpio big >>appended").status, 0);
    EXPECT_EQ(read_file(path("appended")), "head:" + data);
    // printf leaves the shared file offset at 2, so cat has to go on from there and not write at
    // offset 0.
    EXPECT_EQ(sh(cd + "{ printf 12; $QX cpio2 cat big.cpio big; } >at").status, 0);
    EXPECT_EQ(read_file(path("at")), "12" + data);
    expect(cpio2({"export", "big.cpio", "big", "out"}), "", "", 0);
    EXPECT_EQ(read_file(path("out")), data);
}

// An archive file is not loaded whole: printing a small entity of a 256 MiB archive, or the
// large one itself, leaves its data on disk (the large entity is a hole, so this costs no space).
TEST_F(Cpio2, ArchiveSizeDoesNotSetMemory)
{
    constexpr uint32_t big_size = 256u << 20;
    Entry big = file_entry("big", "");
    // The header announces 256 MiB while the entry carries no data, so head ends where the data
    // should begin.
    big.filesize = big_size;
    std::string head;
    cpiob::append(head, Format::newc, big);
    const std::string rest = cpiob::archive(Format::newc, {file_entry("small", "abc")});
    write_file(path("huge.cpio"), head);
    int fd = open(path("huge.cpio").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing past the end leaves a hole that reads as zeros and stands for the data of "big". Its
    // size is a multiple of four, so newc needs no padding and the next header follows directly.
    ASSERT_EQ(pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(head.size() + big_size)),
              static_cast<ssize_t>(rest.size()));
    close(fd);
    int status = -1;
    long kib = peak_kib({"cpio2", "cat", path("huge.cpio"), "small"}, path("out"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path("out")), "abc");
    // The limit is 64 MiB, a quarter of the large entity, so loading the archive whole would
    // exceed it.
    EXPECT_LT(kib, 64 * 1024) << "KiB at the peak";
    kib = peak_kib({"cpio2", "cat", path("huge.cpio"), "big"}, "/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_LT(kib, 64 * 1024) << "KiB at the peak";
}

TEST_F(Cpio2, LoadFailures)
{
    write_file(path("text"), "just some text that is no archive at all, long enough for any header "
                             "of the three formats to fit, so only the magic decides\n");
    write_file(path("empty"), "");
    write_file(path("crc.cpio"), [] {
        std::string s = cpiob::archive(Format::newc, cpiob::sample_entries());
        // Turns the first header's magic from 070701 into 070702, the newc variant with checksums,
        // which this reader does not accept.
        s[5] = '2';
        return s;
    }());
    // A directory can be opened for reading and fails only at the read, hence a message other than
    // "could not open".
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"list", "missing"}, "cpio2: could not open 'missing' for reading: No such file or directory\n"},
        {{"list", "text"}, "cpio2: text: failed to initialize cpio reader (maybe not a cpio?)\n"},
        {{"cat", "empty", "x"}, "cpio2: empty: failed to initialize cpio reader (maybe not a cpio?)\n"},
        {{"list", "crc.cpio"}, "cpio2: crc.cpio: failed to initialize cpio reader (maybe not a cpio?)\n"},
        {{"list", "d"}, "cpio2: d: failed to read file: Is a directory\n"},
    };
    for (const auto &c : cases)
        expect(cpio2(c.args), "", c.err, 2);
}

TEST_F(Cpio2, DamagedArchivesShowWhatLiesInside)
{
    for (const cpiob::Fixture &fx : cpiob::fixtures())
        write_file(path(fx.file), fx.bytes);
    const std::string sample = cpiob::archive(Format::newc, cpiob::sample_entries());
    write_file(path("cut_in_first.cpio"), sample.substr(0, 115)); // header whole, name cut
    // The end marker takes 124 bytes: a 110-byte header and 11 for the name with its NUL, padded
    // to a multiple of four. Without it every entry is still whole and listed, but the archive
    // counts as damaged.
    write_file(path("no_trailer.cpio"), sample.substr(0, sample.size() - 124));
    struct Case {
        std::string file, out;
        bool whole;
    } cases[] = {
        {"newc.cpio", sample_list, true},
        {"odc.cpio", sample_list, true},
        {"bin_le.cpio", sample_list, true},
        {"bin_be.cpio", sample_list, true},
        {"trailer_only.cpio", "", true},
        {"bad_second_magic.cpio", "dir\n", false},
        {"truncated_header.cpio", "dir\n", false},
        {"name_past_end.cpio", "dir\n", false},
        {"data_past_end.cpio", "dir\n", false},
        {"cut_in_first.cpio", "", false},
        {"no_trailer.cpio", sample_list, false},
    };
    for (const auto &c : cases) {
        // Adds the file name to failures, which are otherwise reported inside expect() with no
        // hint of the case.
        SCOPED_TRACE(c.file);
        if (c.whole)
            expect(cpio2({"list", c.file}), c.out, "", 0);
        else
            expect(cpio2({"list", c.file}), c.out, "cpio2: " + c.file + ": archive is truncated or damaged\n", 1);
    }
    // The entry asked for lies in the damaged part, so both facts are reported, the missing entity
    // first.
    expect(cpio2({"cat", "data_past_end.cpio", "dir/hello.txt"}), "",
           "cpio2: data_past_end.cpio: dir/hello.txt: entity not found\n"
           "cpio2: data_past_end.cpio: archive is truncated or damaged\n",
           1);
    expect(cpio2({"cat", "truncated_header.cpio", "dir"}), "", "", 0); // what is whole is there
}
