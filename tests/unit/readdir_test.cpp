// Directory reader on real directories: orders and their ties, reverse, dot entries, links,
// failures.
#include "util/readdir.hpp"
#include "util/walk.hpp"

#include "counting_alloc.hpp"
#include "qx_test.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qxt;
using Names = std::vector<std::string>;

namespace {

// The names are copied into strings, so the result remains usable after the deque is released.
Names names_of(deque *d)
{
    Names out;
    for (size_t i = 0; i < d->count; i++)
        out.push_back(deque_at_as<qx_dirent>(d, i)->name);
    return out;
}

// Names of a listing, which is released; a failed read gives {"<null>", strerror}.
Names listing(const std::string &path, int order, int reverse = 0, int all = 0)
{
    deque *d = qx_readdir(path.c_str(), order, reverse, all);
    if (!d)
        return {"<null>", strerror(errno)};
    // The records are read in place as qx_dirent, so the element size of the deque has to agree
    // with that type.
    EXPECT_EQ(d->elem_size, sizeof(qx_dirent));
    Names n = names_of(d);
    deque_release(d);
    return n;
}

// std::string compares bytes as unsigned values, the order expected of the name sort too: "B"
// comes before "_x", and "_x" before "a".
Names sorted(Names n)
{
    std::sort(n.begin(), n.end());
    return n;
}

Names reversed(Names n)
{
    std::reverse(n.begin(), n.end());
    return n;
}

class ReaddirTest : public TempDirTest {
protected:
    // A file of `size` bytes modified at sec.nsec.
    void make(const std::string &name, size_t size, time_t sec, long nsec)
    {
        // Writing the file sets its modification time to the present, so the chosen time has to be
        // applied afterwards. The two entries of ts are access and modification time.
        write_file(path(name), std::string(size, 'x'));
        struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), ts, 0), 0) << strerror(errno);
    }
};

} // namespace

TEST_F(ReaddirTest, DotEntriesOnlyWithTheAllFlag)
{
    for (int order = 0; order <= 3; order++) {
        // The directory is still empty here, so any name in the listing would have to be "." or
        // "..".
        EXPECT_EQ(listing(dir, order), Names{}) << order;
        EXPECT_EQ(sorted(listing(dir, order, 0, 1)), (Names{".", ".."})) << order;
    }
    EXPECT_EQ(listing(dir, 1, 0, 1), (Names{".", ".."}));
    EXPECT_EQ(listing(dir, 1, 1, 1), (Names{"..", "."}));
    // A leading dot alone does not make a dot entry: ".hidden" and "..x" are listed without the
    // flag. "..x" sorts first because its second byte '.' is lower than 'h'.
    write_file(path(".hidden"), "");
    write_file(path("..x"), "");
    EXPECT_EQ(listing(dir, 1), (Names{"..x", ".hidden"}));
    EXPECT_EQ(listing(dir, 1, 0, 1), (Names{".", "..", "..x", ".hidden"}));
}

TEST_F(ReaddirTest, EachOrderBreaksTiesByName)
{
    // a and B agree in size and time, so only the name can order them. c is 500 nanoseconds later
    // than they are and _x one nanosecond before their second, which makes the date order depend
    // on both parts of the time.
    make("a", 5, 1000, 0);
    make("B", 5, 1000, 0);
    make("c", 1, 1000, 500);
    make("_x", 9, 999, 999999999);
    make("d", 1, 2000, 0);
    make("e", 7, -100, 0); // before 1970: seconds compare signed
    // Order 4 is not order 3 reversed: that would give _x, e, a, B, d, c, with the ties turned
    // round as well.
    struct Case {
        int order;
        Names want;
    } cases[] = {
        {1, {"B", "_x", "a", "c", "d", "e"}},
        {2, {"e", "_x", "B", "a", "c", "d"}},
        {3, {"c", "d", "B", "a", "e", "_x"}},
        {4, {"_x", "e", "B", "a", "c", "d"}}, // the largest first, ties still by name
    };
    for (const Case &c : cases) {
        EXPECT_EQ(listing(dir, c.order), c.want) << c.order;
        // The reverse flag turns the finished list round, ties included, so order 4 reversed
        // begins with d, c, a, B.
        EXPECT_EQ(listing(dir, c.order, 1), reversed(c.want)) << c.order;
    }
    // Directory order: every entry, and reverse changes nothing.
    Names raw = listing(dir, 0);
    EXPECT_EQ(sorted(raw), sorted(cases[0].want));
    EXPECT_EQ(listing(dir, 0, 1), raw);
}

