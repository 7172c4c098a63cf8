// Shared by the three formats: a header's fields once decoded, and the record fills built
// from them, so each format only knows where its fields are and how they are written.
#pragma once

#include "cpioread/cpioread.hpp"

// Header lengths: where each format's name begins.
constexpr uint64_t CPIO_NEWC_HDR = 110, CPIO_ODC_HDR = 76, CPIO_BIN_HDR = 26;

// The header length of a format table; known without looking at any byte of the image.
uint64_t cpio_header_len__(const cpio_ops *ops);

struct cpio_fields {
    uint32_t ino, mode, uid, gid, nlink, mtime, filesize, namesize;
    uint32_t devmajor, devminor, rdevmajor, rdevminor;
};

// Where a format puts the name and data of one header, and the data's length with padding.
struct cpio_layout {
    uint64_t name_offs;
    uint64_t data_offs;
    uint64_t padded_filesize;
};

cpio_entity *cpio_fill_simple__(const uint8_t *hdr, const cpio_fields &f, const cpio_layout &at,
                                cpio_entity *e);
// The name is copied into namebuf when one is given: null when the buffer is smaller than
// namesize or than the name's bytes and a zero. The copy stops at the first zero or after
// namesize bytes and is always terminated.
cpio_entity_ext *cpio_fill_extended__(const uint8_t *hdr, const cpio_fields &f, const cpio_layout &at,
                                      uintptr_t base, cpio_entity_ext *e);
