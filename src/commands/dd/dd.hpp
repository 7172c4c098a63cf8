// dd: the operand settings and their reader (a declared entry for tests and fuzzing).
#pragma once

#include <cstdint>

constexpr unsigned DD_DEFAULT_BS = 512;

// conv= words.
enum : unsigned {
    DD_CONV_NOTRUNC = 1u << 0,   // the output is never truncated anyway
    DD_CONV_FSYNC = 1u << 1,     // fsync the output at the end
    DD_CONV_FDATASYNC = 1u << 2, // fdatasync it
    DD_CONV_SYNC = 1u << 3,      // pad every input block to ibs with NULs
    DD_CONV_NOERROR = 1u << 4,   // go on after a read error
    DD_CONV_EXCL = 1u << 5,      // the output must not exist yet
    DD_CONV_NOCREAT = 1u << 6,   // the output must exist
    DD_CONV_SPARSE = 1u << 7,    // seek over output blocks of NULs instead of writing them
    // POSIX mode's only:
    DD_CONV_LCASE = 1u << 8, // upper-case letters to lower case
    DD_CONV_UCASE = 1u << 9, // lower-case letters to upper case
    DD_CONV_SWAB = 1u << 10, // swap every pair of input bytes
    DD_CONV_BLOCK = 1u << 11,   // lines to records of cbs bytes, padded with spaces or cut
    DD_CONV_UNBLOCK = 1u << 12, // records of cbs bytes to lines, trailing spaces dropped
};
// The conversions that change blocks: their output is gathered into obs-sized writes.
constexpr unsigned DD_CONVERTING = DD_CONV_SWAB | DD_CONV_LCASE | DD_CONV_UCASE | DD_CONV_BLOCK | DD_CONV_UNBLOCK;

// iflag= and oflag= words.
enum : unsigned {
    DD_FLAG_FULLBLOCK = 1u << 0, // input: blocks are filled anyway
    DD_FLAG_DIRECT = 1u << 1,
    DD_FLAG_APPEND = 1u << 2,    // output only
    DD_FLAG_NOFOLLOW = 1u << 3,
};

// What status= prints at the end: nothing, the record counts (noxfer), or the counts and the
// bytes, seconds and rate, with a line of progress rewritten about once a second (progress);
// transfer, POSIX mode's default as GNU's: the counts and that line at the end only.
enum class dd_report { none, noxfer, progress, transfer };

struct qx_dd_settings {
    uint64_t ibs = DD_DEFAULT_BS;
    uint64_t obs = DD_DEFAULT_BS;
    bool has_count = false;
    uint64_t count = 0;
    uint64_t seek = 0;
    uint64_t skip = 0;
    const char *in_path = nullptr;
    const char *out_path = nullptr;
    bool dots = false;
    bool dashes = false;
    unsigned conv = 0;
    unsigned iflags = 0;
    unsigned oflags = 0;
    dd_report report = dd_report::none;
    uint64_t cbs = 0; // POSIX mode's cbs=: the record size of conv=block and unblock
};

// Reads one "KEY=VALUE" operand into `s`. False for an unknown key or a bad value.
bool qx_dd_operand(qx_dd_settings *s, const char *arg);
