// Byte scans, text counts, the whole-line reader and the head/tail byte cut.
#include "commands/headtail/headtail.hpp"
#include "lib/bytescan.hpp"
#include "lib/linereader.hpp"
#include "lib/textcount.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cwchar>
#include <cstring>
#include <random>
#include <string>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Text with runs of newlines, blanks and other white space, so every 64-byte block boundary
// case turns up.
std::string random_text(std::mt19937 &rng, size_t len)
{
    // Newline appears twice, so it is drawn twice as often as any other byte. The bytes 0xff and
    // 0x80 are negative where char is signed, which exposes scans that forget to treat bytes as
    // unsigned.
    static const char alphabet[] = "ab\n\n \t\v\f\r\xff\x80z";
    std::string s;
    for (size_t i = 0; i < len; ++i)
        s += alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

struct Counts {
    uint64_t bytes = 0, words = 0, lines = 0, longest = 0;
};

// The slow reference for the block-wise counters. A word is counted at its first byte, and a
// line's length leaves out its newline.
Counts naive_counts(const std::string &s)
{
    Counts c;
    uint64_t cur = 0;
    bool in = false;
    // The unsigned type is required: isspace is undefined for negative values other than EOF.
    for (unsigned char ch : s) {
        ++c.bytes;
        if (ch == '\n') {
            ++c.lines;
            c.longest = std::max(c.longest, cur);
            cur = 0;
        } else {
            ++cur;
        }
        if (isspace(ch)) {
            in = false;
        } else if (!in) {
            in = true;
            ++c.words;
        }
    }
    // A last line without a newline is measured only here: for "a\nbcd" the loop leaves longest at
    // 1 and cur at 3.
    c.longest = std::max(c.longest, cur);
    return c;
}

} // namespace

TEST(ByteScanTest, CountAndFindAgreeWithAPlainLoop)
{
    std::mt19937 rng(7);
    // The lengths sit on and beside 64 and 1024, where a block scan hands over to its handling of
    // the remainder.
    for (size_t len : {0u, 1u, 63u, 64u, 65u, 127u, 1023u, 1024u, 5000u, 70000u}) {
        std::string s = random_text(rng, len);
        std::vector<size_t> at;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == '\n')
                at.push_back(i);
        EXPECT_EQ(qx_count_byte(s.data(), s.size(), '\n'), at.size()) << len;
        // Asks for the first, second, middle and last newline and for one too many. In a text
        // without newlines the list also yields 0, which must return null with a count of 0.
        for (uint64_t n : {uint64_t(1), uint64_t(2), uint64_t(at.size() / 2 + 1), uint64_t(at.size()),
                           uint64_t(at.size() + 1)}) {
            // The preset 99 shows up if a failed search does not write back how many matches it
            // saw.
            uint64_t seen = 99;
            const char *p = qx_find_nth_byte(s.data(), s.size(), '\n', n, &seen);
            if (n >= 1 && n <= at.size()) {
                // The forward search returns the position just past the match, the backward search
                // below the match itself. In "a\nb\n" the first from the front gives offset 2, the
                // first from the back offset 3.
                EXPECT_EQ(p, s.data() + at[n - 1] + 1) << len << " " << n;
            } else {
                EXPECT_EQ(p, nullptr);
                EXPECT_EQ(seen, at.size());
            }
            seen = 99;
            const char *q = qx_rfind_nth_byte(s.data(), s.size(), '\n', n, &seen);
            if (n >= 1 && n <= at.size()) {
                EXPECT_EQ(q, s.data() + at[at.size() - n]) << len << " " << n;
            } else {
                EXPECT_EQ(q, nullptr);
                EXPECT_EQ(seen, at.size());
            }
        }
    }
}

TEST(TextCountTest, PiecesGiveTheCountsOfTheWhole)
{
    std::mt19937 rng(11);
    for (size_t len : {0u, 1u, 64u, 200u, 4096u, 100000u}) {
        std::string s = random_text(rng, len);
        Counts want = naive_counts(s);
        // Pieces of one byte put a boundary inside each word and line, while the largest size
        // passes the whole text in one call.
        for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(100), size_t(1) << 20}) {
            qx_textcount tc{};
            for (size_t off = 0; off < s.size(); off += piece)
                qx_textcount_feed(&tc, s.data() + off, std::min(piece, s.size() - off), true);
            // Must follow the last piece and come before the totals are read, since only then is
            // it known that no newline will close the last line.
            qx_textcount_end(&tc);
            EXPECT_EQ(tc.bytes, want.bytes) << len << "/" << piece;
            EXPECT_EQ(tc.words, want.words) << len << "/" << piece;
            EXPECT_EQ(tc.lines, want.lines) << len << "/" << piece;
            EXPECT_EQ(tc.longest, want.longest) << len << "/" << piece;
        }
    }
}

