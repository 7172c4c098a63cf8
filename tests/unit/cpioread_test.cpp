// The cpio reader: each format's operations on handcrafted headers, the walk, find and
// counts, and reading damaged or truncated archives without leaving the image.
#include "cpio_builder.hpp"
#include "cpioread/cpioread.hpp"
#include "qx_test.hpp"

#include <cstring>
#include <memory>
#include <sys/sysmacros.h>

using cpiob::Entry;
using cpiob::Format;

namespace {

// The pointer is good only while the string lives and is not resized.
const uint8_t *bytes(const std::string &s)
{
    return reinterpret_cast<const uint8_t *>(s.data());
}

// A heap copy of exactly the image's bytes, so a sanitizer build catches any read past it.
struct Image {
    // An empty image still gets one allocated byte, so data() is never null, while size stays 0
    // and tells the reader that nothing may be read.
    explicit Image(const std::string &s) : size(s.size()), buf(new uint8_t[s.size() ? s.size() : 1])
    {
        memcpy(buf.get(), s.data(), s.size());
    }
    const uint8_t *data() const { return buf.get(); }
    size_t size;
    std::unique_ptr<uint8_t[]> buf;
};

// Both binary byte orders share one operations table, so the order has to be worked out from the
// header itself.
const cpio_ops *ops_of(Format f)
{
    return f == Format::newc ? &cpio_ops__newc : f == Format::odc ? &cpio_ops__odc : &cpio_ops__bin;
}

// Holds copies rather than pointers, because the walk reuses a single entity for every step.
struct Walked {
    std::string name;
    uint32_t namesize, mode, mtime, filesize;
    std::string data;
};

// Restarts the walk and runs it to its end, so the handle's previous position is lost. The name is
// cut at its first zero or at namesize, whichever comes first, so a stored name without a zero is
// not overrun.
std::vector<Walked> walk(cpioread *h)
{
    std::vector<Walked> out;
    cpio_entity e;
    for (cpio_entity *p = cpioread_first(h, &e); p; p = cpioread_next(h, &e))
        out.push_back({std::string(p->name, strnlen(p->name, p->namesize)), p->namesize, p->mode, p->mtime,
                       p->filesize, std::string(reinterpret_cast<const char *>(p->data), p->filesize)});
    return out;
}

// One header with the given number fields, for checking the offsets each format computes.
std::string one(Format f, const std::string &name, const std::string &data)
{
    Entry e;
    e.name = name;
    e.data = data;
    // The last argument leaves out the trailer, so the string's length is exactly the size of this
    // one entry.
    return cpiob::archive(f, {e}, false);
}

// Replaces as many bytes as the text has, so the archive keeps its length and every later offset
// stays valid. The text must therefore be as wide as the field.
void set_field(std::string &s, size_t offset, const std::string &text)
{
    s.replace(offset, text.size(), text);
}

} // namespace

TEST(CpioNewc, OffsetsFollowFourByteAlignment)
{
    // Both the name and the data are padded to a multiple of four, counted from the start of the
    // header of 110 bytes. For "abcdef", namesize is 7: 110 + 7 = 117 pads to 120, and 4 bytes of
    // data end at 124, which needs no padding.
    struct Case {
        std::string name, data;
        uint64_t data_offs, entry_size;
    } cases[] = {
        {"a", "hello", 112, 120}, // namesize 2: data at 112; 5 bytes of data pad to 8
        {"ab", "", 116, 116},     // namesize 3
        {"abcdef", "1234", 120, 124},
    };
    for (const Case &c : cases) {
        std::string s = one(Format::newc, c.name, c.data);
        EXPECT_EQ(newc_get_data_offs(bytes(s)), c.data_offs) << c.name;
        EXPECT_EQ(newc_get_entry_size(bytes(s)), c.entry_size) << c.name;
        EXPECT_EQ(s.size(), c.entry_size) << c.name;
        EXPECT_EQ(newc_get_name(bytes(s)), reinterpret_cast<const char *>(bytes(s) + 110));
    }
}

