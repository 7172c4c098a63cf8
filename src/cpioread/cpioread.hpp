// Read-only access to a cpio archive held whole in memory: newc, odc and the old binary
// format in either byte order. Nothing is copied; names and data point into the caller's
// image. Archives are untrusted: the reader checks every header, name and data range
// against the image's length before it reads it, and a walk ends at the first entity
// that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

// One entity as the reader's walks and finds hand it out.
struct cpio_entity {
    const char *name;    // inside the image; namesize bytes, normally ending in a zero
    uint32_t namesize;   // as stored, terminating zero included
    uint32_t mtime;      // seconds since 1970
    uint32_t mode;       // POSIX type and permission bits
    uint32_t filesize;   // bytes of data
    const uint8_t *data; // inside the image
};

// Every field of a header. The caller sets namebuf and namebuf_size; the fill sets the rest.
// With the header's own address as base, header/data/end are addresses; with 0, offsets.
struct cpio_entity_ext {
    uintptr_t header;
    uintptr_t end;  // data + aligned data length: the next header when base is the header
    uintptr_t data;
    char *namebuf;  // null: the name is not copied
    uint32_t namebuf_size;
    uint32_t namesize;
    uint32_t mtime;
    uint32_t mode;
    uint32_t filesize;
    uint32_t gid;
    uint32_t uid;
    uint32_t nlink;
    uint32_t ino;
    uint32_t devmajor, devminor;
    uint32_t rdevmajor, rdevminor;
};

// The operations of one format on a header read in place. They trust their input: the
// reader calls them only once the bytes they read are known to lie inside the image (the
// header for all of them; the name too for name_equal and the extended fill; ten bytes
// after the header for is_trailer).
struct cpio_ops {
    int (*probe)(const uint8_t *hdr);
    int (*is_valid_hdr)(const uint8_t *hdr);
    int (*is_trailer)(const uint8_t *hdr);
    const char *(*get_name)(const uint8_t *hdr);    // reads nothing: hdr + header length
    uint64_t (*get_entry_size)(const uint8_t *hdr); // to the next header
    uint64_t (*get_data_offs)(const uint8_t *hdr);
    int (*name_equal)(const uint8_t *hdr, const char *name, uint64_t len);
    cpio_entity *(*fill_simple_entity)(const uint8_t *hdr, cpio_entity *e);
    cpio_entity_ext *(*fill_extended_entity)(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base);
};

extern const cpio_ops cpio_ops__newc;
extern const cpio_ops cpio_ops__odc;
extern const cpio_ops cpio_ops__bin;

// Reader handle, usually on the caller's stack; it holds no resources.
struct cpioread {
    const cpio_ops *ops;   // null when initialisation failed
    const uint8_t *image;  // the first header
    uint64_t entity_count; // entities before the trailer that lie wholly inside the image
    const uint8_t *cursor; // header last returned by first/next; null before and after a walk
    uint64_t image_size;   // bytes of the image; nothing past image + image_size is read
};

// newc, then odc, then binary: the first whose probe accepts a whole first header.
const cpio_ops *cpio_find_ops_for_img__(const uint8_t *image, uint64_t size);

// The handle, or null when no format matches (ops, image and entity_count then cleared).
cpioread *cpioread_init(cpioread *h, const uint8_t *image, uint64_t size);
// The first entity before the trailer whose stored name is exactly `name`, or null.
cpio_entity *cpioread_find(cpioread *h, cpio_entity *e, const char *name);
cpio_entity *cpioread_first(cpioread *h, cpio_entity *e);
cpio_entity *cpioread_next(cpioread *h, cpio_entity *e);

// Binary headers: `count` (1 or 2) 16-bit words, high word first, in host order or swapped.
uint32_t read_field_native(const uint8_t *word, int count);
uint32_t read_field_swap(const uint8_t *word, int count);

// Per-format operations (the table slots above), for direct use and tests.
int newc_probe(const uint8_t *hdr);
int newc_is_valid_hdr(const uint8_t *hdr);
int newc_is_trailer(const uint8_t *hdr);
const char *newc_get_name(const uint8_t *hdr);
uint64_t newc_get_entry_size(const uint8_t *hdr);
uint64_t newc_get_data_offs(const uint8_t *hdr);
int newc_name_equal(const uint8_t *hdr, const char *name, uint64_t len);
cpio_entity *newc_fill_simple_entity(const uint8_t *hdr, cpio_entity *e);
cpio_entity_ext *newc_fill_extended_entity(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base);

int odc_probe(const uint8_t *hdr);
int odc_is_valid_hdr(const uint8_t *hdr);
int odc_is_trailer(const uint8_t *hdr);
const char *odc_get_name(const uint8_t *hdr);
uint64_t odc_get_entry_size(const uint8_t *hdr);
uint64_t odc_get_data_offs(const uint8_t *hdr);
int odc_name_equal(const uint8_t *hdr, const char *name, uint64_t len);
cpio_entity *odc_fill_simple_entity(const uint8_t *hdr, cpio_entity *e);
cpio_entity_ext *odc_fill_extended_entity(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base);

int bin_probe(const uint8_t *hdr);
int bin_is_valid_hdr(const uint8_t *hdr);
int bin_is_trailer(const uint8_t *hdr);
const char *bin_get_name(const uint8_t *hdr);
uint64_t bin_get_entry_size(const uint8_t *hdr);
uint64_t bin_get_data_offs(const uint8_t *hdr);
int bin_name_equal(const uint8_t *hdr, const char *name, uint64_t len);
cpio_entity *bin_fill_simple_entity(const uint8_t *hdr, cpio_entity *e);
cpio_entity_ext *bin_fill_extended_entity(const uint8_t *hdr, cpio_entity_ext *e, uintptr_t base);
