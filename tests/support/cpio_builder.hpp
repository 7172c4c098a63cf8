// Writes cpio archives byte by byte (newc, odc, binary in either byte order) for the tests
// and the fuzz seeds, with knobs to damage them. Depends on nothing but the standard library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cpiob {

// Turns entry descriptions into the bytes of a cpio archive and derives intact and damaged
// fixtures from them. archive() hands each entry to append(), which writes header, name,
// terminating zero and data in the chosen format, then does the same with the entry from trailer()
// unless told not to. Damage comes in two ways: an entry's size overrides make its header disagree
// with the bytes that follow, or fixtures() edits or cuts the finished string.
enum class Format { newc, odc, bin_le, bin_be };

struct Entry {
    std::string name{}; // stored with a terminating zero
    std::string data{};
    uint32_t mode = 0100644;
    uint32_t mtime = 0;
    uint32_t uid = 0, gid = 0, nlink = 1, ino = 0;
    uint32_t dev = 0;                      // c_dev of odc and binary
    uint32_t devmajor = 0, devminor = 0;   // newc
    uint32_t rdevmajor = 0, rdevminor = 0; // newc
    uint32_t rdev = 0;                     // c_rdev of odc and binary
    // Both overrides change only the number in the header; append() still writes the whole name,
    // its zero and all the data.
    std::optional<uint32_t> namesize{};    // stored instead of name.size() + 1
    std::optional<uint32_t> filesize{};    // stored instead of data.size()
};

inline Entry trailer()
{
    Entry e;
    e.name = "TRAILER!!!";
    e.mode = 0;
    e.nlink = 1;
    return e;
}

inline std::string hex8(uint32_t v)
{
    char b[9];
    snprintf(b, sizeof b, "%08x", static_cast<unsigned>(v));
    return b;
}

// Keeps the last `width` digits, so a value too big for its field loses its top digits: 01000000
// at width 6 gives 000000. The largest 32-bit value needs 11 digits, so it fits the 11-digit
// fields whole.
inline std::string oct(uint64_t v, int width)
{
    char b[32];
    snprintf(b, sizeof b, "%0*llo", width, static_cast<unsigned long long>(v));
    return std::string(b).substr(std::string(b).size() - static_cast<size_t>(width));
}

// Alignment is counted from `start`, not from the beginning of `out`. In newc, a 110-byte header
// plus "dir" and its zero make 114, so two zeros follow.
inline void pad(std::string &out, size_t start, size_t align)
{
    while ((out.size() - start) % align)
        out += '\0';
}

inline void put_word(std::string &out, uint16_t w, bool big_endian)
{
    char hi = static_cast<char>(w >> 8), lo = static_cast<char>(w & 0xff);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
}

// One entity in the given format, appended to `out`.
inline void append(std::string &out, Format f, const Entry &e)
{
    const uint32_t namesize = e.namesize.value_or(static_cast<uint32_t>(e.name.size() + 1));
    const uint32_t filesize = e.filesize.value_or(static_cast<uint32_t>(e.data.size()));
    const size_t start = out.size();
    switch (f) {
    case Format::newc:
        out += "070701";
        for (uint32_t v : {e.ino, e.mode, e.uid, e.gid, e.nlink, e.mtime, filesize, e.devmajor,
                           e.devminor, e.rdevmajor, e.rdevminor, namesize, 0u})
            out += hex8(v);
        out += e.name;
        out += '\0';
        pad(out, start, 4);
        out += e.data;
        pad(out, start, 4);
        break;
    case Format::odc:
        out += "070707" + oct(e.dev, 6) + oct(e.ino, 6) + oct(e.mode, 6) + oct(e.uid, 6) +
               oct(e.gid, 6) + oct(e.nlink, 6) + oct(e.rdev, 6) + oct(e.mtime, 11) +
               oct(namesize, 6) + oct(filesize, 11);
        out += e.name;
        out += '\0';
        out += e.data;
        break;
    case Format::bin_le:
    case Format::bin_be: {
        bool be = f == Format::bin_be;
        // The split 32-bit values go out high half first in either byte order; only the bytes
        // within a word swap. A filesize of 0x10000 becomes the words 1 and 0. The cast cuts other
        // fields to their low 16 bits.
        for (uint32_t w : {070707u, e.dev, e.ino, e.mode, e.uid, e.gid, e.nlink, e.rdev,
                           e.mtime >> 16, e.mtime & 0xffff, namesize, filesize >> 16, filesize & 0xffff})
            put_word(out, static_cast<uint16_t>(w), be);
        out += e.name;
        out += '\0';
        pad(out, start, 2);
        out += e.data;
        pad(out, start, 2);
        break;
    }
    }
}