TEST(CpioNewc, NumberFieldsAreReadWithoutValidation)
{
    // Each character adds its digit to the value times 16, modulo 2^32. For "0000000g" that is 103
    // - 48 = 55, and for a space 32 - 48 = -16, which becomes 0xfffffff0.
    struct Case {
        const char *field;
        uint32_t value;
    } cases[] = {
        {"0000001f", 31},
        {"0000001F", 31},
        {"ffffffff", 0xffffffff},
        {"0000000g", 'g' - 48}, // not a hex digit: taken as c - 48
        {"0000000 ", 0xfffffff0}, // ' ' - 48 wraps
        {"10000000", 0x10000000},
    };
    for (const Case &c : cases) {
        std::string s = one(Format::newc, "x", "");
        // Six bytes of magic and five fields of eight digits come before this one: 6 + 5 * 8 = 46.
        set_field(s, 46, c.field); // c_mtime
        cpio_entity e;
        ASSERT_EQ(newc_fill_simple_entity(bytes(s), &e), &e);
        EXPECT_EQ(e.mtime, c.value) << c.field;
    }
}

TEST(CpioNewc, MagicTrailerAndChecksum)
{
    std::string s = one(Format::newc, "TRAILER!!!X", "");
    EXPECT_TRUE(newc_probe(bytes(s)));
    EXPECT_TRUE(newc_is_valid_hdr(bytes(s)));
    EXPECT_TRUE(newc_is_trailer(bytes(s))); // only ten bytes are compared
    // Nine characters are stored here, so the tenth byte compared is the terminating zero and not
    // the last exclamation mark.
    std::string shorter = one(Format::newc, "TRAILER!!", "");
    EXPECT_FALSE(newc_is_trailer(bytes(shorter)));

    std::string with_check = one(Format::newc, "f", "abc");
    // Overwrites the last header field, at 6 + 12 * 8 = 102. The reader does not verify it: the
    // file size stays 3, and the entry still ends at 112 + 3 = 115, padded to 116.
    set_field(with_check, 102, "deadbeef");
    cpio_entity e;
    newc_fill_simple_entity(bytes(with_check), &e);
    EXPECT_EQ(e.filesize, 3u);
    EXPECT_EQ(newc_get_entry_size(bytes(with_check)), 116u);

    // Changes only the last digit of the magic, giving the checksum variant of the format. It is
    // refused outright rather than read with its checksum ignored.
    std::string crc = s;
    crc[5] = '2';
    EXPECT_FALSE(newc_probe(bytes(crc)));
    EXPECT_FALSE(newc_is_valid_hdr(bytes(crc)));
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(crc), crc.size()), nullptr);
}

TEST(CpioOdc, OffsetsHaveNoPadding)
{
    // The header takes 76 bytes, so the data start at 76 + 6 = 82 and the entry ends at 82 + 10 =
    // 92, with nothing rounded.
    std::string s = one(Format::odc, "abcde", "0123456789"); // N = 6, F = 10
    EXPECT_EQ(odc_get_data_offs(bytes(s)), 82u);
    EXPECT_EQ(odc_get_entry_size(bytes(s)), 92u);
    EXPECT_EQ(s.size(), 92u);
    EXPECT_EQ(odc_get_name(bytes(s)), reinterpret_cast<const char *>(bytes(s) + 76));
    cpio_entity e;
    odc_fill_simple_entity(bytes(s), &e);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e.data), e.filesize), "0123456789");
}

TEST(CpioOdc, OctalFieldsWrapAndTakeAnyByte)
{
    // The field has eleven octal digits, up to 33 bits, but the result has 32. The top bits are
    // lost: 4 * 8^10 is exactly 2^32 and reads as 0.
    struct Case {
        const char *mtime;
        uint32_t value;
    } cases[] = {
        {"00000000001", 1},
        {"77777777777", 4294967295u}, // 8^11 - 1 taken modulo 2^32
        {"00000000010", 8},
        {"00000000009", 9}, // '9' is not octal: its digit 9 is added all the same
        {"40000000000", 0}, // 2^32 wraps to 0
    };
    for (const Case &c : cases) {
        std::string s = one(Format::odc, "x", "");
        // The magic and seven fields, six characters each, come first: 8 * 6 = 48.
        set_field(s, 48, c.mtime);
        cpio_entity e;
        odc_fill_simple_entity(bytes(s), &e);
        EXPECT_EQ(e.mtime, c.value) << c.mtime;
    }
}

