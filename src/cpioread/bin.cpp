// Old binary format: thirteen 16-bit words in the writer's byte order; name and data padded
// to even lengths. The magic word tells the order, so every field read looks at it first.
#include "cpioread/format.hpp"

#include <cstring>
#include <sys/sysmacros.h>

namespace {

// Decodes old binary headers in place and offers the result as the cpio_ops table at the end.
// Every number comes through bin_field, which picks the byte order from the magic word; bin_fields
// and bin_layout gather those numbers for the shared fill functions. Nothing here checks lengths,
// so the caller must know that the bytes to be read lie inside the image.
constexpr uint16_t BIN_MAGIC = 070707; // 0x71C7
constexpr uint16_t BIN_MAGIC_SWAPPED = 0xC771;

struct bin_field_at {
    unsigned offset; // in bytes
    int words;       // 2: high word first
};
// The two-word fields take four bytes: the time fills 16 to 19, and the file size 22 to 25 ends
// the 26-byte header.
constexpr bin_field_at C_DEV{2, 1}, C_INO{4, 1}, C_MODE{6, 1}, C_UID{8, 1}, C_GID{10, 1},
    C_NLINK{12, 1}, C_MTIME{16, 2}, C_NAMESIZE{20, 1}, C_FILESIZE{22, 2}; // c_rdev (14) unread

uint16_t load_word(const uint8_t *p)
{
    uint16_t w;
    memcpy(&w, p, sizeof w); // headers need not be aligned in the image
    return w;
}

// Any magic other than the native one is read as swapped, so the header must have passed bin_probe
// first.
uint32_t bin_field(const uint8_t *hdr, bin_field_at field)
{
    if (load_word(hdr) == BIN_MAGIC)
        return read_field_native(hdr + field.offset, field.words);
    return read_field_swap(hdr + field.offset, field.words);
}

// The device is a single word split into its two numbers, for example 0x0801 into 8 and 1. The
// unread rdev is given as 0, 0.
cpio_fields bin_fields(const uint8_t *hdr)
{
    uint32_t dev = bin_field(hdr, C_DEV);
    return {bin_field(hdr, C_INO),      bin_field(hdr, C_MODE),     bin_field(hdr, C_UID),
            bin_field(hdr, C_GID),      bin_field(hdr, C_NLINK),    bin_field(hdr, C_MTIME),
            bin_field(hdr, C_FILESIZE), bin_field(hdr, C_NAMESIZE), major(dev), minor(dev), 0, 0};
}

// Rounds up to an even number: 5 becomes 6, 6 stays.
uint64_t align2(uint64_t n)
{
    return (n + 1) & ~uint64_t(1);
}

cpio_layout bin_layout(const uint8_t *hdr)
{
    return {CPIO_BIN_HDR, bin_get_data_offs(hdr), align2(bin_field(hdr, C_FILESIZE))};
}

} // namespace

uint32_t read_field_native(const uint8_t *word, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 16 | load_word(word + 2 * i);
    return value;
}

// Swaps the bytes inside each word but not the words: bytes 00 01 02 03 on a little-endian host
// load as 0x0100 and 0x0302 and give 0x00010203.
uint32_t read_field_swap(const uint8_t *word, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 16 | __builtin_bswap16(load_word(word + 2 * i));
    return value;
}

int bin_probe(const uint8_t *hdr)
{
    uint16_t magic = load_word(hdr);
    return magic == BIN_MAGIC || magic == BIN_MAGIC_SWAPPED;
}

int bin_is_valid_hdr(const uint8_t *hdr)
{
    return bin_probe(hdr);
}

// Compares ten bytes at most and does not look at the stored name size.
int bin_is_trailer(const uint8_t *hdr)
{
    return strncmp("TRAILER!!!", bin_get_name(hdr), 10) == 0;
}

const char *bin_get_name(const uint8_t *hdr)
{
    return reinterpret_cast<const char *>(hdr + CPIO_BIN_HDR);
}

uint64_t bin_get_data_offs(const uint8_t *hdr)
{
    return align2(CPIO_BIN_HDR + bin_field(hdr, C_NAMESIZE));
}

// With a name size of 5 and 3 bytes of data, the data starts at 32 (31 rounded up) and takes 4, so
// the next header is at 36.
uint64_t bin_get_entry_size(const uint8_t *hdr)
{
    return bin_get_data_offs(hdr) + align2(bin_field(hdr, C_FILESIZE));
}

// `len` must count the terminating zero when the stored size does. Testing it first keeps memcmp
// within the stored name.
int bin_name_equal(const uint8_t *hdr, const char *name, uint64_t len)
{
    return len == bin_field(hdr, C_NAMESIZE) && memcmp(bin_get_name(hdr), name, len) == 0;
}

cpio_entity *bin_fill_simple_entity(const uint8_t *hdr, cpio_entity *e)
{
    return cpio_fill_simple__(hdr, bin_fields(hdr), bin_layout(hdr), e);
}

cpio_entity_ext *bin_fill_extended_entity(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base)
{
    return cpio_fill_extended__(hdr, bin_fields(hdr), bin_layout(hdr), base, e);
}

// Filled by position, so the order must match the members of cpio_ops.
const cpio_ops cpio_ops__bin = {
    bin_probe,          bin_is_valid_hdr,  bin_is_trailer, bin_get_name,
    bin_get_entry_size, bin_get_data_offs, bin_name_equal, bin_fill_simple_entity,
    bin_fill_extended_entity,
};