TEST(TextCountTest, WordsAcrossPieceBoundaries)
{
    // "tw" and "o" are one word split between calls, so the state kept in tc has to carry over.
    // The longest line is "one two" with 7 bytes, also joined from both pieces.
    qx_textcount tc{};
    qx_textcount_feed(&tc, "one tw", 6, true);
    qx_textcount_feed(&tc, "o\nthree", 7, true);
    qx_textcount_end(&tc);
    EXPECT_EQ(tc.words, 3u);
    EXPECT_EQ(tc.lines, 1u);
    EXPECT_EQ(tc.bytes, 13u);
    EXPECT_EQ(tc.longest, 7u);
}

// Characters as the C library's own decoder counts them, the way GNU wc -m walks a text.
uint64_t libc_chars(const std::string &s)
{
    mbstate_t st{};
    uint64_t chars = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n = mbrtowc(nullptr, s.data() + i, s.size() - i, &st);
        // The remaining bytes begin a character but do not finish it, so they count as nothing and
        // the walk ends.
        if (n == static_cast<size_t>(-2))
            break;
        // After an error the conversion state is unspecified, so it is reset. One byte is skipped
        // uncounted and decoding resumes at the next: 'a', 0xff, 'b' gives 2.
        if (n == static_cast<size_t>(-1)) {
            st = mbstate_t{};
            ++i;
            continue;
        }
        ++chars;
        // mbrtowc returns 0 for a NUL byte, which is still one character of one byte; without the
        // 1 the loop would never move on.
        i += n ? n : 1;
    }
    return chars;
}