TEST_F(ReaddirTest, ManyEntriesAcrossBlocksAndNodes)
{
    // The fixed seed gives the same names on each run. Only 7 sizes and 13 times are shared among
    // 3000 files, so most comparisons by size or date meet ties.
    std::mt19937 rng(3);
    Names made;
    for (int i = 0; i < 3000; i++) {
        // The counter at the end keeps names unique even when the random number repeats.
        std::string name = "f" + std::to_string(rng() % 1000000) + "_" + std::to_string(i);
        make(name, rng() % 7, 5000 + rng() % 13, 0);
        made.push_back(name);
    }
    EXPECT_EQ(listing(dir, 1), sorted(made));
    EXPECT_EQ(listing(dir, 1, 1), reversed(sorted(made)));
    EXPECT_EQ(sorted(listing(dir, 0)), sorted(made));
    deque *d = qx_readdir(dir.c_str(), 3, 0, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->count, made.size());
    for (size_t i = 1; i < d->count; i++) {
        // The comparison is strict, so each neighbouring pair must differ. With the name as the
        // last criterion this rules out both a wrong order and a record listed twice.
        ASSERT_TRUE(qx_direntsort_size_lt(deque_at(d, i - 1), deque_at(d, i))) << i;
    }
    deque_release(d);
}