// The entries, then the trailer.
inline std::string archive(Format f, const std::vector<Entry> &entries, bool with_trailer = true)
{
    std::string out;
    for (const Entry &e : entries)
        append(out, f, e);
    if (with_trailer)
        append(out, f, trailer());
    return out;
}

constexpr Format all_formats[] = {Format::newc, Format::odc, Format::bin_le, Format::bin_be};

inline const char *format_name(Format f)
{
    switch (f) {
    case Format::newc:
        return "newc";
    case Format::odc:
        return "odc";
    case Format::bin_le:
        return "bin_le";
    case Format::bin_be:
        return "bin_be";
    }
    return "?";
}

// Offset of the name in each format's header.
inline size_t header_len(Format f)
{
    // newc is 6 magic digits and 13 fields of 8; odc is 6 + 8 * 6 + 2 * 11; binary is 13 words of
    // 2 bytes. These must change along with the headers in append().
    return f == Format::newc ? 110 : f == Format::odc ? 76 : 26;
}

// A small archive with the usual kinds of entities, used by tests and as fuzz seed.
inline std::vector<Entry> sample_entries()
{
    return {
        {.name = "dir", .mode = 040755, .mtime = 1700000000, .nlink = 2, .ino = 1},
        {.name = "dir/hello.txt", .data = "hello, world\n", .mtime = 1700000001, .ino = 2},
        {.name = "dir/link", .data = "hello.txt", .mode = 0120777, .mtime = 1700000002, .ino = 3},
        {.name = "odd", .data = "12345", .mode = 0100600, .mtime = 86399, .ino = 4},
    };
}

// The stored fixtures (tests/fixtures/, also the fuzz seeds): file name, how it is made, bytes.
struct Fixture {
    std::string file;
    std::string how;
    std::string bytes;
};

inline std::vector<Fixture> fixtures()
{
    std::vector<Fixture> v;
    for (Format f : all_formats)
        v.push_back({std::string(format_name(f)) + ".cpio",
                     std::string("sample_entries() as ") + format_name(f) + ", then the trailer",
                     archive(f, sample_entries())});
    v.push_back({"trailer_only.cpio", "newc archive holding only the trailer", archive(Format::newc, {})});

    std::string s = archive(Format::newc, sample_entries());
    // The first entity's length is the offset of the second header: 114 bytes padded to 116, with
    // no data. Index second + 5 is then the last digit of that header's magic.
    const size_t second = archive(Format::newc, {sample_entries()[0]}, false).size();
    std::string bad = s;
    bad[second + 5] = '9';
    v.push_back({"bad_second_magic.cpio", "newc.cpio with the second header's magic changed to 070709", bad});
    v.push_back({"truncated_header.cpio", "newc.cpio cut 50 bytes into the second header",
                 s.substr(0, second + 50)});

    Entry long_name = sample_entries()[1];
    // Far more than the bytes left, yet it still fits the field's six octal digits.
    long_name.namesize = 0x7fff;
    v.push_back({"name_past_end.cpio", "odc: a dir entity, then one whose namesize (077777) runs past the end",
                 archive(Format::odc, {sample_entries()[0], long_name})});

    Entry big = sample_entries()[1];
    // Only the high word is nonzero, so a reader that dropped it would see a size of 0.
    big.filesize = 0x10000;
    v.push_back({"data_past_end.cpio", "binary, little-endian: a dir entity, then one whose filesize (65536) runs past the end",
                 archive(Format::bin_le, {sample_entries()[0], big})});

    std::string crc = s;
    // Only the first header changes; the later ones keep 070701.
    crc[5] = '2';
    v.push_back({"newc_crc.cpio", "newc.cpio with the first magic changed to 070702 (the checksum variant)", crc});
    return v;
}

} // namespace cpiob