TEST(Utf8CountTest, AgreesWithTheCLibraryInAnyPieces)
{
    // mbrtowc decodes by the current LC_CTYPE, so the reference is only valid once a UTF-8 locale
    // is set.
    if (!setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    std::mt19937 rng(5);
    // Bytes around the edges of the sequence ranges, so that broken and overlong forms abound.
    const unsigned char pool[] = {'a', 0, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0,
                                  0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf3, 0xf4, 0xf5, 0xf7, 0xf8, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
    for (int round = 0; round < 300; ++round) {
        std::string s(rng() % 200, '\0');
        // Two thirds of the bytes come from the pool and the rest are continuation bytes 0x80 to
        // 0xbf, so that longer sequences are completed often enough.
        for (char &c : s)
            c = static_cast<char>(rng() % 3 ? pool[rng() % sizeof pool] : 0x80 + rng() % 64);
        uint64_t want = libc_chars(s);
        for (size_t piece : {size_t(1), size_t(3), size_t(9), size_t(1000)}) {
            qx_utf8count uc{};
            for (size_t off = 0; off < s.size(); off += piece)
                qx_utf8count_feed(&uc, s.data() + off, std::min(piece, s.size() - off));
            // The count is read with no closing call, so an unfinished sequence at the end must
            // not have been counted yet, matching the break in libc_chars.
            ASSERT_EQ(uc.chars, want) << testing::PrintToString(s) << " in pieces of " << piece;
        }
    }
    // The locale belongs to the whole process, and isspace in naive_counts depends on it, so it is
    // put back for later tests.
    setlocale(LC_CTYPE, "C");
}

TEST(LineReaderTest, WholeLinesOfAnyLengthThroughATinyBuffer)
{
    std::string text = std::string(10000, 'x') + "\n" + std::string("a\0b\n", 4) + "\n" + "end";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The 10009 bytes fit into a default Linux pipe, so this write finishes although nobody is
    // reading yet.
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The reader sees the end of input only once the write end is closed; left open, the last read
    // would block.
    close(fds[1]);
    qx_linereader r;
    ASSERT_EQ(qx_lr_open(&r, fds[0], 16), 0);
    std::vector<std::string> lines;
    const char *line;
    size_t len;
    int rc;
    // 1 means a line, 0 the end of input and -1 a read error. Each line is copied before the next
    // call, so the test does not rely on the pointer staying valid.
    while ((rc = qx_lr_line(&r, &line, &len)) == 1)
        lines.emplace_back(line, len);
    EXPECT_EQ(rc, 0);
    std::vector<std::string> want = {std::string(10000, 'x') + "\n", std::string("a\0b\n", 4), "\n", "end"};
    EXPECT_EQ(lines, want);
    qx_lr_close(&r);
    close(fds[0]);
}

TEST(LineReaderTest, ReadErrorAfterTheLinesBeforeIt)
{
    qx_linereader r;
    // Opening does not look at the descriptor, so it succeeds even with -1; the first read then
    // fails with EBADF, which the reader keeps in err.
    ASSERT_EQ(qx_lr_open(&r, -1, 64), 0);
    const char *line;
    size_t len;
    EXPECT_EQ(qx_lr_line(&r, &line, &len), -1);
    EXPECT_EQ(r.err, EBADF);
    qx_lr_close(&r);
}

TEST(HeadTailCutTest, KeepsExactlyTheAskedBytes)
{
    // Positive k keeps k bytes, and negative k drops that many from the other end. With length 6
    // and k = -2, head keeps 4 bytes from 0 and tail 4 from 2. Zero, or a magnitude not below the
    // length, keeps everything. INT64_MIN is included because its magnitude does not fit in
    // int64_t.
    struct {
        size_t len;
        int64_t k;
        size_t head_from, head_count, tail_from, tail_count;
    } cases[] = {
        {6, 0, 0, 6, 0, 6},
        {6, 3, 0, 3, 3, 3},   // abcdef: head abc, tail def
        {6, -2, 0, 4, 2, 4},  // head abcd, tail cdef
        {6, 5, 0, 5, 1, 5},
        {6, 6, 0, 6, 0, 6},   // |K| not below the length: whole
        {6, -6, 0, 6, 0, 6},
        {6, 100, 0, 6, 0, 6},
        {6, -5, 0, 1, 5, 1},
        {0, 3, 0, 0, 0, 0},
        {1, -1, 0, 1, 0, 1},
        {6, INT64_MIN, 0, 6, 0, 6},
        {6, INT64_MAX, 0, 6, 0, 6},
    };
    for (const auto &c : cases) {
        size_t from = 99, count = 99;
        qx_head_cut(c.len, c.k, &from, &count);
        EXPECT_EQ(from, c.head_from) << c.len << " " << c.k;
        EXPECT_EQ(count, c.head_count) << c.len << " " << c.k;
        qx_tail_cut(c.len, c.k, &from, &count);
        EXPECT_EQ(from, c.tail_from) << c.len << " " << c.k;
        EXPECT_EQ(count, c.tail_count) << c.len << " " << c.k;
    }
}

// The streamed cut gives what cutting each whole line gives, wherever reads split the lines.
TEST(HeadTailCutTest, StreamedCutMatchesTheWholeLineCut)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 300; ++round) {
        std::string in, want_head, want_tail;
        // The cast comes before the subtraction because rng() is unsigned and would wrap instead
        // of going below zero. This gives -7 to 7, and zero is then replaced by 9 or -9.
        int64_t k = static_cast<int64_t>(rng() % 15) - 7;
        if (k == 0)
            k = round % 2 ? 9 : -9;
        int lines = static_cast<int>(rng() % 8);
        for (int i = 0; i < lines; ++i) {
            std::string text(rng() % 30, 'a');
            for (char &ch : text)
                ch = static_cast<char>('a' + rng() % 26);
            // Only the last line may lack its newline, and it does so half the time.
            bool newline = i + 1 < lines || rng() % 2;
            in += text + (newline ? "\n" : "");
            // The cut is made on the text alone and the newline put back afterwards: "abcdef\n"
            // with k = 3 gives "abc\n" for head and "def\n" for tail.
            size_t from, count;
            qx_head_cut(text.size(), k, &from, &count);
            want_head += text.substr(from, count) + (newline ? "\n" : "");
            qx_tail_cut(text.size(), k, &from, &count);
            want_tail += text.substr(from, count) + (newline ? "\n" : "");
        }
        for (bool tail : {false, true}) {
            // One packet per read: the reads split the input where the packets do.
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
            for (size_t at = 0; at < in.size();) {
                // A packet holds 1 to 9 bytes and never none, since reading an empty one would
                // look like the end of input. The input is at most 7 * 30 = 210 bytes, little
                // enough to queue before anyone reads.
                size_t n = std::min<size_t>(1 + rng() % 9, in.size() - at);
                ASSERT_EQ(write(sv[1], in.data() + at, n), static_cast<ssize_t>(n));
                at += n;
            }
            close(sv[1]);
            qx_linecut cut{};
            ASSERT_EQ(qx_linecut_start(&cut, sv[0], k, tail, '\n'), 0);
            std::string got;
            char buf[8];
            long n;
            // The room offered varies from 1 to 8 bytes, so output is split at arbitrary places
            // too. The loop also stops on a negative result, which the check for 0 then reports.
            while ((n = qx_linecut_read(&cut, buf, 1 + rng() % sizeof buf)) > 0)
                got.append(buf, static_cast<size_t>(n));
            EXPECT_EQ(n, 0);
            EXPECT_EQ(got, tail ? want_tail : want_head) << "k " << k << " tail " << tail << " in " << in;
            qx_linecut_free(&cut);
            close(sv[0]);
        }
    }
}
