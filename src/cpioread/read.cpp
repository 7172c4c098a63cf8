// The reader: counting, walking and finding entities through a format's operations.
// Every step checks, as offsets from the image's start, that what it reads lies inside.
#include "cpioread/format.hpp"

#include <cstring>

namespace {

constexpr uint64_t TRAILER_LEN = 10; // is_trailer compares this many bytes after the header

uint64_t offset_of(const cpioread *h, const uint8_t *hdr)
{
    return static_cast<uint64_t>(hdr - h->image);
}

// A whole header with the format's magic starts at `off`.
bool header_at(const cpioread *h, uint64_t off)
{
    if (off >= h->image_size)
        return false;
    const uint8_t *hdr = h->image + off;
    return h->image_size - off >= cpio_header_len__(h->ops) && h->ops->is_valid_hdr(hdr);
}

// For a header known to be whole: is it the trailer? Too few bytes to compare is no trailer.
bool trailer_at(const cpioread *h, const uint8_t *hdr)
{
    uint64_t room = h->image_size - offset_of(h, hdr);
    return room >= cpio_header_len__(h->ops) + TRAILER_LEN && h->ops->is_trailer(hdr);
}

// For a header known to be whole: its name and data lie inside the image too.
bool entity_fits(const cpioread *h, const uint8_t *hdr)
{
    // Offsets from the header (base 0), so no pointer is formed past the image.
    cpio_entity_ext x{};
    h->ops->fill_extended_entity(hdr, &x, 0);
    uint64_t room = h->image_size - offset_of(h, hdr);
    // The sum stays far below 2^64: every term comes from a 32-bit field.
    return x.data + x.filesize <= room;
}

// The entity after `hdr` when it is whole and not the trailer; null ends the walk.
const uint8_t *entity_after(const cpioread *h, const uint8_t *hdr)
{
    uint64_t size = h->ops->get_entry_size(hdr);
    uint64_t off = offset_of(h, hdr);
    if (size > h->image_size - off || !header_at(h, off + size))
        return nullptr;
    const uint8_t *next = hdr + size;
    if (trailer_at(h, next) || !entity_fits(h, next))
        return nullptr;
    return next;
}

} // namespace

cpioread *cpioread_init(cpioread *h, const uint8_t *image, uint64_t size)
{
    if (!h)
        return nullptr;
    h->cursor = nullptr;
    h->ops = cpio_find_ops_for_img__(image, size);
    if (!h->ops) {
        h->image = nullptr;
        h->entity_count = 0;
        h->image_size = 0;
        return nullptr;
    }
    h->image = image;
    h->image_size = size;
    h->entity_count = 0;
    const uint8_t *hdr = image;
    if (trailer_at(h, hdr) || !entity_fits(h, hdr))
        return h;
    do
        ++h->entity_count;
    while ((hdr = entity_after(h, hdr)));
    return h;
}

cpio_entity *cpioread_find(cpioread *h, cpio_entity *e, const char *name)
{
    if (!h || !h->ops || !e || !name || !*name)
        return nullptr;
    uint64_t len = strlen(name) + 1; // the stored zero takes part
    const uint8_t *hdr = h->image;
    for (uint64_t i = 0; i < h->entity_count; ++i) {
        if (h->ops->name_equal(hdr, name, len))
            return h->ops->fill_simple_entity(hdr, e);
        // The first entity_count entities were all found whole at initialisation.
        hdr += h->ops->get_entry_size(hdr);
    }
    return nullptr;
}

cpio_entity *cpioread_first(cpioread *h, cpio_entity *e)
{
    if (!h || !h->ops || !e || h->entity_count == 0)
        return nullptr;
    h->cursor = h->image;
    return h->ops->fill_simple_entity(h->cursor, e);
}

cpio_entity *cpioread_next(cpioread *h, cpio_entity *e)
{
    if (!h || !h->ops || !e || !h->cursor)
        return nullptr;
    h->cursor = entity_after(h, h->cursor);
    if (!h->cursor)
        return nullptr;
    return h->ops->fill_simple_entity(h->cursor, e);
}

// Record fills shared by the formats.

cpio_entity *cpio_fill_simple__(const uint8_t *hdr, const cpio_fields &f, const cpio_layout &at,
                                cpio_entity *e)
{
    e->name = reinterpret_cast<const char *>(hdr + at.name_offs);
    e->namesize = f.namesize;
    e->mtime = f.mtime;
    e->mode = f.mode;
    e->filesize = f.filesize;
    e->data = hdr + at.data_offs;
    return e;
}

cpio_entity_ext *cpio_fill_extended__(const uint8_t *hdr, const cpio_fields &f, const cpio_layout &at,
                                      uintptr_t base, cpio_entity_ext *e)
{
    e->header = base;
    e->data = base + at.data_offs;
    e->end = e->data + at.padded_filesize;
    e->namesize = f.namesize;
    e->mtime = f.mtime;
    e->mode = f.mode;
    e->filesize = f.filesize;
    e->gid = f.gid;
    e->uid = f.uid;
    e->nlink = f.nlink;
    e->ino = f.ino;
    e->devmajor = f.devmajor;
    e->devminor = f.devminor;
    e->rdevmajor = f.rdevmajor;
    e->rdevminor = f.rdevminor;
    if (!e->namebuf)
        return e;
    // Untrusted names need not end in a zero: never read past namesize bytes.
    const char *name = reinterpret_cast<const char *>(hdr + at.name_offs);
    size_t len = strnlen(name, f.namesize);
    if (e->namebuf_size < f.namesize || e->namebuf_size < len + 1)
        return nullptr;
    memcpy(e->namebuf, name, len);
    e->namebuf[len] = '\0';
    return e;
}