TEST(CpioBin, OffsetsPadToEven)
{
    for (Format f : {Format::bin_le, Format::bin_be}) {
        // The header takes 26 bytes. 26 + 5 = 31 pads to 32 for the data, and 32 + 3 = 35 pads to
        // 36 for the end of the entry.
        std::string s = one(f, "abcd", "xyz"); // N = 5, F = 3
        EXPECT_EQ(bin_get_data_offs(bytes(s)), 32u);
        EXPECT_EQ(bin_get_entry_size(bytes(s)), 36u);
        EXPECT_EQ(s.size(), 36u);
        EXPECT_EQ(bin_get_name(bytes(s)), reinterpret_cast<const char *>(bytes(s) + 26));
    }
}

TEST(CpioBin, WordReadersAndByteOrder)
{
    // The second argument is the number of 16-bit words. With two, the first word is the high half
    // whatever the byte order inside a word. On a little endian host the native read gives
    // 0x34127856 and the swapped one 0x12345678. The expected values are built with memcpy so that
    // they hold on either kind of host.
    const uint8_t words[] = {0x12, 0x34, 0x56, 0x78};
    uint16_t w0, w1;
    memcpy(&w0, words, 2);
    memcpy(&w1, words + 2, 2);
    EXPECT_EQ(read_field_native(words, 1), w0);
    EXPECT_EQ(read_field_native(words, 2), uint32_t(w0) << 16 | w1);
    EXPECT_EQ(read_field_swap(words, 1), __builtin_bswap16(w0));
    EXPECT_EQ(read_field_swap(words, 2), uint32_t(__builtin_bswap16(w0)) << 16 | __builtin_bswap16(w1));

    // Big and little endian archives give the same values on any host.
    Entry e;
    e.name = "file";
    // A size of 70000 needs both words: 1 * 65536 + 4464. A reader that dropped or exchanged the
    // halves would fail here, as it would on the four distinct bytes of the time below.
    e.data = std::string(70000, 'x');
    e.mtime = 0x12345678;
    e.mode = 0100640;
    for (Format f : {Format::bin_le, Format::bin_be}) {
        std::string s = cpiob::archive(f, {e}, false);
        EXPECT_TRUE(bin_probe(bytes(s)));
        cpio_entity got;
        bin_fill_simple_entity(bytes(s), &got);
        EXPECT_EQ(got.mtime, 0x12345678u) << cpiob::format_name(f);
        EXPECT_EQ(got.filesize, 70000u) << cpiob::format_name(f);
        EXPECT_EQ(got.mode, 0100640u) << cpiob::format_name(f);
        EXPECT_EQ(got.namesize, 5u) << cpiob::format_name(f);
    }
}

TEST(CpioBin, TextMagicIsNotBinary)
{
    std::string odc = one(Format::odc, "x", "");
    EXPECT_FALSE(bin_probe(bytes(odc)));
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(odc), odc.size()), &cpio_ops__odc);
    // The two byte orders are told apart from text and from other formats by the magic, but lead
    // to the same table.
    std::string le = one(Format::bin_le, "x", ""), be = one(Format::bin_be, "x", "");
    EXPECT_FALSE(odc_probe(bytes(le)));
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(le), le.size()), &cpio_ops__bin);
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(be), be.size()), &cpio_ops__bin);
    std::string newc = one(Format::newc, "x", "");
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(newc), newc.size()), &cpio_ops__newc);
    // A magic alone, without room for a whole header, is not an archive.
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(newc), 109), nullptr);
    // One byte less than the header of 26 bytes, as 109 is one less than 110 above. The length is
    // checked as well as the magic, and a null image of length 0 is refused too.
    EXPECT_EQ(cpio_find_ops_for_img__(bytes(le), 25), nullptr);
    EXPECT_EQ(cpio_find_ops_for_img__(nullptr, 0), nullptr);
}

