// newc: 110-byte header of 8-digit hexadecimal fields; name and data each padded to 4 bytes.
#include "cpioread/format.hpp"

#include <cstring>

namespace {

// Decodes newc headers in place and offers the operations as a cpio_ops table. newc_field turns
// the hexadecimal text at one of these offsets into a number; the data offset and entry size are
// computed from it, and newc_fields and newc_layout pass it on to the shared fill functions. No
// length is checked here, so the caller must first know that the header, and the name where it is
// read, are inside the image.
constexpr unsigned C_INO = 6, C_MODE = 14, C_UID = 22, C_GID = 30, C_NLINK = 38, C_MTIME = 46,
                   C_FILESIZE = 54, C_DEVMAJOR = 62, C_DEVMINOR = 70, C_RDEVMAJOR = 78,
                   C_RDEVMINOR = 86, C_NAMESIZE = 94; // c_check at 102 is never read

// No digit is rejected: any other byte counts as c - '0', so damage gives a wrong value.
uint32_t newc_field(const uint8_t *hdr, unsigned offset)
{
    uint32_t value = 0;
    // Exactly eight characters are read, as the fields have no separator or terminating zero:
    // "0000001F" gives 31.
    for (const uint8_t *p = hdr + offset; p < hdr + offset + 8; ++p) {
        uint32_t c = *p;
        uint32_t digit = c >= 'A' && c <= 'F' ? c - 55 : c >= 'a' && c <= 'f' ? c - 87 : c - 48;
        value = value * 16 + digit;
    }
    return value;
}

cpio_fields newc_fields(const uint8_t *hdr)
{
    // Positional, in the order of cpio_fields and not of the header, where the name size comes
    // after the device numbers.
    return {newc_field(hdr, C_INO),       newc_field(hdr, C_MODE),       newc_field(hdr, C_UID),
            newc_field(hdr, C_GID),       newc_field(hdr, C_NLINK),      newc_field(hdr, C_MTIME),
            newc_field(hdr, C_FILESIZE),  newc_field(hdr, C_NAMESIZE),   newc_field(hdr, C_DEVMAJOR),
            newc_field(hdr, C_DEVMINOR),  newc_field(hdr, C_RDEVMAJOR),  newc_field(hdr, C_RDEVMINOR)};
}

uint64_t align4(uint64_t n)
{
    return (n + 3) & ~uint64_t(3);
}

cpio_layout newc_layout(const uint8_t *hdr)
{
    return {CPIO_NEWC_HDR, newc_get_data_offs(hdr), align4(newc_field(hdr, C_FILESIZE))};
}

} // namespace

int newc_probe(const uint8_t *hdr)
{
    // Only the six magic characters are compared.
    return memcmp(hdr, "070701", 6) == 0;
}

int newc_is_valid_hdr(const uint8_t *hdr)
{
    return newc_probe(hdr);
}

int newc_is_trailer(const uint8_t *hdr)
{
    return strncmp("TRAILER!!!", newc_get_name(hdr), 10) == 0;
}

const char *newc_get_name(const uint8_t *hdr)
{
    return reinterpret_cast<const char *>(hdr + CPIO_NEWC_HDR);
}

uint64_t newc_get_data_offs(const uint8_t *hdr)
{
    // The padding applies to header and name together, as 110 is not a multiple of 4: a name size
    // of 5 gives 115, rounded to 116. The sum is 64-bit, so even the largest 32-bit name size does
    // not wrap.
    return align4(CPIO_NEWC_HDR + newc_field(hdr, C_NAMESIZE));
}

uint64_t newc_get_entry_size(const uint8_t *hdr)
{
    // Continuing that example, 5 bytes of data take 8, so the next header is at 124.
    return newc_get_data_offs(hdr) + align4(newc_field(hdr, C_FILESIZE));
}

int newc_name_equal(const uint8_t *hdr, const char *name, uint64_t len)
{
    // The length test comes first, so memcmp never runs past the stored name size.
    return len == newc_field(hdr, C_NAMESIZE) && memcmp(newc_get_name(hdr), name, len) == 0;
}

cpio_entity *newc_fill_simple_entity(const uint8_t *hdr, cpio_entity *e)
{
    return cpio_fill_simple__(hdr, newc_fields(hdr), newc_layout(hdr), e);
}

cpio_entity_ext *newc_fill_extended_entity(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base)
{
    return cpio_fill_extended__(hdr, newc_fields(hdr), newc_layout(hdr), base, e);
}

// The entries are positional and must follow the member order of cpio_ops.
const cpio_ops cpio_ops__newc = {
    newc_probe,          newc_is_valid_hdr,  newc_is_trailer, newc_get_name,
    newc_get_entry_size, newc_get_data_offs, newc_name_equal, newc_fill_simple_entity,
    newc_fill_extended_entity,
};