TEST_F(ReaddirTest, UnknownOrderOrUnreadableDirectoryFails)
{
    // The accepted orders used in these tests run from 0 to 4; these values lie just outside or
    // far away. Clearing errno first proves that the refused call sets it.
    for (int order : {5, -1, 100}) {
        errno = 0;
        EXPECT_EQ(qx_readdir(dir.c_str(), order, 0, 0), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    write_file(path("file"), "");
    EXPECT_EQ(listing(path("missing"), 1), (Names{"<null>", strerror(ENOENT)}));
    EXPECT_EQ(listing(path("file"), 0), (Names{"<null>", strerror(ENOTDIR)}));
}

TEST_F(ReaddirTest, RecordsDescribeTheEntryItself)
{
    // One entry of each kind, among them a link to nothing, which can be described only if links
    // are not followed.
    write_file(path("file"), "hello", 0640);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("target-of-len-17", path("link").c_str()), 0); // dangling
    ASSERT_EQ(symlink("sub", path("dirlink").c_str()), 0);
    deque *d = qx_readdir(dir.c_str(), 1, 0, 0);
    ASSERT_NE(d, nullptr);
    // The checks after the loop pick records by position, so this order by name is a precondition
    // for them.
    ASSERT_EQ(names_of(d), (Names{"dirlink", "file", "link", "sub"}));
    for (size_t i = 0; i < d->count; i++) {
        const qx_dirent *r = deque_at_as<qx_dirent>(d, i);
        struct stat st;
        // lstat gives the values for the link itself; stat would follow it and fail for the
        // dangling one.
        ASSERT_EQ(lstat(path(r->name).c_str(), &st), 0);
        EXPECT_EQ(r->dev, static_cast<int64_t>(st.st_dev));
        EXPECT_EQ(r->ino, static_cast<int64_t>(st.st_ino));
        EXPECT_EQ(r->mode, st.st_mode);
        EXPECT_EQ(r->nlink, static_cast<int32_t>(st.st_nlink));
        EXPECT_EQ(r->uid, st.st_uid);
        EXPECT_EQ(r->gid, st.st_gid);
        EXPECT_EQ(r->size, st.st_size);
        EXPECT_EQ(r->blksize, st.st_blksize);
        EXPECT_EQ(r->blocks, st.st_blocks);
        EXPECT_EQ(r->mtime.tv_sec, st.st_mtim.tv_sec);
        EXPECT_EQ(r->mtime.tv_nsec, st.st_mtim.tv_nsec);
        EXPECT_EQ(r->ctime.tv_sec, st.st_ctim.tv_sec);
        EXPECT_EQ(r->atime.tv_nsec, st.st_atim.tv_nsec);
    }
    EXPECT_TRUE(S_ISLNK(deque_at_as<qx_dirent>(d, 0)->mode));
    // The size of a symbolic link is the length of its target text: 3 for "sub" and 16 for the
    // target of link.
    EXPECT_EQ(deque_at_as<qx_dirent>(d, 0)->size, 3);
    EXPECT_EQ(deque_at_as<qx_dirent>(d, 1)->mode, S_IFREG | 0640u);
    EXPECT_EQ(deque_at_as<qx_dirent>(d, 1)->size, 5);
    EXPECT_TRUE(S_ISLNK(deque_at_as<qx_dirent>(d, 2)->mode));
    EXPECT_EQ(deque_at_as<qx_dirent>(d, 2)->size, 16);
    EXPECT_EQ(deque_at_as<qx_dirent>(d, 3)->mode, S_IFDIR | 0700u);
    deque_release(d);
}

TEST_F(ReaddirTest, PathsWithATrailingSlashAndTheRoot)
{
    write_file(path("f"), "");
    EXPECT_EQ(listing(dir + "/", 1), (Names{"f"}));
    EXPECT_EQ(listing(dir + "//", 3), (Names{"f"}));
    // The root already ends in a slash, so it is the one directory whose entry paths need no
    // separator added.
    deque *d = qx_readdir("/", 1, 0, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_GT(d->count, 0u);
    for (size_t i = 0; i < d->count; i++) {
        const qx_dirent *r = deque_at_as<qx_dirent>(d, i);
        struct stat st;
        ASSERT_EQ(lstat((std::string("/") + r->name).c_str(), &st), 0) << r->name;
        // On a mount point, the inode number from the directory entry can be that of the covered
        // directory, while lstat reports the mounted one. The record has to agree with lstat.
        EXPECT_EQ(r->ino, static_cast<int64_t>(st.st_ino)) << r->name;
    }
    deque_release(d);
}

// Directories below the temp dir, held open level by level, that also come down level by level:
// the fixture's clean-up walks by path and cannot reach deeper than a path allows.
struct DeepDirs {
    // fds[0] is the temp dir itself, so once the levels are built names is one shorter than fds.
    std::vector<int> fds;
    std::vector<std::string> names; // names[i] lives in fds[i]
    std::vector<std::pair<size_t, std::string>> entries; // (level, name) to remove first
    // Runs also when a failed assertion leaves the test early. The entries go first, since a
    // directory can be removed only when it is empty; each is tried as a file and then as a
    // directory.
    ~DeepDirs()
    {
        for (auto &e : entries)
            if (unlinkat(fds[e.first], e.second.c_str(), 0) != 0)
                unlinkat(fds[e.first], e.second.c_str(), AT_REMOVEDIR);
        // From the deepest level upwards. With three descriptors, i = 2 removes names[1] from
        // fds[1], i = 1 removes names[0] from fds[0], and i = 0 only closes the temp dir. The test
        // i-- > 0 ends the loop without the unsigned index wrapping.
        for (size_t i = fds.size(); i-- > 0;) {
            close(fds[i]);
            if (i > 0)
                unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR);
        }
    }
};

TEST_F(ReaddirTest, DirectoryWhosePathAndEntryNamesExceedAPathAreListedWhole)
{
    // A directory reachable by a path just short of PATH_MAX, holding names that would not fit
    // behind it in one path: they must still be listed and described.
    DeepDirs deep_dirs;
    auto &fds = deep_dirs.fds;
    fds.push_back(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0) << strerror(errno);
    std::string deep = dir;
    // Each round adds a slash and a name of at most 250 bytes, within the usual limit of 255. The
    // loop ends 110 or 109 bytes short of PATH_MAX; with 4096 that is a length of 3986 or 3987.
    while (deep.size() < PATH_MAX - 110) {
        size_t room = PATH_MAX - 110 - deep.size();
        std::string name = room > 250 ? std::string(250, 'd') : std::string(room, 'e');
        ASSERT_EQ(mkdirat(fds.back(), name.c_str(), 0755), 0) << strerror(errno);
        int fd = openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The name and descriptor are recorded before the descriptor is checked, so a directory
        // that was made but could not be opened is still removed.
        deep_dirs.names.push_back(name);
        fds.push_back(fd);
        ASSERT_GE(fd, 0) << strerror(errno);
        deep += "/" + name;
    }
    const size_t leaf = fds.size() - 1;
    const std::string file(200, 'f'), sub(210, 's');
    // The precondition of the whole test: with a path of 3986 bytes, a slash and 200 more come to
    // 4187, beyond a PATH_MAX of 4096.
    ASSERT_GT(deep.size() + 1 + file.size(), size_t(PATH_MAX));
    // Registered before either entry exists, so that a failure in between still cleans up;
    // removing a missing name merely fails.
    deep_dirs.entries = {{leaf, file}, {leaf, sub}};
    int fd = openat(fds[leaf], file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    ASSERT_EQ(fchmodat(fds[leaf], file.c_str(), 0640, 0), 0); // whatever the umask
    ASSERT_EQ(mkdirat(fds[leaf], sub.c_str(), 0700), 0) << strerror(errno);

    EXPECT_EQ(sorted(listing(deep, 0)), sorted(Names{file, sub}));
    deque *d = qx_readdir(deep.c_str(), 1, 0, 0);
    ASSERT_NE(d, nullptr) << strerror(errno);
    ASSERT_EQ(d->count, 2u);
    // The listing is by name, so the file of f's comes before the directory of s's.
    const qx_dirent *f = deque_at_as<qx_dirent>(d, 0);
    const qx_dirent *s = deque_at_as<qx_dirent>(d, 1);
    EXPECT_EQ(std::string(f->name), file);
    EXPECT_EQ(f->mode, unsigned(S_IFREG | 0640));
    EXPECT_EQ(f->size, 3);
    EXPECT_EQ(std::string(s->name), sub);
    EXPECT_EQ(s->mode & S_IFMT, unsigned(S_IFDIR));
    deque_release(d);
}

TEST_F(ReaddirTest, EntriesThatCannotBeExaminedFailTheListing)
{
    // Root is needed to change the user, and a root process would not be stopped by the permission
    // bits under test.
    if (!is_root())
        GTEST_SKIP() << "needs root to drop to another user";
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    write_file(path("d/one"), "");
    write_file(path("d/two"), "");
    // Read permission lets others list the names, but without search permission examining an entry
    // fails with EACCES.
    ASSERT_EQ(chmod(path("d").c_str(), 0744), 0); // readable, not searchable, by others
    // The change of user cannot be undone, so it happens in a child, and the parent keeps the
    // rights to clean up.
    pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // The names can be read but not one entry examined: no short listing comes back.
        for (int order = 0; order <= 3; order++) {
            for (int all = 0; all <= 1; all++) {
                errno = 0;
                deque *d = qx_readdir(path("d").c_str(), order, 0, all);
                // The exit status carries the outcome: 10 plus the count for a listing that came
                // back, 101 for a wrong errno, 100 for a failed change of user and 0 for success.
                if (d)
                    _exit(static_cast<int>(10 + d->count));
                if (errno != EACCES)
                    _exit(101);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent, still root, gets both names, so the failures in the child came from the
    // permissions and not from the directory.
    EXPECT_EQ(listing(path("d"), 1), (Names{"one", "two"}));
}

TEST(ReaddirFlatten, ReleasesTheMapAndFailsCleanly)
{
    CountingAlloc a;
    // Builds a map whose memory all comes from a. As 17 and 40 have no common factor, (i * 17) %
    // 40 gives each number from 0 to 39 once, in the mixed order 0, 17, 34, 11 and so on.
    auto fill = [&a]() {
        btree *m = btree_new_ex(sizeof(qx_dirent), 0, qx_direntsort_name_lt, qx_direntsort_name_eq, &a,
                                CountingAlloc::alloc, CountingAlloc::release);
        for (int i = 0; i < 40; i++) {
            qx_dirent r{};
            snprintf(r.name, sizeof r.name, "n%02d", (i * 17) % 40);
            btree_insert(m, &r, nullptr, 0);
        }
        return m;
    };
    for (int reverse : {0, 1}) {
        // The map is handed over: qx_readdir_flatten releases it on success and on failure, so it
        // must not be used or released afterwards.
        deque *d = qx_readdir_flatten(fill(), reverse);
        ASSERT_NE(d, nullptr);
        Names got = names_of(d);
        ASSERT_EQ(got.size(), 40u);
        EXPECT_EQ(got, reverse ? reversed(sorted(got)) : sorted(got));
        EXPECT_EQ(got.front(), reverse ? "n39" : "n00");
        deque_release(d);
        // Once the deque is gone too, anything still live would belong to the map.
        EXPECT_TRUE(a.live.empty()) << "the map was not released";
    }
    // The deque and then each of its blocks fail in turn (40 records make 8 blocks).
    for (long granted = 0; granted < 8; granted++) {
        btree *m = fill();
        // The limit is set only after fill has built the map, so the failure falls into the
        // flattening. The parity of granted varies the direction.
        a.fail_after = granted;
        errno = 0;
        EXPECT_EQ(qx_readdir_flatten(m, granted % 2), nullptr) << granted;
        EXPECT_EQ(errno, ENOMEM);
        // Failures are switched off again, or the next fill could not build its map.
        a.fail_after = -1;
        EXPECT_TRUE(a.live.empty()) << granted;
        EXPECT_EQ(a.bad_frees, 0u);
    }
}

// Each allocation of a directory read fails in turn, in every order: the read gives ENOMEM
// and leaves nothing allocated; the first run without a failure lists every entry.
TEST_F(TempDirTest, ReaddirFailedAllocationsLeaveNothing)
{
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    Names all;
    // 37 and 300 have no common factor, so every number below 300 occurs once, out of order. The
    // sizes run from 0 to 6 and therefore tie often.
    for (int i = 0; i < 300; i++) {
        char name[32];
        snprintf(name, sizeof name, "entry-%03d", (i * 37) % 300);
        write_file(path("d/") + name, std::string(size_t(i % 7), 'x'));
        all.push_back(name);
    }
    int dfd = open(path("d").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    for (int order : {QX_SORT_NONE, QX_SORT_NAME, QX_SORT_SIZE}) {
        long failures = 0;
        // The number of allocations need not be known: one more is granted each time until a read
        // succeeds, and that round ends the loop.
        for (long granted = 0;; ++granted) {
            // A new counter for each attempt, so live blocks and failures of an earlier one cannot
            // influence the checks.
            CountingAlloc a;
            a.fail_after = granted;
            errno = 0;
            qx_readdir_opts opts{};
            opts.order = order;
            opts.reverse = order == QX_SORT_SIZE;
            opts.alloc_ctx = &a;
            opts.alloc_fn = CountingAlloc::alloc;
            opts.free_fn = CountingAlloc::release;
            // The same descriptor is read many times over, so each read has to start at the first
            // entry, wherever the one before stopped.
            deque *d = qx_readdirat(dfd, opts);
            if (!d) {
                EXPECT_EQ(errno, ENOMEM) << order << " " << granted;
                EXPECT_TRUE(a.live.empty()) << order << " " << granted;
                EXPECT_EQ(a.bad_frees, 0u);
                ++failures;
                continue;
            }
            // A listing that succeeds must not have met a failed allocation on the way; otherwise
            // a failure would have gone unreported.
            EXPECT_EQ(a.failures, 0u);
            Names got = names_of(d);
            EXPECT_EQ(sorted(got), sorted(all)) << order;
            if (order == QX_SORT_NAME) {
                EXPECT_EQ(got, sorted(all));
            }
            deque_release(d);
            EXPECT_TRUE(a.live.empty());
            EXPECT_EQ(a.bad_frees, 0u);
            break;
        }
        EXPECT_GE(failures, 3) << order; // the list or map, and several of its blocks
    }
    close(dfd);
}

TEST(DirentOrder, ComparisonsEndInTheName)
{
    // The record starts zeroed and only the fields that the comparisons look at are filled in.
    auto r = [](const char *name, int64_t size, time_t sec, long nsec) {
        qx_dirent d{};
        strcpy(d.name, name);
        d.size = size;
        d.mtime = {sec, nsec};
        return d;
    };
    // In the second row the times are equal, so the name makes a smaller than b by date, but by
    // size 2 against 1 decides and the name is not reached. In the last row 6.0 is later than
    // 5.999999999, as seconds outweigh nanoseconds. Two records are equal by date or size only if
    // their names match as well.
    struct Case {
        qx_dirent a, b;
        int name_lt, date_lt, size_lt, name_eq, date_eq, size_eq;
    } cases[] = {
        {r("a", 1, 5, 0), r("a", 1, 5, 0), 0, 0, 0, 1, 1, 1},
        {r("a", 2, 5, 0), r("b", 1, 5, 0), 1, 1, 0, 0, 0, 0},
        {r("b", 1, 5, 1), r("a", 1, 5, 0), 0, 0, 0, 0, 0, 0},
        {r("a", 1, 5, 1), r("a", 1, 5, 0), 0, 0, 0, 1, 0, 1},
        {r("Z", -1, -5, 0), r("a", 0, 4, 999), 1, 1, 1, 0, 0, 0},
        {r("a", 7, 6, 0), r("a", 7, 5, 999999999), 0, 0, 0, 1, 0, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        EXPECT_EQ(qx_direntsort_name_lt(&c.a, &c.b), c.name_lt) << i;
        EXPECT_EQ(qx_direntsort_date_lt(&c.a, &c.b), c.date_lt) << i;
        EXPECT_EQ(qx_direntsort_size_lt(&c.a, &c.b), c.size_lt) << i;
        EXPECT_EQ(qx_direntsort_name_eq(&c.a, &c.b), c.name_eq) << i;
        EXPECT_EQ(qx_direntsort_date_eq(&c.a, &c.b), c.date_eq) << i;
        EXPECT_EQ(qx_direntsort_size_eq(&c.a, &c.b), c.size_eq) << i;
    }
}

TEST(DirentOrder, StatToRecordCopiesTheFields)
{
    struct stat st {};
    st.st_dev = 7;
    st.st_ino = 1234567890123LL;
    st.st_mode = S_IFCHR | 0620;
    st.st_nlink = 3;
    st.st_uid = 65534;
    st.st_gid = 5;
    st.st_rdev = 0x1234;
    st.st_size = 1LL << 40;
    st.st_blksize = 4096;
    st.st_blocks = 99;
    st.st_atim = {1, 2};
    st.st_ctim = {3, 4};
    st.st_mtim = {-5, 6};
    qx_dirent r;
    // Filling the record with 0xff makes a field that is not written stand out. The birth time,
    // which has no source in st, must therefore be set to 0 by the function.
    memset(&r, 0xff, sizeof r);
    std::string long_name(300, 'n');
    qx_stat_to_qx_dirent(&st, long_name.c_str(), &r);
    EXPECT_EQ(r.dev, 7);
    EXPECT_EQ(r.ino, 1234567890123LL);
    EXPECT_EQ(r.mode, S_IFCHR | 0620u);
    EXPECT_EQ(r.nlink, 3);
    EXPECT_EQ(r.uid, 65534);
    EXPECT_EQ(r.gid, 5);
    EXPECT_EQ(r.rdev, 0x1234);
    EXPECT_EQ(r.size, 1LL << 40);
    EXPECT_EQ(r.blksize, 4096);
    EXPECT_EQ(r.blocks, 99);
    EXPECT_EQ(r.atime.tv_nsec, 2);
    EXPECT_EQ(r.ctime.tv_sec, 3);
    EXPECT_EQ(r.mtime.tv_sec, -5);
    EXPECT_EQ(r.btime.tv_sec, 0);
    EXPECT_EQ(std::string(r.name), std::string(255, 'n')); // at most 255 bytes and the NUL
    // The record is used again with a shorter name, which must be terminated or the rest of the
    // 255 bytes would show behind it.
    qx_stat_to_qx_dirent(&st, "x", &r);
    EXPECT_STREQ(r.name, "x");
}

// A walk enters only the directory its listing saw: a link or another directory put in its
// place is refused, and the listing of an open descriptor leaves that descriptor usable.
TEST_F(ReaddirTest, WalkOpensOnlyTheDirectoryTheListingSaw)
{
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/other").c_str(), 0755);
    write_file(dir + "/sub/f", "x");
    int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    deque *d = qx_readdirat(top, {QX_SORT_NAME, false, false, QX_DETAILS_ALL, false, nullptr, nullptr, nullptr});
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(names_of(d), (Names{"other", "sub"}));
    // The record is copied because releasing the deque frees the memory it lies in. It stands for
    // the directory as the listing saw it.
    qx_dirent seen = *deque_at_as<qx_dirent>(d, 1);
    deque_release(d);

    int fd = qx_walk_open(top, "sub", &seen);
    ASSERT_GE(fd, 0);
    deque *inner = qx_readdirat(fd, qx_readdir_opts{});
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(names_of(inner), (Names{"f"}));
    deque_release(inner);
    // The listing has not closed fd, so closing it remains the caller's task.
    close(fd);

    // The link leads to the very directory that was listed, but it is refused all the same, since
    // the name itself no longer is a directory. Systems differ in the error for this, hence the
    // two values.
    ASSERT_EQ(rename((dir + "/sub").c_str(), (dir + "/moved").c_str()), 0);
    ASSERT_EQ(symlink("moved", (dir + "/sub").c_str()), 0);
    errno = 0;
    EXPECT_EQ(qx_walk_open(top, "sub", &seen), -1);
    EXPECT_TRUE(errno == ENOTDIR || errno == ELOOP) << strerror(errno);

    // Now the name is a real directory again, but another one. Opening it would work, so only the
    // comparison with the record can refuse it, and that gives ESTALE.
    ASSERT_EQ(unlink((dir + "/sub").c_str()), 0);
    ASSERT_EQ(rename((dir + "/other").c_str(), (dir + "/sub").c_str()), 0);
    errno = 0;
    EXPECT_EQ(qx_walk_open(top, "sub", &seen), -1);
    EXPECT_EQ(errno, ESTALE);
    write_file(dir + "/sub/g", "y");
    // Without a record there is nothing to compare, but a regular file is still refused.
    EXPECT_EQ(qx_walk_open(top, "sub/g", nullptr), -1);
    close(top);
}

// A listing of names and types gives the same names and types as a full one, without the
// details (directories in full where asked); sorting by size still examines every entry.
TEST_F(ReaddirTest, NamesAndTypesOnlyWhenThatIsAllThatIsNeeded)
{
    make("small", 1, 100, 0);
    // With 50000 bytes this file is larger than what a nearly empty directory usually reports for
    // itself, so it comes first when sorted by size.
    make("big", 50000, 200, 0);
    mkdir(path("sub").c_str(), 0755);
    ASSERT_EQ(symlink("small", path("lnk").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    deque *full = qx_readdirat(fd, {QX_SORT_NAME, false, false, QX_DETAILS_ALL, false, nullptr, nullptr, nullptr});
    deque *brief = qx_readdirat(fd, {QX_SORT_NAME, false, false, QX_DETAILS_TYPE, false, nullptr, nullptr, nullptr});
    ASSERT_NE(full, nullptr);
    ASSERT_NE(brief, nullptr);
    ASSERT_EQ(names_of(brief), (Names{"big", "fifo", "lnk", "small", "sub"}));
    ASSERT_EQ(names_of(full), names_of(brief));
    // Type bits and inode number have to agree even in the brief listing; permissions are not
    // compared, because they belong to the details.
    for (size_t i = 0; i < brief->count; i++) {
        const qx_dirent *b = deque_at_as<qx_dirent>(brief, i), *f = deque_at_as<qx_dirent>(full, i);
        EXPECT_EQ(b->mode & S_IFMT, f->mode & S_IFMT) << b->name;
        EXPECT_EQ(b->ino, f->ino) << b->name;
    }
    // Position 0 is the file big and position 4 the directory sub, in name order; the same
    // positions are used for dirs below.
    EXPECT_EQ(deque_at_as<qx_dirent>(brief, 0)->size, 0); // no details were read
    EXPECT_EQ(deque_at_as<qx_dirent>(brief, 4)->nlink, 0);
    deque_release(brief);
    // Directories in full, the rest by name and type.
    deque *dirs = qx_readdirat(fd, {QX_SORT_NAME, false, false, QX_DETAILS_DIRS, false, nullptr, nullptr, nullptr});
    ASSERT_NE(dirs, nullptr);
    ASSERT_EQ(names_of(dirs), names_of(full));
    EXPECT_EQ(deque_at_as<qx_dirent>(dirs, 0)->size, 0);
    // For the directory the details match the full listing, while the file before it still shows
    // size 0.
    EXPECT_EQ(deque_at_as<qx_dirent>(dirs, 4)->nlink, deque_at_as<qx_dirent>(full, 4)->nlink);
    EXPECT_EQ(deque_at_as<qx_dirent>(dirs, 4)->mode, deque_at_as<qx_dirent>(full, 4)->mode);
    EXPECT_NE(deque_at_as<qx_dirent>(dirs, 4)->dev, 0);
    deque_release(dirs);
    deque_release(full);

    // Only types are requested, but the order needs the sizes, so the record of big carries its
    // real size.
    deque *by_size = qx_readdirat(fd, {QX_SORT_SIZE, true, false, QX_DETAILS_TYPE, false, nullptr, nullptr, nullptr});
    ASSERT_NE(by_size, nullptr);
    EXPECT_EQ(deque_at_as<qx_dirent>(by_size, 0)->name, std::string("big"));
    EXPECT_EQ(deque_at_as<qx_dirent>(by_size, 0)->size, 50000);
    deque_release(by_size);
    close(fd);
}