TEST(CpioFormats, NameEqualComparesStoredSizeAndZero)
{
    for (Format f : cpiob::all_formats) {
        std::string s = one(f, "dir/file", "");
        const cpio_ops *ops = ops_of(f);
        const char *fmt = cpiob::format_name(f);
        // The size passed in counts the terminating zero: "dir/file" has 8 characters, so 9
        // matches and 8 does not.
        EXPECT_TRUE(ops->name_equal(bytes(s), "dir/file", 9)) << fmt;
        EXPECT_FALSE(ops->name_equal(bytes(s), "dir/file", 8)) << fmt;   // size differs
        EXPECT_FALSE(ops->name_equal(bytes(s), "dir/fild", 9)) << fmt;   // bytes differ
        // Names are compared as stored. A leading "./" is not stripped, so the same file under
        // another spelling does not match.
        EXPECT_FALSE(ops->name_equal(bytes(s), "./dir/file", 11)) << fmt;
        EXPECT_TRUE(ops->is_valid_hdr(bytes(s))) << fmt;
        EXPECT_FALSE(ops->is_trailer(bytes(s))) << fmt;
        std::string t = one(f, "TRAILER!!!", "");
        EXPECT_TRUE(ops->is_trailer(bytes(t))) << fmt;
    }
}

TEST(CpioFormats, ExtendedFillReadsEveryField)
{
    Entry e;
    e.name = "dev/sda1";
    e.data = "abc";
    e.mode = 060660;
    e.mtime = 1234567;
    e.uid = 1001;
    e.gid = 1002;
    e.nlink = 3;
    e.ino = 4321;
    // newc stores major and minor in separate fields, while the other formats store the single
    // number set below. Both describe the same device, so the expectations on devmajor and
    // devminor hold for every format.
    e.devmajor = 8;
    e.devminor = 17;
    e.rdevmajor = 259;
    e.rdevminor = 5;
    e.dev = 04021; // 0x811: Linux splits it as major 8, minor 17
    e.rdev = 01234; // never reflected in odc and binary
    // The name is 9 bytes with its zero. newc: 110 + 9 = 119 pads to 120, then 123 pads to 124.
    // odc: 76 + 9 = 85, then 88. Binary: 26 + 9 = 35 pads to 36, then 39 pads to 40.
    struct Case {
        Format f;
        uint32_t rdevmajor, rdevminor;
        uint64_t data_offs, end;
    } cases[] = {
        {Format::newc, 259, 5, 120, 124},
        {Format::odc, 0, 0, 85, 88},
        {Format::bin_le, 0, 0, 36, 40},
        {Format::bin_be, 0, 0, 36, 40},
    };
    for (const Case &c : cases) {
        const char *fmt = cpiob::format_name(c.f);
        std::string s = cpiob::archive(c.f, {e}, false);
        const cpio_ops *ops = ops_of(c.f);
        char name[16];
        // The name buffer and its size are inputs, set by the caller before the fill; the
        // remaining fields are results.
        cpio_entity_ext x{};
        x.namebuf = name;
        x.namebuf_size = sizeof name;
        // A base of 0 makes header, data and end plain offsets from the start of this header.
        ASSERT_EQ(ops->fill_extended_entity(bytes(s), &x, 0), &x) << fmt;
        EXPECT_STREQ(name, "dev/sda1") << fmt;
        EXPECT_EQ(x.header, 0u) << fmt;
        EXPECT_EQ(x.data, c.data_offs) << fmt;
        EXPECT_EQ(x.end, c.end) << fmt;
        EXPECT_EQ(x.namesize, 9u) << fmt;
        EXPECT_EQ(x.mode, 060660u) << fmt;
        EXPECT_EQ(x.mtime, 1234567u) << fmt;
        EXPECT_EQ(x.filesize, 3u) << fmt;
        EXPECT_EQ(x.uid, 1001u) << fmt;
        EXPECT_EQ(x.gid, 1002u) << fmt;
        EXPECT_EQ(x.nlink, 3u) << fmt;
        EXPECT_EQ(x.ino, 4321u) << fmt;
        EXPECT_EQ(x.devmajor, 8u) << fmt;
        EXPECT_EQ(x.devminor, 17u) << fmt;
        EXPECT_EQ(x.rdevmajor, c.rdevmajor) << fmt;
        EXPECT_EQ(x.rdevminor, c.rdevminor) << fmt;

        // The header's own address as base gives addresses.
        uintptr_t base = reinterpret_cast<uintptr_t>(s.data());
        // Without a buffer the name is not copied, and that is no failure: the call still returns
        // the entity.
        x.namebuf = nullptr;
        ASSERT_EQ(ops->fill_extended_entity(bytes(s), &x, base), &x) << fmt;
        EXPECT_EQ(x.header, base) << fmt;
        EXPECT_EQ(x.data, base + c.data_offs) << fmt;
        EXPECT_EQ(x.end, base + c.end) << fmt;
    }
}

