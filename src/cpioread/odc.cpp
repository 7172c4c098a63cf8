// odc: 76-byte header of octal text fields; name and data follow without padding.
#include "cpioread/format.hpp"

#include <cstring>
#include <sys/sysmacros.h>

namespace {

// Decodes odc headers for the shared reader, which calls these functions through the cpio_ops__odc
// table. Each number comes from odc_field; offsets and sizes build on it, and the two fill
// functions pass the decoded fields and layout to the shared record fills. No bounds are checked
// here, so callers must first make sure that the bytes to be read lie inside the image.
struct odc_field_at {
    unsigned offset, length;
};
constexpr odc_field_at C_DEV{6, 6}, C_INO{12, 6}, C_MODE{18, 6}, C_UID{24, 6}, C_GID{30, 6},
    C_NLINK{36, 6}, C_MTIME{48, 11}, C_NAMESIZE{59, 6}, C_FILESIZE{65, 11}; // c_rdev (42) unread

// Octal digits taken as c - '0' untested, in 32 bits: an 11-digit field wraps modulo 2^32.
uint32_t odc_field(const uint8_t *hdr, odc_field_at field)
{
    uint32_t value = 0;
    // "000644" gives 6*64 + 4*8 + 4 = 420.
    for (const uint8_t *p = hdr + field.offset; p < hdr + field.offset + field.length; ++p)
        value = value * 8 + (uint32_t(*p) - 48);
    return value;
}

cpio_fields odc_fields(const uint8_t *hdr)
{
    uint32_t dev = odc_field(hdr, C_DEV);
    // The device field packs major and minor together, so it is split here; the closing zeros fill
    // the rdev pair.
    return {odc_field(hdr, C_INO),      odc_field(hdr, C_MODE),     odc_field(hdr, C_UID),
            odc_field(hdr, C_GID),      odc_field(hdr, C_NLINK),    odc_field(hdr, C_MTIME),
            odc_field(hdr, C_FILESIZE), odc_field(hdr, C_NAMESIZE), major(dev), minor(dev), 0, 0};
}

cpio_layout odc_layout(const uint8_t *hdr)
{
    // Without padding, the padded size equals the file size.
    return {CPIO_ODC_HDR, odc_get_data_offs(hdr), odc_field(hdr, C_FILESIZE)};
}

} // namespace

int odc_probe(const uint8_t *hdr)
{
    return memcmp(hdr, "070707", 6) == 0;
}

int odc_is_valid_hdr(const uint8_t *hdr)
{
    return odc_probe(hdr);
}

int odc_is_trailer(const uint8_t *hdr)
{
    // Reads ten bytes past the header, which trailer_at makes sure exist.
    return strncmp("TRAILER!!!", odc_get_name(hdr), 10) == 0;
}

const char *odc_get_name(const uint8_t *hdr)
{
    return reinterpret_cast<const char *>(hdr + CPIO_ODC_HDR);
}

uint64_t odc_get_data_offs(const uint8_t *hdr)
{
    return CPIO_ODC_HDR + odc_field(hdr, C_NAMESIZE);
}

uint64_t odc_get_entry_size(const uint8_t *hdr)
{
    return odc_get_data_offs(hdr) + odc_field(hdr, C_FILESIZE);
}

int odc_name_equal(const uint8_t *hdr, const char *name, uint64_t len)
{
    // Both lengths count the stored zero: "etc" matches only a namesize of 4. Testing length first
    // keeps memcmp within the name.
    return len == odc_field(hdr, C_NAMESIZE) && memcmp(odc_get_name(hdr), name, len) == 0;
}

cpio_entity *odc_fill_simple_entity(const uint8_t *hdr, cpio_entity *e)
{
    return cpio_fill_simple__(hdr, odc_fields(hdr), odc_layout(hdr), e);
}

cpio_entity_ext *odc_fill_extended_entity(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base)
{
    return cpio_fill_extended__(hdr, odc_fields(hdr), odc_layout(hdr), base, e);
}

const cpio_ops cpio_ops__odc = {
    odc_probe,          odc_is_valid_hdr,  odc_is_trailer, odc_get_name,
    odc_get_entry_size, odc_get_data_offs, odc_name_equal, odc_fill_simple_entity,
    odc_fill_extended_entity,
};