TEST(CpioFormats, ExtendedFillNameBuffer)
{
    for (Format f : cpiob::all_formats) {
        const char *fmt = cpiob::format_name(f);
        std::string s = one(f, "abcd", "zz");
        const cpio_ops *ops = ops_of(f);
        char name[8];
        memset(name, '#', sizeof name);
        cpio_entity_ext x{};
        x.namebuf = name;
        // One byte too few for "abcd" and its zero. The call returns null and leaves the buffer
        // untouched instead of storing a shortened name, so callers can tell a name that did not
        // fit.
        x.namebuf_size = 4; // namesize is 5
        EXPECT_EQ(ops->fill_extended_entity(bytes(s), &x, 0), nullptr) << fmt;
        EXPECT_EQ(x.filesize, 2u) << fmt; // the numbers are filled all the same
        EXPECT_EQ(name[0], '#') << fmt;
        // Exactly enough: the stored zero is the fifth byte and needs no extra room.
        x.namebuf_size = 5;
        EXPECT_EQ(ops->fill_extended_entity(bytes(s), &x, 0), &x) << fmt;
        EXPECT_EQ(std::string(name, 5), std::string("abcd", 5)) << fmt;

        // A stored name without its zero is copied no further than its size, and terminated.
        std::string open_name = s;
        // Index 4 of the name is its terminating zero. Overwriting it leaves five stored bytes
        // with no end mark, while namesize still says 5.
        open_name[cpiob::header_len(f) + 4] = 'e';
        memset(name, '#', sizeof name);
        x.namebuf_size = 5;
        EXPECT_EQ(ops->fill_extended_entity(bytes(open_name), &x, 0), nullptr) << fmt;
        // The terminator now has to be added, so the buffer needs namesize + 1 = 6 bytes. The size
        // of 5 that was enough above is refused.
        x.namebuf_size = 6;
        EXPECT_EQ(ops->fill_extended_entity(bytes(open_name), &x, 0), &x) << fmt;
        EXPECT_STREQ(name, "abcde") << fmt;
    }
}

TEST(CpioReader, WalksEveryFormatAlike)
{
    std::vector<Entry> entries = cpiob::sample_entries();
    for (Format f : cpiob::all_formats) {
        const char *fmt = cpiob::format_name(f);
        Image img(cpiob::archive(f, entries));
        cpioread h;
        ASSERT_EQ(cpioread_init(&h, img.data(), img.size), &h) << fmt;
        EXPECT_EQ(h.ops, ops_of(f)) << fmt;
        EXPECT_EQ(h.image, img.data()) << fmt;
        // The trailer is present in this image but is not counted as an entity.
        EXPECT_EQ(h.entity_count, entries.size()) << fmt;
        // Counting during init does not start a walk: the cursor stays null until the first entity
        // is asked for.
        EXPECT_EQ(h.cursor, nullptr) << fmt;
        std::vector<Walked> got = walk(&h);
        ASSERT_EQ(got.size(), entries.size()) << fmt;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(got[i].name, entries[i].name) << fmt;
            EXPECT_EQ(got[i].namesize, entries[i].name.size() + 1) << fmt;
            EXPECT_EQ(got[i].mode, entries[i].mode) << fmt;
            EXPECT_EQ(got[i].mtime, entries[i].mtime) << fmt;
            EXPECT_EQ(got[i].data, entries[i].data) << fmt;
        }
        // The walk stays ended until it starts over.
        cpio_entity e;
        // Reaching the end resets the cursor to null, and next on a null cursor returns null
        // rather than wrapping round to the beginning. Only cpioread_first starts over.
        EXPECT_EQ(h.cursor, nullptr) << fmt;
        EXPECT_EQ(cpioread_next(&h, &e), nullptr) << fmt;
        ASSERT_EQ(cpioread_first(&h, &e), &e) << fmt;
        EXPECT_STREQ(e.name, "dir") << fmt;
        // The cursor points at the header of the entity just returned, which for the first one is
        // the start of the image.
        EXPECT_EQ(h.cursor, img.data()) << fmt;
    }
}

TEST(CpioReader, FindMatchesExactStoredNames)
{
    std::vector<Entry> entries = cpiob::sample_entries();
    // Appends an entry with the same name but different data, to show which of two duplicates a
    // search returns.
    Entry again = entries[1];
    again.data = "second copy";
    entries.push_back(again);
    Image img(cpiob::archive(Format::newc, entries));
    cpioread h;
    ASSERT_TRUE(cpioread_init(&h, img.data(), img.size));
    cpio_entity e;
    ASSERT_EQ(cpioread_find(&h, &e, "dir/hello.txt"), &e);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e.data), e.filesize), "hello, world\n"); // the first wins
    EXPECT_EQ(cpioread_find(&h, &e, "odd")->filesize, 5u);
    // A prefix, an added slash and an empty name all miss, since the whole stored name has to
    // match. The trailer's name misses too, because the search ends there.
    for (const char *missing : {"", "./dir/hello.txt", "dir/hello", "TRAILER!!!", "dir/"})
        EXPECT_EQ(cpioread_find(&h, &e, missing), nullptr) << missing;
    EXPECT_EQ(cpioread_find(&h, &e, nullptr), nullptr);
    EXPECT_EQ(cpioread_find(nullptr, &e, "odd"), nullptr);

    // find leaves the walk where it was.
    ASSERT_TRUE(cpioread_first(&h, &e));
    ASSERT_TRUE(cpioread_next(&h, &e));
    // The walk stands on the second entity here. The search overwrites e, but the position lives
    // in the handle, so the following call still yields the third.
    const uint8_t *cursor = h.cursor;
    ASSERT_TRUE(cpioread_find(&h, &e, "odd"));
    EXPECT_EQ(h.cursor, cursor);
    ASSERT_TRUE(cpioread_next(&h, &e));
    EXPECT_STREQ(e.name, "dir/link");
}

TEST(CpioReader, StopsAtTrailerOrDamage)
{
    // Init fails only when the first header is not recognised. Damage further on ends the count
    // before the broken entry, and an archive holding just a trailer is valid with a count of 0.
    struct Case {
        std::string fixture;
        uint64_t count; // 0 with init failing is marked by `fails`
        bool fails;
    } cases[] = {
        {"trailer_only.cpio", 0, false},
        {"bad_second_magic.cpio", 1, false},
        {"truncated_header.cpio", 1, false},
        {"name_past_end.cpio", 1, false},
        {"data_past_end.cpio", 1, false},
        {"newc_crc.cpio", 0, true},
    };
    for (const Case &c : cases) {
        std::string bytes_of;
        for (const cpiob::Fixture &fx : cpiob::fixtures())
            if (fx.file == c.fixture)
                bytes_of = fx.bytes;
        // A fixture name that is not in the list leaves the string empty, so a misspelt case stops
        // here instead of testing an empty image.
        ASSERT_FALSE(bytes_of.empty()) << c.fixture;
        Image img(bytes_of);
        cpioread h;
        // The handle starts with plausible leftovers of an earlier use, so the checks below can
        // tell real clearing from fields that happened to be zero.
        h.ops = &cpio_ops__odc; // must be cleared on failure
        h.image = img.data();
        h.entity_count = 7;
        cpioread *r = cpioread_init(&h, img.data(), img.size);
        cpio_entity e;
        if (c.fails) {
            EXPECT_EQ(r, nullptr) << c.fixture;
            EXPECT_EQ(h.ops, nullptr) << c.fixture;
            EXPECT_EQ(h.image, nullptr) << c.fixture;
            EXPECT_EQ(h.entity_count, 0u) << c.fixture;
            // A handle whose init failed can still be passed to these calls; they find no
            // operations and return null.
            EXPECT_EQ(cpioread_first(&h, &e), nullptr) << c.fixture;
            EXPECT_EQ(cpioread_find(&h, &e, "dir"), nullptr) << c.fixture;
            continue;
        }
        ASSERT_EQ(r, &h) << c.fixture;
        EXPECT_EQ(h.entity_count, c.count) << c.fixture;
        EXPECT_EQ(walk(&h).size(), c.count) << c.fixture;
        // In each of these fixtures the second entry is absent or lies behind the damage. A search
        // must stop where the walk stops, so it cannot reach that entry.
        EXPECT_EQ(cpioread_find(&h, &e, "dir/hello.txt"), nullptr) << c.fixture;
        EXPECT_EQ(cpioread_find(&h, &e, "dir") != nullptr, c.count > 0) << c.fixture;
    }
}

// Every prefix of every format's archive: the entities whose data lie wholly inside stay
// usable, the rest is never read (the sanitizer build checks the second half).
TEST(CpioReader, EveryTruncationEndsTheWalkCleanly)
{
    std::vector<Entry> entries = cpiob::sample_entries();
    for (Format f : cpiob::all_formats) {
        const char *fmt = cpiob::format_name(f);
        std::string full = cpiob::archive(f, entries, false); // no trailer: the end is the cut
        cpioread h;
        // This first pass reads the string in place, because the offsets below are found by
        // subtracting its start from the data pointers.
        ASSERT_TRUE(cpioread_init(&h, bytes(full), full.size()));
        std::vector<uint64_t> data_end;
        cpio_entity e;
        for (cpio_entity *p = cpioread_first(&h, &e); p; p = cpioread_next(&h, &e))
            data_end.push_back(static_cast<uint64_t>(p->data - bytes(full)) + p->filesize);
        ASSERT_EQ(data_end.size(), entries.size()) << fmt;

        // Both ends are included: n = 0 is an empty image, and n = full.size() is the uncut
        // archive, where every entry must be present.
        for (size_t n = 0; n <= full.size(); ++n) {
            Image img(full.substr(0, n));
            // Init needs only the first header to be whole. A cut just after it succeeds with a
            // count of 0, as the entry itself does not fit yet.
            bool whole_header = n >= cpiob::header_len(f);
            ASSERT_EQ(cpioread_init(&h, img.data(), n) != nullptr, whole_header) << fmt << " " << n;
            if (!whole_header)
                continue;
            // The ends rise from entry to entry, so the count is the length of the leading run
            // that fits. Padding after the data is not part of an end: an entry cut inside its
            // final padding still counts.
            uint64_t expect = 0;
            while (expect < data_end.size() && data_end[expect] <= n)
                ++expect;
            EXPECT_EQ(h.entity_count, expect) << fmt << " " << n;
            std::vector<Walked> got = walk(&h);
            ASSERT_EQ(got.size(), expect) << fmt << " " << n;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].data, entries[i].data) << fmt << " " << n;
                EXPECT_NE(cpioread_find(&h, &e, entries[i].name.c_str()), nullptr) << fmt << " " << n;
            }
            // The first entry that does not fit must be invisible to the search as well, even when
            // its header and name are still inside the image.
            if (expect < entries.size()) {
                EXPECT_EQ(cpioread_find(&h, &e, entries[expect].name.c_str()), nullptr) << fmt << " " << n;
            }
        }
    }
}

TEST(CpioReader, TrailerNeedsItsTenBytesInside)
{
    // A header right at the end whose name "TRAIL" is cut: not the trailer, and it does not fit.
    std::string s = cpiob::archive(Format::newc, {cpiob::sample_entries()[0]});
    // The trailer's name is 11 bytes with its zero: 110 + 11 = 121, padded to 124, and it has no
    // data. Stepping back 124 from the end gives the start of its header.
    size_t trailer_at = s.size() - 124;
    // From 0 to 9 bytes of the name remain; at trailer_at + 115 it reads "TRAIL". The comparison
    // needs ten bytes, so it must not run past the end, and the entry before must still be
    // counted.
    for (size_t n = trailer_at + 110; n < trailer_at + 120; ++n) {
        Image img(s.substr(0, n));
        cpioread h;
        ASSERT_TRUE(cpioread_init(&h, img.data(), n));
        EXPECT_EQ(h.entity_count, 1u) << n;
        EXPECT_EQ(walk(&h).size(), 1u) << n;
    }
}

// The other tests use archives built in memory. This one compares the stored files with them byte
// for byte, so a change in the builder that is not carried over to the files shows up here.
TEST(CpioReader, StoredFixturesMatchTheBuilder)
{
    for (const cpiob::Fixture &fx : cpiob::fixtures())
        EXPECT_EQ(qxt::read_file(qxt::source_dir() + "/tests/fixtures/" + fx.file), fx.bytes)
            << fx.file << ": rerun tests/fixtures/make_fixtures.cpp";
}
